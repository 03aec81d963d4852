// The basic control wrappers: owner-drawn bitmap buttons painting the bitmap of their
// state, combo box and edit operations, statics with pictures, and data exchange.
#include "kev/script_module_test.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Resource script behind every test of the fixture, which hands it on under its own name. The file
// names must match the bitmaps PrepareFolder writes. 101 to 104 are loaded by number, while PICU
// and PICD are found by name: AutoLoad takes the caption "PIC" and appends a letter for the state.
// Dialog 140 is the template of CFormDlg. WS_GROUP on 1040 and again on 1050 bounds the radio
// group to 1040..1042, which the exchange of the radio index relies on.
constexpr const char* kScript = R"(
#define IDD_FORM 140
101 BITMAP "normal.bmp"
102 BITMAP "selected.bmp"
103 BITMAP "focus.bmp"
104 BITMAP "disabled.bmp"
PICU BITMAP "normal.bmp"
PICD BITMAP "selected.bmp"
IDD_FORM DIALOGEX 0, 0, 220, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Form"
BEGIN
    CONTROL         "PIC",1010,"Button",BS_OWNERDRAW | WS_TABSTOP,5,5,60,30
    COMBOBOX        1020,5,40,80,60,CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP
    COMBOBOX        1021,100,40,80,60,CBS_DROPDOWN | WS_TABSTOP
    EDITTEXT        1030,5,70,80,12,ES_AUTOHSCROLL
    AUTORADIOBUTTON "A",1040,100,70,30,10,WS_GROUP
    AUTORADIOBUTTON "B",1041,100,82,30,10
    AUTORADIOBUTTON "C",1042,100,94,30,10
    AUTOCHECKBOX    "Keep",1050,5,94,60,10,WS_GROUP
END
)";

// One distinct solid colour per state, so a single pixel tells which bitmap was painted.
const QColor kNormal(200, 0, 0), kSelected(0, 160, 0), kFocus(0, 0, 210), kDisabled(128, 128, 0);
// Buttons are created at this size and AutoLoad must shrink to it. The pixels sampled, (3,3) and
// (2,2), have to stay inside it.
constexpr int kBmpW = 12, kBmpH = 8;

// What the window shows now (painted for the grab, so owner drawing runs).
QColor ShownAt(HWND h, int x, int y) {
    // The grab paints synchronously, so some tests call this and drop the colour just to force a
    // draw request.
    return plat::WidgetOf(h)->grab().toImage().pixelColor(x, y);
}

// Keeps a record of each draw request and then lets the real painting happen, so a test can
// compare the request with the pixels. An empty list means that the request did not get as far as
// the button.
class CRecordingBitmapButton : public CBitmapButton {
public:
    struct Call {
        UINT action, state;
    };
    std::vector<Call> calls;
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        EXPECT_EQ(dis->CtlType, static_cast<UINT>(ODT_BUTTON));
        EXPECT_EQ(dis->hwndItem, m_hWnd);
        calls.push_back({dis->itemAction, dis->itemState});
        CBitmapButton::DrawItem(dis);
    }
};

// A parent that claims the draw request without painting anything.
class CDrawingParent : public CWnd {
public:
    int drew = 0;
    LRESULT OnDrawItem(WPARAM, LPARAM) {
        ++drew;
        // A nonzero result marks the message as handled. That is what stops the class library from
        // passing the request back to the button.
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDrawingParent, CWnd)
ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
END_MESSAGE_MAP()

class CFormDlg : public CDialog {
public:
    // Must be the number of IDD_FORM in the script.
    CFormDlg() : CDialog(140) {}
    CComboBox m_list;
    CComboBox m_drop;
    CEdit m_edit;
    CButton m_keepBtn;
    CBitmapButton m_pic;
    // -1 stands for no item selected, as in the combo box itself.
    int m_index = -1;
    CString m_dropText;
    CString m_name;
    int m_radio = 0;
    int m_keep = 0;
    std::vector<std::string> notes;

    // Runs in both directions: from the members to the controls while the dialog starts, and back
    // on UpdateData(TRUE). The DDX_Control lines come first so that the members are attached to
    // their windows before values move.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Control(dx, 1020, m_list);
        DDX_Control(dx, 1021, m_drop);
        DDX_Control(dx, 1030, m_edit);
        DDX_Control(dx, 1050, m_keepBtn);
        DDX_CBIndex(dx, 1020, m_index);
        DDX_CBString(dx, 1021, m_dropText);
        DDX_Text(dx, 1030, m_name);
        // Has to follow the DDX_Text of the same field, since a failed check returns the focus to
        // the control exchanged last. On the way to the controls it sets the edit's limit, which
        // the test reads back as 6.
        DDV_MaxChars(dx, m_name, 6);
        // Names the first button of the group, and the value is the offset from it: 2 checks 1042,
        // and a click on 1040 comes back as 0.
        DDX_Radio(dx, 1040, m_radio);
        DDX_Check(dx, 1050, m_keep);
    }
    // The lists are filled before the base call, because that call runs the exchange: an index of
    // 1 can only be selected once two items exist. For the same reason the items go in by control
    // number, as m_list and m_drop are not attached yet.
    BOOL OnInitDialog() override {
        // Attaches m_pic to control 1010 as well as loading its bitmaps, so DoDataExchange has no
        // DDX_Control for it.
        m_pic.AutoLoad(1010, this);
        for (const char* s : {"COM1", "COM3", "COM10"})
            SendDlgItemMessage(1020, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        for (const char* s : {"Internet", "Intranet"})
            SendDlgItemMessage(1021, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        return CDialog::OnInitDialog();
    }
    void OnPic() { notes.push_back("pic clicked"); }
    void OnDropDown() { notes.push_back("dropdown"); }
    void OnCloseUp() { notes.push_back("closeup"); }
    DECLARE_MESSAGE_MAP()
};
// Only list 1020 reports opening and closing. Combo 1021 leaves no notes.
BEGIN_MESSAGE_MAP(CFormDlg, CDialog)
ON_BN_CLICKED(1010, OnPic)
ON_CBN_DROPDOWN(1020, OnDropDown)
ON_CONTROL(CBN_CLOSEUP, 1020, OnCloseUp)
END_MESSAGE_MAP()

class BasicControls : public kev::ScriptModuleTest<BasicControls> {
public:
    static constexpr const char* kTempPrefix = "kev-ctrls";
    static constexpr const char* kStem = "c";
    // The qualification is needed: a bare kScript here would name the member being declared.
    static constexpr const char* kScript = ::kScript;
    // Writes the bitmaps the script refers to. A failed ASSERT leaves only this function, not its
    // caller.
    static void PrepareFolder(const fs::path& dir) {
        std::pair<const char*, QColor> bitmaps[] = {{"normal.bmp", kNormal},
                                                    {"selected.bmp", kSelected},
                                                    {"focus.bmp", kFocus},
                                                    {"disabled.bmp", kDisabled}};
        for (auto& [file, color] : bitmaps) {
            // 32-bit pixels and an uncompressed format keep the colours exact, so the tests can
            // compare them for equality.
            QImage img(kBmpW, kBmpH, QImage::Format_RGB32);
            img.fill(color);
            ASSERT_TRUE(img.save(QString::fromStdString((dir / file).string()), "BMP"));
        }
    }

protected:
    void SetUp() override {
        // Set before a test loads anything, so that bitmap and dialog numbers are looked up in the
        // module built from the script.
        AfxSetResourceHandle(module_);
        ASSERT_TRUE(parent_.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                     nullptr, nullptr));
    }
    void TearDown() override {
        parent_.DestroyWindow();
        AfxSetResourceHandle(nullptr);
        // Comes last, so that messages left over from the destroyed windows are dealt with here
        // and not during the next test.
        plat::PumpPendingMessages();
    }
    CWnd parent_;
};

TEST_F(BasicControls, BitmapButtonPaintsTheBitmapOfItsState) {
    CRecordingBitmapButton btn;
    ASSERT_TRUE(btn.Create("b", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                           CRect(10, 10, 10 + kBmpW, 10 + kBmpH), &parent_, 77));
    ASSERT_TRUE(btn.LoadBitmaps(101, 102, 103, 104));
    EXPECT_EQ(btn.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_OWNERDRAW));

    // The steps build on one another: "released" needs the press before it, and "focus gone" needs
    // the focus. A new step must take into account the state left by the one above it.
    struct Step {
        const char* what;
        std::function<void()> act;
        QColor shown;
        UINT state;
        UINT action;
    } steps[] = {
        {"normal", [] {}, kNormal, 0, ODA_DRAWENTIRE},
        {"pressed", [&] { btn.SetState(TRUE); }, kSelected, ODS_SELECTED, ODA_SELECT},
        {"released", [&] { btn.SetState(FALSE); }, kNormal, 0, ODA_SELECT},
        {"focused", [&] { btn.SetFocus(); }, kFocus, ODS_FOCUS, ODA_FOCUS},
        {"focus gone", [&] { parent_.SetFocus(); }, kNormal, 0, ODA_FOCUS},
        {"disabled", [&] { btn.EnableWindow(FALSE); }, kDisabled, ODS_DISABLED, ODA_DRAWENTIRE},
        {"enabled and pressed",
         [&] {
             // Two changes before one paint. A press alone is reported as ODA_SELECT, but together
             // with the change of the enabled state the whole button is asked for, hence
             // ODA_DRAWENTIRE.
             btn.EnableWindow(TRUE);
             btn.SetState(TRUE);
         },
         kSelected, ODS_SELECTED, ODA_DRAWENTIRE},
    };
    for (auto& s : steps) {
        s.act();
        // Cleared between the change and the grab, so requests made during the change itself do
        // not count. The checks read the last entry and leave open how many there were.
        btn.calls.clear();
        EXPECT_EQ(ShownAt(btn.m_hWnd, 3, 3), s.shown) << s.what;
        // Has to be an ASSERT, as back() on an empty vector is undefined.
        ASSERT_FALSE(btn.calls.empty()) << s.what;
        EXPECT_EQ(btn.calls.back().state, s.state) << s.what;
        EXPECT_EQ(btn.calls.back().action, s.action) << s.what;
    }
    // The last step left the button pressed.
    EXPECT_TRUE(btn.GetState() & BST_PUSHED);

    // without the other bitmaps every state shows the normal one
    CBitmapButton plain;
    ASSERT_TRUE(plain.Create("p", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW,
                             CRect(40, 10, 40 + kBmpW, 10 + kBmpH), &parent_, 78));
    ASSERT_TRUE(plain.LoadBitmaps(101));
    plain.SetState(TRUE);
    // Pressed and disabled at once, yet with only 101 loaded both states fall back to it.
    plain.EnableWindow(FALSE);
    EXPECT_EQ(ShownAt(plain.m_hWnd, 3, 3), kNormal);
    EXPECT_FALSE(plain.LoadBitmaps(101, 999)) << "a bitmap asked for and missing";
    // The suffix picks the overload that takes numbers. A plain 0 would fit the one taking names
    // just as well and not compile.
    EXPECT_FALSE(plain.LoadBitmaps(0U));
}

// The request itself: a parent of any kind gets WM_DRAWITEM; a class-library parent that
// handles it keeps it from the button; a mouse press shows the pressed state and the
// release clicks.
TEST_F(BasicControls, OwnerDrawnButtonAsksItsParentToPaintIt) {
    // Static because the window procedure is a lambda turned into a plain function pointer, which
    // cannot capture. They outlive the test body, so they are emptied first in case the test is
    // repeated.
    static std::vector<DRAWITEMSTRUCT> asked;
    static std::vector<WPARAM> commands;
    asked.clear();
    commands.clear();
    WNDCLASSA wc{};
    wc.lpszClassName = "KevDrawParent";
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_DRAWITEM) {
            // Copied, since the structure is only good while the message is being handled.
            asked.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(l));
            return TRUE;
        }
        if (m == WM_COMMAND) commands.push_back(w);
        return DefWindowProcA(h, m, w, l);
    };
    RegisterClassA(&wc);
    HWND plain = CreateWindowExA(0, "KevDrawParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60,
                                 nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    CRecordingBitmapButton btn;
    ASSERT_TRUE(btn.Create("x", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(5, 5, 35, 25),
                           CWnd::FromHandle(plain), 61));
    ASSERT_TRUE(btn.LoadBitmaps(101, 102));
    ShownAt(btn.m_hWnd, 1, 1);
    ASSERT_FALSE(asked.empty());
    // Refers into the vector, which a later draw may reallocate. It is therefore used only up to
    // the next paint, and the checks after the press call back() afresh.
    const DRAWITEMSTRUCT& d = asked.back();
    EXPECT_EQ(d.CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(d.CtlID, 61u);
    EXPECT_EQ(d.hwndItem, btn.m_hWnd);
    // The item rectangle is relative to the button: (5,5)-(35,25) in the parent becomes 30 by 20
    // at the origin.
    EXPECT_EQ(CRect(d.rcItem), CRect(0, 0, 30, 20));
    EXPECT_TRUE(btn.calls.empty()) << "a parent outside the class library does not reflect";

    // The mouse events go straight to the Qt button inside the control's widget, and sendEvent
    // returns only when they have been handled, so the results can be checked at once.
    auto* face = plat::WidgetOf(btn.m_hWnd)->findChild<QAbstractButton*>();
    ASSERT_NE(face, nullptr);
    QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, face->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &press);
    ShownAt(btn.m_hWnd, 1, 1);
    // Masked, because other state bits such as the focus may be set too.
    EXPECT_EQ(asked.back().itemState & ODS_SELECTED, static_cast<UINT>(ODS_SELECTED));
    // The press only changes the look. The command comes with the release.
    EXPECT_TRUE(commands.empty());
    QMouseEvent release(QEvent::MouseButtonRelease, at, face->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(face, &release);
    // The control number is in the low word and the notification in the high word. BN_CLICKED is
    // 0, so the value is just 61.
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(61, BN_CLICKED)}));
    // the second press of a double click
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, face->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // The second press and release add one command, the double click, and no further BN_CLICKED.
    // BN_DOUBLECLICKED is 5, giving 5 * 65536 + 61 = 327741.
    QCoreApplication::sendEvent(face, &dbl);
    QCoreApplication::sendEvent(face, &release);
    EXPECT_EQ(commands,
              (std::vector<WPARAM>{MAKEWPARAM(61, BN_CLICKED), MAKEWPARAM(61, BN_DOUBLECLICKED)}));
    // A double click whose first press went to a window that then closed and uncovered the
    // button (no press here within the double-click time) is a click.
    commands.clear();
    QMouseEvent late(QEvent::MouseButtonDblClick, at, face->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    // The earlier events carry no timestamp and so count as time 0. A minute later is well outside
    // the double-click time.
    late.setTimestamp(60000);
    QCoreApplication::sendEvent(face, &late);
    QCoreApplication::sendEvent(face, &release);
    EXPECT_EQ(commands, (std::vector<WPARAM>{MAKEWPARAM(61, BN_CLICKED)}));
    btn.DestroyWindow();
    DestroyWindow(plain);

    // a class-library parent with its own WM_DRAWITEM handler
    CDrawingParent owner;
    ASSERT_TRUE(
        owner.CreateEx(0, "#32770", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 60, nullptr, nullptr));
    CRecordingBitmapButton kept;
    ASSERT_TRUE(
        kept.Create("k", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(5, 5, 35, 25), &owner, 62));
    ShownAt(kept.m_hWnd, 1, 1);
    // Shows that the request was made and stopped at the parent. Without it, the empty list below
    // could also mean that nothing was painted.
    EXPECT_GT(owner.drew, 0);
    EXPECT_TRUE(kept.calls.empty());
}

TEST_F(BasicControls, DialogItemsBindAndExchangeData) {
    CFormDlg dlg;
    // The members are set before Create, because Create runs OnInitDialog and with it the exchange
    // that loads them into the controls.
    dlg.m_index = 1;
    // The fourth letter decides: "intr" fits Intranet and not Internet. Case is ignored.
    dlg.m_dropText = "intra";
    dlg.m_name = "Lee";
    dlg.m_radio = 2;
    dlg.m_keep = 1;
    ASSERT_TRUE(dlg.Create(140, &parent_));

    // the bitmap button took its bitmaps and size from its caption
    CRect r;
    // These are screen coordinates, so only the size is compared. The template asks for 60 by 30
    // dialog units, and the bitmap's 12 by 8 pixels must win.
    dlg.m_pic.GetWindowRect(&r);
    EXPECT_EQ(r.Width(), kBmpW);
    EXPECT_EQ(r.Height(), kBmpH);
    EXPECT_EQ(ShownAt(dlg.m_pic.m_hWnd, 2, 2), kNormal);
    dlg.m_pic.SetState(TRUE);
    EXPECT_EQ(ShownAt(dlg.m_pic.m_hWnd, 2, 2), kSelected);
    dlg.m_pic.SetState(FALSE);
    // Sent, not posted, so the handler has run by the next line.
    dlg.m_pic.SendMessage(BM_CLICK);
    EXPECT_EQ(dlg.notes, (std::vector<std::string>{"pic clicked"}));

    // values reached the controls
    EXPECT_EQ(dlg.m_list.GetCurSel(), 1);
    CString s;
    dlg.m_drop.GetWindowText(s);
    EXPECT_EQ(std::string(s), "Intranet") << "a prefix selects the item";
    EXPECT_EQ(dlg.m_edit.GetLimitText(), 6u);
    EXPECT_EQ(dlg.IsDlgButtonChecked(1042), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(dlg.m_keepBtn.GetCheck(), BST_CHECKED);

    // the person changes them; they come back
    dlg.m_list.SetCurSel(2);
    dlg.m_drop.SetWindowText("Other");
    dlg.m_edit.SetWindowText("Park");
    // A click, unlike setting the check mark, also clears 1042, the button of the group checked
    // until now.
    dlg.SendDlgItemMessage(1040, BM_CLICK);
    dlg.m_keepBtn.SetCheck(BST_UNCHECKED);
    // Succeeds because "Park" is within the 6 characters allowed; a longer text would fail the
    // check and return FALSE. "Other" is in no list item, which an editable combo permits.
    ASSERT_TRUE(dlg.UpdateData(TRUE));
    EXPECT_EQ(dlg.m_index, 2);
    EXPECT_EQ(std::string(dlg.m_dropText), "Other");
    EXPECT_EQ(std::string(dlg.m_name), "Park");
    EXPECT_EQ(dlg.m_radio, 0);
    EXPECT_EQ(dlg.m_keep, 0);

    // a drop-down list tells its parent when it opens and closes
    dlg.m_list.ShowDropDown(TRUE);
    EXPECT_TRUE(dlg.m_list.GetDroppedState());
    dlg.m_list.ShowDropDown(FALSE);
    EXPECT_FALSE(dlg.m_list.GetDroppedState());
    // The notes have been collected since the first click, so this also shows that the changes
    // made from code in between reported nothing.
    EXPECT_EQ(dlg.notes, (std::vector<std::string>{"pic clicked", "dropdown", "closeup"}));
    dlg.DestroyWindow();
}

TEST_F(BasicControls, ComboBoxItems) {
    CComboBox box;
    ASSERT_TRUE(
        box.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 120, 100), &parent_, 90));
    // Without CBS_SORT items are appended. After the four insertions the order is the Korean text
    // at 0, beta at 1, alpha at 2 and Beta2 at 3, which the searches below count on.
    EXPECT_EQ(box.AddString("beta"), 0);
    EXPECT_EQ(box.AddString("alpha"), 1);
    EXPECT_EQ(box.InsertString(0, "\xc7\xd1\xb1\xdb"), 0);
    EXPECT_EQ(box.InsertString(-1, "Beta2"), 3);
    EXPECT_EQ(box.GetCount(), 4);
    EXPECT_EQ(box.SetItemData(1, 0xBEEF), TRUE);
    EXPECT_EQ(box.GetItemData(1), 0xBEEFu);
    // Two double-byte characters: the length is in bytes.
    EXPECT_EQ(box.GetLBTextLen(0), 4);
    CString t;
    box.GetLBText(0, t);
    EXPECT_EQ(std::string(t), "\xc7\xd1\xb1\xdb");
    // An index out of range empties the string instead of leaving the earlier text in it.
    box.GetLBText(9, t);
    EXPECT_EQ(std::string(t), "");
    EXPECT_EQ(box.GetLBTextLen(9), CB_ERR);

    // A search starts at the item after the one given, and -1 starts at the top. From 1, "bet"
    // passes alpha and finds Beta2 at 3; from 3 it wraps round to beta at 1.
    struct Find {
        int after;
        const char* text;
        bool exact;
        int want;
    } finds[] = {
        {-1, "BET", false, 1}, // prefix, without case
        {1, "bet", false, 3},  // starts after the item given
        {3, "bet", false, 1},  // and wraps round
        {-1, "beta", true, 1}, // exact ignores Beta2
        {-1, "bet", true, CB_ERR}, {-1, "zeta", false, CB_ERR},
    };
    for (const auto& f : finds)
        EXPECT_EQ(f.exact ? box.FindStringExact(f.after, f.text) : box.FindString(f.after, f.text),
                  f.want)
            << f.after << " " << f.text;

    EXPECT_EQ(box.SelectString(-1, "AL"), 2);
    EXPECT_EQ(box.GetCurSel(), 2);
    box.GetWindowText(t);
    EXPECT_EQ(std::string(t), "alpha");
    // CB_ERR is the normal answer to clearing the selection, not a failure.
    EXPECT_EQ(box.SetCurSel(-1), CB_ERR);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    // the selection follows its item when others come and go, and goes with it
    box.SetCurSel(2);
    // Alpha is selected at 2. An item put in front moves it to 3, and removing that item brings it
    // back to 2.
    EXPECT_EQ(box.InsertString(0, "first"), 0);
    EXPECT_EQ(box.GetCurSel(), 3);
    // The result is the number of items left: five before, four after.
    EXPECT_EQ(box.DeleteString(0), 4);
    EXPECT_EQ(box.GetCurSel(), 2);
    box.GetWindowText(t);
    EXPECT_EQ(std::string(t), "alpha");
    EXPECT_EQ(box.DeleteString(2), 3);
    EXPECT_EQ(box.GetCurSel(), CB_ERR);
    box.GetWindowText(t);
    EXPECT_EQ(std::string(t), "");
    EXPECT_EQ(box.DeleteString(7), CB_ERR);
    EXPECT_EQ(box.AddString("alpha"), 3);
    EXPECT_EQ(box.DeleteString(0), 3);
    // Something has to be selected first, or the empty text after the reset would prove nothing.
    box.SetCurSel(0);
    box.ResetContent();
    EXPECT_EQ(box.GetCount(), 0);
    box.GetWindowText(t);
    EXPECT_EQ(std::string(t), "") << "an emptied drop-down list shows nothing";

    CComboBox sorted;
    ASSERT_TRUE(
        sorted.Create(WS_CHILD | CBS_DROPDOWN | CBS_SORT, CRect(0, 0, 120, 100), &parent_, 91));
    for (const char* s : {"pear", "Apple", "fig"})
        sorted.AddString(s);
    sorted.GetLBText(0, t);
    EXPECT_EQ(std::string(t), "Apple");
    // Goes between Apple and fig, so the sorted position is returned and not the end of the list.
    EXPECT_EQ(sorted.AddString("banana"), 1);
    EXPECT_TRUE(sorted.LimitText(5));
    sorted.SetWindowText("figs");
    sorted.SetEditSel(1, 3);
    // Start in the low word, end in the high word: 3 * 65536 + 1.
    EXPECT_EQ(sorted.GetEditSel(), static_cast<DWORD>(MAKELONG(1, 3)));
}

// What the person sees of a combo box while items come in: its items in order, the
// selection on the same item, and an editable combo's typed text kept.
TEST_F(BasicControls, ComboBoxShowsItsItemsAsTheyComeIn) {
    // Reads the Qt widget directly instead of asking by message, to catch a display that disagrees
    // with the control's own item list. Its texts come back as UTF-8, so "\xb1\xe8" put in is
    // "\xea\xb9\x80" here.
    auto shown = [](CComboBox& box) {
        auto* q = plat::WidgetOf(box.m_hWnd)->findChild<QComboBox*>();
        std::vector<std::string> items;
        for (int i = 0; i < q->count(); ++i)
            items.push_back(q->itemText(i).toStdString());
        return std::make_tuple(items, q->currentIndex(), q->currentText().toStdString());
    };
    using Shown = std::tuple<std::vector<std::string>, int, std::string>;
    for (DWORD kind : {DWORD{CBS_DROPDOWNLIST}, DWORD{CBS_DROPDOWN}}) {
        // Compared as a whole value: CBS_DROPDOWNLIST is 3 and contains the bit of CBS_DROPDOWN,
        // which is 2, so a bit test would hold for both.
        const bool bEditable = kind == CBS_DROPDOWN;
        CComboBox box;
        ASSERT_TRUE(box.Create(WS_CHILD | WS_VISIBLE | CBS_SORT | kind, CRect(0, 0, 120, 100),
                               &parent_, 92));
        if (bEditable) box.SetWindowText("typed");
        const std::string typed = bEditable ? "typed" : "";
        box.AddString("pear");
        EXPECT_EQ(shown(box), (Shown{{"pear"}, -1, typed})) << "nothing selected by itself";
        box.AddString("\xb1\xe8");
        box.AddString("apple");
        box.SetCurSel(1);
        // The order so far is apple, pear, then the Korean item, with pear selected at 1. Banana
        // sorts in at 1 and pushes pear to 2; zoo lands behind it and changes nothing.
        box.AddString("banana"); // before the selected item
        box.AddString("zoo");    // after it
        EXPECT_EQ(box.GetCurSel(), 2);
        EXPECT_EQ(shown(box),
                  (Shown{{"apple", "banana", "pear", "zoo", "\xea\xb9\x80"}, 2, "pear"}))
            << kind;
        box.DestroyWindow();
    }
}

// Positions and lengths count bytes of the code page, lines joined by "\r\n".
TEST_F(BasicControls, EditLinesSelectionAndClipboard) {
    CEdit multi;
    ASSERT_TRUE(multi.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                             CRect(0, 0, 200, 80), &parent_, 95));
    multi.SetWindowText("one\r\n\xb1\xe8two\r\nthree");
    EXPECT_EQ(multi.GetLineCount(), 3);
    // Each line starts after the text and the two-byte break before it: 3 + 2 = 5, then 5 + 5 + 2
    // = 12. The middle line is 5 long because its first character takes two bytes.
    struct Line {
        int line, index, length;
        const char* text;
    } lines[] = {{0, 0, 3, "one"}, {1, 5, 5, "\xb1\xe8two"}, {2, 12, 5, "three"}};
    for (const auto& l : lines) {
        EXPECT_EQ(multi.LineIndex(l.line), l.index) << l.line;
        // Takes a character position, not a line number.
        EXPECT_EQ(multi.LineLength(l.index), l.length) << l.line;
        EXPECT_EQ(multi.LineFromChar(l.index + 1), l.line) << l.line;
        char buf[16] = {};
        // The text is built from the returned count, as the control adds no terminator.
        int n = multi.GetLine(l.line, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), l.text) << l.line;
    }
    EXPECT_EQ(multi.LineIndex(3), -1);
    char small[4] = {};
    EXPECT_EQ(multi.GetLine(2, small, 3), 3) << "cut to the buffer";
    EXPECT_EQ(std::string(small, 3), "thr");

    multi.SetSel(5, 7); // the Hangul syllable
    int a = 0, b = 0;
    multi.GetSel(a, b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 7);
    multi.ReplaceSel("X");
    CString t;
    multi.GetWindowText(t);
    EXPECT_EQ(std::string(t), "one\r\nXtwo\r\nthree");
    multi.SetSel(0, -1);
    // -1 selects to the end. Two bytes became one, so the 17 are now 16.
    EXPECT_EQ(multi.GetSel(), static_cast<DWORD>(MAKELONG(0, 16)));

    CEdit line;
    ASSERT_TRUE(
        line.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 90, 200, 110), &parent_, 96));
    line.LimitText(12);
    EXPECT_EQ(line.GetLimitText(), 12u);
    line.SetWindowText("abcdef");
    line.SetSel(1, 3);
    // Puts "bc" on the clipboard, which the Paste further down takes from there.
    line.Cut();
    line.GetWindowText(t);
    EXPECT_EQ(std::string(t), "adef");
    line.SetSel(4, 4);
    line.Paste();
    line.GetWindowText(t);
    EXPECT_EQ(std::string(t), "adefbc");
    EXPECT_TRUE(line.CanUndo());
    // Takes back the paste alone; the earlier cut stays.
    line.Undo();
    line.GetWindowText(t);
    EXPECT_EQ(std::string(t), "adef");
    line.SetSel(0, 1);
    line.Clear();
    line.GetWindowText(t);
    EXPECT_EQ(std::string(t), "def");

    line.SetReadOnly(TRUE);
    EXPECT_TRUE(line.GetStyle() & ES_READONLY);
    // Everything is selected so that the cut would have something to remove.
    line.SetSel(0, -1);
    line.Cut();
    line.GetWindowText(t);
    EXPECT_EQ(std::string(t), "def") << "a read-only field keeps its text";
    line.SetPasswordChar('*');
    EXPECT_EQ(line.GetPasswordChar(), '*');
    line.SetPasswordChar(0);
    EXPECT_EQ(line.GetPasswordChar(), 0);
}

TEST_F(BasicControls, StaticAndButtonPictures) {
    // Declared before the controls that show it, so it is destroyed after them and its handle
    // stays good as long as they exist.
    CBitmap bmp;
    ASSERT_TRUE(bmp.LoadBitmap(102));
    CStatic pic;
    ASSERT_TRUE(pic.Create("", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(0, 0, kBmpW, kBmpH),
                           &parent_, 2000));
    // Returns the picture shown before, and there was none.
    EXPECT_EQ(pic.SetBitmap(bmp), nullptr);
    EXPECT_EQ(pic.GetBitmap(), static_cast<HBITMAP>(bmp));
    EXPECT_EQ(ShownAt(pic.m_hWnd, 3, 3), kSelected);
    HICON icon = LoadIconA(nullptr, IDI_APPLICATION);
    CStatic ic;
    ASSERT_TRUE(
        ic.Create("", WS_CHILD | WS_VISIBLE | SS_ICON, CRect(20, 0, 52, 32), &parent_, 2001));
    ic.SetIcon(icon);
    EXPECT_EQ(ic.GetIcon(), icon);

    CButton check;
    ASSERT_TRUE(check.Create("Keep", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(0, 40, 80, 60),
                             &parent_, 3));
    check.SetCheck(BST_CHECKED);
    EXPECT_EQ(check.GetCheck(), BST_CHECKED);
    // The two low bits hold the check mark; the others tell of focus and pressing.
    EXPECT_EQ(check.GetState() & 3, static_cast<UINT>(BST_CHECKED));
    check.SetButtonStyle(BS_PUSHBUTTON);
    EXPECT_EQ(check.GetButtonStyle() & BS_TYPEMASK, static_cast<UINT>(BS_PUSHBUTTON));

    CButton picture;
    ASSERT_TRUE(picture.Create("Modify", WS_CHILD | WS_VISIBLE | BS_BITMAP, CRect(0, 70, 40, 90),
                               &parent_, 4));
    picture.SetBitmap(bmp);
    EXPECT_EQ(picture.GetBitmap(), static_cast<HBITMAP>(bmp));
}

} // namespace

namespace {

// Temporary objects of windows that are gone are swept once there are many of them; the
// sweep must not wait on the lock it holds.
TEST(TemporaryWindows, SweepOfManyGoneWindowsReturns) {
    // A plain TEST without the fixture, so it has to start the user interface itself.
    plat::EnsureUiApplication();
    // The count must stay above the number of temporary objects at which the sweep begins, or the
    // test no longer reaches it.
    for (int i = 0; i < 300; ++i) {
        HWND h = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        // Must come before DestroyWindow: it creates the temporary object that is then left behind
        // without a window.
        ASSERT_NE(CWnd::FromHandle(h), nullptr);
        DestroyWindow(h);
    }
    HWND live = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                nullptr);
    CWnd* p = CWnd::FromHandle(live); // sweeps the 300 gone ones
    ASSERT_NE(p, nullptr);
    // The sweep must spare the object just asked for. A sweep that waited on its own lock would
    // show as a hang in the call above, not as a failed check.
    EXPECT_EQ(p->m_hWnd, live);
    DestroyWindow(live);
}

} // namespace

// Dialogs from module templates: controls by id, notifications, dialog units, modal loops
// with owner disabling and nesting, EndDialog of an outer dialog, Enter/Esc.
#include "kev/script_module_test.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/ui_app.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Creates dialogs from a resource script and checks them from within, because a modal call returns
// only when the dialog has ended. The dialog procedure posts itself a private message at
// WM_INITDIALOG; when the modal loop delivers it, the procedure works the controls and then ends
// the dialog. What it sees goes through global pointers into a structure on the test's stack,
// which the test checks after the run, so these pointers must be set before messages that use them
// are handled. Other tests create the dialog first, queue or send keys, and then enter the modal
// loop themselves.
constexpr const char* kScript = R"(
#define IDD_MAIN 100
#define IDD_INNER 101
#define IDC_NAME 1001
#define IDC_KEEP 1002
#define IDC_KIND 1003
#define IDC_R1 1004
#define IDC_R2 1005
IDD_MAIN DIALOGEX 10, 10, 200, 120
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Outer"
FONT 9, "Sans"
BEGIN
    EDITTEXT        IDC_NAME,50,8,140,12,ES_AUTOHSCROLL
    AUTOCHECKBOX    "Keep",IDC_KEEP,7,30,60,10
    COMBOBOX        IDC_KIND,7,44,100,60,CBS_DROPDOWNLIST | WS_VSCROLL
    AUTORADIOBUTTON "One",IDC_R1,120,30,40,10,WS_GROUP
    AUTORADIOBUTTON "Two",IDC_R2,120,42,40,10
    DEFPUSHBUTTON   "OK",IDOK,30,96,50,14
    PUSHBUTTON      "Cancel",IDCANCEL,110,96,50,14
END
IDD_INNER DIALOGEX 0, 0, 100, 50
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Inner"
BEGIN
    PUSHBUTTON      "Close",IDCANCEL,20,20,50,14
END
102 DIALOGEX 0, 0, 60, 40
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Network Connection Settings"
BEGIN
    PUSHBUTTON      "Close",IDCANCEL,5,20,50,14
END
103 DIALOGEX 0, 0, 60, 40
STYLE WS_POPUP
CAPTION "Network Connection Settings"
BEGIN
END
)";

// The fixture passes itself to its base as template argument, and the constants are public so that
// the base can read them.
class Dialogs : public kev::ScriptModuleTest<Dialogs> {
public:
    static constexpr const char* kTempPrefix = "kev-dlg";
    static constexpr const char* kStem = "d";
    // The leading :: is needed because the member has the same name as the script text and would
    // otherwise refer to itself.
    static constexpr const char* kScript = ::kScript;

protected:
    // This hides the base's function of the same name, so the base must be called explicitly. The
    // owner's window class is registered once for the whole suite.
    static void SetUpTestSuite() {
        ScriptModuleTest::SetUpTestSuite();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "KevDlgOwner";
        RegisterClassA(&wc);
    }
    void SetUp() override {
        main_ = CreateWindowExA(0, "KevDlgOwner", "main", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200,
                                nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override { DestroyWindow(main_); }
    HWND main_ = nullptr;
};

// The defaults are values the tests do not expect, such as true for an owner that should be
// disabled or -1 for a check state, so a step that never ran shows up as a failure.
struct Seen {
    std::vector<std::pair<int, int>> commands; // (id, code)
    bool mainEnabledInside = true;
    bool outerEnabledInsideInner = true;
    INT_PTR innerResult = 0;
    std::string textAfterSet;
    int checkAfterClick = -1;
    int radio2 = -1;
    int radio1 = -1;
    HWND owner = nullptr;
};
// The dialog procedures are plain functions and reach the running test through these. g_outer
// keeps its value after the run, which lets a test check that the window is gone.
Seen* g_seen = nullptr;
HWND g_main = nullptr;
HWND g_outer = nullptr;
constexpr UINT WM_DRIVE = WM_USER + 50;

INT_PTR InnerProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) {
        g_seen->outerEnabledInsideInner = IsWindowEnabled(g_outer);
        // Posted and not sent, so it is handled when the inner modal loop is running and not
        // during creation.
        PostMessageA(dlg, WM_DRIVE, 0, 0);
        return TRUE;
    }
    if (m == WM_DRIVE) {
        // Two results are set in one go: 5 for the outer dialog, which has to wait, and 7 for this
        // one. The inner call returns 7 first, and then the outer loop ends with 5.
        EndDialog(g_outer, 5); // not the innermost: its loop ends once ours has
        EndDialog(dlg, 7);
        return TRUE;
    }
    (void)w;
    return FALSE;
}

INT_PTR OuterProc(HWND dlg, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_INITDIALOG:
        g_outer = dlg;
        g_seen->owner = GetParent(dlg);
        SendDlgItemMessageA(dlg, 1003, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("beta"));
        SendDlgItemMessageA(dlg, 1003, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha"));
        // The parameter given to DialogBoxParamA is passed on as wParam: 0 makes the dialog end
        // itself with 9, 1 makes it open the inner dialog.
        PostMessageA(dlg, WM_DRIVE, l, 0);
        return TRUE;
    case WM_COMMAND:
        // The low word holds the control's id and the high word the notification code.
        g_seen->commands.push_back({LOWORD(w), HIWORD(w)});
        return TRUE;
    case WM_DRIVE: {
        g_seen->mainEnabledInside = IsWindowEnabled(g_main);
        // Two bytes of the code page followed by plain letters; reading them back shows that the
        // text survives the way into the control and out again.
        SetDlgItemTextA(dlg, 1001, "\xb1\xe8 Kim");
        char buf[32];
        GetDlgItemTextA(dlg, 1001, buf, sizeof buf);
        g_seen->textAfterSet = buf;
        SendDlgItemMessageA(dlg, 1002, BM_CLICK, 0, 0);
        g_seen->checkAfterClick = static_cast<int>(IsDlgButtonChecked(dlg, 1002));
        // The second button is clicked first, so that the click on the first one has something to
        // clear.
        SendDlgItemMessageA(dlg, 1005, BM_CLICK, 0, 0);
        SendDlgItemMessageA(dlg, 1004, BM_CLICK, 0, 0);
        g_seen->radio1 = static_cast<int>(IsDlgButtonChecked(dlg, 1004));
        g_seen->radio2 = static_cast<int>(IsDlgButtonChecked(dlg, 1005));
        // The nested call needs the module, which it takes from the window property "mod"; the
        // test that passes 1 sets it while the dialog is being created.
        if (w == 1)
            g_seen->innerResult = DialogBoxParamA(reinterpret_cast<HINSTANCE>(GetPropA(dlg, "mod")),
                                                  MAKEINTRESOURCE(101), dlg, InnerProc, 0);
        else
            EndDialog(dlg, 9);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

TEST_F(Dialogs, ModalDialogFromATemplateWithControlsByIdAndNotifications) {
    Seen seen;
    g_seen = &seen;
    g_main = main_;
    INT_PTR r = DialogBoxParamA(module_, MAKEINTRESOURCE(100), main_, OuterProc, 0);
    EXPECT_EQ(r, 9);
    EXPECT_EQ(seen.owner, main_);
    EXPECT_FALSE(seen.mainEnabledInside) << "the owner is disabled for the run";
    EXPECT_TRUE(IsWindowEnabled(main_)) << "and enabled again after";
    EXPECT_EQ(seen.textAfterSet, "\xb1\xe8 Kim");
    EXPECT_EQ(seen.checkAfterClick, BST_CHECKED);
    EXPECT_EQ(seen.radio1, BST_CHECKED);
    EXPECT_EQ(seen.radio2, BST_UNCHECKED) << "auto radio buttons of one group exclude each other";
    auto has = [&](int id, int code) {
        // Looks for the exact pair of id and code, since the controls may send other notifications
        // as well.
        return std::find(seen.commands.begin(), seen.commands.end(), std::make_pair(id, code)) !=
               seen.commands.end();
    };
    EXPECT_TRUE(has(1001, EN_CHANGE)) << "SetWindowText notifies the change";
    EXPECT_TRUE(has(1002, BN_CLICKED));
    EXPECT_TRUE(has(1005, BN_CLICKED));
    EXPECT_FALSE(IsWindow(g_outer)) << "a modal dialog is destroyed when its run ends";
}

TEST_F(Dialogs, NestedModalLoopsAndEndDialogOfTheOuterOne) {
    Seen seen;
    g_seen = &seen;
    g_main = main_;
    // the outer dialog's procedure finds the module through a property set at WM_INITDIALOG time
    plat::HookNextWindowCreate(
        [](HWND h) { SetPropA(h, "mod", reinterpret_cast<HANDLE>(module_)); });
    // The last argument, 1, selects the branch that opens the inner dialog.
    INT_PTR r = DialogBoxParamA(module_, MAKEINTRESOURCE(100), main_, OuterProc, 1);
    EXPECT_EQ(seen.innerResult, 7);
    // The outer procedure does not end its own dialog on this path; the 5 is what the inner
    // procedure set for it.
    EXPECT_EQ(r, 5);
    EXPECT_FALSE(seen.outerEnabledInsideInner) << "the inner run disables the outer dialog";
    EXPECT_TRUE(IsWindowEnabled(main_));
}

INT_PTR KeyProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        // The result is the id of the button, so the caller can tell Enter from Escape.
        EndDialog(dlg, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

TEST_F(Dialogs, EnterPressesTheDefaultButtonAndEscCancels) {
    for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}}) {
        HWND dlg = CreateDialogParamA(module_, MAKEINTRESOURCE(100), main_, KeyProc, 0);
        ASSERT_NE(dlg, nullptr);
        ShowWindow(dlg, SW_SHOW);
        HWND edit = GetDlgItem(dlg, 1001);
        ASSERT_NE(edit, nullptr);
        // Posted to the edit that would have the focus, before the loop starts. The loop must take
        // the key from the queue and turn it into a button command before the edit uses it.
        PostMessageA(edit, WM_KEYDOWN, key, 1);
        INT_PTR r = plat::RunModalLoop(dlg, main_, nullptr);
        EXPECT_EQ(r, key == VK_RETURN ? IDOK : IDCANCEL);
        // The dialog was created without a modal call, yet it is gone once the modal loop has
        // ended.
        EXPECT_FALSE(IsWindow(dlg));
    }
    EXPECT_TRUE(IsWindowEnabled(main_));
}

TEST_F(Dialogs, DialogUnitsFollowTheTemplateFontAndTabOrderFollowsTheTemplate) {
    HWND dlg = CreateDialogParamA(module_, MAKEINTRESOURCE(100), main_, KeyProc, 0);
    ASSERT_NE(dlg, nullptr);
    // The edit's place in the script, 50,8 with size 140 by 12, as edges: right is 190 and bottom
    // is 20. Mapped to pixels, it must match the real control.
    RECT du{50, 8, 50 + 140, 8 + 12};
    MapDialogRect(dlg, &du);
    RECT r;
    GetWindowRect(GetDlgItem(dlg, 1001), &r);
    POINT p{r.left, r.top};
    // GetWindowRect gives screen coordinates, while the mapped rectangle is relative to the
    // dialog.
    ScreenToClient(dlg, &p);
    EXPECT_EQ(p.x, du.left);
    EXPECT_EQ(p.y, du.top);
    EXPECT_EQ(r.right - r.left, du.right - du.left);
    EXPECT_GT(du.right - du.left, 140) << "dialog units are larger than pixels";
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 1001), FALSE), GetDlgItem(dlg, 1002));
    // Going back from the first control wraps round to the last one in the template, the Cancel
    // button.
    EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, 1001), TRUE), GetDlgItem(dlg, IDCANCEL));
    EXPECT_EQ(SendMessageA(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
    // The combo box is empty because KeyProc adds no items.
    EXPECT_EQ(SendDlgItemMessageA(dlg, 1003, CB_GETCOUNT, 0, 0), 0);
    DestroyWindow(dlg);
    // The script has no dialog 999, so creation fails and the error says that the resource name
    // was not found.
    EXPECT_EQ(CreateDialogParamA(module_, MAKEINTRESOURCE(999), main_, KeyProc, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

} // namespace

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

std::vector<int> g_editCodes;
INT_PTR TypingProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    if (m == WM_INITDIALOG) return TRUE;
    // Records the code and goes on, so the command is not claimed here and the checks below still
    // run.
    if (m == WM_COMMAND && LOWORD(w) == 1001) g_editCodes.push_back(HIWORD(w));
    if (m == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
        EndDialog(dlg, LOWORD(w));
        return TRUE;
    }
    return FALSE;
}

void Type(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
    // Typed keys wait in the message queue, so without this pump the text would not yet have
    // changed when the caller looks.
    plat::PumpPendingMessages();
}

// Keys typed into a native edit go through the message queue (so dialogs see Enter/Esc
// first) and then reach the edit; its limit counts bytes of the code page when typing.
TEST_F(Dialogs, TypingReachesTheEditThroughTheQueueAndTheByteLimitHolds) {
    // The list is global and would otherwise keep codes from an earlier run.
    g_editCodes.clear();
    HWND dlg = CreateDialogParamA(module_, MAKEINTRESOURCE(100), main_, TypingProc, 0);
    ASSERT_NE(dlg, nullptr);
    ShowWindow(dlg, SW_SHOW);
    HWND edit = GetDlgItem(dlg, 1001);
    auto* line = plat::WidgetOf(edit)->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    // Three bytes: the Korean syllable takes two and "a" the third, so "b" does not fit although
    // only two characters were typed.
    SendMessageA(edit, EM_LIMITTEXT, 3, 0);
    Type(line, 0, QString::fromUtf8("한")); // two bytes in CP949
    Type(line, Qt::Key_A, "a");
    Type(line, Qt::Key_B, "b"); // a fourth byte: refused
    char buf[32];
    GetWindowTextA(edit, buf, sizeof buf);
    // The literal is split because an "a" right after \xd1 would be read as another hexadecimal
    // digit.
    EXPECT_STREQ(buf, "\xc7\xd1"
                      "a");
    EXPECT_NE(std::find(g_editCodes.begin(), g_editCodes.end(), EN_CHANGE), g_editCodes.end());
    // The refused fourth byte is not dropped silently; the dialog is told that the limit was
    // reached.
    EXPECT_NE(std::find(g_editCodes.begin(), g_editCodes.end(), EN_MAXTEXT), g_editCodes.end());
    SetWindowTextA(edit, "longer than three"); // the program itself is not limited
    GetWindowTextA(edit, buf, sizeof buf);
    EXPECT_STREQ(buf, "longer than three");

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    // Nothing is pumped after this, so the key is still queued when the modal loop starts and the
    // dialog sees it there.
    QApplication::sendEvent(line, &enter);
    EXPECT_EQ(plat::RunModalLoop(dlg, main_, nullptr), IDOK)
        << "Enter reached the dialog, not the edit";
}

} // namespace

#include <QAbstractItemView>
#include <QComboBox>

namespace {

// Keys in a combo's open list close the list or choose its item; the dialog keeps running
// and its default button is not pressed.
struct ListKeys {
    std::vector<int> commands; // ids of WM_COMMAND, with CBN_SELCHANGE of the combo as -1
    HWND combo = nullptr;
    int key = 0;
    bool droppedAfter = true;
    int selAfter = -1;
};
ListKeys* g_list = nullptr;
constexpr UINT WM_CHECK = WM_USER + 51;

INT_PTR ListKeyProc(HWND dlg, UINT m, WPARAM w, LPARAM) {
    switch (m) {
    case WM_INITDIALOG:
        // The combo box is made only after the dialog's creation returns. The posted message is
        // handled later, in the modal loop, when g_list->combo is set.
        PostMessageA(dlg, WM_DRIVE, 0, 0);
        return TRUE;
    case WM_COMMAND:
        // Commands are sorted by window, not by id: those of the combo box only count when the
        // selection changes, and all others are recorded.
        if (reinterpret_cast<HWND>(GetDlgItem(dlg, LOWORD(w))) == g_list->combo) {
            if (HIWORD(w) == CBN_SELCHANGE) g_list->commands.push_back(-1);
            return TRUE;
        }
        g_list->commands.push_back(LOWORD(w));
        if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) EndDialog(dlg, LOWORD(w));
        return TRUE;
    case WM_DRIVE: {
        HWND combo = g_list->combo;
        SetFocus(combo);
        SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
        auto* q = plat::WidgetOf(combo)->findChild<QComboBox*>();
        QAbstractItemView* view = q->view();
        // Moves the highlight in the open list to item 1 without choosing it. The selection stays
        // at 0 until Enter takes it over, and Escape leaves it there.
        view->setCurrentIndex(view->model()->index(1, 0));
        const QString text = g_list->key == Qt::Key_Return ? "\r" : "\x1b";
        // As the toolkit delivers a key: its shortcut check first, then the press.
        QKeyEvent over(QEvent::ShortcutOverride, g_list->key, Qt::NoModifier, text);
        // A Qt event starts out accepted, so it is ignored first; afterwards it is accepted only
        // if a receiver wants the key.
        over.ignore();
        QApplication::sendEvent(view, &over);
        QKeyEvent press(QEvent::KeyPress, g_list->key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &press);
        QKeyEvent release(QEvent::KeyRelease, g_list->key, Qt::NoModifier, text);
        QApplication::sendEvent(view, &release);
        PostMessageA(dlg, WM_CHECK, 0, 0); // after whatever the keys queued
        return TRUE;
    }
    case WM_CHECK:
        g_list->droppedAfter = SendMessageA(g_list->combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
        g_list->selAfter = static_cast<int>(SendMessageA(g_list->combo, CB_GETCURSEL, 0, 0));
        // 42 is neither IDOK nor IDCANCEL, so the caller can tell this planned end from one caused
        // by the key.
        EndDialog(dlg, 42);
        return TRUE;
    default:
        return FALSE;
    }
}

TEST_F(Dialogs, KeysInAnOpenListBelongToTheList) {
    struct Case {
        const char* name;
        DWORD kind;
        int key;
        int sel; // the selection after the key
        bool chosen;
    };
    // Both combo styles are tried with both keys. Escape keeps selection 0 and notifies nothing;
    // Enter takes the highlighted item 1 and notifies once.
    const Case cases[] = {
        {"list, Escape", CBS_DROPDOWNLIST, Qt::Key_Escape, 0, false},
        {"list, Enter", CBS_DROPDOWNLIST, Qt::Key_Return, 1, true},
        {"edit field, Escape", CBS_DROPDOWN, Qt::Key_Escape, 0, false},
        {"edit field, Enter", CBS_DROPDOWN, Qt::Key_Return, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListKeys seen;
        g_list = &seen;
        seen.key = c.key;
        plat::HookNextWindowCreate(nullptr);
        HWND dlg = CreateDialogParamA(module_, MAKEINTRESOURCE(100), main_, ListKeyProc, 0);
        ASSERT_NE(dlg, nullptr);
        seen.combo = CreateWindowExA(
            0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | c.kind, 10, 70, 100, 120, dlg,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(1010)), nullptr, nullptr);
        for (const char* item : {"alpha", "beta", "gamma"})
            SendMessageA(seen.combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        // Setting the selection from the program sends no CBN_SELCHANGE, so a -1 counted later
        // comes from the key.
        SendMessageA(seen.combo, CB_SETCURSEL, 0, 0);
        ShowWindow(dlg, SW_SHOW);
        EXPECT_EQ(plat::RunModalLoop(dlg, main_, nullptr), 42) << "the key ended the dialog";
        EXPECT_EQ(std::count(seen.commands.begin(), seen.commands.end(), IDOK), 0);
        EXPECT_EQ(std::count(seen.commands.begin(), seen.commands.end(), IDCANCEL), 0);
        EXPECT_FALSE(seen.droppedAfter);
        EXPECT_EQ(seen.selAfter, c.sel);
        EXPECT_EQ(std::count(seen.commands.begin(), seen.commands.end(), -1), c.chosen ? 1 : 0);
    }
    EXPECT_TRUE(IsWindowEnabled(main_));
}

} // namespace

#include <QFontMetrics>

namespace {

// A captioned dialog narrower than its title is widened so that the desktop's frame shows
// the whole title beside its buttons; a dialog without a caption keeps its width.
TEST_F(Dialogs, ACaptionedDialogHasRoomForItsTitle) {
    // The title is measured in the bold application font, as an estimate of what the frame will
    // draw.
    QFont bold = QApplication::font();
    bold.setBold(true);
    const int title = QFontMetrics(bold).horizontalAdvance("Network Connection Settings");
    struct Case {
        int id;
        bool widened;
    };
    // 102 and 103 have the same title and the same width of 60 units, but only 102 has a caption.
    // 100 has a caption too, but its short title already fits in 200 units.
    for (Case c : {Case{102, true}, Case{103, false}, Case{100, false}}) {
        SCOPED_TRACE(c.id);
        HWND dlg = CreateDialogParamA(module_, MAKEINTRESOURCE(c.id), main_, KeyProc, 0);
        ASSERT_NE(dlg, nullptr);
        // Only the width matters: the template's width in dialog units, turned into pixels by
        // MapDialogRect below.
        RECT r, unit{0, 0, c.id == 100 ? 200 : 60, 0};
        GetWindowRect(dlg, &r);
        MapDialogRect(dlg, &unit);
        // A widened dialog must hold the title and 100 more pixels beside it. The others must
        // match the template's width exactly, so widening is not applied where it is not needed.
        if (c.widened)
            EXPECT_GE(r.right - r.left, title + 100);
        else
            EXPECT_EQ(r.right - r.left, unit.right);
        DestroyWindow(dlg);
    }
}

} // namespace

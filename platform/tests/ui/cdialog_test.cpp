// The class library's dialogs: message-map handlers, reflection, data exchange, timers and
// messages from a worker, modal nesting with the owner disabled.
#include "kev/script_module_test.h"
#include "plat/test_clock.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Compiles a small set of dialog templates from script text and runs them as modal dialogs,
// checking what reaches the C++ handlers and what DoModal returns. A test stores a lambda in a
// dialog and calls DoModal; OnInitDialog posts a message to itself, and its handler runs the
// lambda once the modal loop is pumping. The lambda plays the user, edits controls or sends
// messages, and ends the dialog, after which the test checks the values and events left in the
// object. The C++ code uses plain numbers for dialogs and controls, so they must stay in step with
// the defines in the script.
constexpr const char* kScript = R"(
#define IDD_FORM 131
#define IDD_CHILD 132
#define IDD_LISTS 133
#define IDD_BROKEN 134
#define IDC_NAME 1001
#define IDC_KEEP 1002
#define IDC_R1 1004
#define IDC_R2 1005
#define IDC_R3 1006
#define IDC_SELF 1007
#define IDC_AGE 1008
IDD_FORM DIALOGEX 0, 0, 200, 120
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Form"
FONT 9, "Sans"
BEGIN
    EDITTEXT        IDC_NAME,50,8,140,12,ES_AUTOHSCROLL
    EDITTEXT        IDC_AGE,50,24,40,12
    AUTOCHECKBOX    "Keep",IDC_KEEP,7,40,60,10
    AUTORADIOBUTTON "One",IDC_R1,120,40,40,10,WS_GROUP
    AUTORADIOBUTTON "Two",IDC_R2,120,52,40,10
    AUTORADIOBUTTON "Three",IDC_R3,120,64,40,10
    PUSHBUTTON      "Self",IDC_SELF,7,60,50,14,WS_GROUP
    DEFPUSHBUTTON   "OK",IDOK,30,96,50,14
    PUSHBUTTON      "Cancel",IDCANCEL,110,96,50,14
END
IDD_LISTS DIALOGEX 0, 0, 120, 80
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Lists"
BEGIN
    COMBOBOX        2050,7,7,100,60,CBS_DROPDOWNLIST | WS_VSCROLL
    LISTBOX         2051,7,30,100,40
END
IDD_LISTS DLGINIT
BEGIN
    2050, 0x403, 8, 0
0x6e45, 0x6c67, 0x7369, 0x0068,
    2050, 0x403, 5, 0
0xd0d6, 0xc4ce, "\000"
    2051, 0x401, 4, 0
0x6e4f, "\145\000"
    0
END
IDD_BROKEN DIALOGEX 0, 0, 120, 80
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
BEGIN
    COMBOBOX        2050,7,7,100,60,CBS_DROPDOWNLIST
END
IDD_BROKEN DLGINIT
BEGIN
    2050, 0x403, 200, 0
0x6e45
END
IDD_CHILD DIALOGEX 0, 0, 100, 50
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "QLM_8620_MESSAGE_BOX"
BEGIN
    PUSHBUTTON      "Close",IDCANCEL,20,20,50,14
END
)";

// Kept apart from WM_USER + 1, which runs the script, so that a worker's message cannot start the
// script again.
constexpr UINT WM_FROM_WORKER = WM_USER + 300;

// A button that handles its own click (reflection); with `pass`, it lets the parent see it too.
class CSelfButton : public CWnd {
public:
    int clicks = 0;
    bool pass = false;
    BOOL OnReflectedClick() {
        ++clicks;
        // TRUE ends the notification at the button; FALSE lets it go on to the parent's own
        // BN_CLICKED entry.
        return pass ? FALSE : TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSelfButton, CWnd)
ON_CONTROL_REFLECT_EX(BN_CLICKED, OnReflectedClick)
END_MESSAGE_MAP()

class CFormDlg : public CDialog {
public:
    CFormDlg(CWnd* parent = nullptr) : CDialog(131, parent) {}
    // Fits the 10-byte limit checked in DoDataExchange. The bytes are outside ASCII, so they also
    // show that text reaches the control unchanged.
    CString m_name = "\xb1\xe8\xc3\xb6\xbc\xf6"; // 6 bytes
    int m_age = 30;
    int m_keep = 1;
    // Zero-based position in the radio group that starts at 1004, so 2 selects 1006 and clicking
    // 1004 gives 0.
    int m_radio = 2;
    CSelfButton m_self;
    std::function<void(CFormDlg&)> script;
    std::vector<std::string> events;
    int parentSawSelf = 0;

    // Runs in both directions: from members to controls during CDialog::OnInitDialog, and back
    // when OnOK collects the input. A failed step abandons the rest, so an overlong name is
    // reported before the age is even read.
    void DoDataExchange(CDataExchange* dx) override {
        // Attaches m_self to the button's window; without this the reflected click would have no
        // object to arrive at.
        DDX_Control(dx, 1007, m_self);
        DDX_Text(dx, 1001, m_name);
        // Must directly follow the DDX_Text for the same field, because it checks the value just
        // transferred and a refusal returns the focus to that control.
        DDV_MaxChars(dx, m_name, 10);
        DDX_Text(dx, 1008, m_age);
        DDX_Check(dx, 1002, m_keep);
        DDX_Radio(dx, 1004, m_radio);
    }
    BOOL OnInitDialog() override {
        // Comes first because it fills the controls from the members; the script reads and edits
        // them afterwards.
        CDialog::OnInitDialog();
        events.push_back("init");
        // Posted, not sent, so the script starts after initialisation has returned and runs inside
        // the modal loop.
        PostMessage(WM_USER + 1);
        return TRUE;
    }
    LRESULT OnRun(WPARAM, LPARAM) {
        if (script) script(*this);
        return 0;
    }
    // A message sent from another thread is handled on the thread that owns the window, so events
    // needs no lock. The reply is w + 1: 9 gives 10, which the waiting test can tell from its
    // initial 0.
    LRESULT OnFromWorker(WPARAM w, LPARAM) {
        events.push_back("worker " + std::to_string(w));
        return static_cast<LRESULT>(w) + 1;
    }
    void OnNameChange() { events.push_back("name changed"); }
    void OnKeep() { events.push_back("keep"); }
    // Reached for a click on 1007 when the button's reflected handler has returned FALSE.
    void OnSelf() { ++parentSawSelf; }
    void OnTimer(UINT_PTR id) {
        events.push_back("timer " + std::to_string(id));
        CWnd::OnTimer(id);
    }
    void OnDestroy() {
        // Recorded before the base handler runs, while the window still exists.
        events.push_back("destroy");
        CDialog::OnDestroy();
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CFormDlg, CDialog)
ON_MESSAGE(WM_USER + 1, OnRun)
ON_MESSAGE(WM_FROM_WORKER, OnFromWorker)
ON_EN_CHANGE(1001, OnNameChange)
ON_BN_CLICKED(1002, OnKeep)
ON_BN_CLICKED(1007, OnSelf)
ON_WM_TIMER()
ON_WM_DESTROY()
END_MESSAGE_MAP()

class CInnerDlg : public CDialog {
public:
    CInnerDlg(CWnd* parent) : CDialog(132, parent) {}
    std::function<void(CInnerDlg&)> script;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        PostMessage(WM_USER + 1);
        return TRUE;
    }
    LRESULT OnRun(WPARAM, LPARAM) {
        if (script) script(*this);
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CInnerDlg, CDialog)
ON_MESSAGE(WM_USER + 1, OnRun)
END_MESSAGE_MAP()

class ClassLibraryDialogs : public kev::ScriptDialogTest<ClassLibraryDialogs> {
public:
    static constexpr const char* kTempPrefix = "kev-cdlg";
    static constexpr const char* kStem = "d";
    // The leading :: is needed: a plain kScript here would name the member being declared, not the
    // script text above.
    static constexpr const char* kScript = ::kScript;
};

TEST_F(ClassLibraryDialogs, DataExchangeAndMessageMapHandlers) {
    CFormDlg dlg;
    std::string nameShown;
    // -1 is no valid check state, so the expectations below fail if the script never runs.
    int keepShown = -1, radioShown = -1;
    dlg.script = [&](CFormDlg& d) {
        // values reached the controls
        CString s;
        d.GetDlgItemText(1001, s);
        nameShown = std::string(s);
        keepShown = static_cast<int>(d.IsDlgButtonChecked(1002));
        radioShown = static_cast<int>(d.IsDlgButtonChecked(1006));
        // Drops what initialisation recorded, so that events[0] is the first edit made below.
        d.events.clear();
        // the person edits
        d.SetDlgItemText(1001, "Lee");
        // A click toggles the automatic check box from 1 to 0 and notifies the parent, which
        // records "keep".
        d.SendDlgItemMessage(1002, BM_CLICK);
        d.SendDlgItemMessage(1004, BM_CLICK);
        d.SetDlgItemText(1008, "41");
        // Copies the controls back into the members and, as all of them validate, ends the dialog
        // with IDOK.
        d.OnOK();
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(nameShown, "\xb1\xe8\xc3\xb6\xbc\xf6");
    EXPECT_EQ(keepShown, BST_CHECKED);
    EXPECT_EQ(radioShown, BST_CHECKED);
    EXPECT_EQ(std::string(dlg.m_name), "Lee");
    EXPECT_EQ(dlg.m_keep, 0);
    EXPECT_EQ(dlg.m_radio, 0);
    EXPECT_EQ(dlg.m_age, 41);
    // Stops the test before the indexed reads below if events are missing; the name edit, the
    // check box and the destruction account for three.
    ASSERT_GE(dlg.events.size(), 3u);
    EXPECT_EQ(dlg.events[0], "name changed");
    EXPECT_EQ(dlg.events[1], "keep");
    EXPECT_EQ(dlg.events.back(), "destroy");
    EXPECT_EQ(dlg.m_hWnd, nullptr) << "detached once the window is gone";
    EXPECT_EQ(dlg.m_self.m_hWnd, nullptr);
}

TEST_F(ClassLibraryDialogs, ValidationFailureKeepsTheDialogOpen) {
    plat::MessageBoxRecorder boxes;
    CFormDlg dlg;
    int attempts = 0;
    dlg.script = [&](CFormDlg& d) {
        // 25 bytes against a limit of 10. OnOK then returns with the dialog still open, which lets
        // the script carry on and try again.
        d.SetDlgItemText(1001, "this name is far too long");
        d.OnOK(); // refused: more than 10 bytes
        ++attempts;
        EXPECT_TRUE(::IsWindow(d.m_hWnd));
        // The name has to be valid again before the age is tried, or the second refusal would be
        // about the name once more.
        d.SetDlgItemText(1001, "short");
        d.SetDlgItemText(1008, "x1");
        d.OnOK(); // refused: not a number
        ++attempts;
        d.SetDlgItemText(1008, "7");
        d.OnOK();
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(std::string(dlg.m_name), "short");
    EXPECT_EQ(dlg.m_age, 7);
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, "Enter no more than 10 characters.");
}

TEST_F(ClassLibraryDialogs, ReflectedNotificationStopsAtTheControlUnlessItPasses) {
    CFormDlg dlg;
    dlg.script = [&](CFormDlg& d) {
        // With pass still false the button keeps this click, so two clicks on the button leave the
        // parent's count at 1.
        d.SendDlgItemMessage(1007, BM_CLICK);
        d.m_self.pass = true;
        d.SendDlgItemMessage(1007, BM_CLICK);
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_self.clicks, 2);
    EXPECT_EQ(dlg.parentSawSelf, 1);
}

TEST_F(ClassLibraryDialogs, TimersAndMessagesFromAWorkerReachHandlers) {
    plat::ScopedTestClock clock;
    CFormDlg dlg;
    std::atomic<LRESULT> workerResult{0}; // written by the worker once its send returns
    std::thread worker;
    dlg.script = [&](CFormDlg& d) {
        d.SetTimer(4, 1000);
        // The worker gets its own copy of the handle and does not touch the dialog object, which
        // belongs to the UI thread.
        HWND h = d.m_hWnd;
        // SendMessageA blocks the worker until this thread has handled the message, so the pumping
        // below must come before any join; joining here would leave both threads waiting.
        worker = std::thread([&, h] { workerResult = ::SendMessageA(h, WM_FROM_WORKER, 9, 0); });
        plat::PumpUntil([&] { return workerResult != 0; });
        // Moves the test clock by exactly the timer's period of 1000, so the test need not wait in
        // real time. The timer message still has to be pumped to reach OnTimer.
        clock->Advance(1000);
        plat::PumpUntil([&] {
            return std::find(d.events.begin(), d.events.end(), "timer 4") != d.events.end();
        });
        d.KillTimer(4);
        d.EndDialog(IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // Required before the thread object goes out of scope, since destroying a joinable std::thread
    // terminates the program.
    worker.join();
    EXPECT_EQ(workerResult.load(), 10);
    EXPECT_NE(std::find(dlg.events.begin(), dlg.events.end(), "worker 9"), dlg.events.end());
    EXPECT_NE(std::find(dlg.events.begin(), dlg.events.end(), "timer 4"), dlg.events.end());
}

TEST_F(ClassLibraryDialogs, NestedModalDialogsDisableTheirOwners) {
    CFormDlg outer; // no parent: the main window owns it
    // Starting at true means the later EXPECT_FALSE checks also fail if a script never ran.
    bool mainDuringOuter = true, outerDuringInner = true, mainDuringInner = true;
    INT_PTR innerResult = 0;
    std::string innerCaption;
    outer.script = [&](CFormDlg& d) {
        mainDuringOuter = main_.IsWindowEnabled();
        CInnerDlg inner(&d);
        inner.script = [&](CInnerDlg& in) {
            outerDuringInner = d.IsWindowEnabled();
            mainDuringInner = main_.IsWindowEnabled();
            char buf[64];
            in.GetWindowText(buf, sizeof buf);
            innerCaption = buf;
            // Ending the outer dialog from within the inner run only sets its result; its DoModal
            // returns IDABORT after the inner loop has finished and this script has returned.
            d.EndDialog(IDABORT); // the outer one ends when control returns to its loop
            in.EndDialog(IDRETRY);
        };
        innerResult = inner.DoModal();
        // Holds even though the outer dialog has already been told to end.
        EXPECT_TRUE(d.IsWindowEnabled()) << "the inner run gave the outer dialog back";
    };
    EXPECT_EQ(outer.DoModal(), IDABORT);
    EXPECT_EQ(innerResult, IDRETRY);
    EXPECT_FALSE(mainDuringOuter);
    EXPECT_FALSE(outerDuringInner);
    EXPECT_FALSE(mainDuringInner);
    EXPECT_EQ(innerCaption, "QLM_8620_MESSAGE_BOX");
    EXPECT_TRUE(main_.IsWindowEnabled());
}

// A dialog made without a parent while another runs belongs to the one running (the main
// window is disabled by it): it disables that dialog and stays above it, so a click on the
// one below cannot raise it over the one waiting for an answer.
TEST_F(ClassLibraryDialogs, ADialogWithoutAParentBelongsToTheRunningOne) {
    CFormDlg outer;
    // Each flag starts at the opposite of its expected value, so a script that did not run cannot
    // pass.
    bool outerDuringInner = true, outerAfter = false, mainAfterInner = true;
    HWND innerOwner = nullptr, outerHwnd = nullptr;
    outer.script = [&](CFormDlg& d) {
        outerHwnd = d.m_hWnd;
        CInnerDlg inner(nullptr);
        inner.script = [&](CInnerDlg& in) {
            outerDuringInner = d.IsWindowEnabled();
            // Read while the inner dialog is open, because its window is gone once DoModal
            // returns.
            innerOwner = ::GetWindow(in.m_hWnd, GW_OWNER);
            in.EndDialog(IDOK);
        };
        inner.DoModal();
        outerAfter = d.IsWindowEnabled();
        mainAfterInner = main_.IsWindowEnabled();
        d.EndDialog(IDCANCEL);
    };
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_FALSE(outerDuringInner);
    EXPECT_EQ(innerOwner, outerHwnd);
    EXPECT_TRUE(outerAfter) << "the enable goes back to the running dialog";
    EXPECT_FALSE(mainAfterInner) << "the main window stays disabled by the outer run";
    EXPECT_TRUE(main_.IsWindowEnabled());
}

// A dialog that runs starts no second modal loop of itself: DoModal answers -1 at once and
// the running one goes on.
TEST_F(ClassLibraryDialogs, NoSecondModalLoopOfARunningDialog) {
    CFormDlg dlg;
    int runs = 0;
    INT_PTR again = 0;
    HWND first = nullptr, after = nullptr;
    dlg.script = [&](CFormDlg& d) {
        // If a second loop did start, its initialisation would post the script again; ending that
        // showing at once makes the test fail on runs rather than hang.
        if (++runs > 1) return d.EndDialog(IDCANCEL); // a second showing ends at once
        first = d.m_hWnd;
        again = d.DoModal();
        after = d.m_hWnd;
        d.EndDialog(IDOK);
        // Had the nested call replaced m_hWnd, the line above would not end the first window, so
        // it is ended by its saved handle to let the outer DoModal return.
        if (after != first) ::EndDialog(first, IDOK);
    };
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(again, -1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(after, first);
}

} // namespace

// The template's initial data fills its combo and list boxes before the dialog's own
// initialisation; a record running past the resource fails the dialog instead of reading on.
TEST_F(ClassLibraryDialogs, InitialDataFillsListsAndABrokenRecordFailsTheDialog) {
    class CListsDlg : public CDialog {
    public:
        CListsDlg() : CDialog(133) {}
        std::vector<std::string> combo, list;
        BOOL OnInitDialog() override {
            // The lists are read after the base call, when the template's records have been
            // applied.
            BOOL r = CDialog::OnInitDialog();
            // The text messages below take no buffer size, so every entry must fit in 64 bytes
            // with its terminating zero; "English" needs 8.
            char buf[64];
            // An error count is -1, which simply skips the loop and leaves the vector empty for
            // the comparison to catch.
            for (int i = 0; i < static_cast<int>(SendDlgItemMessage(2050, CB_GETCOUNT)); ++i) {
                SendDlgItemMessage(2050, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
                combo.push_back(buf);
            }
            for (int i = 0; i < static_cast<int>(SendDlgItemMessage(2051, LB_GETCOUNT)); ++i) {
                SendDlgItemMessage(2051, LB_GETTEXT, i, reinterpret_cast<LPARAM>(buf));
                list.push_back(buf);
            }
            // Ends the dialog from its own initialisation, so DoModal returns IDOK without any
            // posted script.
            EndDialog(IDOK);
            return r;
        }
    } dlg;
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.combo, (std::vector<std::string>{"English", "\xd6\xd0\xce\xc4"}));
    EXPECT_EQ(dlg.list, (std::vector<std::string>{"One"}));

    // The record in this template claims 200 bytes but supplies a single two-byte word, so DoModal
    // reports -1, the value for a dialog that could not be created.
    CDialog broken(134);
    EXPECT_EQ(broken.DoModal(), -1);
}

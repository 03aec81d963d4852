// The main window's call display and the dial pad with its call history, on a main window
// whose start-up stopped early (no driver package), so that nothing else writes the
// status lines.
#include "res/resource_shell.h"
#include "res/resource_shell_dialogs.h"
#include "shell/WebPage.h"
#include "shell/tests/shell_fixture.h"
#include "shell/unused/DialPad.h"
#include "shell/unused/ZendalDlgHelpers.h"

#include <QImage>

namespace {

using shelltest::ShellTest;
namespace fs = std::filesystem;

// Drives the main window's call handlers directly and checks what they leave in the two status
// lines, the state fields and the visible buttons. Tests usually write the second line, send the
// call message, then let Run move the test clock so that timers fire. The dial pad, call history
// and web page fixtures build on this one and add their own window, records or capture of opened
// pages. The modem-ready flag, redial counter, call list and registry key are globals shared
// between tests, so set-up and tear-down put them back around the window's lifetime.
class CallDisplay : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Must be set before OpenMain, because the window's start-up looks for the driver package
        // and stops early when it finds none.
        fakecorvet::Get().installed = 0;
        OpenMain();
        // The start-up work runs on after the window opens. Waiting for its end keeps it from
        // writing the status lines in the middle of a test.
        ASSERT_TRUE(PumpFor([&] { return !dlg->m_ModemInit.IsRunning(); }));
        // Both are globals that outlive the window. A redial count left at 1 by an earlier test
        // would make the next one dial after a single offer instead of two.
        g_nRedialCount = 0;
        g_CallLogList.RemoveAll();
    }
    void TearDown() override {
        g_CallLogList.RemoveAll();
        ShellTest::TearDown();
    }
    // In these tests the second line is the input of OnCallStateMsg: the handler reads a number or
    // a text such as "Call Ended" from it, so it is written before the message is sent.
    void SetLine2(const char* text) { dlg->SetStatus(nullptr, text); }
    // True as soon as one button is visible. EXPECT_FALSE therefore proves that all of them are
    // hidden, while EXPECT_TRUE proves only that at least one is back.
    bool MainButtonsShown() {
        bool any = false;
        for (CBitmapButton& b : dlg->m_btnMain)
            any |= b.IsWindowVisible() != FALSE;
        for (CBitmapButton* b : {&dlg->m_btnHelp, &dlg->m_btnMinimize, &dlg->m_btnClose})
            any |= b->IsWindowVisible() != FALSE;
        return any;
    }
    // Runs the test clock for ms while pumping the window.
    void Run(int ms) {
        // Advances in steps of 10 ms with a pump after each, so that timers are handled one by one
        // near their due time; a single big jump could merge several ticks. Run(3700) makes 370
        // steps, and a remainder below 10 ms is dropped.
        for (int i = 0; i < ms / 10; ++i) {
            clock->Advance(10);
            plat::PumpPendingMessages();
        }
    }
};

TEST_F(CallDisplay, NumberInTheStatusLineStartsTheCallDisplay) {
    SetLine2("01012345678");
    dlg->OnCallStateMsg(0, 0);
    // Call states as the tests show them: 0 is idle, 1 is ringing and 2 is a running call. Pad
    // mode 1 means that digits are typed into the second line.
    EXPECT_EQ(dlg->m_nCallState, 2);
    EXPECT_EQ(dlg->m_bCallActive, 1);
    EXPECT_EQ(dlg->m_nPadMode, 1);
    EXPECT_EQ(dlg->m_strCallNumber, "01012345678");
    EXPECT_FALSE(MainButtonsShown());
    Run(3000);
    EXPECT_EQ(Status1(), "Call Time : 00:00:03 ");
    EXPECT_EQ(Status2(), "01012345678");
}

TEST_F(CallDisplay, TextsThatAreNotANumberChangeNoState) {
    // Having digits is not enough: "123" is all digits and still starts nothing, and "room 12" or
    // "mom 0101" mix them with letters. The handler must also leave the text itself as it was.
    for (const char* text : {"", "123", "Call Ended", "Call Cancelled", "From Alice", "room 12",
                             "mom 0101", "orca 77"}) {
        SCOPED_TRACE(text);
        SetLine2(text);
        dlg->OnCallStateMsg(0, 0);
        EXPECT_EQ(dlg->m_nCallState, 0);
        EXPECT_EQ(dlg->m_bCallActive, 0);
        EXPECT_EQ(Status2(), text);
    }
}

TEST_F(CallDisplay, EndedCallIsOfferedTwiceForRedialThenCalledAgain) {
    // The number to offer comes from this field, since the second line holds only the end text at
    // that moment.
    dlg->m_strCallNumber = "0215551234";
    SetLine2("Call Ended");
    for (int i = 1; i <= 2; ++i) {
        dlg->OnCallStateMsg(0, 0);
        EXPECT_EQ(Status1(), "Redial");
        EXPECT_EQ(Status2(), "0215551234");
        EXPECT_EQ(dlg->m_nCallState, 0);
        EXPECT_EQ(g_nRedialCount, i);
        // The offer has replaced the second line with the number. The end text is put back, or the
        // next message would see a number and start the call display at once.
        SetLine2("Call Ended");
    }
    // With the count at 2 the third message calls instead of offering, and the count returns to 0
    // so that a later call gets its two offers again.
    dlg->OnCallStateMsg(0, 0);
    EXPECT_EQ(dlg->m_nCallState, 2);
    EXPECT_EQ(Status2(), "0215551234");
    EXPECT_EQ(g_nRedialCount, 0);
}

TEST_F(CallDisplay, RingingCallIsMissedRefusedOrTaken) {
    // OnCallState gives a different result for each state it finds: still ringing becomes missed,
    // refused becomes cancelled, and taken becomes ended. The three parts below bring the same
    // window into each of these in turn.
    dlg->OnIncomingCall("", "Alice", "", "");
    EXPECT_EQ(dlg->m_nCallState, 1);
    EXPECT_EQ(dlg->m_nPadMode, 3);
    EXPECT_EQ(Status1(), "New Call From");
    EXPECT_EQ(Status2(), "Alice");
    ASSERT_TRUE(PumpFor([&] { return Sounds().size() >= 2; }));
    EXPECT_EQ(Sounds()[0], "Bell.wav");

    // Not taken: missed.
    CZendalDlg::OnCallState();
    // Only the 13 characters up to the bracket are compared, because what follows them is not
    // fixed by the test.
    EXPECT_EQ(Status1().Left(13), "Missed Call [");
    EXPECT_EQ(Status2(), "From Alice");
    EXPECT_EQ(dlg->m_nPadMode, 2);
    EXPECT_EQ(dlg->m_nCallState, 0);

    // Refused by the user, then ended by the network.
    dlg->OnIncomingCall("", "Bob", "", "");
    // During ringing this message is the refusal. It leaves ring state 3, which is how the
    // following OnCallState tells a refused call from a missed one.
    dlg->OnCallUiReset(0, 0);
    EXPECT_EQ(dlg->m_nRingState, 3);
    CZendalDlg::OnCallState();
    EXPECT_EQ(Status1(), "Caller ID : Bob");
    EXPECT_EQ(Status2(), "Call Cancelled");

    // Taken, then ended: the input prompt follows five seconds later.
    dlg->OnIncomingCall("", "Carol", "", "");
    // The message that starts a dialled call also takes a ringing one, moving the state from 1 to
    // 2.
    dlg->OnCallStateMsg(0, 0);
    EXPECT_EQ(dlg->m_nCallState, 2);
    CZendalDlg::OnCallState();
    EXPECT_EQ(Status2(), "Call Ended");
    // Five seconds for the prompt's delay plus 100 ms of margin.
    Run(5100);
    EXPECT_EQ(Status1(), "Input Phone Number");
    EXPECT_EQ(Status2(), "");
}

// While a call rings the first line blinks "New Call From"; the end of the ring stops it.
TEST_F(CallDisplay, ARingingCallBlinksTheFirstLine) {
    dlg->OnIncomingCall("", "Alice", "", "");
    // Recording starts after the call has come in, so the first entry is the first blanking and
    // not the initial text.
    RecordStatus1();
    Run(3700);
    ASSERT_GE(status1Log.size(), 4u);
    // The run may log more than four changes; only the first four are compared, so the test does
    // not depend on the exact count.
    status1Log.resize(4);
    EXPECT_EQ(status1Log, (std::vector<std::string>{"", "New Call From", "", "New Call From"}));
    CZendalDlg::OnCallState(); // missed
    const CString missed = Status1();
    status1Log.clear();
    // Long enough for a blink timer that was still running to show itself: the missed text must
    // stay and nothing may be written to the line.
    Run(1800);
    EXPECT_EQ(Status1(), missed);
    EXPECT_TRUE(status1Log.empty());
}

// The end-of-call blink: the last call time blinks in the first line for eight ticks, then
// the call display's state is cleared.
TEST_F(CallDisplay, TheTextBlinkShowsTheLastCallTimeForEightTicks) {
    SetLine2("01012345678");
    dlg->OnCallStateMsg(0, 0);
    Run(2000);
    // Stops the call clock, which would otherwise go on writing the first line and mix its own
    // times into the recorded blink.
    dlg->KillTimer(TIMER_CALL_TIME);
    const std::string shown = Status1().GetString();
    ASSERT_EQ(shown, "Call Time : 00:00:02 ");
    dlg->SetTimer(TIMER_TEXT_BLINK, 500, nullptr);
    RecordStatus1();
    // Eight ticks of 500 ms take 4000 ms. The remaining second proves that the blink ends by
    // itself, as a ninth tick would add an entry to the log.
    Run(5000);
    EXPECT_EQ(status1Log, (std::vector<std::string>{"", shown, "", shown, "", shown, "", shown}));
    EXPECT_EQ(dlg->m_bCallActive, 0);
    EXPECT_EQ(Status2(), "");
    // The hours, minutes and seconds are summed so that one check covers all three counters.
    EXPECT_EQ(dlg->m_nCallSec + dlg->m_nCallMin + dlg->m_nCallHour, 0);
}

TEST_F(CallDisplay, CallUiReadyBringsTheButtonsBack) {
    SetLine2("01012345678");
    dlg->OnCallStateMsg(0, 0);
    // The reset ends the call state but is not what brings the buttons back; that takes the ready
    // message after it, which also returns the pad mode to 0.
    dlg->OnCallUiReset(0, 0);
    EXPECT_EQ(dlg->m_nCallState, 0);
    dlg->OnCallUiReady(0, 0);
    EXPECT_TRUE(MainButtonsShown());
    EXPECT_EQ(Status1(), "Choose Service");
    EXPECT_EQ(dlg->m_nPadMode, 0);
}

// ---- the dial pad

class DialPadTest : public CallDisplay {
protected:
    void SetUp() override {
        CallDisplay::SetUp();
        // The pad refuses to call while this global is 0. Tear-down clears it again for the tests
        // that expect no modem.
        g_Config.m_bModemReady = 1;
        ASSERT_TRUE(pad.Create(dlg.get()));
    }
    void TearDown() override {
        // The pad is a child of the main window's object and goes first, before the base tear-down
        // ends that window. The handle is null if its creation failed.
        if (pad.m_hWnd) pad.DestroyWindow();
        g_Config.m_bModemReady = 0;
        CallDisplay::TearDown();
    }
    // A key as the pad's window filter sees it; the key code it leaves behind.
    WPARAM Key(WPARAM vk) {
        // The filter gets the message without a real key press. A key that the pad has used up
        // comes back with its code set to 0, so the dialog does not handle it a second time.
        MSG msg{};
        msg.hwnd = pad.m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        pad.PreTranslateMessage(&msg);
        return msg.wParam;
    }
    CDialDlg pad;
};

TEST_F(DialPadTest, KeysTypeIntoTheSecondStatusLine) {
    dlg->m_nPadMode = 1;
    SetLine2("");
    EXPECT_EQ(Key('0'), 0u);
    Key(VK_NUMPAD5);
    Key(VK_MULTIPLY);
    EXPECT_EQ(Status2(), "05*");
    // The buttons: keys 5000..5011 are 1..9, *, 0, #.
    pad.SendMessage(WM_COMMAND, IDC_PAD_KEY_FIRST + 11, 0);
    // Offset 11 is "#" and offset 10 is "0", so the line grows from "05*" to "05*#0". The back
    // button and the backspace key then take one character each.
    pad.SendMessage(WM_COMMAND, IDC_PAD_KEY_FIRST + 10, 0);
    EXPECT_EQ(Status2(), "05*#0");
    pad.SendMessage(WM_COMMAND, IDC_PAD_BACK, 0);
    Key(VK_BACK);
    EXPECT_EQ(Status2(), "05*");
}

TEST_F(DialPadTest, PadModeDecidesWhatADigitDoes) {
    dlg->m_nPadMode = 3; // ringing: digits do nothing
    SetLine2("Alice");
    // The digit is swallowed even though it does nothing, so the caller's name stays in the line.
    EXPECT_EQ(Key('7'), 0u);
    EXPECT_EQ(Status2(), "Alice");

    dlg->m_nPadMode = 0; // first digit: the pad prompt replaces the main buttons
    ASSERT_TRUE(MainButtonsShown());
    // The old text "Alice" is dropped and not extended: the line reads "7", and mode 1 lets the
    // next digits append.
    Key('7');
    EXPECT_FALSE(MainButtonsShown());
    EXPECT_EQ(Status1(), "Input Phone Number");
    EXPECT_EQ(Status2(), "7");
    EXPECT_EQ(dlg->m_nPadMode, 1);
}

TEST_F(DialPadTest, BackspaceOnAnEmptyNumberLeavesItEmpty) {
    SetLine2("");
    Key(VK_BACK);
    pad.SendMessage(WM_COMMAND, IDC_PAD_BACK, 0);
    EXPECT_EQ(Status2(), "");
}

TEST_F(DialPadTest, EscKeepsThePadCloseHidesIt) {
    pad.ShowWindow(SW_SHOW);
    EXPECT_EQ(Key(VK_ESCAPE), 0u);
    EXPECT_TRUE(pad.IsWindowVisible());
    for (UINT id : {static_cast<UINT>(IDCANCEL), static_cast<UINT>(ID_PAD_EXIT)}) {
        pad.ShowWindow(SW_SHOW);
        pad.SendMessage(WM_COMMAND, id, 0);
        EXPECT_FALSE(pad.IsWindowVisible()) << id;
        // Closing only hides the pad. The window must survive so that it can be shown again
        // without a new Create.
        EXPECT_TRUE(::IsWindow(pad.m_hWnd));
    }
}

TEST_F(DialPadTest, CallWithoutAReadyModemOnlyTellsSo) {
    g_Config.m_bModemReady = 0;
    SetLine2("01012345678");
    pad.SendMessage(WM_COMMAND, IDC_PAD_CALL, 0);
    EXPECT_TRUE(BoxShown("Modem is not ready."));
    EXPECT_EQ(dlg->m_nCallState, 0);
}

TEST_F(DialPadTest, AddressBookButtonHeightFollowsTheLanguageFile) {
    const CString saved = g_Config.m_strLangFile;
    for (auto [file, height] : {std::pair{"LangEng.lng", 30}, std::pair{"LangKor.lng", 20}}) {
        // Set before Create, since the button gets its height while the dialog is being built;
        // each round therefore needs a dialog of its own.
        g_Config.m_strLangFile = file;
        CDialDlg other;
        ASSERT_TRUE(other.Create(dlg.get()));
        CRect rc;
        other.m_btnAddrBook.GetWindowRect(&rc);
        EXPECT_EQ(rc.Height(), height) << file;
        other.DestroyWindow();
    }
    g_Config.m_strLangFile = saved;
}

TEST_F(DialPadTest, ScreenshotShowsTheSkinAndKeys) {
    pad.ShowWindow(SW_SHOW);
    plat::PumpPendingMessages();
    // Goes up from the program's folder to its parent: a test in out/bin writes to
    // out/screenshots.
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
    fs::create_directories(dir);
    std::string path = (dir / "dial_pad.png").string();
    ASSERT_TRUE(plat::GrabWindowToPng(pad.m_hWnd, path));
    QImage shot(QString::fromStdString(path));
    EXPECT_EQ(shot.width(), 220);
    EXPECT_EQ(shot.height(), 314);
    // Key "1" at (72,107): its tile colour, with a dark figure in its middle.
    QColor tile = shot.pixelColor(74, 112);
    // The sample point lies 2 pixels right and 5 below the key's corner, clear of the figure. The
    // loop then searches the key's whole 35 by 26 area, counting a red value below 60 as dark.
    EXPECT_GT(tile.blue(), 200);
    bool figure = false;
    for (int y = 107; y < 133; ++y)
        for (int x = 72; x < 107; ++x)
            figure |= shot.pixelColor(x, y).red() < 60;
    EXPECT_TRUE(figure);
}

// ---- the call history

TEST(CallLogDate, FourteenDigitsBecomeDateAndMinute) {
    // The last two digits, the seconds, are cut and not rounded: 09:30:15 reads 09:30. Leading
    // zeros stay, and an empty time gives an empty text.
    EXPECT_EQ(CallLogDateText("20261217093015"), "2026.12.17 09:30");
    EXPECT_EQ(CallLogDateText("20260102030405"), "2026.01.02 03:04");
    EXPECT_EQ(CallLogDateText(""), "");
}

class CallLogTest : public CallDisplay {
protected:
    // Type 1 is the kind listed when the window opens, 2 is outgoing and 3 is missed. Records must
    // be added before OpenLog for the list to show them.
    void Add(int type, const char* number, const char* when, const char* name) {
        __CallLog rec;
        rec.nType = type;
        rec.strNumber = number;
        rec.strDateTime = when;
        rec.strColumn3 = name;
        g_CallLogList.AddTail(rec);
    }
    std::vector<std::string> Numbers(CallLogDlg& log) {
        std::vector<std::string> out;
        for (int i = 0; i < log.m_List.GetItemCount(); ++i)
            out.push_back(log.m_List.GetItemText(i, 1).GetString());
        return out;
    }
    void OpenLog(CallLogDlg& log) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(log.Create(IDD_CALL_LOG, nullptr));
        log.ShowWindow(SW_SHOW);
    }
};

TEST_F(CallLogTest, EachKindListsItsOwnEntriesWithNumbers) {
    Add(1, "0101111", "20261201080000", "Alice");
    Add(2, "0102222", "20261202080000", "Bob");
    Add(1, "", "20261203080000", "Nobody");
    Add(1, "0103333", "20261204090512", "Carol");
    Add(3, "0104444", "20261205080000", "Dave");
    CallLogDlg log;
    OpenLog(log);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0101111", "0103333"}));
    // Row 1 is Carol, not Nobody: the record without a number is left out and takes no row. The
    // columns are date, number and name.
    EXPECT_EQ(log.m_List.GetItemText(1, 0), "2026.12.04 09:05");
    EXPECT_EQ(log.m_List.GetItemText(1, 2), "Carol");
    log.SendMessage(WM_COMMAND, IDC_CALL_LOG_OUTGOING, 0);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0102222"}));
    log.SendMessage(WM_COMMAND, IDC_CALL_LOG_MISSED, 0);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0104444"}));
    log.DestroyWindow();

    g_CallLogList.RemoveAll();
    CallLogDlg empty;
    OpenLog(empty);
    EXPECT_EQ(empty.m_List.GetItemCount(), 0);
    empty.DestroyWindow();
}

TEST_F(CallLogTest, SameColumnTwiceSortsUpThenDown) {
    Add(1, "0103", "20261201080000", "b");
    Add(1, "0101", "20261202080000", "c");
    Add(1, "0102", "20261203080000", "a");
    CallLogDlg log;
    OpenLog(log);
    log.SortOn(1);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0101", "0102", "0103"}));
    log.SortOn(1);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0103", "0102", "0101"}));
    // Another column starts upwards again: the names a, b, c belong to 0102, 0103 and 0101.
    log.SortOn(2);
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0102", "0103", "0101"}));
    // A right click on a header changes nothing.
    NMHEADERA hdr{};
    hdr.hdr.hwndFrom = log.m_List.GetHeaderCtrl()->m_hWnd;
    hdr.hdr.code = HDN_ITEMCLICKA;
    hdr.iItem = 1;
    // Button 1 is the right one, 0 the left. Handled as a left click, this would sort by column 1
    // and change both the order and m_nSortColumn.
    hdr.iButton = 1;
    log.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&hdr));
    EXPECT_EQ(Numbers(log), (std::vector<std::string>{"0102", "0103", "0101"}));
    EXPECT_EQ(log.m_nSortColumn, 2);
    log.DestroyWindow();
}

TEST_F(CallLogTest, DeleteAllAsksFirst) {
    Add(1, "0101111", "20261201080000", "Alice");
    CallLogDlg log;
    OpenLog(log);
    // The prepared answer is matched to the question's text. Cancel must leave the window's list
    // and the global list alone; OK empties both.
    answers = {{"Delete all call history?", IDCANCEL}};
    log.SendMessage(WM_COMMAND, IDC_CALL_LOG_DELETE_ALL, 0);
    EXPECT_EQ(log.m_List.GetItemCount(), 1);
    EXPECT_EQ(g_CallLogList.GetCount(), 1);
    answers = {{"Delete all call history?", IDOK}};
    log.SendMessage(WM_COMMAND, IDC_CALL_LOG_DELETE_ALL, 0);
    EXPECT_EQ(log.m_List.GetItemCount(), 0);
    EXPECT_TRUE(g_CallLogList.IsEmpty());
    log.DestroyWindow();
}

TEST_F(CallLogTest, ScreenshotShowsTheList) {
    Add(1, "01012345678", "20261217093015", "Alice");
    Add(1, "0215551234", "20261216181000", "Bob");
    CallLogDlg log;
    OpenLog(log);
    plat::PumpPendingMessages();
    fs::path dir = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "screenshots";
    fs::create_directories(dir);
    std::string path = (dir / "call_history.png").string();
    ASSERT_TRUE(plat::GrabWindowToPng(log.m_hWnd, path));
    QImage shot(QString::fromStdString(path));
    CRect rc;
    log.GetWindowRect(&rc);
    EXPECT_EQ(shot.width(), rc.Width());
    EXPECT_GT(shot.width(), 300);
    log.DestroyWindow();
}

} // namespace

namespace {

// ---- the carrier's and the maker's pages

class WebPages : public CallDisplay {
protected:
    void SetUp() override {
        CallDisplay::SetUp();
        // Captures the pages instead of starting a browser. The result 42 stands for success, as
        // ShellExecute reports errors with values up to 32.
        plat::SetShellExecuteSink([this](const plat::ShellExecuteCall& c) {
            opened.push_back(c.file);
            return 42;
        });
    }
    void TearDown() override {
        // The sink holds a pointer to this fixture, so it is removed before the fixture goes.
        plat::SetShellExecuteSink(nullptr);
        // Cleared where a test opened the key (nothing to clear otherwise).
        (void)g_Config.m_Registry.WriteString("CarrierPage", "");
        g_Config.m_Registry.Close();
        g_Config.m_bModemReady = 0;
        dlg->m_bDataSession = 0;
        CallDisplay::TearDown();
    }
    std::vector<std::string> opened;
};

TEST_F(WebPages, OpenedOnlyWithAReadyModemAndOnlyWebAddresses) {
    // With a session present a page opens at once and is not kept as a request, which leaves the
    // ready flag as the only thing the first call lacks.
    dlg->m_bDataSession = 1;
    OpenCarrierPage(*dlg); // modem not ready
    EXPECT_TRUE(opened.empty());

    g_Config.m_bModemReady = 1;
    OpenCarrierPage(*dlg);
    OpenMakerPage(*dlg);
    EXPECT_EQ(opened, (std::vector<std::string>{kDefaultCarrierPage, kDefaultMakerPage}));

    opened.clear();
    // Counted here so that a box shown by the earlier calls does not matter. Of the three pages
    // below two are refused, hence told + 2; the scheme's capitals are accepted.
    const std::size_t told = boxes.Count();
    ASSERT_TRUE(
        g_Config.m_Registry.CreateKey(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon"));
    for (const char* page : {"file:///etc/passwd", "/usr/bin/xterm", "HTTPS://carrier.example/"}) {
        EXPECT_TRUE(g_Config.m_Registry.WriteString("CarrierPage", page));
        OpenCarrierPage(*dlg);
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://carrier.example/"}));
    EXPECT_EQ(boxes.Count(), told + 2); // each refusal is told
}

// The menu's carrier page goes through the same check: a program named by the setting is
// refused with a message naming it.
TEST_F(WebPages, MenuCommandOpensOnlyAWebAddressAndTellsWhyNot) {
    // Neither the ready flag nor a session is set by this test before the menu command is sent.
    const std::size_t told = boxes.Count();
    ASSERT_TRUE(
        g_Config.m_Registry.CreateKey(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon"));
    EXPECT_TRUE(g_Config.m_Registry.WriteString("CarrierPage", "/usr/bin/xterm"));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(ID_ZD_CARRIER_PAGE, 0), 0);
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(boxes.Count(), told + 1);
    EXPECT_EQ(boxes.Calls().back().text,
              "\"/usr/bin/xterm\" is not a web address (http:// or https://) and is not opened.");
    EXPECT_TRUE(g_Config.m_Registry.WriteString("CarrierPage", "https://carrier.example/"));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(ID_ZD_CARRIER_PAGE, 0), 0);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://carrier.example/"}));
}

TEST(WebAddress, OnlyHttpOrHttpsWithAHost) {
    const struct {
        const char* url;
        bool web;
    } cases[] = {
        {"http://a.example/", true}, {"HTTPS://a.example", true},
        {"https://", false},         {"http:///etc/passwd", false},
        {"file:///bin/sh", false},   {"/usr/bin/xterm", false},
        {"calc.exe", false},         {" http://a/", false},
        {"http://a/\n", false},      {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsWebAddress(c.url), c.web) << c.url;
}

TEST_F(WebPages, RequestWithoutASessionWaitsForTheConnection) {
    g_Config.m_bModemReady = 1;
    OpenMakerPage(*dlg);
    // Without a session the request is only remembered in this flag. OpenRequestedPages opens the
    // page and clears the flag, so the second call finds nothing to do and the count stays at 1.
    EXPECT_EQ(dlg->m_bOpenMakerPage, 1);
    EXPECT_TRUE(opened.empty());
    dlg->m_bDataSession = 1;
    dlg->OpenRequestedPages();
    EXPECT_EQ(opened, (std::vector<std::string>{kDefaultMakerPage}));
    EXPECT_EQ(dlg->m_bOpenMakerPage, 0);
    dlg->OpenRequestedPages();
    EXPECT_EQ(opened.size(), 1u);
}

} // namespace

// The modem start-up, end to end: the simulated modem on the USB bus, kyt_mdm, the serial
// channel, the AT layer, the store and the main window.
#include "engine/AtModem.h"
#include "res/resource_shell.h"
#include "shell/tests/shell_fixture.h"

#include "plat/files.h"
#include "plat/machine.h"
#include "plat/registry.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using shelltest::DialogDriver;
using shelltest::ShellTest;

// Runs the main window's start-up against the simulated modem and checks where it ends. The tests
// arrange the modem, the installation library or a damaged file first, and queue the answers to
// boxes and PIN dialogs, because the start-up goes on by itself once the window opens. They then
// pump messages until a status line, readiness or the end of the start-up thread shows the
// outcome, and compare the window's controls, the modem's state and command record, the message
// store and the configuration. Tests that loop over cases close the window and release the modem
// between them, so that each case starts up anew.
class StartUp : public ShellTest {};

TEST_F(StartUp, CardReadyImportsTheCardMessagesAndPollsTheSignal) {
    PlugModem();
    // No answer is queued for the import question here, so the fixture's default reply applies,
    // and the import goes ahead.
    OpenMain();
    // The import offer comes once, for the three messages on the card.
    ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
    EXPECT_TRUE(BoxShown("3 unread message(s) imported successfully"));
    // The import moves the messages: the card must end empty and the same three must be rows in
    // the PC's table. Checking both sides catches a copy that leaves the originals as well as a
    // delete without an insert.
    EXPECT_EQ(modem.State().store.size(), 0u);
    int stored = -1;
    (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Type=2 and RevType=2",
                                      &stored);
    EXPECT_EQ(stored, 3);
    // Signal -75 dBm: five bars, Internet usable; the other buttons follow readiness.
    EXPECT_EQ(dlg->m_nSignalBitmap, 357);
    // The control ids from IDC_ZD_INTERNET to IDC_ZD_SENT are consecutive, and a button's place in
    // m_btnMain is its id less IDC_ZD_INTERNET.
    for (int id = IDC_ZD_INTERNET; id <= IDC_ZD_SENT; ++id)
        EXPECT_TRUE(dlg->m_btnMain[id - IDC_ZD_INTERNET].IsWindowEnabled()) << id;
    EXPECT_EQ(g_Config.GetCallbackNum(), "01012345678");
    EXPECT_FALSE(Text(dlg->m_stClock).IsEmpty());

    // The poll follows a weaker signal. It talks to the modem inside its timer's handler,
    // on this thread: the clock may move in large steps between the polls.
    modem.SetSignalDbm(-104);
    ASSERT_TRUE(PumpFor([&] { return dlg->m_nSignalBitmap == 353; }, 250));
    // The picture number goes from 357 at -75 dBm to 353 at -104 and 352 at -120. The Internet
    // button, index 0, must be off at the last of these.
    modem.SetSignalDbm(-120);
    ASSERT_TRUE(PumpFor([&] { return dlg->m_nSignalBitmap == 352; }, 250));
    EXPECT_FALSE(dlg->m_btnMain[0].IsWindowEnabled());
}

TEST_F(StartUp, RefusedImportLeavesTheCardMessagesOnTheCard) {
    PlugModem();
    // Queued before the window opens, because the question comes up while PumpFor is running and
    // the test has no turn to answer it then.
    answers.push_back({"There are message(s)", IDCANCEL});
    OpenMain();
    ASSERT_TRUE(PumpFor([&] {
        return BoxShown("There are message(s) in UIM Card.\t\t\n\nDo you want to import them "
                        "to the PC?") &&
               Ready() && Status1() == "Choose Service";
    }));
    // On the card, untouched, and in no folder of the PC.
    EXPECT_EQ(modem.State().store.size(), 3u);
    // Starts at -1 so that a query that fails without setting it cannot pass for an empty table.
    int stored = -1;
    (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable", &stored);
    EXPECT_EQ(stored, 0);
    // A refusal must come before any message traffic: neither a read nor a delete command may
    // appear in the modem's record, even though an unchanged card alone would not show a read.
    for (const std::string& cmd : modem.Commands()) {
        EXPECT_EQ(cmd.find("DELMT"), std::string::npos) << cmd;
        EXPECT_EQ(cmd.find("READMT"), std::string::npos) << cmd;
    }
    for (const auto& c : boxes.Calls())
        EXPECT_EQ(c.text.find("imported"), std::string::npos) << c.text;
    EXPECT_EQ(Status2(), "");
    EXPECT_TRUE(dlg->m_btnMain[IDC_ZD_RECEIVED - IDC_ZD_INTERNET].IsWindowEnabled());
}

// Each case breaks one thing the start-up needs and expects result 0, its own pair of status lines
// and no readiness. The two faults on AT*QX*UIMSTATUS must be told apart: an error reply counts as
// a missing card, while silence is blamed on the modem.
TEST_F(StartUp, StatesThatStopTheStartUp) {
    struct Case {
        const char* name;
        std::function<void(StartUp&)> arrange;
        const char* line1;
        const char* line2;
    } const cases[] = {
        {"not installed", [](StartUp&) { fakecorvet::Get().installed = 0; },
         "Modem driver not installed", "Install driver and restart program"},
        {"invalid port", [](StartUp&) { fakecorvet::Get().port = 0xFFFF; }, "Invalid Modem Port",
         "Reinstall driver"},
        {"no card", [](StartUp& t) { t.modem.SetCardPresent(false); }, "Please insert UIM card",
         ""},
        {"card status refused",
         [](StartUp& t) { t.modem.AddFault(sim::FaultRule::Error("AT*QX*UIMSTATUS")); },
         "Please insert UIM card", ""},
        {"card present, modem silent at the card status",
         [](StartUp& t) { t.modem.AddFault(sim::FaultRule::NoReply("AT*QX*UIMSTATUS")); },
         "Modem does not answer", "Please Restart Program"},
        {"port held", [](StartUp&) { fakecorvet::Get().port = 7; }, "Modem Initialize Fail",
         "Please Restart Program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the "no card" case for the cases after it. The installation library's settings
        // are put back by the Reset at the end of the loop.
        modem.SetCardPresent(true);
        PlugModem();
        // The fault has to be in place before OpenMain, which sets the start-up going.
        c.arrange(*this);
        OpenMain();
        ASSERT_TRUE(PumpFor([&] { return !dlg->m_ModemInit.IsRunning(); }));
        EXPECT_EQ(dlg->m_ModemInit.LastResult(), 0);
        EXPECT_EQ(Status1(), c.line1);
        EXPECT_EQ(Status2(), c.line2);
        EXPECT_EQ(g_Config.m_bModemReady, 0);
        // Starts at IDC_ZD_ADDRBOOK, so the Internet button is not covered by this check.
        for (int id = IDC_ZD_ADDRBOOK; id <= IDC_ZD_SENT; ++id)
            EXPECT_FALSE(dlg->m_btnMain[id - IDC_ZD_INTERNET].IsWindowEnabled()) << id;
        CloseMain();
        ReleaseModem();
        fakecorvet::Reset();
    }
}

// A message store that cannot be opened is told, then the main window tells that it cannot
// connect to it and ends; the file is left as it was.
TEST_F(StartUp, DamagedStoreIsNamedAndTheMainWindowEnds) {
    char appData[MAX_PATH * 4] = "";
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, TRUE));
    // The program names the folder by its Windows path; the file calls of this test need the
    // host's path for the same place.
    const std::filesystem::path folder =
        plat::ToHostPath(std::string(appData) + "\\VELTRA ZEVEDEZ\\Kevlon");
    std::filesystem::create_directories(folder);
    const std::string store = (folder / "VeltraAdd.rdb").string();
    // Filling the whole file with one byte leaves no database header, which is what brings the
    // "file is not a database" reason in the box.
    const std::string damage(8192, '\x5a');
    std::ofstream(store, std::ios::binary | std::ios::trunc) << damage;
    // The dialog is created directly and only the pending messages are run: this start is expected
    // to end during its creation, without a modem.
    dlg = std::make_unique<CZendalDlg>();
    dlg->Create(IDD_ZENDAL_DIALOG, nullptr);
    plat::PumpPendingMessages();
    // An assertion, since the two boxes are read by index below. Their order counts too: first the
    // cause with the file's path, then the failed connection.
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Calls()[0].text, "The message store is damaged:\n" +
                                         (folder / "VeltraAdd.rdb").string() +
                                         "\n(file is not a database)\n\nKevlon leaves the file as "
                                         "it is. Restore it from a copy, or move it away to start "
                                         "a new store.");
    EXPECT_EQ(boxes.Calls()[1].text, "DB Connect Error");
    // The window may already be destroyed, so its handle is tested before it is asked whether it
    // is visible.
    EXPECT_FALSE(dlg->m_hWnd && dlg->IsWindowVisible());
    std::ifstream in(store, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damage);
}

TEST_F(StartUp, DamagedRegistryIsNamedNotTakenForAMissingDriver) {
    // What the installation library reports when the hive cannot be read.
    fakecorvet::Get().installed = 0;
    const std::string hive = plat::RegistryHivePath();
    plat::SetMachineRoot(plat::MachineRoot()); // the hive is opened afresh, as at a start
    // These are the database's write-ahead log and its shared index. Left in place, they would
    // still belong to the sound hive, and the damaged main file would not be the only thing read.
    for (const char* ext : {"-wal", "-shm"})
        std::filesystem::remove(hive + ext);
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << std::string(16384, '\x5a');
    PlugModem();
    OpenMain();
    ASSERT_TRUE(PumpFor([&] { return !dlg->m_ModemInit.IsRunning(); }));
    // The library reports the driver as not installed, just as in the "not installed" case above,
    // yet the status line must blame the settings and not send the user to install a driver.
    EXPECT_EQ(Status1(), "System settings damaged");
    EXPECT_EQ(Status2(), "Repair them and restart");
    // The box may be one of several, so all are searched for one that holds both the complaint and
    // the hive's path.
    bool named = false;
    for (const auto& c : boxes.Calls())
        named = named || (c.text.find("settings cannot be read") != std::string::npos &&
                          c.text.find(hive) != std::string::npos);
    EXPECT_TRUE(named);
    EXPECT_EQ(g_Config.m_bModemReady, 0);
    std::ifstream in(hive, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(16384, '\x5a'));
}

TEST_F(StartUp, ModemPluggedLateIsWaitedFor) {
    // The modem counts as connected only after five polls, so the start-up must pass through the
    // "Plug modem" prompt, keep asking and go on by itself. The count of at least six polls at the
    // end confirms it.
    fakecorvet::Get().connectedAfter = 5;
    PlugModem();
    answers.push_back({"There are message(s)", IDCANCEL});
    OpenMain();
    ASSERT_TRUE(PumpFor([&] { return Status1() == "Modem unplugged"; }));
    EXPECT_EQ(Status2(), "Plug modem");
    ASSERT_TRUE(PumpFor([&] { return Ready(); }));
    EXPECT_GE(fakecorvet::Get().polls.load(), 6);
}

TEST_F(StartUp, PinOwedRightCodeFinishesTheStartUp) {
    modem.SetPin("2580", true);
    PlugModem();
    answers.push_back({"There are message(s)", IDCANCEL});
    // The driver takes its steps in order: the first PIN dialog gets a wrong code, and the second,
    // opened after the refusal, gets the right one.
    DialogDriver driver(
        {{"Kevlon PIN", {{IDC_CODE_EDIT, "1111"}}}, {"Kevlon PIN", {{IDC_CODE_EDIT, "2580"}}}});
    OpenMain();
    ASSERT_TRUE(PumpFor([&] { return Ready() && driver.Done() == 2; }));
    EXPECT_TRUE(BoxShown("Invalid PIN code"));
    EXPECT_TRUE(BoxShown("CHV PIN verified"));
    EXPECT_EQ(dlg->m_bPinVerified, 1);
    // The wrong try must not stay counted once the right code has been accepted.
    EXPECT_EQ(modem.State().pinRetries, 3);
    EXPECT_TRUE(dlg->m_btnMain[IDC_ZD_SENT - IDC_ZD_INTERNET].IsWindowEnabled());
    // The PIN never reaches the modem with anything but digits.
    for (const std::string& cmd : modem.Commands()) {
        if (cmd.rfind("AT*QX*PINCODE=", 0) != 0) continue;
        // 14 is the length of "AT*QX*PINCODE=", so the search covers just the code:
        // "AT*QX*PINCODE=2580" holds nothing but digits from there on.
        EXPECT_EQ(cmd.find_first_not_of("0123456789", 14), std::string::npos) << cmd;
    }
}

TEST_F(StartUp, PinRefusals) {
    struct Case {
        const char* name;
        std::vector<DialogDriver::Step> steps;
        int pinRetries;
        const char* box;
        const char* line1;
        const char* line2;
    } const cases[] = {
        {"cancelled",
         {{"Kevlon PIN", {}, IDCANCEL}},
         3,
         "CHV PIN verify canceled!!",
         "Authentication",
         "canceled!"},
        {"last try wrong",
         {{"Kevlon PIN", {{IDC_CODE_EDIT, "9999"}}}},
         1,
         "Card is blocked !!\n\nPlease restart program",
         "Card is blocked",
         "Please restart program"},
        {"too short",
         {{"Kevlon PIN", {{IDC_CODE_EDIT, "12"}}}, {"Kevlon PIN", {}, IDCANCEL}},
         3,
         "Mininum pin code digit is 4",
         "Authentication",
         "canceled!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The PIN state is set afresh for each case, as a wrong code uses up tries. With one try
        // left, the single entry "9999" blocks the card.
        modem.Configure([&](sim::ModemScenario& s) {
            s.pinEnabled = true;
            s.pin = "2580";
            s.pinVerified = false;
            s.pinRetries = c.pinRetries;
        });
        PlugModem();
        {
            // The driver lives only in this block, so it is gone before the window is checked and
            // closed. Waiting for all its steps matters in the "too short" case, where the refused
            // entry is followed by a second dialog that is cancelled.
            DialogDriver driver(c.steps);
            OpenMain();
            ASSERT_TRUE(PumpFor([&] {
                return driver.Done() == static_cast<int>(c.steps.size()) && Status2() == c.line2;
            }));
        }
        EXPECT_TRUE(BoxShown(c.box));
        EXPECT_EQ(Status1(), c.line1);
        EXPECT_EQ(g_Config.m_bModemReady, 0);
        EXPECT_FALSE(dlg->m_btnMain[IDC_ZD_SENT - IDC_ZD_INTERNET].IsWindowEnabled());
        CloseMain();
        ReleaseModem();
    }
}

TEST_F(StartUp, BlockedPinAsksForThePukAndARestart) {
    modem.Configure([](sim::ModemScenario& s) {
        s.pinEnabled = true;
        s.pinRetries = 0;
    });
    PlugModem();
    // With no tries left the start-up asks for the PUK and a new PIN instead of the old one.
    // Success still does not make the modem ready: the new PIN is stored, and the user is told to
    // restart.
    DialogDriver driver({{"Kevlon PUK", {{IDC_CODE_EDIT, "12345678"}, {IDC_CODE_NEW, "4321"}}}});
    OpenMain();
    ASSERT_TRUE(PumpFor([&] { return Status2() == "Please restart program"; }));
    EXPECT_EQ(Status1(), "Unblock PIN verified");
    EXPECT_TRUE(BoxShown("Unblock PIN verified"));
    EXPECT_EQ(modem.State().pin, "4321");
    EXPECT_EQ(g_Config.m_bModemReady, 0);
}

} // namespace

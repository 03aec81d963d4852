// Data sessions from the Internet button over the whole stack: the dialer's window, the
// dial-up service dialling through kyt_mdm's port, the simulated modem and its dial-up peer.
#include "engine/AtModem.h"
#include "res/resource_messages.h"
#include "shell/tests/shell_fixture.h"
#include "shell/unused/ZendalDlgHelpers.h"

#include <QImage>
#include <QTimer>

#include <cstdlib>
#include <cstring>
#include <limits>

#include <pwd.h>
#include <unistd.h>

#include "plat/machine.h"
#include "plat/ras.h"
#include "plat/registry.h"
#include "plat/serial_ports.h"
#include "plat/ui/ui_app.h"
#include "sim/dialup_peer.h"

namespace {

using shelltest::ShellTest;

class DataSession : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_bExitAfterSession = 0;
        g_Config.m_nPlatform = 2;
        ASSERT_EQ(
            plat::RegistryImport("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                 "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000]\n"
                                 "\"Model\"=\"KYT_1x_usbmodem\"\n"
                                 "\"FriendlyName\"=\"KYT_1x_usbmodem\"\n"
                                 "\"AttachedTo\"=\"COM5\"\n"),
            0);
        ASSERT_TRUE(plat::AddSerialAlias("KYT_1x_usbmodem", "COM5"));
        // The session watcher's half-second sleeps move the test clock far faster than the
        // peer's echo replies travel on a loaded machine, so a session would end as silent
        // after a few real milliseconds. Silent peers have their own tests in the dial-up
        // suite; here the echo requests never run out.
        plat::RasSettings ras = plat::CurrentRasSettings();
        ras.keepAliveMisses = std::numeric_limits<int>::max();
        plat::SetRasSettings(ras);
        PlugModem();
        peer = sim::DialupPeer::Attach(modem);
        OpenMain();
        ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
        RecordStatus1();
        ASSERT_EQ(dlg->m_DB.InsertNetworkConnProfile("Home", "#777", "velocity", "velocity"), 0);
        ASSERT_EQ(dlg->m_DB.SetSelectedProfile("Home"), 0);
    }
    void TearDown() override {
        if (dlg) dlg->WaitSessionMonitor();
        plat::ShutdownRasService();
        plat::ResetRasSettings();
        modem.SetDialPeer(nullptr);
        plat::SetShellExecuteSink(nullptr);
        g_bExitAfterSession = 0;
        ShellTest::TearDown();
    }
    // A close of the main window, answered OK; posted: handled by the next pump.
    void CloseAnsweredOk(bool bPosted = false) {
        answers.push_back({"Are you sure you want to disconnect the DATA session", IDOK});
        dlg->GetWindowRect(&closedAt);
        g_Config.m_nWinPosCx = g_Config.m_nWinPosCy = -7;
        if (bPosted)
            dlg->PostMessage(WM_CLOSE);
        else
            dlg->SendMessage(WM_CLOSE);
    }
    // The program ends within a while of the test clock, in the order of a close without a
    // session: the place kept, the session's watcher finished first, the start-up stopped,
    // the modem's port left closed, nothing called back into the window.
    void ExpectTheProgramEnds() {
        const std::uint64_t start = clock->NowMs();
        ASSERT_TRUE(PumpFor([&] { return dlg->m_bEnded == 1 || clock->NowMs() - start > 20000; }));
        ASSERT_EQ(dlg->m_bEnded, 1) << "the window stays: \"" << Status1().GetString() << "\"";
        EXPECT_FALSE(dlg->m_SessionMonitor.joinable());
        EXPECT_TRUE(dlg->m_bWorkersStopped);
        EXPECT_FALSE(dlg->m_ModemInit.IsRunning());
        EXPECT_FALSE(g_ComThread.IsOpen());
        EXPECT_EQ(g_hModemNotifyWnd.load(), nullptr);
        EXPECT_EQ(g_Config.m_nWinPosCx, closedAt.left);
        EXPECT_EQ(g_Config.m_nWinPosCy, closedAt.top);
        EXPECT_FALSE(peer->InSession());
        // Nothing starts the modem again afterwards.
        const int runs = dlg->m_ModemInit.Runs();
        const std::uint64_t after = clock->NowMs();
        ASSERT_TRUE(PumpFor([&] { return clock->NowMs() - after > 3000; }));
        EXPECT_EQ(dlg->m_ModemInit.Runs(), runs);
    }
    CRect closedAt;
    __IlogInfo TodayRow() {
        __IlogInfo row{};
        EXPECT_EQ(dlg->m_DB.SelectInternetLogRow("Select * from InternetLog where Today=?", &row,
                                                 {IlogDayKey(std::time(nullptr))}),
                  0);
        return row;
    }
    // The statistics line shows bytes received from the peer.
    bool ReceivedBytesShown() {
        const CString line = Status1();
        return line.Find("[Rx:") == 0 && std::atoi(line.GetString() + 4) > 0;
    }
    std::shared_ptr<sim::DialupPeer> peer;
};

TEST_F(DataSession, ConnectsShowsTrafficEndsOnThePressAndLogsTheDay) {
    dlg->OnConnectButton();
    EXPECT_EQ(dlg->m_bDataSession, 1);
    EXPECT_EQ(dlg->m_nCallState, 4);
    EXPECT_EQ(peer->DialledNumbers(), (std::vector<std::string>{"#777"}));
    EXPECT_EQ(peer->LastUser(), "velocity");
    EXPECT_FALSE(dlg->m_cboProfile.IsWindowEnabled());
    // Statistics once a second: the received bytes and the duration.
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    EXPECT_NE(Status2().Find("[Tx:"), -1);
    EXPECT_TRUE(peer->InSession());
    {
        plat::PumpPendingMessages();
        auto dir = shelltest::BinDir().parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        const std::string path = (dir / "shell_main_data_session.png").string();
        ASSERT_TRUE(plat::GrabWindowToPng(dlg->m_hWnd, path));
        QImage img(QString::fromStdString(path));
        EXPECT_EQ(img.width(), 220);
        EXPECT_EQ(img.height(), 314);
        // The Internet button in its connected (green) look.
        const QColor c = img.pixelColor(14, 106);
        EXPECT_GT(c.green(), c.red() + 40);
    }

    dlg->OnConnectButton(); // ends it
    ASSERT_TRUE(
        PumpFor([&] { return dlg->m_bCallActive == 0 && Status1Shown("Connection Closed"); }));
    EXPECT_FALSE(peer->InSession());
    const __IlogInfo row = TodayRow();
    EXPECT_GT(row.Rx, 0);
    EXPECT_EQ(row.Total, row.Rx + row.Tx);
    // The modem comes back to the dialer.
    ASSERT_TRUE(PumpFor([&] { return Ready() && dlg->m_bAfterSession == 0; }));
    EXPECT_TRUE(dlg->m_cboProfile.IsWindowEnabled());
    EXPECT_EQ(dlg->m_nCallState, 0);
}

TEST_F(DataSession, ASecondSessionInTheSameRunConnectsAgainAndAddsToTheDay) {
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        status1Log.clear();
        dlg->OnConnectButton();
        ASSERT_EQ(dlg->m_bDataSession, 1) << Status2().GetString();
        ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
        dlg->OnConnectButton();
        ASSERT_TRUE(
            PumpFor([&] { return dlg->m_bCallActive == 0 && Status1Shown("Connection Closed"); }));
        ASSERT_TRUE(PumpFor([&] { return Ready() && dlg->m_bAfterSession == 0; }));
    }
    EXPECT_EQ(peer->Calls(), 2);
    EXPECT_EQ(peer->DialledNumbers(), (std::vector<std::string>{"#777", "#777"}));
    const __IlogInfo row = TodayRow();
    EXPECT_GT(row.Rx, 0);
    EXPECT_EQ(row.Total, row.Rx + row.Tx);
}

TEST_F(DataSession, TheNetworkEndingTheCallEndsTheSessionAndLogsTheDay) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    peer->HangUpFromNetwork();
    ASSERT_TRUE(
        PumpFor([&] { return dlg->m_bCallActive == 0 && Status1Shown("Connection Closed"); }));

    EXPECT_GT(TodayRow().Rx, 0);
    EXPECT_FALSE(peer->InSession());
}

// The Internet button asks for the logged-on user's account first: a guest account, or an
// account the machine will not describe, may not dial; any other answer lets the dial go on.
TEST_F(DataSession, TheAccountCheckRefusesAGuestAndARefusedQuery) {
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    const std::string me = pw->pw_name;
    struct Case {
        std::string settings;
        const char* refusal; // nullptr: the dial goes on
    } const cases[] = {
        {"guest_accounts=" + me + "\n", "You do not have sufficient privileges to run this "
                                        "function. Log on another account and then retry."},
        {"account_query=denied\n", "You do not have sufficient privileges to run this function. "
                                   "Log on other account and then retry."},
        {"guest_accounts=someone-else\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        ASSERT_TRUE(plat::WriteMachineSettings(c.settings));
        const std::size_t before = boxes.Count();
        dlg->OnConnectButton();
        if (!c.refusal) {
            EXPECT_EQ(boxes.Count(), before);
            EXPECT_EQ(dlg->m_bDataSession, 1);
            dlg->OnConnectButton();
            ASSERT_TRUE(PumpFor([&] { return dlg->m_bCallActive == 0 && Ready(); }));
            continue;
        }
        ASSERT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(boxes.Calls().back().text, c.refusal);
        // Refused before anything was touched: no dial, the modem still the dialer's.
        EXPECT_EQ(dlg->m_bCallActive, 0);
        EXPECT_EQ(dlg->m_nCallState, 0);
        EXPECT_TRUE(peer->DialledNumbers().empty());
        EXPECT_TRUE(dlg->m_cboProfile.IsWindowEnabled());
        EXPECT_TRUE(Ready());
    }
    EXPECT_EQ(peer->Calls(), 1);
}

// While the session is up, the message boxes, the address book and the settings are
// refused with one text and nothing opens; the session goes on.
TEST_F(DataSession, TheBoxesTheAddressBookAndTheSettingsAreRefusedDuringTheSession) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    const struct {
        const char* name;
        void (CZendalDlg::*press)();
    } presses[] = {{"address book", &CZendalDlg::OnBnClickedAddressBook},
                   {"received box", &CZendalDlg::OnBnClickedReceivedBox},
                   {"sent box", &CZendalDlg::OnBnClickedSentBox},
                   {"settings", &CZendalDlg::OnBnClickedSettings}};
    // A window that opens all the same is noted and closed.
    std::vector<std::string> opened;
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        HWND w = ::GetActiveWindow();
        if (!w || w == dlg->m_hWnd) return;
        char title[256] = "";
        ::GetWindowTextA(w, title, sizeof title);
        opened.push_back(title);
        ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        ::PostMessageA(w, WM_CLOSE, 0, 0);
    });
    closer.start();
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        const std::size_t before = boxes.Count();
        (dlg.get()->*p.press)();
        plat::PumpPendingMessages();
        ASSERT_EQ(boxes.Count(), before + 1);
        EXPECT_EQ(boxes.Calls().back().text,
                  "While in data call, you cannot access some functions.");
        EXPECT_TRUE(opened.empty()) << opened.front();
        opened.clear();
        EXPECT_TRUE(dlg->IsWindowEnabled());
        EXPECT_EQ(dlg->m_bDataSession, 1);
    }
    dlg->OnConnectButton();
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bCallActive == 0 && Ready(); }));
}

// Without a connection profile the profile dialog opens; closed with none made, the dial
// is refused and told, and the modem stays the dialer's.
TEST_F(DataSession, WithoutAProfileTheDialWaitsForOne) {
    ASSERT_EQ(dlg->m_DB.Exec("delete from NetworkConnProfileTable"), DB_OK);
    ASSERT_EQ(dlg->m_DB.Exec("delete from ProfileTable"), DB_OK);
    {
        shelltest::DialogDriver driver({{"Network Connection Settings", {}, IDCANCEL}});
        dlg->OnConnectButton();
        EXPECT_TRUE(PumpFor([&] { return driver.Done() == 1; }));
    }
    EXPECT_TRUE(BoxShown("Dialup need network connection profile!!!"));
    EXPECT_EQ(dlg->m_bCallActive, 0);
    EXPECT_EQ(dlg->m_nCallState, 0);
    EXPECT_EQ(dlg->m_bDataSession, 0);
    EXPECT_TRUE(peer->DialledNumbers().empty());
    EXPECT_TRUE(dlg->m_cboProfile.IsWindowEnabled());
    EXPECT_TRUE(Ready());
}

TEST_F(DataSession, UnplugEndsTheSessionWithoutUsageAndTheReplugBringsTheModemBack) {
    // An earlier session of the day.
    ASSERT_EQ(dlg->m_DB.Exec("Insert into InternetLog (Today,UseTime,Rx,Tx,Total) values "
                             "(?,?,?,?,?)",
                             {IlogDayKey(std::time(nullptr)), 60000, 700, 300, 1000}),
              0);
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    modem.Unplug();
    ASSERT_TRUE(PumpFor(
        [&] { return dlg->m_bCallActive == 0 && Status1() == "QLM-8620 Modem unplugged!!!"; }));
    EXPECT_EQ(dlg->m_bSessionUnplugged, 1);
    EXPECT_EQ(dlg->m_bDataSession, 0);
    EXPECT_EQ(dlg->m_nCallState, 0);
    EXPECT_FALSE(Status1Shown("Connection Closed"));
    EXPECT_FALSE(peer->InSession());
    EXPECT_FALSE(dlg->m_ModemInit.IsRunning()); // no restart until the modem is back
    // The day's row is left as it was: a session whose end was not seen adds nothing.
    const __IlogInfo row = TodayRow();
    EXPECT_EQ(row.UseTime, 60000);
    EXPECT_EQ(row.Rx, 700);
    EXPECT_EQ(row.Tx, 300);
    EXPECT_EQ(row.Total, 1000);
    int rows = -1;
    (void)dlg->m_DB.SelectCount("select count(*) from InternetLog", &rows);
    EXPECT_EQ(rows, 1);
    for (int id = IDC_ZD_INTERNET; id <= IDC_ZD_SENT; ++id)
        EXPECT_FALSE(dlg->m_btnMain[id - IDC_ZD_INTERNET].IsWindowEnabled()) << id;
    {
        plat::PumpPendingMessages();
        auto dir = shelltest::BinDir().parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        EXPECT_TRUE(plat::GrabWindowToPng(dlg->m_hWnd,
                                          (dir / "shell_main_session_unplugged.png").string()));
    }

    const int runs = dlg->m_ModemInit.Runs();
    ReleaseModem();
    modem.Plug();
    PlugModem();
    ASSERT_TRUE(PumpFor([&] {
        return dlg->m_ModemInit.Runs() == runs + 1 && Ready() && Status1() == "Choose Service";
    }));
    EXPECT_EQ(dlg->m_bUnplugged, 0);
    EXPECT_EQ(dlg->m_bAfterSession, 0);
    EXPECT_TRUE(dlg->m_cboProfile.IsWindowEnabled());
    EXPECT_TRUE(dlg->m_btnMain[0].IsWindowEnabled());
}

// Messages written while the session holds the modem are kept, and go out in one batch
// once the session has ended and the modem is back; what reached the card meanwhile is
// read after them.
TEST_F(DataSession, MessagesWrittenDuringTheSessionGoOutWhenItEnds) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    {
        shelltest::DialogDriver driver({{"Kevlon New Message",
                                         {{IDC_SEND_RECIPIENTS, "01011112222;01033334444"},
                                          {IDC_SEND_TEXT, "Written while online"}},
                                         IDC_SEND_SEND}});
        dlg->OnBnClickedCompose();
        ASSERT_TRUE(PumpFor([&] { return driver.Done() == 1; }));
    }
    EXPECT_TRUE(
        BoxShown("Message saved. This message will be sent after dialup connection closed."));
    EXPECT_TRUE(modem.SentMessages().empty());
    int queued = -1;
    EXPECT_EQ(dlg->m_DB.SelectCount("select count(*) from SMSTable where Type=4", &queued), DB_OK);
    EXPECT_EQ(queued, 2);
    modem.DeliverIncoming("01077778888", "Arrived while online", "20261210080000");

    const std::size_t before = modem.Commands().size();
    dlg->OnConnectButton(); // ends it
    ASSERT_TRUE(PumpFor([&] { return BoxShown("You have 1 new messages."); }));
    EXPECT_TRUE(BoxShown("Total : 2 SMS, 2 SMS Successful, 0 SMS Failed"));
    // The batch's bracket around one send per row, in the order they were written (a send
    // named by its recipient).
    std::vector<std::string> batch;
    const std::vector<std::string> all = modem.Commands();
    for (std::size_t i = before; i < all.size(); ++i) {
        if (all[i].rfind("AT*KVT*MULTISEND", 0) == 0) batch.push_back(all[i]);
        if (all[i].rfind("AT*KVT*PRIMO=", 0) == 0) {
            const std::size_t to = all[i].find(',') + 1;
            batch.push_back("PRIMO " + all[i].substr(to, all[i].find(',', to) - to));
        }
    }
    EXPECT_EQ(batch, (std::vector<std::string>{"AT*KVT*MULTISEND=2", "PRIMO 01011112222",
                                               "PRIMO 01033334444", "AT*KVT*MULTISEND=0"}));
    // Each row is a sent message now, with the network's answer.
    int rows = -1;
    EXPECT_EQ(dlg->m_DB.SelectCount("select count(*) from SMSTable where Type=1 and Status=1 and "
                                    "Content='Written while online'",
                                    &rows),
              DB_OK);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(dlg->m_DB.SelectCount("select count(*) from SMSTable where Type=4", &queued), DB_OK);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(dlg->m_DB.SelectCount("select count(*) from SMSTable where Type=2 and "
                                    "PhoneNum='01077778888'",
                                    &rows),
              DB_OK);
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(modem.State().store.empty());
}

// A session cut by an unplug, and messages on the card when the modem is back: the start-up
// offers the import, and the message queued during the session goes out only once the
// import has ended, never under its question.
TEST_F(DataSession, TheQueuedSendWaitsForTheImportAfterAReplug) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    {
        shelltest::DialogDriver driver(
            {{"Kevlon New Message",
              {{IDC_SEND_RECIPIENTS, "01011112222"}, {IDC_SEND_TEXT, "Written while online"}},
              IDC_SEND_SEND}});
        dlg->OnBnClickedCompose();
        ASSERT_TRUE(PumpFor([&] { return driver.Done() == 1; }));
    }
    modem.Unplug();
    ASSERT_TRUE(PumpFor([&] {
        return dlg->m_bCallActive == 0 && dlg->m_bAfterSession == 1 &&
               Status1() == "QLM-8620 Modem unplugged!!!";
    }));
    // Messages the PC does not hold yet.
    modem.Configure([](sim::ModemScenario& s) {
        s.store = sim::ModemScenario::Default().store;
        for (auto& m : s.store)
            m.text += " (while away)";
    });
    // The question stays open a while, as a person reads it: what runs meanwhile runs under
    // it.
    std::size_t sentUnderQuestion = SIZE_MAX;
    boxes.answer = [&](const plat::MessageBoxCall& c) {
        if (c.text.rfind("There are message(s)", 0) == 0) {
            int rounds = 0;
            PumpFor([&] { return ++rounds > 300; });
            sentUnderQuestion = modem.SentMessages().size();
            return IDOK;
        }
        return Answer(c);
    };
    const std::size_t from = boxes.Calls().size();
    ReleaseModem();
    modem.Plug();
    PlugModem();
    const std::string summary = "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed";
    ASSERT_TRUE(PumpFor([&] { return BoxShown(summary); }));
    EXPECT_EQ(sentUnderQuestion, 0u);
    // The question, the import's report, then the send's summary.
    std::vector<std::string> order;
    const auto calls = boxes.Calls();
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].text.rfind("There are message(s)", 0) == 0 ||
            calls[i].text == "3 unread message(s) imported successfully" ||
            calls[i].text == summary)
            order.push_back(calls[i].text.substr(0, 9));
    EXPECT_EQ(order, (std::vector<std::string>{"There are", "3 unread ", "Total : 1"}));
    EXPECT_EQ(modem.SentMessages().size(), 1u);
    EXPECT_EQ(dlg->m_bAfterSession, 0);
    EXPECT_TRUE(modem.State().store.empty());
}

TEST_F(DataSession, AFailedDialShowsTheErrorAndGivesThePortBack) {
    peer->Configure([](sim::DialupScenario& s) { s.authAccepted = false; });
    dlg->OnConnectButton();
    EXPECT_EQ(dlg->m_bDataSession, 0);
    EXPECT_EQ(dlg->m_bCallActive, 0);
    bool errorBox = false;
    for (auto& c : boxes.Calls())
        if (c.text.rfind("Error[", 0) == 0) errorBox = true;
    EXPECT_TRUE(errorBox);
    ASSERT_TRUE(PumpFor([&] { return Ready(); }));
    EXPECT_TRUE(dlg->m_cboProfile.IsWindowEnabled());
}

TEST_F(DataSession, ACloseDuringTheSessionEndsTheProgramOnceTheSessionHasEnded) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    CloseAnsweredOk();
    EXPECT_EQ(dlg->m_bEnded, 0) << "not before the session has ended";
    ExpectTheProgramEnds();
    EXPECT_TRUE(Status1Shown("Connection Closed"));
    EXPECT_GT(TodayRow().Rx, 0);
    // A second close after OK does nothing.
    const std::size_t before = boxes.Count();
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(boxes.Count(), before);
}

TEST_F(DataSession, ACloseDuringTheDialEndsTheProgramWhenTheDialFails) {
    peer->Configure([](sim::DialupScenario& s) { s.authAccepted = false; });
    CloseAnsweredOk(true); // handled among the dial's messages
    dlg->OnConnectButton();
    EXPECT_TRUE(BoxShown("Are you sure you want to disconnect the DATA session"));
    ExpectTheProgramEnds();
    EXPECT_EQ(dlg->m_bCallActive, 0);
    EXPECT_EQ(peer->Calls(), 1);
}

TEST_F(DataSession, ACloseThatAnUnplugOvertakesEndsTheProgramAllTheSame) {
    dlg->OnConnectButton();
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    CloseAnsweredOk();
    modem.Unplug();
    // Taken in before the watcher's next pass (the clock stands still meanwhile).
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bUnplugged == 1; }, 0));
    EXPECT_EQ(dlg->m_bSessionUnplugged, 1);
    EXPECT_EQ(dlg->m_bEnded, 0);
    ExpectTheProgramEnds();
    EXPECT_FALSE(Status1Shown("Connection Closed"));
}

// A page asked for before the connection (the shortcuts start the dial) opens once the
// connection is up, and once only.
TEST_F(DataSession, APageAskedForBeforeTheConnectionOpensOnceConnected) {
    std::vector<std::string> opened;
    bool connectedWhenOpened = false;
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        opened.push_back(c.file);
        connectedWhenOpened = dlg->m_bDataSession == 1 && peer->InSession();
        return 42;
    });
    OpenMakerPage(*dlg);
    ASSERT_EQ(dlg->m_bDataSession, 1);
    ASSERT_TRUE(PumpFor([&] { return ReceivedBytesShown(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{kDefaultMakerPage}));
    EXPECT_TRUE(connectedWhenOpened);
    EXPECT_EQ(dlg->m_bOpenMakerPage, 0);
    dlg->OnConnectButton();
    ASSERT_TRUE(PumpFor([&] { return dlg->m_bCallActive == 0 && Ready(); }));
    EXPECT_EQ(opened.size(), 1u);
}

// The single-page settings (command 32780) stay shut from the moment a dial is prepared
// until its session has ended.
TEST_F(DataSession, TheSinglePageSettingsWaitUntilNoSessionIsUnderWay) {
    int opened = 0;
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        HWND w = ::GetActiveWindow();
        if (!w || w == dlg->m_hWnd) return;
        ++opened;
        ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
    });
    closer.start();
    const struct {
        const char* state;
        int callState, dataSession;
        bool opens;
    } cases[] = {
        {"preparing or ending", 4, 0, false},
        {"dialling or up", 4, 1, false},
        {"idle", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        opened = 0;
        dlg->m_nCallState = c.callState;
        dlg->m_bDataSession = c.dataSession;
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(ID_ZD_SETTINGS_PAGE, 0), 0);
        plat::PumpPendingMessages();
        EXPECT_EQ(opened > 0, c.opens);
    }
    dlg->m_nCallState = 0;
    dlg->m_bDataSession = 0;
}

TEST_F(DataSession, AReopenWaitsForThePortTheDialUpServiceStillHolds) {
    // The dialer has let go of its port, and dial-up networking holds it.
    CloseModem(FALSE);
    g_Config.m_bModemReady = 0;
    RASENTRYA e{};
    e.dwSize = sizeof e;
    std::strcpy(e.szLocalPhoneNumber, "#777");
    e.dwfNetProtocols = RASNP_Ip;
    e.dwFramingProtocol = RASFP_Ppp;
    std::strcpy(e.szDeviceType, "modem");
    std::strcpy(e.szDeviceName, "KYT_1x_usbmodem");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "Held", &e, sizeof e, nullptr, 0), 0u);
    RASDIALPARAMSA p{};
    p.dwSize = sizeof p;
    std::strcpy(p.szEntryName, "Held");
    std::strcpy(p.szUserName, "velocity");
    std::strcpy(p.szPassword, "velocity");
    HRASCONN h = nullptr;
    ASSERT_EQ(RasDialA(nullptr, nullptr, &p, 0, nullptr, &h), 0u);

    g_bReopenAfterSession = 1;
    dlg->StartModemInit();
    const std::uint64_t start = clock->NowMs();
    ASSERT_TRUE(PumpFor([&] { return clock->NowMs() - start > 10000; }));
    EXPECT_TRUE(dlg->m_ModemInit.IsRunning()) << "still retrying: " << Status1().GetString();
    EXPECT_EQ(g_bReopenAfterSession.load(), 1);

    ASSERT_EQ(RasHangUpA(h), 0u);
    ASSERT_TRUE(PumpFor([&] { return Ready(); }));
    EXPECT_EQ(g_bReopenAfterSession.load(), 0);
}

} // namespace

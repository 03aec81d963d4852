// The import of the card's messages into the PC from the main window: every message of the
// card, with the line cut after every exchange (the modem silent, or pulled out), the
// program ended during it, messages arriving meanwhile, odd replies, and a full card.
#include "res/resource_shell.h"
#include "shell/ShellDefs.h"
#include "shell/tests/shell_fixture.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using shelltest::ShellTest;

constexpr const char* kOffer = "There are message(s)";

// The longest the import may take: the lock's 15 tries of 1000 steps and a pause, then
// the counts, three reads, three checked deletes and the unlock of 50 steps; 100 ms a step.
constexpr std::uint64_t kImportTimeoutMs = 15 * (1000 * 100 + 1000) + 15 * 50 * 100;
// Exchanges of a whole import of three messages: the lock, the count, three reads, a
// count, per delete a read, the delete and a count, the unlock.
constexpr std::size_t kImportExchanges = 16;

class CardImport : public ShellTest {
protected:
    // Ready, the offer at start-up declined, the signal poll off (its exchanges would mix
    // with the import's).
    void SetUp() override {
        ShellTest::SetUp();
        card = modem.State().store;
        boxes.answer = [this](const plat::MessageBoxCall& c) {
            if (c.text.find("import") != std::string::npos && c.text.rfind(kOffer, 0) != 0 && dlg &&
                dlg->m_bUnplugged)
                reportAfterUnplug = true;
            return Answer(c);
        };
        StartReady();
        QuietPoll();
    }
    void QuietPoll() {
        dlg->KillTimer(TIMER_SIGNAL_POLL);
        dlg->m_bPolling = 0;
    }
    // The import as the user asks for it, the offer answered with OK.
    void Import() {
        answers.insert(answers.begin(), {kOffer, IDOK});
        ::SendMessageA(dlg->m_hWnd, WM_IMPORT_UIM_SMS, 0, 0);
        answers.erase(answers.begin());
    }
    // The number of received messages in the PC store.
    int OnPcCount() {
        int n = -1;
        EXPECT_EQ(g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Type=2", &n, {}),
                  DB_OK);
        return n;
    }
    // The texts of the received messages in the PC store, with their counts.
    std::map<std::string, int> OnPc() {
        std::map<std::string, int> m;
        for (const auto& c : card) {
            int n = -1;
            (void)g_pMainStoreDB->SelectCount(
                "select count(*) from SMSTable where Type=2 and Content=?", &n, {c.text.c_str()});
            m[c.text] = n;
        }
        return m;
    }
    // Every message of the card is on the card or on the PC, none twice on the PC; the
    // number of those on the PC only.
    int CheckNothingLost() {
        int moved = 0;
        const auto now = modem.State().store;
        for (const auto& [text, n] : OnPc()) {
            const std::string& stored = text;
            const bool onCard = std::any_of(now.begin(), now.end(), [&](const sim::CardMessage& m) {
                return m.text == stored;
            });
            EXPECT_LE(n, 1) << text;
            EXPECT_TRUE(onCard || n == 1) << text << " is lost";
            if (!onCard && n == 1) ++moved;
        }
        EXPECT_LE(now.size(), card.size());
        return moved;
    }
    // The import's report since box `from`: "" when none.
    std::string Report(std::size_t from) {
        auto calls = boxes.Calls();
        for (std::size_t i = from; i < calls.size(); ++i)
            if (calls[i].text.find("import") != std::string::npos &&
                calls[i].text.rfind(kOffer, 0) != 0)
                return calls[i].text;
        return "";
    }
    void Restore() {
        modem.Configure([this](sim::ModemScenario& s) { s.store = card; });
        ASSERT_EQ(g_pMainStoreDB->Exec("delete from SMSTable"), DB_OK);
    }
    std::size_t Exchanges() { return modem.Commands().size(); }
    // The messages the card still holds unread.
    std::size_t Unread() {
        const auto now = modem.State().store;
        return static_cast<std::size_t>(std::count_if(
            now.begin(), now.end(), [](const sim::CardMessage& m) { return m.isNew; }));
    }

    // While held, the main window hears nothing of an unplug (neither the device-change
    // broadcast nor the channel's notice); on release it hears of one that came meanwhile.
    void HoldUnplugNotices(bool hold) {
        if (!s_mainProc) {
            s_self = this;
            s_mainProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
                dlg->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HoldingProc)));
        }
        holding = hold;
        if (!hold && heldUnplug) {
            heldUnplug = false;
            ::SendMessageA(dlg->m_hWnd, WM_MODEM_UNPLUGGED, 0, 0);
        }
    }
    static LRESULT HoldingProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        CardImport* self = s_self;
        if (self && self->holding &&
            (msg == WM_MODEM_UNPLUGGED ||
             (msg == WM_DEVICECHANGE && w == DBT_DEVICEREMOVECOMPLETE))) {
            self->heldUnplug = true;
            return msg == WM_DEVICECHANGE ? TRUE : 0;
        }
        return ::CallWindowProcA(s_mainProc, h, msg, w, l);
    }
    void TearDown() override {
        s_self = nullptr;
        ShellTest::TearDown();
        s_mainProc = nullptr;
    }

    std::vector<sim::CardMessage> card;
    bool holding = false;
    bool heldUnplug = false;
    // The import's report came while the main window knew the modem was gone.
    bool reportAfterUnplug = false;
    static inline CardImport* s_self = nullptr;
    static inline WNDPROC s_mainProc = nullptr;
};

TEST_F(CardImport, WholeImportMovesEveryMessage) {
    const std::size_t from = boxes.Calls().size();
    Import();
    EXPECT_EQ(Report(from), "3 unread message(s) imported successfully");
    EXPECT_EQ(CheckNothingLost(), 3);
    EXPECT_TRUE(modem.State().store.empty());
}

// The number told is the number stored now; messages the PC holds already leave the card
// too, whether or not the card has them marked read.
TEST_F(CardImport, MessagesThePcHoldsLeaveTheCardAndAreNotCounted) {
    Restore();
    modem.Configure([](sim::ModemScenario& s) {
        for (auto& m : s.store)
            m.isNew = false; // as after INITNEWMT
    });
    std::size_t from = boxes.Calls().size();
    Import();
    EXPECT_EQ(Report(from), "3 unread message(s) imported successfully");
    modem.Configure([this](sim::ModemScenario& s) { s.store = card; });
    from = boxes.Calls().size();
    Import();
    EXPECT_EQ(Report(from), "0 unread message(s) imported successfully");
    EXPECT_EQ(OnPcCount(), 3);
    EXPECT_TRUE(modem.State().store.empty());
}

// The modem goes silent after each command in turn: the report counts only what was stored
// on the PC, a failure is told as one, and the next import, with the modem answering, takes
// the rest without a duplicate and empties the card.
TEST_F(CardImport, SilentAfterEveryExchange) {
    Restore();
    const std::size_t before = Exchanges();
    Import();
    const std::size_t n = Exchanges() - before;
    ASSERT_EQ(n, kImportExchanges);
    for (std::size_t k = 0; k < n; ++k) {
        SCOPED_TRACE("silent after " + std::to_string(k));
        Restore();
        modem.CutAfter(k, sim::FaultKind::NoReply);
        const std::size_t from = boxes.Calls().size();
        const auto t0 = clock->NowMs();
        Import();
        EXPECT_LE(clock->NowMs() - t0, kImportTimeoutMs);
        const int moved = CheckNothingLost();
        const std::string report = Report(from);
        // Success is told exactly when every message is on the PC and off the card (the
        // count after the last delete, and the unlock, may go unanswered).
        if (moved == 3) {
            EXPECT_GE(k, n - 2);
            EXPECT_EQ(report, "3 unread message(s) imported successfully");
        } else {
            EXPECT_EQ(report.find("successfully"), std::string::npos) << report;
            EXPECT_FALSE(report.empty());
        }
        const int onPc = OnPcCount();
        if (k >= 3) {
            EXPECT_EQ(report.rfind(std::to_string(onPc) + " unread message(s) imported", 0), 0u)
                << report;
        }
        modem.ClearFaults();
        const std::size_t again = boxes.Calls().size();
        Import();
        EXPECT_EQ(Report(again),
                  std::to_string(3 - onPc) + " unread message(s) imported successfully");
        EXPECT_EQ(OnPcCount(), 3);
        EXPECT_TRUE(modem.State().store.empty());
    }
}

// The modem is pulled out after each command of a whole import in turn, the unplug heard by
// the main window at once or only once the import has ended. Each message read before is
// stored on the PC, nothing is lost or doubled, and a report tells the number stored and
// claims success only for a whole import. Plugged back in, the dialer offers the card's
// messages again and the import empties the card.
TEST_F(CardImport, PulledOutAfterEveryExchange) {
    HoldUnplugNotices(false);
    for (bool late : {false, true}) {
        for (std::size_t k = 0; k < kImportExchanges; ++k) {
            SCOPED_TRACE(std::string(late ? "heard late, " : "heard at once, ") +
                         "pulled out after " + std::to_string(k));
            Restore();
            modem.CutAfter(k, sim::FaultKind::Unplug);
            const std::size_t from = boxes.Calls().size();
            const auto t0 = clock->NowMs();
            HoldUnplugNotices(late);
            reportAfterUnplug = false;
            Import();
            const bool heard = dlg->m_bUnplugged != 0;
            HoldUnplugNotices(false);
            EXPECT_LE(clock->NowMs() - t0, kImportTimeoutMs);
            EXPECT_FALSE(late && heard);
            ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
            CheckNothingLost();
            const int onPc = OnPcCount();
            const std::string told = Report(from);
            if (told.empty()) {
                EXPECT_TRUE(heard) << "the import ended without telling the user anything";
            } else {
                EXPECT_FALSE(reportAfterUnplug) << "a report after the unplug was heard";
                if (told.find("successfully") != std::string::npos) {
                    EXPECT_TRUE(modem.State().store.empty()) << told;
                    EXPECT_EQ(onPc, 3) << told;
                }
                if (told.find("unread message(s) imported") != std::string::npos) {
                    EXPECT_EQ(told.rfind(std::to_string(onPc) + " unread", 0), 0u) << told;
                }
            }
            if (late) {
                EXPECT_FALSE(told.empty());
            }
            const std::size_t again = boxes.Calls().size();
            answers.insert(answers.begin(), {kOffer, IDOK});
            ReleaseModem();
            modem.Plug();
            PlugModem();
            if (!modem.State().store.empty()) {
                ASSERT_TRUE(PumpFor([&] { return !Report(again).empty(); }));
                EXPECT_EQ(Report(again),
                          std::to_string(3 - onPc) + " unread message(s) imported successfully");
            }
            ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
            answers.erase(answers.begin());
            QuietPoll();
            EXPECT_EQ(OnPcCount(), 3);
            EXPECT_EQ(CheckNothingLost(), 3);
            EXPECT_TRUE(modem.State().store.empty());
        }
    }
}

// Odd replies to a read: a bare OK, an index that is not a number, a cut record. Such a read
// failed: nothing is stored for it, the message stays on the card, no other message leaves
// the card in its place, and the report says what happened. The next import takes it.
TEST_F(CardImport, AReadWithoutAWholeRecordFails) {
    struct Case {
        const char* name;
        std::string reply;
    } const cases[] = {
        {"bare OK", "\r\nOK\r\n"},
        {"index not a number", "\r\n*KVT*READMT:?,20261205074510,+821055501234,4098,1,x\r\nOK\r\n"},
        {"cut record", "\r\n*KVT*READMT:2,20261205074510\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restore();
        // The first read: the newest message.
        modem.AddFault(sim::FaultRule::Custom("AT*KVT*READMT", c.reply));
        const std::size_t from = boxes.Calls().size();
        Import();
        EXPECT_EQ(Report(from), "2 unread message(s) imported.\n1 message(s) could not be "
                                "imported and stay on the UIM card.");
        EXPECT_EQ(OnPcCount(), 2);
        int empty = -1;
        (void)g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Content=''", &empty,
                                          {});
        EXPECT_EQ(empty, 0);
        const auto now = modem.State().store;
        ASSERT_EQ(now.size(), 1u);
        EXPECT_EQ(now[0].text, card.back().text);
        CheckNothingLost();
        const std::size_t again = boxes.Calls().size();
        Import();
        EXPECT_EQ(Report(again), "1 unread message(s) imported successfully");
        EXPECT_TRUE(modem.State().store.empty());
    }
}

// A message arrives after each exchange of the import in turn. The store is locked against
// the modem, so it waits until the import has unlocked it; with a modem that lets it in
// under the lock, it becomes the newest message while the import runs. Either way the
// new-message road stores it on the PC, and the import stores and deletes exactly the
// three messages it read and tells three. The arrival stays on the card unless it came
// between a count and a delete and was deleted in place of a message read (see the
// engine's deletes), which then leaves the card after all.
TEST_F(CardImport, AMessageArrivesDuringTheImport) {
    for (bool careless : {false, true}) {
        modem.Configure([&](sim::ModemScenario& s) { s.arrivalsWhileLocked = careless; });
        for (std::size_t k = 1; k <= kImportExchanges; ++k) {
            SCOPED_TRACE(std::string(careless ? "in under the lock, " : "") +
                         "arrival after exchange " + std::to_string(k));
            Restore();
            modem.ArriveAfter(k, "Arrived during the import");
            const std::size_t from = boxes.Calls().size();
            Import();
            EXPECT_EQ(Report(from), "3 unread message(s) imported successfully");
            ASSERT_TRUE(PumpFor([&] {
                int n = -1;
                (void)g_pMainStoreDB->SelectCount(
                    "select count(*) from SMSTable where Content='Arrived during the import'", &n,
                    {});
                return n == 1;
            }));
            EXPECT_EQ(OnPcCount(), 4);
            EXPECT_EQ(CheckNothingLost(), 3);
            const auto now = modem.State().store;
            EXPECT_LE(now.size(), 1u);
            if (!careless) {
                EXPECT_EQ(now.size(), 1u);
            }
            for (const auto& m : now)
                EXPECT_EQ(m.text, "Arrived during the import");
            EXPECT_FALSE(BoxShown("A message from 01099990000 arrived but could not be stored "
                                  "on the PC.\n\nIt stays on the UIM card."));
        }
    }
}

// The program restarted with the card's messages: every start after program start or a
// replug offers them while the card holds any, read or not, and the import takes every
// message the PC does not hold (a copy the user deleted on the PC comes back while the card
// holds it) and empties the card of what the PC holds.
class ImportAcrossRuns : public ShellTest {
protected:
    int OnPc(const char* text) {
        int n = -1;
        EXPECT_EQ(g_pMainStoreDB->SelectCount(
                      "select count(*) from SMSTable where Type=2 and Content=?", &n, {text}),
                  DB_OK);
        return n;
    }
    int OnPcCount() {
        int n = -1;
        EXPECT_EQ(g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Type=2", &n, {}),
                  DB_OK);
        return n;
    }
    bool Offered(std::size_t from) {
        auto calls = boxes.Calls();
        return std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(),
            [](const plat::MessageBoxCall& c) { return c.text.rfind(kOffer, 0) == 0; });
    }
    bool ShownSince(std::size_t from, const std::string& text) {
        auto calls = boxes.Calls();
        return std::any_of(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(),
                           [&](const plat::MessageBoxCall& c) { return c.text == text; });
    }
    // The program ends (as it is, in the middle of whatever it did) and starts again with
    // the offer answered OK.
    void Restart() {
        CloseMain();
        ReleaseModem();
        modem.ClearFaults();
        modem.Plug();
        g_Config.m_bModemReady = 0;
        answers.insert(answers.begin(), {kOffer, IDOK});
        PlugModem();
        OpenMain();
        ASSERT_TRUE(PumpFor([&] {
            return Ready() && dlg->m_bUimSmsChecked && Status1() == "Choose Service" &&
                   !dlg->m_ModemInit.IsRunning();
        }));
        // An offer is posted before the start-up ends: these rounds handle it and the import.
        int rounds = 0;
        PumpFor([&] { return ++rounds > 20; });
        answers.erase(answers.begin());
    }
    void Import() {
        answers.insert(answers.begin(), {kOffer, IDOK});
        ::SendMessageA(dlg->m_hWnd, WM_IMPORT_UIM_SMS, 0, 0);
        answers.erase(answers.begin());
    }
};

TEST_F(ImportAcrossRuns, EveryStartOffersWhatTheCardHolds) {
    modem.Configure([](sim::ModemScenario& s) {
        sim::CardMessage waiting;
        waiting.stamp = "20080301080000";
        waiting.number = "0105551111";
        waiting.text = "Waited on the card";
        waiting.isNew = false; // marked read by an earlier run
        s.store = {waiting};
    });
    const std::size_t first = boxes.Calls().size();
    StartReady(); // the offer declined
    EXPECT_TRUE(Offered(first));
    modem.DeliverIncoming("01055556666", "Arrived during the run", "20080305091507");
    ASSERT_TRUE(PumpFor([&] { return OnPc("Arrived during the run") == 1; }));
    ASSERT_TRUE(PumpFor([&] {
        auto c = modem.Commands();
        return std::find(c.begin(), c.end(), "AT*KVT*MTACK=0") != c.end();
    }));
    // The user deletes it on the PC.
    ASSERT_EQ(g_pMainStoreDB->Exec("delete from SMSTable where Content='Arrived during the run'"),
              DB_OK);
    // Marked read on the card, as each data session and each end of a run does.
    modem.Configure([](sim::ModemScenario& s) {
        for (auto& m : s.store)
            m.isNew = false;
    });

    const std::size_t second = boxes.Calls().size();
    Restart();
    EXPECT_TRUE(Offered(second));
    EXPECT_TRUE(ShownSince(second, "2 unread message(s) imported successfully"));
    EXPECT_EQ(OnPc("Waited on the card"), 1);
    EXPECT_EQ(OnPc("Arrived during the run"), 1);
    EXPECT_TRUE(modem.State().store.empty());

    // An empty card offers nothing.
    const std::size_t third = boxes.Calls().size();
    Restart();
    EXPECT_FALSE(Offered(third));
    EXPECT_EQ(OnPcCount(), 2);
}

// After an accepted PIN the card's messages are offered too, read or not.
TEST_F(ImportAcrossRuns, AnAcceptedPinOffersTheCardsMessages) {
    modem.SetPin("2580", true);
    modem.Configure([](sim::ModemScenario& s) {
        for (auto& m : s.store)
            m.isNew = false;
    });
    PlugModem();
    answers.push_back({kOffer, IDOK});
    shelltest::DialogDriver driver({{"Kevlon PIN", {{IDC_CODE_EDIT, "2580"}}}});
    OpenMain();
    ASSERT_TRUE(PumpFor([&] {
        return Ready() && driver.Done() == 1 &&
               BoxShown("3 unread message(s) imported successfully");
    }));
    EXPECT_EQ(OnPcCount(), 3);
    EXPECT_TRUE(modem.State().store.empty());
}

// The program is ended after each exchange of the import in turn (the modem then hears
// nothing more, or is pulled out with it). After the restart's import every message is on
// the PC exactly once and none stays on the card.
TEST_F(ImportAcrossRuns, KilledDuringTheImport) {
    StartReady(); // the offer declined
    const auto card = modem.State().store;
    ASSERT_EQ(card.size(), 3u);
    for (auto kind : {sim::FaultKind::NoReply, sim::FaultKind::Unplug}) {
        for (std::size_t k = 0; k < kImportExchanges; ++k) {
            SCOPED_TRACE(std::string(kind == sim::FaultKind::Unplug ? "pulled out" : "killed") +
                         " after " + std::to_string(k));
            modem.Configure([&](sim::ModemScenario& s) { s.store = card; });
            ASSERT_EQ(g_pMainStoreDB->Exec("delete from SMSTable"), DB_OK);
            modem.CutAfter(k, kind);
            Import();
            const bool left = !modem.State().store.empty();
            const std::size_t from = boxes.Calls().size();
            Restart();
            EXPECT_EQ(Offered(from), left);
            for (const auto& m : card)
                EXPECT_EQ(OnPc(m.text.c_str()), 1) << m.text;
            EXPECT_TRUE(modem.State().store.empty());
        }
    }
}

// A card full of messages the PC holds: arrivals are kept by the network ("Message Box
// FULL"), the next start offers the card's messages, the import empties the card, and the
// kept messages arrive and are stored.
TEST_F(ImportAcrossRuns, AFullCardIsEmptiedAndTheKeptMessagesArrive) {
    modem.Configure([](sim::ModemScenario& s) { s.store.clear(); });
    StartReady();
    const int capacity = modem.State().storeCapacity;
    for (int i = 0; i < capacity; ++i) {
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "202612%02d100000", 1 + i % 28);
        ASSERT_GE(modem.DeliverIncoming("0105550000", "arrival " + std::to_string(i), stamp), 0);
    }
    ASSERT_TRUE(PumpFor([&] { return OnPcCount() == capacity; }));
    ASSERT_TRUE(PumpFor([&] {
        auto c = modem.Commands();
        return std::count(c.begin(), c.end(), "AT*KVT*MTACK=0") == capacity;
    }));
    EXPECT_EQ(modem.DeliverIncoming("0105550001", "kept one", "20261230100000"), -1);
    EXPECT_EQ(modem.DeliverIncoming("0105550001", "kept two", "20261230100100"), -1);
    EXPECT_EQ(modem.HeldArrivals(), 2u);

    const std::size_t from = boxes.Calls().size();
    Restart();
    EXPECT_TRUE(Offered(from));
    EXPECT_TRUE(ShownSince(from, "0 unread message(s) imported successfully"));
    ASSERT_TRUE(PumpFor([&] { return OnPc("kept one") == 1 && OnPc("kept two") == 1; }));
    EXPECT_EQ(modem.HeldArrivals(), 0u);
    EXPECT_EQ(OnPcCount(), capacity + 2);
    // The kept ones arrived as any message does: on the PC, and still on the card.
    const auto now = modem.State().store;
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].text, "kept one");
    EXPECT_EQ(now[1].text, "kept two");
}

} // namespace

// The import of the card's messages into the PC from the main window, with the line cut
// after every exchange: the modem silent, or pulled out.
#include "shell/ShellDefs.h"
#include "shell/tests/shell_fixture.h"

#include <algorithm>
#include <map>

namespace {

using shelltest::ShellTest;

constexpr const char* kOffer = "There are message(s)";

// The longest the import may take: the lock's 15 tries of 1000 steps and a pause, then
// the two counts, three reads, three deletes and the unlock of 50 steps; 100 ms a step.
constexpr std::uint64_t kImportTimeoutMs = 15 * (1000 * 100 + 1000) + 9 * 50 * 100;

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

// The modem goes silent after commands 1 to 10 in turn: the report counts only what was
// stored on the PC and deleted from the card, a failure is told as one, what stays unread
// on the card is offered again, and the next import, with the modem answering, takes it
// without a duplicate. One read (so on the PC) but not deleted stays on the card, read.
TEST_F(CardImport, SilentAfterEveryExchange) {
    Restore();
    const std::size_t before = Exchanges();
    Import();
    const std::size_t n = Exchanges() - before;
    ASSERT_EQ(n, 10u); // lock, two counts, three reads, three deletes, unlock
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
        if (moved == 3 && k >= n - 1) {
            EXPECT_EQ(report, "3 unread message(s) imported successfully");
        } else {
            EXPECT_EQ(report.find("successfully"), std::string::npos) << report;
            EXPECT_FALSE(report.empty());
        }
        // The first cut stops the lock: the card is busy and nothing moved.
        if (k > 0 && k < n - 1) {
            EXPECT_NE(report.find("could not be"), std::string::npos) << report;
        }
        modem.ClearFaults();
        const std::size_t left = Unread();
        const std::size_t again = boxes.Calls().size();
        Import();
        EXPECT_EQ(Report(again), std::to_string(left) + " unread message(s) imported successfully");
        EXPECT_EQ(CheckNothingLost() + static_cast<int>(modem.State().store.size()), 3);
        EXPECT_EQ(OnPcCount(), 3);
        EXPECT_EQ(Unread(), 0u);
    }
}

// The modem is pulled out after each command of a whole import in turn, the unplug heard by
// the main window at once or only once the import has ended. Each message read before is
// stored on the PC, each one deleted before has left the card, the rest stays there, and
// nothing is lost or doubled. The user is told exactly what the dialer saw answered: a
// report with those counts, or, when the unplug was heard during the import, no report and
// the unplug on the status line; heard late, every cut ends with its report. Plugged back
// in, the dialer offers the rest and imports it.
TEST_F(CardImport, PulledOutAfterEveryExchange) {
    // The reference run: the whole import, its exchanges and its report.
    Restore();
    const std::size_t before = Exchanges();
    std::size_t from = boxes.Calls().size();
    Import();
    const std::size_t n = Exchanges() - before;
    ASSERT_EQ(n, 10u); // lock, two counts, three reads, three deletes, unlock
    ASSERT_EQ(Report(from), "3 unread message(s) imported successfully");
    // What the dialer tells when it saw the first `seen` commands answered.
    auto readOf = [](std::size_t seen) {
        return static_cast<int>(std::clamp<std::size_t>(seen, 3, 6) - 3);
    };
    auto reportOf = [](std::size_t seen) -> std::string {
        if (seen == 0) return "The UIM card is busy. Its messages were not imported.";
        if (seen == 1 || seen == 2)
            return "The UIM card's messages could not be counted. None were imported; they "
                   "stay on the card.";
        const int moved = static_cast<int>(std::clamp<std::size_t>(seen, 6, 9) - 6);
        if (moved == 3) return "3 unread message(s) imported successfully";
        return std::to_string(moved) + " unread message(s) imported.\n" +
               std::to_string(3 - moved) +
               " message(s) could not be imported and stay on the UIM card.";
    };
    HoldUnplugNotices(false);
    std::size_t reported[2] = {0, 0};
    for (bool late : {false, true}) {
        for (std::size_t k = 0; k < n; ++k) {
            SCOPED_TRACE(std::string(late ? "heard late, " : "heard at once, ") +
                         "pulled out after " + std::to_string(k));
            Restore();
            modem.CutAfter(k, sim::FaultKind::Unplug);
            from = boxes.Calls().size();
            const auto t0 = clock->NowMs();
            HoldUnplugNotices(late);
            reportAfterUnplug = false;
            Import();
            const bool heard = dlg->m_bUnplugged != 0;
            HoldUnplugNotices(false);
            EXPECT_LE(clock->NowMs() - t0, kImportTimeoutMs);
            EXPECT_FALSE(late && heard);
            ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
            // The modem carried out the first k commands; the reply to the last of them may
            // be lost with the unplug, so the dialer saw k or k - 1 of them answered: the
            // messages on the PC tell which where a read was cut.
            int onPc = -1;
            EXPECT_EQ(g_pMainStoreDB->SelectCount("select count(*) from SMSTable where Type=2",
                                                  &onPc, {}),
                      DB_OK);
            std::vector<std::string> expected;
            for (std::size_t seen : {k, k > 0 ? k - 1 : k})
                if (readOf(seen) == onPc) expected.push_back(reportOf(seen));
            EXPECT_FALSE(expected.empty()) << onPc << " stored on the PC";
            const int deleted = static_cast<int>(std::clamp<std::size_t>(k, 6, 9) - 6);
            EXPECT_EQ(modem.State().store.size(), card.size() - static_cast<std::size_t>(deleted));
            EXPECT_EQ(CheckNothingLost(), deleted);
            const std::string told = Report(from);
            if (told.empty()) {
                // No report only when the unplug was heard before the import ended.
                EXPECT_TRUE(heard) << "the import ended without telling the user anything";
            } else {
                EXPECT_TRUE(std::find(expected.begin(), expected.end(), told) != expected.end())
                    << told << "\nexpected " << ::testing::PrintToString(expected);
                EXPECT_FALSE(reportAfterUnplug) << "a report after the unplug was heard";
                ++reported[late];
            }
            const std::size_t left = Unread();
            const std::size_t again = boxes.Calls().size();
            answers.insert(answers.begin(), {kOffer, IDOK});
            ReleaseModem();
            modem.Plug();
            PlugModem();
            if (left > 0) {
                ASSERT_TRUE(PumpFor([&] { return !Report(again).empty(); }));
                EXPECT_EQ(Report(again),
                          std::to_string(left) + " unread message(s) imported successfully");
            }
            ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
            answers.erase(answers.begin());
            QuietPoll();
            // A read whose reply the unplug took is read on the card, so it stays there only.
            EXPECT_EQ(CheckNothingLost() + static_cast<int>(modem.State().store.size()), 3);
            EXPECT_EQ(Unread(), 0u);
        }
    }
    // Heard late, every cut of the reference run ends with its report.
    EXPECT_EQ(reported[1], n);
}

// What the import takes across runs: only messages the card still holds as unread. One that
// arrived during a run was stored on the PC then; deleted there by the user, it does not
// come back with the next start's import, while one that waited unread on the card is
// offered and imported. A card holding only read messages offers nothing.
class ImportAcrossRuns : public ShellTest {
protected:
    int OnPc(const char* text) {
        int n = -1;
        EXPECT_EQ(g_pMainStoreDB->SelectCount(
                      "select count(*) from SMSTable where Type=2 and Content=?", &n, {text}),
                  DB_OK);
        return n;
    }
    bool Offered(std::size_t from) {
        auto calls = boxes.Calls();
        return std::any_of(
            calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(),
            [](const plat::MessageBoxCall& c) { return c.text.rfind(kOffer, 0) == 0; });
    }
    // The program ends and starts again with the offer answered OK.
    void Restart() {
        CloseMain();
        ReleaseModem();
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
};

TEST_F(ImportAcrossRuns, DeletedArrivalStaysDeletedUnreadOneIsOffered) {
    modem.Configure([](sim::ModemScenario& s) {
        sim::CardMessage waiting;
        waiting.stamp = "20080301080000";
        waiting.number = "0105551111";
        waiting.text = "Waited on the card";
        waiting.isNew = true;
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

    const std::size_t second = boxes.Calls().size();
    Restart();
    EXPECT_TRUE(Offered(second));
    EXPECT_TRUE(BoxShown("1 unread message(s) imported successfully"));
    EXPECT_EQ(OnPc("Waited on the card"), 1);
    EXPECT_EQ(OnPc("Arrived during the run"), 0);
    // The read one stays on the card, where the card view shows it.
    const auto card = modem.State().store;
    ASSERT_EQ(card.size(), 1u);
    EXPECT_EQ(card[0].text, "Arrived during the run");

    const std::size_t third = boxes.Calls().size();
    Restart();
    EXPECT_FALSE(Offered(third));
    EXPECT_EQ(OnPc("Arrived during the run"), 0);
    EXPECT_EQ(modem.State().store.size(), 1u);
}

} // namespace

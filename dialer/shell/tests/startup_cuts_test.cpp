// The modem start-up with the line cut after every exchange: the modem silent, or pulled
// out.
#include "shell/tests/shell_fixture.h"

namespace {

using shelltest::ShellTest;

// The longest the start-up may take with a modem that stops answering: 15 handshakes of at
// most six waits of 50 steps and a pause of 1 s, the card status and its three-minute wait
// (360 times 0.5 s and a status wait), the signal, report and own-number queries, and the
// card count with its lock's 15 tries of 1000 steps; 100 ms a step.
constexpr std::uint64_t kStartUpTimeoutMs = 15 * (6 * 50 * 100 + 1000) + 360 * (500 + 50 * 100) +
                                            4 * 50 * 100 + 15 * (1000 * 100 + 1000) + 2 * 50 * 100;

class StartUpCuts : public ShellTest {
protected:
    // A start-up from a fresh main window; true once its thread has ended.
    bool StartUp() {
        OpenMain();
        return PumpFor(
            [&] { return dlg->m_ModemInit.Runs() > 0 && !dlg->m_ModemInit.IsRunning(); });
    }
    // The main window closed and the modem off the bus, powered on again.
    void Reset() {
        CloseMain();
        ReleaseModem();
        modem.ClearFaults();
        modem.Plug();
        g_Config.m_bModemReady = 0;
    }
};

// Cut after every exchange of the start-up, silent and pulled out: the start-up thread ends
// within its time-outs, it is not ready while the card's status went unanswered, the card
// keeps its phone book, and with the modem back the start-up reaches ready. (Once the card
// status is in, the start-up goes on to ready whatever the later queries answer.)
TEST_F(StartUpCuts, CutAtEveryStep) {
    // An empty message store: no import offer comes after ready to mix its exchanges in.
    modem.Configure([](sim::ModemScenario& s) { s.store.clear(); });
    const auto card = modem.State();
    modem.ClearRecord();
    PlugModem();
    ASSERT_TRUE(StartUp());
    ASSERT_TRUE(Ready());
    // The exchanges up to ready (the signal poll's come later).
    const auto cmds = modem.Commands();
    const std::size_t n = cmds.size();
    const auto status = std::find(cmds.begin(), cmds.end(), "AT*QX*UIMSTATUS");
    ASSERT_NE(status, cmds.end());
    int cuts = 0;
    for (auto kind : {sim::FaultKind::NoReply, sim::FaultKind::Unplug}) {
        for (std::size_t k = 0; k < n; ++k) {
            SCOPED_TRACE((kind == sim::FaultKind::Unplug ? "pulled out after " : "silent after ") +
                         std::to_string(k));
            ++cuts;
            Reset();
            modem.ClearRecord();
            modem.CutAfter(k, kind);
            PlugModem();
            const auto t0 = clock->NowMs();
            ASSERT_TRUE(StartUp());
            EXPECT_LE(clock->NowMs() - t0, kStartUpTimeoutMs);
            // The card's status was answered when it was among the first k commands of this
            // run (a loaded machine may have made the start-up repeat a command before it).
            const auto run = modem.Commands();
            const auto asked = std::find(run.begin(), run.end(), "AT*QX*UIMSTATUS");
            const bool statusAnswered =
                asked != run.end() && static_cast<std::size_t>(asked - run.begin()) < k;
            if (!statusAnswered) {
                EXPECT_EQ(dlg->m_ModemInit.LastResult(), 0);
                EXPECT_EQ(g_Config.m_bModemReady, 0);
            }
            EXPECT_EQ(modem.State().phoneBook, card.phoneBook);
            Reset();
            PlugModem();
            ASSERT_TRUE(StartUp());
            EXPECT_TRUE(Ready());
        }
    }
    EXPECT_EQ(cuts, static_cast<int>(2 * n));
}

} // namespace

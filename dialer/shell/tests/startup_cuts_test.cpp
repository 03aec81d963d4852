// The modem start-up with the line cut after every exchange: the modem silent, or pulled
// out.
#include "shell/tests/shell_fixture.h"

#include "engine/WindowMessages.h"

#include <atomic>
#include <thread>

namespace {

using shelltest::ShellTest;

// The longest the start-up may take with a modem that stops answering: 15 handshakes of at
// most six waits of 50 steps and a pause of 1 s, the card status and its three-minute wait
// (360 times 0.5 s and a status wait), the signal, report and own-number queries, and the
// card count with its lock's 15 tries of 1000 steps; 100 ms a step.
constexpr std::uint64_t kStartUpTimeoutMs = 15 * (6 * 50 * 100 + 1000) + 360 * (500 + 50 * 100) +
                                            4 * 50 * 100 + 15 * (1000 * 100 + 1000) + 2 * 50 * 100;

// The longest the user-interface thread may spend in one unplug notice, in test-clock time:
// the port's close grace and some slack, never a join or a reply's wait.
constexpr std::uint64_t kUnplugHandlerBoundMs = 1000;

class StartUpCuts : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // While the main window is in an unplug notice only its own waits move the clock:
        // the start-up's sleeps and time-outs would otherwise run on whenever the notice
        // waits a moment for the driver's threads on a busy machine, and count against it.
        // A notice that waits for another thread's time-out stalls the clock instead, which
        // the governor reports after its bound.
        clock->SetIdleGate([] {
            return plat::ddk::QueuesAndBusesIdle() &&
                   (s_inNotice == 0 || std::this_thread::get_id() == s_noticeThread);
        });
    }
    // Measures, in test-clock time, the longest the main window spends in one unplug
    // notice (the device-change broadcast or the watcher's message).
    static LRESULT UnplugSpy(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg != WM_DEVICECHANGE && msg != WM_MODEM_UNPLUGGED)
            return ::CallWindowProcA(s_mainProc, h, msg, w, l);
        s_noticeThread = std::this_thread::get_id();
        ++s_inNotice;
        const std::uint64_t t0 = s_clock->NowMs();
        const LRESULT r = ::CallWindowProcA(s_mainProc, h, msg, w, l);
        s_longestUnplugMs = std::max(s_longestUnplugMs, s_clock->NowMs() - t0);
        --s_inNotice;
        return r;
    }
    // A start-up from a fresh main window; true once its thread has ended.
    bool StartUp() {
        OpenMain();
        s_clock = clock.operator->();
        s_longestUnplugMs = 0;
        s_mainProc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(dlg->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&UnplugSpy)));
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
    static inline WNDPROC s_mainProc = nullptr;
    static inline plat::TestClock* s_clock = nullptr;
    static inline std::uint64_t s_longestUnplugMs = 0;
    static inline std::atomic<int> s_inNotice{0}; // notices in progress (they may nest)
    static inline std::atomic<std::thread::id> s_noticeThread;
};

// Cut after every exchange of the start-up, silent and pulled out: the start-up thread ends
// within its time-outs, each run asks the same commands as the whole start-up up to the cut,
// it is not ready while the card's status went unanswered, the status line says what
// happened (the modem failed or went, never a missing card), an unplug notice keeps the
// user-interface thread for the port's close grace, never seconds, the card keeps its phone book,
// and with the modem back the start-up reaches ready. (Once the card status is in, the
// start-up goes on to ready whatever the later queries answer.)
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
    const auto statusAt = static_cast<std::size_t>(status - cmds.begin());
    for (auto kind : {sim::FaultKind::NoReply, sim::FaultKind::Unplug}) {
        for (std::size_t k = 0; k < n; ++k) {
            const bool pulled = kind == sim::FaultKind::Unplug;
            SCOPED_TRACE((pulled ? "pulled out after " : "silent after ") + std::to_string(k));
            Reset();
            modem.ClearRecord();
            modem.CutAfter(k, kind);
            PlugModem();
            const auto t0 = clock->NowMs();
            ASSERT_TRUE(StartUp());
            EXPECT_LE(clock->NowMs() - t0, kStartUpTimeoutMs);
            // The cut fell on the exchange it names: the same commands as the whole
            // start-up up to it (a silent modem still takes the command it leaves unanswered).
            const auto run = modem.Commands();
            const std::size_t asked = pulled ? k : k + 1;
            ASSERT_GE(run.size(), asked);
            EXPECT_TRUE(
                std::equal(cmds.begin(), cmds.begin() + static_cast<long>(asked), run.begin()))
                << "the run asked " << ::testing::PrintToString(run) << " of "
                << ::testing::PrintToString(cmds);
            // Pulled out after none: the modem is off before its face is plugged, and
            // that face answers nothing, as a silent modem.
            if (pulled && k > 0) {
                ASSERT_TRUE(PumpFor([&] { return Status1() == "QLM-8620 Modem unplugged!!!"; }));
                EXPECT_EQ(g_Config.m_bModemReady, 0);
                EXPECT_LE(s_longestUnplugMs, kUnplugHandlerBoundMs)
                    << "the user-interface thread waited in the unplug notice";
            } else if (k <= statusAt) {
                EXPECT_EQ(dlg->m_ModemInit.LastResult(), 0);
                EXPECT_EQ(g_Config.m_bModemReady, 0);
                EXPECT_EQ(Status1(), kModemSilentText);
                EXPECT_EQ(Status2(), "Please Restart Program");
            } else {
                EXPECT_TRUE(Ready());
                // Ready says so; a cut in the card count's lock waits past the ready
                // prompt's four seconds, and whether its tick finds the modem ready yet
                // ("Choose Service") or not (the line stays) is the machine's timing.
                const CString line = Status1();
                EXPECT_TRUE(line == "Modem Initialized" || line == "Choose Service")
                    << line.GetString();
            }
            EXPECT_EQ(modem.State().phoneBook, card.phoneBook);
            Reset();
            PlugModem();
            ASSERT_TRUE(StartUp());
            EXPECT_TRUE(Ready());
        }
    }
}

} // namespace

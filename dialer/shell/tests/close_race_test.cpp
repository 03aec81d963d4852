// The program closed at the same moment as the modem comes and goes and a message arrives:
// nothing is handled for the main window once its destruction has begun, and the close
// never hangs, a quit pending or not.
#include "engine/WindowMessages.h"
#include "shell/tests/shell_fixture.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>

namespace {

using shelltest::ShellTest;

// Spies on the main window's procedure: what reaches it while its WM_DESTROY runs.
struct DestroySpy {
    static inline WNDPROC s_proc = nullptr;
    static inline bool s_inDestroy = false;
    static inline std::vector<UINT> s_late;

    static LRESULT Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_DESTROY) {
            s_inDestroy = true;
            LRESULT r = ::CallWindowProcA(s_proc, h, msg, w, l);
            s_inDestroy = false;
            return r;
        }
        if (s_inDestroy) s_late.push_back(msg);
        return ::CallWindowProcA(s_proc, h, msg, w, l);
    }
    static void Attach(HWND h) {
        s_inDestroy = false;
        s_proc = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc)));
    }
};

// Aborts the run when one close takes longer than a bound of real time (a hang cannot be
// failed from the thread that hangs).
class Watchdog {
public:
    explicit Watchdog(const std::atomic<int>& run) : run_(run) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lk(mu_);
            int seen = -1;
            while (!stop_) {
                seen = run_.load();
                if (!cv_.wait_for(lk, std::chrono::seconds(30),
                                  [&] { return stop_ || run_.load() != seen; })) {
                    std::fprintf(stderr, "the close of run %d hangs\n", seen);
                    std::abort();
                }
            }
        });
    }
    void Tick() { cv_.notify_all(); }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> g(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }

private:
    const std::atomic<int>& run_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

class CloseRace : public ShellTest {};

TEST_F(CloseRace, CloseWithUnplugNewMessageAndReplugRunsNothingOnTheGoingWindow) {
    answers.push_back({"There are message(s)", IDCANCEL});
    answers.push_back({"Are you sure you want to close", IDOK});
    std::atomic<int> run{0};
    Watchdog watchdog(run);
    constexpr int kRuns = 200;
    int quits = 0, quitsKept = 0;
    for (; run < kRuns; ++run) {
        watchdog.Tick();
        modem.Configure([](sim::ModemScenario& s) { s.store.clear(); });
        PlugModem();
        OpenMain();
        DestroySpy::s_late.clear();
        DestroySpy::Attach(dlg->m_hWnd);
        // The start-up gets a little further each run, up to the ready modem.
        const int steps = run % 40;
        for (int i = 0; i < steps && !Ready(); ++i) {
            plat::PumpPendingMessages();
            clock->Advance(5);
            std::this_thread::sleep_for(std::chrono::microseconds(400));
        }
        std::atomic<bool> go{false};
        sim::UsbModemPlug replugged;
        std::thread events([&] {
            while (!go)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(100 * (run % 7)));
            modem.DeliverIncoming("01055556666", "Closing time", "20080305091507");
            modem.Unplug();
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (plug.node && plug.node->Present() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (plug.face) plug.face->DetachPeer();
            modem.Plug();
            replugged = sim::PlugUsbModem(modem, "COM5");
        });
        const bool quit = run % 3 == 2;
        if (quit) { // as a quit that came just before the close
            ::PostQuitMessage(7);
            ++quits;
        }
        go = true;
        std::this_thread::sleep_for(std::chrono::microseconds(50 * (run % 11)));
        dlg->SendMessage(WM_CLOSE);
        EXPECT_EQ(dlg->m_bEnded, 1) << "run " << run;
        // As the program's loop does once the dialog has ended.
        dlg->DestroyWindow();
        events.join();
        EXPECT_EQ(DestroySpy::s_late, std::vector<UINT>{}) << "run " << run;
        MSG m;
        if (quit && ::PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && m.wParam == 7)
            ++quitsKept;
        dlg.reset();
        g_ComThread.Shutdown();
        plat::ddk::UnplugAll();
        plat::ddk::DrainQueues();
        if (replugged.face) replugged.face->DetachPeer();
        plug = {};
        replugged = {};
        plat::PumpPendingMessages();
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(quitsKept, quits) << "a quit that came during the close was lost";
}

} // namespace

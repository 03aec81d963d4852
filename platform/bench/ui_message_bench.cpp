// Round trip of a message from a worker thread to a window of the user-interface thread:
// posted (the handler signals back) and sent (the sender waits for the result).
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

constexpr UINT WM_BENCH_PING = WM_USER + 1;
std::mutex g_mu;
std::condition_variable g_cv;
std::uint64_t g_acks = 0;
std::atomic<HWND> g_wnd{nullptr};

LRESULT BenchProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_BENCH_PING) {
        {
            std::lock_guard lk(g_mu);
            ++g_acks;
        }
        g_cv.notify_one();
        return static_cast<LRESULT>(w) + 1;
    }
    return DefWindowProcA(h, m, w, l);
}

// The user-interface thread: Qt application, one window, the message loop.
void StartUiThread() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            plat::EnsureUiApplication();
            WNDCLASSA wc{};
            wc.lpfnWndProc = BenchProc;
            wc.lpszClassName = "KevBenchWnd";
            RegisterClassA(&wc);
            g_wnd = CreateWindowExA(0, "KevBenchWnd", "bench", WS_POPUP, 0, 0, 10, 10, nullptr,
                                    nullptr, nullptr, nullptr);
            MSG m;
            while (GetMessageA(&m, nullptr, 0, 0))
                DispatchMessageA(&m);
        }).detach();
        while (!g_wnd)
            std::this_thread::yield();
    });
}

void BM_PostRoundTrip(benchmark::State& state) {
    StartUiThread();
    HWND h = g_wnd;
    for (auto _ : state) {
        std::uint64_t want;
        {
            std::lock_guard lk(g_mu);
            want = g_acks + 1;
        }
        PostMessageA(h, WM_BENCH_PING, 0, 0);
        std::unique_lock lk(g_mu);
        g_cv.wait(lk, [&] { return g_acks >= want; });
    }
}
BENCHMARK(BM_PostRoundTrip)->UseRealTime();

void BM_SendRoundTrip(benchmark::State& state) {
    StartUiThread();
    HWND h = g_wnd;
    WPARAM i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessageA(h, WM_BENCH_PING, i++, 0));
}
BENCHMARK(BM_SendRoundTrip)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::_Exit(0); // the UI thread runs detached
}

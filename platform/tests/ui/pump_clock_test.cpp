// The user-interface thread under a test clock that waits for its threads: blocked while
// Qt waits for events, running while Qt runs a handler inside that wait.
#include "plat/kernel.h"
#include "plat/test_clock.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>

#include <atomic>
#include <chrono>

namespace {

using namespace std::chrono;

std::atomic<int> g_moved{0};
std::atomic<int> g_handled{0};

// Runs busy for 100 ms of real time and notes whether the clock moved meanwhile.
LRESULT CALLBACK BusyProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != WM_USER) return DefWindowProcA(h, msg, wp, lp);
    const auto at = plat::CurrentClock().NowMs();
    const auto end = steady_clock::now() + milliseconds(100);
    while (steady_clock::now() < end) {
    }
    if (plat::CurrentClock().NowMs() != at) ++g_moved;
    ++g_handled;
    PostQuitMessage(0);
    return 0;
}

DWORD WINAPI QueueFromWorker(LPVOID p) {
    HWND h = static_cast<HWND>(p);
    Sleep(10); // the user-interface thread waits in Qt by then
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [h] { SendMessageA(h, WM_USER, 0, 0); },
        Qt::QueuedConnection);
    return 0;
}

DWORD WINAPI SleepOnAndOn(LPVOID p) {
    auto* stop = static_cast<std::atomic<bool>*>(p);
    while (!*stop)
        Sleep(1000);
    return 0;
}

TEST(PumpClock, NoMoveWhileAHandlerRunsInsideQtsWait) {
    struct Case {
        const char* name;
        void (*deliver)(HWND h, HANDLE* worker);
    };
    // Both reach the handler through Qt alone: nothing wakes our queue.
    const Case cases[] = {
        {"from a Qt timer",
         [](HWND h, HANDLE*) { QTimer::singleShot(20, [h] { SendMessageA(h, WM_USER, 0, 0); }); }},
        {"queued to Qt from another thread",
         [](HWND h, HANDLE* worker) {
             *worker = CreateThread(nullptr, 0, QueueFromWorker, h, 0, nullptr);
         }},
    };
    plat::EnsureUiApplication();
    WNDCLASSA wc{};
    wc.lpfnWndProc = BusyProc;
    wc.lpszClassName = "KevPumpClockWnd";
    RegisterClassA(&wc);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plat::ScopedTestClock clock;
        clock->GovernThreads(seconds(5));
        clock->SetRealSlices(microseconds(0), microseconds(200));
        Sleep(1); // the user-interface thread is one of the clock's
        g_moved = 0;
        g_handled = 0;
        HWND h = CreateWindowExA(0, "KevPumpClockWnd", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        std::atomic<bool> stop{false};
        HANDLE mover = CreateThread(nullptr, 0, SleepOnAndOn, &stop, 0, nullptr);
        HANDLE worker = nullptr;
        c.deliver(h, &worker);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        stop = true;
        EXPECT_EQ(WaitForSingleObject(mover, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        CloseHandle(mover);
        if (worker) {
            EXPECT_EQ(WaitForSingleObject(worker, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
            CloseHandle(worker);
        }
        DestroyWindow(h);
        EXPECT_EQ(g_handled.load(), 1);
        EXPECT_EQ(g_moved.load(), 0) << "the clock moved while the handler ran";
        EXPECT_EQ(clock->GovernorTimeouts(), 0u);
    }
}

} // namespace

#include "plat/kernel.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono;

TEST(TestClock, ThreadSleepingTenVirtualMinutesFinishesFast) {
    plat::ScopedTestClock clock;
    const auto realStart = steady_clock::now();
    const ULONGLONG start = GetTickCount64();
    std::thread t([] {
        for (int i = 0; i < 600; ++i)
            Sleep(1000); // ten minutes in one-second steps
    });
    t.join();
    EXPECT_GE(GetTickCount64() - start, 600000u);
    EXPECT_LT(steady_clock::now() - realStart, seconds(10));
}

TEST(TestClock, ScheduledCallbacksRunInTimeOrderWithTheirTime) {
    plat::ScopedTestClock clock;
    const auto t0 = clock->NowMs();
    std::vector<std::pair<int, std::uint64_t>> ran;
    clock->Schedule(300, [&] { ran.emplace_back(3, clock->NowMs() - t0); });
    clock->Schedule(100, [&] { ran.emplace_back(1, clock->NowMs() - t0); });
    const int dropped = clock->Schedule(150, [&] { ran.emplace_back(99, 0); });
    clock->Schedule(100, [&] { ran.emplace_back(2, clock->NowMs() - t0); });
    clock->Cancel(dropped);
    clock->Advance(99);
    EXPECT_TRUE(ran.empty());
    Sleep(150); // a sleep moves the clock too
    ASSERT_EQ(ran.size(), 2u);
    clock->Advance(1000);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], std::make_pair(1, std::uint64_t{100}));
    EXPECT_EQ(ran[1], std::make_pair(2, std::uint64_t{100}));
    EXPECT_EQ(ran[2], std::make_pair(3, std::uint64_t{300}));
    EXPECT_EQ(clock->NowMs() - t0, 1249u);
    EXPECT_EQ(clock->PendingCallbacks(), 0u);
}

TEST(TestClock, CallbackMayScheduleAnother) {
    plat::ScopedTestClock clock;
    int hits = 0;
    clock->Schedule(10, [&] {
        ++hits;
        clock->Schedule(10, [&] { ++hits; });
    });
    clock->Advance(25);
    EXPECT_EQ(hits, 2);
}

TEST(TestClock, TimedWaitEndsInVirtualTimeOrEarlyOnSignal) {
    plat::ScopedTestClock clock;
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto realStart = steady_clock::now();
    const auto t0 = clock->NowMs();
    EXPECT_EQ(WaitForSingleObject(ev, 200000), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(clock->NowMs() - t0, 200000u);

    // A scheduled signal inside the time-out ends the wait at its virtual time.
    const auto t1 = clock->NowMs();
    clock->Schedule(700, [ev] { SetEvent(ev); });
    EXPECT_EQ(WaitForSingleObject(ev, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock->NowMs() - t1, 700u);

    // A signal from a real thread ends it before the virtual time-out.
    const auto t2 = clock->NowMs();
    std::thread setter([ev] { SetEvent(ev); });
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    setter.join();
    EXPECT_EQ(clock->NowMs(), t2);
    EXPECT_LT(steady_clock::now() - realStart, seconds(5));
    CloseHandle(ev);
}

TEST(TestClock, WaitEndsWhenAnotherThreadMovesTheClockPastItsDeadline) {
    plat::ScopedTestClock clock;
    clock->SetRealSlices(microseconds(200), seconds(30)); // the wait itself would block long
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // A move made before the wait took its deadline would not end it: the mover keeps
    // moving until the wait is over.
    std::atomic<bool> over{false};
    std::thread mover([&] {
        while (!over) {
            clock->Advance(100);
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    const auto t0 = clock->NowMs();
    const auto realStart = steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_LT(steady_clock::now() - realStart, seconds(5));
    over = true;
    mover.join();
    EXPECT_GE(clock->NowMs() - t0, 100u);
    CloseHandle(ev);
}

TEST(TestClock, IdleGateHoldsTimeWhileAWorkerStillRuns) {
    plat::ScopedTestClock clock;
    clock->SetRealSlices(microseconds(100), microseconds(500)); // waits give up fast
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<bool> busy{true};
    std::thread::id workerId;
    std::mutex idLock;
    clock->SetIdleGate([&] {
        std::lock_guard<std::mutex> g(idLock);
        return !busy || std::this_thread::get_id() == workerId;
    });
    const auto t0 = clock->NowMs();
    std::thread worker([&] {
        {
            std::lock_guard<std::mutex> g(idLock);
            workerId = std::this_thread::get_id();
        }
        Sleep(10); // the worker itself is never held by its own gate
        std::this_thread::sleep_for(milliseconds(40)); // slow work, far past the slices
        SetEvent(ev);
        busy = false;
    });
    const auto realStart = steady_clock::now();
    // Neither the timed wait nor another thread's sleep moves time past the busy worker.
    std::thread sleeper([] { Sleep(50); });
    EXPECT_EQ(WaitForSingleObject(ev, 1000), static_cast<DWORD>(WAIT_OBJECT_0));
    sleeper.join();
    worker.join();
    EXPECT_LT(steady_clock::now() - realStart, seconds(5));
    EXPECT_LE(clock->NowMs() - t0, 60u);

    // Without the gate the same wait runs out.
    clock->SetIdleGate(nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 5), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(ev);
}

// What a thread of StartBusyThread does: sleeps first (when asked), runs busy far past a
// wait's real slice, then signals done.
struct BusyWork {
    DWORD sleepFirstMs;
    int busyMs;
    HANDLE done;
};
HANDLE StartBusyThread(BusyWork* work) {
    return CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            const auto* w = static_cast<const BusyWork*>(p);
            if (w->sleepFirstMs) Sleep(w->sleepFirstMs);
            const auto end = steady_clock::now() + milliseconds(w->busyMs);
            while (steady_clock::now() < end) {
            }
            SetEvent(w->done);
            return 0;
        },
        work, 0, nullptr);
}

// A governing clock: a thread that runs holds the time until it blocks, a sleep's end is
// where another thread's move stops, and a thread asleep outside the clock (a join) holds
// nothing.
TEST(TestClock, GovernedTimeWaitsForItsThreadsAndStopsAtTheirSleeps) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(200)); // waits give up fast
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const auto t0 = clock->NowMs();
    // One of the clock's threads from its start (a thread of its own would be one only from
    // its first sleep, which a loaded machine may start after the wait gave up).
    BusyWork work{10, 40, ev};
    HANDLE worker = StartBusyThread(&work);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 20), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(worker);
    EXPECT_LE(clock->NowMs() - t0, 20u);

    // A wait far longer than another thread's sleep ends at that sleep's signal.
    const auto t1 = clock->NowMs();
    std::atomic<bool> known{false};
    std::thread sleeper([&] {
        Sleep(1);
        known = true;
        Sleep(299);
        SetEvent(ev);
    });
    while (!known)
        std::this_thread::sleep_for(microseconds(100));
    EXPECT_EQ(WaitForSingleObject(ev, 100000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock->NowMs() - t1, 300u);
    sleeper.join();
    EXPECT_EQ(clock->GovernorTimeouts(), 0u);
    CloseHandle(ev);
}

// A thread waiting without end under a governing clock sleeps between its looks: on a
// machine of two cores a spinning waiter starves the threads it waits for.
TEST(TestClock, GovernedEndlessWaitDoesNotSpin) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(1000));
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    std::atomic<std::int64_t> cpuUs{-1};
    std::thread waiter([&] {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        EXPECT_EQ(WaitForSingleObject(ev, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpuUs = (b.tv_sec - a.tv_sec) * 1000000 + (b.tv_nsec - a.tv_nsec) / 1000;
    });
    std::this_thread::sleep_for(milliseconds(200));
    SetEvent(ev);
    waiter.join();
    // Spinning, it takes nearly all of the 200 ms.
    EXPECT_LT(cpuUs.load(), 50000) << "the waiter used " << cpuUs.load() << " us";
    CloseHandle(ev);
}

// A due callback runs on the thread whose sleep moved the clock there; while it runs, no
// other thread's sleep moves the clock on.
TEST(TestClock, NoMoveWhileAnotherSleepersCallbackRuns) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(200));
    const auto t0 = clock->NowMs();
    std::atomic<bool> running{false};
    std::atomic<bool> moved{false};
    clock->Schedule(5, [&] {
        running = true;
        const auto at = clock->NowMs();
        const auto end = steady_clock::now() + milliseconds(50);
        while (steady_clock::now() < end) { // busy, not asleep
        }
        moved = clock->NowMs() != at;
    });
    std::thread worker([&] { Sleep(10); });
    while (!running)
        std::this_thread::sleep_for(microseconds(100));
    Sleep(100);
    worker.join();
    EXPECT_FALSE(moved) << "the clock moved while a callback ran";
    EXPECT_EQ(clock->NowMs() - t0, 105u); // the sleep began at the callback's time
    EXPECT_EQ(clock->GovernorTimeouts(), 0u);
}

// A thread made by CreateThread is waited for from its first moment, before it ever sleeps
// or waits: the clock does not move while it runs.
TEST(TestClock, NoMoveWhileANewThreadRunsBeforeItsFirstWait) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(200)); // waits give up fast
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Sleep(1); // the test's thread is one of the clock's
    const auto t0 = clock->NowMs();
    BusyWork work{0, 30, ev};
    HANDLE worker = StartBusyThread(&work);
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(WaitForSingleObject(ev, 20), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(clock->NowMs(), t0);
    EXPECT_EQ(WaitForSingleObject(worker, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(worker);
    CloseHandle(ev);
    EXPECT_EQ(clock->GovernorTimeouts(), 0u);
}

// While a thread is being started it is no thread the clock can wait for yet, and its
// creator waits for its start outside the clock: the clock stands still until it has
// adopted itself, or a creator's wait for it (a handshake) runs out before it ever ran.
TEST(TestClock, NoMoveWhileAThreadIsBeingStarted) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(200));
    const auto t0 = clock->NowMs();
    auto starting = clock->ThreadStarting();
    std::atomic<bool> slept{false};
    std::thread sleeper([&] {
        Sleep(100);
        slept = true;
    });
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_FALSE(slept);
    EXPECT_EQ(clock->NowMs(), t0);
    starting.reset();
    sleeper.join();
    EXPECT_EQ(clock->NowMs() - t0, 100u);

    // CreateThread holds the clock so: a new thread starts at the time it was made, however
    // busy another thread keeps the clock.
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop)
            Sleep(1000);
    });
    Sleep(1); // the test's thread is one of the clock's
    int overtaken = 0;
    for (int i = 0; i < 200; ++i) {
        std::uint64_t startedAt = 0;
        const auto made = clock->NowMs();
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                *static_cast<std::uint64_t*>(p) = plat::CurrentClock().NowMs();
                return 0;
            },
            &startedAt, 0, nullptr);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        CloseHandle(h);
        if (startedAt != made) ++overtaken;
    }
    stop = true;
    mover.join();
    // Only a stall of the creator before it asks for the thread (a lock, a page) may let
    // the mover on; a creator waiting for the start never does.
    EXPECT_LE(overtaken, 5) << "the clock moved while " << overtaken << " of 200 threads started";
    EXPECT_EQ(clock->GovernorTimeouts(), 0u);
}

TEST(TestClock, WallTimeFollowsVirtualTime) {
    plat::ScopedTestClock clock;
    clock->SetWallTime(1700000000000);
    EXPECT_EQ(clock->WallTimeMs(), 1700000000000);
    Sleep(1500);
    EXPECT_EQ(clock->WallTimeMs(), 1700000001500);
}

TEST(TestClock, RealClockIsBackAfterTheScope) {
    {
        plat::ScopedTestClock clock;
        EXPECT_EQ(&plat::CurrentClock(), clock.get().get());
    }
    const auto a = GetTickCount64();
    std::this_thread::sleep_for(milliseconds(3));
    EXPECT_GE(GetTickCount64() - a, 2u);
}

// Virtual clock for tests.
//
// Time moves only forward: SleepMs(n) moves it to (time at the call + n) and then yields
// a short real moment (SetRealSlices) so other threads run; a timed wait blocks for at
// most a short real slice and then counts its virtual time-out as elapsed (moving the
// clock), while a signal before that ends it at once; Advance(n) moves it from the test.
// Moving the clock runs due Schedule() callbacks in time order on the moving thread.
// An idle gate (SetIdleGate) holds every move until the threads that feed a waiter have
// done their work, so that virtual time never overtakes bytes already on their way.
// GovernThreads makes the clock wait for its threads as well: time moves only while every
// thread that waits on it is blocked in a wait nothing has ended yet, and never past the
// end of another thread's sleep or timed wait.
#pragma once

#include "plat/clock.h"
#include "plat/win_types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace plat {

class TestClock : public Clock {
public:
    // startMs: the first NowMs(). The wall time starts at the real time of construction.
    explicit TestClock(std::uint64_t startMs = 1000000);

    std::uint64_t NowMs() override;
    void SleepMs(DWORD ms) override;
    int Schedule(DWORD delayMs, std::function<void()> fn) override;
    void Cancel(int id) override;
    std::int64_t WallTimeMs() override;
    bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD timeoutMs,
                 const std::function<bool()>& pred, DWORD pollMs = 0) override;

    // Moves the clock by ms (0 runs callbacks that are already due).
    void Advance(DWORD ms);
    // Moves the clock to an absolute time (no effect when it is already past it).
    void AdvanceTo(std::uint64_t ms);
    // Fixes the wall time from now on: it moves with the virtual time.
    void SetWallTime(std::int64_t unixMs);
    // Same, from a local calendar time (as GetLocalTime reports it).
    void SetLocalTime(const SYSTEMTIME& local);

    // Real time a SleepMs yields (default 200 us) and a timed wait may block before its
    // virtual time-out counts as elapsed (default 10 ms). Larger values give slow real
    // threads (sanitizers, loaded machines) more room.
    void SetRealSlices(std::chrono::microseconds sleepSlice, std::chrono::microseconds waitSlice);
    // The slices set now (sleep, wait).
    std::pair<std::chrono::microseconds, std::chrono::microseconds> RealSlices();

    // Before the clock moves (a sleep, a timed wait running out, Advance, each due
    // callback), the moving thread waits in real time, at most maxWait, until idle()
    // holds. idle() is called without any lock of the clock held and should answer true
    // on the very thread whose work it waits for. nullptr removes the gate.
    void SetIdleGate(std::function<bool()> idle,
                     std::chrono::milliseconds maxWait = std::chrono::seconds(10));

    // From now on every thread that sleeps or waits on this clock is governed by it: the
    // clock moves (for any thread) only while each governed thread is blocked in a wait of
    // the platform that nothing has ended yet (else it is busy) and the idle gate holds,
    // and a move stops at the end of every other sleep or timed wait, so each waiter runs
    // at its own time. A sleep yields no real time then. maxWait bounds, in real time, each
    // wait for a busy thread (one blocked outside the platform's waits looks busy).
    void GovernThreads(std::chrono::milliseconds maxWait = std::chrono::seconds(5));
    // Moves the governor gave up waiting for a busy thread.
    std::size_t GovernorTimeouts();

    // Number of callbacks waiting to run.
    std::size_t PendingCallbacks();

    const std::function<bool()>* SetBlocked(const std::function<bool()>* ready) override;
    void AdoptThread() override;
    std::shared_ptr<void> ThreadStarting() override;

    struct Governor;

private:
    void WaitIdle();
    bool Governed();
    // Governed move to target: stops early when stop() holds; publish: others' moves stop
    // at target.
    void AdvanceGoverned(std::uint64_t target, const std::function<bool()>& stop, bool publish);
    bool GovernedWait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                      DWORD timeoutMs, const std::function<bool()>& pred);

    std::mutex lock_;
    std::uint64_t now_;
    std::int64_t wallBase_; // wall time at virtual time wallAt_
    std::uint64_t wallAt_;
    std::chrono::microseconds sleepSlice_{200};
    std::chrono::microseconds waitSlice_{10000};
    int nextId_ = 1;
    std::shared_ptr<const std::function<bool()>> idle_;
    std::chrono::milliseconds idleMax_{0};
    std::shared_ptr<Governor> governor_;
    // (due time, id) -> callback; id keeps equal due times in scheduling order.
    std::map<std::pair<std::uint64_t, int>, std::function<void()>> due_;
};

// Installs a fresh TestClock for the scope and puts the real clock back at its end.
class ScopedTestClock {
public:
    explicit ScopedTestClock(std::uint64_t startMs = 1000000);
    ~ScopedTestClock();
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

    TestClock& operator*() { return *clock_; }
    TestClock* operator->() { return clock_.get(); }
    std::shared_ptr<TestClock> get() { return clock_; }

private:
    std::shared_ptr<TestClock> clock_;
};

} // namespace plat

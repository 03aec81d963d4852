// Time source behind Sleep, GetTickCount and every timed wait of the stand-in.
//
// Production code runs on the real clock. A test installs a TestClock (test_clock.h):
// its time only moves when a thread sleeps or a timed wait runs out on it, or when the
// test advances it. No test waits for real.
#pragma once

#include "plat/win_types.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace plat {

class Clock {
public:
    using ms = std::chrono::milliseconds;
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start.
    virtual std::uint64_t NowMs() = 0;
    virtual void SleepMs(DWORD ms) = 0;
    // Calls fn once when the clock reaches NowMs() + delay (on some thread of the clock's
    // choosing). Returns an id for Cancel.
    virtual int Schedule(DWORD delayMs, std::function<void()> fn) = 0;
    virtual void Cancel(int id) = 0;

    // Wall-clock time, milliseconds since 1970-01-01 UTC. The default is the system's.
    virtual std::int64_t WallTimeMs();
    // Blocks on cv (lk held, as with condition_variable) until pred() holds or timeoutMs of
    // this clock's time have passed (INFINITE: no limit). pollMs > 0 re-checks pred at
    // least that often in real time (for states no one signals). Returns pred().
    // The default waits in real time.
    virtual bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                         DWORD timeoutMs, const std::function<bool()>& pred, DWORD pollMs = 0);
    // The calling thread blocks (ready != nullptr) outside this clock's waits, or runs on
    // again (nullptr). ready is called from other threads, must not block, and answers
    // true once the thread is about to run. Returns what was set before. The real clock
    // ignores it.
    virtual const std::function<bool()>* SetBlocked(const std::function<bool()>* ready) {
        return ready;
    }
    // The calling thread, just started by CreateThread, is one of the clock's threads from
    // its first moment: a clock that waits for its threads waits for this one too. The real
    // clock ignores it.
    virtual void AdoptThread() {}
    // The caller is starting a thread: until the token is let go (once the new thread has
    // adopted itself), a clock that waits for its threads does not move, since the new
    // thread is not yet one it can wait for. The real clock gives none.
    virtual std::shared_ptr<void> ThreadStarting() { return nullptr; }
};

// Marks the calling thread blocked for the scope (see Clock::SetBlocked).
class BlockedScope {
public:
    explicit BlockedScope(std::function<bool()> ready);
    ~BlockedScope();
    BlockedScope(const BlockedScope&) = delete;
    BlockedScope& operator=(const BlockedScope&) = delete;

private:
    std::shared_ptr<Clock> clock_;
    std::function<bool()> ready_;
    const std::function<bool()>* before_ = nullptr;
};

Clock& CurrentClock();
// Installs a clock for the process (tests); nullptr restores the real clock.
// A clock that was installed once stays alive until the process ends, so a thread that
// still holds a reference to it is safe.
void SetClock(std::shared_ptr<Clock> clock);
// The installed clock as a shared pointer.
std::shared_ptr<Clock> CurrentClockPtr();

} // namespace plat

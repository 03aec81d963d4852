// Time source behind Sleep, GetTickCount and every timed wait of the stand-in.
//
// Production code runs on the real clock. A test installs a TestClock: time only moves
// when a thread sleeps or waits with a time-out on it (the clock then jumps to the
// earliest wake-up time once every other waiter has had a chance to run), or when the
// test advances it. No test waits for real.
#pragma once

#include "plat/win_types.h"

#include <chrono>
#include <functional>
#include <memory>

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
};

Clock& CurrentClock();
// Installs a clock for the process (tests); nullptr restores the real clock.
void SetClock(std::shared_ptr<Clock> clock);

} // namespace plat

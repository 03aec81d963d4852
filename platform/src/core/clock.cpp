// The real clock, the test clock and the timing functions built on them.
#include "plat/clock.h"
#include "plat/kernel.h"
#include "plat/test_clock.h"

#include <ctime>
#include <thread>
#include <vector>

namespace plat {

std::int64_t Clock::WallTimeMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool Clock::WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD timeoutMs,
                    const std::function<bool()>& pred, DWORD pollMs) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(timeoutMs == INFINITE ? 0 : timeoutMs);
    while (!pred()) {
        auto until = steady_clock::now() + (pollMs ? milliseconds(pollMs) : hours(1));
        if (timeoutMs != INFINITE) {
            if (steady_clock::now() >= deadline) return false;
            if (until > deadline) until = deadline;
        }
        cv.wait_until(lk, until);
    }
    return true;
}

namespace {

// Real time; Schedule runs callbacks on one timer thread, started on first use.
class RealClock : public Clock {
public:
    ~RealClock() override {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    std::uint64_t NowMs() override {
        using namespace std::chrono;
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }

    void SleepMs(DWORD ms) override {
        if (ms == 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    int Schedule(DWORD delayMs, std::function<void()> fn) override {
        std::lock_guard<std::mutex> g(lock_);
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        const int id = nextId_++;
        due_.emplace(std::make_pair(NowMs() + delayMs, id), std::move(fn));
        cv_.notify_all();
        return id;
    }

    void Cancel(int id) override {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = due_.begin(); it != due_.end(); ++it) {
            if (it->first.second == id) {
                due_.erase(it);
                break;
            }
        }
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lk(lock_);
        while (!stop_) {
            if (due_.empty()) {
                cv_.wait(lk);
                continue;
            }
            auto first = due_.begin();
            const std::uint64_t now = NowMs();
            if (first->first.first > now) {
                cv_.wait_for(lk, std::chrono::milliseconds(first->first.first - now));
                continue;
            }
            auto fn = std::move(first->second);
            due_.erase(first);
            lk.unlock();
            fn();
            lk.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable cv_;
    std::thread thread_;
    bool stop_ = false;
    int nextId_ = 1;
    std::map<std::pair<std::uint64_t, int>, std::function<void()>> due_;
};

struct ClockState {
    std::mutex lock;
    std::shared_ptr<Clock> real = std::make_shared<RealClock>();
    std::shared_ptr<Clock> current = real;
    std::vector<std::shared_ptr<Clock>> retired; // kept alive: threads may still use them
};

ClockState& State() {
    static ClockState* s =
        new ClockState; // never destroyed: detached threads may still sleep at exit
    return *s;
}

std::int64_t LocalToUnixMs(const SYSTEMTIME& t) {
    std::tm tm{};
    tm.tm_year = t.wYear - 1900;
    tm.tm_mon = t.wMonth - 1;
    tm.tm_mday = t.wDay;
    tm.tm_hour = t.wHour;
    tm.tm_min = t.wMinute;
    tm.tm_sec = t.wSecond;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + t.wMilliseconds;
}

} // namespace

Clock& CurrentClock() {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return *s.current;
}

std::shared_ptr<Clock> CurrentClockPtr() {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.current;
}

void SetClock(std::shared_ptr<Clock> clock) {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.current != s.real) s.retired.push_back(s.current);
    s.current = clock ? std::move(clock) : s.real;
}

// ---- TestClock ------------------------------------------------------------------------

TestClock::TestClock(std::uint64_t startMs)
    : now_(startMs), wallBase_(Clock::WallTimeMs()), wallAt_(startMs) {}

std::uint64_t TestClock::NowMs() {
    std::lock_guard<std::mutex> g(lock_);
    return now_;
}

void TestClock::SleepMs(DWORD ms) {
    std::chrono::microseconds slice;
    std::uint64_t target;
    {
        std::lock_guard<std::mutex> g(lock_);
        target = now_ + ms;
        slice = sleepSlice_;
    }
    AdvanceTo(target);
    if (ms == 0 || slice.count() == 0) {
        std::this_thread::yield();
    } else {
        std::this_thread::sleep_for(slice);
    }
}

int TestClock::Schedule(DWORD delayMs, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(lock_);
    const int id = nextId_++;
    due_.emplace(std::make_pair(now_ + delayMs, id), std::move(fn));
    return id;
}

void TestClock::Cancel(int id) {
    std::lock_guard<std::mutex> g(lock_);
    for (auto it = due_.begin(); it != due_.end(); ++it) {
        if (it->first.second == id) {
            due_.erase(it);
            break;
        }
    }
}

std::int64_t TestClock::WallTimeMs() {
    std::lock_guard<std::mutex> g(lock_);
    return wallBase_ + static_cast<std::int64_t>(now_ - wallAt_);
}

void TestClock::Advance(DWORD ms) {
    std::uint64_t target;
    {
        std::lock_guard<std::mutex> g(lock_);
        target = now_ + ms;
    }
    AdvanceTo(target);
}

void TestClock::AdvanceTo(std::uint64_t target) {
    std::unique_lock<std::mutex> lk(lock_);
    for (;;) {
        auto first = due_.begin();
        if (first == due_.end() || first->first.first > target) break;
        lk.unlock();
        WaitIdle();
        lk.lock();
        first = due_.begin(); // the gate's wait may have let others change the list
        if (first == due_.end() || first->first.first > target) break;
        if (first->first.first > now_) now_ = first->first.first;
        auto fn = std::move(first->second);
        due_.erase(first);
        lk.unlock();
        fn();
        lk.lock();
    }
    if (target > now_) {
        lk.unlock();
        WaitIdle();
        lk.lock();
        if (target > now_) now_ = target;
    }
}

void TestClock::SetIdleGate(std::function<bool()> idle, std::chrono::milliseconds maxWait) {
    std::lock_guard<std::mutex> g(lock_);
    idle_ = idle ? std::make_shared<const std::function<bool()>>(std::move(idle)) : nullptr;
    idleMax_ = maxWait;
}

void TestClock::WaitIdle() {
    std::shared_ptr<const std::function<bool()>> idle;
    std::chrono::milliseconds maxWait;
    {
        std::lock_guard<std::mutex> g(lock_);
        idle = idle_;
        maxWait = idleMax_;
    }
    if (!idle) return;
    const auto end = std::chrono::steady_clock::now() + maxWait;
    while (!(*idle)() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

void TestClock::SetWallTime(std::int64_t unixMs) {
    std::lock_guard<std::mutex> g(lock_);
    wallBase_ = unixMs;
    wallAt_ = now_;
}

void TestClock::SetLocalTime(const SYSTEMTIME& local) {
    SetWallTime(LocalToUnixMs(local));
}

void TestClock::SetRealSlices(std::chrono::microseconds sleepSlice,
                              std::chrono::microseconds waitSlice) {
    std::lock_guard<std::mutex> g(lock_);
    sleepSlice_ = sleepSlice;
    waitSlice_ = waitSlice;
}

std::pair<std::chrono::microseconds, std::chrono::microseconds> TestClock::RealSlices() {
    std::lock_guard<std::mutex> g(lock_);
    return {sleepSlice_, waitSlice_};
}

std::size_t TestClock::PendingCallbacks() {
    std::lock_guard<std::mutex> g(lock_);
    return due_.size();
}

bool TestClock::WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                        DWORD timeoutMs, const std::function<bool()>& pred, DWORD pollMs) {
    using namespace std::chrono;
    if (timeoutMs == INFINITE) return Clock::WaitFor(lk, cv, INFINITE, pred, pollMs);
    std::uint64_t deadline;
    microseconds slice;
    {
        std::lock_guard<std::mutex> g(lock_);
        deadline = now_ + timeoutMs;
        slice = waitSlice_;
    }
    const auto realEnd = steady_clock::now() + slice;
    // Looks every 500 us whether another thread moved the virtual time past the deadline.
    const auto step = microseconds(pollMs ? std::min<std::int64_t>(500, pollMs * 1000) : 500);
    while (!pred()) {
        if (NowMs() >= deadline) return false;
        const auto now = steady_clock::now();
        if (now >= realEnd) {
            // Runs the callbacks due before the deadline one time after the other, so
            // that a signal from one of them ends the wait at its own time.
            for (;;) {
                // A signal that a busy thread was about to give counts before the time-out.
                lk.unlock();
                WaitIdle();
                lk.lock();
                if (pred()) return true;
                std::uint64_t next = deadline;
                {
                    std::lock_guard<std::mutex> g(lock_);
                    if (!due_.empty() && due_.begin()->first.first < deadline)
                        next = due_.begin()->first.first;
                }
                lk.unlock();
                AdvanceTo(next);
                lk.lock();
                if (pred()) return true;
                if (next >= deadline) return false;
            }
        }
        cv.wait_until(lk, std::min(realEnd, now + step));
    }
    return true;
}

ScopedTestClock::ScopedTestClock(std::uint64_t startMs)
    : clock_(std::make_shared<TestClock>(startMs)) {
    SetClock(clock_);
}

ScopedTestClock::~ScopedTestClock() {
    SetClock(nullptr);
}

} // namespace plat

// ---- timing functions -----------------------------------------------------------------

void Sleep(DWORD ms) {
    plat::CurrentClock().SleepMs(ms);
}

DWORD GetTickCount() {
    return static_cast<DWORD>(plat::CurrentClock().NowMs());
}

ULONGLONG GetTickCount64() {
    return plat::CurrentClock().NowMs();
}

// The real clock, the test clock and the timing functions built on them.
#include "plat/clock.h"
#include "plat/kernel.h"
#include "plat/test_clock.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <thread>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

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

BlockedScope::BlockedScope(std::function<bool()> ready)
    : clock_(CurrentClockPtr()), ready_(std::move(ready)) {
    before_ = clock_->SetBlocked(&ready_);
}

BlockedScope::~BlockedScope() {
    clock_->SetBlocked(before_);
}

// ---- the governor of a test clock -----------------------------------------------------

// The threads a governing test clock waits for, each with what it is blocked in.
struct TestClock::Governor {
    static constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
    struct Slot {
        bool blocked = false;
        std::mutex* lock = nullptr;                  // held while pred is asked, when set
        const std::function<bool()>* pred = nullptr; // true: about to run
        std::condition_variable* cv = nullptr;       // woken when time moves
        std::uint64_t deadline = kNever;             // its sleep or wait ends then
        bool binding = false;                        // others' moves stop at the deadline
        int tid = 0;                                 // the thread's id in the kernel
    };
    std::mutex lock;
    std::condition_variable changed; // a slot changed or time moved
    std::uint64_t seq = 0;
    std::map<std::thread::id, Slot> slots;
    std::chrono::milliseconds maxWait{5000};
    std::atomic<std::size_t> timeouts{0};
    int starting = 0; // threads being started, not yet adopted

    // Whether a thread is about to run or running (lock held). One that is not in a wait
    // of the platform counts as idle while the kernel has it asleep (a join, a lock, a
    // real sleep), *asleep then set.
    static bool Ready(const Slot& s, std::uint64_t now, bool* asleep) {
        if (!s.blocked) {
            if (!AsleepInKernel(s.tid)) return true;
            *asleep = true;
            return false;
        }
        if (s.deadline <= now) return true;
        if (!s.pred) return false;
        if (!s.lock) return (*s.pred)();
        if (!s.lock->try_lock()) return true; // it is looking itself
        const bool r = (*s.pred)();
        s.lock->unlock();
        return r;
    }
    // Every thread but the caller is blocked and not about to run; *seen: the change
    // count the answer holds for.
    bool Quiet(std::uint64_t now, std::uint64_t* seen, bool* asleep) {
        std::lock_guard<std::mutex> g(lock);
        *seen = seq;
        if (starting > 0) return false;
        const auto self = std::this_thread::get_id();
        for (auto& [id, s] : slots)
            if (id != self && Ready(s, now, asleep)) return false;
        return true;
    }
    static bool AsleepInKernel(int tid) {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
        FILE* f = std::fopen(path, "re");
        if (!f) return true; // gone
        char buf[512];
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        buf[n] = 0;
        const char* end = std::strrchr(buf, ')');
        if (!end || end[1] != ' ') return false;
        return end[2] == 'S' || end[2] == 'D';
    }
    // The earliest end of another thread's sleep or wait after now.
    std::uint64_t NextDeadline(std::uint64_t now) {
        std::lock_guard<std::mutex> g(lock);
        const auto self = std::this_thread::get_id();
        std::uint64_t next = kNever;
        for (auto& [id, s] : slots)
            if (id != self && s.blocked && s.binding && s.deadline > now && s.deadline < next)
                next = s.deadline;
        return next;
    }
    void WakeDue(std::uint64_t now) {
        std::lock_guard<std::mutex> g(lock);
        for (auto& [id, s] : slots)
            if (s.blocked && s.cv && s.deadline <= now) s.cv->notify_all();
        Changed();
    }
    // Tells waiting movers (lock held).
    void Changed() {
        ++seq;
        changed.notify_all();
    }
    // Waits a little for a change after seen.
    void AwaitChange(std::uint64_t seen) {
        std::unique_lock<std::mutex> g(lock);
        changed.wait_for(g, std::chrono::microseconds(200), [&] { return seq != seen; });
    }
};

namespace {

// Takes the calling thread off every governor it joined when it ends.
struct GovernedThread {
    std::vector<std::weak_ptr<TestClock::Governor>> governors;
    ~GovernedThread() {
        const auto self = std::this_thread::get_id();
        for (auto& w : governors) {
            if (auto g = w.lock()) {
                std::lock_guard<std::mutex> l(g->lock);
                g->slots.erase(self);
                g->Changed();
            }
        }
    }
};
thread_local GovernedThread t_governed;

// The calling thread's slot, made on first use (g->lock held).
TestClock::Governor::Slot& SlotOf(const std::shared_ptr<TestClock::Governor>& g) {
    auto [it, made] = g->slots.try_emplace(std::this_thread::get_id());
    if (made) {
        t_governed.governors.push_back(g);
        it->second.tid = static_cast<int>(::syscall(SYS_gettid));
    }
    return it->second;
}

// Sets the calling thread's slot for a scope and puts the old one back at its end.
class SlotScope {
public:
    SlotScope(std::shared_ptr<TestClock::Governor> g, const TestClock::Governor::Slot& s)
        : g_(std::move(g)) {
        std::lock_guard<std::mutex> l(g_->lock);
        auto& slot = SlotOf(g_);
        before_ = slot;
        slot = s;
        slot.tid = before_.tid; // the thread stays the one the kernel knows
        g_->Changed();
    }
    ~SlotScope() {
        std::lock_guard<std::mutex> l(g_->lock);
        SlotOf(g_) = before_;
        g_->Changed();
    }
    void SetBlocked(bool blocked) {
        std::lock_guard<std::mutex> l(g_->lock);
        SlotOf(g_).blocked = blocked;
    }

private:
    std::shared_ptr<TestClock::Governor> g_;
    TestClock::Governor::Slot before_;
};

} // namespace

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
    std::shared_ptr<Governor> gov;
    {
        std::lock_guard<std::mutex> g(lock_);
        target = now_ + ms;
        slice = sleepSlice_;
        gov = governor_;
    }
    if (gov) {
        Governor::Slot s;
        s.blocked = true;
        s.deadline = target;
        s.binding = true;
        SlotScope scope(gov, s);
        AdvanceGoverned(target, nullptr, true);
        std::this_thread::yield();
        return;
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
    if (Governed()) {
        // The test's own move: others' moves do not stop for it.
        Governor::Slot s;
        s.blocked = true;
        SlotScope scope(governor_, s);
        AdvanceGoverned(target, nullptr, false);
        return;
    }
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

bool TestClock::Governed() {
    std::lock_guard<std::mutex> g(lock_);
    return governor_ != nullptr;
}

void TestClock::GovernThreads(std::chrono::milliseconds maxWait) {
    auto gov = std::make_shared<Governor>();
    gov->maxWait = maxWait;
    std::lock_guard<std::mutex> g(lock_);
    governor_ = std::move(gov);
}

std::size_t TestClock::GovernorTimeouts() {
    std::lock_guard<std::mutex> g(lock_);
    return governor_ ? governor_->timeouts.load() : 0;
}

void TestClock::AdoptThread() {
    std::shared_ptr<Governor> gov;
    {
        std::lock_guard<std::mutex> g(lock_);
        gov = governor_;
    }
    if (!gov) return;
    std::lock_guard<std::mutex> l(gov->lock);
    SlotOf(gov); // running until it waits
    gov->Changed();
}

std::shared_ptr<void> TestClock::ThreadStarting() {
    std::shared_ptr<Governor> gov;
    {
        std::lock_guard<std::mutex> g(lock_);
        gov = governor_;
    }
    if (!gov) return nullptr;
    {
        std::lock_guard<std::mutex> l(gov->lock);
        ++gov->starting;
        gov->Changed();
    }
    return std::shared_ptr<void>(nullptr, [gov](void*) {
        std::lock_guard<std::mutex> l(gov->lock);
        --gov->starting;
        gov->Changed();
    });
}

const std::function<bool()>* TestClock::SetBlocked(const std::function<bool()>* ready) {
    std::shared_ptr<Governor> gov;
    {
        std::lock_guard<std::mutex> g(lock_);
        gov = governor_;
    }
    if (!gov) return nullptr;
    std::lock_guard<std::mutex> l(gov->lock);
    auto it = gov->slots.find(std::this_thread::get_id());
    if (it == gov->slots.end()) return nullptr; // not one of the clock's threads
    auto& s = it->second;
    const std::function<bool()>* before = s.blocked ? s.pred : nullptr;
    s.blocked = ready != nullptr;
    s.lock = nullptr;
    s.pred = ready;
    s.cv = nullptr;
    s.deadline = Governor::kNever;
    gov->Changed();
    return before;
}

void TestClock::AdvanceGoverned(std::uint64_t target, const std::function<bool()>& stop,
                                bool publish) {
    std::shared_ptr<Governor> gov;
    std::shared_ptr<const std::function<bool()>> idle;
    {
        std::lock_guard<std::mutex> g(lock_);
        gov = governor_;
        idle = idle_;
    }
    {
        std::lock_guard<std::mutex> l(gov->lock);
        auto& self = SlotOf(gov);
        if (publish) self.deadline = target;
        self.binding = publish;
        gov->Changed();
    }
    for (;;) {
        if (stop && stop()) return;
        // Callbacks due by now run at once; a move waits until every other thread is
        // blocked and the gate is open (or the governor gives up).
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> g(lock_);
            auto first = due_.begin();
            if (first != due_.end() && first->first.first <= now_) {
                fn = std::move(first->second);
                due_.erase(first);
            } else if (now_ >= target) {
                return;
            }
        }
        if (fn) {
            {
                std::lock_guard<std::mutex> l(gov->lock);
                SlotOf(gov).blocked = false;
                gov->Changed();
            }
            fn();
            std::lock_guard<std::mutex> l(gov->lock);
            SlotOf(gov).blocked = true;
            gov->Changed();
            continue;
        }
        const auto end = std::chrono::steady_clock::now() + gov->maxWait;
        for (;;) {
            if (stop && stop()) return;
            const std::uint64_t now = NowMs();
            if (now >= target) break; // another thread moved it there
            std::uint64_t seen = 0;
            bool asleep = false;
            if (gov->Quiet(now, &seen, &asleep) && (!idle || (*idle)())) {
                // A thread asleep outside the platform's waits may be waking: look twice.
                if (!asleep) break;
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                asleep = false;
                if (gov->Quiet(NowMs(), &seen, &asleep) && (!idle || (*idle)())) break;
            }
            if (std::chrono::steady_clock::now() >= end) {
                ++gov->timeouts;
                break;
            }
            gov->AwaitChange(seen);
        }
        const std::uint64_t others = gov->NextDeadline(NowMs());
        std::uint64_t now;
        {
            std::lock_guard<std::mutex> g(lock_);
            std::uint64_t next = std::min(target, others);
            if (!due_.empty()) next = std::min(next, due_.begin()->first.first);
            if (next > now_) now_ = next;
            now = now_;
        }
        gov->WakeDue(now);
    }
}

bool TestClock::GovernedWait(std::unique_lock<std::mutex>& lk, std::condition_variable& cv,
                             DWORD timeoutMs, const std::function<bool()>& pred) {
    using namespace std::chrono;
    std::shared_ptr<Governor> gov;
    std::uint64_t deadline = Governor::kNever;
    microseconds slice;
    {
        std::lock_guard<std::mutex> g(lock_);
        gov = governor_;
        if (timeoutMs != INFINITE) deadline = now_ + timeoutMs;
        slice = waitSlice_;
    }
    Governor::Slot s;
    s.blocked = true;
    s.lock = lk.mutex();
    s.pred = &pred;
    s.cv = &cv;
    s.deadline = deadline;
    SlotScope scope(gov, s);
    auto realEnd = steady_clock::now() + slice;
    while (!pred()) {
        if (NowMs() >= deadline) return false;
        const auto now = steady_clock::now();
        if (deadline == Governor::kNever && now >= realEnd) {
            // No end of its own to move the clock to: keep looking now and then, never
            // with a time already past (which spins the processor).
            realEnd = now + slice;
        } else if (now >= realEnd) {
            // Nothing else will end the wait sooner: move the clock towards its end.
            lk.unlock();
            AdvanceGoverned(
                deadline,
                [&] {
                    std::lock_guard<std::mutex> g(*lk.mutex());
                    return pred();
                },
                false);
            lk.lock();
            realEnd = steady_clock::now() + slice;
            continue;
        }
        cv.wait_until(lk, std::min(realEnd, now + microseconds(500)));
    }
    return true;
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
    if (Governed()) return GovernedWait(lk, cv, timeoutMs, pred);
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

// Kernel synchronisation of the driver model: IRQL bookkeeping, spin locks, dispatcher
// objects (events, mutexes, timers, threads) and waits, DPCs, work queues, system threads
// and the pool. Times run on plat::CurrentClock().
#include "platform/src/ddk/ddk_internal.h"

#include "plat/clock.h"

#include <atomic>
#include <deque>
#include <map>
#include <thread>
#include <vector>

namespace plat::ddk::detail {

namespace {

// dispLock guards the signal state of all dispatcher objects and the owner of mutexes, and dispCv
// is shared by all their waiters. violLock is separate so that Violation can be called with
// dispLock or the pool lock held; nothing else is locked while it is held.
struct Globals {
    std::mutex dispLock;
    std::condition_variable dispCv;
    std::mutex violLock;
    std::vector<std::string> violations;
};
Globals& G() {
    static Globals* g = new Globals; // lives until the process ends (threads may use it)
    return *g;
}

// Each thread has its own level, and raising it holds off no other thread. Mutual exclusion comes
// from the locks; the level feeds the checks that record violations.
thread_local KIRQL t_irql = PASSIVE_LEVEL;

ULONG_PTR ThreadId() {
    // Numbering starts at 1 because 0 means "no owner" in spin lock words and in
    // KMUTEX::OwnerThread.
    static std::atomic<ULONG_PTR> next{1};
    thread_local ULONG_PTR id = next++;
    return id;
}

} // namespace

std::mutex& DispatcherLock() {
    return G().dispLock;
}
std::condition_variable& DispatcherCv() {
    return G().dispCv;
}

// Only records the text; the caller decides whether to go on. The list grows until ClearViolations
// is called.
void Violation(const std::string& text) {
    std::lock_guard<std::mutex> g(G().violLock);
    G().violations.push_back(text);
}

KIRQL CurrentIrql() {
    return t_irql;
}
void SetIrql(KIRQL irql) {
    t_irql = irql;
}

// Converts 100 ns units to milliseconds, rounding up: -15000 gives (15000 + 9999) / 10000 = 2. Any
// other value than 0 gives at least 1, so a result of 0 means "already due". The sign is dropped.
DWORD DueToMs(LONGLONG due) {
    if (due == 0) return 0;
    ULONGLONG units = due < 0 ? static_cast<ULONGLONG>(-due) : static_cast<ULONGLONG>(due);
    ULONGLONG ms = (units + 9999) / 10000;
    // INFINITE itself would mean a wait without end, so very long times are cut to one less.
    return ms >= INFINITE ? INFINITE - 1 : static_cast<DWORD>(ms);
}

// ---- DPC and work queues ----------------------------------------------------------------

namespace {

// Holds either a KDPC (InsertDpc) or a plain function (Call), and both kinds share one queue so
// that they run in the order queued.
struct QueueEntry {
    KDPC* dpc = nullptr;
    std::function<void()> fn;
};

// One lock and one condition variable serve both queues. A single thread runs the DPC queue, so
// its entries never overlap; work items run on up to eight workers and can. The threads are
// detached and loop until the process ends.
class Queues {
public:
    static Queues& Get() {
        // Never deleted, because the detached threads still use it while the process shuts down.
        static Queues* q = new Queues;
        return *q;
    }

    bool InsertDpc(KDPC* dpc, PVOID a1, PVOID a2) {
        std::lock_guard<std::mutex> g(lock_);
        // A DPC can be queued only once at a time. A second insert returns false and leaves the
        // arguments of the first in place.
        if (dpc->Inserted) return false;
        dpc->Inserted = 1;
        dpc->SystemArgument1 = a1;
        dpc->SystemArgument2 = a2;
        dpcs_.push_back({dpc, {}});
        StartDpcThread();
        // The DPC thread, the workers and Flush wait on the same variable, so waking just one
        // could pick a thread that has nothing to do.
        cv_.notify_all();
        return true;
    }
    // Returns false once the DPC thread has taken the entry, even if its routine is still running.
    // Before freeing the KDPC or its context, a caller must also flush.
    bool RemoveDpc(KDPC* dpc) {
        std::lock_guard<std::mutex> g(lock_);
        for (auto it = dpcs_.begin(); it != dpcs_.end(); ++it) {
            if (it->dpc == dpc) {
                dpcs_.erase(it);
                dpc->Inserted = 0;
                return true;
            }
        }
        return false;
    }
    void Call(std::function<void()> fn) {
        std::lock_guard<std::mutex> g(lock_);
        dpcs_.push_back({nullptr, std::move(fn)});
        StartDpcThread();
        cv_.notify_all();
    }
    void Work(std::function<void()> fn) {
        std::lock_guard<std::mutex> g(lock_);
        work_.push_back(std::move(fn));
        // A thread is added only when none is idle. With eight workers busy, the item stays queued
        // until one finishes.
        if (idleWorkers_ == 0 && workers_ < 8) {
            // Counted here under the lock, not by the new thread, so a burst of calls cannot go
            // past eight.
            ++workers_;
            std::thread([this] { WorkerLoop(); }).detach();
        }
        cv_.notify_all();
    }
    // Waits for entries queued during the wait as well. It must not be called from a DPC:
    // dpcRunning_ stays true until that DPC returns, so the wait could not end.
    void Flush() {
        std::unique_lock<std::mutex> lk(lock_);
        plat::CurrentClock().WaitFor(lk, cv_, INFINITE,
                                     [this] { return dpcs_.empty() && !dpcRunning_; });
    }
    // A snapshot only: new work may arrive as soon as the lock is released. The running flags are
    // needed because an entry leaves its queue before it runs.
    bool Idle() {
        std::lock_guard<std::mutex> g(lock_);
        return dpcs_.empty() && !dpcRunning_ && work_.empty() && busyWorkers_ == 0;
    }

private:
    // For a test clock that waits for its threads: an idle thread of the queue has work.
    template <class Q> bool HasWork(const Q& q) {
        // Never blocks. If the lock is busy the queue may be changing, so the answer is "has work"
        // rather than a wrong "idle".
        std::unique_lock<std::mutex> lk(lock_, std::try_to_lock);
        return !lk || !q.empty();
    }
    // Called with lock_ held, which keeps two first users from starting two threads.
    void StartDpcThread() {
        if (dpcStarted_) return;
        dpcStarted_ = true;
        std::thread([this] { DpcLoop(); }).detach();
    }
    void DpcLoop() {
        // Routines run at DISPATCH_LEVEL, so a blocking wait inside one is recorded by
        // KeWaitForSingleObject.
        SetIrql(DISPATCH_LEVEL);
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            {
                // The inner braces end this scope before the entry runs, so the thread counts as
                // blocked only during the wait.
                BlockedScope idle([this] { return HasWork(dpcs_); });
                cv_.wait(lk, [this] { return !dpcs_.empty(); });
            }
            QueueEntry e = std::move(dpcs_.front());
            dpcs_.pop_front();
            // Set under the same lock hold as the pop, so Flush and Idle cannot see an empty queue
            // while the entry has yet to run.
            dpcRunning_ = true;
            PKDEFERRED_ROUTINE routine = nullptr;
            PVOID ctx = nullptr, a1 = nullptr, a2 = nullptr;
            if (e.dpc) {
                // Everything needed is copied and Inserted is cleared before unlocking. From then
                // on the DPC may be queued again with new arguments, even by its own routine, and
                // the routine may free it; the KDPC is not read after this block.
                e.dpc->Inserted = 0;
                routine = e.dpc->DeferredRoutine;
                ctx = e.dpc->DeferredContext;
                a1 = e.dpc->SystemArgument1;
                a2 = e.dpc->SystemArgument2;
            }
            // The routine may queue more DPCs or work, which takes this lock again.
            lk.unlock();
            if (routine) routine(e.dpc, ctx, a1, a2);
            if (e.fn) e.fn();
            if (CurrentIrql() != DISPATCH_LEVEL) {
                Violation("DPC returned at another IRQL");
                // Put back so that one routine's mistake does not carry over to the next entry.
                SetIrql(DISPATCH_LEVEL);
            }
            lk.lock();
            dpcRunning_ = false;
            // Wakes Flush, which waits for dpcRunning_ to drop as well as for an empty queue.
            cv_.notify_all();
        }
    }
    void WorkerLoop() {
        std::unique_lock<std::mutex> lk(lock_);
        for (;;) {
            ++idleWorkers_;
            {
                BlockedScope idle([this] { return HasWork(work_); });
                cv_.wait(lk, [this] { return !work_.empty(); });
            }
            --idleWorkers_;
            auto fn = std::move(work_.front());
            work_.pop_front();
            ++busyWorkers_;
            lk.unlock();
            // Set before each item, which also undoes a level left behind by the previous one.
            SetIrql(PASSIVE_LEVEL);
            fn();
            if (CurrentIrql() != PASSIVE_LEVEL) Violation("work item returned above PASSIVE_LEVEL");
            lk.lock();
            --busyWorkers_;
            cv_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<QueueEntry> dpcs_;
    std::deque<std::function<void()>> work_;
    bool dpcStarted_ = false;
    bool dpcRunning_ = false;
    int workers_ = 0;
    int idleWorkers_ = 0;
    int busyWorkers_ = 0;
};

} // namespace

// Items start in queue order but may overlap or finish in another order, so they must do their own
// locking.
void QueueWork(std::function<void()> fn) {
    Queues::Get().Work(std::move(fn));
}
// Runs the function on the DPC thread at DISPATCH_LEVEL, in turn with the KDPCs already queued.
// Unlike a KDPC, the same function can be queued several times.
void QueueDpcCall(std::function<void()> fn) {
    Queues::Get().Call(std::move(fn));
}
bool QueuesIdle() {
    return Queues::Get().Idle();
}

// ---- pool -------------------------------------------------------------------------------

namespace {

struct PoolState {
    std::mutex lock;
    // Holds the blocks not yet freed, by address: PoolAllocate adds, ExFreePool removes,
    // OutstandingPool lists what is left.
    std::map<const void*, PoolBlock> blocks;
    struct Failure {
        // Allocations with this tag that still get through before the failures start.
        int skip;
        int count;
    };
    std::map<ULONG, Failure> failures;
};
PoolState& Pool() {
    static PoolState* p = new PoolState;
    return *p;
}

} // namespace

// Returns nullptr for a planned failure or when memory runs out. A planned failure returns before
// the IRQL check, so it records no violation.
PVOID PoolAllocate(PVOID image, POOL_TYPE type, SIZE_T size, ULONG tag) {
    auto& p = Pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        auto it = p.failures.find(tag);
        if (it != p.failures.end()) {
            if (it->second.skip > 0) {
                --it->second.skip;
            } else if (it->second.count > 0) {
                // The last planned failure removes the entry, and later allocations with the tag
                // succeed again.
                if (--it->second.count == 0) p.failures.erase(it);
                return nullptr;
            }
        }
    }
    // Recorded only; the allocation still goes ahead.
    if (type == PagedPool && CurrentIrql() >= DISPATCH_LEVEL)
        Violation("paged pool allocated at DISPATCH_LEVEL, tag " + TagText(tag));
    // malloc(0) may return null, which would look like a failed allocation, so a size of 0 asks
    // for one byte. The record keeps the size 0.
    void* mem = std::malloc(size ? size : 1);
    if (!mem) return nullptr;
    // The block is deliberately not zeroed, so a driver that relies on cleared memory reads
    // non-zero bytes instead.
    std::memset(mem, 0xCD, size);
    std::lock_guard<std::mutex> g(p.lock);
    p.blocks[mem] = PoolBlock{mem, size, tag, type, ImageName(image)};
    return mem;
}

} // namespace plat::ddk::detail

namespace plat::ddk {

using namespace detail;

// Reads the tag from its lowest byte up, the order in which it lies in little-endian memory:
// 0x64636261 gives "abcd". Bytes outside 32 to 126 become '?'.
std::string TagText(ULONG tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// An empty image name selects all blocks. The result is a copy, so a listed block may be freed by
// another thread afterwards.
std::vector<PoolBlock> OutstandingPool(const std::string& image) {
    auto& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    std::vector<PoolBlock> out;
    for (auto& [addr, b] : p.blocks)
        if (image.empty() || b.image == image) out.push_back(b);
    return out;
}

// With skip 2 and count 1, the next two allocations with the tag succeed, the third returns
// nullptr and the fourth succeeds. A new call for the same tag replaces the old plan, and a count
// of 0 makes nothing fail.
void FailPoolAllocations(ULONG tag, int skip, int count) {
    auto& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    p.failures[tag] = {skip, count};
}

void ClearPoolFailures() {
    auto& p = Pool();
    std::lock_guard<std::mutex> g(p.lock);
    p.failures.clear();
}

std::vector<std::string> Violations() {
    std::lock_guard<std::mutex> g(G().violLock);
    return G().violations;
}

void ClearViolations() {
    std::lock_guard<std::mutex> g(G().violLock);
    G().violations.clear();
}

// Waits in real time, not on CurrentClock(). After 2000 rounds of 500 microseconds, at least one
// second, it returns even if work remains, so a caller that must know should ask QueuesIdle.
void DrainQueues() {
    for (int i = 0; i < 2000; ++i) {
        if (QueuesIdle()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            // Looks a second time after a short pause, to catch work queued just after the first
            // look.
            if (QueuesIdle()) return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

} // namespace plat::ddk

using namespace plat::ddk;
using namespace plat::ddk::detail;

PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag) {
    return PoolAllocate(nullptr, PoolType, NumberOfBytes, Tag);
}

void ExFreePool(PVOID P) {
    if (!P) {
        Violation("ExFreePool(NULL)");
        return;
    }
    auto& p = Pool();
    {
        std::lock_guard<std::mutex> g(p.lock);
        auto it = p.blocks.find(P);
        // An unknown address is recorded and left alone; std::free only gets addresses that
        // PoolAllocate handed out.
        if (it == p.blocks.end()) {
            Violation("ExFreePool of a block that is not allocated");
            return;
        }
        // Removed before the memory is freed. The other way round, another thread could be given
        // the same address and have its new record erased here.
        p.blocks.erase(it);
    }
    std::free(P);
}

void ExFreePoolWithTag(PVOID P, ULONG) {
    ExFreePool(P);
}

// ---- IRQL and spin locks ----------------------------------------------------------------

KIRQL KeGetCurrentIrql() {
    return CurrentIrql();
}

void KeRaiseIrql(KIRQL NewIrql, PKIRQL OldIrql) {
    *OldIrql = CurrentIrql();
    // The level is set even after a violation, so the driver continues with the level it asked
    // for.
    if (NewIrql < *OldIrql) Violation("KeRaiseIrql to a lower IRQL");
    SetIrql(NewIrql);
}

void KeLowerIrql(KIRQL NewIrql) {
    if (NewIrql > CurrentIrql()) Violation("KeLowerIrql to a higher IRQL");
    SetIrql(NewIrql);
}

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) {
    *SpinLock = 0;
}

// The lock word holds the ThreadId of the owner, or 0 when free. This variant leaves the IRQL
// alone, so the caller must have raised it already.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
    std::atomic_ref<ULONG_PTR> word(*SpinLock);
    const ULONG_PTR me = ThreadId();
    // A relaxed read is enough: only this thread ever stores its own id, so a match cannot be a
    // stale value. It is recorded before the loop, where the thread would be waiting for itself.
    if (word.load(std::memory_order_relaxed) == me) {
        Violation("spin lock acquired twice by one thread");
    }
    for (;;) {
        ULONG_PTR expected = 0;
        if (word.compare_exchange_weak(expected, me, std::memory_order_acquire)) return;
        // The weak exchange may fail although the word is 0, and then the loop simply tries again.
        // Otherwise this sleeps until the word differs from the owner just seen, so a release that
        // happens in between is not missed.
        if (expected != 0) word.wait(expected, std::memory_order_relaxed);
    }
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
    std::atomic_ref<ULONG_PTR> word(*SpinLock);
    if (word.load(std::memory_order_relaxed) != ThreadId())
        Violation("spin lock released by a thread that does not hold it");
    // The release store pairs with the acquire in the exchange, so the next owner sees all writes
    // made under the lock.
    word.store(0, std::memory_order_release);
    word.notify_all();
}

void KeAcquireSpinLock(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
    *OldIrql = CurrentIrql();
    // The old level is saved first, since the caller must give it to KeReleaseSpinLock. The level
    // goes up before the lock is taken and comes down after it is released, so the lock is never
    // held at a lower level.
    SetIrql(DISPATCH_LEVEL);
    KeAcquireSpinLockAtDpcLevel(SpinLock);
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
    KeReleaseSpinLockFromDpcLevel(SpinLock);
    SetIrql(NewIrql);
}

// ---- dispatcher objects -----------------------------------------------------------------

struct KTHREAD {
    // Must stay the first member: KeWaitForSingleObject casts the object pointer straight to
    // DISPATCHER_HEADER.
    DISPATCHER_HEADER Header;
    std::atomic<int> refs;
    KPRIORITY priority;
    // True only for threads made by PsCreateSystemThread, the ones PsTerminateSystemThread may
    // end.
    bool system;
};

namespace {

// Needs DispatcherLock. A mutex also counts as signalled for the thread that owns it, which lets
// the owner take it again.
bool Signalled(DISPATCHER_HEADER* h) {
    if (h->Type == KevMutantObject) {
        auto* m = reinterpret_cast<KMUTEX*>(h);
        return h->SignalState > 0 || m->OwnerThread == ThreadId();
    }
    return h->SignalState > 0;
}

// Applies the effect of a successful wait and must run under the same lock hold as the Signalled
// test. A synchronization event is reset, so one waiter gets through per set; notification events,
// timers and threads stay signalled. A mutex goes from 1 to 0, then to -1 if its owner takes it
// again.
void Acquired(DISPATCHER_HEADER* h) {
    if (h->Type == KevSynchronizationEventObject) {
        h->SignalState = 0;
    } else if (h->Type == KevMutantObject) {
        auto* m = reinterpret_cast<KMUTEX*>(h);
        --h->SignalState;
        m->OwnerThread = ThreadId();
    }
}

// Thrown by PsTerminateSystemThread and caught in the thread's outermost function, which unwinds
// the driver's frames in between.
struct SystemThreadExit {
    NTSTATUS status;
};

std::mutex g_handleLock;
// A table entry is either a thread handle, with thread set and owning one reference, or a registry
// handle with only regKey.
struct KernelHandle {
    KTHREAD* thread = nullptr;
    std::string regKey;
};
std::map<ULONG_PTR, KernelHandle> g_handles;
ULONG_PTR g_nextHandle = 0x1000;

thread_local KTHREAD* t_thread = nullptr;

void DerefThread(KTHREAD* t) {
    if (--t->refs == 0) delete t;
}

} // namespace

namespace plat::ddk::detail {
HANDLE InsertKernelHandle(const std::string& regKey) {
    std::lock_guard<std::mutex> g(g_handleLock);
    // Values grow by 4 and are not reused, so a closed handle does not come to name a newer
    // object.
    ULONG_PTR h = (g_nextHandle += 4);
    g_handles[h].regKey = regKey;
    return reinterpret_cast<HANDLE>(h);
}
bool KernelHandleKey(HANDLE h, std::string* key) {
    std::lock_guard<std::mutex> g(g_handleLock);
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(h));
    if (it == g_handles.end() || it->second.thread) return false;
    *key = it->second.regKey;
    return true;
}
} // namespace plat::ddk::detail

void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    std::memset(Event, 0, sizeof(*Event));
    Event->Header.Type =
        Type == NotificationEvent ? KevNotificationEventObject : KevSynchronizationEventObject;
    Event->Header.SignalState = State ? 1 : 0;
}

// Setting an event that is already set changes nothing, so sets are not counted. All waiters wake
// because all objects share the variable; each one tests its own object again.
LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    LONG old = Event->Header.SignalState;
    Event->Header.SignalState = 1;
    DispatcherCv().notify_all();
    return old;
}

LONG KeResetEvent(PRKEVENT Event) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    LONG old = Event->Header.SignalState;
    Event->Header.SignalState = 0;
    return old;
}

void KeClearEvent(PRKEVENT Event) {
    KeResetEvent(Event);
}

LONG KeReadStateEvent(PRKEVENT Event) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    return Event->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    std::memset(Mutex, 0, sizeof(*Mutex));
    Mutex->Header.Type = KevMutantObject;
    Mutex->Header.SignalState = 1;
    Mutex->Level = Level;
}

// Undoes one acquisition. For a mutex taken twice the state is -1: the first release returns -1
// and leaves 0, still owned; the second returns 0, brings it to 1, clears the owner and wakes the
// waiters.
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    if (Mutex->OwnerThread != ThreadId()) {
        Violation("KeReleaseMutex by a thread that does not own it");
        return Mutex->Header.SignalState;
    }
    LONG old = Mutex->Header.SignalState;
    if (++Mutex->Header.SignalState > 0) {
        Mutex->OwnerThread = 0;
        DispatcherCv().notify_all();
    }
    return old;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER Timeout) {
    auto* h = static_cast<DISPATCHER_HEADER*>(Object);
    // A zero timeout only tests the object and never blocks, which is why it is accepted at
    // DISPATCH_LEVEL.
    const bool poll = Timeout && Timeout->QuadPart == 0;
    if (!poll && CurrentIrql() >= DISPATCH_LEVEL) Violation("wait at DISPATCH_LEVEL");
    std::unique_lock<std::mutex> lk(DispatcherLock());
    auto ready = [h] { return Signalled(h); };
    if (!Timeout) {
        plat::CurrentClock().WaitFor(lk, DispatcherCv(), INFINITE, ready);
    } else if (poll) {
        if (!ready()) return STATUS_TIMEOUT;
    } else {
        DWORD ms = DueToMs(Timeout->QuadPart);
        if (!plat::CurrentClock().WaitFor(lk, DispatcherCv(), ms, ready)) return STATUS_TIMEOUT;
    }
    // Still under the lock taken before the test, so no other waiter can claim the object in
    // between. The timeout paths return earlier and leave the object unchanged.
    Acquired(h);
    return STATUS_SUCCESS;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
    if (CurrentIrql() >= DISPATCH_LEVEL) Violation("KeDelayExecutionThread above PASSIVE_LEVEL");
    plat::CurrentClock().SleepMs(DueToMs(Interval->QuadPart));
    return STATUS_SUCCESS;
}

// ---- timers and DPCs --------------------------------------------------------------------

namespace {
struct TimerEntry {
    // Copy of the timer's Generation when it was set, used to recognise an expiry that belongs to
    // an earlier setting.
    ULONG_PTR generation;
    int scheduleId;
};
// Taken before DispatcherLock and the queue lock; code holding either of those must not take it.
// g_timers lists only the timers that are still pending.
std::mutex g_timerLock;
std::map<KTIMER*, TimerEntry> g_timers;

// Called with g_timerLock held. The timer is signalled before its DPC is queued, so the routine
// already finds it signalled.
void SignalTimerAndQueue(KTIMER* timer, KDPC* dpc) {
    {
        std::lock_guard<std::mutex> g(DispatcherLock());
        timer->Header.SignalState = 1;
        DispatcherCv().notify_all();
    }
    if (dpc) KeInsertQueueDpc(dpc, nullptr, nullptr);
}

void TimerExpired(KTIMER* timer, ULONG_PTR generation) {
    KDPC* dpc;
    {
        std::lock_guard<std::mutex> g(g_timerLock);
        auto it = g_timers.find(timer);
        // Cancel may come too late to stop a callback that is waiting for this lock. If the timer
        // was set again meanwhile, the entry holds generation 2 while this callback carries 1, and
        // it must not fire the new setting early; after a cancel there is no entry.
        if (it == g_timers.end() || it->second.generation != generation) return;
        g_timers.erase(it);
        timer->Inserted = FALSE;
        dpc = timer->Dpc;
        // Signal and queue under the timer lock, so that a cancel that finds the timer
        // gone knows the DPC is already queued.
        SignalTimerAndQueue(timer, dpc);
    }
}
} // namespace

void KeInitializeTimer(PKTIMER Timer) {
    std::memset(Timer, 0, sizeof(*Timer));
    Timer->Header.Type = KevTimerObject;
}

// Returns TRUE if the timer was still pending, in which case the old setting is replaced. The new
// setting starts out not signalled.
BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
    std::lock_guard<std::mutex> g(g_timerLock);
    BOOLEAN was = FALSE;
    auto it = g_timers.find(Timer);
    if (it != g_timers.end()) {
        plat::CurrentClock().Cancel(it->second.scheduleId);
        g_timers.erase(it);
        was = TRUE;
    }
    {
        std::lock_guard<std::mutex> d(DispatcherLock());
        Timer->Header.SignalState = 0;
    }
    Timer->Dpc = Dpc;
    Timer->DueTime = DueTime;
    ULONG_PTR gen = ++Timer->Generation;
    DWORD ms = DueToMs(DueTime.QuadPart);
    if (ms == 0) {
        // Already due: fires at once.
        Timer->Inserted = FALSE;
        SignalTimerAndQueue(Timer, Dpc);
        return was;
    }
    Timer->Inserted = TRUE;
    TimerEntry e{gen, 0};
    // If the time runs out at once on another thread, the callback blocks on g_timerLock, held
    // here, until the entry below is stored.
    e.scheduleId = plat::CurrentClock().Schedule(ms, [Timer, gen] { TimerExpired(Timer, gen); });
    g_timers[Timer] = e;
    return was;
}

// FALSE means the timer was not pending: never set, already expired or cancelled. A DPC it has
// queued stays queued, and the signal state is unchanged, so the owner still has to remove or
// flush the DPC before freeing it.
BOOLEAN KeCancelTimer(PKTIMER Timer) {
    std::lock_guard<std::mutex> g(g_timerLock);
    auto it = g_timers.find(Timer);
    if (it == g_timers.end()) return FALSE;
    plat::CurrentClock().Cancel(it->second.scheduleId);
    g_timers.erase(it);
    Timer->Inserted = FALSE;
    return TRUE;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) {
    std::lock_guard<std::mutex> g(DispatcherLock());
    return Timer->Header.SignalState > 0;
}

// Clears Inserted too, so it must not be used on a DPC that is still queued: the DPC could then
// enter the queue twice.
void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
    std::memset(Dpc, 0, sizeof(*Dpc));
    Dpc->DeferredRoutine = DeferredRoutine;
    Dpc->DeferredContext = DeferredContext;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
    return Queues::Get().InsertDpc(Dpc, SystemArgument1, SystemArgument2) ? TRUE : FALSE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) {
    return Queues::Get().RemoveDpc(Dpc) ? TRUE : FALSE;
}

// On return, DPCs queued before the call have finished, not merely left the queue.
void KeFlushQueuedDpcs() {
    Queues::Get().Flush();
}

// ---- system threads ---------------------------------------------------------------------

PKTHREAD KeGetCurrentThread() {
    // A thread not made by PsCreateSystemThread gets a record in its own thread-local storage,
    // valid until that thread ends.
    if (!t_thread) {
        thread_local KTHREAD local{};
        local.Header.Type = KevThreadObject;
        // The record was not made with new, so the count starts far too high for ordinary
        // dereferences to bring it to 0 and delete it.
        local.refs = 1 << 20;
        t_thread = &local;
    }
    return t_thread;
}

// Keeps the number for later calls to return; the scheduling of the host thread does not change.
KPRIORITY KeSetPriorityThread(PKTHREAD Thread, KPRIORITY Priority) {
    KPRIORITY old = Thread->priority;
    Thread->priority = Priority;
    return old;
}

NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG, POBJECT_ATTRIBUTES, HANDLE, PCLIENT_ID,
                              PKSTART_ROUTINE StartRoutine, PVOID StartContext) {
    auto* t = new KTHREAD{};
    t->Header.Type = KevThreadObject;
    t->refs = 2; // the handle and the running thread
    t->priority = 8;
    t->system = true;
    ULONG_PTR h;
    {
        std::lock_guard<std::mutex> g(g_handleLock);
        h = (g_nextHandle += 4);
        g_handles[h].thread = t;
    }
    // Returning from StartRoutine and PsTerminateSystemThread both lead to the code after the
    // catch, so the thread object gets signalled either way.
    std::thread([t, StartRoutine, StartContext] {
        t_thread = t;
        SetIrql(PASSIVE_LEVEL);
        try {
            StartRoutine(StartContext);
        } catch (const SystemThreadExit&) {
        }
        {
            // Signalled before the thread drops its reference, since that may delete the object. A
            // waiter must hold a reference of its own, from ObReferenceObjectByHandle, in case the
            // handle is closed.
            std::lock_guard<std::mutex> g(DispatcherLock());
            t->Header.SignalState = 1;
            DispatcherCv().notify_all();
        }
        DerefThread(t);
    }).detach();
    *ThreadHandle = reinterpret_cast<HANDLE>(h);
    return STATUS_SUCCESS;
}

NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus) {
    // On any other thread nothing would catch the exception and the process would end, so the call
    // is refused.
    if (!t_thread || !t_thread->system) {
        Violation("PsTerminateSystemThread outside a system thread");
        return STATUS_INVALID_PARAMETER;
    }
    // Does not return. Destructors in the driver's frames run, and a catch-all handler there would
    // stop the exit.
    throw SystemThreadExit{ExitStatus};
}

NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK, POBJECT_TYPE, KPROCESSOR_MODE,
                                   PVOID* Object, PVOID) {
    std::lock_guard<std::mutex> g(g_handleLock);
    auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(Handle));
    if (it == g_handles.end() || !it->second.thread) return STATUS_INVALID_HANDLE;
    // Counted under the handle lock, so a ZwClose on another thread cannot drop the last reference
    // between the lookup and this line. The caller gives it back with ObDereferenceObject.
    ++it->second.thread->refs;
    *Object = it->second.thread;
    return STATUS_SUCCESS;
}

// Accepts only thread objects, the one kind ObReferenceObjectByHandle hands out.
void ObDereferenceObject(PVOID Object) {
    DerefThread(static_cast<KTHREAD*>(Object));
}

NTSTATUS ZwClose(HANDLE Handle) {
    KTHREAD* t = nullptr;
    {
        std::lock_guard<std::mutex> g(g_handleLock);
        auto it = g_handles.find(reinterpret_cast<ULONG_PTR>(Handle));
        if (it == g_handles.end()) return STATUS_INVALID_HANDLE;
        t = it->second.thread;
        g_handles.erase(it);
    }
    // Drops the handle's reference only. A running thread has its own, so closing the handle
    // neither stops it nor deletes its object.
    if (t) DerefThread(t);
    return STATUS_SUCCESS;
}

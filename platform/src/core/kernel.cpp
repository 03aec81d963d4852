// Threads, events, mutexes, semaphores, the wait functions, critical sections and
// interlocked operations.
#include "plat/kernel.h"

#include "plat/clock.h"
#include "plat/machine.h"
#include "platform/src/core/core_internal.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace plat::core {

// Mixes in each byte by xor and multiply; the unsigned product wraps modulo 2^64 by design. Lock
// file names contain the result, so processes that share long names must all compute it the same
// way.
std::string HashHex(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static const char* digits = "0123456789abcdef";
    std::string out(16, '0');
    // Filled from the last digit backwards, so small values keep their leading zeros and the
    // result has 16 characters in every case.
    for (int i = 15; i >= 0; --i) {
        out[i] = digits[h & 0xF];
        h >>= 4;
    }
    return out;
}

// Turns any object name into one path component. Bytes outside the plain set become % and two hex
// digits, so Local\A gives Local%5CA. The percent sign is itself escaped, to %25, which keeps
// different short names different.
std::string SafeFileName(const std::string& name) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so that bytes from 0x80 up give an index of 8 to 15 below; a signed char would
    // index before the digits.
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c == '-' || c == '.') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    // Keeps the result within file name limits: 100 characters, a tilde and 16 hash digits make
    // 117. The hash covers the whole original name, so long names with the same beginning still
    // differ. A tilde cannot come from escaping, which would write %7E.
    if (out.size() > 120) out = out.substr(0, 100) + "~" + HashHex(name);
    return out;
}

// The same kind and name give the same path in each process, which is how they meet on one lock.
// The kind keeps, say, a mutex apart from another object of that name.
std::string IpcLockPath(const std::string& kind, const std::string& name) {
    return MachinePath("kernel/ipc") + "/" + kind + "-" + SafeFileName(name) + ".lock";
}

// Locks one byte of the file against other processes. POSIX record locks belong to the process, so
// they do not keep its own threads apart, and callers need their own check for that. Without wait,
// a byte held elsewhere gives false at once.
bool LockByte(int fd, off_t offset, bool exclusive, bool wait) {
    struct flock fl {};
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, wait ? F_SETLKW : F_SETLK, &fl) == 0) return true;
        // A signal can interrupt the call before the lock is decided; only that case is tried
        // again.
        if (errno != EINTR) return false;
    }
}

void UnlockByte(int fd, off_t offset) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = offset;
    fl.l_len = 1;
    ::fcntl(fd, F_SETLK, &fl);
}

} // namespace plat::core

namespace plat {
namespace {

// Cached per thread to save the system call. Thread ids are above 0, which leaves 0 free to mean
// no owner or not yet started.
DWORD ThisThreadId() {
    thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

// Base of the objects defined here: a lock, the watchers of waits, and what a wait for
// all objects needs (look without taking, give back).
class SyncObject : public Waitable {
public:
    // The returned id is needed for RemoveWatcher. Registering does not call wake for a state that
    // is already signalled, so the waiter must try the object again afterwards.
    int AddWatcher(std::function<void()> wake) override {
        std::lock_guard<std::mutex> g(m_);
        const int id = nextWatcher_++;
        watchers_.emplace(id, std::move(wake));
        return id;
    }
    void RemoveWatcher(int id) override {
        std::lock_guard<std::mutex> g(m_);
        watchers_.erase(id);
    }
    // True when TryAcquire would succeed now.
    virtual bool Peek() = 0;
    // Undoes one successful TryAcquire.
    virtual void GiveBack() = 0;
    // The state may change without a wake-up (held by another process): poll it.
    virtual bool NeedsPolling() const { return false; }

protected:
    // Runs the watchers; call without m_ held.
    void Notify() {
        // The callbacks run on a copy and without m_: they take the waiter's lock, and a waiter
        // holding that lock may be asking for m_ through LooksFree. The copy also means a callback
        // can still run shortly after RemoveWatcher, so it has to own what it touches.
        std::vector<std::function<void()>> ws;
        {
            std::lock_guard<std::mutex> g(m_);
            for (auto& [id, w] : watchers_)
                ws.push_back(w);
        }
        for (auto& w : ws)
            w();
    }
    std::mutex m_;

private:
    std::map<int, std::function<void()>> watchers_;
    int nextWatcher_ = 1;
};

class EventObject : public SyncObject {
public:
    EventObject(bool manual, bool state) : manual_(manual), state_(state) {}
    bool TryAcquire() override {
        std::lock_guard<std::mutex> g(m_);
        if (!state_) return false;
        // An auto-reset event is used up by the one who takes it. Set wakes all waiters, but only
        // the first to get here succeeds; the others go back to waiting.
        if (!manual_) state_ = false;
        return true;
    }
    bool Peek() override {
        std::lock_guard<std::mutex> g(m_);
        return state_;
    }
    // Taking a manual-reset event changed nothing, so there is nothing to undo.
    void GiveBack() override {
        if (!manual_) Set();
    }
    void Set() {
        {
            std::lock_guard<std::mutex> g(m_);
            state_ = true;
        }
        Notify();
    }
    void Reset() {
        std::lock_guard<std::mutex> g(m_);
        state_ = false;
    }

private:
    const bool manual_;
    bool state_;
};

class MutexObject;
// Declared ahead because MutexObject calls them, while their bodies need the per-thread list that
// is defined after the class.
void NoteOwned(const std::shared_ptr<MutexObject>& m);
void NoteReleased(const MutexObject* m);

class MutexObject : public SyncObject {
public:
    // fd >= 0: lock file shared with other processes (byte 0 = ownership).
    explicit MutexObject(int fd = -1) : fd_(fd) {}
    ~MutexObject() override {
        // Closing the descriptor also drops any record lock this process holds on the file.
        if (fd_ >= 0) ::close(fd_);
    }
    // Takes the mutex for the calling thread, or deepens its hold if it already owns it. The
    // object must be owned by a shared_ptr, as shared_from_this is used to record it.
    bool TryAcquire() override {
        const DWORD me = ThisThreadId();
        {
            std::lock_guard<std::mutex> g(m_);
            // The owner is checked before the file lock. The file lock would not conflict with
            // another thread of this process, so it alone would let two threads in.
            if (owner_ == me) {
                ++count_;
                reportAbandoned_ = false;
                return true;
            }
            if (owner_ != 0) return false;
            // Tried without waiting, since m_ is held here. WaitImpl polls for the release by
            // another process instead.
            if (fd_ >= 0 && !core::LockByte(fd_, 0, true, false)) return false;
            owner_ = me;
            count_ = 1;
            // The abandoned mark passes to the one acquisition that follows and is then cleared,
            // so a single wait reports it.
            reportAbandoned_ = abandoned_;
            abandoned_ = false;
        }
        // Recorded on the first acquisition only, so the thread's list has one entry per owned
        // mutex however deep the recursion goes. The call comes after m_ is dropped.
        NoteOwned(std::static_pointer_cast<MutexObject>(shared_from_this()));
        return true;
    }
    bool Abandoned() const override { return reportAbandoned_; }
    // Knows only this process's owner. If another process holds the byte, TryAcquire still fails
    // after a true answer here, and TryOnce then gives back what it took.
    bool Peek() override {
        std::lock_guard<std::mutex> g(m_);
        return owner_ == 0 || owner_ == ThisThreadId();
    }
    void GiveBack() override { Release(); }
    bool NeedsPolling() const override { return fd_ >= 0; }
    // Free in this process and in the others (looks only; F_GETLK ignores our own lock).
    bool LooksFree() {
        {
            std::lock_guard<std::mutex> g(m_);
            if (owner_ != 0) return owner_ == ThisThreadId();
        }
        if (fd_ < 0) return true;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        // F_GETLK reports F_UNLCK when the lock could be placed; otherwise it fills in the lock
        // that stands in the way.
        return ::fcntl(fd_, F_GETLK, &fl) == 0 && fl.l_type == F_UNLCK;
    }

    // False when the calling thread does not own the mutex.
    bool Release() {
        {
            std::lock_guard<std::mutex> g(m_);
            if (owner_ != ThisThreadId() || count_ == 0) return false;
            // An inner release: after two acquisitions the first call leaves the count at 1, keeps
            // the ownership and wakes nobody.
            if (--count_ > 0) return true;
            Free();
        }
        NoteReleased(this);
        // Outside the block above, because Notify locks m_ itself.
        Notify();
        return true;
    }
    // The owner thread ended without releasing.
    void Abandon(DWORD tid) {
        {
            std::lock_guard<std::mutex> g(m_);
            // The list entry may be out of date. If the mutex has no owner or another one by now,
            // it must be left alone.
            if (owner_ != tid) return;
            Free();
            abandoned_ = true;
        }
        Notify();
    }

private:
    // Call with m_ held, so that the owner fields and the file lock change together for the
    // threads of this process.
    void Free() {
        owner_ = 0;
        count_ = 0;
        if (fd_ >= 0) core::UnlockByte(fd_, 0);
    }
    // Owned by this object; -1 means the mutex exists in this process only.
    int fd_;
    DWORD owner_ = 0;
    DWORD count_ = 0;
    // Set when an owner ended without releasing; waits for the next acquisition to pick it up.
    bool abandoned_ = false;
    bool reportAbandoned_ = false;
};

// Mutexes owned by this thread, abandoned when it ends.
struct OwnedMutexes {
    // Weak, so that owning a mutex does not keep it alive once its handles are closed.
    std::vector<std::weak_ptr<MutexObject>> list;
    void AbandonAll() {
        const DWORD me = ThisThreadId();
        // Taken out first, so the walk uses a private list and a second call finds nothing left to
        // do.
        auto items = std::move(list);
        list.clear();
        for (auto& w : items) {
            if (auto m = w.lock()) m->Abandon(me);
        }
    }
    // Covers threads that CreateThread did not start; for its own threads the list is already
    // empty by now.
    ~OwnedMutexes() { AbandonAll(); }
};
thread_local OwnedMutexes t_owned;

void NoteOwned(const std::shared_ptr<MutexObject>& m) {
    t_owned.list.push_back(m);
}
void NoteReleased(const MutexObject* m) {
    auto& l = t_owned.list;
    for (auto it = l.begin(); it != l.end(); ++it) {
        auto p = it->lock();
        if (!p || p.get() == m) {
            l.erase(it);
            return;
        }
    }
}

class SemaphoreObject : public SyncObject {
public:
    SemaphoreObject(LONG count, LONG max) : count_(count), max_(max) {}
    bool TryAcquire() override {
        std::lock_guard<std::mutex> g(m_);
        if (count_ <= 0) return false;
        --count_;
        return true;
    }
    bool Peek() override {
        std::lock_guard<std::mutex> g(m_);
        return count_ > 0;
    }
    void GiveBack() override { Release(1, nullptr); }
    bool Release(LONG n, LONG* previous) {
        {
            std::lock_guard<std::mutex> g(m_);
            // Written as a subtraction so the sum cannot overflow. With a maximum of 5 and a count
            // of 4, releasing 2 compares 4 with 3 and fails, leaving the count and previous
            // untouched.
            if (n <= 0 || count_ > max_ - n) return false;
            if (previous) *previous = count_;
            count_ += n;
        }
        Notify();
        return true;
    }

private:
    LONG count_;
    const LONG max_;
};

// Thrown by ExitThread and caught in CreateThread's wrapper, so the destructors of the thread's
// frames run on the way. A catch-all handler in a start routine would stop it.
struct ExitThreadSignal {
    DWORD code;
};

class ThreadObject : public SyncObject {
public:
    // A finished thread stays signalled for every waiter, so taking it uses nothing up and
    // GiveBack has nothing to do.
    bool TryAcquire() override { return Peek(); }
    bool Peek() override {
        std::lock_guard<std::mutex> g(m_);
        return done_;
    }
    void GiveBack() override {}
    // The code and the flag are set under one lock, so whoever sees the thread finished also reads
    // its final exit code.
    void Finish(DWORD code) {
        {
            std::lock_guard<std::mutex> g(m_);
            exitCode_ = code;
            done_ = true;
        }
        Notify();
    }
    DWORD ExitCode() {
        std::lock_guard<std::mutex> g(m_);
        return done_ ? exitCode_ : static_cast<DWORD>(STILL_ACTIVE);
    }
    // Blocks the new thread while it is suspended.
    void WaitRunnable() {
        std::unique_lock<std::mutex> lk(m_);
        startCv_.wait(lk, [this] { return suspend_ == 0; });
    }
    void SetStarted(DWORD tid) {
        std::lock_guard<std::mutex> g(m_);
        tid_ = tid;
        startCv_.notify_all();
    }
    DWORD WaitStarted() {
        std::unique_lock<std::mutex> lk(m_);
        startCv_.wait(lk, [this] { return tid_ != 0; });
        return tid_;
    }
    void Suspend() {
        std::lock_guard<std::mutex> g(m_);
        // Called only before the thread is created, so the count is set to 1 rather than
        // increased.
        suspend_ = 1;
    }
    DWORD Resume() {
        std::lock_guard<std::mutex> g(m_);
        // The platform returns the count from before the call: 1 for a thread created suspended, 0
        // for one that is already running.
        const DWORD previous = suspend_;
        if (suspend_ > 0) --suspend_;
        startCv_.notify_all();
        return previous;
    }
    int priority = THREAD_PRIORITY_NORMAL;

private:
    // Shared by two waits, the creator's for tid_ and the new thread's for suspend_, hence
    // notify_all.
    std::condition_variable startCv_;
    DWORD tid_ = 0;
    DWORD suspend_ = 0;
    bool done_ = false;
    DWORD exitCode_ = 0;
};

// Named objects of the process. Entries made before a fork belong to the parent.
struct NamedObjects {
    std::mutex lock;
    struct Entry {
        // Weak, so the name does not keep the object alive; an expired entry counts as absent and
        // is replaced by the next creation.
        std::weak_ptr<KernelObject> obj;
        pid_t pid;
    };
    std::unordered_map<std::string, Entry> map;
};
NamedObjects& Names() {
    static NamedObjects* n = new NamedObjects;
    return *n;
}

HANDLE Fail(DWORD err) {
    SetLastError(err);
    return nullptr;
}

// Finds or makes the named object of type T. make() builds a new one; nullptr from it
// fails the call with the error it set.
template <class T, class Make> HANDLE CreateNamed(LPCSTR name, Make make, bool openOnly) {
    if (!name || !*name) {
        if (openOnly) return Fail(ERROR_INVALID_PARAMETER);
        auto obj = make();
        if (!obj) return nullptr;
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(obj);
    }
    auto& n = Names();
    // Held from the lookup to the new entry, so two threads cannot both create the same name. make
    // runs under it and must not create or open a named object itself.
    std::lock_guard<std::mutex> g(n.lock);
    auto it = n.map.find(name);
    // After a fork the child has a copy of the parent's entries, but record locks are not
    // inherited, so a copied mutex could claim a lock the child does not hold. The child makes its
    // own object instead.
    if (it != n.map.end() && it->second.pid == ::getpid()) {
        if (auto existing = it->second.obj.lock()) {
            auto typed = std::dynamic_pointer_cast<T>(existing);
            // Names are shared by all object types, so a mutex cannot be created under the name of
            // a live event.
            if (!typed) return Fail(ERROR_INVALID_HANDLE);
            HANDLE h = InsertHandle(typed);
            SetLastError(openOnly ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
            return h;
        }
    }
    if (openOnly) return Fail(ERROR_FILE_NOT_FOUND);
    std::shared_ptr<T> obj = make();
    if (!obj) return nullptr;
    n.map[name] = NamedObjects::Entry{obj, ::getpid()};
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(obj);
}

// ---- waiting ---------------------------------------------------------------------------------

struct WaitCtx {
    std::mutex m;
    std::condition_variable cv;
    // Counts wake-ups, so that one arriving between a failed attempt and the sleep is noticed.
    std::uint64_t gen = 0;
};

// One attempt. For "all", takes every object or none (objects of other layers that cannot
// be looked at without taking are taken last).
bool TryOnce(const std::vector<std::shared_ptr<Waitable>>& objs, bool all, DWORD* result) {
    if (!all) {
        // The lowest index wins when several are signalled. If the object at index 2 is a mutex
        // its owner abandoned, the result is WAIT_ABANDONED_0 + 2.
        for (std::size_t i = 0; i < objs.size(); ++i) {
            if (objs[i]->TryAcquire()) {
                *result = (objs[i]->Abandoned() ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) +
                          static_cast<DWORD>(i);
                return true;
            }
        }
        return false;
    }
    for (auto& o : objs) {
        // A look at everything first avoids taking some objects and giving them back on each
        // attempt, which would wake other waiters for nothing.
        if (auto s = std::dynamic_pointer_cast<SyncObject>(o); s && !s->Peek()) return false;
    }
    // Objects that can be given back come first. For an event, a foreign object and a mutex the
    // order is 0, 2, 1, so a failure at the foreign one can still undo the other two.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < objs.size(); ++i)
        if (std::dynamic_pointer_cast<SyncObject>(objs[i])) order.push_back(i);
    for (std::size_t i = 0; i < objs.size(); ++i)
        if (!std::dynamic_pointer_cast<SyncObject>(objs[i])) order.push_back(i);
    bool abandoned = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        auto& o = objs[order[k]];
        // Can fail despite the look above: another thread may have been quicker, or another
        // process holds the mutex.
        if (!o->TryAcquire()) {
            for (std::size_t j = 0; j < k; ++j) {
                if (auto s = std::dynamic_pointer_cast<SyncObject>(objs[order[j]])) s->GiveBack();
            }
            return false;
        }
        // One abandoned mutex marks the whole wait; the result for all objects carries no index.
        abandoned = abandoned || o->Abandoned();
    }
    *result = abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    return true;
}

// Tries at once, then registers a watcher on each object and repeats trying and sleeping until it
// succeeds or time runs out.
DWORD WaitImpl(const HANDLE* handles, DWORD count, bool all, DWORD timeoutMs) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // Owning pointers, so closing a handle during the wait does not destroy the object under it.
    std::vector<std::shared_ptr<Waitable>> objs;
    std::vector<std::shared_ptr<MutexObject>> polled; // held by other processes: no wake-up comes
    for (DWORD i = 0; i < count; ++i) {
        auto w = LookupHandleAs<Waitable>(handles[i]);
        if (!w) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (auto m = std::dynamic_pointer_cast<MutexObject>(w); m && m->NeedsPolling())
            polled.push_back(m);
        objs.push_back(std::move(w));
    }
    const bool poll = !polled.empty();
    DWORD result = WAIT_TIMEOUT;
    // Most of the setup below is needed only for sleeping; a zero timeout ends after this single
    // attempt.
    if (TryOnce(objs, all, &result)) return result;
    if (timeoutMs == 0) return WAIT_TIMEOUT;

    // Shared with the watchers, because one copied by Notify may still run after this function has
    // returned.
    auto ctx = std::make_shared<WaitCtx>();
    std::vector<int> ids;
    for (auto& o : objs) {
        ids.push_back(o->AddWatcher([ctx] {
            {
                std::lock_guard<std::mutex> g(ctx->m);
                ++ctx->gen;
            }
            ctx->cv.notify_all();
        }));
    }
    auto clock = CurrentClockPtr();
    // All readings come from the one clock fetched above, so the elapsed time stays meaningful if
    // the current clock is exchanged during the wait.
    const std::uint64_t start = clock->NowMs();
    bool done = false;
    for (;;) {
        std::uint64_t seen;
        {
            std::lock_guard<std::mutex> g(ctx->m);
            // Must be read before the attempt. A signal that comes after the attempt has failed
            // then makes gen differ from seen, and the sleep below ends at once; read afterwards,
            // that signal would be lost.
            seen = ctx->gen;
        }
        if (TryOnce(objs, all, &result)) {
            done = true;
            break;
        }
        DWORD remaining = INFINITE;
        if (timeoutMs != INFINITE) {
            // Measured from the start, so being woken in vain does not lengthen the wait: with a
            // timeout of 1000 and 300 elapsed, 700 remain. The check that follows also keeps the
            // subtraction from going below zero.
            const std::uint64_t elapsed = clock->NowMs() - start;
            if (elapsed >= timeoutMs) break;
            remaining = static_cast<DWORD>(timeoutMs - elapsed);
        }
        std::unique_lock<std::mutex> lk(ctx->m);
        const bool woke = clock->WaitFor(
            lk, ctx->cv, remaining,
            [&] {
                // Runs with ctx->m held. Only mutexes backed by a lock file need the look;
                // everything else reports through gen.
                if (ctx->gen != seen) return true;
                for (auto& m : polled)
                    if (m->LooksFree()) return true;
                return false;
            },
            poll ? 1 : 0);
        lk.unlock();
        if (!woke) {
            // One last attempt, as an object may have become free right at the deadline.
            done = TryOnce(objs, all, &result);
            break;
        }
    }
    for (std::size_t i = 0; i < objs.size(); ++i)
        objs[i]->RemoveWatcher(ids[i]);
    return done ? result : WAIT_TIMEOUT;
}

// Storage of a CRITICAL_SECTION.
std::recursive_mutex* CsLock(LPCRITICAL_SECTION cs) {
    return std::launder(reinterpret_cast<std::recursive_mutex*>(cs->opaque));
}
// The mutex is built inside the caller's structure, so a library whose mutex is larger or needs
// stricter alignment must stop the build rather than overrun it.
static_assert(sizeof(std::recursive_mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(std::recursive_mutex) <= 8);

// Thread starts that tests made fail (FailThreadStarts).
std::mutex g_failStartsLock;
std::map<LPTHREAD_START_ROUTINE, int> g_failStarts;
std::atomic<bool> g_anyFailStarts{false};

bool ThreadStartFails(LPTHREAD_START_ROUTINE start) {
    // Keeps ordinary thread starts from taking the lock when no failures are set up.
    if (!g_anyFailStarts.load()) return false;
    std::lock_guard<std::mutex> g(g_failStartsLock);
    auto it = g_failStarts.find(start);
    if (it == g_failStarts.end()) return false;
    // A count of 2 makes two starts of this routine fail; the second removes the entry and the
    // third start goes through.
    if (--it->second <= 0) g_failStarts.erase(it);
    g_anyFailStarts = !g_failStarts.empty();
    return true;
}

} // namespace

// The count replaces an earlier one for the same routine; zero or less cancels it.
void FailThreadStarts(LPTHREAD_START_ROUTINE start, int count) {
    std::lock_guard<std::mutex> g(g_failStartsLock);
    if (count > 0)
        g_failStarts[start] = count;
    else
        g_failStarts.erase(start);
    g_anyFailStarts = !g_failStarts.empty();
}

} // namespace plat

using namespace plat;

// ---- handles ----------------------------------------------------------------------------------

BOOL CloseHandle(HANDLE h) {
    if (!RemoveHandle(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE GetCurrentProcess() {
    // A pseudo handle that is not in the table: InsertHandle cannot give out this value, and
    // CloseHandle rejects it.
    return INVALID_HANDLE_VALUE;
}

BOOL DuplicateHandle(HANDLE hSourceProcess, HANDLE hSource, HANDLE hTargetProcess,
                     LPHANDLE lpTarget, DWORD, BOOL, DWORD options) {
    if (hSourceProcess != GetCurrentProcess() || hTargetProcess != GetCurrentProcess()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    auto obj = LookupHandle(hSource);
    if (!obj) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Inserted before the source is closed. The handle count goes from 1 to 2 and back to 1, so
    // the object is not told that its last handle has gone.
    HANDLE copy = InsertHandle(obj);
    if (lpTarget) {
        *lpTarget = copy;
    } else {
        // Without a target nobody could close the copy. Together with DUPLICATE_CLOSE_SOURCE the
        // call then simply closes the source.
        RemoveHandle(copy);
    }
    if (options & DUPLICATE_CLOSE_SOURCE) RemoveHandle(hSource);
    return TRUE;
}

// ---- threads ------------------------------------------------------------------------------------

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, LPDWORD threadId) {
    if (!start) return Fail(ERROR_INVALID_PARAMETER);
    if (ThreadStartFails(start)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    auto t = std::make_shared<ThreadObject>();
    if (flags & CREATE_SUSPENDED) t->Suspend();
    // A test clock stands still until the thread has adopted itself: time that moved while
    // it was not yet running would run out its creator's waits for it.
    const std::shared_ptr<void> starting = CurrentClockPtr()->ThreadStarting();
    try {
        // The lambda owns the ThreadObject, so the detached thread can still record its result
        // after all handles to it are closed.
        std::thread([t, start, param] {
            CurrentClock().AdoptThread(); // known to a test clock before its creator goes on
            // Reported before waiting to be resumed. The creator blocks in WaitStarted until the
            // id is known, so the other order would hang each suspended creation.
            t->SetStarted(ThisThreadId());
            t->WaitRunnable();
            DWORD code = 0;
            try {
                code = start(param);
            } catch (const ExitThreadSignal& e) {
                code = e.code;
            }
            // Before Finish, so that whoever waits for this thread finds its mutexes already
            // released and marked abandoned.
            t_owned.AbandonAll();
            t->Finish(code);
        }).detach();
    } catch (const std::system_error&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The id has to be known here, since threadId is filled before the call returns.
    const DWORD tid = t->WaitStarted();
    if (threadId) *threadId = tid;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(t);
}

DWORD ResumeThread(HANDLE thread) {
    auto t = LookupHandleAs<ThreadObject>(thread);
    if (!t) {
        SetLastError(ERROR_INVALID_HANDLE);
        // Tells failure apart from a previous count of 0, which is a valid answer.
        return static_cast<DWORD>(-1);
    }
    return t->Resume();
}

// A running thread yields STILL_ACTIVE, so a thread that exits with that same value cannot be told
// from one still running.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto t = LookupHandleAs<ThreadObject>(thread);
    if (!t || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = t->ExitCode();
    return TRUE;
}

BOOL TerminateThread(HANDLE, DWORD) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
    // Only kept on the object for GetThreadPriority; the scheduling of the thread does not change.
    if (auto t = LookupHandleAs<ThreadObject>(thread)) t->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE thread) {
    auto t = LookupHandleAs<ThreadObject>(thread);
    return t ? t->priority : THREAD_PRIORITY_NORMAL;
}

void ExitThread(DWORD exitCode) {
    // Works only on threads started by CreateThread, whose wrapper catches the signal; elsewhere
    // the exception would find no handler there.
    throw ExitThreadSignal{exitCode};
}

DWORD GetCurrentThreadId() {
    return ThisThreadId();
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}

// ---- events, mutexes, semaphores ----------------------------------------------------------------

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return CreateNamed<EventObject>(
        name,
        [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); },
        false);
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name) {
    // The maker is never run: with openOnly set, CreateNamed returns before it would need a new
    // object.
    return CreateNamed<EventObject>(
        name, [] { return std::shared_ptr<EventObject>(); }, true);
}

BOOL SetEvent(HANDLE h) {
    auto e = LookupHandleAs<EventObject>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE h) {
    auto e = LookupHandleAs<EventObject>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Reset();
    return TRUE;
}

BOOL PulseEvent(HANDLE h) {
    auto e = LookupHandleAs<EventObject>(h);
    if (!e) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    e->Set();
    std::this_thread::yield();
    e->Reset();
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    HANDLE h = CreateNamed<MutexObject>(
        name,
        [&]() -> std::shared_ptr<MutexObject> {
            // Without a name no other process can reach the mutex, so it needs no lock file.
            if (!name || !*name) return std::make_shared<MutexObject>();
            const std::string path = core::IpcLockPath("mutex", name);
            // Opened for writing as well, because fcntl grants a write lock only on a descriptor
            // open for writing.
            const int fd = plat::OpenOwnFile(path, O_RDWR | O_CREAT, 0600);
            if (fd < 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return nullptr;
            }
            // The descriptor now belongs to the MutexObject, which closes it.
            return std::make_shared<MutexObject>(fd);
        },
        false);
    if (h && initialOwner) {
        // Saved because the wait may change the last error, and the caller reads it to learn
        // whether the mutex already existed.
        const DWORD err = GetLastError();
        // The platform takes ownership only of a mutex it created.
        if (err != ERROR_ALREADY_EXISTS) WaitForSingleObject(h, INFINITE);
        SetLastError(err);
    }
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    return CreateNamed<MutexObject>(
        name, [] { return std::shared_ptr<MutexObject>(); }, true);
}

BOOL ReleaseMutex(HANDLE h) {
    auto m = LookupHandleAs<MutexObject>(h);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!m->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
    // Establishes what SemaphoreObject relies on: a positive maximum and a count between 0 and
    // that maximum.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
        return Fail(ERROR_INVALID_PARAMETER);
    return CreateNamed<SemaphoreObject>(
        name, [&] { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); }, false);
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
    auto s = LookupHandleAs<SemaphoreObject>(h);
    if (!s) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!s->Release(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}

// ---- waits --------------------------------------------------------------------------------------

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) {
    return WaitImpl(&h, 1, false, timeoutMs);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
    return WaitImpl(handles, count, waitAll != FALSE, timeoutMs);
}

// ---- critical sections
// ----------------------------------------------------------------------------

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    // Builds the mutex in place. It must not be copied or moved afterwards, and the structure
    // needs DeleteCriticalSection before its memory is used for anything else.
    new (cs->opaque) std::recursive_mutex();
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    // The mutex is recursive: a thread may enter again while inside, and has to leave as often as
    // it entered.
    CsLock(cs)->lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return CsLock(cs)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    CsLock(cs)->unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    CsLock(cs)->~recursive_mutex();
}

// ---- interlocked
// ------------------------------------------------------------------------------------

LONG InterlockedIncrement(LONG volatile* p) {
    // Returns the new value, as does the decrement; the exchange functions and
    // InterlockedExchangeAdd return the old one.
    return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedDecrement(LONG volatile* p) {
    return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
LONG InterlockedExchange(LONG volatile* p, LONG value) {
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
    // On failure the builtin writes the value it found into comparand; on success comparand
    // already equals it. Either way the old value is returned: with 5 stored and 5 expected the
    // exchange happens and 5 comes back, with 7 stored nothing changes and 7 comes back.
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}
LONG InterlockedExchangeAdd(LONG volatile* p, LONG value) {
    return __atomic_fetch_add(p, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID value) {
    return __atomic_exchange_n(p, value, __ATOMIC_SEQ_CST);
}
PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
    __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return comparand;
}

// ---- local memory
// ---------------------------------------------------------------------------------

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    // A request for zero bytes gets one, because malloc(0) may return null and the caller would
    // take that for a failure.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                      : std::malloc(bytes ? bytes : 1);
    if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return p;
}

HLOCAL LocalFree(HLOCAL mem) {
    std::free(mem);
    // Null is the platform's sign of success; freeing null is allowed and does nothing.
    return nullptr;
}

// ---- debugger output
// ------------------------------------------------------------------------------

namespace {
std::mutex& DebugLock() {
    // Not destroyed at exit, so output from late destructors or detached threads still finds it.
    static std::mutex* m = new std::mutex;
    return *m;
}
plat::DebugOutputSink& DebugSink() {
    static auto* s = new plat::DebugOutputSink;
    return *s;
}
} // namespace

plat::DebugOutputSink plat::SetDebugOutputSink(DebugOutputSink sink) {
    std::lock_guard<std::mutex> g(DebugLock());
    // The swap leaves the previous sink in the parameter, and returning it lets the caller put it
    // back later.
    std::swap(DebugSink(), sink);
    return sink;
}

void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    plat::DebugOutputSink sink;
    {
        std::lock_guard<std::mutex> g(DebugLock());
        // Copied so the sink runs without the lock; it may then write debug output or replace the
        // sink itself. One that has just been replaced may therefore still get a last text.
        sink = DebugSink();
    }
    if (sink) {
        sink(text);
    } else if (std::getenv("KEV_DEBUG_OUTPUT")) {
        std::fputs(text, stderr);
    }
}

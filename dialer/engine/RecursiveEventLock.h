// RecursiveEventLock: a lock that its owner thread may take again, built on an atomic
// counter and an auto-reset event. The counter is -1 when free, otherwise the number of
// holds and waiters less one.
#pragma once

#include "plat/kernel.h"

#include <atomic>

class RecursiveEventLock {
public:
    RecursiveEventLock() = default;
    ~RecursiveEventLock() = default;
    RecursiveEventLock(const RecursiveEventLock&) = delete;
    RecursiveEventLock& operator=(const RecursiveEventLock&) = delete;

    // FALSE when the event cannot be created.
    BOOL Init();
    void Destroy();
    // WAIT_OBJECT_0 when the caller holds the lock, WAIT_TIMEOUT when the wait ran out,
    // or another result of the wait.
    DWORD Lock(DWORD dwMilliseconds);
    void Unlock();
    // The counter (for diagnostics).
    LONG GetLockCount() const {
        return InterlockedCompareExchange(const_cast<LONG volatile*>(&m_lCount), 0, 0);
    }

private:
    void TakeOwnership();

    LONG volatile m_lCount = -1;
    std::atomic<DWORD> m_dwOwner{0};
    int m_nRecursion = 0;
    HANDLE m_hEvent = nullptr;
};

#include "engine/RecursiveEventLock.h"

BOOL RecursiveEventLock::Init() {
    m_lCount = -1;
    m_dwOwner = 0;
    m_nRecursion = 0;
    m_hEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return m_hEvent != nullptr;
}

void RecursiveEventLock::Destroy() {
    if (m_hEvent) CloseHandle(m_hEvent);
    m_hEvent = nullptr;
}

void RecursiveEventLock::TakeOwnership() {
    m_dwOwner = GetCurrentThreadId();
    m_nRecursion = 1;
}

DWORD RecursiveEventLock::Lock(DWORD dwMilliseconds) {
    if (InterlockedIncrement(&m_lCount) == 0) {
        TakeOwnership();
        return WAIT_OBJECT_0;
    }
    if (m_dwOwner == GetCurrentThreadId()) {
        ++m_nRecursion;
        return WAIT_OBJECT_0;
    }
    DWORD result = WaitForSingleObject(m_hEvent, dwMilliseconds);
    // A timed-out waiter withdraws its count, so the lock can become free again. When it is
    // the only one still counted, the lock is being handed to it (the release that saw it
    // counted signals the event): it takes the lock rather than leave that signal to a
    // later, unrelated locker.
    while (result == WAIT_TIMEOUT) {
        LONG count = InterlockedCompareExchange(&m_lCount, 0, 0); // an atomic read
        if (count > 0) {
            if (InterlockedCompareExchange(&m_lCount, count - 1, count) == count)
                return WAIT_TIMEOUT;
            continue;
        }
        result = WaitForSingleObject(m_hEvent, 1);
    }
    TakeOwnership();
    return result;
}

void RecursiveEventLock::Unlock() {
    if (--m_nRecursion > 0) {
        InterlockedDecrement(&m_lCount);
        return;
    }
    m_dwOwner = 0;
    if (InterlockedDecrement(&m_lCount) >= 0) SetEvent(m_hEvent);
}

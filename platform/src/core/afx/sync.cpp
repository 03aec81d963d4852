/*
 * Wraps kernel synchronization handles and a critical section behind one Lock/Unlock interface,
 * with scoped holders for one object or several. The derived constructors create the handle, while
 * the base class waits on it and closes it. The holders record what they acquired and release just
 * that in their destructors, so the objects they point to must outlive them.
 */
#include "plat/classlib/sync.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CSyncObject, CObject)
IMPLEMENT_DYNAMIC(CCriticalSection, CSyncObject)
IMPLEMENT_DYNAMIC(CEvent, CSyncObject)
IMPLEMENT_DYNAMIC(CMutex, CSyncObject)
IMPLEMENT_DYNAMIC(CSemaphore, CSyncObject)

CSyncObject::CSyncObject(LPCTSTR) {}

CSyncObject::~CSyncObject() {
    // A derived constructor that throws after a failed create also ends up here, with a null
    // handle that is skipped.
    if (m_hObject) CloseHandle(m_hObject);
}

BOOL CSyncObject::Lock(DWORD dwTimeout) {
    DWORD r = WaitForSingleObject(m_hObject, dwTimeout);
    // An abandoned mutex, whose owner ended without releasing it, is still acquired by this wait.
    // It counts as success so that the caller knows to release it.
    return (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ? TRUE : FALSE;
}

CCriticalSection::CCriticalSection() : CSyncObject(nullptr) {
    if (!InitializeCriticalSectionAndSpinCount(&m_sect, 0)) AfxThrowResourceException();
}

CCriticalSection::~CCriticalSection() {
    DeleteCriticalSection(&m_sect);
}

// The timeout is ignored: the call blocks until the section is free. The owning thread may enter
// again, and each entry needs its own Unlock.
BOOL CCriticalSection::Lock(DWORD) {
    EnterCriticalSection(&m_sect);
    return TRUE;
}

BOOL CCriticalSection::Unlock() {
    LeaveCriticalSection(&m_sect);
    return TRUE;
}

CEvent::CEvent(BOOL bInitiallyOwn, BOOL bManualReset, LPCTSTR lpszName,
               LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName) {
    // The create call takes manual reset before the initial state, the reverse of this
    // constructor's order.
    m_hObject = CreateEventA(lpsaAttribute, bManualReset, bInitiallyOwn, lpszName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CEvent::SetEvent() {
    return ::SetEvent(m_hObject);
}
BOOL CEvent::ResetEvent() {
    return ::ResetEvent(m_hObject);
}
BOOL CEvent::PulseEvent() {
    return ::PulseEvent(m_hObject);
}

CMutex::CMutex(BOOL bInitiallyOwn, LPCTSTR lpszName, LPSECURITY_ATTRIBUTES lpsaAttribute)
    : CSyncObject(lpszName) {
    m_hObject = CreateMutexA(lpsaAttribute, bInitiallyOwn, lpszName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CMutex::Unlock() {
    return ReleaseMutex(m_hObject);
}

CSemaphore::CSemaphore(LONG lInitialCount, LONG lMaxCount, LPCTSTR pstrName,
                       LPSECURITY_ATTRIBUTES lpsaAttributes)
    : CSyncObject(pstrName) {
    m_hObject = CreateSemaphoreA(lpsaAttributes, lInitialCount, lMaxCount, pstrName);
    if (!m_hObject) AfxThrowResourceException();
}

BOOL CSemaphore::Unlock(LONG lCount, LPLONG lprevCount) {
    return ReleaseSemaphore(m_hObject, lCount, lprevCount);
}

CSingleLock::CSingleLock(CSyncObject* pObject, BOOL bInitialLock) : m_pObject(pObject) {
    if (!m_pObject) AfxThrowInvalidArgException();
    if (bInitialLock) Lock();
}

CSingleLock::~CSingleLock() {
    Unlock();
}

BOOL CSingleLock::Lock(DWORD dwTimeOut) {
    // A repeated Lock does not acquire twice, so a single Unlock balances it.
    if (m_bAcquired) return TRUE;
    m_bAcquired = m_pObject->Lock(dwTimeOut);
    return m_bAcquired;
}

BOOL CSingleLock::Unlock() {
    // The flag stays set when the release fails, so a later Unlock tries again. The result is TRUE
    // whenever nothing is held afterwards, even if nothing was held before.
    if (m_bAcquired) m_bAcquired = !m_pObject->Unlock();
    return !m_bAcquired;
}

BOOL CSingleLock::Unlock(LONG lCount, LPLONG lPrevCount) {
    if (m_bAcquired) m_bAcquired = !m_pObject->Unlock(lCount, lPrevCount);
    return !m_bAcquired;
}

CMultiLock::CMultiLock(CSyncObject* ppObjects[], DWORD dwCount, BOOL bInitialLock)
    : m_ppObjectArray(ppObjects), m_dwCount(dwCount) {
    if (!ppObjects || dwCount == 0 || dwCount > MAXIMUM_WAIT_OBJECTS) AfxThrowInvalidArgException();
    for (DWORD i = 0; i < dwCount; ++i) {
        // Critical sections are refused because their constructor sets no handle to wait on.
        if (!ppObjects[i] || ppObjects[i]->IsKindOf(RUNTIME_CLASS(CCriticalSection)))
            AfxThrowInvalidArgException();
        m_handles[i] = ppObjects[i]->m_hObject;
        m_bLockedArray[i] = FALSE;
    }
    if (bInitialLock) Lock();
}

CMultiLock::~CMultiLock() {
    Unlock();
}

// Returns the raw wait result; a time-out or failure leaves the flags as they were. When waiting
// for any one object, a result of WAIT_OBJECT_0 + 2 marks just item 2, so Unlock leaves the others
// alone.
DWORD CMultiLock::Lock(DWORD dwTimeOut, BOOL bWaitForAll, DWORD) {
    DWORD r = WaitForMultipleObjects(m_dwCount, m_handles, bWaitForAll, dwTimeOut);
    if (r < WAIT_OBJECT_0 + m_dwCount) {
        if (bWaitForAll)
            std::fill(m_bLockedArray, m_bLockedArray + m_dwCount, TRUE);
        else
            m_bLockedArray[r - WAIT_OBJECT_0] = TRUE;
    } else if (r >= WAIT_ABANDONED_0 && r < WAIT_ABANDONED_0 + m_dwCount) {
        if (bWaitForAll)
            std::fill(m_bLockedArray, m_bLockedArray + m_dwCount, TRUE);
        else
            m_bLockedArray[r - WAIT_ABANDONED_0] = TRUE;
    }
    return r;
}

BOOL CMultiLock::Unlock() {
    for (DWORD i = 0; i < m_dwCount; ++i) {
        if (m_bLockedArray[i]) m_bLockedArray[i] = !m_ppObjectArray[i]->Unlock();
    }
    return TRUE;
}

BOOL CMultiLock::IsLocked(DWORD dwItem) const {
    return dwItem < m_dwCount && m_bLockedArray[dwItem];
}

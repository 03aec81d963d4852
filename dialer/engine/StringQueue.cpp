/*
 * Keeps texts in arrival order under one critical section and changes the event under that same
 * lock, so signal and list stay in step.
 */
#include "engine/StringQueue.h"

CStringQueue::CStringQueue() : m_list(10), m_event(FALSE, FALSE) {}

BOOL CStringQueue::Push(LPCSTR pszText) {
    CSingleLock lock(&m_cs, TRUE);
    m_list.AddTail(CString(pszText));
    m_event.SetEvent();
    return TRUE;
}

BOOL CStringQueue::Pop(CString& str) {
    CSingleLock lock(&m_cs, TRUE);
    BOOL got = FALSE;
    if (!m_list.IsEmpty()) {
        str = m_list.RemoveHead();
        got = TRUE;
    }
    // A successful wait uses up the signal, so it is raised again while texts remain, letting
    // another consumer wake.
    if (m_list.IsEmpty())
        m_event.ResetEvent();
    else
        m_event.SetEvent();
    return got;
}

BOOL CStringQueue::Clear() {
    CSingleLock lock(&m_cs, TRUE);
    m_list.RemoveAll();
    m_event.ResetEvent();
    return TRUE;
}

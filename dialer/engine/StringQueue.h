// CStringQueue: a queue of texts for several producers and consumers, with an auto-reset
// event that is signalled while texts are waiting.
#pragma once

#include "plat/classlib.h"

class CStringQueue {
public:
    CStringQueue();
    virtual ~CStringQueue() = default;
    CStringQueue(const CStringQueue&) = delete;
    CStringQueue& operator=(const CStringQueue&) = delete;

    BOOL Push(LPCSTR pszText);
    // FALSE when the queue is empty.
    BOOL Pop(CString& str);
    BOOL Clear();
    // The "not empty" event, for consumers that wait.
    HANDLE GetEvent() const { return m_event.m_hObject; }

protected:
    CStringList m_list;
    CCriticalSection m_cs;
    CEvent m_event;
};

/*
 * Holds the process-wide state that AT commands share and carries modem reports to the registered
 * handlers. Live CAtBusyScope objects are counted, and the last one to end clears the busy flag.
 * OpenModemPort gives OnComReceive to the port; that function takes reports out of the receive
 * buffer and passes new-message and memory reports on through g_pfnNewMessage. Opening a port
 * empties three of the callback slots, so their handlers must be registered after it.
 */
#include "engine/AtCommand.h"

#include "engine/AtReplies.h"
#include "engine/ModemRegistry.h"

#include "plat/kernel.h"

#include <cstdio>
#include <cstring>

std::atomic<WORD> g_bAtBusy{0};
CCallbackSlot<NewMessageCallback> g_pfnNewMessage;
CCallbackSlot<IncomingCallCallback> g_pfnIncomingCall;
CCallbackSlot<CallStateCallback> g_pfnCallState;
CCallbackSlot<SignalLevelCallback> g_pfnSignalLevel;
IProgressStep* g_pProgressWnd = nullptr;

namespace {
CCallbackSlot<ReservedCallback> g_pfnReserved;
// Counts live scopes across all threads. A nested scope that ends takes it from 2 to 1 and leaves
// the flag alone; only the step from 1 to 0 clears it.
std::atomic<int> g_nBusyDepth{0};
} // namespace

// ---- busy flag -----------------------------------------------------------------------

WORD SetAtBusy(WORD b) {
    g_bAtBusy = b;
    return b;
}

WORD IsAtBusy() {
    return g_bAtBusy;
}

DWORD BusyDelay(DWORD dwMs) {
    // Spins on the tick count without sleeping or pumping.
    DWORD start = GetTickCount();
    DWORD passed = 0;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32 ms.
    while ((passed = GetTickCount() - start) < dwMs) {
    }
    return passed;
}

CAtBusyScope::CAtBusyScope() {
    ++g_nBusyDepth;
}

CAtBusyScope::~CAtBusyScope() {
    if (--g_nBusyDepth == 0) SetAtBusy(0);
}

// ---- callback registry -----------------------------------------------------------------

int SetNewMessageCallback(NewMessageCallback pfn) {
    g_pfnNewMessage.Set(pfn);
    return 1;
}
int SetIncomingCallCallback(IncomingCallCallback pfn) {
    g_pfnIncomingCall.Set(pfn);
    return 1;
}
int SetCallStateCallback(CallStateCallback pfn) {
    g_pfnCallState.Set(pfn);
    return 1;
}
int SetSignalLevelCallback(SignalLevelCallback pfn) {
    g_pfnSignalLevel.Set(pfn);
    return 1;
}
int SetReservedCallback(ReservedCallback pfn) {
    g_pfnReserved.Set(pfn);
    return 1;
}

// ---- progress --------------------------------------------------------------------------

BOOL StepProgress() {
    IProgressStep* p = g_pProgressWnd;
    // FALSE means only that no progress window is up, so a wait can use this function without
    // checking first.
    if (!p) return FALSE;
    p->StepIt();
    return TRUE;
}

BOOL StepProgress2() {
    return StepProgress();
}

// ---- receive side ----------------------------------------------------------------------

CString SanitizeMessageText(CString strIn) {
    return CString(at::SanitizeText(strIn.Str()));
}

namespace {

// A new-message report into a record; every field bounded by its width.
void FillReportedMessage(const CString& block, __SMS& sms) {
    // The caller's record arrives uninitialised, and fields not set below, MemType among them,
    // must read as zero.
    std::memset(&sms, 0, sizeof(sms));
    const at::CardMessage m = at::ParseCardMessage("*KVT*NEWMSG:", block.Str());
    sms.SNo = m.msgId;
    sms.MsgID = sms.SNo;
    sms.Type = 2;
    at::CopyField(sms.DatenTime, sizeof(sms.DatenTime), m.stamp);
    at::CopyField(sms.PhoneNum, sizeof(sms.PhoneNum), m.number);
    sms.TID = m.tid;
    sms.Priority = m.priority;
    at::CopyField(sms.Content, sizeof(sms.Content), m.text);
}

} // namespace

void OnComReceive(DWORD /*dwEvtMask*/) {
    CString block;
    if (g_ComThread.CheckUnsolicited("*KVT*MEMCHECK", block)) {
        CString state(at::ParseFirstText("*KVT*MEMCHECK:", block.Str()));
        // A null message marks a memory report, so handlers must test the pointer before using it.
        g_pfnNewMessage.Call(nullptr, state);
    }
    if (g_ComThread.CheckUnsolicited("*KVT*PONG", block)) {
        // keep-alive: dropped
    }
    if (g_ComThread.CheckUnsolicited("*KVT*NEWMSG:", block)) {
        __SMS sms;
        FillReportedMessage(block, sms);
        // The record lives on this stack frame: a handler must copy what it wants to keep before
        // it returns.
        g_pfnNewMessage.Call(&sms, CString());
    }
    if (g_ComThread.CheckUnsolicited("*KVT*REMSG:", block)) {
        // meaning unknown: dropped
    }
}

// ---- port --------------------------------------------------------------------------------

int OpenModemPort(BYTE nPort, DWORD dwBaud) {
    CString name = GetModemFriendlyName(nPort);
    CString path;
    if (!name.IsEmpty())
        path.Format("\\\\.\\%s", static_cast<LPCSTR>(name));
    else
        path.Format("\\\\.\\COM%d", nPort);
    // Emptied before the port opens, so that no report from it reaches a handler left from an
    // earlier session. The signal-level slot keeps its handler.
    g_pfnNewMessage.Set(nullptr);
    g_pfnIncomingCall.Set(nullptr);
    g_pfnCallState.Set(nullptr);
    int r = g_ComThread.OpenPort(path, dwBaud, OnComReceive);
    if (r == 1) return 1;
    g_ComThread.ClosePort();
    return r;
}

void EndVoiceCall() {}
void ResetVoiceCall() {}

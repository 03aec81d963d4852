// The AT exchange layer: busy flag, callback registry, the receive callback that cuts
// unsolicited results out of the receive buffer, the message-text cleaner, the progress
// step of long waits and the opening of the modem's port. Plus every AT command function
// of the modem (set-up, card, short messages, card store, card phone book).
#pragma once

#include "engine/CallbackSlot.h"
#include "engine/ComThread.h"
#include "engine/StoreRecords.h"

#include "plat/classlib.h"
#include "plat/win_types.h"

#include <atomic>
#include <vector>

// ---- callbacks to the main window ------------------------------------------------------

using NewMessageCallback = void (*)(const __SMS* pMsg, CString strMemState);
using SignalLevelCallback = void (*)(int nLevel);
using IncomingCallCallback = void (*)(CString, CString, CString, CString);
using CallStateCallback = void (*)();
using ReservedCallback = void (*)();

extern std::atomic<WORD> g_bAtBusy;
// Setting one of these (nullptr included) waits for its calls in flight on other threads.
extern CCallbackSlot<NewMessageCallback> g_pfnNewMessage;
extern CCallbackSlot<IncomingCallCallback> g_pfnIncomingCall;
extern CCallbackSlot<CallStateCallback> g_pfnCallState;
extern CCallbackSlot<SignalLevelCallback> g_pfnSignalLevel;

WORD SetAtBusy(WORD b);
WORD IsAtBusy();
DWORD BusyDelay(DWORD dwMs);

int SetNewMessageCallback(NewMessageCallback pfn);
int SetIncomingCallCallback(IncomingCallCallback pfn);
int SetCallStateCallback(CallStateCallback pfn);
int SetSignalLevelCallback(SignalLevelCallback pfn);
int SetReservedCallback(ReservedCallback pfn);

// ---- progress window -------------------------------------------------------------------

// What an AT wait needs of the progress window: one step (move the indicator, pump the
// calling thread's window messages). The window layer's progress window implements it
// and publishes itself in g_pProgressWnd for as long as it exists.
class IProgressStep {
public:
    virtual int StepIt() = 0;

protected:
    ~IProgressStep() = default;
};
extern IProgressStep* g_pProgressWnd;

BOOL StepProgress();
BOOL StepProgress2();

// ---- receive side and port -------------------------------------------------------------

void OnComReceive(DWORD dwEvtMask);
CString SanitizeMessageText(CString strIn);
[[nodiscard]] int OpenModemPort(BYTE nPort, DWORD dwBaud);

// End and reset a voice call: the modem has no voice path, so nothing is sent.
void EndVoiceCall();
void ResetVoiceCall();

// ---- busy scope ----------------------------------------------------------------------------

// Held by every command function: when the outermost one returns, the busy flag is
// cleared, so the signal poll never stays paused after an exchange has ended.
class CAtBusyScope {
public:
    CAtBusyScope();
    ~CAtBusyScope();
    CAtBusyScope(const CAtBusyScope&) = delete;
    CAtBusyScope& operator=(const CAtBusyScope&) = delete;
};

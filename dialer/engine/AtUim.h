// Card status and card-code commands (PIN, PUK).
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

// The card status, in the order of the "*QX*UIMSTATUS" reply fields.
struct __UIMStatus {
    int nCardPresent;
    int nPinEnabled;
    int nPinRetry;
    int nReady; // message slots of the card's store; 0 while the card is not ready
    int nPukRetry;
    int nExtra1;
    int nExtra2;
};

// 1 when the record was filled, else 0 and the record untouched.
int GetUimStatus(__UIMStatus* pStatus);
// The same query, telling a refusal from silence: 1 filled, -1 ERROR, 0 no answer (time-out,
// port closed, modem detached).
int QueryUimStatus(__UIMStatus* pStatus);
// Field 0 of the reply (non-zero = accepted); 0 on ERROR, time-out, or a code that is
// not all digits (then nothing is written).
[[nodiscard]] int VerifyPin(CString strPin);
[[nodiscard]] int VerifyPuk(CString strPuk, CString strNewPin);
[[nodiscard]] int SetPinEnable(CString strPin, int bEnable);
[[nodiscard]] int ChangePin(CString strOldPin, CString strNewPin);

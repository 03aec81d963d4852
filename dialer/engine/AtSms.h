// Sending short messages.
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

// Teleservice ids of a message (its tid): a page, which carries only a call-back number,
// and a text message.
inline constexpr const char* kTidPage = "4097";
inline constexpr const char* kTidText = "4098";

// The cause code of the modem's acknowledgement (1 success); -2 when the acknowledgement
// wait was stopped because no progress window exists; 0 when the command was refused,
// a wait ended without a result, or a field could not be sent safely (nothing written).
[[nodiscard]] int SendSms(int nMsgId, CString strTo, CString strTid, CString strText, int nPriority,
                          int nAck);
// Always 1.
int SetMultiSend(int nCount);

#include "engine/AtSms.h"

#include "engine/AtExchange.h"

#include "plat/kernel.h"

#include <algorithm>

namespace {
constexpr DWORD kAckPauseMs = 2000;
constexpr DWORD kPauseStepMs = 100;

// The pause after a send. The progress window steps through it, so the windows are served
// meanwhile as during the waits.
void AckPause() {
    const ULONGLONG end = GetTickCount64() + kAckPauseMs;
    for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(end - now, kPauseStepMs)));
        StepProgress();
    }
}
} // namespace

int SendSms(int nMsgId, CString strTo, CString strTid, CString strText, int nPriority, int nAck) {
    CAtBusyScope busy;
    // Outside text never ends the command or shifts its fields: the number and the
    // teleservice are checked, the text (the last field) loses its CRs and control bytes.
    std::string to;
    if (!at::CleanNumber(strTo.Str(), to) || !at::IsDigits(strTid.Str())) return 0;
    std::string text = at::SanitizeText(strText.Str());

    CString cmd;
    cmd.Format("AT*KVT*PRIMO=%d,%s,%d,%s,%d,%s\r\n", nMsgId, to.c_str(), nAck, strTid.GetString(),
               nPriority, text.c_str());
    g_ComThread.SetWaitCount(150);
    CString reply;
    if (at::Exchange(cmd, "AT*KVT*PRIMO", reply) != 1) return 0;

    // Only this message's acknowledgement counts; a late one of an earlier message is
    // dropped from the buffer.
    g_ComThread.SetWaitCount(400);
    auto ours = [nMsgId](const std::string& block) {
        return !at::ReplyFields("*KVT*MOACK", block).empty() &&
               at::ParseMessageAck(block).msgId == nMsgId;
    };
    int r = g_ComThread.WaitResponseFiltered("*KVT*MOACK", reply, TRUE, StepProgress, ours);
    if (r == -2) return -2;
    if (r == 1) {
        AckPause();
        return at::ParseMessageAck(reply.Str()).cause;
    }
    AckPause();
    return 0;
}

int SetMultiSend(int nCount) {
    CAtBusyScope busy;
    CString cmd;
    cmd.Format("AT*KVT*MULTISEND=%d\r\n", nCount);
    at::Exchange(cmd, "AT*KVT*MULTISEND");
    SetAtBusy(0);
    return 1;
}

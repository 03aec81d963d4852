/*
 * Finds and reads one card message by its delete position. The count is asked first, because
 * positions run from the newest message and reads from the oldest, so one can be turned into the
 * other only with the total.
 */
#include "engine/AtMtPosition.h"

#include "engine/AtExchange.h"
#include "engine/AtSmsStore.h"

#include <cstring>

int ReadMtMessageAt(int nPosition, __SMS& sms) {
    CAtBusyScope busy;
    CString reply;
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) != 1) return -1;
    const int count = at::CardRecordCount(at::ParseFirstNumber("*KVT*MTCNT", reply.Str()));
    if (nPosition < 0 || nPosition >= count) return 0;
    // Reads count from the oldest message.
    CString cmd;
    // With 5 messages, position 0 reads index 4 and position 4 reads index 0.
    cmd.Format("AT*KVT*READMT=%d\r\n", count - 1 - nPosition);
    if (at::Exchange(cmd, "AT*KVT*READMT", reply, FALSE, StepProgress) != 1) return -1;
    const at::CardMessage m = at::ParseCardMessage("*KVT*READMT", reply.Str());
    std::memset(&sms, 0, sizeof sms);
    sms.SNo = nPosition;
    sms.MsgID = m.msgId;
    at::CopyField(sms.DatenTime, sizeof sms.DatenTime, m.stamp);
    at::CopyField(sms.PhoneNum, sizeof sms.PhoneNum, m.number);
    sms.TID = m.tid;
    sms.Priority = m.priority;
    at::CopyField(sms.Content, sizeof sms.Content, m.text);
    sms.Type = 2;
    sms.MemType = 0;
    return 1;
}

#include "engine/AtSmsStore.h"

#include "engine/AtExchange.h"
#include "engine/Tavi5900DB.h"

#include "plat/kernel.h"

#include <algorithm>
#include <cstring>
#include <functional>

CList<__SMS, __SMS&> g_UimSmsList(10);

namespace {

constexpr int kLockTries = 15;
constexpr int kLockSteps = 1000;
constexpr DWORD kLockPauseMs = 1000;
const char* const kUnlock = "AT*KVT*NOTI=SMS_UNLOCK\r\n";

bool ChannelUp() {
    return g_ComThread.IsOpen() && g_bModemAttached;
}

// Fills the work record from a card message reply; every field bounded by its width.
void FillCardMessage(const at::CardMessage& m, __SMS& sms) {
    sms.MsgID = m.msgId;
    at::CopyField(sms.DatenTime, sizeof(sms.DatenTime), m.stamp);
    at::CopyField(sms.PhoneNum, sizeof(sms.PhoneNum), m.number);
    sms.TID = m.tid;
    sms.Priority = m.priority;
    at::CopyField(sms.Content, sizeof(sms.Content), m.text);
    sms.Type = 2;
    sms.MemType = 0;
}

// Reads one card message into the work record; the wait's result (1 when read), or -1
// when the reply does not carry the whole record with a numeric index: such a read is a
// failed one, never an empty message. The walk learns from 0 that the modem is silent.
int ReadCardMessage(LPCSTR pszCmd, LPCSTR pszAwaited, LPCSTR pszReply, int nIndex, __SMS& sms,
                    at::CardMessage* pRecord = nullptr) {
    CString cmd, reply;
    cmd.Format("%s=%d\r\n", pszCmd, nIndex);
    const int r = at::Exchange(cmd, pszAwaited, reply, FALSE, StepProgress);
    if (r != 1) return r;
    at::CardMessage m;
    if (!at::ParseCardRecord(pszReply, reply.Str(), m)) return -1;
    FillCardMessage(m, sms);
    if (pRecord) *pRecord = std::move(m);
    return 1;
}

// The card's message at a card index (counted from the oldest), as a whole record.
int ReadCardRecord(int nIndex, at::CardMessage& m) {
    __SMS sms;
    std::memset(&sms, 0, sizeof(sms));
    return ReadCardMessage("AT*KVT*READMT", "AT*KVT*READMT", "*KVT*READMT", nIndex, sms, &m);
}

bool SameMessage(const at::CardMessage& a, const at::CardMessage& b) {
    return a.stamp == b.stamp && a.number == b.number && a.text == b.text && a.tid == b.tid &&
           a.priority == b.priority;
}

// Tries at deleting one message while messages keep arriving under it.
constexpr int kDeleteTries = 3;

// A message count from an "*KVT*MTCNT" reply, no more than a card holds.
int CardCount(const CString& reply) {
    return at::CardRecordCount(at::ParseFirstNumber("*KVT*MTCNT", reply.Str()));
}

int SaveToStore(const __SMS& sms, int nRevType) {
    if (!g_pMainStoreDB) return DB_ERROR;
    return g_pMainStoreDB->SaveSMS(2, CardStampToStoreTime(sms.DatenTime), sms.PhoneNum,
                                   sms.Content, 0, sms.MsgID, sms.TID, sms.Priority, 0, nRevType);
}

} // namespace

CString CardStampToStoreTime(const CString& t) {
    CString s;
    s.Format("%s-%s-%s %s:%s:%s", t.Mid(0, 4).GetString(), t.Mid(4, 2).GetString(),
             t.Mid(6, 2).GetString(), t.Mid(8, 2).GetString(), t.Mid(10, 2).GetString(),
             t.Mid(12, 2).GetString());
    return s;
}

int LockSmsStore(BOOL bProgress) {
    if (!ChannelUp()) return 0;
    CAtBusyScope busy;
    for (int i = 0; i < kLockTries; ++i) {
        if (!ChannelUp()) return 0;
        g_ComThread.SetWaitCount(kLockSteps);
        CString reply;
        if (at::Exchange("AT*KVT*NOTI=SMS_LOCK\r\n", "AT*KVT*NOTI", reply, FALSE,
                         bProgress ? StepProgress : nullptr) == 1) {
            if (at::ParseFirstText("*KVT*NOTI", reply.Str()) == "1") {
                SetAtBusy(0);
                return 1;
            }
        }
        Sleep(kLockPauseMs);
    }
    SetAtBusy(0);
    return 0;
}

void UnlockSmsStore() {
    CAtBusyScope busy;
    at::Exchange(kUnlock, "AT*KVT*NOTI");
    SetAtBusy(0);
}

int GetMtCount() {
    CAtBusyScope busy;
    if (!LockSmsStore(FALSE)) return 0;
    g_UimSmsList.RemoveAll();
    CString reply;
    int count = 0;
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) == 1)
        count = at::ParseFirstNumber("*KVT*MTCNT", reply.Str());
    at::Exchange(kUnlock, "AT*KVT*NOTI");
    SetAtBusy(0);
    return count;
}

int GetNewMtCount(int* pnNew, int* pbFull) {
    CAtBusyScope busy;
    CString reply;
    if (at::Exchange("AT*KVT*NEWMTCNT\r\n", "AT*KVT*NEWMTCNT", reply) == 1) {
        const at::NewMessageCounts counts = at::ParseNewMessageCounts(reply.Str());
        if (pnNew) *pnNew = counts.nNew;
        if (pbFull) *pbFull = counts.nFull;
    }
    return 1;
}

int InitNewMt() {
    CAtBusyScope busy;
    at::Exchange("AT*KVT*INITNEWMT\r\n", "AT*KVT*INITNEWMT");
    SetAtBusy(0);
    return 1;
}

int AddMtMessage(CString strMsgId, CString strDateTime, CString strNumber, CString strTid,
                 CString strPriority, CString strText) {
    CAtBusyScope busy;
    // Every field but the text must be plain digits (a number may carry + * #); the
    // text loses CRs and control bytes.
    std::string number;
    if (!at::IsSignedNumber(strMsgId.Str()) || !at::IsDigits(strDateTime.Str()) ||
        !at::CleanNumber(strNumber.Str(), number) || !at::IsDigits(strTid.Str()))
        return 0;
    int prio = 1;
    if (strPriority == "Urgent")
        prio = 2;
    else if (strPriority == "Emergency")
        prio = 3;
    std::string text = at::SanitizeText(strText.Str());
    CString cmd, reply;
    cmd.Format("AT*KVT*ADDMT=%s,%s,%s,%s,%d,%s\r\n\r\n", strMsgId.GetString(),
               strDateTime.GetString(), number.c_str(), strTid.GetString(), prio, text.c_str());
    if (at::Exchange(cmd, "AT*KVT*ADDMT", reply, FALSE, StepProgress) != 1) return 0;
    return at::ParseFirstNumber("*KVT*ADDMT:", reply.Str());
}

int DeleteMtMessage(int nIndex) {
    CAtBusyScope busy;
    CString cmd, reply;
    const char* prefix;
    if (nIndex == -1) {
        cmd = "AT*KVT*DELALLMT\r\n";
        prefix = "AT*KVT*DELALLMT";
    } else {
        cmd.Format("AT*KVT*DELMT=%d\r\n", nIndex);
        prefix = "AT*KVT*DELMT";
    }
    if (at::Exchange(cmd, prefix, reply, FALSE, StepProgress) != 1) return 0;
    return at::ParseFirstText(prefix + 2, reply.Str()) == "1" ? 1 : 0;
}

int AckMtMessage() {
    CAtBusyScope busy;
    CString reply;
    at::Exchange("AT*KVT*MTACK=0\r\n", "AT*KVT*MTACK", reply, TRUE);
    SetAtBusy(0);
    return 1;
}

int ReadAllMtMessages(int /*nReserved*/) {
    CAtBusyScope busy;
    if (!LockSmsStore(TRUE)) return 0;
    __SMS sms;
    std::memset(&sms, 0, sizeof(sms));
    g_UimSmsList.RemoveAll();
    CString reply;
    int count = 0;
    int r = at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply);
    if (r == 1) count = CardCount(reply);
    if (r != 1 || count == 0) {
        at::Exchange("AT*KVT*NOTI=SMS_UNLOCK,0\r\n", "AT*KVT*NOTI");
        return r == 1 ? 1 : 0;
    }
    at::CardWalk walk;
    int complete = 1;
    for (int i = 0; i < count; ++i) {
        const int r =
            ReadCardMessage("AT*KVT*READMT", "AT*KVT*READMT", "*KVT*READMT", count - 1 - i, sms);
        if (walk.Ends(r)) {
            complete = 0;
            break;
        }
        if (r != 1) {
            complete = 0;
            continue;
        }
        sms.SNo = i;
        g_UimSmsList.AddTail(sms);
    }
    at::Exchange(kUnlock, "AT*KVT*NOTI");
    SetAtBusy(0);
    return complete;
}

int ReadNewMtMessages(int nCount, std::vector<int>* pStored) {
    CAtBusyScope busy;
    __SMS sms;
    std::memset(&sms, 0, sizeof(sms));
    nCount = at::CardRecordCount(nCount);
    at::CardWalk walk;
    for (int i = 0; i < nCount; ++i) {
        int idx = nCount - 1 - i;
        const int r =
            ReadCardMessage("AT*KVT*READNEWMT", "AT*KVT*READNEWMT", "*KVT*READNEWMT", idx, sms);
        if (walk.Ends(r)) break;
        if (r != 1 || !g_pMainStoreDB) continue;
        // A message whose delete went unanswered last time is still on the card: stored
        // already, it is not stored twice, and may leave the card now.
        const int same = g_pMainStoreDB->CountSameSMS(2, CardStampToStoreTime(sms.DatenTime),
                                                      sms.PhoneNum, sms.Content);
        // Its place on the card is the index it carries (a new message need not be one of
        // the newest); one seen twice is not given for a delete.
        if ((same > 0 || (same == 0 && SaveToStore(sms, SMS_REV_NEW) == DB_OK)) && pStored &&
            sms.MsgID >= 0 &&
            std::find(pStored->begin(), pStored->end(), sms.MsgID) == pStored->end())
            pStored->push_back(sms.MsgID);
    }
    return 1;
}

int CountMtMessages() {
    CAtBusyScope busy;
    CString reply;
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) != 1) return -1;
    return CardCount(reply);
}

int DeleteMtMessagesAt(std::vector<int> indexes, int nTotal) {
    std::sort(indexes.begin(), indexes.end(), std::greater<int>());
    int nDeleted = 0;
    for (int idx : indexes) {
        if (idx < 0 || idx >= nTotal) continue;
        if (DeleteMtMessage(nTotal - nDeleted - 1 - idx) != 1) break;
        ++nDeleted;
    }
    return nDeleted;
}

int ImportMtMessages(int* pnCount, std::vector<at::CardMessage>* pOnPc, int* pnStored) {
    CAtBusyScope busy;
    __SMS sms;
    std::memset(&sms, 0, sizeof(sms));
    CString reply;
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) != 1) return 0;
    const int count = CardCount(reply);
    if (pnCount) *pnCount = count;
    // Every message must be read and be safe in the PC store for the import to be whole;
    // one that is not stays on the card. Arrivals meanwhile become the newest, past the
    // indexes read here.
    int complete = 1;
    int stored = 0;
    std::vector<bool> taken(static_cast<size_t>(count), false);
    at::CardWalk walk;
    for (int i = 0; i < count; ++i) {
        at::CardMessage m;
        const int r = ReadCardMessage("AT*KVT*READMT", "AT*KVT*READMT", "*KVT*READMT",
                                      count - 1 - i, sms, &m);
        if (r != 1) complete = 0;
        if (walk.Ends(r)) break;
        if (r != 1) continue;
        if (!g_pMainStoreDB) {
            complete = 0;
            continue;
        }
        // Its place on the card, for the delete, is the index it carries; one out of
        // range or seen twice is kept on the PC but not deleted by a guess.
        const int idx = m.msgId;
        const bool placed = idx >= 0 && idx < count && !taken[static_cast<size_t>(idx)];
        if (placed) taken[static_cast<size_t>(idx)] = true;
        // A failed duplicate count stores nothing: better a message left on the card
        // than a duplicate or a loss.
        const int same = g_pMainStoreDB->CountSameSMS(2, CardStampToStoreTime(sms.DatenTime),
                                                      sms.PhoneNum, sms.Content);
        bool safe = same > 0;
        if (same == 0 && SaveToStore(sms, SMS_REV_IMPORTED) == DB_OK) {
            safe = true;
            ++stored;
        }
        if (safe && placed) {
            if (pOnPc) pOnPc->push_back(std::move(m));
        } else {
            complete = 0;
        }
    }
    if (pnStored) *pnStored = stored;
    return complete;
}

int DeleteCardMessages(std::vector<at::CardMessage> messages) {
    if (messages.empty()) return 0;
    CAtBusyScope busy;
    std::sort(messages.begin(), messages.end(),
              [](const at::CardMessage& a, const at::CardMessage& b) { return a.msgId > b.msgId; });
    int n = CountMtMessages();
    if (n < 0) return 0;
    int nDeleted = 0;
    for (const at::CardMessage& want : messages) {
        bool gone = false;
        for (int t = 0; t < kDeleteTries && !gone; ++t) {
            // The index must still hold the message read there.
            at::CardMessage now;
            if (want.msgId < 0 || want.msgId >= n || ReadCardRecord(want.msgId, now) != 1 ||
                now.msgId != want.msgId || !SameMessage(now, want))
                return nDeleted;
            // Deletes count from the newest.
            if (DeleteMtMessage(n - 1 - want.msgId) != 1) return nDeleted;
            const int after = CountMtMessages();
            // Answered as deleted; whether a message came in first is not known.
            if (after < 0) return nDeleted + 1;
            const bool plain = after == n - 1;
            n = after;
            if (plain) {
                gone = true;
                break;
            }
            // Something arrived meanwhile: the delete took this message, or, when the
            // arrival came first, the one after it; then it is tried again.
            if (ReadCardRecord(want.msgId, now) != 1) return nDeleted + 1;
            gone = now.msgId != want.msgId || !SameMessage(now, want);
        }
        if (!gone) return nDeleted;
        ++nDeleted;
    }
    return nDeleted;
}

int AtReservedQuery() {
    return 0;
}
void AtReservedCommand() {}

#include "AtSmsStore.h"

#include "AtExchange.h"
#include "Tavi5900DB.h"

#include "plat/kernel.h"

#include <cstring>

CList<__SMS, __SMS&> g_UimSmsList(10);

namespace {

constexpr int kLockTries = 15;
constexpr int kLockSteps = 1000;
constexpr DWORD kLockPauseMs = 1000;
const char* const kUnlock = "AT*KVT*NOTI=SMS_UNLOCK\r\n";

bool ChannelUp() {
    return g_ComThread.m_bOpen && g_bModemAttached;
}

// Fills the work record from the last parse of a card message reply (nMax 6).
void FillCardMessage(__SMS& sms) {
    sms.MsgID = at::FieldInt(0);
    at::CopyField(sms.DatenTime, sizeof(sms.DatenTime), at::FieldText(1));
    at::CopyField(sms.PhoneNum, sizeof(sms.PhoneNum), at::TrimLeft(at::FieldText(2)));
    sms.TID = at::FieldInt(3);
    sms.Priority = at::FieldInt(4);
    std::string text = at::FieldText(5);
    text = text.size() > 4 ? text.substr(0, text.size() - 4) : std::string();
    at::CopyField(sms.Content, sizeof(sms.Content), at::SanitizeText(text));
    sms.Type = 2;
    sms.MemType = 0;
}

// Reads one card message into the work record; false when the read did not end with OK.
bool ReadCardMessage(LPCSTR pszCmd, LPCSTR pszAwaited, LPCSTR pszReply, int nIndex, __SMS& sms) {
    CString cmd, reply;
    cmd.Format("%s=%d\r\n", pszCmd, nIndex);
    if (at::Exchange(cmd, pszAwaited, reply, FALSE, StepProgress) != 1) return false;
    g_ComThread.ParseResponse(pszReply, reply, 6);
    FillCardMessage(sms);
    return true;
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
            g_ComThread.ParseResponse("*KVT*NOTI", reply, 0);
            if (g_ComThread.GetField(0) == "1") {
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
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) == 1) {
        g_ComThread.ParseResponse("*KVT*MTCNT", reply, 0);
        count = at::FieldInt(0);
    }
    at::Exchange(kUnlock, "AT*KVT*NOTI");
    SetAtBusy(0);
    return count;
}

int GetNewMtCount(int* pnNew, int* pbFull) {
    CAtBusyScope busy;
    CString reply;
    if (at::Exchange("AT*KVT*NEWMTCNT\r\n", "AT*KVT*NEWMTCNT", reply) == 1) {
        g_ComThread.ParseResponse("*KVT*NEWMTCNT", reply, 0);
        if (pnNew) *pnNew = at::FieldInt(0);
        if (pbFull) *pbFull = at::FieldInt(1);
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
    g_ComThread.ParseResponse("*KVT*ADDMT:", reply, 0);
    return at::FieldInt(0);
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
    g_ComThread.ParseResponse(prefix + 2, reply, 0);
    return g_ComThread.GetField(0) == "1" ? 1 : 0;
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
    if (r == 1) {
        g_ComThread.ParseResponse("*KVT*MTCNT", reply, 0);
        count = at::FieldInt(0);
    }
    if (r != 1 || count == 0) {
        at::Exchange("AT*KVT*NOTI=SMS_UNLOCK,0\r\n", "AT*KVT*NOTI");
        return r == 1 ? 1 : 0;
    }
    int complete = 1;
    for (int i = 0; i < count; ++i) {
        if (!ReadCardMessage("AT*KVT*READMT", "AT*KVT*READMT", "*KVT*READMT", count - 1 - i, sms)) {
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
    for (int i = 0; i < nCount; ++i) {
        int idx = nCount - 1 - i;
        if (!ReadCardMessage("AT*KVT*READNEWMT", "AT*KVT*READNEWMT", "*KVT*READNEWMT", idx, sms))
            continue;
        if (SaveToStore(sms, SMS_REV_NEW) == DB_OK && pStored) pStored->push_back(idx);
    }
    return 1;
}

int ImportMtMessages(int* pnCount, std::vector<int>* pStored) {
    CAtBusyScope busy;
    __SMS sms;
    std::memset(&sms, 0, sizeof(sms));
    CString reply;
    int count = 0;
    if (at::Exchange("AT*KVT*MTCNT\r\n", "AT*KVT*MTCNT", reply) == 1) {
        g_ComThread.ParseResponse("*KVT*MTCNT", reply, 0);
        count = at::FieldInt(0);
        if (pnCount) *pnCount = count;
    }
    for (int i = 0; i < count; ++i) {
        int idx = count - 1 - i;
        if (!ReadCardMessage("AT*KVT*READMT", "AT*KVT*READMT", "*KVT*READMT", idx, sms)) continue;
        if (!g_pMainStoreDB) continue;
        // A failed duplicate count stores nothing: better a message left on the card
        // than a duplicate or a loss.
        int same = g_pMainStoreDB->CountSameSMS(2, CardStampToStoreTime(sms.DatenTime),
                                                sms.PhoneNum, sms.Content);
        if (same > 0) {
            if (pStored) pStored->push_back(idx);
        } else if (same == 0) {
            if (SaveToStore(sms, SMS_REV_IMPORTED) == DB_OK && pStored) pStored->push_back(idx);
        }
    }
    return 1;
}

int AtReservedQuery() {
    return 0;
}
void AtReservedCommand() {}

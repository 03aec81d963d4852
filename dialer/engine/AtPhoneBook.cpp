#include "engine/AtPhoneBook.h"

#include "engine/AtExchange.h"
#include "engine/AtSmsStore.h"
#include "engine/GlobalConfig.h"

CList<__PhoneBook, __PhoneBook&> g_UimPhoneBookList(10);
CList<__PhoneBook, __PhoneBook&> g_PhonePhoneBookList(10);
BOOL g_bUimPhoneBookComplete = FALSE;

namespace {

// A write or delete reply counts only when it names no failure.
bool ReplySaysDone(int r, const CString& reply) {
    return r == 1 && reply.Find("Invalid Address") < 0 && reply.Find("WRITE ERROR") < 0;
}

} // namespace

int ReadPhoneBook(int nStorage) {
    CAtBusyScope busy;
    if (!LockSmsStore(TRUE)) return 0;
    CList<__PhoneBook, __PhoneBook&>& list =
        nStorage == 0 ? g_UimPhoneBookList : g_PhonePhoneBookList;
    list.RemoveAll();
    if (nStorage == 0) g_bUimPhoneBookComplete = FALSE;
    CString reply;
    if (at::Exchange("AT*QX*PBMS\r\n", "AT*QX*PBMS", reply) != 1) {
        UnlockSmsStore();
        return 0;
    }
    // No more slots than a card holds, whatever the modem says.
    const int size = at::CardRecordCount(at::ParseFirstNumber("*QX*PBMS", reply.Str()));
    g_Config.m_nUimPbSize = size;
    // Every slot is read, a book of one slot included, until the modem stops answering. A
    // slot left unread makes the read incomplete: a write must not take it for free.
    at::CardWalk walk;
    bool complete = true;
    for (int i = 0; i < size; ++i) {
        CString cmd;
        cmd.Format("AT*QX*PBR=%d\r\n", i);
        g_ComThread.WriteCommand(cmd);
        g_ComThread.SetWaitCount(150);
        const int r = g_ComThread.WaitResponse("AT*QX*PBR", reply, FALSE, StepProgress);
        if (r != 1) complete = false;
        if (walk.Ends(r)) break;
        if (r != 1) continue;
        const at::PhoneBookSlot slot = at::ParsePhoneBookSlot(reply.Str());
        if (slot.empty) continue;
        __PhoneBook entry;
        entry.nStorage = nStorage;
        entry.nIndex = slot.index;
        entry.strName = CString(slot.name);
        entry.strNumber = CString(slot.number);
        list.AddTail(entry);
    }
    UnlockSmsStore();
    if (!complete) {
        list.RemoveAll();
        return 0;
    }
    if (nStorage == 0) g_bUimPhoneBookComplete = TRUE;
    return 1;
}

int WritePhoneBookEntry(int /*nStorage*/, const __PhoneBook& entry, BOOL bProgress) {
    CAtBusyScope busy;
    std::string number;
    if (!at::IsPlainField(entry.strName.Str()) || !at::CleanNumber(entry.strNumber.Str(), number))
        return 0;
    if (!LockSmsStore(bProgress)) return 0;
    CString cmd, reply;
    cmd.Format("AT*QX*PBW=%d,%s,%s\r\n", entry.nIndex, entry.strName.GetString(), number.c_str());
    int r = at::Exchange(cmd, "AT*QX*PBW", reply, FALSE, bProgress ? StepProgress : nullptr);
    UnlockSmsStore();
    return ReplySaysDone(r, reply) ? 1 : 0;
}

int DeletePhoneBookEntry(int /*nStorage*/, int nIndex) {
    CAtBusyScope busy;
    // The delete's wait steps the progress window; so does the lock's, when one is up, or a
    // modem that does not answer the lock would leave every window unserved for minutes.
    if (!LockSmsStore(g_pProgressWnd ? TRUE : FALSE)) return 0;
    CString cmd, reply;
    if (nIndex < 0)
        cmd = "AT*QX*PBD=ALL\r\n";
    else
        cmd.Format("AT*QX*PBD=%d\r\n", nIndex);
    int r = at::Exchange(cmd, "AT*QX*PBD", reply, FALSE, StepProgress);
    UnlockSmsStore();
    return ReplySaysDone(r, reply) ? 1 : 0;
}

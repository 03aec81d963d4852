// The card's message store: lock, counts, reads into the card list or the PC store,
// add, delete, acknowledge.
#pragma once

#include "engine/StoreRecords.h"

#include "plat/classlib.h"
#include "plat/win_types.h"

#include <vector>

class Tavi5900DB;

// The card's messages as ReadAllMtMessages last read them, in reading order.
extern CList<__SMS, __SMS&> g_UimSmsList;

[[nodiscard]] int LockSmsStore(BOOL bProgress);
void UnlockSmsStore();
int GetMtCount();
int GetNewMtCount(int* pnNew, int* pbFull);
int InitNewMt();
// Field 0 of the reply (4 = stored); 0 on failure or when a field cannot be sent safely.
int AddMtMessage(CString strMsgId, CString strDateTime, CString strNumber, CString strTid,
                 CString strPriority, CString strText);
[[nodiscard]] int DeleteMtMessage(int nIndex);
int AckMtMessage();
// 1 when every message of the card was read into g_UimSmsList; 0 when the store lock was
// refused (the list is unchanged), the count failed or a message could not be read.
int ReadAllMtMessages(int nReserved);
// pStored, when given, receives the card indexes whose messages are now in the PC store
// (stored by this call, or already there as duplicates), so that the caller deletes only
// those from the card. Neither stores a message the PC store already holds (same time,
// number and text). ReadNewMtMessages always returns 1. ImportMtMessages returns 1 when
// the count and every message's read and store went through, 0 otherwise (*pnCount is
// written only when the count was read).
int ReadNewMtMessages(int nCount, std::vector<int>* pStored = nullptr);
int ImportMtMessages(int* pnCount, std::vector<int>* pStored = nullptr);
int AtReservedQuery();
void AtReservedCommand();

// "YYYY-MM-DD hh:mm:ss" from the card's 14-digit stamp (short stamps give short pieces).
CString CardStampToStoreTime(const CString& strStamp);

// The card's message store: lock, counts, reads into the card list or the PC store,
// add, delete, acknowledge.
#pragma once

#include "engine/AtReplies.h"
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
// pStored, when given, receives the card indexes (counted from the oldest message) of the
// messages now in the PC store (stored by this call, or already there as duplicates), so
// that the caller deletes only those from the card (DeleteMtMessagesAt). Neither stores a
// message the PC store already holds (same time, number and text). ReadNewMtMessages
// always returns 1.
int ReadNewMtMessages(int nCount, std::vector<int>* pStored = nullptr);
// Reads every message of the card (the caller holds the lock) and stores in the PC store
// those it does not hold yet (same time, number and text). *pnCount receives the card's
// count when counted, *pnStored the number stored now; pOnPc each message read that the PC
// store now holds (stored now or before) and whose card index is known, for
// DeleteCardMessages. Returns 1 when the count and every read and store went through, 0
// otherwise.
int ImportMtMessages(int* pnCount, std::vector<at::CardMessage>* pOnPc = nullptr,
                     int* pnStored = nullptr);
// Deletes the given messages from the card (the caller holds the lock), each by the card
// index it was read at, highest first. Each delete follows a fresh count and a read showing
// the same message still at its index, and a count after it tells whether a message came
// in meanwhile (then the one deleted may have been a newer one, and this one is tried
// again). Stops at the first failure. Returns the number deleted.
int DeleteCardMessages(std::vector<at::CardMessage> messages);
// The number of messages on the card, with the lock held by the caller; -1 when the count
// failed.
int CountMtMessages();
// Deletes from the card the messages of the given card indexes, counted from the oldest of
// nTotal, highest first (the deletes count from the newest, so the lower ones stay where
// they were); an index outside the card is passed by. Stops at the first delete that
// fails: whether it happened is not known, and a guessed position could name a message the
// PC does not have. Returns the number deleted.
int DeleteMtMessagesAt(std::vector<int> indexes, int nTotal);
int AtReservedQuery();
void AtReservedCommand();

// "YYYY-MM-DD hh:mm:ss" from the card's 14-digit stamp (short stamps give short pieces).
CString CardStampToStoreTime(const CString& strStamp);

// The card message at a delete position: a delete or a move reads it first, so that it acts
// only on the message the user chose.
#pragma once

#include "engine/StoreRecords.h"

// Reads the message that "AT*KVT*DELMT=nPosition" would delete (positions count from the
// newest message), with the card-store lock held by the caller. 1 when it was read into sms;
// 0 when the card holds no message at that position; -1 when the count or the read got no
// usable answer.
int ReadMtMessageAt(int nPosition, __SMS& sms);

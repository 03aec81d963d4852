// One row of the message box's list as the copy and move between PC and card read it.
#pragma once
#include "plat/classlib.h"
#include "ui/CommonList.h"

struct MsgBoxRow {
    CString date, number, text, msgId, tid, priority, ack;
    int key = 0, storage = 0; // storage 1: a message of the PC
};

// Row r of the list in the message layout.
MsgBoxRow ReadMsgBoxRow(CCommonList& list, int r);
// The number of a priority word: 1 "Normal", 2 "Urgent", 3 "Emergency", else 0.
int MsgPriorityNumber(const CString& strWord);

// The older copy of the selected card messages of the message box to the PC inbox.
#include "messages/MsgBoxRow.h"
#include "messages/unused/ChildDlgPages.h"

#include "engine/Tavi5900DB.h"

#include <cstdlib>

void CChildDlgPages::OnBnClickedCopyToPcOld() {
    for (int r = m_List.GetItemCount() - 1; r >= 0; --r) {
        if (!(m_List.GetItemState(r, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        const MsgBoxRow d = ReadMsgBoxRow(m_List, r);
        // A PC row is in the inbox already. A failed count (-1) is not "not there": the
        // run stops and nothing is stored on a guess.
        int same = 1;
        if (d.storage != 1)
            same = g_pMainStoreDB
                       ? g_pMainStoreDB->CountSameSMS(SMS_TYPE_RECEIVED, d.date, d.number, d.text)
                       : -1;
        if (same > 0) {
            MessageBox("The same message exists in the PC inbox", nullptr, MB_OK);
            return;
        }
        if (same < 0 ||
            g_pMainStoreDB->SaveSMS(SMS_TYPE_RECEIVED, d.date, d.number, d.text, 0, atoi(d.msgId),
                                    atoi(d.tid), MsgPriorityNumber(d.priority), atoi(d.ack),
                                    SMS_REV_COPIED) != DB_OK) {
            MessageBox("Copy failed.", nullptr, MB_OK | MB_ICONWARNING);
            return;
        }
    }
    MessageBox("Message copied to PC inbox", nullptr, MB_OK);
    if (const int folder = ActiveFolder()) LoadMessages(folder);
}

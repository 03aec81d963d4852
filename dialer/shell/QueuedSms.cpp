// Sending the messages written during a data session, once the modem is back.
#include "engine/AtSms.h"
#include "engine/ResString.h"
#include "messages/SmsRules.h"
#include "res/resource.h"
#include "shell/ZendalDlg.h"

#include <vector>

// Sends the queued messages one after another and records each result in the database, behind a
// progress window that can cancel between two messages. The main window stays disabled from the
// count until the summary has been shown and new card messages have been read. Each row is marked
// with its own result, so a cancel leaves the remaining rows unmarked.
LRESULT CZendalDlg::OnSendQueuedSms(WPARAM, LPARAM) {
    int nOk = 0, nFailed = 0, nShown = 0;
    BOOL bCancelled = FALSE;
    CString strCause;
    // Every queued row, whatever its time: rows left by a cancel or an unplug go too.
    const CString strSince;
    int nCount = m_DB.CountDialupSMS(strSince);
    EnableWindow(FALSE);
    int nTotal = 0;
    if (nCount > 0 && m_DB.SelectDialupSMS(strSince) == DB_OK) {
        std::vector<__SMSContentOnDialup> rows;
        // The rows move into a local vector and the shared list is emptied before the first send,
        // so the loop doesn't depend on that list.
        for (POSITION pos = g_SmsOnDialupList.GetHeadPosition(); pos;)
            rows.push_back(g_SmsOnDialupList.GetNext(pos));
        g_SmsOnDialupList.RemoveAll();
        nTotal = static_cast<int>(rows.size());
        CEZSnakeWnd progress(this, LoadResString(IDS_SEND_PROGRESS_TITLE), TRUE);
        progress.BeginModal("Progress");
        progress.CenterWindow(this);
        if (nTotal > 1) SetMultiSend(nTotal);
        for (const __SMSContentOnDialup& row : rows) {
            ++nShown;
            progress.SetText("Sending message to %s. Total %d/%d", row.PhoneNum, nShown, nTotal);
            int r = SendSms(row.MsgID, row.PhoneNum, row.TID, row.Content, row.Priority,
                            row.DeliveryAck);
            // Only the network's "success" is a success.
            if (r == 1) {
                ++nOk;
            } else {
                // The post-increment keeps the cause of the first failure only; later ones are
                // just counted.
                if (nFailed++ == 0) strCause = SmsCauseText(r);
            }
            // Recorded before the cancel test, so a message already sent is marked even when the
            // loop stops here.
            m_DB.SetDialupSMSSent(row.SNo, r);
            // A cancel during the last message doesn't count: with 3 of 3 shown nothing is left to
            // stop.
            if (nTotal > 1 && progress.m_bCancelled && nShown < nTotal) {
                bCancelled = TRUE;
                break;
            }
        }
        progress.Hide();
        if (nTotal > 1) SetMultiSend(0);
        progress.DestroyWindow();
    }
    if (nTotal > 0)
        MessageBox(QueuedSendSummary(nTotal, nOk, nFailed, bCancelled, strCause), nullptr, MB_OK);
    ReadNewCardMessages();
    EnableWindow(TRUE);
    return 0;
}

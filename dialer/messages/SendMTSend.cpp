// The send of the compose window: every part of the text to every recipient, each result
// stored, then the messages that reached the card meanwhile are taken into the PC store.
// During a data session the same button stores the parts for later instead.
#include "messages/SendMT.h"

#include "engine/AtSms.h"
#include "engine/AtSmsStore.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "messages/ChildDlg.h"
#include "messages/SmsRules.h"
#include "res/resource_messages.h"
#include "ui/EZSnake.h"
#include "ui/MainDlgLink.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

bool Unplugged() {
    return g_pMainLink && g_pMainLink->m_bUnplugged;
}

// A number a message can go to: an optional '+', then digits; '-' and blanks are removed
// first. Anything else would change the fields of the send command.
bool CleanRecipient(CString in, CString& out) {
    in.Remove('-');
    in.Remove(' ');
    const std::string& s = in.Str();
    std::size_t i = (!s.empty() && s[0] == '+') ? 1 : 0;
    if (i >= s.size()) return false;
    for (std::size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return false;
    out = in;
    return true;
}

// The resolved list as numbers. FALSE when an entry is empty (a contact without a number)
// or not a number; strBad then names those entries.
BOOL SplitResolved(CString list, std::vector<CString>& numbers, CString& strBad) {
    BOOL ok = TRUE;
    while (!list.IsEmpty()) {
        CString entry = CSendMT::TakeToken(list);
        entry.TrimRight();
        CString number;
        if (CleanRecipient(entry, number)) {
            numbers.push_back(number);
            continue;
        }
        ok = FALSE;
        if (!strBad.IsEmpty()) strBad += ", ";
        strBad += entry.IsEmpty() ? CString("(no number)") : entry;
    }
    return ok;
}

struct SendInput {
    CString date, tid, to, text;
    int ack = 0, priority = 1;
};

} // namespace

// Reads the dialog's fields as the send and the store for later take them.
static SendInput ReadInput(CSendMT& dlg) {
    SendInput in;
    dlg.UpdateData(TRUE);
    in.date = NowStamp();
    in.ack = dlg.IsDlgButtonChecked(IDC_SEND_ACK) == BST_CHECKED ? 1 : 0;
    if (dlg.IsDlgButtonChecked(IDC_SEND_NORMAL) == BST_CHECKED)
        in.priority = 1;
    else if (dlg.IsDlgButtonChecked(IDC_SEND_URGENT) == BST_CHECKED)
        in.priority = 2;
    else if (dlg.IsDlgButtonChecked(IDC_SEND_EMERGENCY) == BST_CHECKED)
        in.priority = 3;
    in.tid = dlg.IsDlgButtonChecked(IDC_SEND_PAGER) == BST_CHECKED ? kTidPage : kTidText;
    dlg.GetDlgItemText(IDC_SEND_RECIPIENTS, in.to);
    CString text;
    dlg.GetDlgItemText(IDC_SEND_TEXT, text);
    in.text = StripCR(text);
    return in;
}

// The checks before a send or a store; FALSE when the user was told why not.
static BOOL CheckInput(CSendMT& dlg, const SendInput& in) {
    if (in.to.IsEmpty()) {
        dlg.MessageBox(LoadResString(IDS_MSG_NO_RECIPIENT), nullptr, MB_OK);
        return FALSE;
    }
    if (in.text.IsEmpty() && in.tid == kTidText) {
        dlg.MessageBox(LoadResString(IDS_MSG_NO_TEXT), nullptr, MB_OK);
        return FALSE;
    }
    return TRUE;
}

static BOOL ResolveOrTell(CSendMT& dlg, const SendInput& in, std::vector<CString>& numbers) {
    dlg.m_strResolved = dlg.ResolveRecipients(in.to);
    if (dlg.m_strResolved.IsEmpty()) {
        dlg.MessageBox("Receiver name invalid", nullptr, MB_OK);
        return FALSE;
    }
    CString bad;
    if (!SplitResolved(dlg.m_strResolved, numbers, bad)) {
        CString msg;
        msg.Format("Receiver number invalid: %s\n\nNothing was sent.", bad.GetString());
        dlg.MessageBox(msg, nullptr, MB_OK);
        return FALSE;
    }
    return TRUE;
}

void CSendMT::OnSend() {
    if (m_bDuringDataSession) {
        SaveForAfterDialup();
        return;
    }
    SendInput in = ReadInput(*this);
    if (!CheckInput(*this, in)) return;
    std::vector<CString> numbers;
    if (!ResolveOrTell(*this, in, numbers)) return;

    const int partsEach = CountParts(in.text);
    const int planned = partsEach * static_cast<int>(numbers.size());
    const int partLength = m_nPartMode == 2 ? 200 : g_nSmsPartLength;

    EnablePopup(FALSE);
    m_btnSend.EnableWindow(FALSE);
    EnableWindow(FALSE);
    auto progress =
        std::make_unique<CEZSnakeWnd>(this, LoadResString(IDS_SEND_PROGRESS_TITLE), TRUE);
    progress->CenterWindow(this);
    if (planned > 1) SetMultiSend(planned);

    int running = 0, attempts = 0, successes = 0, lastFailure = 0, notKept = 0;
    bool cancelled = false;
    const CString format = LoadResString(IDS_SEND_PROGRESS_TEXT);
    for (const CString& number : numbers) {
        for (int i = 0; i < partsEach && !cancelled; ++i) {
            ++running;
            CString line;
            line.Format(format, number.GetString(), i + 1, partsEach, running, planned);
            progress->SetText("%s", line.GetString());
            const CString part = in.tid == kTidPage ? CString() : SmsPart(in.text, i, partLength);
            const int msgId = TakeMessageId();
            const int result = SendSms(msgId, number, in.tid, part, in.priority, in.ack);
            ++attempts;
            if (result == 1)
                ++successes;
            else
                lastFailure = result;
            const int stored =
                g_pMainStoreDB
                    ? g_pMainStoreDB->SaveSMS(SMS_TYPE_SENT, in.date, number, part, result, msgId,
                                              atoi(in.tid), in.priority, in.ack, SMS_REV_NONE)
                    : DB_ERROR;
            if (stored != DB_OK) ++notKept;
            if (planned > 1 && progress->m_bCancelled) {
                progress->Hide();
                SetMultiSend(0);
                cancelled = true;
            }
        }
        if (cancelled) break;
    }
    progress.reset();
    if (planned > 1 && !cancelled) SetMultiSend(0);

    // The send itself is reported below; a message the PC could not keep is told apart.
    CString notKeptText;
    if (notKept > 0)
        notKeptText.Format("%d of %d message(s) could not be kept in the message box: the send "
                           "result above stands, but they will not appear among the sent "
                           "messages.",
                           notKept, attempts);
    // A modem pulled out takes no further command, but what went and what failed is told.
    const bool gone = Unplugged();
    int nNew = 0, nFull = 0;
    if (!gone) {
        ReadNewCardMessages(nNew, nFull);
        m_btnSend.EnableWindow(TRUE);
        EnableWindow(TRUE);
    }

    CString summary;
    if (cancelled)
        summary.Format("Total : %d SMS, %d SMS Successful, %d SMS Failed, %d SMS Canceled", planned,
                       successes, attempts - successes, planned - attempts);
    else if (successes == attempts)
        summary.Format("Total : %d SMS, %d SMS Successful, %d SMS Failed", attempts, successes, 0);
    else
        summary.Format("Total : %d SMS, %d SMS Successful, %d SMS Failed\n\nFailed cause code : %s",
                       attempts, successes, attempts - successes,
                       SmsCauseText(lastFailure).GetString());
    if (notKept > 0) summary += "\n\n" + notKeptText;
    if (gone || Unplugged()) {
        MessageBox(summary, nullptr, MB_OK);
        EnablePopup(TRUE);
        return;
    }
    MessageBox(summary, nullptr, MB_OK);
    if (nNew == 0 && nFull == 1) {
        MessageBox("UIM Message box full", nullptr, MB_OK);
    } else if (nNew > 0) {
        CString s;
        s.Format("You received %d new message(s)", nNew);
        MessageBox(s, nullptr, MB_OK);
    }
    CloseAfterSend();
}

// Takes the messages that reached the card during the send into the PC store and deletes
// from the card only those that are now stored. Nothing is read without the store lock.
void CSendMT::ReadNewCardMessages(int& nNew, int& nFull) {
    nNew = 0;
    nFull = 0;
    CEZSnakeWnd progress(this, "Reading message", FALSE);
    progress.CenterWindow(this);
    progress.SetText("%s", "Reading message");
    if (!LockSmsStore(TRUE)) return;
    GetNewMtCount(&nNew, &nFull);
    if (nNew > 0) {
        std::vector<int> stored;
        ReadNewMtMessages(nNew, &stored);
        if (!stored.empty()) {
            DeleteMtMessagesAt(stored, CountMtMessages());
            g_bUimSmsRead = 0; // the card folder's list is no longer the card
        }
    }
    UnlockSmsStore();
}

void CSendMT::CloseAfterSend() {
    m_nCharCount = 0;
    m_strCallback.Empty();
    SetDlgItemText(IDC_SEND_COUNTER, "");
    SetDlgItemText(IDC_SEND_TEXT, "");
    SetDlgItemText(IDC_SEND_RECIPIENTS, "");
    UpdateData(TRUE);
    CDialog::OnOK();
    CDialogEx::RemoveOpenWindow(this);
    if (m_bHideParent)
        if (CWnd* pParent = GetParent()) pParent->ShowWindow(SW_SHOW);
    EnablePopup(TRUE);
}

void CSendMT::SaveForAfterDialup() {
    SendInput in = ReadInput(*this);
    if (!CheckInput(*this, in)) return;
    std::vector<CString> numbers;
    if (!ResolveOrTell(*this, in, numbers)) return;
    const int parts = CountParts(in.text);
    const int partLength = m_nPartMode == 2 ? 200 : g_nSmsPartLength;
    int failed = 0;
    for (const CString& number : numbers) {
        for (int i = 0; i < parts; ++i) {
            const CString part = in.tid == kTidPage ? CString() : SmsPart(in.text, i, partLength);
            const int msgId = TakeMessageId();
            const int rc =
                g_pMainStoreDB
                    ? g_pMainStoreDB->SaveSMS(SMS_TYPE_DIALUP, in.date, number, part, 0, msgId,
                                              atoi(in.tid), in.priority, in.ack, SMS_REV_NONE)
                    : DB_ERROR;
            if (rc != DB_OK) ++failed;
        }
    }
    if (failed) {
        CString msg;
        msg.Format("%d of %d message(s) could not be saved.\n\nThey will not be sent after the "
                   "dialup connection closed.",
                   failed, parts * static_cast<int>(numbers.size()));
        MessageBox(msg, nullptr, MB_OK | MB_ICONWARNING);
        return;
    }
    MessageBox("Message saved. This message will be sent after dialup connection closed.", nullptr,
               MB_OK);
    CDialog::OnOK();
}

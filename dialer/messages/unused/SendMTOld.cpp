// Older routines of the compose window: the recipient drop list, the one-command send to
// several recipients, the older counter, the message key and the scheduling test.
#include "messages/unused/SendMTOld.h"

#include "engine/AtSms.h"
#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "messages/BookingDlg.h"
#include "messages/SmsRules.h"
#include "res/resource_messages.h"

#include <cstdlib>
#include <vector>

void CSendMTOld::FillRecipientCombo() {
    // Set before the window test, so that ToggleRecipientList has its text even when there is no
    // combo box.
    m_strListText = g_Config.m_strRecipient;
    if (!m_comboRecipients.m_hWnd) return;
    m_comboRecipients.ResetContent();
    // TakeToken shortens the string it is given, so the loop works on a copy and leaves the
    // setting whole. Empty entries are dropped.
    CString rest = g_Config.m_strRecipient;
    while (!rest.IsEmpty()) {
        CString entry = TakeToken(rest);
        if (!entry.IsEmpty()) m_comboRecipients.AddString(entry);
    }
}

// Attaches the list once and leaves it hidden. A second call would skip the attaching but insert
// both columns again, so call it once per window.
void CSendMTOld::SetUpRecipientList() {
    if (!m_listRecipients.m_hWnd &&
        !m_listRecipients.SubclassDlgItem(IDC_SEND_RECIPIENT_LIST, this))
        return;
    m_listRecipients.SetExtendedStyle(m_listRecipients.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    // The narrow first column holds just the check box; the other methods read the number from
    // column 1.
    m_listRecipients.InsertColumn(0, "", LVCFMT_LEFT, 18);
    m_listRecipients.InsertColumn(1, "RECEIVE LIST", LVCFMT_LEFT, 118);
    m_listRecipients.ShowWindow(SW_HIDE);
    m_bListShown = 0;
}

// A click on a row flips its tick. A click outside the rows, where nRow is negative or past the
// end, accepts the choice and closes the list.
void CSendMTOld::OnRecipientListClick(int nRow) {
    if (!m_listRecipients.m_hWnd) return;
    if (nRow >= 0 && nRow < m_listRecipients.GetItemCount())
        m_listRecipients.SetCheck(nRow, !m_listRecipients.GetCheck(nRow));
    else
        CollectCheckedRecipients(TRUE);
}

// Shows either the list or the combo box in the same role, and locks the message text while the
// list is open.
void CSendMTOld::ToggleRecipientList() {
    if (!m_listRecipients.m_hWnd) return;
    m_bListShown = !m_bListShown;
    m_listRecipients.ShowWindow(m_bListShown ? SW_SHOW : SW_HIDE);
    if (m_comboRecipients.m_hWnd) m_comboRecipients.ShowWindow(m_bListShown ? SW_HIDE : SW_SHOW);
    m_editText.EnableWindow(m_bListShown ? FALSE : TRUE);
    // Ticks are set anew from m_strListText on each toggle, so changes that
    // CollectCheckedRecipients did not store are undone. Whole entries are compared: with 101 and
    // 102 stored, row 103 stays unticked, and so does row 10.
    for (int r = 0; r < m_listRecipients.GetItemCount(); ++r) {
        const CString row = m_listRecipients.GetItemText(r, 1);
        CString rest = m_strListText;
        BOOL checked = FALSE;
        while (!rest.IsEmpty())
            if (TakeToken(rest) == row) checked = TRUE;
        m_listRecipients.SetCheck(r, checked);
    }
}

// Joins the ticked numbers with semicolons between them and none at the end, such as "101;102".
// The result goes to m_strListText, from which the next toggle restores the ticks.
void CSendMTOld::CollectCheckedRecipients(BOOL bHideList) {
    if (!m_listRecipients.m_hWnd) return;
    CString joined;
    for (int r = 0; r < m_listRecipients.GetItemCount(); ++r) {
        if (!m_listRecipients.GetCheck(r)) continue;
        if (!joined.IsEmpty()) joined += ";";
        joined += m_listRecipients.GetItemText(r, 1);
    }
    m_strListText = joined;
    if (m_comboRecipients.m_hWnd) m_comboRecipients.SetWindowText(joined);
    m_editText.EnableWindow(TRUE);
    if (bHideList) {
        m_bListShown = 0;
        m_listRecipients.ShowWindow(SW_HIDE);
        if (m_comboRecipients.m_hWnd) m_comboRecipients.ShowWindow(SW_SHOW);
    }
}

// Sends the text to up to ten recipients and stores the outcome. The single result applies to the
// whole list, so each recipient is stored with the same status.
void CSendMTOld::OnSendOld() {
    CString to, text;
    GetDlgItemText(IDC_SEND_RECIPIENTS, to);
    GetDlgItemText(IDC_SEND_TEXT, text);
    text = StripCR(text);
    std::vector<CString> numbers;
    CString rest = to;
    // Empty entries do not count towards the ten; entries after the tenth are left out.
    while (!rest.IsEmpty() && numbers.size() < 10) {
        CString entry = TakeToken(rest);
        if (!entry.IsEmpty()) numbers.push_back(entry);
    }
    CString joined;
    for (const CString& n : numbers) {
        if (!joined.IsEmpty()) joined += ";";
        joined += n;
    }
    CString info;
    info.Format("Sending message to %s. Total %d", joined.GetString(),
                static_cast<int>(numbers.size()));
    SetDlgItemText(IDC_SEND_COUNTER, info);
    const int msgId = TakeMessageId();
    // The whole text in one command; the engine refuses a list that is not one number.
    const int result = SendSms(msgId, joined, kTidText, text, 1, 0);
    // Taken once, so the stored rows of this message share one time as well as one id.
    const CString date = NowStamp();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const char letter = result == 1 ? 'S' : 'F';
        // One row is stored per recipient and part: three recipients and a text of two parts make
        // six rows.
        for (int p = 0; p < SmsPartCount(text.GetLength()); ++p)
            if (g_pMainStoreDB)
                g_pMainStoreDB->SaveSMS(SMS_TYPE_SENT, date, numbers[i], SmsPart(text, p),
                                        letter == 'S' ? 1 : 0, msgId, atoi(kTidText), 1, 0,
                                        SMS_REV_NONE);
    }
}

void CSendMTOld::UpdateCounterOld() {
    CString text;
    GetDlgItemText(IDC_SEND_TEXT, text);
    // Counted after StripCR, as in OnSendOld, so that the length shown is that of the text to be
    // sent.
    const int n = StripCR(text).GetLength();
    CString s;
    s.Format("%d\xc0\xda/%d\xb0\xc7", n, SmsPartCount(n, 200)); // "%d자/%d건"
    SetDlgItemText(IDC_SEND_COUNTER, s);
}

// Base 36 of a number, lower-case digits.
static CString Base36(unsigned long long v, int nMinWidth) {
    const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    // The loop runs at least once, so 0 gives "0". Digits go in at the front: 1295 is 35 * 36 + 35
    // and gives "zz", and 1296 gives "100". A width of 3 turns 5 into "005".
    do {
        s.insert(s.begin(), digits[v % 36]);
        v /= 36;
    } while (v);
    while (static_cast<int>(s.size()) < nMinWidth)
        s.insert(s.begin(), '0');
    return CString(s.c_str());
}

// Returns exactly nLength characters: "ab" with length 5 becomes "abaaa", and a longer key loses
// its end.
CString CSendMTOld::PadKey(const CString& strKey, int nLength) {
    CString s = strKey;
    while (s.GetLength() < nLength)
        s += "a";
    return s.Left(nLength);
}

CString CSendMTOld::MakeMessageKey(const CString& strA, const CString& strB) {
    static unsigned counter = 0;
    const CString stamp =
        Base36(static_cast<unsigned long long>(CTime::GetCurrentTime().GetTime()), 1);
    // Tells apart keys made within the same second. The remainder keeps it to three digits: 46655
    // gives "zzz" and the next one "000".
    const CString count = Base36(counter++ % (36 * 36 * 36), 3);
    CString key;
    key.Format("%s_%s_%s%s", strA.GetString(), strB.GetString(), stamp.GetString(),
               count.GetString());
    // The counter stands last and is the first part to be cut. With a six-digit stamp, the stamp,
    // counter and two underscores take 11 characters, so strA and strB together may have 29 before
    // it is lost.
    return PadKey(key, 40);
}

void CSendMTOld::TestBooking() {
    CBookingDlg dlg(this);
    if (dlg.DoModal() != IDOK) return;
    const CTime now = CTime::GetCurrentTime();
    if (dlg.m_timeDate >= now || dlg.m_timeTime >= now) {
        // The day comes from one picker and the time from the other. The result is just shown;
        // nothing is scheduled here.
        CString s = dlg.m_timeDate.Format("%Y-%m-%d ") + dlg.m_timeTime.Format("%H:%M:%S");
        MessageBox(s, nullptr, MB_OK);
    }
}

// The message viewer.
#include "messages/ViewMsgDlg.h"

#include "engine/AtSms.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "engine/WindowMessages.h"
#include "messages/SendMT.h"
#include "messages/SmsRules.h"
#include "res/resource_messages.h"
#include "ui/EZSnake.h"
#include "ui/SkinDraw.h"

#include "engine/ComThread.h"

namespace {
// Shows one message from fields the owner fills in before the run; m_bReceived and m_bSendOk
// decide which buttons exist and whether the text can be edited. Reply and forward open a compose
// window, delete is handed to the parent, and a resend is sent and stored here. The edit control
// holds line breaks as CR LF, while counting, sending and storing work on text with the CRs
// removed. After a resend the owner finds the stored outcome in the m_bResent group of fields.
constexpr COLORREF kLabelColor = RGB(216, 216, 216);
constexpr int kWidth = 210;
constexpr int kHeight = 208;
constexpr int kMaxBytes = 160;
} // namespace

BEGIN_MESSAGE_MAP(CViewMsgDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_DESTROY()
ON_BN_CLICKED(IDCANCEL, OnCloseButton)
ON_BN_CLICKED(IDC_VIEW_DELETE, OnBnClickedDelete)
ON_BN_CLICKED(IDC_VIEW_REPLY, OnBnClickedReply)
ON_BN_CLICKED(IDC_VIEW_FORWARD, OnBnClickedForward)
ON_BN_CLICKED(IDC_VIEW_RESEND, OnBnClickedResend)
ON_EN_CHANGE(IDC_VIEW_TEXT, OnEnChangeText)
END_MESSAGE_MAP()

CViewMsgDlg::CViewMsgDlg(CWnd* pParent) : CDialogEx(IDD_VIEWMSG, pParent) {}

CViewMsgDlg::~CViewMsgDlg() = default;

void CViewMsgDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_VIEW_TEXT, m_strContent);
}

BOOL CViewMsgDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    CRect rc;
    if (CWnd* pParent = GetParent())
        pParent->GetWindowRect(&rc);
    else
        ::GetWindowRect(::GetDesktopWindow(), &rc);
    // 105 and 104 are half of kWidth and kHeight, so the window is centred: over a parent at left
    // 100 and 400 wide, the left edge is 100 + 200 - 105 = 195. Changing the size means changing
    // these too.
    SetWindowPos(nullptr, rc.left + rc.Width() / 2 - 105, rc.top + rc.Height() / 2 - 104, kWidth,
                 kHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_brLabel.CreateSolidBrush(kLabelColor);
    m_brWhite.CreateSolidBrush(RGB(255, 255, 255));

    const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnClose.Create("Close", style, CRect(189, 5, 202, 18), this, IDCANCEL);
    m_btnClose.LoadBitmaps(IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE, IDB_CLOSE);

    MoveDlgItem(m_hWnd, IDC_VIEW_NUMBER, 57, 31, 129, 13);
    MoveDlgItem(m_hWnd, IDC_VIEW_DATE, 25, 52, 163, 13);
    MoveDlgItem(m_hWnd, IDC_VIEW_COUNTER, 80, 154, 100, 13);
    SetDlgItemText(IDC_VIEW_NUMBER, m_strNumber);
    SetDlgItemText(IDC_VIEW_DATE, m_strDateTime);

    m_btnDelete.Create("Delete", style, CRect(135, 178, 185, 198), this, IDC_VIEW_DELETE);
    m_btnDelete.LoadBitmaps(IDB_VIEW_DELETE, IDB_VIEW_DELETE_DOWN, IDB_VIEW_DELETE,
                            IDB_VIEW_DELETE);
    if (CWnd* p = GetDlgItem(IDC_VIEW_COUNTER)) p->ShowWindow(SW_SHOW);

    auto text = [this]() { return GetDlgItem(IDC_VIEW_TEXT); };
    // m_bReceived is tested first, so m_bSendOk has no effect on a received message. The last
    // branch is the case IsEditable() describes: it leaves the text writable and is the only one
    // that creates the resend button.
    if (m_bReceived) {
        if (CWnd* e = text()) e->SendMessage(EM_SETREADONLY, TRUE);
        m_btnForward.Create("Forwarding", style, CRect(23, 178, 73, 198), this, IDC_VIEW_FORWARD);
        m_btnReply.Create("Reply", style, CRect(78, 178, 128, 198), this, IDC_VIEW_REPLY);
        m_btnReply.LoadBitmaps(IDB_REPLY, IDB_REPLY_DOWN, IDB_REPLY, IDB_REPLY);
    } else if (m_bSendOk) {
        if (CWnd* e = text()) e->SendMessage(EM_SETREADONLY, TRUE);
        m_btnForward.Create("Forwarding", style, CRect(78, 178, 128, 198), this, IDC_VIEW_FORWARD);
    } else {
        m_btnResend.Create("Resend", style, CRect(23, 178, 73, 198), this, IDC_VIEW_RESEND);
        m_btnResend.LoadBitmaps(IDB_RESEND, IDB_RESEND_DOWN, IDB_RESEND, IDB_RESEND);
        m_btnForward.Create("Forwarding", style, CRect(78, 178, 128, 198), this, IDC_VIEW_FORWARD);
    }
    m_btnForward.LoadBitmaps(IDB_FORWARD, IDB_FORWARD_DOWN, IDB_FORWARD, IDB_FORWARD);
    MoveDlgItem(m_hWnd, IDC_VIEW_TEXT, 35, 70, 150, 83);
    // The handle test is needed because the resend button has no window unless the message is a
    // failed sent one.
    if (!g_Config.m_bModemReady && m_btnResend.m_hWnd) m_btnResend.ShowWindow(SW_HIDE);
    // Called directly so that the counter and the length limit also apply to the text the dialog
    // opens with.
    OnEnChangeText();
    return TRUE;
}

void CViewMsgDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, kWidth, kHeight);
    DrawBitmap(&dc, m_bReceived ? IDB_VIEW_SKIN_RECEIVED : IDB_VIEW_SKIN_OTHER, rc, CPoint(0, 0),
               SRCCOPY);
}

// Reporting the client area as the caption lets the user drag the window by its skin.
LRESULT CViewMsgDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// The background colour behind the characters and the returned brush must match, or the text would
// sit on patches of another colour. The dialog keeps ownership of both brushes.
HBRUSH CViewMsgDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT) {
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_VIEW_NUMBER || id == IDC_VIEW_DATE) {
        pDC->SetBkColor(kLabelColor);
        return static_cast<HBRUSH>(m_brLabel.GetSafeHandle());
    }
    pDC->SetBkColor(RGB(255, 255, 255));
    return static_cast<HBRUSH>(m_brWhite.GetSafeHandle());
}

void CViewMsgDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // OnInitDialog creates both brushes again on each run, so they are released with the window
    // and not left to the destructor.
    m_brLabel.DeleteObject();
    m_brWhite.DeleteObject();
}

void CViewMsgDlg::OnCloseButton() {
    EndDialog(IDCANCEL);
}

void CViewMsgDlg::OnBnClickedDelete() {
    // Posted rather than sent, so this click handler returns before the parent acts on the
    // command. The viewer itself neither deletes the message nor closes here.
    if (CWnd* pParent = GetParent()) pParent->PostMessage(WM_COMMAND, 1010, 0);
}

void CViewMsgDlg::OnBnClickedReply() {
    CSendMT dlg(nullptr);
    dlg.m_strInitialRecipients = m_strNumber;
    dlg.DoModal();
}

void CViewMsgDlg::OnBnClickedForward() {
    // Fetches the current text of the control, so edits to a failed message are forwarded too.
    UpdateData(TRUE);
    CSendMT dlg(nullptr);
    dlg.m_strInitialText = m_strContent;
    dlg.DoModal();
}

void CViewMsgDlg::OnEnChangeText() {
    CString text;
    GetDlgItemText(IDC_VIEW_TEXT, text);
    // With the CRs gone a line break counts as one byte: 158 letters and two breaks are 160 and
    // still fit, though the control holds 162.
    text = StripCR(text);
    int len = text.GetLength();
    // Only the text of a failed sent message is edited and sent again; a message that is only
    // read is shown whole.
    if (IsEditable() && len > kMaxBytes) {
        CString cut = CutBytes(text, kMaxBytes);
        // The cut was made on text without CRs, so they are put back for the control. The result
        // counts as at most 160 again, so a change notice caused by setting it would not enter
        // this branch a second time.
        cut.Replace("\n", "\r\n");
        SetDlgItemText(IDC_VIEW_TEXT, cut);
        if (CWnd* e = GetDlgItem(IDC_VIEW_TEXT)) {
            e->SendMessage(EM_SETSEL, static_cast<WPARAM>(-1), -1);
            e->SendMessage(EM_SCROLLCARET);
        }
        MessageBox("The message contents is until 160 chars", nullptr, MB_OK);
        len = kMaxBytes;
    }
    CString counter;
    if (len > 0) counter.Format(LoadResString(IDS_VIEW_COUNTER), len);
    SetDlgItemText(IDC_VIEW_COUNTER, counter);
}

// Sends the edited text once, without splitting it, and stores the outcome whether or not the send
// succeeded. The dialog then closes with IDOK in either case, so the owner must look at m_bResent
// and m_nResendResult to learn what happened.
void CViewMsgDlg::OnBnClickedResend() {
    UpdateData(TRUE);
    m_strContent = StripCR(m_strContent);
    const CString date = NowStamp();
    // Keeps the viewer's buttons from being clicked again while the send is running.
    EnableWindow(FALSE);
    int r = 0;
    {
        CEZSnakeWnd progress(this, LoadResString(IDS_SEND_PROGRESS_TITLE), FALSE);
        progress.BeginModal("Progress");
        progress.CenterWindow(this);
        progress.SetText("%s", LoadResString(IDS_RESEND_PROGRESS_TEXT).GetString());
        const int msgId = TakeMessageId();
        r = SendSms(msgId, m_strNumber, m_strTid, m_strContent, atoi(m_strPriority),
                    atoi(m_strDeliveryAck));
        // Without a store the && stops before the call and the message counts as not kept.
        // m_strSNo goes where the compose window passes its message id; the new msgId is used for
        // the send alone.
        const bool bKept =
            g_pMainStoreDB &&
            g_pMainStoreDB->SaveSMS(3, date, m_strNumber, m_strContent, r, atoi(m_strSNo),
                                    atoi(m_strTid), atoi(m_strPriority), atoi(m_strDeliveryAck),
                                    0) == DB_OK;
        // The owner's copy changes only together with the store; otherwise it would show a time
        // and text that were never saved.
        if (bKept) {
            m_bResent = TRUE;
            m_strResentDate = date;
            m_strResentContent = m_strContent;
            m_nResendResult = r;
        }
        // Mid(8) drops the eight date digits: "2026031409:05:07" becomes "09:05:07".
        const CString clock = CTime::GetCurrentTime().Format("%Y%m%d%H:%M:%S").Mid(8);
        CString result;
        if (r == 1)
            result.Format("%s resending is successful", clock.GetString());
        else
            result.Format("%s resending is failed\n\nFailed cause code : %s", clock.GetString(),
                          SmsCauseText(r).GetString());
        progress.SetText("%s", result.GetString());
        const char* const pszNotKept =
            "The message could not be kept in the message box: it will not appear among the "
            "sent messages.";
        // Added after the progress window got its text, so this notice appears only in the message
        // box.
        if (!bKept) result += CString("\n\n") + pszNotKept;
        EnableWindow(TRUE);
        if (g_bModemAttached) {
            // SendMessage returns only after the parent has handled the refresh, so that comes
            // before the result box. With the modem detached there is no refresh, and only a
            // failure to store is reported.
            if (CWnd* pParent = GetParent()) pParent->SendMessage(WM_REFRESH_MSGBOX, 3, 0);
            progress.DestroyWindow();
            MessageBox(result, nullptr, MB_OK);
        } else if (!bKept) {
            progress.DestroyWindow();
            MessageBox(pszNotKept, nullptr, MB_OK | MB_ICONWARNING);
        }
    }
    EndDialog(IDOK);
    CDialogEx::RemoveOpenWindow(this);
}

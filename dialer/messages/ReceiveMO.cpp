// The new-message popup.
#include "messages/ReceiveMO.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "engine/WindowMessages.h"
#include "messages/SendMT.h"
#include "res/resource_messages.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

namespace {
// Used both as text background and as brush colour in OnCtlColor, so the labels show as one even
// patch.
constexpr COLORREF kLabelColor = RGB(216, 216, 216);
constexpr int kWidth = 210;
constexpr int kHeight = 208;
// The prefix "From : " takes 7 of these bytes, so a sender of up to 15 bytes stays on one line.
constexpr int kFromOneLineMax = 22; // bytes of the formatted sender line on one line
} // namespace

BEGIN_MESSAGE_MAP(CReceiveMO, CDialog)
ON_MESSAGE(WM_SHOW_NEWMSG, OnShowNewMsg)
ON_MESSAGE(WM_CLOSE_CHILD, OnCloseChild)
ON_BN_CLICKED(IDC_POPUP_MSGBOX, OnBnClickedMsgBox)
ON_BN_CLICKED(IDC_POPUP_CLOSE, OnBnClickedClose)
ON_COMMAND(SC_MINIMIZE, OnMinimize)
ON_WM_CLOSE()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_PAINT()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CReceiveMO::CReceiveMO(CWnd* pParent) : CDialog(IDD_RECEIVEMO, pParent) {}

CReceiveMO::~CReceiveMO() = default;

// The tooltip window is created before the buttons because AddTool needs it to exist. The label
// positions set here are starting values; OnShowNewMsg moves the labels again to suit what it
// shows.
BOOL CReceiveMO::OnInitDialog() {
    CDialog::OnInitDialog();
    const int offset = 300 + g_Config.m_nPopupOffset;
    SetWindowPos(nullptr, offset, offset, kWidth, kHeight, SWP_NOZORDER | SWP_SHOWWINDOW);
    g_Config.m_nPopupOffset += 20;
    CenterWindow();

    m_brLabel.CreateSolidBrush(kLabelColor);
    m_ToolTip.Create(this);
    m_ToolTip.Activate(TRUE);

    m_btnFrame[1].Create("닫기", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(188, 5, 201, 18), this,
                         IDC_POPUP_CLOSE);
    m_btnFrame[1].LoadBitmaps(IDB_CLOSE, IDB_CLOSE_DOWN, IDB_CLOSE, IDB_CLOSE);
    m_ToolTip.AddTool(&m_btnFrame[1], LoadResString(IDS_TIP_CLOSE));
    m_btnAction[0].Create("편지함", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(71, 145, 139, 205),
                          this, IDC_POPUP_MSGBOX);
    m_btnAction[0].LoadBitmaps(IDB_POPUP_MSGBOX, IDB_POPUP_MSGBOX_DOWN, IDB_POPUP_MSGBOX,
                               IDB_POPUP_MSGBOX);
    m_ToolTip.AddTool(&m_btnAction[0], LoadResString(IDS_TIP_MSGBOX));

    MoveDlgItem(m_hWnd, IDC_POPUP_FROM, 15, 40, 180, 20);
    MoveDlgItem(m_hWnd, IDC_POPUP_TIME, 15, 70, 180, 20);
    MoveDlgItem(m_hWnd, IDC_POPUP_COUNT, 15, 100, 180, 20);
    MoveDlgItem(m_hWnd, IDC_POPUP_MEMORY, 15, 130, 180, 20);
    // The memory line starts hidden and appears only when a refresh finds both unseen messages and
    // a memory report.
    if (CWnd* p = GetDlgItem(IDC_POPUP_MEMORY)) p->ShowWindow(SW_HIDE);
    return TRUE;
}

// The window test matters because messages can arrive before OnInitDialog has created the tooltip.
// Returning FALSE lets each message go on to normal dispatch.
BOOL CReceiveMO::PreTranslateMessage(MSG* pMsg) {
    if (m_ToolTip.m_hWnd) m_ToolTip.Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    return FALSE;
}

void CReceiveMO::OnCancel() {}

void CReceiveMO::OnOK() {}

// There is one pending slot, not a queue: if two messages arrive before a refresh runs, the second
// overwrites the first and only its texts are shown. The unseen count does not suffer, since
// OnShowNewMsg takes it from the store.
void CReceiveMO::PostNewMessage(const CString& strSender, const CString& strContent,
                                const CString& strTime, LPARAM lShow) {
    {
        std::lock_guard<std::mutex> lk(m_pendingLock);
        m_strPendingSender = strSender;
        m_strPendingContent = strContent;
        m_strPendingTime = strTime;
        m_bPendingMessage = true;
    }
    // Posted after the lock's scope has ended, so the refresh can take the same mutex at once.
    // Without a window nothing is posted and the texts stay pending until a later refresh picks
    // them up.
    if (m_hWnd) ::PostMessageA(m_hWnd, WM_SHOW_NEWMSG, 0, lShow);
}

// Works like PostNewMessage but fills the memory slot. Both share m_strPendingTime, so when a
// message and a report are pending together the time shown is that of the later call.
void CReceiveMO::PostMemoryReport(const CString& strMemState, const CString& strTime,
                                  LPARAM lShow) {
    {
        std::lock_guard<std::mutex> lk(m_pendingLock);
        m_strPendingMemState = strMemState;
        m_strPendingTime = strTime;
        m_bPendingMemory = true;
    }
    if (m_hWnd) ::PostMessageA(m_hWnd, WM_SHOW_NEWMSG, 0, lShow);
}

// Takes over what other threads handed in since the last refresh (UI thread).
void CReceiveMO::TakePending() {
    std::lock_guard<std::mutex> lk(m_pendingLock);
    // The flags keep the two kinds of news apart: a lone memory report leaves the sender and
    // content of the last message as they were.
    if (m_bPendingMessage) {
        m_strSender = m_strPendingSender;
        m_strContent = m_strPendingContent;
        m_strTime = m_strPendingTime;
        m_bPendingMessage = false;
    }
    if (m_bPendingMemory) {
        m_strMemState = m_strPendingMemState;
        m_strTime = m_strPendingTime;
        m_bPendingMemory = false;
    }
}

CString CReceiveMO::MemoryLine(const CString& strMemState) {
    CString s;
    // The comparison is exact, so any text other than "FULL" in capitals gets a percent sign.
    if (strMemState == "FULL")
        s.Format("Message Box %s", strMemState.GetString());
    else
        s.Format("Message Box %s%%", strMemState.GetString());
    return s;
}

// Chooses between two layouts by the number of unseen messages in the store; a store that is not
// open counts as zero. Pending texts are taken over first, so the labels below show the newest
// hand-over.
LRESULT CReceiveMO::OnShowNewMsg(WPARAM, LPARAM lParam) {
    TakePending();
    const int n = g_pMainStoreDB ? g_pMainStoreDB->CountNewSMS() : 0;
    m_nNewCount = n;
    auto show = [this](int id, int cmd) {
        if (CWnd* p = GetDlgItem(id)) p->ShowWindow(cmd);
    };
    if (n > 0) {
        MoveDlgItem(m_hWnd, IDC_POPUP_TIME, 15, 70, 180, 20);
        MoveDlgItem(m_hWnd, IDC_POPUP_COUNT, 15, 100, 180, 20);
        MoveDlgItem(m_hWnd, IDC_POPUP_MEMORY, 15, 130, 180, 20);
        show(IDC_POPUP_FROM, SW_SHOW);
        show(IDC_POPUP_TIME, SW_SHOW);
        show(IDC_POPUP_COUNT, SW_SHOW);
        show(IDC_POPUP_MEMORY, SW_HIDE);
        CString from;
        from.Format("From : %s", m_strSender.GetString());
        // A 16-byte sender makes 23 bytes, one over the limit, so the label becomes two lines
        // high. It then starts at 30 and ends at 70, exactly where the time line begins.
        if (from.GetLength() > kFromOneLineMax)
            MoveDlgItem(m_hWnd, IDC_POPUP_FROM, 15, 30, 180, 40);
        else
            MoveDlgItem(m_hWnd, IDC_POPUP_FROM, 15, 40, 180, 20);
        SetDlgItemText(IDC_POPUP_FROM, from);
        SetDlgItemText(IDC_POPUP_TIME, m_strTime);
        CString count;
        count.Format("%d New Message(s)", n);
        SetDlgItemText(IDC_POPUP_COUNT, count);
        // With unseen messages the report gets its own fourth row, because the time row is taken
        // by the message time.
        if (!m_strMemState.IsEmpty()) {
            show(IDC_POPUP_MEMORY, SW_SHOW);
            SetDlgItemText(IDC_POPUP_MEMORY, MemoryLine(m_strMemState));
        }
    } else {
        show(IDC_POPUP_FROM, SW_HIDE);
        show(IDC_POPUP_TIME, SW_SHOW);
        show(IDC_POPUP_COUNT, SW_HIDE);
        show(IDC_POPUP_MEMORY, SW_HIDE);
        // With no unseen message the report borrows the time label, the only one left visible.
        // Without a report that label keeps its previous text.
        if (!m_strMemState.IsEmpty()) SetDlgItemText(IDC_POPUP_TIME, MemoryLine(m_strMemState));
    }
    // Any other lParam only refreshes the labels and leaves the window's visibility alone.
    if (lParam == 1) {
        CRect rc, desk;
        GetClientRect(&rc);
        ::GetClientRect(::GetDesktopWindow(), &desk);
        // Centres on the desktop: 1024 pixels of desktop and a client width of 210 give 512 - 105
        // = 407. The window is placed while hidden and shown afterwards, so it does not visibly
        // jump.
        const int x = desk.Width() / 2 - rc.Width() / 2;
        const int y = desk.Height() / 2 - rc.Height() / 2;
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, x, y, rc.Width(), rc.Height(), SWP_HIDEWINDOW);
        ShowWindow(SW_SHOW);
        SetFocus();
    }
    // Cleared only after both layouts have read it; otherwise the next refresh would show an old
    // fill level as new.
    m_strMemState.Empty();
    return 0;
}

// The child object is deleted here, so its class must not delete itself when its window ends.
// Clearing the pointer makes a repeated message do nothing.
LRESULT CReceiveMO::OnCloseChild(WPARAM, LPARAM) {
    if (m_pChildWnd && m_pChildWnd->m_hWnd) {
        m_pChildWnd->DestroyWindow();
        delete m_pChildWnd;
        m_pChildWnd = nullptr;
    }
    return 0;
}

// Does nothing when the main window is not linked or has no window yet.
static void RestoreMainWindow() {
    CWnd* pMain = g_pMainLink ? g_pMainLink->MainWnd() : nullptr;
    if (!pMain || !pMain->m_hWnd) return;
    pMain->ShowWindow(SW_RESTORE);
    pMain->SetForegroundWindow();
}

void CReceiveMO::OnBnClickedMsgBox() {
    // Set before WM_OPEN_MSGBOX is posted, so the value is in place when the main window handles
    // that message.
    g_Config.m_bMsgBoxStandalone = 1;
    RestoreMainWindow();
    ShowWindow(SW_HIDE);
    if (CWnd* pMain = g_pMainLink ? g_pMainLink->MainWnd() : nullptr)
        pMain->PostMessage(WM_OPEN_MSGBOX, 0, 0);
}

void CReceiveMO::OnBnClickedClose() {
    // SendMessage waits, so an open message box has handled the refresh before the popup
    // disappears. The popup is hidden, not destroyed, and can serve later refreshes.
    if (CWnd* pBox = CWnd::FindWindow(nullptr, kMessageBoxCaption))
        pBox->SendMessage(WM_REFRESH_MSGBOX, 0, 0);
    ShowWindow(SW_HIDE);
}

void CReceiveMO::OnMinimize() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CReceiveMO::OnClose() {
    // Calls the base by name because this class's own OnCancel is empty and would leave WM_CLOSE
    // without effect.
    CDialog::OnCancel();
}

// Reporting the client area as caption lets the user drag the popup by its background.
LRESULT CReceiveMO::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialog::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

HBRUSH CReceiveMO::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
    const int id = pWnd ? pWnd->GetDlgCtrlID() : 0;
    if (id == IDC_POPUP_TIME || id == IDC_POPUP_FROM || id == IDC_POPUP_COUNT ||
        id == IDC_POPUP_MEMORY) {
        pDC->SetBkColor(kLabelColor);
        // The brush stays owned by the popup. It must outlive the painting, which is why it is a
        // member and is released only in OnDestroy.
        return static_cast<HBRUSH>(m_brLabel.GetSafeHandle());
    }
    return hbr;
}

void CReceiveMO::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, kWidth, kHeight);
    DrawBitmap(&dc, IDB_POPUP_SKIN, rc, CPoint(0, 0), SRCCOPY);
}

void CReceiveMO::OnDestroy() {
    CDialog::OnDestroy();
    m_brLabel.DeleteObject();
}

// This is the last call the window makes. The object must have been created with new, and nothing
// may touch a member after the delete.
void CReceiveMO::PostNcDestroy() {
    // Whoever holds the popup learns that it is gone.
    if (g_pMainLink && g_pMainLink->m_pNewMsgPopup == this) g_pMainLink->m_pNewMsgPopup = nullptr;
    delete this;
}

// Reply and forward through the main window's modeless compose window (bound to nothing).
void CReceiveMO::OpenCompose(BOOL bWithRecipient) {
    RestoreMainWindow();
    ShowWindow(SW_HIDE);
    if (!g_pMainLink) return;
    // A reference to the link's own pointer, so the new window is stored there and the next reply
    // or forward reuses it instead of creating another.
    CSendMT*& pCompose = g_pMainLink->m_pComposeDlg;
    if (!pCompose) {
        pCompose = new CSendMT(this);
        pCompose->Create(this);
    }
    if (!pCompose->m_hWnd) return;
    pCompose->SetDlgItemText(IDC_SEND_TEXT, m_strContent);
    if (bWithRecipient) {
        // Spaces are removed and the result is written back, so later readers of the setting see
        // the same text as the edit: "12 34" becomes "1234".
        CString strTo = g_Config.m_strRecipient;
        strTo.Remove(' ');
        g_Config.m_strRecipient = strTo;
        pCompose->SetDlgItemText(IDC_SEND_RECIPIENTS, strTo);
    }
    pCompose->ShowWindow(SW_SHOW);
}

// Passes on the text only; the recipients edit is left untouched.
void CReceiveMO::OnForward() {
    OpenCompose(FALSE);
}

void CReceiveMO::OnReply() {
    OpenCompose(TRUE);
}

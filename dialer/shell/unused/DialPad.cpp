// The dial pad, the call history and the transparent edit.
#include "shell/unused/DialPad.h"

#include "engine/AtCommand.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/unused/CallLog.h"
#include "res/resource.h"
#include "res/resource_shell_dialogs.h"
#include "shell/ShellDefs.h"
#include "shell/ZendalDlg.h"
#include "ui/CommonList.h"
#include "ui/SkinDraw.h"
#include "ui/SmallControls.h"

#include "contacts/AddrBookDlg.h"

// Lets the user enter a phone number by button, keyboard or call history and asks the main window
// to act on it. The number lives on the main window's second status line: each key reads that
// line, changes it and writes it back, and m_strNumber holds the pad's last copy. Requests go out
// as messages without parameters, so the line must be filled before one is sent. Two timers on the
// pad write the call time to the same line and blink it at the end. The history dialog lists
// g_CallLogList by type, and a small edit class repaints the skin beneath itself.
CList<__CallLog> g_CallLogList;

namespace {

// Sends synchronously, so the handler has finished when this returns; without a main window the
// request is dropped.
void SendToMain(UINT msg) {
    if (g_pMainDlg && g_pMainDlg->m_hWnd) g_pMainDlg->SendMessage(msg, 0, 0);
}

CString Line2() {
    CString s;
    if (g_pMainDlg && g_pMainDlg->m_stStatus2.m_hWnd) g_pMainDlg->m_stStatus2.GetWindowText(s);
    return s;
}

void SetLine2(const CString& s) {
    if (g_pMainDlg) g_pMainDlg->SetStatus(nullptr, s);
}

constexpr UINT_PTR kTimerElapsed = 1001;
constexpr UINT_PTR kTimerEndBlink = 1002;

} // namespace

void ResetPadDisplay() {
    CZendalDlg* pMain = g_pMainDlg;
    if (!pMain || pMain->m_nPadMode != 2) return;
    pMain->SetStatus(LoadResString(IDS_INPUT_PHONE_NUMBER), "");
    pMain->m_nPadMode = 1;
}

// Unlike ResetPadDisplay this works from whatever mode is set, and it also hides the call
// controls.
void ShowPadDisplay() {
    CZendalDlg* pMain = g_pMainDlg;
    if (!pMain) return;
    pMain->HideCallControls();
    pMain->SetStatus(LoadResString(IDS_INPUT_PHONE_NUMBER), "");
    pMain->m_nPadMode = 1;
}

// Each position counts the separators already inserted, so the order of the table matters.
// "20240315142530" becomes "2024.0315142530", then "2024.03.15142530", "2024.03.15 142530" and
// "2024.03.15 14:2530"; the cut to 16 characters drops the seconds. Short text gets only the
// separators it reaches, and empty text stays empty.
CString CallLogDateText(const CString& strDateTime) {
    std::string s = strDateTime.GetString();
    // Positions 4, 7, 10 and 13 of the growing text, as the columns are filled in.
    const std::pair<size_t, const char*> inserts[] = {{4, "."}, {7, "."}, {10, " "}, {13, ":"}};
    for (auto& [pos, text] : inserts)
        if (pos <= s.size()) s.insert(pos, text);
    return CString(s.substr(0, 16).c_str());
}

// ---- CDialDlg ----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialDlg, CDialog)
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_COMMAND_RANGE(IDC_PAD_KEY_FIRST, IDC_PAD_KEY_LAST, OnKey)
ON_BN_CLICKED(IDC_PAD_CALL, OnCall)
ON_BN_CLICKED(IDC_PAD_END, OnEnd)
ON_BN_CLICKED(IDC_PAD_BACK, OnBackspace)
ON_BN_CLICKED(IDC_PAD_CALL_LOG, OnCallLog)
ON_BN_CLICKED(IDC_PAD_ADDR_BOOK, OnAddressBook)
ON_COMMAND_RANGE(IDC_PAD_SPARE_FIRST, IDC_PAD_SPARE_LAST, OnSpare)
ON_COMMAND(ID_PAD_EXIT, OnExit)
END_MESSAGE_MAP()

CDialDlg::CDialDlg(CWnd* pParent) : CDialog(IDD_DIAL_PAD, pParent) {
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDI_PROGRAM) : nullptr;
}

CDialDlg::~CDialDlg() = default;

void CDialDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
}

BOOL CDialDlg::Create(CWnd* pParent) {
    return CDialog::Create(IDD_DIAL_PAD, pParent);
}

BOOL CDialDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // The same 220 by 314 is repeated in the SetWindowPos call below and in OnPaint; change them
    // together. The window is placed topmost but left hidden, so something else has to show it.
    g_Config.m_nWinWidth = 220;
    g_Config.m_nWinHeight = 314;
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 100, 100, 220, 314, SWP_HIDEWINDOW);

    const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    // The IDCANCEL id routes a click to the OnCancel override, which hides the pad and does not
    // destroy it.
    m_btnClose.Create("닫  기", style, CRect(198, 7, 211, 20), this, IDCANCEL);
    m_btnClose.LoadBitmaps(21211, 250, 21211, 21211);
    // Three keys to a row, with steps of 44 across and 34 down. Key i = 4 sits in column 1, row 1,
    // at left 116 and top 141, and its id IDC_PAD_KEY_FIRST + 4 makes OnKey pick '5'.
    for (int i = 0; i < 12; ++i) {
        int left = 72 + 44 * (i % 3), top = 107 + 34 * (i / 3);
        m_btnDigit[i].Create("", style, CRect(left, top, left + 35, top + 26), this,
                             IDC_PAD_KEY_FIRST + i);
        // Each key owns three consecutive bitmaps, so key 4 starts at offset 12; the first one
        // also serves as the disabled picture.
        UINT b = IDB_PAD_KEY_FIRST + 3 * i;
        m_btnDigit[i].LoadBitmaps(b, b + 1, b + 2, b);
    }
    m_btnBack.Create("", style, CRect(57, 254, 96, 276), this, IDC_PAD_BACK);
    m_btnBack.LoadBitmaps(21270, 21271, 21272, 21270);
    m_btnCall.Create("", style, CRect(109, 254, 168, 276), this, IDC_PAD_CALL);
    m_btnCall.LoadBitmaps(21269, 21268, 21267, 21269);
    m_btnEnd.Create("", style, CRect(171, 254, 210, 276), this, IDC_PAD_END);
    m_btnEnd.LoadBitmaps(410, 411, 412, 410);
    m_btnCallLog.Create("", style, CRect(11, 100, 49, 122), this, IDC_PAD_CALL_LOG);
    m_btnCallLog.LoadBitmaps(493, 494, 495, 493);
    // The English picture needs a button 30 pixels high instead of 20.
    const int addrBottom = g_Config.m_strLangFile == "LangEng.lng" ? 152 : 142;
    m_btnAddrBook.Create("", style, CRect(11, 122, 49, addrBottom), this, IDC_PAD_ADDR_BOOK);
    m_btnAddrBook.LoadBitmaps(497, 498, 499, 497);
    return TRUE;
}

void CDialDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, 220, 314);
    DrawBitmap(&dc, IDB_DIAL_PAD_BACK, rc, CPoint(0, 0), SRCCOPY);
}

HCURSOR CDialDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

// The top 29 pixels act as a title bar for the parent: the press is passed on as a caption press,
// which starts a move of the parent window. That message takes screen coordinates, hence the
// conversion.
void CDialDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    if (point.y < 29 && GetParent()) {
        CPoint pt = point;
        ClientToScreen(&pt);
        GetParent()->SendMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(pt.x, pt.y));
    }
    CDialog::OnLButtonDown(nFlags, point);
}

// The reset has to come before Line2 is read; otherwise a key pressed in mode 2 would be added to
// the old text instead of starting a new number.
void CDialDlg::AppendKey(char ch) {
    ResetPadDisplay();
    m_strNumber = Line2();
    m_strNumber += ch;
    SetLine2(m_strNumber);
}

// The string follows the reading order of the button grid, so offset 9 is '*', 10 is '0' and 11 is
// '#'. Reordering the buttons means reordering the string.
void CDialDlg::OnKey(UINT nID) {
    static const char kKeys[] = "123456789*0#";
    if (nID >= IDC_PAD_KEY_FIRST && nID <= IDC_PAD_KEY_LAST)
        AppendKey(kKeys[nID - IDC_PAD_KEY_FIRST]);
}

void CDialDlg::OnCall() {
    if (g_pMainDlg && g_pMainDlg->m_nCallState == 2) return;
    if (g_Config.m_bModemReady)
        SendToMain(WM_CALL_STATE);
    else
        MessageBox(LoadResString(IDS_MODEM_NOT_READY), nullptr, MB_OK);
}

void CDialDlg::OnEnd() {
    SendToMain(WM_CALLUI_RESET);
}

void CDialDlg::OnBackspace() {
    if (g_pMainDlg && g_pMainDlg->m_bCallActive == 1) return;
    const int n = m_strNumber.GetLength();
    m_strNumber = Line2();
    if (n > 0) m_strNumber = m_strNumber.Left(n - 1);
    SetLine2(m_strNumber);
}

void CDialDlg::OnCallLog() {
    LoadCallLog();
    CallLogDlg dlg(nullptr);
    dlg.DoModal();
}

void CDialDlg::OnAddressBook() {
    CAddrBookDlg dlg(nullptr);
    dlg.DoModal();
}

void CDialDlg::OnSpare(UINT) {}

void CDialDlg::OnExit() {
    OnCancel();
}

void CDialDlg::OnCancel() {
    SendToMain(WM_CALLUI_READY);
    ShowWindow(SW_HIDE);
    KillTimer(kTimerElapsed);
    KillTimer(kTimerEndBlink);
}

void CDialDlg::OnTimer(UINT_PTR nIDEvent) {
    if (nIDEvent == kTimerElapsed) {
        // Seconds carry into minutes and minutes into hours: a tick at 0:59:59 sets both lower
        // counters to 0 and the hour to 1.
        if (++s_nSec == 60) {
            s_nSec = 0;
            if (++s_nMin == 60) {
                s_nMin = 0;
                ++s_nHour;
            }
        }
        // The digits are written over a fixed pattern, so the colons and the trailing blank stay
        // in place; 3 minutes 7 seconds gives "00:03:07 ".
        char text[] = "00:00:00 ";
        text[1] = static_cast<char>('0' + s_nHour % 10);
        text[3] = static_cast<char>('0' + s_nMin / 10);
        text[4] = static_cast<char>('0' + s_nMin % 10);
        text[6] = static_cast<char>('0' + s_nSec / 10);
        text[7] = static_cast<char>('0' + s_nSec % 10);
        s_strElapsed = text;
        SetLine2(s_strElapsed);
    } else if (nIDEvent == kTimerEndBlink) {
        s_bBlinkPhase = !s_bBlinkPhase;
        ++s_nBlinkCount;
        // Odd ticks blank the line and even ticks bring back the final time, which is why
        // s_strElapsed must survive until the last tick.
        SetLine2(s_nBlinkCount % 2 ? CString() : s_strElapsed);
        // The eighth tick ends the blink: the line is cleared, the pad hidden, and the counters
        // zeroed so that the next call counts from the start.
        if (s_nBlinkCount >= 8) {
            KillTimer(kTimerEndBlink);
            s_nBlinkCount = 0;
            SetLine2("");
            s_strElapsed.Empty();
            OnCancel();
            s_nSec = s_nMin = s_nHour = 0;
        }
    }
    CDialog::OnTimer(nIDEvent);
}

// Handled keys get wParam 0 before the base class sees them, so Enter and Escape do not trigger
// the dialog's default OK and Cancel. While the modem is not ready, every key press is blanked
// this way.
BOOL CDialDlg::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message != WM_KEYDOWN) return CDialog::PreTranslateMessage(pMsg);
    if (!g_Config.m_bModemReady) {
        pMsg->wParam = 0;
        return CDialog::PreTranslateMessage(pMsg);
    }
    const WPARAM vk = pMsg->wParam;
    char ch = 0;
    if (vk >= '0' && vk <= '9')
        ch = static_cast<char>(vk);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        ch = static_cast<char>('0' + (vk - VK_NUMPAD0));
    else if (vk == VK_MULTIPLY)
        ch = '*';
    CZendalDlg* pMain = g_pMainDlg;
    if (ch) {
        // From mode 0 the first digit opens the prompt, which sets mode 1, and is then appended as
        // usual. In mode 3 the digit is swallowed without touching the line.
        if (pMain && pMain->m_nPadMode == 0) ShowPadDisplay();
        if (!pMain || pMain->m_nPadMode != 3) AppendKey(ch);
        pMsg->wParam = 0;
    } else if (vk == VK_BACK) {
        m_strNumber = Line2();
        if (!m_strNumber.IsEmpty()) m_strNumber = m_strNumber.Left(m_strNumber.GetLength() - 1);
        SetLine2(m_strNumber);
        pMsg->wParam = 0;
    } else if (vk == VK_RETURN) {
        pMsg->wParam = 0;
        if (!pMain || pMain->m_bCallActive != 1) SendToMain(WM_CALL_STATE);
    } else if (vk == VK_ESCAPE) {
        pMsg->wParam = 0;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

// ---- CallLogDlg --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CallLogDlg, CDialog)
ON_BN_CLICKED(IDC_CALL_LOG_INCOMING, OnIncoming)
ON_BN_CLICKED(IDC_CALL_LOG_OUTGOING, OnOutgoing)
ON_BN_CLICKED(IDC_CALL_LOG_MISSED, OnMissed)
ON_BN_CLICKED(IDC_CALL_LOG_DELETE_ALL, OnDeleteAll)
ON_NOTIFY(NM_DBLCLK, IDC_CALL_LOG_LIST, OnDblClkList)
ON_WM_NCHITTEST()
ON_WM_PAINT()
END_MESSAGE_MAP()

CallLogDlg::CallLogDlg(CWnd* pParent) : CDialog(IDD_CALL_LOG, pParent) {}
CallLogDlg::~CallLogDlg() = default;

void CallLogDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CALL_LOG_LIST, m_List);
}

BOOL CallLogDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
    m_List.InsertColumn(0, LoadResString(IDS_LIST_DATE_TIME), LVCFMT_LEFT, 130);
    m_List.InsertColumn(1, LoadResString(IDS_LIST_NUMBER), LVCFMT_RIGHT, 120);
    m_List.InsertColumn(2, LoadResString(IDS_LIST_NAME), LVCFMT_LEFT, 100);
    CheckRadioButton(IDC_CALL_LOG_INCOMING, IDC_CALL_LOG_MISSED, IDC_CALL_LOG_INCOMING);
    // Type 1 has to match the radio button checked just above.
    FillList(1);
    return TRUE;
}

// Rebuilds the rows from g_CallLogList in list order. The counter k advances even for a record
// that AddRow rejects.
void CallLogDlg::FillList(int nType) {
    m_List.DeleteAllItems();
    int k = 0;
    for (POSITION pos = g_CallLogList.GetHeadPosition(); pos;) {
        const __CallLog& rec = g_CallLogList.GetNext(pos);
        if (rec.nType != nType) continue;
        AddRow(rec, k++);
    }
}

// If the second of three records has no number, the third arrives with nPos 2 while the list holds
// one row, and is inserted at 1.
void CallLogDlg::AddRow(const __CallLog& rec, int nPos) {
    if (rec.strNumber.IsEmpty()) return;
    // A skipped entry leaves a gap in the positions: never insert past the end.
    int row =
        m_List.InsertItem(std::min(nPos, m_List.GetItemCount()), CallLogDateText(rec.strDateTime));
    m_List.SetItemText(row, 1, rec.strNumber);
    m_List.SetItemText(row, 2, rec.strColumn3);
}

void CallLogDlg::OnIncoming() {
    FillList(1);
}
void CallLogDlg::OnOutgoing() {
    FillList(2);
}
void CallLogDlg::OnMissed() {
    FillList(3);
}

void CallLogDlg::OnDeleteAll() {
    if (MessageBox(LoadResString(IDS_ASK_DELETE_HISTORY), nullptr, MB_OKCANCEL) != IDOK) return;
    DeleteAllCallLog();
    m_List.DeleteAllItems();
    UpdateData(TRUE);
    // The radio buttons refill the rows from this list, so clearing the control alone would let
    // the old entries come back.
    g_CallLogList.RemoveAll();
}

// A new column starts ascending and a repeated one flips. With m_nSortColumn at -1, clicking
// column 0 twice sorts ascending, then descending; column 1 after that is ascending again.
void CallLogDlg::SortOn(int nColumn) {
    if (nColumn == m_nSortColumn)
        m_bSortAscending = !m_bSortAscending;
    else
        m_bSortAscending = 1;
    m_nSortColumn = nColumn;
    CSortClass sorter(&m_List, nColumn, false);
    sorter.Sort(m_bSortAscending != 0);
}

// Header notifications are recognised by the sender's window handle. Both the ANSI and the wide
// codes are accepted, because which one a header sends depends on its character format.
BOOL CallLogDlg::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    CWnd* header = m_List.m_hWnd ? m_List.GetHeaderCtrl() : nullptr;
    if (hdr && header && hdr->hwndFrom == header->m_hWnd) {
        if (hdr->code == HDN_ITEMCLICKA || hdr->code == HDN_ITEMCLICKW) {
            OnColumnClick(hdr, pResult);
            return TRUE;
        }
        if (hdr->code == HDN_ITEMDBLCLICKA || hdr->code == HDN_ITEMDBLCLICKW) {
            OnHeaderDblClick(hdr, pResult);
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, pResult);
}

void CallLogDlg::OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult) {
    auto* ph = reinterpret_cast<NMHEADERA*>(pNMHDR);
    // Button 0 is the left one; other buttons do not sort.
    if (ph->iButton == 0) SortOn(ph->iItem);
    *pResult = 0;
}

void CallLogDlg::OnHeaderDblClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}

void CallLogDlg::OnDblClkList(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
    // Takes the first selected row and returns, so further selected rows are ignored; with nothing
    // selected the loop body never runs.
    for (int row = m_List.GetNextItem(-1, LVNI_SELECTED); row >= 0;
         row = m_List.GetNextItem(row, LVNI_SELECTED)) {
        SetLine2(m_List.GetItemText(row, 1));
        SendToMain(WM_CALL_STATE);
        OnOK();
        return;
    }
}

// Reporting the client area as caption lets the user drag the dialog by its background.
LRESULT CallLogDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialog::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

void CallLogDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, 383, 335);
    DrawBitmap(&dc, IDB_CALL_LOG_BACK, rc, CPoint(0, 0), SRCCOPY);
}

// ---- CEditTrans --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEditTrans, CEdit)
ON_WM_CTLCOLOR_REFLECT()
ON_EN_KILLFOCUS_REFLECT(RedrawBackground)
ON_EN_UPDATE_REFLECT(RedrawBackground)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEditTrans::CEditTrans() = default;
CEditTrans::~CEditTrans() = default;

HBRUSH CEditTrans::CtlColor(CDC* pDC, UINT) {
    return SkinCtlColor(pDC, m_crBack, m_crText, m_brBack);
}

// Runs on loss of focus, on each text update and before a mouse press is handled, so the skin is
// repainted under the edit whenever its look may change.
void CEditTrans::RedrawBackground() {
    RedrawSkinUnder(this);
}

void CEditTrans::OnLButtonDown(UINT nFlags, CPoint point) {
    RedrawBackground();
    CEdit::OnLButtonDown(nFlags, point);
}

// The compose window: layout, counter, picker and close. Sending, recipient resolution and
// the store for later live in SendMTSend.cpp and SendMTRecipients.cpp.
#include "messages/SendMT.h"

#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "messages/ReceiveMO.h"
#include "messages/SmsRules.h"
#include "res/resource_messages.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

// Null until a picker is installed; OnAddressBook tests it before the call.
AddressPickerFn g_pfnAddressPicker = nullptr;

namespace {
constexpr int kWidth = 220;
constexpr int kHeight = 314;
// Counted in bytes, so a double-byte Hangul character uses two. The limit equals two parts of the
// 160 bytes that OnTextChanged sets.
constexpr int kMaxBytes = 320;
constexpr COLORREF kEditColor = 0xFFFFFF;
constexpr COLORREF kBackColor = 0xD8D8D8;
constexpr COLORREF kCounterColor = 0xB1B1B1;
} // namespace

BEGIN_MESSAGE_MAP(CSendMT, CDialogEx)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_WM_DESTROY()
ON_COMMAND(SC_MINIMIZE, OnMinimize)
ON_BN_CLICKED(IDC_SEND_CLOSE, OnClose)
ON_BN_CLICKED(IDC_SEND_REWRITE, OnRewrite)
ON_BN_CLICKED(IDC_SEND_SEND, OnSend)
ON_BN_CLICKED(IDC_SEND_ADDRBOOK, OnAddressBook)
ON_EN_UPDATE(IDC_SEND_TEXT, OnTextChanged)
ON_BN_CLICKED(IDC_SEND_PAGER, OnPagerMsg)
ON_BN_CLICKED(IDC_SEND_SPECIAL, OnNothing)
ON_BN_CLICKED(IDC_SEND_EMOTICON, OnNothing)
ON_BN_CLICKED(1300, OnNothing)
ON_BN_CLICKED(IDC_SEND_ACK, OnNothing)
END_MESSAGE_MAP()

CSendMT::CSendMT(CWnd* pParent) : CDialogEx(IDD_SENDMT, pParent) {}

CSendMT::~CSendMT() = default;

// The qualified call goes to the base directly and does not dispatch to this class's override that
// takes a template id.
BOOL CSendMT::Create(CWnd* pParent) {
    return CDialog::Create(IDD_SENDMT, pParent);
}

// Attaches the two edits to their controls, so m_editText and m_editRecipients are usable only
// after the first exchange. The callback number travels as plain text.
void CSendMT::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SEND_TEXT, m_editText);
    DDX_Text(pDX, IDC_SEND_CALLBACK, m_strCallback);
    DDX_Control(pDX, IDC_SEND_RECIPIENTS, m_editRecipients);
}

// The tooltip must already exist, since each button registers its tip here. The four bitmaps are
// the normal, pressed, focused and disabled faces, in that order.
void CSendMT::CreateBitmapButton(CBitmapButton& btn, UINT nID, LPCSTR pszText, const RECT& rc,
                                 UINT b1, UINT b2, UINT b3, UINT b4, UINT nTip) {
    btn.Create(pszText, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, nID);
    btn.LoadBitmaps(b1, b2, b3, b4);
    m_toolTip.AddTool(&btn, LoadResString(nTip));
}

BOOL CSendMT::OnInitDialog() {
    // Has to come first: the base runs the data exchange that attaches the edits, and
    // m_editRecipients is sent a message further down.
    CDialogEx::OnInitDialog();
    SetWindowPos(nullptr, 300, 300, kWidth, kHeight, SWP_NOZORDER);
    CenterWindow(GetParent());

    MoveDlgItem(m_hWnd, IDC_SEND_RECIPIENTS, 37, 28, 172, 36);
    MoveDlgItem(m_hWnd, IDC_SEND_TEXT, 37, 121, 145, 145);
    MoveDlgItem(m_hWnd, IDC_SEND_COUNTER, 78, 269, 103, 14);
    m_font.CreatePointFont(70, "Tahoma");
    // The callback number and the counter take the small font too, so that eleven digits
    // and "160 bytes / 2 msg" fit side by side.
    for (int id : {IDC_SEND_NORMAL, IDC_SEND_URGENT, IDC_SEND_EMERGENCY, IDC_SEND_ACK,
                   IDC_SEND_PAGER, IDC_SEND_CALLBACK, IDC_SEND_COUNTER})
        if (CWnd* p = GetDlgItem(id))
            p->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font.GetSafeHandle()), TRUE);
    MoveDlgItem(m_hWnd, IDC_SEND_ACK, 36, 69, 77, 17);
    MoveDlgItem(m_hWnd, IDC_SEND_PAGER, 117, 69, 77, 17);
    MoveDlgItem(m_hWnd, IDC_SEND_NORMAL, 35, 88, 54, 18);
    MoveDlgItem(m_hWnd, IDC_SEND_URGENT, 90, 88, 54, 18);
    MoveDlgItem(m_hWnd, IDC_SEND_EMERGENCY, 144, 88, 70, 18);

    // The recipient drop list is never offered.
    for (int id : {IDC_SEND_RECIPIENT_COMBO, IDC_SEND_RECIPIENT_LIST})
        if (CWnd* p = GetDlgItem(id)) p->ShowWindow(SW_HIDE);
    CheckDlgButton(IDC_SEND_NORMAL, BST_CHECKED);

    SetDlgItemText(IDC_SEND_TEXT, m_strInitialText);
    SetDlgItemText(IDC_SEND_RECIPIENTS, m_strInitialRecipients);
    // The limit holds for what the user types. Text set by the program, such as the initial
    // recipients or the picker's additions, is not cut by it.
    m_editRecipients.Send(EM_LIMITTEXT, 300);

    m_brushEdit.CreateSolidBrush(kEditColor);
    m_brushBack.CreateSolidBrush(kBackColor);
    m_brushCounter.CreateSolidBrush(kCounterColor);
    m_toolTip.Create(this);
    m_toolTip.Activate(TRUE);

    CreateBitmapButton(m_btnClose, IDC_SEND_CLOSE, "닫기", CRect(199, 5, 212, 18), IDB_CLOSE,
                       IDB_CLOSE, IDB_CLOSE, IDB_CLOSE, IDS_TIP_CLOSE);
    // This button and the emoticon button get an empty rectangle and are hidden below; their
    // commands lead to OnNothing.
    CreateBitmapButton(m_btnSpecial, IDC_SEND_SPECIAL, "특수문자", CRect(0, 0, 0, 0), IDB_SPECIAL,
                       IDB_SPECIAL_DOWN, IDB_SPECIAL, IDB_SPECIAL, IDS_TIP_SPECIAL);
    CreateBitmapButton(m_btnEmoticon, IDC_SEND_EMOTICON, "이모티콘", CRect(0, 0, 0, 0),
                       IDB_EMOTICON, IDB_EMOTICON_DOWN, IDB_EMOTICON, IDB_EMOTICON,
                       IDS_TIP_EMOTICON);
    CreateBitmapButton(m_btnRewrite, IDC_SEND_REWRITE, "다시쓰기", CRect(36, 283, 83, 304),
                       IDB_REWRITE, IDB_REWRITE_DOWN, IDB_REWRITE, IDB_REWRITE, IDS_TIP_REWRITE);
    CreateBitmapButton(m_btnSend, IDC_SEND_SEND, "보내기", CRect(114, 283, 184, 309), IDB_SEND,
                       IDB_SEND_DOWN, IDB_SEND, IDB_SEND, IDS_TIP_SEND);
    CreateBitmapButton(m_btnAddrBook, IDC_SEND_ADDRBOOK, "주소록", CRect(7, 25, 32, 47),
                       IDB_ADDRBOOK, IDB_ADDRBOOK_DOWN, IDB_ADDRBOOK, IDB_ADDRBOOK,
                       IDS_TIP_ADDRBOOK);
    m_btnSpecial.ShowWindow(SW_HIDE);
    m_btnEmoticon.ShowWindow(SW_HIDE);

    m_strCallback = g_Config.m_strCallbackNum;
    // Copies m_strCallback into its edit, so it has to follow the assignment above.
    UpdateData(FALSE);
    // Called directly so that the counter already matches the initial text before the first
    // keystroke.
    OnTextChanged();

    // The window was centred on its parent; once that is hidden it is centred on the parent's
    // parent instead. OnClose shows the parent again under the same flag.
    if (m_bHideParent) {
        if (CWnd* pParent = GetParent()) {
            pParent->ShowWindow(SW_HIDE);
            CenterWindow(pParent->GetParent());
        }
    }
    return TRUE;
}

BOOL CSendMT::PreTranslateMessage(MSG* pMsg) {
    // Swallowed here, before the dialog handling can turn Escape into a cancel.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) return TRUE;
    if (m_toolTip.m_hWnd) m_toolTip.Send(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(pMsg));
    return CDialogEx::PreTranslateMessage(pMsg);
}

void CSendMT::OnOK() {}

void CSendMT::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, kWidth, kHeight);
    DrawBitmap(&dc, IDB_SEND_SKIN, rc, CPoint(0, 0), SRCCOPY);
}

// Text background and brush must have the same colour, or the text would stand in a differently
// coloured box. Controls not listed keep the base's brush.
HBRUSH CSendMT::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    switch (pWnd ? pWnd->GetDlgCtrlID() : 0) {
    case IDC_SEND_TEXT:
        pDC->SetBkColor(kEditColor);
        return static_cast<HBRUSH>(m_brushEdit.GetSafeHandle());
    case IDC_SEND_ACK:
    case IDC_SEND_NORMAL:
    case IDC_SEND_URGENT:
    case IDC_SEND_EMERGENCY:
    case IDC_SEND_PAGER:
        pDC->SetBkColor(kBackColor);
        return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
    case IDC_SEND_COUNTER:
        pDC->SetBkColor(kCounterColor);
        return static_cast<HBRUSH>(m_brushCounter.GetSafeHandle());
    default:
        return hbr;
    }
}

// Makes the window draggable by its background. Child controls are windows of their own and still
// receive their clicks.
LRESULT CSendMT::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

void CSendMT::OnDestroy() {
    m_brushEdit.DeleteObject();
    m_brushBack.DeleteObject();
    m_brushCounter.DeleteObject();
    CDialogEx::OnDestroy();
}

void CSendMT::OnMinimize() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CSendMT::OnNothing() {}

// Measures the text after StripCR, enforces the byte limit and rewrites the counter. OnInitDialog
// calls it too, so it must work without a user edit behind it.
void CSendMT::OnTextChanged() {
    CString text;
    GetDlgItemText(IDC_SEND_TEXT, text);
    text = StripCR(text);
    // The part length is a shared global, so it is set again on each edit before SmsPartCount is
    // asked.
    g_nSmsPartLength = 160;
    int count = text.GetLength();
    if (count > kMaxBytes) {
        // With 330 bytes, for example, the edit receives the cut text and the count becomes 320.
        // This happens before the message box opens, so the edit is already within the limit while
        // the user reads it.
        SetDlgItemText(IDC_SEND_TEXT, CutBytes(text, kMaxBytes));
        // Replacing the text resets the caret. Selecting everything and then dropping the
        // selection brings it back to the end, so typing can continue there.
        m_editText.Send(EM_SETSEL, 0, -1);
        m_editText.Send(EM_SCROLLCARET);
        m_editText.Send(EM_SETSEL, static_cast<WPARAM>(-1), -1);
        m_editText.Send(EM_SCROLLCARET);
        MessageBox("320 characters limit exceeded", nullptr, MB_OK);
        count = kMaxBytes;
    }
    m_nCharCount = count;
    // The resource string must take two integers in this order: bytes, then parts.
    m_strCounter.Format(LoadResString(IDS_SEND_COUNTER), count, SmsPartCount(count));
    SetDlgItemText(IDC_SEND_COUNTER, m_strCounter);
}

void CSendMT::OnRewrite() {
    SetDlgItemText(IDC_SEND_TEXT, "");
    // An empty text is shown as 0 bytes but still as one message.
    m_strCounter.Format(LoadResString(IDS_SEND_COUNTER), 0, 1);
    SetDlgItemText(IDC_SEND_COUNTER, m_strCounter);
    m_editText.SetFocus();
}

// While the pager box is checked the text cannot be edited; its content is kept and is editable
// again once the box is cleared.
void CSendMT::OnPagerMsg() {
    m_editText.EnableWindow(IsDlgButtonChecked(IDC_SEND_PAGER) ? FALSE : TRUE);
}

// Picked recipients are added to those already typed: "A" and a pick of "B" give "A;B". If the old
// text already ends in ';' a double separator results, which ResolveRecipients skips.
void CSendMT::OnAddressBook() {
    if (!g_pfnAddressPicker) return;
    if (g_pfnAddressPicker(this) != IDOK) return;
    CString old;
    GetDlgItemText(IDC_SEND_RECIPIENTS, old);
    CString now = old;
    if (!old.IsEmpty()) now += ";";
    now += g_Config.m_strRecipient;
    SetDlgItemText(IDC_SEND_RECIPIENTS, now);
}

// The recipient setting is emptied so that the next pick or reply does not start from this
// window's recipients. The base's OnOK is named explicitly because this class's own is empty.
void CSendMT::OnClose() {
    m_strListText.Empty();
    g_Config.m_strRecipient.Empty();
    CDialog::OnOK();
    CDialogEx::RemoveOpenWindow(this);
    if (m_bHideParent)
        if (CWnd* pParent = GetParent()) pParent->ShowWindow(SW_SHOW);
}

// The popup clears the link's pointer when it is destroyed, so a pointer that is set here still
// refers to a living object; its window is tested separately.
void CSendMT::EnablePopup(BOOL bEnable) {
    if (g_pMainLink && g_pMainLink->m_pNewMsgPopup && g_pMainLink->m_pNewMsgPopup->m_hWnd)
        g_pMainLink->m_pNewMsgPopup->EnableWindow(bEnable);
}

// The add-group dialog.
#include "contacts/AddGroupDlg.h"

#include "contacts/ContactRules.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_contacts.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

namespace {
// The label text background and the brush behind it use this one colour, so labels show no seam.
constexpr COLORREF kGrey = RGB(216, 216, 216);
}

// The close and the cancel button are both created with IDC_AG_CLOSE and so share
// OnBnClickedClose.
BEGIN_MESSAGE_MAP(CAddGroupDlg, CDialogEx)
ON_BN_CLICKED(IDC_AG_OK, OnBnClickedOk)
ON_BN_CLICKED(IDC_AG_CLOSE, OnBnClickedClose)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CAddGroupDlg::CAddGroupDlg(CWnd* pParent) : CDialogEx(IDD_ADDGROUP, pParent) {}

CAddGroupDlg::~CAddGroupDlg() = default;

// Each length check directly follows the exchange of its own field, because a DDV call applies to
// the control that was exchanged last.
void CAddGroupDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_AG_MEMO, m_strGroupMemo);
    DDV_MaxChars(pDX, m_strGroupMemo, 50);
    DDX_Text(pDX, IDC_AG_NAME, m_strGroupName);
    DDV_MaxChars(pDX, m_strGroupName, 20);
}

BOOL CAddGroupDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_brushBack.CreateSolidBrush(kGrey);
    SetWindowPos(nullptr, 200, 200, 260, 165, SWP_NOZORDER);
    // The tool tip window has to exist before the AddTool calls further down.
    m_toolTip.Create(this);
    m_toolTip.Activate(TRUE);

    // Bitmap n serves the normal, focused and disabled states and s the pressed one, so a button
    // changes its look only while it is held down.
    auto add = [this](CBitmapButton& b, LPCSTR caption, CRect rc, UINT id, UINT n, UINT s) {
        b.Create(caption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, this, id);
        b.LoadBitmaps(n, s, n, n);
    };
    add(m_btnClose, "\xb4\xdd\xb1\xe2", CRect(239, 5, 252, 18), IDC_AG_CLOSE, 21211, 250);
    add(m_btnOk, "\xc8\xae\xc0\xce", CRect(148, 132, 198, 152), IDC_AG_OK, 243, 21252);
    add(m_btnCancel, "\xc3\xeb\xbc\xd2", CRect(203, 132, 253, 154), IDC_AG_CLOSE, 21253, 21254);

    m_toolTip.AddTool(GetDlgItem(IDCANCEL), 23);
    for (int nId : {IDC_AG_DEFAULT, IDCANCEL})
        if (CWnd* p = GetDlgItem(nId)) p->ShowWindow(SW_HIDE);

    m_toolTip.AddTool(&m_btnOk, 29);
    m_toolTip.AddTool(&m_btnCancel, 30);
    return TRUE;
}

// Messages can arrive before OnInitDialog has created the tool tip, hence the test of its window
// handle.
BOOL CAddGroupDlg::PreTranslateMessage(MSG* pMsg) {
    if (m_toolTip.GetSafeHwnd()) m_toolTip.RelayEvent(pMsg);
    return CDialogEx::PreTranslateMessage(pMsg);
}

// The checks go from cheap to costly: empty fields, then the group list, then the contacts, and
// the store last. Each failed check returns with the dialog still open.
void CAddGroupDlg::OnBnClickedOk() {
    UpdateData(TRUE);
    m_strGroupName = contacts::TrimBlanks(m_strGroupName);
    if (m_strGroupName.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_GROUP_NAME));
        // The name is what is missing, so the description is written back, without its leading
        // blanks, and not lost.
        m_strGroupMemo.TrimLeft(' ');
        SetDlgItemText(IDC_AG_MEMO, m_strGroupMemo);
        if (CWnd* p = GetDlgItem(IDC_AG_NAME)) {
            p->SetWindowText("");
            p->SetFocus();
        }
        return;
    }
    m_strGroupMemo.TrimLeft(' ');
    if (m_strGroupMemo.IsEmpty()) {
        AfxMessageBox(LoadResString(IDS_ENTER_GROUP_DESCRIPTION));
        if (CWnd* p = GetDlgItem(IDC_AG_MEMO)) {
            p->SetWindowText("");
            p->SetFocus();
        }
        return;
    }
    // The box waits for the user: it shows once the lists are let go.
    bool bExists = false;
    {
        StoreListLock lock;
        // Case is ignored, so "Friends" is refused when "friends" exists.
        for (POSITION pos = g_GroupInfoList.GetHeadPosition(); pos && !bExists;)
            bExists = m_strGroupName.CompareNoCase(g_GroupInfoList.GetNext(pos).GroupName) == 0;
    }
    if (bExists) {
        AfxMessageBox(LoadResString(IDS_GROUP_EXISTS));
        return;
    }
    // The clashing name is copied out under the lock, because the message that shows it comes
    // after the lock is released.
    CString strClash;
    {
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;) {
            const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
            // A group may not carry the name of a contact either, again without regard to case.
            if (m_strGroupName.CompareNoCase(c.Name) == 0) {
                strClash = c.Name;
                break;
            }
        }
    }
    if (!strClash.IsEmpty()) {
        CString strMsg;
        strMsg.Format("The same group(user) name exists\n\nName : %s\n\nInput another name.",
                      strClash.GetString());
        AfxMessageBox(strMsg);
        return;
    }
    __GroupInfo group{};
    SetField(group.GroupName, m_strGroupName.GetString());
    SetField(group.GroupMemo, m_strGroupMemo.GetString());
    if (!g_pMainStoreDB || g_pMainStoreDB->SaveGroupInfo(&group, 1) != DB_OK) {
        // The group is not there: say so and keep the dialog with what was typed.
        AfxMessageBox("The group could not be stored.", MB_OK | MB_ICONERROR);
        return;
    }
    // Posting lets this handler finish before the dialog ends. The IDCANCEL result is what makes
    // CAddBuddyDlg::OnBnClickedAddGroup read the groups again.
    PostMessage(WM_COMMAND, IDCANCEL, 0);
}

// CDialog::OnOK ends the dialog with IDOK, which the add-contact dialog takes as nothing to
// reload.
void CAddGroupDlg::OnBnClickedClose() {
    CDialog::OnOK();
    CDialogEx::RemoveOpenWindow(this);
}

// The rectangle has the 260 by 165 size that OnInitDialog gives the window; the two have to change
// together.
void CAddGroupDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, 260, 165);
    DrawBitmap(&dc, 227, rc, CPoint(0, 0), SRCCOPY);
}

HBRUSH CAddGroupDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    int nId = pWnd ? pWnd->GetDlgCtrlID() : 0;
    // Static labels without an id of their own report -1, which reads as 0xffff when held in 16
    // bits. The brush is a member because it must outlive this call.
    if (nId == -1 || nId == 0xffff) {
        pDC->SetBkColor(kGrey);
        return static_cast<HBRUSH>(m_brushBack.GetSafeHandle());
    }
    return hbr;
}

// Reporting the client area as caption lets the user drag the dialog by its background.
LRESULT CAddGroupDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    return hit == HTCLIENT ? HTCAPTION : hit;
}

// Centring on show replaces the position 200, 200 set in OnInitDialog; the size stays.
void CAddGroupDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    if (bShow) CenterWindow();
    CDialogEx::OnShowWindow(bShow, nStatus);
}

void CAddGroupDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // Deleting the brush here leaves the member free for CreateSolidBrush if the dialog is opened
    // again.
    m_brushBack.DeleteObject();
}

// Dialog bases: the open-dialog list with its enabling rule, and the resizing dialog.
#include "ui/DialogEx.h"

#include "plat/registry.h"
#include "plat/ui/dialogs.h"

#include <cstring>
#include <vector>

CPtrList g_OpenWindowList;

// ---- CDialogEx ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDialogEx, CDialog)
END_MESSAGE_MAP()

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParent) : CDialog(nIDTemplate, pParent) {}

CDialogEx::~CDialogEx() {
    // A dialog object that dies with its window still listed must not stay behind as a
    // dangling entry.
    POSITION pos = g_OpenWindowList.Find(this);
    if (pos) g_OpenWindowList.RemoveAt(pos);
}

void CDialogEx::DoDataExchange(CDataExchange*) {}

BOOL CDialogEx::OnInitDialog() {
    CDialog::OnInitDialog();
    g_OpenWindowList.AddTail(this);
    return TRUE;
}

LRESULT CDialogEx::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) RemoveOpenWindow(this);
    return CWnd::WindowProc(message, wParam, lParam);
}

// Takes pDlg out of the list and re-balances which window is enabled: one dialog left that
// is the message box -> it is enabled and the main window disabled; one other dialog left ->
// no change; none or several -> the main window is enabled. A window a modal dialog or box
// still runs over stays disabled: it gets the input back when that run ends.
void CDialogEx::RemoveOpenWindow(CWnd* pDlg) {
    POSITION pos = g_OpenWindowList.Find(pDlg);
    if (pos) g_OpenWindowList.RemoveAt(pos);

    CWnd* pMain = AfxGetMainWnd();
    HWND hLeaving = pDlg ? pDlg->GetSafeHwnd() : nullptr;
    if (g_OpenWindowList.GetCount() == 1) {
        auto* pLast = static_cast<CWnd*>(g_OpenWindowList.GetHead());
        if (pLast && pLast->GetSafeHwnd()) {
            CString caption;
            pLast->GetWindowText(caption);
            if (std::strcmp(caption, kMessageBoxCaption) == 0) {
                if (!plat::ModalRunsOver(pLast->m_hWnd, hLeaving)) pLast->EnableWindow(TRUE);
                if (pMain && pMain->GetSafeHwnd()) pMain->EnableWindow(FALSE);
            }
        }
        return;
    }
    if (pMain && pMain->GetSafeHwnd() && !plat::ModalRunsOver(pMain->m_hWnd, hLeaving))
        pMain->EnableWindow(TRUE);
}

void CDialogEx::CancelDialog() {
    OnCancel();
}

void CancelOpenDialogs() {
    // A cancel handler removes its own entry (and may close others), so walk a copy and
    // skip entries that have left the list meanwhile.
    std::vector<CDialogEx*> snapshot;
    for (POSITION pos = g_OpenWindowList.GetHeadPosition(); pos;)
        snapshot.push_back(static_cast<CDialogEx*>(g_OpenWindowList.GetNext(pos)));
    for (CDialogEx* dlg : snapshot) {
        if (g_OpenWindowList.Find(dlg)) dlg->CancelDialog();
    }
    g_OpenWindowList.RemoveAll();
}

// ---- application profile -------------------------------------------------------------

int GetProfileIntValue(LPCSTR pszSection, LPCSTR pszEntry, int nDefault) {
    CString key;
    key.Format("Software\\DIVEZUZOVOZED\\Kevlon\\%s", pszSection);
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return nDefault;
    DWORD value = 0, type = 0, size = sizeof value;
    LSTATUS rc =
        RegQueryValueExA(h, pszEntry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return nDefault;
    return static_cast<int>(value);
}

// ---- CResizingDialog ---------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CResizingDialog, CDialog)
ON_WM_SIZE()
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_GETMINMAXINFO()
ON_WM_DESTROY()
ON_WM_CREATE()
END_MESSAGE_MAP()

CResizingDialog::CResizingDialog(UINT nIDTemplate, CWnd* pParent)
    : CDialog(nIDTemplate, pParent), m_nTemplateId(nIDTemplate) {}

CResizingDialog::~CResizingDialog() = default;

void CResizingDialog::AnchorControl(WORD nID, WORD nFlags) {
    if (nFlags != 0) m_Anchors.Add(static_cast<DWORD>(nID) | (static_cast<DWORD>(nFlags) << 16));
}

void CResizingDialog::GetIdString(CString& strId) {
    strId.Format("%x", m_nTemplateId);
}

int CResizingDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CDialog::OnCreate(lpCreateStruct) == -1) return -1;
    m_nMinTrackCx = lpCreateStruct->cx;
    m_nMinTrackCy = lpCreateStruct->cy;
    return 0;
}

void CResizingDialog::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    if (m_nMinTrackCx == 0) {
        CDialog::OnGetMinMaxInfo(lpMMI);
        return;
    }
    lpMMI->ptMinTrackSize.x = m_nMinTrackCx;
    lpMMI->ptMinTrackSize.y = m_nMinTrackCy;
}

BOOL CResizingDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!m_bRestoreSize) return FALSE;
    CString section;
    GetIdString(section);
    int cx = GetProfileIntValue(section, "CX", 0);
    int cy = GetProfileIntValue(section, "CY", 0);
    if (cx != 0 && cy != 0) SetWindowPos(nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER);
    return FALSE;
}

void CResizingDialog::OnSize(UINT nType, int cx, int cy) {
    CDialog::OnSize(nType, cx, cy);
    if (nType == SIZE_MINIMIZED) return;
    int dx = cx - m_nLastCx;
    int dy = cy - m_nLastCy;
    if (m_nLastCx != 0) {
        for (INT_PTR i = 0; i < m_Anchors.GetSize(); ++i) {
            DWORD entry = m_Anchors[i];
            WORD flags = HIWORD(entry);
            CWnd* child = GetDlgItem(LOWORD(entry));
            if (!child || flags == 0) continue;
            CRect rc;
            child->GetWindowRect(&rc);
            ScreenToClient(&rc);
            if (flags & ANCHOR_SIZE_X)
                rc.right += dx;
            else if (flags & ANCHOR_MOVE_X)
                rc.OffsetRect(dx, 0);
            if (flags & ANCHOR_SIZE_Y)
                rc.bottom += dy;
            else if (flags & ANCHOR_MOVE_Y)
                rc.OffsetRect(0, dy);
            child->MoveWindow(&rc, TRUE);
        }
    }
    m_nLastCx = cx;
    m_nLastCy = cy;
    if (m_bSizeGrip) InvalidateRect(&m_rcSizeGrip, TRUE);
}

void CResizingDialog::OnPaint() {
    CDialog::OnPaint();
    if (!m_bSizeGrip) return;
    CRect rc;
    GetClientRect(&rc);
    rc.left = rc.right - GetSystemMetrics(SM_CXHSCROLL);
    rc.top = rc.bottom - GetSystemMetrics(SM_CYVSCROLL);
    m_rcSizeGrip = rc;
    CClientDC dc(this);
    dc.DrawFrameControl(&m_rcSizeGrip, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
}

LRESULT CResizingDialog::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialog::OnNcHitTest(point);
    if (hit == HTCLIENT && m_bSizeGrip) return HTCAPTION;
    return hit;
}

void CResizingDialog::OnDestroy() {
    CDialog::OnDestroy();
}

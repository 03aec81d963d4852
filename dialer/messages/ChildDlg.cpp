// The message box: layout, folders, opening, search, deletes and the reload protocol.
#include "ChildDlg.h"

#include "resource_messages.h"

int g_bUimSmsRead = 0;

BEGIN_MESSAGE_MAP(CChildDlg, CDialogEx)
END_MESSAGE_MAP()

CChildDlg::CChildDlg(CWnd* pParent) : CDialogEx(IDD_CHILDDLG, pParent), m_Viewer(nullptr) {}

CChildDlg::~CChildDlg() = default;

BOOL CChildDlg::Create(CWnd* pParent) {
    return CDialog::Create(IDD_CHILDDLG, pParent);
}

void CChildDlg::DoDataExchange(CDataExchange*) {}

BOOL CChildDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

BOOL CChildDlg::PreTranslateMessage(MSG*) {
    return FALSE;
}

LRESULT CChildDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CDialogEx::WindowProc(message, wParam, lParam);
}

void CChildDlg::ShowControls(int) {}

void CChildDlg::LoadMessages(int) {}

void CChildDlg::OnBnClickedClose() {}

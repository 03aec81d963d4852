#include "InternetLogDlg.h"

BEGIN_MESSAGE_MAP(CInternetLogDlg, CDialogEx)
END_MESSAGE_MAP()

CInternetLogDlg::CInternetLogDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_nSortColumn(-1), m_bSortAscending(TRUE) {}

CInternetLogDlg::~CInternetLogDlg() = default;

void CInternetLogDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
}

BOOL CInternetLogDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

int CInternetLogDlg::AddLogRow(int, const __IlogInfo*) {
    return 1;
}
void CInternetLogDlg::OnBnClickedSearch() {}
void CInternetLogDlg::OnHeaderItemClick(NMHDR*, LRESULT* pResult) {
    *pResult = 0;
}
void CInternetLogDlg::OnClose() {}
void CInternetLogDlg::OnPaint() {}
HBRUSH CInternetLogDlg::OnCtlColor(CDC*, CWnd*, UINT) {
    return nullptr;
}
LRESULT CInternetLogDlg::OnNcHitTest(CPoint) {
    return 0;
}

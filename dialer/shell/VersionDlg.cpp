// The version box and the hidden service dialog.
#include "shell/VersionDlg.h"

#include "engine/AtModem.h"
#include "engine/GlobalConfig.h"
#include "ui/SkinDraw.h"

#include "res/resource.h"

// ---- version box --------------------------------------------------------------------------

namespace {
constexpr int kVersionCx = 210;
constexpr int kVersionCy = 128;
} // namespace

BEGIN_MESSAGE_MAP(CVersionDlg, CDialog)
ON_WM_PAINT()
END_MESSAGE_MAP()

CVersionDlg::CVersionDlg(CWnd* pParent) : CDialog(IDD_VERSION, pParent) {}

// Centred on the screen measured at start-up.
BOOL CVersionDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    MoveWindow(g_Config.m_nScreenCx / 2 - kVersionCx / 2, g_Config.m_nScreenCy / 2 - kVersionCy / 2,
               kVersionCx, kVersionCy);
    return TRUE;
}

void CVersionDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, kVersionCx, kVersionCy);
    DrawBitmap(&dc, IDB_VERSION_BACK, rc, CPoint(0, 0), SRCCOPY);
}

// ---- hidden service dialog ----------------------------------------------------------------

CString HiddenMenuVersionText(LPCSTR pszDate, LPCSTR pszTime) {
    CString text;
    text.Format("Client Version : 1.0.10.8\nBuild Time     : %s %s", pszDate, pszTime);
    return text;
}

CHiddenMenuDlg::CHiddenMenuDlg(CWnd* pParent) : CDialog(IDD_HIDDEN_MENU, pParent) {}

// Reads the switch from the modem (1 = tracking off; anything else, or a failed read, on).
BOOL CHiddenMenuDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    int value = 0;
    if (!GetNvSpare2(&value)) value = 0;
    CheckDlgButton(IDC_ESN_ENABLE, value != 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_ESN_DISABLE, value == 1 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemText(IDC_BUILD_INFO, HiddenMenuVersionText(__DATE__, __TIME__));
    return TRUE;
}

// Writes the choice; a failed write is not reported.
void CHiddenMenuDlg::OnOK() {
    // Nothing is shown either way: the next opening reads the switch back from the modem.
    (void)SetNvSpare2(IsDlgButtonChecked(IDC_ESN_DISABLE) == BST_CHECKED ? 1 : 0);
    CDialog::OnOK();
}

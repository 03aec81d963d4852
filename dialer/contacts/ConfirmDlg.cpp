// The duplicate question of the contact import.
#include "contacts/ConfirmDlg.h"

#include "engine/GlobalConfig.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

// Turns the three radio buttons into one answer, kept as text in g_Config.m_strConfirmChoice. Each
// click stores its entry of g_strLang57394: 0 to stop, 1 to import anyway, 2 to rename. The caller
// reads the choice from there after the run.
BEGIN_MESSAGE_MAP(CConfirmDlg, CDialog)
ON_BN_CLICKED(IDC_CONFIRM_STOP, OnStop)
ON_BN_CLICKED(IDC_CONFIRM_ANYWAY, OnAnyway)
ON_BN_CLICKED(IDC_CONFIRM_RENAME, OnRename)
END_MESSAGE_MAP()

CConfirmDlg::CConfirmDlg(CWnd* pParent) : CDialog(IDD_CONTACT_CONFIRM, pParent) {}

void CConfirmDlg::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONFIRM_STOP, m_radioStop);
    DDX_Control(pDX, IDC_CONFIRM_ANYWAY, m_radioAnyway);
    DDX_Control(pDX, IDC_CONFIRM_RENAME, m_radioRename);
}

BOOL CConfirmDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // Stored up front so that closing without a click counts as stop and an earlier answer cannot
    // linger.
    g_Config.m_strConfirmChoice = g_strLang57394[0];
    m_radioStop.SetCheck(BST_CHECKED);
    return TRUE;
}

void CConfirmDlg::OnStop() {
    g_Config.m_strConfirmChoice = g_strLang57394[0];
}

void CConfirmDlg::OnAnyway() {
    g_Config.m_strConfirmChoice = g_strLang57394[1];
}

void CConfirmDlg::OnRename() {
    g_Config.m_strConfirmChoice = g_strLang57394[2];
}

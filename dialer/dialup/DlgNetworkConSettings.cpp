#include "DlgNetworkConSettings.h"

BEGIN_MESSAGE_MAP(CDlgNetworkConSettings, CDialogEx)
END_MESSAGE_MAP()

CDlgNetworkConSettings::CDlgNetworkConSettings(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_nMode(0) {}

CDlgNetworkConSettings::~CDlgNetworkConSettings() = default;

void CDlgNetworkConSettings::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
}

BOOL CDlgNetworkConSettings::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

void CDlgNetworkConSettings::OnOK() {
    CDialogEx::OnOK();
}

void CDlgNetworkConSettings::RefreshProfiles() {}
void CDlgNetworkConSettings::OnBnClickedNew() {}
void CDlgNetworkConSettings::OnBnClickedModify() {}
void CDlgNetworkConSettings::OnBnClickedSave() {}
void CDlgNetworkConSettings::OnBnClickedRemove() {}
void CDlgNetworkConSettings::OnCbnSelchangeProfile() {}
void CDlgNetworkConSettings::OnBnClickedGroup() {}
void CDlgNetworkConSettings::ApplyButtonRule(bool) {}
void CDlgNetworkConSettings::SetProfileEdits(const CString&, const CString&, const CString&) {}
CString CDlgNetworkConSettings::SelectedProfileName() {
    return CString();
}

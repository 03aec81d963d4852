/*
 * Browses, creates, edits and deletes the dial-up profiles of the store, with m_nMode deciding
 * what Save and the OK button do. New and Modify swap the combo for the name edit and unlock the
 * fields; Save writes the record, and RefreshProfiles then rebuilds the view from the store and
 * returns to browsing. Between the Modify click and Save, m_strProfileName carries the name under
 * which the record is still stored. The store pointer is a global that may be null, so the
 * handlers test it before use.
 */
#include "dialup/DlgNetworkConSettings.h"

#include "engine/ResString.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_dialup.h"
#include "ui/MainDlgLink.h"

#include "plat/msgbox.h"

#include <algorithm>

namespace {

Tavi5900DB* Store() {
    return g_pMainStoreDB;
}

// Pixels between the name edit and its frame's bottom line.
constexpr int kFrameGap = 4;

} // namespace

// IDOK has no entry here: the framework brings it to the virtual OnOK, which also serves as Cancel
// while a profile is being edited.
BEGIN_MESSAGE_MAP(CDlgNetworkConSettings, CDialogEx)
ON_BN_CLICKED(IDC_NCS_NEW, OnBnClickedNew)
ON_BN_CLICKED(IDC_NCS_MODIFY, OnBnClickedModify)
ON_BN_CLICKED(IDC_NCS_SAVE, OnBnClickedSave)
ON_BN_CLICKED(IDC_NCS_REMOVE, OnBnClickedRemove)
ON_BN_CLICKED(IDC_NCS_GROUP, OnBnClickedGroup)
ON_CBN_SELCHANGE(IDC_NCS_PROFILE, OnCbnSelchangeProfile)
END_MESSAGE_MAP()

CDlgNetworkConSettings::CDlgNetworkConSettings(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_nMode(0) {}

CDlgNetworkConSettings::~CDlgNetworkConSettings() = default;

void CDlgNetworkConSettings::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_NCS_PROFILE, m_cbProfile);
    DDX_Control(pDX, IDC_NCS_PROFILE_NAME, m_editProfileName);
    DDX_Control(pDX, IDC_NCS_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_NCS_USERNAME, m_editUserName);
    DDX_Control(pDX, IDC_NCS_NUMBER, m_editNumber);
    DDX_Text(pDX, IDC_NCS_NUMBER, m_strNumber);
    // Each length check directly follows the transfer of its own field, because when loading the
    // dialog it sets the typing limit on the control transferred last.
    DDV_MaxChars(pDX, m_strNumber, 32);
    DDX_Text(pDX, IDC_NCS_USERNAME, m_strUserName);
    DDV_MaxChars(pDX, m_strUserName, 50);
    DDX_Text(pDX, IDC_NCS_PASSWORD, m_strPassword);
    DDV_MaxChars(pDX, m_strPassword, 50);
    DDX_Text(pDX, IDC_NCS_PROFILE_NAME, m_strProfileName);
    DDV_MaxChars(pDX, m_strProfileName, 50);
}

BOOL CDlgNetworkConSettings::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // Over the combo, and inside the frame: its bottom line stays in sight.
    CRect rcFrame;
    GetDlgItem(IDC_NCS_GROUP)->GetWindowRect(&rcFrame);
    ScreenToClient(&rcFrame);
    // The height is 24 unless the frame ends too soon: with a frame bottom of 60 it is 60 - 4 - 35
    // = 21, so the edit ends at 56, four pixels above the line. The cast gives std::min two
    // arguments of the same type.
    MoveDlgItem(GetSafeHwnd(), IDC_NCS_PROFILE_NAME, 25, 35, 242,
                std::min(24, static_cast<int>(rcFrame.bottom) - kFrameGap - 35));
    // Has to come after the base OnInitDialog, whose data exchange attaches the combo and edit
    // members used here.
    RefreshProfiles();
    return TRUE;
}

void CDlgNetworkConSettings::ApplyButtonRule(bool bCondition) {
    GetDlgItem(IDC_NCS_NEW)->EnableWindow(TRUE);
    GetDlgItem(IDC_NCS_REMOVE)->EnableWindow(bCondition);
    GetDlgItem(IDC_NCS_MODIFY)->EnableWindow(bCondition);
}

void CDlgNetworkConSettings::SetProfileEdits(const CString& strNumber, const CString& strUser,
                                             const CString& strPass) {
    m_editNumber.SetWindowText(strNumber);
    m_editUserName.SetWindowText(strUser);
    m_editPassword.SetWindowText(strPass);
}

// Gives an empty string when nothing is selected; OnOK therefore tests the selection itself before
// it stores the name.
CString CDlgNetworkConSettings::SelectedProfileName() {
    CString strName;
    int nSel = m_cbProfile.GetCurSel();
    if (nSel != CB_ERR) m_cbProfile.GetLBText(nSel, strName);
    return strName;
}

// Puts the dialog back into browsing: combo visible, fields locked and set to defaults, then
// filled from the store. If the store is null or the query fails, the combo stays empty and Modify
// and Remove end up disabled, since no profile was counted.
void CDlgNetworkConSettings::RefreshProfiles() {
    SetDlgItemText(IDC_NCS_GROUP, "Choose Profile Name");
    m_cbProfile.ShowWindow(SW_SHOW);
    m_cbProfile.ResetContent();
    m_cbProfile.SetCurSel(0);
    m_editProfileName.ShowWindow(SW_HIDE);

    m_editNumber.EnableWindow(FALSE);
    m_editNumber.SetWindowText("#777");
    m_editUserName.EnableWindow(FALSE);
    m_editUserName.SetWindowText("");
    m_editPassword.EnableWindow(FALSE);
    m_editPassword.SetWindowText("");

    int nProfiles = 0;
    Tavi5900DB* pDB = Store();
    if (pDB && pDB->SelectNetworkConnProfiles() == 0) {
        CString strCurrent;
        if (pDB->GetSelectedProfile(strCurrent) == DB_ERROR) strCurrent.Empty(); // none marked
        CList<__NetworkConnProfile, const __NetworkConnProfile&> profiles;
        {
            // The lock covers just the copying of the shared list; the combo and edit calls below,
            // which send window messages, run on the local copy after it is released.
            StoreListLock lock;
            for (POSITION pos = g_NetworkConnProfileList.GetHeadPosition(); pos;)
                profiles.AddTail(g_NetworkConnProfileList.GetNext(pos));
        }
        for (POSITION pos = profiles.GetHeadPosition(); pos;) {
            const __NetworkConnProfile& p = profiles.GetNext(pos);
            m_cbProfile.AddString(p.ProfileName);
            ++nProfiles;
            // When browsing, the fields show the current profile; right after a save m_nMode is
            // still 1 or 2, and they show the profile just written.
            const bool shown =
                m_nMode == 0 ? p.ProfileName == strCurrent : p.ProfileName == m_strProfileName;
            if (shown) SetProfileEdits(p.Number, p.UserName, p.Password);
        }
        // The first item whose text is exactly the current name (case counts).
        int nSel = CB_ERR;
        // The index is looked up in the combo itself, not taken from the order of adding, so it
        // also holds if the combo sorts its items.
        for (int i = 0; i < m_cbProfile.GetCount() && nSel == CB_ERR; ++i) {
            CString strItem;
            m_cbProfile.GetLBText(i, strItem);
            if (strItem == strCurrent) nSel = i;
        }
        // CB_ERR is passed on when no name matched, which leaves the combo without a selection.
        m_cbProfile.SetCurSel(nSel);
    }
    // With three profiles and the built-in one selected, Modify and Remove are off; with a single
    // profile they are off whatever its name.
    ApplyButtonRule(nProfiles > 1 && SelectedProfileName() != kBuiltInProfile);
    GetDlgItem(IDC_NCS_SAVE)->EnableWindow(FALSE);
    SetDlgItemText(IDOK, "OK");
    // Reset last, because the loop above still reads the mode.
    m_nMode = 0;
}

void CDlgNetworkConSettings::OnCbnSelchangeProfile() {
    CString strName = SelectedProfileName();
    __NetworkConnProfile profile;
    if (Store() && Store()->GetNetworkConnProfile(strName, &profile) == 0)
        SetProfileEdits(profile.Number, profile.UserName, profile.Password);
    // Judges by the name alone: a profile other than the built-in one can be selected here only
    // when the list was filled by RefreshProfiles.
    ApplyButtonRule(strName != kBuiltInProfile);
    GetDlgItem(IDC_NCS_SAVE)->EnableWindow(FALSE);
}

// Starts a blank profile. Nothing is written until Save, so leaving this mode needs no undo in the
// store.
void CDlgNetworkConSettings::OnBnClickedNew() {
    m_nMode = 1;
    SetDlgItemText(IDC_NCS_GROUP, "Profile Name");
    m_cbProfile.ShowWindow(SW_HIDE);
    m_editProfileName.ShowWindow(SW_SHOW);
    m_editProfileName.SetWindowText("");
    m_editProfileName.SetFocus();
    for (CEdit* pEdit : {&m_editNumber, &m_editUserName, &m_editPassword}) {
        pEdit->EnableWindow(TRUE);
        pEdit->SetWindowText("");
    }
    GetDlgItem(IDC_NCS_NEW)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_REMOVE)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_MODIFY)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_SAVE)->EnableWindow(TRUE);
    // The same button now means Cancel: OnOK sees a non-zero mode and goes back to browsing
    // without closing the dialog.
    SetDlgItemText(IDOK, "Cancel");
}

void CDlgNetworkConSettings::OnBnClickedModify() {
    m_nMode = 2;
    SetDlgItemText(IDC_NCS_GROUP, "Profile Name");
    // The name has to be in the edit before the UpdateData(TRUE) at the end of this method reads
    // it back.
    m_editProfileName.SetWindowText(SelectedProfileName());
    m_cbProfile.ShowWindow(SW_HIDE);
    m_editProfileName.ShowWindow(SW_SHOW);
    m_editProfileName.SetFocus();
    for (CEdit* pEdit : {&m_editNumber, &m_editUserName, &m_editPassword})
        pEdit->EnableWindow(TRUE);
    GetDlgItem(IDC_NCS_NEW)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_REMOVE)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_MODIFY)->EnableWindow(FALSE);
    GetDlgItem(IDC_NCS_SAVE)->EnableWindow(TRUE);
    SetDlgItemText(IDOK, "Cancel");
    // Loads m_strProfileName with the name as stored; OnBnClickedSave uses it to find the record
    // before reading what the user typed.
    UpdateData(TRUE);
}

void CDlgNetworkConSettings::OnBnClickedSave() {
    Tavi5900DB* pDB = Store();
    if (!pDB) return;
    if (m_nMode == 1) {
        UpdateData(TRUE);
        if (m_strProfileName.IsEmpty()) {
            AfxMessageBox("Please enter profile name.", MB_OK);
            m_editProfileName.SetFocus();
            return;
        }
        if (m_strNumber.IsEmpty()) {
            AfxMessageBox("Please enter number.", MB_OK);
            m_editNumber.SetFocus();
            return;
        }
        // Tested before the insert because the other methods look profiles up by name, so two
        // equal names could not be told apart.
        if (pDB->CountNetworkConnProfile(m_strProfileName) > 0) {
            AfxMessageBox("The same profile name exists\nEnter another profile name.", MB_OK);
            m_editProfileName.SetFocus();
            return;
        }
        pDB->InsertNetworkConnProfile(m_strProfileName, m_strNumber, m_strUserName, m_strPassword);
        // Makes the new profile the current one, so that RefreshProfiles selects it in the combo
        // and shows its fields.
        pDB->SetSelectedProfile(m_strProfileName);
        RefreshProfiles();
    } else if (m_nMode == 2) {
        // Copied before UpdateData(TRUE) below overwrites the member with the typed name.
        const CString strOldName = m_strProfileName;
        __NetworkConnProfile old;
        // Fetches the record for its No, which the update uses as its key; that is what allows the
        // name itself to change.
        if (pDB->GetNetworkConnProfile(strOldName, &old) != DB_OK) {
            AfxMessageBox("The profile could not be read from the store.", MB_OK | MB_ICONERROR);
            return;
        }
        UpdateData(TRUE);
        if (m_strProfileName.IsEmpty()) {
            AfxMessageBox("Please enter profile name.", MB_OK);
            m_editProfileName.SetFocus();
            return;
        }
        if (m_strNumber.IsEmpty()) {
            AfxMessageBox("Please enter number.", MB_OK);
            m_editNumber.SetFocus();
            return;
        }
        // An unchanged name is exempt, since the record being edited would count as its own
        // duplicate.
        if (m_strProfileName != strOldName && pDB->CountNetworkConnProfile(m_strProfileName) > 0) {
            AfxMessageBox("The same profile name exists\nEnter another profile name.", MB_OK);
            m_editProfileName.SetWindowText(strOldName);
            m_editProfileName.SetFocus();
            // Puts the stored name back into the member as well, because the next Save looks the
            // record up by it.
            m_strProfileName = strOldName;
            return;
        }
        pDB->UpdateNetworkConnProfile(old.No, m_strProfileName, m_strNumber, m_strUserName,
                                      m_strPassword);
        CString strCurrent;
        // The current profile is remembered by name, so renaming it means storing the new name;
        // renaming another profile leaves the mark alone.
        if (pDB->GetSelectedProfile(strCurrent) == DB_OK && strCurrent == strOldName)
            pDB->SetSelectedProfile(m_strProfileName);
        RefreshProfiles();
    }
}

// When browsing, stores the selection as the current profile and closes. In the other modes it
// drops the edit and stays open. Both paths then update the profile combo of the main window's
// link.
void CDlgNetworkConSettings::OnOK() {
    if (m_nMode == 0) {
        CString strName = SelectedProfileName();
        if (m_cbProfile.GetCurSel() != CB_ERR && Store()) Store()->SetSelectedProfile(strName);
        CDialogEx::OnOK();
    } else {
        // Cleared before the refresh so that the fields are filled from the current profile and
        // not from the abandoned edit.
        m_nMode = 0;
        RefreshProfiles();
    }
    if (g_pMainLink) g_pMainLink->UpdateProfileCombo();
}

void CDlgNetworkConSettings::OnBnClickedRemove() {
    if (AfxMessageBox("Are you sure to remove?", MB_YESNO) != IDYES) return;
    Tavi5900DB* pDB = Store();
    if (!pDB) return;
    const CString strRemoved = SelectedProfileName();
    pDB->DeleteNetworkConnProfile(strRemoved);
    const int r = pDB->SelectNetworkConnProfiles();
    if (r == 0) {
        __NetworkConnProfile first;
        int nCount = 0;
        {
            StoreListLock lock;
            nCount = static_cast<int>(g_NetworkConnProfileList.GetCount());
            // The head is copied under the lock, so it can be used below after the lock is gone.
            if (nCount > 0) first = g_NetworkConnProfileList.GetHead();
        }
        // A sole remaining profile becomes current without further test. With several left, the
        // mark moves to the first one only if the removed profile held it: removing current B from
        // A, B, C marks A.
        if (nCount == 1) {
            pDB->SetSelectedProfile(first.ProfileName);
        } else if (nCount > 1) {
            CString strCurrent;
            if (pDB->GetSelectedProfile(strCurrent) == DB_OK && strCurrent == strRemoved)
                pDB->SetSelectedProfile(first.ProfileName);
        }
    } else if (r == 100) {
        pDB->SetSelectedProfile("");
    }
    RefreshProfiles();
}

void CDlgNetworkConSettings::OnBnClickedGroup() {}

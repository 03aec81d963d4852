// Routines of the add-contact dialog that no command reaches: the check-box list of groups
// in place of the group combo, the tests against the older contact list, the sample groups,
// the "MODEM" storage set-up, the reset and the scramble of the work record.
#include "contacts/AddBuddyDlg.h"
#include "contacts/unused/GroupCheckList.h"

#include "engine/ResString.h"
#include "res/resource_contacts.h"
#include "ui/GlobalStrings.h"

#include "plat/msgbox.h"

#include <cstring>
#include <string>

namespace {
// Controls that the group list disables while it shows.
constexpr int kListLockedIds[] = {IDC_CF_HOME_ADDR, IDC_CF_HOME_PHONE, IDC_CF_STORE_PC,
                                  IDC_CF_STORE_UIM};
// The byte the work record's texts are combined with.
constexpr unsigned char kWorkScrambleByte = 0x6b;
} // namespace

// Has to run before ToggleGroupList and CollectGroupList, which return without effect while the
// list has no window.
void CAddBuddyDlg::SetUpGroupList() {
    contacts::SetUpGroupCheckList(m_listGroups, this, IDC_CF_ADD_LIST);
    m_bListShown = 0;
}

// Shows or hides the list by turns, as m_bListShown says. strGroups holds group names joined by
// ';' and is read only on the way to showing.
void CAddBuddyDlg::ToggleGroupList(const CString& strGroups) {
    if (!m_listGroups.m_hWnd) return;
    if (m_bListShown) {
        HideGroupList();
        return;
    }
    // Filled anew at each showing, so the ticks follow strGroups and not what was ticked last
    // time.
    contacts::FillGroupCheckList(m_listGroups, m_comboGroup, strGroups);
    m_bListShown = 1;
    m_comboGroup.ShowWindow(SW_HIDE);
    m_listGroups.ShowWindow(SW_SHOW);
    for (int nId : kListLockedIds)
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
}

// Writes the ticked names to m_strGroup, joined by ';', and puts the same text in the combo box.
// The list stays as it is, shown or hidden.
void CAddBuddyDlg::CollectGroupList() {
    if (!m_listGroups.m_hWnd) return;
    m_strGroup = contacts::TickedGroupNames(m_listGroups);
    m_comboGroup.SetWindowText(m_strGroup);
}

// Works without a list window too, since that one step is guarded. The locked controls are simply
// enabled; their state before the list was shown is not remembered.
void CAddBuddyDlg::HideGroupList() {
    m_bListShown = 0;
    if (m_listGroups.m_hWnd) m_listGroups.ShowWindow(SW_HIDE);
    m_comboGroup.ShowWindow(SW_SHOW);
    for (int nId : kListLockedIds)
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(TRUE);
}

// Walks g_BuddyList and stops at the first match, telling the user about that record and returning
// 1. Without a match it returns 0 and shows nothing.
int CAddBuddyDlg::CheckBuddyListDuplicate() {
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        // strnlen bounds the read by the array, so a name that fills its field without a
        // terminator is still read correctly.
        const CString strName(
            std::string(item.szName, strnlen(item.szName, sizeof item.szName)).c_str());
        const CString strMobile(
            std::string(item.szMobile, strnlen(item.szMobile, sizeof item.szMobile)).c_str());
        // Skips a record only if both values differ. "Cy" with 0105555 therefore still matches a
        // "Bo" who has that number.
        if (strName != m_strName && strMobile != m_strNumber) continue;
        // Comparing two characters takes in the terminator, so just the exact text "1" picks entry
        // 1; anything else picks entry 0.
        const CString& strSex = g_strLang57386[std::strncmp(item.szGender, "1", 2) == 0 ? 1 : 0];
        CString strMsg;
        strMsg.Format(LoadResString(IDS_SAME_BUDDY).GetString(), strName.GetString(),
                      strMobile.GetString(), strSex.GetString());
        AfxMessageBox(strMsg);
        return 1;
    }
    return 0;
}

// m_pFound points into g_BuddyList and owns nothing, so it must not be used after that record is
// removed. A failed search sets it to null.
BOOL CAddBuddyDlg::FindBuddyByName() {
    m_pFound = FindBuddyByKey(m_strName, kBuddyKeyName);
    return m_pFound != nullptr;
}

void CAddBuddyDlg::FillSampleGroups() {
    m_comboGroup.ResetContent();
    for (int i = 0; i < 10; ++i) {
        CString s;
        s.Format("Sample%d", i);
        m_comboGroup.AddString(s);
    }
    m_comboGroup.SetCurSel(0);
}

// Leaves both the PC and the UIM choice unticked. Controls outside the two id lists keep the state
// they had, apart from the image combo box, which is reached by pointer and may be absent.
void CAddBuddyDlg::SetUpModemStorage() {
    CheckDlgButton(IDC_CF_STORE_PC, BST_UNCHECKED);
    CheckDlgButton(IDC_CF_STORE_UIM, BST_UNCHECKED);
    for (int nId : {IDC_CF_ADD_GROUP, IDC_CF_GROUP, IDC_CF_BIRTHDAY, IDC_CF_OFFICE, IDC_CF_FAX,
                    IDC_CF_HOME_ADDR, IDC_CF_MEMO, IDC_CF_OFFICE_ADDR})
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(FALSE);
    for (int nId : {IDC_CF_EMAIL_ADD, IDC_CF_HOME_PHONE, IDC_CF_SEX1, IDC_CF_SEX0})
        if (CWnd* p = GetDlgItem(nId)) p->EnableWindow(TRUE);
    if (m_pImageCombo) m_pImageCombo->EnableWindow(TRUE);
}

// The members are emptied first because UpdateData(FALSE) copies them to the controls; the other
// way round the old texts would stay on screen.
void CAddBuddyDlg::ResetForm() {
    m_strName.Empty();
    m_strNumber.Empty();
    EmptyDetails();
    OnBnClickedSex1();
    UpdateData(FALSE);
}

// XOR makes the routine its own reverse: 0x41 becomes 0x2a, and a second call gives 0x41 again.
// Between the two calls the zero terminators are changed as well, so the fields can't be read as
// strings.
void CAddBuddyDlg::ScrambleWork() {
    // Every field of the record is text.
    auto* p = reinterpret_cast<unsigned char*>(&m_Work);
    for (std::size_t i = 0; i < sizeof m_Work; ++i)
        p[i] ^= kWorkScrambleByte;
}

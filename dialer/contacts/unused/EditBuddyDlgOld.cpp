// Routines of the contact editor that no command reaches: the check-box list of groups in
// place of the group combo, the "MODEM" storage set-up and the rewrite of the backup file
// from the older contact list.
#include "contacts/EditBuddyDlg.h"
#include "contacts/unused/GroupCheckList.h"

#include "contacts/BuddyModel.h"
#include "engine/StoreRecords.h"
#include "res/resource_contacts.h"

#include <cstring>
#include <string>

namespace {
// Edits that the group list disables while it shows.
constexpr int kListLockedIds[] = {IDC_CF_HOME_ADDR,   IDC_CF_HOME_PHONE,   IDC_CF_OFFICE,
                                  IDC_CF_OFFICE_ADDR, IDC_CF_OFFICE_PHONE, IDC_CF_FAX,
                                  IDC_CF_MEMO};

// Ids without a control in the dialog are passed over.
void EnableIds(CWnd& dlg, const int* ids, std::size_t n, BOOL bEnable) {
    for (std::size_t i = 0; i < n; ++i)
        if (CWnd* p = dlg.GetDlgItem(ids[i])) p->EnableWindow(bEnable);
}

// Reads at most size bytes, so a field that fills its whole array needs no terminator.
CString FieldText(const char* field, std::size_t size) {
    return CString(std::string(field, strnlen(field, size)).c_str());
}
} // namespace

// Creates the list that the toggle and the collecting routine depend on; until then both return at
// once.
void CEditBuddyDlg::SetUpGroupList() {
    contacts::SetUpGroupCheckList(m_listGroups, this, IDC_CF_EDIT_LIST);
    m_bListShown = 0;
}

// One routine serves both directions: the flag is flipped first, and the list, the combo box and
// the locked edits are then set from its new value.
void CEditBuddyDlg::ToggleGroupList() {
    if (!m_listGroups.m_hWnd) return;
    m_bListShown = !m_bListShown;
    // Filled only when about to show, so the ticks start from m_strGroup each time. Ticks changed
    // since then are lost at the next showing unless CollectGroupList has stored them.
    if (m_bListShown) contacts::FillGroupCheckList(m_listGroups, m_comboGroup, m_strGroup);
    m_listGroups.ShowWindow(m_bListShown ? SW_SHOW : SW_HIDE);
    m_comboGroup.ShowWindow(m_bListShown ? SW_HIDE : SW_SHOW);
    EnableIds(*this, kListLockedIds, std::size(kListLockedIds), m_bListShown ? FALSE : TRUE);
}

void CEditBuddyDlg::CollectGroupList() {
    if (!m_listGroups.m_hWnd) return;
    m_strGroup = contacts::TickedGroupNames(m_listGroups);
    m_comboGroup.SetWindowText(m_strGroup);
}

// The two id lists share no control, so the order of the two calls doesn't matter. Fields in
// neither list, such as name and number, keep their state.
void CEditBuddyDlg::SetUpModemStorage() {
    constexpr int kOff[] = {IDC_CF_IMAGE_OLD, IDC_CF_GROUP,       IDC_CF_BIRTHDAY,
                            IDC_CF_OFFICE,    IDC_CF_FAX,         IDC_CF_HOME_ADDR,
                            IDC_CF_MEMO,      IDC_CF_OFFICE_ADDR, IDC_CF_EDIT_ADD_GROUP};
    constexpr int kOn[] = {IDC_CF_EMAIL_EDIT, IDC_CF_HOME_PHONE};
    EnableIds(*this, kOff, std::size(kOff), FALSE);
    EnableIds(*this, kOn, std::size(kOn), TRUE);
}

// Works in three steps: find the record whose number equals m_strKey, build its replacement in a
// copy, then write the file and update the list. It returns FALSE if the key is unknown or the
// write fails, and g_BuddyList is unchanged in both cases.
BOOL CEditBuddyDlg::RewriteBackupFile() {
    POSITION at = nullptr;
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos && !at;) {
        // GetNext moves pos on to the following record, so the position of this one has to be kept
        // beforehand.
        POSITION here = pos;
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        if (FieldText(item.szNo, sizeof item.szNo) == m_strKey) at = here;
    }
    if (!at) return FALSE;

    // Starting from a copy keeps the fields not set below, such as the number and the kind, and
    // leaves the list untouched until the file is written.
    AddrBodyItem rec = g_BuddyList.GetAt(at);
    SetField(rec.szName, m_strName.GetString());
    SetField(rec.szMobile, m_strNumber.GetString());
    SetField(rec.szBirth, m_strBirthday.GetString());
    SetField(rec.szEmail, m_strEmail.GetString());
    SetField(rec.szHomeAddr, m_strHomeAddr.GetString());
    SetField(rec.szHomePhone, m_strHomePhone.GetString());
    SetField(rec.szOffice, m_strOffice.GetString());
    SetField(rec.szOfficeAddr, m_strOfficeAddr.GetString());
    SetField(rec.szOfficePhone, m_strOfficePhone.GetString());
    SetField(rec.szFax, m_strFax.GetString());
    SetField(rec.szNote, m_strMemo.GetString());
    SetField(rec.szGender, m_radioSex1.GetCheck() == BST_CHECKED ? "1" : "0");
    SetField(rec.szCreated, CTime::GetCurrentTime().Format("%Y-%m-%d %H:%M:%S").GetString());
    // "<group no>;" for every group named in m_strGroup; a number that does not fit whole is
    // left out rather than cut.
    std::string groups;
    CString rest = m_strGroup;
    // Takes one name off the front per round. "Work;Nope;Kids" gives "Work" and leaves
    // "Nope;Kids"; with Work as 2, Kids as 1 and no "Nope", the result is "2;1;".
    while (!rest.IsEmpty()) {
        const int n = rest.Find(';');
        const CString name = n < 0 ? rest : rest.Left(n);
        rest = n < 0 ? CString() : rest.Mid(n + 1);
        // Doubled or trailing semicolons give empty names, which are not looked up.
        if (name.IsEmpty()) continue;
        const AddrBodyItem* pGroup = FindBuddyByKey(name, kBuddyKeyName);
        if (!pGroup) continue;
        const std::string entry = FieldText(pGroup->szNo, sizeof pGroup->szNo).Str() + ";";
        // The strict comparison leaves at least one byte of the array free for the terminator.
        if (groups.size() + entry.size() < sizeof rec.szGroups) groups += entry;
    }
    // Removes the old numbers and supplies the terminator, since the copy below brings none.
    std::memset(rec.szGroups, 0, sizeof rec.szGroups);
    std::memcpy(rec.szGroups, groups.data(), groups.size());

    // The file is replaced whole; the list follows only a file that was written.
    CList<AddrBodyItem, const AddrBodyItem&> updated;
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        // Compared before GetNext advances pos; afterwards it would be the next record's position.
        const bool bThis = pos == at;
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        updated.AddTail(bThis ? rec : item);
    }
    if (!WriteBackupBytes(BackupFilePath().GetString(), BackupFileBytes(updated))) return FALSE;
    // The position is still valid because g_BuddyList has not been changed since the search, and
    // SetAt keeps the record's place in the order.
    g_BuddyList.SetAt(at, rec);
    return TRUE;
}

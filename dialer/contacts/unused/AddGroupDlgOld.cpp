// Routines of the add-group dialog that no command reaches: the reset of the form and the
// combo box of the older contact list's groups.
#include "contacts/AddGroupDlg.h"

#include "contacts/BuddyModel.h"
#include "res/resource_contacts.h"

#include <cstring>
#include <string>

void CAddGroupDlg::ResetForm() {
    m_strGroupName.Empty();
    m_strGroupMemo.Empty();
    UpdateData(FALSE);
    if (CWnd* p = GetDlgItem(IDC_AG_NAME)) p->SetFocus();
}

int CAddGroupDlg::FillBuddyGroupCombo() {
    if (!m_comboBuddyGroups.m_hWnd) return 0;
    int n = 0;
    for (POSITION pos = g_BuddyList.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = g_BuddyList.GetNext(pos);
        if (std::strncmp(item.szKind, "G", sizeof item.szKind) != 0) continue;
        m_comboBuddyGroups.AddString(
            std::string(item.szName, strnlen(item.szName, sizeof item.szName)).c_str());
        m_comboBuddyGroups.ShowDropDown(FALSE);
        ++n;
    }
    return n;
}

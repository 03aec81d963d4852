// The check-box list of group names of the contact dialogs.
#include "contacts/unused/GroupCheckList.h"

#include <set>
#include <string>

namespace contacts {

BOOL SetUpGroupCheckList(CListCtrl& list, CWnd* pParent, UINT nId) {
    // A list that already has a window skips the subclassing, so a repeated call just rebuilds the
    // columns and hides it again.
    if (!list.m_hWnd && (!pParent || !list.SubclassDlgItem(nId, pParent))) return FALSE;
    list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_CHECKBOXES);
    // Deletes column 0 until the call fails, which clears the columns of an earlier call before
    // the two new ones go in.
    while (list.DeleteColumn(0)) {
    }
    list.InsertColumn(0, "", LVCFMT_LEFT, 18);
    list.InsertColumn(1, "RECEIVE LIST", LVCFMT_LEFT, 118);
    list.ShowWindow(SW_HIDE);
    return TRUE;
}

void FillGroupCheckList(CListCtrl& list, CComboBox& combo, const CString& strGroups) {
    std::set<std::string> wanted;
    CString rest = strGroups;
    while (!rest.IsEmpty()) {
        const int n = rest.Find(';');
        // "A;;B" yields "A", an empty piece that is dropped, then "B"; the last piece has no ";"
        // and leaves rest empty, which ends the loop.
        const CString name = n < 0 ? rest : rest.Left(n);
        rest = n < 0 ? CString() : rest.Mid(n + 1);
        if (!name.IsEmpty()) wanted.insert(name.Str());
    }
    list.DeleteAllItems();
    for (int i = 1; i < combo.GetCount(); ++i) {
        CString name;
        combo.GetLBText(i, name);
        const int row = list.InsertItem(list.GetItemCount(), "");
        list.SetItemText(row, 1, name);
        list.SetCheck(row, wanted.count(name.Str()) ? TRUE : FALSE);
    }
}

CString TickedGroupNames(CListCtrl& list) {
    CString joined;
    for (int r = 0; r < list.GetItemCount(); ++r) {
        // Unticked rows are passed over before the separator is added, so no stray ";" appears.
        if (!list.GetCheck(r)) continue;
        if (!joined.IsEmpty()) joined += ";";
        joined += list.GetItemText(r, 1);
    }
    return joined;
}

} // namespace contacts

// The check-box list of group names that the contact dialogs can show in place of their group
// combo box: its set-up, its rows from the combo, and the ticked names joined back.
#pragma once

#include "plat/window_classes.h"

namespace contacts {

// Binds list to control nId of pParent when it has no window yet, gives it check boxes and
// the columns "" (18) and "RECEIVE LIST" (118), and hides it. FALSE when there is no such
// control.
BOOL SetUpGroupCheckList(CListCtrl& list, CWnd* pParent, UINT nId);
// One row per group name of combo (item 0, "Not Select", is no group), the name in column
// 1; the rows named in strGroups (";"-separated) ticked.
void FillGroupCheckList(CListCtrl& list, CComboBox& combo, const CString& strGroups);
// The names of the ticked rows joined by ";".
CString TickedGroupNames(CListCtrl& list);

} // namespace contacts

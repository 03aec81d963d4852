// Routines of the card phone-book dialog that no command reaches: the two store combo boxes,
// select-all-and-copy, the minimise command and the user-info texts.
#include "contacts/PhoneBookSync.h"

#include "engine/AtPhoneBook.h"
#include "res/resource_contacts.h"

namespace {
// The store index selected in combo nId of dlg; -1 (no store) when none is.
int SelectedStore(CWnd& dlg, UINT nId) {
    CWnd* pCombo = dlg.GetDlgItem(nId);
    return pCombo ? static_cast<int>(::SendMessageA(pCombo->m_hWnd, CB_GETCURSEL, 0, 0)) : -1;
}

void SelectAll(CListCtrl& list) {
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
}
} // namespace

void PhoneBookSync::OnSelChangeComboPc() {
    m_listPc.DeleteAllItems();
    LoadLists(SelectedStore(*this, IDC_PS_COMBO_PC), FALSE);
}

void PhoneBookSync::OnSelChangeComboUim() {
    m_listUim.DeleteAllItems();
    LoadLists(SelectedStore(*this, IDC_PS_COMBO_UIM), TRUE);
}

void PhoneBookSync::OnSelectAllToRight() {
    SelectAll(m_listPc);
    OnBnClickedToRight();
}

void PhoneBookSync::OnSelectAllToLeft() {
    SelectAll(m_listUim);
    OnBnClickedToLeft();
}

void PhoneBookSync::OnMinimize() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void PhoneBookSync::FillUserInfo(const __PhoneBook& entry) {
    m_strInfoName = entry.strName;
    m_strInfoNumber = entry.strNumber;
    m_strInfoOffice = entry.strOfficePhone;
    m_strInfoHome = entry.strHomePhone;
    m_strInfoEmail = entry.strEmail;
    UpdateData(FALSE);
}

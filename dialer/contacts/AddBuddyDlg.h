// The add-contact dialog: stores a new contact in the PC address book or on the card, and
// stays open with the form emptied after each stored contact.
#pragma once

#include "contacts/BuddyModel.h"
#include "contacts/ContactForm.h"

class CAddBuddyDlg : public CContactForm {
public:
    explicit CAddBuddyDlg(CWnd* pParent = nullptr);
    ~CAddBuddyDlg() override;

    int m_nStorage; // 1 PC address book, 0 card
    int m_nSex;
    CString m_strGroup;

    afx_msg void OnBnClickedAdd();
    afx_msg void OnBnClickedAddGroup();
    afx_msg void OnBnClickedPc();
    afx_msg void OnBnClickedUim();

    // CharImage of an image name: 3 + its place among the six names, else its leading number.
    static int CharImageOfName(const CString& strImageName);

    // ---- not reached by any command (defined in unused/AddBuddyDlgOld.cpp)
    // The check-box list of groups (control 1065), hidden.
    void SetUpGroupList();
    // Shows the list in place of combo 1024 with the groups of strGroups (";"-separated)
    // ticked, or the combo again; edits 1046 and 1049 and radios 1034 and 1038 are disabled
    // while the list shows.
    void ToggleGroupList(const CString& strGroups);
    // The ticked names into m_strGroup and the combo's text.
    void CollectGroupList();
    // Hides the list, shows the combo and enables the controls again.
    void HideGroupList();
    // 1 after telling the user when g_BuddyList holds the name or the mobile number, else 0.
    int CheckBuddyListDuplicate();
    // The g_BuddyList record named like the form's name into m_pFound; FALSE for none.
    BOOL FindBuddyByName();
    // Combo 1024 with "Sample0" to "Sample9", the first selected.
    void FillSampleGroups();
    // Set-up for the "MODEM" radio: both storage radios cleared, the PC-only fields but the
    // e-mail, home phone, sex and image disabled.
    void SetUpModemStorage();
    // Empties every text, chooses sex 1 and shows the empty form.
    void ResetForm();
    // XORs every byte of the work record's text fields with one byte; twice restores it.
    void ScrambleWork();
    const AddrBodyItem& WorkRecord() const { return m_Work; }
    AddrBodyItem* FoundRecord() const { return m_pFound; }
    BOOL IsGroupListShown() const { return m_bListShown; }
    CListCtrl& GroupList() { return m_listGroups; }

protected:
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void EnableDetails(BOOL bEnable);
    void ClearForm();
    BOOL StoreOnPc(int nCharImage);
    BOOL StoreOnCard();

    CBitmapButton m_btnClose, m_btnAddGroup, m_btnAdd, m_btnCancel;
    CListCtrl m_listGroups; // check-box group list (not shown)
    // Used only by the routines that no command reaches.
    [[maybe_unused]] int m_bListShown;
    [[maybe_unused]] AddrBodyItem m_Work;
    [[maybe_unused]] AddrBodyItem* m_pFound;
};

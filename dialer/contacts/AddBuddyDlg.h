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
    // Kept with the dialog's state; nothing reads them.
    [[maybe_unused]] int m_bListShown;
    [[maybe_unused]] AddrBodyItem m_Work;
    [[maybe_unused]] AddrBodyItem* m_pFound;
};

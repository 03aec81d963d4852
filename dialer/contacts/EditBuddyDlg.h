// The contact editor: shows one PC contact or card entry read-only, becomes editable on the
// first press of its modify button and saves on the second.
#pragma once

#include "contacts/AddBuddyDlg.h"
#include "contacts/ContactForm.h"
#include "engine/StoreRecords.h"

class CEditBuddyDlg : public CContactForm {
public:
    explicit CEditBuddyDlg(CWnd* pParent = nullptr);
    ~CEditBuddyDlg() override;

    // Set by the caller before DoModal.
    CString m_strKey; // ANo of a PC contact, card index of a card entry (decimal)
    CString m_strGroup;
    int m_nStorage; // 1 PC contact, 0 card entry

    CString m_strSexText;
    CString m_strImageText;
    CString m_strOpenName;
    CString m_strOpenNumber;
    // 1 while the contact can be edited.
    int m_bEditMode;

    afx_msg void OnBnClickedModify();
    afx_msg void OnBnClickedAddGroup();
    afx_msg void OnClose();

    // PhoneType of a number: 1 when it holds "13", "011", "016", "017", "018" or "019".
    static int PhoneTypeOfNumber(const CString& strNumber);

    // ---- not reached by any command (defined in unused/EditBuddyDlgOld.cpp)
    // The check-box list of groups (control 1069), hidden.
    void SetUpGroupList();
    // Shows the list in place of combo 1024 with the groups of m_strGroup ticked, or the
    // combo again; the address, phone, office, fax and memo edits are disabled while the
    // list shows.
    void ToggleGroupList();
    // The ticked names into m_strGroup and the combo's text.
    void CollectGroupList();
    // Set-up for a "MODEM" storage: only name, number, e-mail and home phone stay editable.
    void SetUpModemStorage();
    // Rewrites the backup file from g_BuddyList with the record numbered m_strKey built from
    // the form (the list too). FALSE, with file and list unchanged, when there is no such
    // record or the file could not be written.
    BOOL RewriteBackupFile();
    CListCtrl m_listGroups; // 1069
    int m_bListShown = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    DECLARE_MESSAGE_MAP()

private:
    void LoadContactFields();
    void StartEditing();
    void Save();
    BOOL SavePcContact();
    BOOL SaveCardEntry();
    // A name that changed (in any case) and that another entry has (in any case), then a
    // number that changed and that another entry has (bNumberAnyCase: in any case, else
    // exactly): told, the edit shows its open value again, FALSE.
    BOOL CheckChangedNameAndNumber(const std::vector<StoreEntry>& entries, BOOL bNumberAnyCase);
    // Puts strOpenText back into edit nId and shows strMsg; FALSE.
    BOOL RefuseSave(int nId, const CString& strOpenText, const CString& strMsg);
    void EnableDetailFields(BOOL bEnable);
    void SetSexFromText();

    CBitmapButton m_btnClose, m_btnAddGroup, m_btnModify, m_btnCancel;
    CBrush m_brushView;
    CAddBuddyDlg m_addDlg; // held, never shown
    _NPhoneBook m_Work;
};

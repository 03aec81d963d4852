// The address-book window: groups, PC contacts and card entries in one list, with a group
// filter, a search, and every contact command (add, edit, delete, synchronise with the
// card, compose, call, comma-separated export and import).
#pragma once

#include "contacts/BuddyModel.h"
#include "ui/CommonList.h"
#include "ui/DialogEx.h"

#include "plat/window_classes.h"

#include <cstdio>
#include <vector>

// 1 while the card's phone book is still to be read: set at start and on every unplug;
// the first load that finds the modem ready reads the card and clears it.
extern int g_bReadUimPhoneBook;

// Runs the address book as the compose window's recipient picker (for g_pfnAddressPicker):
// IDOK with the picked recipients in g_Config.m_strRecipient.
INT_PTR PickRecipients(CWnd* pParent);

class CAddrBookDlg : public CDialogEx {
public:
    explicit CAddrBookDlg(CWnd* pParent = nullptr);
    ~CAddrBookDlg() override;

    // Rebuilds the whole list (the "All" view).
    void LoadContacts();
    // Shows the group chosen in combo 2044, or everything for "All".
    afx_msg void OnSelchangeGroup();

    CString m_strSearchKind;
    CString m_strSearchText;
    // Set by the compose window: "send" ends the window with IDOK and the recipients in
    // g_Config.m_strRecipient.
    int m_bPickMode;
    // Set by the main window: the first load runs from a timer once the window shows.
    int m_bLoadOnTimer;
    int m_nSearchHits;
    int m_bDeleteOk;
    CCommonList m_list;
    CComboBox m_comboGroups; // 2044
    CComboBox m_comboKind;   // 1041
    CToolTipCtrl m_toolTip;
    CBrush m_brushBack;

    // ---- commands (public so that a host or a test can drive them)
    afx_msg void OnClose();
    afx_msg void OnMinimize();
    afx_msg void OnBnClickedSearch();
    afx_msg void OnBnClickedMore();
    afx_msg void OnBnClickedSync();
    afx_msg void OnBnClickedEdit();
    afx_msg void OnBnClickedDeleteAll();
    afx_msg void OnBnClickedDelete();
    afx_msg void OnBnClickedSend();
    afx_msg void OnAddContact();
    afx_msg void OnAddGroup();
    afx_msg void OnExportCsv();
    afx_msg void OnImportCsv();
    afx_msg void OnSendToSelection();
    afx_msg void OnCall();
    afx_msg LRESULT OnCommonListNotify(WPARAM wParam, LPARAM lParam);

    // ---- deletions
    void DeleteListedRows();
    void RemoveFromMemoryList(int nKey, int nStorage);

    // ---- comma-separated import and its record builders
    void AddImportedContact(CString strName, CString strMobile, CString strUserId,
                            CString strGender, CString strBirth, CString strEmail,
                            CString strHomeAddr, CString strHomePhone, CString strOffice,
                            CString strOfficeAddr, CString strOfficePhone, CString strFax,
                            CString strNote, CString strGroup);
    void AddImportedGroup();
    // Reads a comma-separated contact file into the store; the count of stored contacts,
    // or -1 when the file is refused (the reason in strError, nothing stored). With a count,
    // strError tells when the backup file could not be written.
    int ImportCsvFile(const char* pszPath, CString& strError);
    // Writes the store's contacts as a comma-separated file; FALSE when it cannot be written.
    BOOL ExportCsvFile(const char* pszPath);
    void KeepBuddyName(CString strNo);
    void WriteBackupFile();

    int m_bConfirmAsked;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    afx_msg void OnPaint();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg LRESULT OnCloseChild(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnShowMainWnd(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    void CreateButtons();
    void LoadWithWindowDisabled();
    // Member count of a group (0 when the count fails).
    int CountMembers(const CString& strGroup);
    // The rows of each kind, for CCommonList::AddContactItems; a group row shows nMembers.
    using RowList = std::vector<CCommonList::ContactRow>;
    void SetGroupRow(CCommonList::ContactRow& r, const struct __GroupInfo& group, int nMembers);
    void AddPcRow(RowList& rows, const struct _NPhoneBook& contact);
    void AddCardRow(RowList& rows, const struct __PhoneBook& entry);
    // Reads the card's phone book when it is due; tells the user when the read failed.
    void ReadCardPhoneBook(class CEZSnakeWnd& progress);
    void FillSearchKinds(int nKinds);
    void SendToRecipients();
    // Deletes one listed row from its store; FALSE when the store or the card refused.
    BOOL DeleteRow(int nRow);
    int FirstSelectedRow();
    void EnableNewMsgPopup(BOOL bEnable);

    CBitmapButton m_btnClose, m_btnSearch, m_btnMore, m_btnSync, m_btnDeleteAll, m_btnDelete,
        m_btnEdit, m_btnSend;
    CString m_strGroupText;   // type text of group rows (string 57454)
    CString m_strPcText;      // type text of PC rows (string 57453)
    CString m_strCountFormat; // member count of a group row (string 57463)

    // import state
    AddrBodyItem m_Work;
    CString m_strPendingGroups;
    CString m_strNextGroupName;
    CString m_strNextImportName;
    FILE* m_pBackupFile;
    char* m_pKeptName;
};

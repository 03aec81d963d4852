// The group manager: edits one group's name and description and which contacts belong to
// it (members on the left, every other contact on the right); nothing is stored until OK.
#pragma once

#include "contacts/TwoListDlg.h"
#include "ui/CommonList.h"

#include "plat/window_classes.h"

class CManageGroupDlg : public CTwoListDlg {
public:
    explicit CManageGroupDlg(CWnd* pParent = nullptr);
    ~CManageGroupDlg() override;

    // Set by the caller before DoModal.
    CString m_strGroupNo; // not read
    CString m_strGroupName;
    CString m_strGroupMemo;

    CString m_strOpenName;
    CString m_strOpenMemo;
    CMyListCtrl m_listMembers; // 1021
    CMyListCtrl m_listOthers;  // 1019
    int m_nSortColumn;
    int m_bSortAscending;

    void FillLists();
    void MoveSelected(CListCtrl& from, CListCtrl& to);
    afx_msg void OnBnClickedAdd();
    afx_msg void OnBnClickedRemove();
    afx_msg void OnBnClickedAddAll();
    afx_msg void OnBnClickedRemoveAll();
    afx_msg void OnBnClickedCancel();
    afx_msg void OnMinimize();
    void OnOK() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnDblClkOthers(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClkMembers(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void DropRows(CListCtrl& from, CListCtrl& to) override;
    void SetupList(CMyListCtrl& list);
    // Renames the group and its contacts in one transaction; FALSE (nothing changed) on failure.
    BOOL StoreNameAndMemo(const CString& strOldName, BOOL bRenamed);
    // Rewrites GroupName of the moved contacts; FALSE when a row could not be stored.
    BOOL StoreMembership();

    CImageList m_imageList;
    CBrush m_brushBack;
    CBrush m_brushReadOnly;
    CToolTipCtrl m_toolTip;
    int m_bReadOnly;
    CBitmapButton m_btnClose, m_btnAdd, m_btnRemove, m_btnAddAll, m_btnRemoveAll, m_btnOk,
        m_btnCancel;
};

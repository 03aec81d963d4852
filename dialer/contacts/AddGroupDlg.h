// The add-group dialog: a name and a required description, stored as a new group.
#pragma once

#include "ui/DialogEx.h"

#include "plat/window_classes.h"

class CAddGroupDlg : public CDialogEx {
public:
    explicit CAddGroupDlg(CWnd* pParent = nullptr);
    ~CAddGroupDlg() override;

    CString m_strGroupName;
    CString m_strGroupMemo;

    afx_msg void OnBnClickedOk();
    afx_msg void OnBnClickedClose();

    // ---- not reached by any command (defined in unused/AddGroupDlgOld.cpp)
    // Empties name and description, shows them and puts the focus on the name.
    void ResetForm();
    // m_comboBuddyGroups with the names of the group records of g_BuddyList; their count.
    int FillBuddyGroupCombo();
    CComboBox m_comboBuddyGroups; // no control of the template

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CBrush m_brushBack;
    CToolTipCtrl m_toolTip;
    CBitmapButton m_btnClose, m_btnOk, m_btnCancel;
};

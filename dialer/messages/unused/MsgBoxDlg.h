// The older message box: the entries of the message file's list (g_MsgBoxList) by kind and
// search, opened in the viewer and exported to a text file. No command of the dialer opens it.
#pragma once
#include "messages/ViewMsgDlg.h"
#include "plat/window_classes.h"
#include "ui/CommonList.h"
#include "ui/SmallControls.h"

#include <string>

class CMsgBoxDlg : public CDialog {
public:
    explicit CMsgBoxDlg(CWnd* pParent = nullptr);
    ~CMsgBoxDlg() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Empties the list and lists the entries of the view (see PassesView).
    void LoadList();
    void ApplySelectAll();
    void Search();
    // The export blocks of the listed rows: every row when none is ticked, else the ticked ones.
    std::string ExportText();
    // Asks for a file and writes ExportText() into it; FALSE on Cancel or a failed write.
    BOOL ExportToFile();
    // Removes the entry last opened from g_MsgBoxList and rewrites the message file.
    BOOL DeleteOpenedEntry();

    CString m_strView = "S"; // "S" sent, "R" received, "A" all
    int m_bShowAll = 0;
    int m_bSelectAll = 0;
    CString m_strCheckedKeys;
    CString m_strOpenedKey;
    int m_bOpened = 0;

    CFont m_font;
    CBrush m_brGray;
    CToolTipCtrl m_ToolTip;
    CBitmapButton m_btnClose, m_btnFind, m_btnDeleteAll, m_btnDeleteSelected, m_btnToFile;
    CButton m_chkSelectAll, m_radioView[3];
    CStatic m_stSelectAll;
    CCommonList m_List;
    CComboBox m_comboField;
    CEdit m_editSearch;
    CViewMsgDlg m_Viewer;
    CMsgBoxTrans m_MsgBoxTrans;

    afx_msg void OnViewSent();
    afx_msg void OnViewReceived();
    afx_msg void OnViewAll();
    afx_msg void OnSelectAll();
    afx_msg void OnFind();
    afx_msg void OnListAll();
    afx_msg void OnOpenRow();
    afx_msg void OnDeleteAll();
    afx_msg void OnToFile();
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnDestroy();

protected:
    void ChooseView(int nIndex);
    void AddEntryRow(const struct MsgBoxItem& item);
    DECLARE_MESSAGE_MAP()
};

// The duplicate question of the contact import: stop, import anyway, or import as "_" + name.
#pragma once

#include "plat/window_classes.h"

class CConfirmDlg : public CDialog {
public:
    explicit CConfirmDlg(CWnd* pParent = nullptr);

    CButton m_radioStop, m_radioAnyway, m_radioRename;

    afx_msg void OnStop();
    afx_msg void OnAnyway();
    afx_msg void OnRename();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    DECLARE_MESSAGE_MAP()
};

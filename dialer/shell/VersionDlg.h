// The version box and the hidden service dialog (the modem's ESN tracking switch).
#pragma once

#include "plat/window_classes.h"

class CVersionDlg : public CDialog {
public:
    explicit CVersionDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;

protected:
    afx_msg void OnPaint();
    DECLARE_MESSAGE_MAP()
};

class CHiddenMenuDlg : public CDialog {
public:
    explicit CHiddenMenuDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    void OnOK() override;
};

// The service dialog's version line for a build date and time as the compiler writes them
// ("Oct 30 2007", "11:24:45").
CString HiddenMenuVersionText(LPCSTR pszDate, LPCSTR pszTime);

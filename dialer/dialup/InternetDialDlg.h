// The dial settings: user id, password and dial number into the settings object. No
// command of the program opens it.
#pragma once

#include "ui/DialogEx.h"

#include "plat/window_classes.h"

class CInternetDialDlg : public CDialogEx {
public:
    explicit CInternetDialDlg(CWnd* pParent = nullptr);
    ~CInternetDialDlg() override;

    enum { IDD = 491 };

    CString m_strUserID;   // 2073
    CString m_strPassword; // 2074
    CString m_strDialNum;  // 2075
    int m_bSave;           // 2018
    CBrush m_brBack;

    // Reads the login kept by "Always use current setting" into g_Config; FALSE when
    // none is kept (or the password cannot be unsealed).
    static BOOL LoadSavedLogin();

    BOOL OnInitDialog() override;
    void OnCancel() override;
    afx_msg void OnBnClickedOk();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnClose();
    afx_msg LRESULT OnNcHitTest(CPoint point);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    // Keeps the login id and the password (sealed for the user) beside the settings.
    static BOOL SaveLogin(const CString& strUserID, const CString& strPassword);
};

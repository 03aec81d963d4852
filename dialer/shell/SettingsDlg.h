// The single-page settings dialog (menu command "Settings"): options, language and the
// dial-up login; and the program-folder function of the help document.
#pragma once

#include "ui/DialogEx.h"

#include "plat/window_classes.h"

class CSettingsDlg : public CDialogEx {
public:
    explicit CSettingsDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    // Puts the options into the controls.
    void LoadValues();

    CButton m_btnSave;   // 11002
    CButton m_btnClose2; // 11001
    CComboBox m_cboLanguage;
    CString m_strCallbackNum;
    CBrush m_brBack;
    CBitmapButton m_btnClose;

    afx_msg void OnSave();
    afx_msg void OnCloseNoSave();
    afx_msg void OnLanguageChanged();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnTrayBlink();
    afx_msg void OnAutoPopup();
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()
};

// The running program's path, or with bDirOnly its folder without a trailing backslash.
CString GetModulePath(BOOL bDirOnly);
// The folder part of a path: the text before its last backslash (a double-byte character
// whose second byte is a backslash does not count); empty without any backslash.
CString ModuleDirOf(const CString& strPath);

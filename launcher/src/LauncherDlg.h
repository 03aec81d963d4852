// The CD launcher: one skinned window with picture buttons for the setup, the two manuals
// and the two web pages; and its File Download dialog for a manual.
#pragma once

#include "plat/window_classes.h"

// Web pages of the logos (build settings).
#ifndef KIRO_MAKER_URL
#define KIRO_MAKER_URL "https://www.veltra.example/"
#endif
#ifndef KIRO_CARRIER_URL
#define KIRO_CARRIER_URL "https://www.kiro.example/"
#endif

// The launcher's folder: the program's path up to its last backslash (bDirOnly), else the
// program's path.
CString GetLauncherModulePath(BOOL bDirOnly);
// 64-bit Windows: version 6 or later, or exactly 5.2, on an AMD64 or IA64 processor.
BOOL Is64BitWindows();

class CAboutDlg : public CDialog {
public:
    CAboutDlg();
};

class CKIRO_Dore_QLM8620Dlg : public CDialog {
public:
    explicit CKIRO_Dore_QLM8620Dlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBitmapButton m_btnInstall;
    CBitmapButton m_btnUserManual;
    CBitmapButton m_btnQuickGuide;
    CBitmapButton m_btnMakerLogo;
    CBitmapButton m_btnModem;
    CBitmapButton m_btnCarrierLogo;

protected:
    HICON m_hIcon;

    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnBnClickedInstall();
    afx_msg void OnBnClickedUserManual();
    afx_msg void OnBnClickedQuickGuide();
    afx_msg void OnBnClickedMakerLogo();
    afx_msg void OnBnClickedCarrierLogo();
    DECLARE_MESSAGE_MAP()
};

class COpenSaveDlg : public CDialog {
public:
    explicit COpenSaveDlg(CWnd* pParent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;

    CButton m_btnPdfReader;
    CBitmap m_bmpPdfReader;
    CString m_strFileName;
    CString m_strFileType;
    int m_bQuickGuide = 0;

protected:
    afx_msg void OnBnClickedPdfReader();
    afx_msg void OnBnClickedOpen();
    afx_msg void OnBnClickedSave();
    afx_msg void OnBnClickedCancel();
    DECLARE_MESSAGE_MAP()
};

class CKIRO_Dore_QLM8620App : public CWinApp {
public:
    BOOL InitInstance() override;
    DECLARE_MESSAGE_MAP()
};

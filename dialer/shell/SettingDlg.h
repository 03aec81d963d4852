// The tabbed settings dialog (button "Settings" of the main window) and its four pages:
// options ("Window"), connection profile and usage log ("Network"), versions and help
// ("Info"), the card's PIN check ("PIN").
#pragma once

#include "shell/ShellDlgLinks.h"
#include "ui/DialogEx.h"
#include "ui/MyTabCtrl.h"

#include "plat/window_classes.h"

// Page "Window": options, callback number, command log.
class CTabOne : public CDialog {
public:
    CTabOne() = default;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CButton m_chkSound;       // 11105
    CButton m_chkAutoPopup;   // 11106
    CButton m_chkTrayBlink;   // 11104
    CButton m_chkAlwaysOnTop; // 11101
    CButton m_chkAtCmdLog;    // 2018
    CString m_strCallbackNum; // edit 11201

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    afx_msg void OnTrayBlink();
    afx_msg void OnAutoPopup();
    DECLARE_MESSAGE_MAP()
};

// Page "Network": the connection-profile dialog and the usage log.
class CTabTwo : public CDialog {
public:
    explicit CTabTwo(const SettingsLinks& links) : m_links(links) {}
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    const SettingsLinks& m_links; // the dialog's
    afx_msg void OnConnectionSetting();
    afx_msg void OnUsageLog();
    DECLARE_MESSAGE_MAP()
};

// Page "Info": client, driver, firmware, hardware and PRL versions; the help document.
class CTabThree : public CDialog {
public:
    CTabThree() = default;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Fills the five version lines; the firmware is asked of the modem only when ready.
    void ShowVersionInfo(BOOL bModemReady);

protected:
    afx_msg void OnHelpDocument();
    DECLARE_MESSAGE_MAP()
};

// Page "PIN": whether the card asks for its PIN, and the buttons to switch or change it.
class CTabFour : public CDialog {
public:
    explicit CTabFour(const SettingsLinks& links) : m_links(links) {}
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    int m_bPinEnabled = 0; // the card's PIN check at the last status read

protected:
    const SettingsLinks& m_links; // the dialog's
    // Reads the card status and shows it; the status read.
    void ShowPinStatus();
    afx_msg void OnPinEnable();
    afx_msg void OnPinChange();
    DECLARE_MESSAGE_MAP()
};

class CSettingDlg : public CDialogEx {
public:
    explicit CSettingDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    // Copies the options into page "Window" and fills page "Info".
    void LoadPages();

    CMyTabCtrl m_Tab;
    CBrush m_brBack;
    CBitmapButton m_btnClose;
    CTabOne* m_pTabOne = nullptr;
    CTabTwo* m_pTabTwo = nullptr;
    CTabThree* m_pTabThree = nullptr;
    CTabFour* m_pTabFour = nullptr;
    // What the pages open.
    SettingsLinks m_links;

    void OnOK() override;
    void OnCancel() override;

protected:
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    DECLARE_MESSAGE_MAP()
};

// Size of the tabbed settings dialog, in pixels.
inline constexpr int kSettingDlgCx = 220;
inline constexpr int kSettingDlgCy = 314;

// Texts of page "Info" and page "PIN".
inline constexpr const char* kClientVersionText = "Client Version : 1.0.9.8";
inline constexpr const char* kCardBlockedText = "Card is blocked !!\n\nPlease restart program";
inline constexpr const char* kSetPinEnableText = "Please set pincode enable";
inline constexpr const char* kOnTopRestartText =
    "Always on the top function will be applied after restarting the application";
inline constexpr const char* kAtLogRestartText =
    "At command log function will be applied after restarting the application";

// The firmware text page "Info" shows of a GMR reply: without its first character, at most
// ten characters.
CString FirmwareShown(const CString& strFw);

// Creates the close button of the settings dialogs' title strip (id IDCANCEL).
void CreateSettingCloseButton(CBitmapButton& btn, CWnd* pParent);

// The skin both settings dialogs share. The background bitmap over cx by cy:
void PaintSettingBack(CWnd* pDlg, int cx, int cy);
// The top strip drags the window: HTCAPTION there, else the default hit.
LRESULT SettingHitTest(CWnd* pDlg, CPoint point, LRESULT defaultHit);
// Grey behind the controls' text, the dialog's brush behind the controls.
HBRUSH SettingCtlColor(CDC* pDC, CBrush& brBack);
// On showing, the dialog takes cx by cy over its owner's top-left corner.
void ShowOverOwner(CWnd* pDlg, BOOL bShow, int cx, int cy);

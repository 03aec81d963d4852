// The dialer's options (kept under HKCU "Software\DIVEZUZOVOZED\Kevlon") and the run-time
// state that its windows and threads share.
#pragma once

#include "engine/RegistryEx.h"

#include "plat/classlib.h"
#include "plat/win_types.h"

#include <atomic>
#include <mutex>

class CGlobalConfig {
public:
    CGlobalConfig();
    ~CGlobalConfig() = default;
    CGlobalConfig(const CGlobalConfig&) = delete;
    CGlobalConfig& operator=(const CGlobalConfig&) = delete;

    // Reads the options from the registry; a missing key leaves the construction values
    // and sets the window position to -1, -1.
    void Load();
    // Writes the 13 options to the registry (key created non-volatile when missing). FALSE
    // when one of them was not written; unless bTell is FALSE, the user is told which.
    BOOL Save(BOOL bTell = TRUE);

    // String members written by worker threads (m_strCallbackNum by the modem start-up)
    // are read and written through these, or under LockStrings() when a reference is
    // needed (edit controls, DDX).
    CString GetCallbackNum() const;
    void SetCallbackNum(const CString& str);
    std::unique_lock<std::recursive_mutex> LockStrings() const {
        return std::unique_lock<std::recursive_mutex>(m_csStrings);
    }

    CString m_strVersion;
    CString m_strAppDir;
    CString m_strAppName;
    CRegistryEx m_Registry;
    int m_bAlwaysOnTop;
    int m_bAutoStart;
    int m_bTrayIconBlink;
    int m_bSound;
    int m_bAutoPopup;
    CString m_strRecentDays;
    CString m_strCallbackNum;
    int m_bLoginCheck1;
    int m_bExpandTree;
    int m_bFromTree;
    CString m_strRecipient;
    int m_nTreeSelCount;
    int m_bMsgBoxExpanded;
    int m_bMsgBoxStandalone;
    CString m_strConfirmChoice;
    int m_nNewGroupNo;
    int m_bIsFirst;
    int m_nWinPosCx;
    int m_nWinPosCy;
    int m_nWinWidth;
    int m_nWinHeight;
    int m_nScreenCx;
    int m_nScreenCy;
    int m_nComposeOffset;
    int m_nPopupOffset;
    int m_bMinimized;
    // Written by the modem start-up thread, read by the windows and their timers.
    std::atomic<BOOL> m_bModemReady;
    CString m_strLangFile;
    CString m_strUserID;
    CString m_strUserPassword;
    int m_bLoginCheck2;
    int m_bSaveDialSetting;
    CString m_strLoginID;
    CString m_strLoginPass;
    CString m_strDialNum;
    int m_nPlatform;
    int m_bNewMessage;
    int m_bAtCmdLog;
    // Read by the serial reader thread.
    std::atomic<BOOL> m_bHtmlLogOn;
    WORD m_wMsgID;
    int m_nUimPbSize;

    // Settings without a place in the options dialog, read by Load when present (value
    // `AccessWord`: the carrier's default dial-up word of the built-in profile; value
    // `ServiceCode`: the ten digits of the hidden service key sequence). Save does not
    // write them.
    CString m_strAccessWord;
    CString m_strServiceCode;

private:
    mutable std::recursive_mutex m_csStrings;
};

extern CGlobalConfig g_Config;

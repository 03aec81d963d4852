// What the dialer's windows reach of the main window. The main window derives from
// CMainDlgLink and publishes itself in g_pMainLink during its initialisation; a window
// opened without a main window (a test host, a tool) finds the host that published itself
// instead, or none.
#pragma once
#include "plat/window_classes.h"

#include <atomic>

class CReceiveMO;
class CSendMT;

class CMainDlgLink {
public:
    virtual ~CMainDlgLink() = default;

    // The main window itself (for messages posted or sent to it).
    virtual CWnd* MainWnd() = 0;
    // Refills the profile combo box from the store and selects the current profile.
    virtual void UpdateProfileCombo() = 0;
    // Puts a number into the call-number field (status line 2).
    virtual void SetCallNumber(const CString& strNumber) = 0;
    // Enables or disables the new-message popup (the contact windows keep it off while
    // they talk to the card). Does nothing unless the main window has a popup to manage.
    virtual void EnableNewMsgPopup(BOOL bEnable);

    // The hidden new-message popup; lives for the whole run.
    CReceiveMO* m_pNewMsgPopup = nullptr;
    // A modeless compose window opened from the popup or the tree; the main window
    // destroys and frees it when it ends.
    CSendMT* m_pComposeDlg = nullptr;
    // 1 after the modem was unplugged until it arrives again.
    std::atomic<int> m_bUnplugged{0};
    // 1 while a data connection is up.
    std::atomic<int> m_bDataSession{0};
    // Both are also read by the data session's watcher thread.
};

// The main window, or a test host; null when neither exists.
extern CMainDlgLink* g_pMainLink;

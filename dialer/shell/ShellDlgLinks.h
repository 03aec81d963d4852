// What the settings pages and the contact tree open of other parts of the dialer, and what
// they tell the main window beyond CMainDlgLink. Every open goes through here, so that a
// window of another part is reached in one place only; a test installs a script in
// g_ShellDlgScript to stand in for those windows.
#pragma once

#include "plat/window_classes.h"

#include <functional>

// Runs the card's PIN enable/disable dialog (bDisable: 1 turns the check off) modally with
// no parent; IDOK when the card took the code.
INT_PTR RunEnablePinDlg(BOOL bDisable);
// Runs the PIN change dialog modally with no parent.
INT_PTR RunPinChangeDlg();
// Run the connection-profile dialog and the usage-log dialog modally with no parent.
INT_PTR RunNetworkConSettingsDlg();
INT_PTR RunInternetLogDlg();
// The PIN was just entered correctly: a restarted modem start-up does not ask again.
void MarkMainPinVerified();

// Stand-ins a test installs; an empty member leaves the real window to open.
struct ShellDlgScript {
    std::function<INT_PTR(BOOL bDisable)> enablePin;
    std::function<INT_PTR()> pinChange;
    std::function<INT_PTR()> networkConSettings;
    std::function<INT_PTR()> internetLog;
    std::function<void()> pinVerified;
};
extern ShellDlgScript g_ShellDlgScript;

// What the settings pages open of other parts of the dialer, and what they tell the main
// window beyond CMainDlgLink. Every open goes through here, so that a window of another part
// is reached in one place only. The settings dialog reaches these through the links it holds
// (SettingsLinks), which its owner may point elsewhere.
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

// What the settings pages open; the real windows unless the dialog's owner says otherwise.
struct SettingsLinks {
    std::function<INT_PTR(BOOL bDisable)> enablePin = RunEnablePinDlg;
    std::function<INT_PTR()> pinChange = RunPinChangeDlg;
    std::function<INT_PTR()> networkConSettings = RunNetworkConSettingsDlg;
    std::function<INT_PTR()> internetLog = RunInternetLogDlg;
    std::function<void()> pinVerified = MarkMainPinVerified;
};

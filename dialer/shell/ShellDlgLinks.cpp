// Opens of other parts' windows from the settings pages and the contact tree.
#include "ShellDlgLinks.h"

ShellDlgScript g_ShellDlgScript;

// The windows below belong to the PIN entry, the dial-up part and the main window; until
// they are part of this library's build an open answers IDCANCEL (nothing was changed).

INT_PTR RunEnablePinDlg(BOOL bDisable) {
    if (g_ShellDlgScript.enablePin) return g_ShellDlgScript.enablePin(bDisable);
    return IDCANCEL;
}

INT_PTR RunPinChangeDlg() {
    if (g_ShellDlgScript.pinChange) return g_ShellDlgScript.pinChange();
    return IDCANCEL;
}

INT_PTR RunNetworkConSettingsDlg() {
    if (g_ShellDlgScript.networkConSettings) return g_ShellDlgScript.networkConSettings();
    return IDCANCEL;
}

INT_PTR RunInternetLogDlg() {
    if (g_ShellDlgScript.internetLog) return g_ShellDlgScript.internetLog();
    return IDCANCEL;
}

void MarkMainPinVerified() {
    if (g_ShellDlgScript.pinVerified) g_ShellDlgScript.pinVerified();
}

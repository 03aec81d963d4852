// Opens of other parts' windows from the settings pages.
#include "shell/ShellDlgLinks.h"

#include "shell/PinDialogs.h"
#include "shell/ZendalDlg.h"

#include "dialup/DlgNetworkConSettings.h"
#include "dialup/InternetLogDlg.h"

// The PIN enable and change dialogs belong to the PIN entry of the main window; until they
// are part of this library's build these opens answer IDCANCEL (nothing was changed), and
// marking the PIN verified reaches nobody.

INT_PTR RunEnablePinDlg(BOOL bDisable) {
    CEnablePinDlg dlg(nullptr);
    dlg.m_nMode = bDisable ? 0 : 1;
    return dlg.DoModal();
}

INT_PTR RunPinChangeDlg() {
    CPinChangeDlg dlg(nullptr);
    return dlg.DoModal();
}

void MarkMainPinVerified() {
    if (g_pMainDlg) g_pMainDlg->m_bPinVerified = 1;
}

INT_PTR RunNetworkConSettingsDlg() {
    CDlgNetworkConSettings dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunInternetLogDlg() {
    CInternetLogDlg dlg(nullptr);
    return dlg.DoModal();
}

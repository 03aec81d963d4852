// Opens of other parts' windows from the settings pages.
#include "shell/ShellDlgLinks.h"

#include "shell/PinDialogs.h"
#include "shell/ZendalDlg.h"

#include "dialup/DlgNetworkConSettings.h"
#include "dialup/InternetLogDlg.h"

INT_PTR RunEnablePinDlg(BOOL bDisable) {
    CEnablePinDlg dlg(nullptr);
    // The mode has to be set before DoModal, which returns only once the dialog has closed.
    dlg.m_nMode = bDisable ? 0 : 1;
    return dlg.DoModal();
}

INT_PTR RunPinChangeDlg() {
    CPinChangeDlg dlg(nullptr);
    return dlg.DoModal();
}

void MarkMainPinVerified() {
    // Without a main window there is nothing to mark, so the call then has no effect.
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

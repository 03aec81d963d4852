// The Internet button: starting and ending a data session.
#include "GlobalConfig.h"
#include "ResString.h"
#include "ZendalDlg.h"

void CZendalDlg::OnConnectButton() {
    if (!g_Config.m_bModemReady) return;
    if (m_bDataSession) {
        // This press ends the session; the session monitor does the rest.
        m_bDataSession = 0;
        KillTimer(TIMER_DIAL_ANIMATION);
        m_TrayIcon.SetIcon(IDI_ZD_TRAY);
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    if (m_bCallActive) {
        m_bCancelDial = 1;
        for (int i = 0; i < 10; ++i) {
            PumpMessages();
            SetStatus(LoadResString(57434), LoadResString(57435));
        }
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    // The dial-up service is not part of this build: nothing to dial with.
    MessageBox(LoadResString(57406), nullptr, MB_OK);
}

#include "shell/ModemInitThread.h"

#include "engine/AtCommand.h"
#include "engine/AtModem.h"
#include "engine/AtSmsStore.h"
#include "engine/AtUim.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "installer/include/Corvet64.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/ui/ui_app.h"
#include "res/resource.h"
#include "shell/ZendalDlg.h"

namespace {

thread_local std::atomic<bool>* t_pStop = nullptr;

} // namespace

CModemInitRunner::~CModemInitRunner() {
    Stop();
}

void CModemInitRunner::Start(std::function<DWORD()> proc) {
    // A handler served while the previous run stopped may have started another: stop that too.
    while (m_pRun)
        Stop();
    auto run = std::make_shared<Run>();
    Run* p = run.get();
    ++m_nRuns;
    p->thread = std::thread([this, p, proc = std::move(proc)] {
        t_pStop = &p->stop;
        DWORD r = proc();
        m_nLastResult = static_cast<int>(r);
        t_pStop = nullptr;
        p->done = true;
    });
    m_pRun = std::move(run);
}

void CModemInitRunner::Stop() {
    const std::shared_ptr<Run> run = m_pRun;
    if (!run) return;
    run->stop = true;
    if (plat::IsUiThread()) plat::PumpUntilHoldingQuit([&run] { return run->done.load(); });
    // Whoever finds the run still current joins it; a nested stop may have done so already.
    if (m_pRun != run) return;
    m_pRun.reset();
    if (run->thread.joinable()) run->thread.join();
}

BOOL CModemInitRunner::StopRequested() {
    return t_pStop && t_pStop->load();
}

BOOL CModemInitRunner::Wait(DWORD ms) {
    while (ms > 0) {
        if (StopRequested()) return FALSE;
        DWORD step = ms < 100 ? ms : 100;
        Sleep(step);
        ms -= step;
    }
    return !StopRequested();
}

namespace {

// Speed the modem's port is opened at.
constexpr DWORD kModemBaudRate = 230400;

// Failure A: the port is held by another program or refused.
DWORD FailA(CZendalDlg* pDlg) {
    pDlg->ShowSignalBitmap(CZendalDlg::IDB_SIGNAL_NONE);
    pDlg->SetStatus(LoadResString(IDS_MODEM_ACCESS_DENIED), LoadResString(IDS_CLOSE_OTHER_APP));
    g_Config.m_bModemReady = 0;
    return 0;
}

// Failure B: the port cannot be opened for another reason.
DWORD FailB(CZendalDlg* pDlg) {
    pDlg->OnUi([pDlg] { pDlg->m_Snake.ShowWindow(SW_HIDE); });
    pDlg->ShowSignalBitmap(CZendalDlg::IDB_SIGNAL_NONE);
    pDlg->SetStatus(LoadResString(IDS_MODEM_INIT_FAILED), LoadResString(IDS_RESTART_PROGRAM));
    CloseModem(FALSE);
    g_Config.m_bModemReady = 0;
    return 0;
}

} // namespace

DWORD ModemInitThread(CZendalDlg* pDlg) {
    // Not ready: stop the tray blink and the dial animation, show the plain tray icon.
    pDlg->OnUi([pDlg] {
        pDlg->KillTimer(TIMER_TRAY_BLINK);
        pDlg->KillTimer(TIMER_DIAL_ANIMATION);
        pDlg->SetTrayIcon(IDI_ZD_TRAY);
        pDlg->m_bTrayBlinking = 0;
    });
    g_Config.m_bModemReady = 0;

    // Choose the modem's model and ask whether its drivers are installed.
    UXP_bSetModelInformation(0);
    DWORD dwState = 0;
    UXP_bIsInstalled(&dwState);
    if (dwState == 0) {
        // A registry that cannot be read hides an installed driver: say so, not "not installed".
        std::string strDetail;
        if (!plat::RegistryHiveSound(&strDetail)) {
            pDlg->SetStatus("System settings damaged", "Repair them and restart");
            CString strMsg;
            strMsg.Format("The system's settings cannot be read: the registry file\n%s\nis "
                          "damaged (%s).\n\nKevlon cannot look up the modem driver until it is "
                          "restored or repaired.",
                          plat::RegistryHivePath().c_str(), strDetail.c_str());
            pDlg->OnUi([pDlg, strMsg] { pDlg->MessageBox(strMsg, nullptr, MB_OK | MB_ICONSTOP); });
            return 0;
        }
        pDlg->SetStatus("Modem driver not installed", "Install driver and restart program");
        return 0;
    }

    // Wait, without limit, for the modem to be plugged in.
    if (UXP_bIsConnected() != 1) {
        pDlg->SetStatus("Modem unplugged", "Plug modem");
        while (UXP_bIsConnected() != 1)
            if (!CModemInitRunner::Wait(1000)) return 0;
    }

    // Ask the installation library which COM port is the modem's.
    DWORD dwPort = UXP_dwGetModemPort();
    if (dwPort == UXP_NO_PORT) {
        pDlg->SetStatus("Invalid Modem Port", "Reinstall driver");
        return 0;
    }

    // Open the port; retry while it is refused or a data session still holds it.
    pDlg->OnUi([pDlg] { pDlg->m_Snake.ShowWindow(SW_SHOW); });
    pDlg->SetStatus(LoadResString(IDS_MODEM_INITIALIZING), "");
    g_nModemPort = static_cast<int>(dwPort);
    const BYTE nPort = static_cast<BYTE>(dwPort);
    int nResult = OpenModemPort(nPort, kModemBaudRate);
    if (nResult != 1) {
        if (nResult == ERROR_ACCESS_DENIED) return FailA(pDlg);
        if (nResult == ERROR_SHARING_VIOLATION && !g_bReopenAfterSession) return FailA(pDlg);
        if (nResult != ERROR_SHARING_VIOLATION && g_bReopenAfterSession) return FailB(pDlg);
        if (nResult == ERROR_SHARING_VIOLATION) {
            // Reopen after a data session: dial-up networking may still hold the port.
            if (!CModemInitRunner::Wait(3000)) return 0;
            for (int i = 1; i <= 14 && nResult != 1; ++i) {
                nResult = OpenModemPort(nPort, kModemBaudRate);
                if (nResult == 1) break;
                CloseModem(FALSE);
                if (!CModemInitRunner::Wait(3000)) return 0;
            }
            if (nResult == 1) g_bReopenAfterSession = 0;
        } else {
            CString strRetry;
            strRetry.Format("Retry %d", 1);
            pDlg->SetStatus(LoadResString(IDS_MODEM_INIT_FAILED), strRetry);
            CloseModem(FALSE);
            for (int i = 1; i <= 14; ++i) {
                nResult = OpenModemPort(nPort, kModemBaudRate);
                if (nResult == 1) break;
                strRetry.Format("Retry %d", i);
                pDlg->SetStatus(nullptr, strRetry);
                CloseModem(FALSE);
                if (!CModemInitRunner::Wait(3000)) return 0;
            }
        }
        if (nResult != 1) {
            if (nResult == ERROR_ACCESS_DENIED || nResult == ERROR_SHARING_VIOLATION)
                return FailA(pDlg);
            return FailB(pDlg);
        }
    }

    // Handshake with the modem, up to 15 times; the start-up goes on either way.
    for (int i = 0; i < 15; ++i) {
        if (CModemInitRunner::StopRequested()) return 0;
        if (InitModem() == 1) break;
        if (!CModemInitRunner::Wait(1000)) return 0;
    }

    // Hand new messages, calls and signal levels from the reader to the main window.
    pDlg->OnUi([pDlg] { pDlg->m_Snake.ShowWindow(SW_HIDE); });
    SetNewMessageCallback(CZendalDlg::OnNewMessage);
    SetIncomingCallCallback(CZendalDlg::OnIncomingCall);
    SetCallStateCallback(CZendalDlg::OnCallState);
    SetSignalLevelCallback(CZendalDlg::OnSignalLevel);

    // No card, or a modem that gives no card status: say which, keep the main buttons off
    // and stop here. A modem that went keeps its unplug notice (the open port still
    // receives it): the check and the status run on the user-interface thread, in order
    // with the notice (which may come before the watcher has cleared g_bModemAttached).
    __UIMStatus st{};
    const int nAnswer = QueryUimStatus(&st);
    if (nAnswer == 0 && !g_bModemAttached) {
        g_Config.m_bModemReady = 0;
        return 0;
    }
    if (nAnswer == 0) pDlg->ShowSignalBitmap(CZendalDlg::IDB_SIGNAL_NONE);
    if (st.nCardPresent == 0) {
        g_Config.m_bModemReady = 0;
        pDlg->OnUi([pDlg, nAnswer] {
            if (pDlg->m_bUnplugged || (nAnswer == 0 && !g_bModemAttached)) return;
            if (nAnswer == 0)
                pDlg->SetStatus(kModemSilentText, LoadResString(IDS_RESTART_PROGRAM));
            else
                pDlg->SetStatus("Please insert UIM card", "");
            pDlg->EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
        });
        return 0;
    }
    g_bDialing = 0;

    // A card locked by PIN or PUK: the main window asks for the code on the user-interface
    // thread and starts the rest once it is verified.
    const int bPinVerified = pDlg->OnUi([pDlg] { return pDlg->m_bPinVerified; });
    if (st.nPinEnabled != 0 && !bPinVerified) {
        if (st.nPinRetry == 0) {
            pDlg->SetStatus("PUK authentication", nullptr);
            if (st.nPukRetry > 0) {
                pDlg->PostMessage(WM_PUK_REQUIRED, 0, 0);
                return 0;
            }
            pDlg->EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
            g_Config.m_bModemReady = 0;
            pDlg->SetStatus("Card unblock failed", "Please contact service centre");
            return 0;
        }
        pDlg->SetStatus("Authentication", nullptr);
        if (st.nPinRetry > 0) pDlg->PostMessage(WM_PIN_REQUIRED, 0, 0);
        return 0;
    }

    // Wait up to three minutes for the card to become ready.
    for (int i = 0; i < 360 && st.nReady <= 0; ++i) {
        if (!CModemInitRunner::Wait(500)) return 0;
        st = __UIMStatus{};
        GetUimStatus(&st);
    }

    // Read the signal level, turn on new-message reports, show the own number.
    GetSignalLevel(0);
    EnableNewMsgNotify();
    CString strOwn = GetOwnNumber();
    // Pulled out meanwhile: its unplug notice has the last word (decided on the
    // user-interface thread, in order with the notice).
    const BOOL bShown = pDlg->OnUi([pDlg, strOwn] {
        if (pDlg->m_bUnplugged || !g_bModemAttached) return FALSE;
        g_Config.SetCallbackNum(strOwn);
        pDlg->SetStatus(LoadResString(IDS_MODEM_INITIALIZED), strOwn);
        return TRUE;
    });
    if (!bShown) {
        g_Config.m_bModemReady = 0;
        return 0;
    }

    // Start the ready prompt and the signal poll; then offer the card's messages for import
    // (first start) or send what was queued during a data session.
    const int nPost = pDlg->OnUi([pDlg] {
        pDlg->m_nPadMode = 0;
        pDlg->m_bCallActive = 0;
        pDlg->m_nRingState = 0;
        pDlg->SetTimer(TIMER_READY_PROMPT, 4000);
        pDlg->m_bPolling = 1;
        pDlg->SetTimer(TIMER_SIGNAL_POLL, kSignalPollMs);
        if (!pDlg->m_bUimSmsChecked) return 1;
        if (pDlg->m_bAfterSession) {
            pDlg->m_bAfterSession = 0;
            return 2;
        }
        return 0;
    });
    BOOL bImport = FALSE;
    if (nPost == 1) {
        int n = GetMtCount();
        bImport = n > 0 && pDlg->PostMessage(WM_IMPORT_UIM_SMS, static_cast<WPARAM>(n), 0);
        pDlg->OnUi([pDlg] { pDlg->m_bUimSmsChecked = 1; });
    }
    // Messages queued during a data session go out on every road to a ready modem; with an
    // import offered, once the import has ended (it posts the send itself).
    if (nPost == 2 || (nPost == 1 && !bImport && pDlg->OnUi([pDlg] {
            int b = pDlg->m_bAfterSession;
            pDlg->m_bAfterSession = 0;
            return b;
        })))
        pDlg->PostMessage(WM_SEND_QUEUED_SMS, 0, 0);

    // Ready: the main buttons work.
    return pDlg->OnUi([pDlg] {
        if (pDlg->m_bUnplugged || !g_bModemAttached) {
            g_Config.m_bModemReady = 0;
            return 0;
        }
        pDlg->EnableMainButtons(IDC_ZD_ADDRBOOK, IDC_ZD_SENT, TRUE);
        g_Config.m_bModemReady = 1;
        return 1;
    });
}

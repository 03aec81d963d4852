// The Internet button: starting and ending a data session, the dial, the watcher of the
// connection and the day's usage row.
#include "dialup/DlgNetworkConSettings.h"
#include "engine/AtModem.h"
#include "engine/ComThread.h"
#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/ModemRegistry.h"
#include "engine/ResString.h"
#include "res/resource.h"
#include "shell/WebPage.h"
#include "shell/ZendalDlg.h"

#include "plat/netapi.h"
#include "plat/ui/ui_app.h"

#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The same name must reach FindConnection, Dial and HangUp, or a session that was dialled could
// not be found or ended again.
constexpr const char* kEntryName = "QLM-8620";
// Used twice: PrepareRasEntry writes it into the phone-book entry, and SessionMonitor looks for it
// inside the device name of each listed connection. A change has to suit both.
constexpr const char* kModemDevice = "KYT_1x_usbmodem";

// Keeps the first error of a dial.
void OnRasDialEvent(HRASCONN, UINT, RASCONNSTATE, DWORD dwError, DWORD dwExtendedError) {
    // The exchange succeeds only while g_dwRasError is still 0. If 691 is reported and then 619,
    // the second exchange fails and 691 stays for DialAndWait to show.
    DWORD none = 0;
    if (dwError != 0 && g_dwRasError.compare_exchange_strong(none, dwError))
        g_dwRasExtError = dwExtendedError;
}

// The account check of the Internet button: the refusal text for the logged-on user's
// account, or nullptr when the dial may go on. Without the logged-on user's name there is
// nothing to ask about, so the dial goes on.
LPCSTR AccountRefusal() {
    LPBYTE pUser = nullptr;
    if (NetWkstaUserGetInfo(nullptr, 0, &pUser) != NERR_Success || !pUser) return nullptr;
    LPBYTE pInfo = nullptr;
    // Level 3 is asked for because USER_INFO_3 carries the privilege field tested below. The name
    // points into the pUser buffer, so that buffer may be freed only after this call.
    const NET_API_STATUS status = NetUserGetInfo(
        nullptr, reinterpret_cast<WKSTA_USER_INFO_0*>(pUser)->wkui0_username, 3, &pInfo);
    NetApiBufferFree(pUser);
    LPCSTR refusal = nullptr;
    // Two results refuse the dial: access denied, and an account with guest privilege. Another
    // failure of the query leaves refusal null and lets the dial go on.
    if (status == ERROR_ACCESS_DENIED) {
        refusal = "You do not have sufficient privileges to run this function. Log on other "
                  "account and then retry.";
    } else if (status == NERR_Success && pInfo &&
               reinterpret_cast<USER_INFO_3*>(pInfo)->usri3_priv == USER_PRIV_GUEST) {
        refusal = "You do not have sufficient privileges to run this function. Log on another "
                  "account and then retry.";
    }
    NetApiBufferFree(pInfo);
    return refusal;
}

void LogDialup(const char* pszWhat) {
    if (g_Config.m_bHtmlLogOn)
        g_HtmlLog.Write("<font color=darkorange><b>DIALUP</b></font> : %s<br>", pszWhat);
}

} // namespace

// One button with three meanings, chosen by state: with m_bDataSession set the press ends the
// session, with just m_bCallActive set it asks for the dial to be cancelled, and otherwise it
// starts a session. The start runs on the window's thread and pumps messages while it waits, so
// this handler can be entered again before the first call has returned. That is why the flags are
// set before the slow steps.
void CZendalDlg::OnConnectButton() {
    if (g_Config.m_nPlatform == 2) {
        if (LPCSTR pszRefusal = AccountRefusal()) {
            MessageBox(pszRefusal, nullptr, MB_OK);
            m_cboProfile.EnableWindow(TRUE);
            return;
        }
    }
    if (!g_Config.m_bModemReady) {
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    if (m_bDataSession) {
        // This press ends the session; the session monitor does the rest.
        m_bDataSession = 0;
        KillTimer(TIMER_DIAL_ANIMATION);
        m_TrayIcon.SetIcon(IDI_ZD_TRAY);
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    if (m_bCallActive) {
        // DialAndWait polls this flag on the same thread, further down the call stack, so it can
        // act on it only after this nested call has returned.
        m_bCancelDial = 1;
        for (int i = 0; i < 10; ++i) {
            PumpMessages();
            SetStatus(LoadResString(IDS_CONNECTION_CLOSING), LoadResString(IDS_WAIT_TITLE));
        }
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    // Undoes the three settings made just below. It suits the exits taken while the dialer still
    // holds the port; once CloseModem has run, a failed start must also get the modem opened
    // again.
    auto refuse = [this] {
        m_bCallActive = 0;
        m_nCallState = 0;
        m_cboProfile.EnableWindow(TRUE);
    };
    m_cboProfile.EnableWindow(FALSE);
    // Set before any message box or pumping, so that a second press meanwhile takes the cancel
    // branch above instead of starting another dial.
    m_bCallActive = 1;
    m_nCallState = 4;
    KillTimer(TIMER_READY_PROMPT);

    const CString strDevice = GetModemFriendlyName(g_nModemPort);
    if (strDevice.IsEmpty()) {
        MessageBox(LoadResString(IDS_NO_DIALUP_DEVICE), nullptr, MB_OK);
        refuse();
        return;
    }
    // The result of this first call is not looked at: an entry that exists is enough. If there is
    // none, one more attempt is made and its result decides.
    CreateRasEntry(strDevice);
    if (!RasEntryExists() && !CreateRasEntry(strDevice)) {
        refuse();
        return;
    }
    CString strProfile;
    // A failed read counts as no selection and so leads to the settings dialog.
    if (m_DB.GetSelectedProfile(strProfile) == DB_ERROR) strProfile.Empty();
    if (strProfile.IsEmpty()) {
        CDlgNetworkConSettings dlg(nullptr);
        // How the dialog was closed does not matter. What counts is whether the profiles, read
        // again from the store, contain at least one.
        dlg.DoModal();
        if (m_DB.SelectNetworkConnProfiles() == DB_ERROR || g_NetworkConnProfileList.IsEmpty()) {
            refuse();
            MessageBox("Dialup need network connection profile!!!", nullptr, MB_OK);
            return;
        }
    }
    // The profile is read while the modem is still the dialer's: a failed read dials nothing.
    __NetworkConnProfile profile{};
    // Read afresh, because the dialog above may have changed the selection.
    strProfile.Empty();
    if (m_DB.GetSelectedProfile(strProfile) == DB_ERROR ||
        m_DB.GetNetworkConnProfile(strProfile, &profile) == DB_ERROR) {
        refuse();
        MessageBox("The connection profile could not be read from the store.", nullptr, MB_OK);
        return;
    }

    // The port goes to the dial-up service for the session.
    m_bPolling = 0;
    CloseModem(FALSE);
    // The channel's threads end too: the port is free only once their requests are gone.
    g_ComThread.Shutdown();
    // DialAndWait takes the number, user name and password from this copy, so it must be set
    // before the dial.
    m_CurProfile = profile;

    m_bDataSession = 1;
    m_bCallActive = 1;
    {
        char stamp[32] = {};
        std::time_t now = std::time(nullptr);
        std::tm tmNow{};
        localtime_r(&now, &tmNow);
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tmNow);
        m_strSessionStart = stamp;
    }
    for (int i = 0; i < 10; ++i) {
        PumpMessages();
        SetStatus(LoadResString(IDS_WAIT_TITLE), nullptr);
    }
    SetInternetButtonLook(TRUE);
    g_bDialing = 1;
    m_nCallState = 4;
    LogDialup("START");

    PrepareRasEntry();
    HRASCONN hConn = nullptr;
    // A connection that is already up under this entry is taken over without dialling, and the
    // watcher then treats it like a new one.
    const bool bConnected =
        m_RasDialer.FindConnection(kEntryName, &hConn) ? true : DialAndWait() == 1;
    // The flags are taken back first, then there are three ways out: a waiting close is finished,
    // a pulled modem is left alone, and otherwise the start-up opens the modem again.
    if (!bConnected) {
        m_bDataSession = 0;
        m_bCallActive = 0;
        m_nCallState = 0;
        SetInternetButtonLook(FALSE);
        if (m_bClosing) {
            // The close waited for this dial: the dial-up service lets go of the port and
            // the close goes on.
            m_RasDialer.HangUp(kEntryName);
            if (!m_bWorkersStopped && !m_bEnded) FinishClose();
            return;
        }
        // The dial-up service lets go of the port before the start-up opens it again.
        m_RasDialer.HangUp(kEntryName);
        if (!m_bSessionUnplugged) {
            g_bReopenAfterSession = 1;
            StartModemInit();
        }
        m_cboProfile.EnableWindow(TRUE);
        return;
    }
    m_nCallState = 4;
    SetInternetButtonLook(TRUE);
    SetTimer(TIMER_DIAL_ANIMATION, 800);
    // From here the watcher thread owns the session and this handler returns. The profile box
    // stays disabled until the session ends.
    StartSessionMonitor();
}

int CZendalDlg::PrepareRasEntry() {
    m_RasDialer.CreatePhoneBookEntry(kEntryName, "modem", kModemDevice, 4, 1, g_Config.m_strDialNum,
                                     "");
    return 1;
}

// Starts the dial with a callback and then polls every 10 ms on the window's thread, pumping
// messages so that the window stays alive. Returns 1 only for a final status that says connected;
// an unplugged modem, a cancel request, a dial error and a final status without a connection all
// give 0.
int CZendalDlg::DialAndWait() {
    // Must be cleared before Dial: the callback stores an error only over 0, and a leftover value
    // would end the loop below at once.
    g_dwRasError = 0;
    g_dwRasExtError = 0;
    m_RasDialer.Dial(kEntryName, OnRasDialEvent, m_CurProfile.Number, m_CurProfile.UserName,
                     m_CurProfile.Password, "", "");
    // Drops a request left from an earlier press, which would otherwise cancel this dial in the
    // first pass.
    m_bCancelDial = 0;
    CString strPrevious;
    m_bSessionUnplugged = 0;
    for (;;) {
        if (m_bUnplugged) {
            m_bSessionUnplugged = 1;
            return 0;
        }
        PumpMessages();
        if (m_bCancelDial) {
            m_RasDialer.ResetStatus();
            m_nCallState = 0;
            m_bDataSession = 0;
            return 0;
        }
        int bConnected = 0;
        const BOOL bFinal = m_RasDialer.GetConnectStatusText(m_strConnStatus, &bConnected);
        // The status line is written only when the text changes, not in each 10 ms pass.
        if (m_strConnStatus != strPrevious) {
            strPrevious = m_strConnStatus;
            if (!strPrevious.IsEmpty()) SetStatus(nullptr, strPrevious);
        }
        Sleep(10);
        if (g_dwRasError != 0) {
            // Cleared before the message box, since the box runs its own message loop and handlers
            // called from it should no longer see a session.
            m_bDataSession = 0;
            const DWORD dwError = g_dwRasError;
            m_RasDialer.GetErrorText(dwError, g_dwRasExtError, m_strConnStatus);
            // The unplug is checked here and again after the box, which may stay open for long.
            // The caller uses m_bSessionUnplugged to decide whether to open the modem again.
            if (m_bUnplugged) m_bSessionUnplugged = 1;
            CString strBox;
            strBox.Format("Error[%d]: %s", static_cast<int>(dwError),
                          static_cast<LPCSTR>(m_strConnStatus));
            MessageBox(strBox, nullptr, MB_OK);
            m_RasDialer.HangUp(kEntryName);
            // Page requests belong to the failed dial; left set, they would open pages at the next
            // session.
            m_bOpenCarrierPage = m_bOpenMakerPage = 0;
            if (m_bUnplugged) m_bSessionUnplugged = 1;
            return 0;
        }
        if (bFinal) return bConnected ? 1 : 0;
    }
}

void CZendalDlg::StartSessionMonitor() {
    // The previous watcher ended its session before the button could start this one; only
    // its thread is left to collect. Asking it to end would end the new session instead.
    JoinSessionMonitor();
    // Assigning to a std::thread that is still joinable terminates the program, so the old watcher
    // has to be collected first.
    m_SessionMonitor = std::thread([this] { SessionMonitor(); });
}

// Ends the watcher before the window goes: the request to end the session, then the
// thread is collected.
void CZendalDlg::WaitSessionMonitor() {
    if (!m_SessionMonitor.joinable()) return;
    m_bDataSession = 0;
    JoinSessionMonitor();
}

// Collects the watcher's thread; the window's messages run meanwhile, since the watcher
// calls into this window until its last step.
void CZendalDlg::JoinSessionMonitor() {
    if (!m_SessionMonitor.joinable()) return;
    // A thread cannot join itself. If this runs on the watcher, it is detached and finishes on its
    // own.
    if (m_SessionMonitor.get_id() == std::this_thread::get_id()) {
        m_SessionMonitor.detach();
        return;
    }
    std::atomic<bool> done{false};
    // The blocking join is moved to a helper thread so that this one can go on serving the
    // watcher's calls. The helper uses local variables by reference and is therefore joined before
    // they go out of scope.
    std::thread waiter([&] {
        m_SessionMonitor.join();
        done = true;
    });
    plat::PumpUntilHoldingQuit([&] { return done.load(); });
    waiter.join();
}

// Runs on the watcher thread. Work on the window is wrapped in a function and handed to RunOnUi;
// these functions use local variables by reference, so they must have run before the next step.
// The loop looks at the connection list about twice a second and ends when the list is empty or
// m_bDataSession has been cleared. After it come the closing status, the hang-up and the window's
// return to its idle state, in that order.
void CZendalDlg::SessionMonitor() {
    const bool bNt = g_Config.m_nPlatform == 2;
    std::function<void()> call = [&] {
        m_nCallSec = m_nCallMin = m_nCallHour = 0;
        SetStatus(LoadResString(IDS_CONNECTION_ESTABLISHED), "");
        OpenRequestedPages();
        // On platform 2 the duration comes from the connection statistics instead, so no timer is
        // needed there.
        if (!bNt) SetTimer(TIMER_CALL_TIME, 1000);
    };
    RunOnUi(call);

    bool bAlive = true;
    HRASCONN hFound = nullptr;
    std::vector<RASCONNA> conns(20);
    for (unsigned pass = 0;; ++pass) {
        conns.assign(20, RASCONNA{});
        // RasEnumConnections reads the structure size from the first element, and the array has
        // just been zeroed, so this is set again in each pass.
        conns[0].dwSize = sizeof(RASCONNA);
        DWORD cb = static_cast<DWORD>(conns.size() * sizeof(RASCONNA)), count = 0;
        RASCONNA* pSession = nullptr;
        // A failed query changes nothing: the session counts as alive or not as it did before.
        if (RasEnumConnectionsA(conns.data(), &cb, &count) == 0) {
            if (count == 0) {
                m_RasDialer.ResetStatus();
                g_bReopenAfterSession = 1;
                bAlive = false;
            } else {
                for (DWORD i = 0; i < count && i < conns.size(); ++i) {
                    if (std::strstr(conns[i].szDeviceName, kModemDevice)) {
                        pSession = &conns[i];
                        hFound = conns[i].hrasconn;
                        bAlive = true;
                        break;
                    }
                }
            }
        }
        // With 500 ms of sleep per pass, passes 0, 2, 4 and so on refresh the figures about once a
        // second.
        if (bNt && pass % 2 == 0 && pSession) {
            RASCONNA copy = *pSession;
            // Not once the modem is gone: the unplug's status lines stay.
            call = [&] {
                if (!m_bUnplugged) ShowConnectionStatistics(&copy);
            };
            RunOnUi(call);
        }
        // The unplug is just recorded here and does not itself end the loop; the closing steps
        // below depend on it.
        if (m_bUnplugged) m_bSessionUnplugged = 1;
        Sleep(500);
        if (!bAlive || !m_bDataSession) break;
    }

    call = [&] {
        LogDialup("ENDED");
        KillTimer(TIMER_CALL_TIME);
        KillTimer(TIMER_DIAL_ANIMATION);
        m_TrayIcon.SetIcon(IDI_ZD_TRAY);
        g_bDialing = 1;
        // True when the user ended the session while the line was up. If the connection has
        // already gone, there is nothing to close.
        if (bAlive && hFound) {
            SetStatus(LoadResString(IDS_CONNECTION_CLOSING), LoadResString(IDS_WAIT_TITLE));
        }
    };
    RunOnUi(call);
    // Copied after the timer was stopped in the step above, so the text no longer changes.
    const CString strElapsed = m_strCallTimeText;
    // Done on this thread and not through RunOnUi, so the window is not blocked while the line is
    // being closed.
    if (bAlive && hFound) m_RasDialer.HangUp(kEntryName);
    g_bDialing = 0;
    call = [&] {
        CString strClosing;
        if (!bNt) strClosing.Format("Connection Time %s", static_cast<LPCSTR>(strElapsed));
        m_bDataSession = 0;
        m_bCallActive = 0;
        // After an unplug the status lines stay as they are and no usage is added to the day's
        // row.
        if (!m_bSessionUnplugged) {
            SetStatus(LoadResString(IDS_CONNECTION_CLOSED), strClosing);
            UpdateInternetLog();
        }
        // On this path the button, the window and the modem are not set back, since the program is
        // about to end.
        if (g_bExitAfterSession == 1) {
            // The close goes on once this thread has left: it is joined there.
            PostMessage(WM_END_AFTER_SESSION);
            return;
        }
        SetInternetButtonLook(FALSE);
        m_nCallSec = m_nCallMin = m_nCallHour = 0;
        m_nCallState = 0;
        m_bCallActive = 0;
        ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        m_bAfterSession = 1;
        m_cboProfile.EnableWindow(TRUE);
        // The port was given up for the session, so the start-up has to open it again, unless the
        // modem is gone.
        if (!m_bSessionUnplugged) StartModemInit();
    };
    RunOnUi(call);
}

void CZendalDlg::OpenRequestedPages() {
    // The request is taken by reference and cleared before the page opens, so one request opens
    // one page. A setting that is missing or empty falls back to the default address.
    auto open = [this](int& bRequest, LPCSTR pszSetting, LPCSTR pszDefault) {
        if (!bRequest) return;
        bRequest = 0;
        CString strPage;
        if (!g_Config.m_Registry.ReadString(pszSetting, strPage) || strPage.IsEmpty())
            strPage = pszDefault;
        OpenWebPage(m_hWnd, strPage);
    };
    open(m_bOpenCarrierPage, "CarrierPage", kDefaultCarrierPage);
    open(m_bOpenMakerPage, "MakerPage", kDefaultMakerPage);
}

void CZendalDlg::ShowConnectionStatistics(RASCONNA* pConn) {
    if (!pConn || !pConn->hrasconn) return;
    RAS_STATS stats{};
    stats.dwSize = sizeof stats;
    // The function is reached through a pointer that may be null. In that case, or when the call
    // fails, the last figures and status lines remain.
    if (!g_pfnRasGetConnectionStatistics ||
        g_pfnRasGetConnectionStatistics(pConn->hrasconn, &stats) != 0)
        return;
    const DWORD ms = stats.dwConnectDuration;
    char duration[16] = {};
    // 3,725,000 ms gives 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds, shown as "01:02:05
    // ". Hours wrap after a day, so 25 hours show as 01.
    std::snprintf(
        duration, sizeof duration, "%02u:%02u:%02u ", static_cast<unsigned>((ms / 3600000) % 24),
        static_cast<unsigned>((ms / 60000) % 60), static_cast<unsigned>((ms / 1000) % 60));
    static CString s_strRx, s_strTx;
    s_strRx.Format(LoadResString(IDS_SESSION_RX), static_cast<int>(stats.dwBytesRcved),
                   static_cast<int>(stats.dwBps));
    s_strTx.Format(LoadResString(IDS_SESSION_TX), static_cast<int>(stats.dwBytesXmited), duration);
    SetStatus(s_strRx, s_strTx);
    // Kept for UpdateInternetLog, which thus books the last sample taken, not a reading made at
    // the hang-up.
    m_nSessionMs = stats.dwConnectDuration;
    m_nSessionRx = stats.dwBytesRcved;
    m_nSessionTx = stats.dwBytesXmited;
}

int CZendalDlg::UpdateInternetLog() {
    // The day is taken when the session ends, so one that runs past midnight is booked wholly on
    // the later day.
    const int nToday = IlogDayKey(std::time(nullptr));
    return m_DB.AddInternetLogUsage(nToday, static_cast<int>(m_nSessionMs),
                                    static_cast<int>(m_nSessionRx), static_cast<int>(m_nSessionTx));
}

// The main window's PIN and PUK handlers: they ask for the code on the user-interface
// thread and, after a correct PIN, finish the modem start-up themselves.
#include "engine/AtModem.h"
#include "engine/AtSmsStore.h"
#include "engine/AtUim.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "plat/kernel.h"
#include "res/resource_shell.h"
#include "shell/PinDialogs.h"
#include "shell/ZendalDlg.h"

// Serves the two card-code requests: each runs its dialog, hands any result but an accepted one to
// CardCodeFailed, and confirms an accepted one in a box. An accepted PIN goes on to
// AfterPinAccepted, which waits for the card and brings the modem into use; an accepted PUK stops
// at a request to restart the program. Messages are served while a dialog or box is open, so the
// modem can be pulled out meanwhile, and m_bUnplugged is tested again before the work goes on.
LRESULT CZendalDlg::OnPinRequired(WPARAM, LPARAM) {
    int r;
    {
        CPinCodeDlg dlg(this);
        r = static_cast<int>(dlg.DoModal());
    }
    if (r != CODE_ACCEPTED) {
        CardCodeFailed(r, FALSE);
        return 0;
    }
    if (m_bUnplugged) return 0;
    MessageBox(LoadResString(IDS_PIN_VERIFIED), nullptr, MB_OK);
    if (m_bUnplugged) return 0;
    m_bPinVerified = 1;
    AfterPinAccepted();
    return 0;
}

// The rest of the start-up after an accepted PIN, on this thread.
void CZendalDlg::AfterPinAccepted() {
    // PumpMessages serves one message a round, so up to ten queued ones are handled; the text is
    // written again after each in case a handler changed it.
    for (int i = 0; i < 10; ++i) {
        PumpMessages();
        SetStatus(LoadResString(IDS_MODEM_INITIALIZING), "");
    }
    __UIMStatus st{};
    GetUimStatus(&st);
    // At most 360 rounds of 500 ms, about three minutes plus the time of the status reads. Each
    // round sleeps only while the queue is empty.
    for (int i = 0; i < 360 && st.nReady <= 0 && !m_bUnplugged; ++i) {
        // Keep the window served while the card gets ready.
        DWORD dwEnd = GetTickCount() + 500;
        while (GetTickCount() < dwEnd)
            if (!PumpMessages()) Sleep(20);
        st = __UIMStatus{};
        GetUimStatus(&st);
    }
    if (m_bUnplugged) return;
    for (int i = 0; i < 10; ++i) {
        PumpMessages();
        SetStatus(LoadResString(IDS_MODEM_INITIALIZED), nullptr);
    }
    CString strOwn = GetOwnNumber();
    g_Config.SetCallbackNum(strOwn);
    SetStatus(nullptr, strOwn);
    m_nPadMode = 0;
    m_bCallActive = 0;
    m_nRingState = 0;
    SetTimer(TIMER_READY_PROMPT, 4000);
    m_bPolling = 1;
    GetSignalLevel(0);
    EnableNewMsgNotify();
    SetTimer(TIMER_SIGNAL_POLL, kSignalPollMs);
    EnableMainButtons(IDC_ZD_ADDRBOOK, IDC_ZD_SENT, TRUE);
    g_Config.m_bModemReady = 1;
    // The flag is set whether or not the card holds messages, so a later pass skips the check
    // while it stays set. The import is called directly and returns before the queued sending is
    // posted below.
    if (!m_bUimSmsChecked) {
        m_bUimSmsChecked = 1;
        if (GetMtCount() > 0) OnImportUimSms(0, 0);
    }
    // Messages queued during a data session go out on this road to a ready modem too.
    if (m_bAfterSession) {
        m_bAfterSession = 0;
        PostMessage(WM_SEND_QUEUED_SMS, 0, 0);
    }
}

void CZendalDlg::CardCodeFailed(int r, BOOL bPuk) {
    EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
    if (m_bUnplugged) return;
    LPCSTR pszBox = bPuk ? "PUK verify canceled!!" : "CHV PIN verify canceled!!";
    if (r == CODE_BLOCKED)
        pszBox = bPuk ? "Card unblock failed !!\n\nPlease contact service centre"
                      : "Card is blocked !!\n\nPlease restart program";
    else if (r == CODE_NO_CARD)
        pszBox = "Please insert UIM card";
    MessageBox(pszBox, nullptr, MB_OK);
    if (m_bUnplugged) return;
    // The status is rewritten after each pumped message, so the failure text is the last one
    // written here.
    for (int i = 0; i < 10; ++i) {
        PumpMessages();
        if (r == CODE_CANCELLED)
            SetStatus(nullptr, "canceled!");
        else if (r == CODE_BLOCKED && bPuk)
            SetStatus("Card unblock failed", "Please contact service centre");
        else if (r == CODE_BLOCKED)
            SetStatus("Card is blocked", "Please restart program");
        else
            SetStatus(nullptr, "Please insert UIM card");
    }
}

LRESULT CZendalDlg::OnPukRequired(WPARAM, LPARAM) {
    int r;
    {
        PukDialog dlg(this);
        r = static_cast<int>(dlg.DoModal());
    }
    if (r != CODE_ACCEPTED) {
        CardCodeFailed(r, TRUE);
        return 0;
    }
    if (m_bUnplugged) return 0;
    MessageBox(LoadResString(IDS_PUK_VERIFIED), nullptr, MB_OK);
    if (m_bUnplugged) return 0;
    // Unlike an accepted PIN, this starts nothing: the buttons are turned off and the modem is not
    // set up here.
    EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
    SetStatus("Unblock PIN verified", "Please restart program");
    m_bPinVerified = 1;
    return 0;
}

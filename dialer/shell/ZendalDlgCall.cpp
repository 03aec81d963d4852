// The main window's voice-call display. The modem is a data card: nothing here talks to it.
// The address book's call command sends WM_CALL_STATE; the incoming-call and call-state
// callbacks, the ring thread and the dial pad's messages have no sender in the program.
#include "shell/ZendalDlg.h"

#include "engine/AtCommand.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "messages/SendMT.h"
#include "plat/kernel.h"
#include "plat/ui/shell.h"
#include "res/resource.h"

#include <atomic>
#include <ctime>

// Keeps the voice-call display in step with two numbers: the call state, which the message
// handlers switch on, and the ring state, which the ring thread polls and which tells OnCallState
// how a call finished. A call begins in OnCallStateMsg or OnIncomingCall, passes through
// OnCallUiReset when it is given up, and is cleared in OnCallState. The two static callbacks move
// their work to the window's thread through OnUi, so controls and timers are changed there.
int g_nRedialCount = 0;

namespace {

// Places a voice call: the modem has no voice path, so like the AT layer's EndVoiceCall
// and ResetVoiceCall it sends nothing.
void StartVoiceCall(const CString&) {}

// The field is a plain int shared with the ring thread, so atomic_ref makes this read atomic.
int RingStateOf(CZendalDlg* pDlg) {
    return std::atomic_ref<int>(pDlg->m_nRingState).load();
}

// The ring state is read by the ring thread.
void SetRingState(CZendalDlg* pDlg, int nState) {
    std::atomic_ref<int>(pDlg->m_nRingState).store(nState);
}

} // namespace

// Ends when the state becomes 0 or 2, or when stop is set. A state change is noticed only at the
// top of the loop, after the sound and the pause; stop also cuts the pause short, at the next 50
// ms step.
unsigned RingThread(void* pParam) {
    auto* pDlg = static_cast<CZendalDlg*>(pParam);
    auto ringing = [pDlg] {
        int s = RingStateOf(pDlg);
        return s != 0 && s != 2 && !pDlg->m_RingThread.stop;
    };
    while (ringing()) {
        sndPlaySoundA("Bell.wav", SND_SYNC);
        // A second between rings, in steps so that the end of the window is not held up.
        for (int i = 0; i < 20 && !pDlg->m_RingThread.stop; ++i)
            Sleep(50);
    }
    return 1;
}

// Blocks until RingThread returns, so in state 1 or 3 without stop set it would wait for as long
// as that state lasts.
void CZendalDlg::JoinRingThread() {
    if (m_RingThread.thread.joinable()) m_RingThread.thread.join();
}

void CZendalDlg::HideCallControls() {
    for (CBitmapButton& b : m_btnMain)
        if (b.m_hWnd) b.ShowWindow(SW_HIDE);
    for (CBitmapButton* b : {&m_btnHelp, &m_btnMinimize, &m_btnClose})
        if (b->m_hWnd) b->ShowWindow(SW_HIDE);
    if (m_pDialPad && m_pDialPad->m_hWnd) m_pDialPad->ShowWindow(SW_SHOW);
}

void CZendalDlg::ShowMainControls() {
    for (CBitmapButton& b : m_btnMain)
        if (b.m_hWnd) b.ShowWindow(SW_SHOW);
    for (CBitmapButton* b : {&m_btnHelp, &m_btnMinimize, &m_btnClose})
        if (b->m_hWnd) b->ShowWindow(SW_SHOW);
}

void CZendalDlg::StartCallTimer() {
    StartVoiceCall(m_strCallNumber);
    // The elapsed time counts from zero even when a data session left its count behind.
    m_nCallSec = m_nCallMin = m_nCallHour = 0;
    SetTimer(TIMER_CALL_TIME, 1000, nullptr);
}

LRESULT CZendalDlg::OnCallStateMsg(WPARAM, LPARAM) {
    switch (m_nCallState) {
    case 0: {
        CString strLine;
        if (m_stStatus2.m_hWnd) m_stStatus2.GetWindowText(strLine);
        // A number is text of at least four characters that does not begin with F, r, o or m:
        // "0123" passes, "123" is too short and "From Ann" is refused on its first letter.
        const bool bNumber = strLine.GetLength() > 3 && strLine != "Call Cancelled" &&
                             strLine != "Call Ended" && CString("From").Find(strLine[0]) < 0;
        if (bNumber) {
            m_strCallNumber = strLine;
            m_bCallActive = 1;
            m_nCallState = 2;
            SetRingState(this, 2);
            m_nPadMode = 1;
            StartCallTimer();
        } else if (m_strCallNumber.GetLength() > 3) {
            // With no number in line two, requests at count 0 and 1 only show the last number; one
            // at count 2 starts the call and sets the count back to 0. The offer itself fills line
            // two, so a request that finds it still there takes the branch above.
            if (g_nRedialCount < 2) {
                m_bCallActive = 0;
                m_nCallState = 0;
                m_nPadMode = 1;
                SetStatus(LoadResString(IDS_REDIAL), m_strCallNumber);
                ++g_nRedialCount;
            } else {
                m_bCallActive = 1;
                m_nCallState = 2;
                SetRingState(this, 2);
                m_nPadMode = 1;
                SetStatus(nullptr, m_strCallNumber);
                StartCallTimer();
                g_nRedialCount = 0;
            }
        }
        if (m_pComposeDlg && m_pComposeDlg->m_hWnd) m_pComposeDlg->ShowWindow(SW_HIDE);
        ShowWindow(SW_SHOW);
        SetForegroundWindow();
        HideCallControls();
        break;
    }
    case 1:
        EndVoiceCall();
        KillTimer(TIMER_RING_BLINK);
        SetTimer(TIMER_CALL_TIME, 1000, nullptr);
        m_nCallState = 2;
        SetRingState(this, 2);
        m_nPadMode = 1;
        break;
    case 2:
    case 4:
        m_nCallState = 2;
        break;
    default:
        break;
    }
    return 0;
}

void CZendalDlg::OnIncomingCall(CString, CString strCaller, CString, CString) {
    CZendalDlg* pDlg = g_pMainDlg;
    if (!pDlg || !pDlg->m_hWnd) return;
    // The AT layer calls from its reader thread; the display changes on the window's thread.
    pDlg->OnUi([pDlg, strCaller] {
        // A ring still going on (state 1 or 3) keeps its thread; a finished one is joined.
        const int nOld = RingStateOf(pDlg);
        // The old thread is joined first because assigning to a std::thread that is still joinable
        // ends the program, and before the state becomes 1, which could set it ringing again and
        // keep the join waiting. The new thread starts after the state is 1, or it could see the
        // old state and return at once.
        if (nOld != 1 && nOld != 3) pDlg->JoinRingThread();
        SetRingState(pDlg, 1);
        if (nOld != 1 && nOld != 3)
            pDlg->m_RingThread.thread = std::thread([pDlg] { RingThread(pDlg); });
        pDlg->SetTimer(TIMER_RING_BLINK, 900, nullptr);
        pDlg->m_strCallerName = strCaller;
        pDlg->SetStatus(LoadResString(IDS_CALL_FROM), pDlg->m_strCallerName);
        pDlg->m_bCallActive = 1;
        pDlg->m_nCallState = 1;
        pDlg->m_nPadMode = 3;
        pDlg->HideCallControls();
        pDlg->ShowWindow(SW_RESTORE);
        pDlg->SetForegroundWindow();
    });
}

void CZendalDlg::OnCallState() {
    CZendalDlg* pDlg = g_pMainDlg;
    if (!pDlg || !pDlg->m_hWnd) return;
    pDlg->OnUi([pDlg] {
        CString s1, s2;
        // The ring state tells how the call ended: 1 was still ringing, so it was missed; 2 was
        // under way; 3 was set by OnCallUiReset when a ringing call was given up.
        switch (RingStateOf(pDlg)) {
        case 1: {
            pDlg->KillTimer(TIMER_RING_BLINK);
            std::time_t now = std::time(nullptr);
            std::tm tmNow{};
            localtime_r(&now, &tmNow);
            char hms[16];
            std::strftime(hms, sizeof hms, "%H:%M:%S", &tmNow);
            s1.Format(LoadResString(IDS_MISSED_CALL), hms);
            s2.Format(LoadResString(IDS_CALL_FROM_NAME), pDlg->m_strCallerName.GetString());
            pDlg->SetStatus(s1, s2);
            break;
        }
        case 2:
            pDlg->KillTimer(TIMER_CALL_TIME);
            pDlg->SetStatus(nullptr, LoadResString(IDS_CALL_ENDED));
            pDlg->SetTimer(TIMER_INPUT_PROMPT, 5000, nullptr);
            break;
        case 3:
            pDlg->KillTimer(TIMER_RING_BLINK);
            s1.Format(LoadResString(IDS_CALLER_ID), pDlg->m_strCallerName.GetString());
            pDlg->SetStatus(s1, LoadResString(IDS_CALL_CANCELLED));
            pDlg->SetTimer(TIMER_INPUT_PROMPT, 5000, nullptr);
            break;
        default:
            break;
        }
        // Comes after the switch, which still needs the old ring state. Storing 0 also lets the
        // ring thread finish.
        pDlg->m_nCallSec = pDlg->m_nCallMin = pDlg->m_nCallHour = 0;
        pDlg->m_bCallActive = 0;
        pDlg->m_nCallState = 0;
        SetRingState(pDlg, 0);
        pDlg->m_nPadMode = 2;
    });
}

LRESULT CZendalDlg::OnCallUiReady(WPARAM, LPARAM) {
    ShowMainControls();
    // A ringing or running call keeps its status text and pad mode.
    if (m_nCallState != 1 && m_nCallState != 2) {
        SetStatus(LoadResString(IDS_CHOOSE_SERVICE), "");
        m_nPadMode = 0;
    }
    return 0;
}

LRESULT CZendalDlg::OnCallUiReset(WPARAM, LPARAM) {
    switch (m_nCallState) {
    case 0:
        SetStatus(LoadResString(IDS_INPUT_PHONE_NUMBER), "");
        g_nRedialCount = 0;
        break;
    case 1:
        ResetVoiceCall();
        m_bCallActive = 0;
        m_nCallState = 0;
        // State 3 rather than 0 lets a later OnCallState report a cancelled call; the ring thread
        // counts 3 as ringing.
        SetRingState(this, 3);
        break;
    case 2:
        ResetVoiceCall();
        m_bCallActive = 0;
        m_nCallState = 0;
        SetRingState(this, 2);
        g_nRedialCount = 0;
        break;
    case 4:
        if (m_bDataSession) m_bDataSession = 0;
        break;
    default:
        break;
    }
    return 0;
}

void CZendalDlg::ShowCallPad() {
    if (g_Config.m_bModemReady != 1) return;
    if (m_nCallState == 4) return;
    if (m_nCallState != 1 && m_nCallState != 2) {
        SetStatus(LoadResString(IDS_INPUT_PHONE_NUMBER), "");
        m_nPadMode = 1;
    }
    HideCallControls();
}

void CZendalDlg::ShowOwnNumber(CString strText) {
    SetStatus(nullptr, strText);
    g_Config.SetCallbackNum(strText);
}

// The dialer's main window: a small skinned dialog that lives for the whole run. It owns
// the store, the notification-area icon and the controls of the main screen, starts the
// modem, shows its state and opens every other window of the dialer.
#pragma once
#include "dialup/RasDialer.h"
#include "engine/AtUim.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "plat/window_classes.h"
#include "res/resource_shell.h"
#include "shell/ModemInitThread.h"
#include "shell/ShellDefs.h"
#include "shell/ShellText.h"
#include "ui/DialogEx.h"
#include "ui/EZSnake.h"
#include "ui/MainDlgLink.h"
#include "ui/SmallControls.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>

// A received message on its way from the serial reader to the user-interface thread.
struct NewMessageNotice {
    BOOL bMemReport = FALSE; // a memory report (strMemState) instead of a message
    CString strMemState;
    CString strTime;
    CString strNumber;
    CString strContent;
    BOOL bNotStored = FALSE; // the message could not be stored and stays on the card
};

class CZendalDlg : public CResizingDialog, public CMainDlgLink {
public:
    explicit CZendalDlg(CWnd* pParent = nullptr);
    ~CZendalDlg() override;
    CZendalDlg(const CZendalDlg&) = delete;
    CZendalDlg& operator=(const CZendalDlg&) = delete;

    // ---- CMainDlgLink
    CWnd* MainWnd() override { return this; }
    void UpdateProfileCombo() override;
    void SetCallNumber(const CString& strNumber) override;
    void EnableNewMsgPopup(BOOL bEnable) override;

    // ---- the main screen
    CComboBox m_cboProfile;
    HICON m_hIcon = nullptr;
    CToolTipCtrl m_ToolTip;
    CTrayIcon m_TrayIcon;
    CStaticTrans m_stClock;
    CStaticTrans m_stStatus1;
    CStaticTrans m_stStatus2;
    CString m_strClock;
    CBitmapPicture m_picStatus[1];
    CStatic m_wndSignal;
    CBitmapButton m_btnHelp;
    CBitmapButton m_btnMinimize;
    CBitmapButton m_btnClose;
    CBitmapButton m_btnMain[6];
    CFont m_Font;
    CEZSnakeCtrl m_Snake;

    // ---- store and threads
    Tavi5900DB m_DB;
    CModemInitRunner m_ModemInit;

    // ---- state (user-interface thread unless said otherwise)
    BYTE m_bClosing = 0;
    int m_bPolling = 0;
    int m_bUimSmsChecked = 0;
    int m_bAfterSession = 0;
    int m_bPinVerified = 0;
    int m_bTrayBlinking = 0;
    int m_bTrayIconAlt = 1; // the first blink shows the new-message icon
    int m_nPadMode = 0;
    int m_bCallActive = 0;
    int m_nRingState = 0;
    int m_nCallState = 0;
    int m_nCallSec = 0;
    int m_nCallMin = 0;
    int m_nCallHour = 0;
    std::atomic<int> m_bSessionUnplugged{0}; // also set by the session watcher
    int m_bCancelDial = 0;
    int m_bMsgBoxInFront = 1;
    int m_nTrayFrame = 0;  // step of the dial animation and of the text blink
    int m_bBlinkPhase = 0; // phase of the text and ring blinks
    int m_nSignalBitmap = IDB_SIGNAL_NONE;
    CString m_strLastSender;
    CString m_strStartTime;
    CString m_strSessionStart;
    CString m_strCallTimeText;
    CRect m_rcLastPos;
    std::int64_t m_nSessionMs = 0;
    std::int64_t m_nSessionRx = 0;
    std::int64_t m_nSessionTx = 0;
    CServiceKeySequence m_ServiceKey;
    // The data session: the dialler, the profile being dialled, the latest state text and
    // the watcher of the connection.
    CRasDialer m_RasDialer;
    __NetworkConnProfile m_CurProfile;
    CString m_strConnStatus;
    std::thread m_SessionMonitor;
    int m_bOpenCarrierPage = 0;
    int m_bOpenMakerPage = 0;
    // Opens the pages asked for before the connection was up, once each.
    void OpenRequestedPages();
    // Posted by the watcher's last step when a close waited for the session's end.
    static constexpr UINT WM_END_AFTER_SESSION = WM_USER + 1102;
    afx_msg LRESULT OnEndAfterSession(WPARAM wParam, LPARAM lParam);

    int PrepareRasEntry();
    int DialAndWait();
    void ShowConnectionStatistics(RASCONNA* pConn);
    int UpdateInternetLog();
    void StartSessionMonitor();
    void SessionMonitor();
    void WaitSessionMonitor();
    void JoinSessionMonitor();
    // Set when the dialog was ended (the program's loop ends with it).
    int m_bEnded = 0;

    static constexpr UINT IDB_SIGNAL_NONE = 352;

    // ---- handlers and helpers
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnCancel() override;
    void OnOK() override;

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnPaint();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg void OnClose();
    // The session ends (WM_ENDSESSION): what a close keeps is kept, without a question, and
    // the port is let go.
    afx_msg LRESULT OnEndSessionMsg(WPARAM wParam, LPARAM lParam);
    void KeepPlacement(BOOL bTell);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg BOOL OnDeviceChange(UINT nEventType, DWORD_PTR dwData);
    afx_msg HCURSOR OnQueryDragIcon();

    afx_msg LRESULT OnShellInvoke(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnNewMessageNotice(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnAckNewMessage(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnModemUnplugged(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnImportUimSms(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnSendQueuedSms(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPinRequired(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPukRequired(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnOpenHiddenMenu(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnTrayIcon(WPARAM wParam, LPARAM lParam);
    // wParam kReopenMsgBox: reopen the received view once the box lParam has gone.
    afx_msg LRESULT OnOpenMsgBox(WPARAM wParam, LPARAM lParam);
    static constexpr WPARAM kReopenMsgBox = 1;
    afx_msg LRESULT OnShowMainWnd(WPARAM wParam, LPARAM lParam);

    afx_msg void OnBnClickedMinimize();
    afx_msg void OnBnClickedClose();
    afx_msg void OnConnectButton();
    afx_msg void OnBnClickedAddressBook();
    afx_msg void OnBnClickedSettings();
    afx_msg void OnBnClickedCompose();
    afx_msg void OnBnClickedReceivedBox();
    afx_msg void OnBnClickedSentBox();
    afx_msg void OnAddContact();
    afx_msg void OnInternetLog();
    afx_msg void OnVersion();
    afx_msg void OnSettingsPage();
    afx_msg void OnMsgBoxStandalone();
    afx_msg void OnCarrierPage();
    afx_msg void OnToTray();
    afx_msg void OnSelchangeProfile();

    // Callbacks of the AT layer (any thread).
    static void OnNewMessage(const __SMS* pMsg, CString strMemState);
    static void OnSignalLevel(int nLevel);

    void FillProfileCombo();
    void ReadNewCardMessages();
    void RegisterUsbNotification();

    // Status lines 1016 and 1017 (nullptr leaves a line as it is); any thread.
    void SetStatus(LPCSTR pszLine1, LPCSTR pszLine2);
    // Enables or disables main buttons nFirst..nLast (control ids); any thread.
    void EnableMainButtons(UINT nFirst, UINT nLast, BOOL bEnable);
    // Shows bitmap nId in control 2000; any thread.
    void ShowSignalBitmap(UINT nId);
    // Internet button bitmaps: connected look or idle look.
    void SetInternetButtonLook(BOOL bConnected);
    // Sets the tray icon by id; any thread.
    void SetTrayIcon(UINT nIconId);
    // Starts a new modem start-up thread after stopping (and joining) the previous one.
    void StartModemInit();
    // Ends the main dialog (and with it the program's loop); any thread.
    void EndMain();
    // Stops the start-up thread and the session's watcher and clears the reader's callbacks
    // into this window, serving its messages while they finish, so that nothing runs for
    // the window once it is being destroyed; no start-up begins after it. On the
    // user-interface thread, while the window is whole.
    void StopWorkers();
    BOOL m_bWorkersStopped = FALSE;
    // The end of a close once nothing is left to wait for: polling off, the workers
    // stopped, the dialog ended.
    void FinishClose();

    // Runs fn on the user-interface thread and returns its result; a worker thread waits
    // while the user-interface thread runs it (served in its pumps and modal loops too).
    template <class F> auto OnUi(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            std::function<void()> call = std::forward<F>(fn);
            RunOnUi(call);
        } else {
            R result{};
            std::function<void()> call = [&] { result = fn(); };
            RunOnUi(call);
            return result;
        }
    }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    void RunOnUi(std::function<void()>& fn);
    void CreateControls();
    void Notify(const NewMessageNotice& notice);
    void AfterPinAccepted();
    void CardCodeFailed(int nResult, BOOL bPuk);
    void SweepDialerDialogs();
    void CheckActivationRequest();
    void WriteInstanceBlock();

    HANDLE m_hInstanceBlock = nullptr;
    DWORD m_dwActivationSeen = 0;

public:
    // ---- voice-call display (ZendalDlgCall.cpp). The address book's call command reaches
    // OnCallStateMsg; the AT layer never reports a call and nothing creates the dial pad, so
    // the rest has no caller in the program.
    CString m_strCallNumber;
    CString m_strCallerName;
    CWnd* m_pDialPad = nullptr;
    afx_msg LRESULT OnCallStateMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCallUiReady(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCallUiReset(WPARAM wParam, LPARAM lParam);
    static void OnIncomingCall(CString strFirst, CString strCaller, CString strThird,
                               CString strFourth);
    static void OnCallState();
    void ShowCallPad();
    void ShowOwnNumber(CString strText);
    // Hides the six main buttons and the caption buttons, shows the dial pad when there is
    // one; ShowMainControls brings the buttons back.
    void HideCallControls();
    void ShowMainControls();
    // Starts a call to m_strCallNumber: nothing goes to the modem, the elapsed time runs.
    void StartCallTimer();
    // Joins the ring thread once its ring has ended.
    void JoinRingThread();
    // The ring thread; stopped and joined when the window object goes.
    struct CRingThread {
        std::thread thread;
        std::atomic<bool> stop{false};
        CRingThread() = default;
        CRingThread(const CRingThread&) = delete;
        CRingThread& operator=(const CRingThread&) = delete;
        ~CRingThread() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } m_RingThread;
};

// How many call requests without a number in a row offered the last number for redial.
extern int g_nRedialCount;
// Plays "Bell.wav" once a second while the main window's ring state is 1 or 3.
unsigned RingThread(void* pParam);
// Web pages of the carrier and the maker: settings `CarrierPage` and `MakerPage` (http or
// https only), with these defaults.
inline constexpr const char* kDefaultCarrierPage = "https://www.kirolinvera.example/";
inline constexpr const char* kDefaultMakerPage = "https://www.kiromaker.example/";

// The main window; set in its initialisation, read by every window and thread.
extern CZendalDlg* g_pMainDlg;

// "rasapi32" and the dial-up statistics entry points kept beside it, loaded at start on the
// NT family (LoadRasEntryPoints); null when the library or an entry point is missing.
using PFN_RASGETCONNECTIONSTATISTICS = DWORD (*)(HRASCONN, RAS_STATS*);
using PFN_RASENUMCONNECTIONSW = DWORD (*)(RASCONNW*, LPDWORD, LPDWORD);
extern HMODULE g_hRasApi;
extern PFN_RASGETCONNECTIONSTATISTICS g_pfnRasGetConnectionStatistics;
extern PFN_RASENUMCONNECTIONSW g_pfnRasEnumConnectionsW;
// Loads "rasapi32" into g_hRasApi and looks up both entry points; a failure is told in a box
// titled "Internet Connection Status", the library released, and 0 returned.
BOOL LoadRasEntryPoints();

// One message pumped through the main window's filter: removed, translated, dispatched.
// 0 when the queue was empty.
LRESULT PumpMessages();

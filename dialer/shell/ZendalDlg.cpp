/*
 * Runs the dialer's main window. OnInitDialog opens the store, publishes the global pointers,
 * builds the controls and then starts the modem thread; afterwards timers, device changes and
 * posted messages drive the status lines, the tray icon and the new-message popup. Other threads
 * change the window through functions run on its own thread or post messages to it, and they must
 * be stopped before it goes. The flags m_bUnplugged, m_bClosing, m_bEnded and m_bWorkersStopped
 * tell handlers that resume after a message box what has happened meanwhile.
 */
#include "shell/ZendalDlg.h"

#include "engine/AtCommand.h"
#include "engine/AtModem.h"
#include "engine/AtSmsStore.h"
#include "engine/ComThread.h"
#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "engine/ResString.h"
#include "plat/kernel.h"
#include "plat/ui/device_change.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "res/resource.h"
#include "res/resource_shell.h"
#include "shell/PinDialogs.h"
#include "shell/ShellLinks.h"
#include "shell/WebPage.h"
#include "ui/SkinDraw.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

CZendalDlg* g_pMainDlg = nullptr;
HMODULE g_hRasApi = nullptr;
PFN_RASGETCONNECTIONSTATISTICS g_pfnRasGetConnectionStatistics = nullptr;
PFN_RASENUMCONNECTIONSW g_pfnRasEnumConnectionsW = nullptr;

// Ends with both entry points set or with neither: when one is missing, the library is freed and
// the handle and both pointers are cleared. Code that uses the pointers can therefore test them
// for null, and a later call loads the library afresh. A library already loaded is used again.
BOOL LoadRasEntryPoints() {
    auto fail = [](const char* text) {
        ::MessageBoxA(nullptr, text, "Internet Connection Status", MB_OK | MB_ICONERROR);
        return FALSE;
    };
    if (!g_hRasApi) g_hRasApi = ::LoadLibraryA("rasapi32");
    if (!g_hRasApi) return fail("Error in Loading rasapi32.lib file.");
    g_pfnRasGetConnectionStatistics = reinterpret_cast<PFN_RASGETCONNECTIONSTATISTICS>(
        ::GetProcAddress(g_hRasApi, "RasGetConnectionStatistics"));
    g_pfnRasEnumConnectionsW = nullptr;
    const char* missing = nullptr;
    if (!g_pfnRasGetConnectionStatistics) {
        missing = "Error in Loading RasGetConnectionStatistics funciton.";
    } else {
        g_pfnRasEnumConnectionsW = reinterpret_cast<PFN_RASENUMCONNECTIONSW>(
            ::GetProcAddress(g_hRasApi, "RasEnumConnectionsW"));
        if (!g_pfnRasEnumConnectionsW) missing = "Error in Loading RasEnumConnectionsA funciton.";
    }
    if (!missing) return TRUE;
    ::FreeLibrary(g_hRasApi);
    g_hRasApi = nullptr;
    g_pfnRasGetConnectionStatistics = nullptr;
    g_pfnRasEnumConnectionsW = nullptr;
    return fail(missing);
}
std::atomic<int> g_nModemPort{0};
std::atomic<BYTE> g_bReopenAfterSession{0};
std::atomic<int> g_bDialing{0};
// Set by OnClose when a data session is open. The close then stops halfway and goes on in
// OnEndAfterSession, once WM_END_AFTER_SESSION arrives.
std::atomic<int> g_bExitAfterSession{0};
std::atomic<DWORD> g_dwRasError{0};
std::atomic<DWORD> g_dwRasExtError{0};

namespace {

// Interface class of USB devices, and the modem's part of its interface names.
constexpr GUID kUsbDeviceClass = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
// Must stay in upper case: OnDeviceChange converts the interface name to upper case before it
// searches for this text.
constexpr const char* kModemInterfaceTag = "USB#VID_4C3E&PID_070A";

// The about box: nothing in the dialer's menus offers it.
class CAboutDlg : public CResizingDialog {
public:
    CAboutDlg() : CResizingDialog(IDD_ZENDAL_ABOUT, nullptr) {}
};

} // namespace

BEGIN_MESSAGE_MAP(CZendalDlg, CResizingDialog)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_SIZE()
ON_WM_GETMINMAXINFO()
ON_WM_NCHITTEST()
ON_WM_SYSCOMMAND()
ON_WM_CLOSE()
ON_MESSAGE(WM_ENDSESSION, OnEndSessionMsg)
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_DEVICECHANGE()
ON_WM_QUERYDRAGICON()
ON_MESSAGE(WM_SHELL_INVOKE, OnShellInvoke)
ON_MESSAGE(WM_CALL_STATE, OnCallStateMsg)
ON_MESSAGE(WM_CALLUI_READY, OnCallUiReady)
ON_MESSAGE(WM_CALLUI_RESET, OnCallUiReset)
ON_MESSAGE(WM_SHELL_NEWMSG_NOTICE, OnNewMessageNotice)
ON_MESSAGE(WM_ACK_NEWMSG, OnAckNewMessage)
ON_MESSAGE(WM_MODEM_UNPLUGGED, OnModemUnplugged)
ON_MESSAGE(WM_IMPORT_UIM_SMS, OnImportUimSms)
ON_MESSAGE(CZendalDlg::WM_END_AFTER_SESSION, OnEndAfterSession)
ON_MESSAGE(WM_SEND_QUEUED_SMS, OnSendQueuedSms)
ON_MESSAGE(WM_PIN_REQUIRED, OnPinRequired)
ON_MESSAGE(WM_PUK_REQUIRED, OnPukRequired)
ON_MESSAGE(WM_OPEN_HIDDEN_MENU, OnOpenHiddenMenu)
ON_MESSAGE(WM_TRAYICON, OnTrayIcon)
ON_MESSAGE(WM_OPEN_MSGBOX, OnOpenMsgBox)
ON_MESSAGE(WM_SHOW_MAINWND, OnShowMainWnd)
ON_BN_CLICKED(IDC_ZD_MINIMIZE, OnBnClickedMinimize)
ON_BN_CLICKED(IDC_ZD_CLOSE, OnBnClickedClose)
ON_BN_CLICKED(IDC_ZD_INTERNET, OnConnectButton)
ON_BN_CLICKED(IDC_ZD_ADDRBOOK, OnBnClickedAddressBook)
ON_BN_CLICKED(IDC_ZD_SETTINGS, OnBnClickedSettings)
ON_BN_CLICKED(IDC_ZD_COMPOSE, OnBnClickedCompose)
ON_BN_CLICKED(IDC_ZD_RECEIVED, OnBnClickedReceivedBox)
ON_BN_CLICKED(IDC_ZD_SENT, OnBnClickedSentBox)
ON_COMMAND(ID_ZD_ADD_CONTACT, OnAddContact)
ON_COMMAND(ID_ZD_INTERNET_LOG, OnInternetLog)
ON_COMMAND(ID_ZD_VERSION, OnVersion)
ON_COMMAND(ID_ZD_VERSION2, OnVersion)
ON_COMMAND(ID_ZD_SETTINGS_PAGE, OnSettingsPage)
ON_COMMAND(ID_ZD_MSGBOX_STANDALONE, OnMsgBoxStandalone)
ON_COMMAND(ID_ZD_CARRIER_PAGE, OnCarrierPage)
ON_COMMAND(ID_ZD_CLOSE, OnClose)
ON_COMMAND(ID_ZD_TO_TRAY, OnToTray)
ON_CBN_SELCHANGE(IDC_ZD_PROFILE, OnSelchangeProfile)
END_MESSAGE_MAP()

CZendalDlg::CZendalDlg(CWnd* pParent) : CResizingDialog(IDD_ZENDAL_DIALOG, pParent) {
    g_Config.m_nComposeOffset = 0;
    g_Config.m_nPopupOffset = 0;
}

// Stops the modem thread first, since its function holds a pointer to this object. The global
// pointers are cleared only where they still point here, so another window that has taken them
// over keeps them.
CZendalDlg::~CZendalDlg() {
    m_ModemInit.Stop();
    if (g_pMainDlg == this) g_pMainDlg = nullptr;
    if (g_pMainLink == this) g_pMainLink = nullptr;
    if (g_pMainStoreDB == &m_DB) g_pMainStoreDB = nullptr;
    if (m_hInstanceBlock) CloseHandle(m_hInstanceBlock);
}

void CZendalDlg::DoDataExchange(CDataExchange* pDX) {
    CResizingDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ZD_PROFILE, m_cboProfile);
}

// ---- cross-thread changes -----------------------------------------------------------------

void CZendalDlg::RunOnUi(std::function<void()>& fn) {
    // On the window's own thread, or before a window exists, the function runs directly. Otherwise
    // SendMessage holds the calling thread until OnShellInvoke has run it, which is why the
    // address of the caller's own object can be passed. A worker thus waits here for as long as
    // the window's thread is occupied.
    if (plat::IsUiThread() || !m_hWnd) {
        fn();
        return;
    }
    ::SendMessageA(m_hWnd, WM_SHELL_INVOKE, 0, reinterpret_cast<LPARAM>(&fn));
}

// The function still belongs to the thread waiting in RunOnUi, so it is not deleted here, unlike
// the notice that OnNewMessageNotice receives. An empty function is skipped, because calling one
// would throw.
LRESULT CZendalDlg::OnShellInvoke(WPARAM, LPARAM lParam) {
    auto* fn = reinterpret_cast<std::function<void()>*>(lParam);
    if (fn && *fn) (*fn)();
    return 0;
}

void CZendalDlg::SetStatus(LPCSTR pszLine1, LPCSTR pszLine2) {
    // A null text leaves its line as it is, while "" clears it: SetStatus(nullptr, "") empties the
    // second line and keeps the first. The texts are copied so that the function handed over does
    // not depend on the caller's buffers.
    CString s1 = pszLine1 ? CString(pszLine1) : CString();
    CString s2 = pszLine2 ? CString(pszLine2) : CString();
    const bool b1 = pszLine1 != nullptr, b2 = pszLine2 != nullptr;
    OnUi([this, s1, s2, b1, b2] {
        if (b1 && m_stStatus1.m_hWnd) {
            m_stStatus1.SetWindowText(s1);
            m_stStatus1.RedrawBackground();
        }
        if (b2 && m_stStatus2.m_hWnd) {
            m_stStatus2.SetWindowText(s2);
            m_stStatus2.RedrawBackground();
        }
    });
}

void CZendalDlg::EnableMainButtons(UINT nFirst, UINT nLast, BOOL bEnable) {
    OnUi([this, nFirst, nLast, bEnable] {
        // Both ends are included. The control ids run in the order of m_btnMain from
        // IDC_ZD_INTERNET, so the first id gives index 0; ids beyond the six buttons would index
        // outside the array.
        for (UINT id = nFirst; id <= nLast; ++id) {
            CBitmapButton& b = m_btnMain[id - IDC_ZD_INTERNET];
            if (b.m_hWnd) b.EnableWindow(bEnable);
        }
    });
}

void CZendalDlg::ShowSignalBitmap(UINT nId) {
    OnUi([this, nId] {
        // The number is kept even when the control does not exist yet or the picture fails to
        // load.
        m_nSignalBitmap = static_cast<int>(nId);
        if (!m_wndSignal.m_hWnd) return;
        if (m_picStatus[0].LoadFromResource(nId, "BMP")) {
            m_wndSignal.SetBitmap(static_cast<HBITMAP>(m_picStatus[0].m_hObject));
            // A bitmap static takes the size of its picture.
            m_wndSignal.SetWindowPos(nullptr, 0, 0, m_picStatus[0].m_nWidth,
                                     m_picStatus[0].m_nHeight, SWP_NOMOVE | SWP_NOZORDER);
        }
        m_wndSignal.Invalidate();
    });
}

void CZendalDlg::SetInternetButtonLook(BOOL bConnected) {
    OnUi([this, bConnected] {
        CBitmapButton& b = m_btnMain[0];
        if (!b.m_hWnd) return;
        // Each look is a run of consecutive pictures for the normal, pressed and focused states;
        // the disabled state shows the normal picture again. The unconnected set must match the
        // one CreateControls loads for this button.
        if (bConnected)
            b.LoadBitmaps(IDB_ZD_INTERNET_ON, IDB_ZD_INTERNET_ON + 1, IDB_ZD_INTERNET_ON + 2,
                          IDB_ZD_INTERNET_ON);
        else
            b.LoadBitmaps(IDB_ZD_BUTTONS, IDB_ZD_BUTTONS + 1, IDB_ZD_BUTTONS + 2, IDB_ZD_BUTTONS);
        b.Invalidate();
    });
}

void CZendalDlg::SetTrayIcon(UINT nIconId) {
    OnUi([this, nIconId] { m_TrayIcon.SetIcon(nIconId); });
}

void CZendalDlg::StartModemInit() {
    // Once StopWorkers has run, a modem plugged in again during the close must not start the
    // thread anew.
    if (m_bWorkersStopped) return;
    m_ModemInit.Start([this] { return ModemInitThread(this); });
}

void CZendalDlg::EndMain() {
    plat::RecordEnd("EndMain");
    OnUi([this] {
        m_bEnded = 1;
        // Calls the base class by name because this class's own OnCancel does nothing, so that Esc
        // cannot end the window. m_bEnded is set before it so that a later WM_ENDSESSION finds the
        // work done.
        CResizingDialog::OnCancel();
    });
}

// ---- creation and initialisation ----------------------------------------------------------

int CZendalDlg::OnCreate(LPCREATESTRUCT lpCreateStruct) {
    if (CResizingDialog::OnCreate(lpCreateStruct) == -1) return -1;
    CString strTip;
    strTip.LoadString(IDS_TRAY_TIP);
    // Returning -1 makes the creation of the window fail, so the dialer does not run without its
    // tray icon.
    if (!m_TrayIcon.Create(this, WM_TRAYICON, strTip, nullptr, 128)) return -1;
    m_TrayIcon.SetIcon(IDI_ZD_TRAY);
    return 0;
}

// Writes the main window's handle into the single-instance block (bytes 0-3) with this
// process's id (bytes 4-7), so that a second start can find and show this window.
void CZendalDlg::WriteInstanceBlock() {
    // InitInstance has already created the section under this name, so this call gets a second
    // handle to the same block. The handle is kept in m_hInstanceBlock for the regular checks and
    // closed in the destructor.
    HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32,
                                  kSingleInstanceName);
    if (!h) return;
    auto* p = static_cast<DWORD*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 32));
    if (!p) {
        CloseHandle(h);
        return;
    }
    p[0] = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(m_hWnd));
    p[1] = static_cast<DWORD>(::getpid());
    // Requests counted up to now are taken as seen; otherwise the first check would bring up the
    // window for an old request.
    m_dwActivationSeen = __atomic_load_n(&p[2], __ATOMIC_ACQUIRE);
    UnmapViewOfFile(p);
    m_hInstanceBlock = h;
}

// A second start asks through the block (bytes 8-11 count its requests) to be shown.
void CZendalDlg::CheckActivationRequest() {
    if (!m_hInstanceBlock) return;
    auto* p = static_cast<DWORD*>(MapViewOfFile(m_hInstanceBlock, FILE_MAP_READ, 0, 0, 32));
    if (!p) return;
    DWORD n = __atomic_load_n(&p[2], __ATOMIC_ACQUIRE);
    UnmapViewOfFile(p);
    // Compares for difference, not for greater, so a counter that wraps round still works. Several
    // requests between two checks show the window once: with 2 seen and 5 in the block, the window
    // comes up and 5 becomes the seen count.
    if (n == m_dwActivationSeen) return;
    m_dwActivationSeen = n;
    // OnSize hides a minimized window altogether, so it has to be made visible before it can be
    // restored.
    ShowWindow(SW_SHOW);
    if (IsIconic())
        PostMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else
        SetForegroundWindow();
}

void CZendalDlg::RegisterUsbNotification() {
    DEV_BROADCAST_DEVICEINTERFACE_A filter{};
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kUsbDeviceClass;
    // From here on Windows reports arrival and removal of USB device interfaces to this window as
    // WM_DEVICECHANGE; OnDeviceChange picks out the modem.
    RegisterDeviceNotificationA(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

BOOL CZendalDlg::OnInitDialog() {
    CResizingDialog::OnInitDialog();
    m_rcLastPos = CRect(0, 0, 220, 314);

    // A block that cannot be made costs only the second-start activation.
    WriteInstanceBlock();
    RegisterUsbNotification();

    if (m_DB.IsAvailable() == 1) {
        if (m_DB.Init() == -1) {
            MessageBox("DB Connect Error", nullptr, MB_OK);
            // IDABORT comes back from DoModal in InitInstance, which turns it into exit code 1.
            // Nothing has been started yet, so leaving at this point needs no workers to be
            // stopped.
            EndDialog(IDABORT);
            return FALSE;
        }
        m_DB.ResetNewSMSFlags();
    }
    // These pointers must be set before StartModemInit: OnSignalLevel and OnNewMessage find the
    // window through g_pMainDlg and drop what they are told while it is null.
    g_pMainStoreDB = &m_DB;
    g_pMainDlg = this;
    g_pMainLink = this;
    InstallWindowLinks();

    m_pNewMsgPopup = CreateNewMsgPopup(this);
    if (CWnd* pPopup = PopupWnd(m_pNewMsgPopup)) pPopup->ShowWindow(SW_HIDE);

    m_hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDI_PROGRAM));
    SetIcon(m_hIcon, TRUE);

    CString strTitle;
    if (!strTitle.LoadString(IDS_MAIN_TITLE)) strTitle.Empty();
    SetWindowText(strTitle);

    // A stored screen size of zero or less counts as unset, and the present screen's size stands
    // in for it.
    MainPlacement place = ComputeMainPlacement(
        g_Config.m_bAlwaysOnTop, g_Config.m_nWinPosCx, g_Config.m_nWinPosCy, g_Config.m_bIsFirst,
        GetSystemMetrics(SM_CXSCREEN),
        g_Config.m_nScreenCx > 0 ? g_Config.m_nScreenCx : GetSystemMetrics(SM_CXSCREEN),
        g_Config.m_nScreenCy > 0 ? g_Config.m_nScreenCy : GetSystemMetrics(SM_CYSCREEN));
    g_Config.m_nWinWidth = 220;
    g_Config.m_nWinHeight = 314;
    ::SetWindowPos(m_hWnd, place.bTopmost ? HWND_TOPMOST : nullptr, place.x, place.y, 220, 314,
                   place.bTopmost ? 0 : SWP_NOZORDER);
    GetWindowRect(&m_rcLastPos);

    CreateControls();

    m_strClock = GetClockString();
    m_stClock.SetWindowText(m_strClock);
    SetTimer(TIMER_CLOCK, 10000);

    g_hModemNotifyWnd = m_hWnd;
    g_Config.m_nPlatform = 2;
    LoadRasEntryPoints(); // the statistics go without it; initialisation goes on

    m_btnMain[5].EnableWindow(FALSE);
    SetStatus("Please wait", "");

    // Started after the controls, the notify window and the first status text are in place, so
    // that a status set by the thread is not overwritten by "Please wait".
    StartModemInit();

    m_strStartTime = LocalTimeText();
    // Names for the senders' numbers; without them the numbers show (the failure is logged).
    (void)m_DB.SelectAddressBook();

    m_cboProfile.MoveWindow(10, 230, 200, 20);
    m_cboProfile.ShowWindow(SW_SHOW);
    FillProfileCombo();

    // Polls the counter in the single-instance block, so a second start brings this window up
    // within about half a second while messages are being handled.
    SetTimer(TIMER_ACTIVATE_CHECK, 500);
    return TRUE;
}

void CZendalDlg::CreateControls() {
    m_ToolTip.Create(this);
    m_ToolTip.Activate(TRUE);

    m_wndSignal.Create("", WS_CHILD | WS_VISIBLE | SS_BITMAP, CRect(4, 33, 28, 51), this,
                       IDC_ZD_SIGNAL);
    ShowSignalBitmap(IDB_SIGNAL_NONE);

    const DWORD dwButton = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnHelp.Create("도움말", dwButton, CRect(168, 7, 181, 20), this, IDC_ZD_HELP);
    m_btnHelp.LoadBitmaps(IDB_ZD_HELP, IDB_ZD_HELP_DOWN, IDB_ZD_HELP, IDB_ZD_HELP);
    m_btnHelp.ShowWindow(SW_HIDE);
    m_btnMinimize.Create("최소화", dwButton, CRect(183, 7, 196, 20), this, IDC_ZD_MINIMIZE);
    m_btnMinimize.LoadBitmaps(IDB_ZD_MINIMIZE, IDB_ZD_MINIMIZE_DOWN, IDB_ZD_MINIMIZE,
                              IDB_ZD_MINIMIZE);
    m_btnClose.Create("닫  기", dwButton, CRect(198, 7, 211, 20), this, IDC_ZD_CLOSE);
    m_btnClose.LoadBitmaps(IDB_ZD_CLOSE, IDB_ZD_CLOSE_DOWN, IDB_ZD_CLOSE, IDB_ZD_CLOSE);
    m_ToolTip.AddTool(&m_btnMinimize, 22);
    m_ToolTip.AddTool(&m_btnClose, 23);

    for (int i = 0; i < 6; ++i) {
        // Lays the buttons out in two rows of three. Button 4, for example, is in column 1 of the
        // second row: x = 6 + 1 * 70 = 76 and y = 167.
        const int x = 6 + (i % 3) * 70, y = i < 3 ? 101 : 167;
        m_btnMain[i].Create("", dwButton, CRect(x, y, x + 68, y + 60), this,
                            IDC_ZD_INTERNET + static_cast<UINT>(i));
        // Each button owns three consecutive pictures, so button 2 starts at IDB_ZD_BUTTONS + 6.
        // Adding a picture in between would shift the looks of the buttons after it.
        const UINT b = IDB_ZD_BUTTONS + 3 * static_cast<UINT>(i);
        m_btnMain[i].LoadBitmaps(b, b + 1, b + 2, b);
        m_btnMain[i].EnableWindow(FALSE);
    }

    m_Font.CreatePointFont(90, "Tahoma");
    struct {
        CStaticTrans* pStatic;
        UINT nId;
        CRect rc;
        DWORD dwAlign;
    } const statics[] = {
        // The clock reaches further left than its 90 pixels so that time and date fit
        // on one line whatever the font; it is right-aligned, so nothing moves.
        {&m_stClock, IDC_ZD_CLOCK, CRect(60, 35, 210, 52), SS_RIGHT},
        {&m_stStatus1, IDC_ZD_STATUS1, CRect(10, 52, 210, 70), SS_CENTER},
        {&m_stStatus2, IDC_ZD_STATUS2, CRect(10, 67, 210, 85), SS_CENTER},
    };
    for (const auto& s : statics) {
        s.pStatic->Create("Static", "", WS_CHILD | WS_VISIBLE | s.dwAlign, s.rc, this, s.nId);
        s.pStatic->SetTextColor(RGB(255, 255, 255));
        // A control uses the font handle without owning it, so the font is a member that lives as
        // long as the controls do.
        s.pStatic->SetFont(static_cast<HFONT>(m_Font.m_hObject));
    }

    m_Snake.Create(CEZSnakeCtrl::ClassName(), "", WS_CHILD, CRect(1, 85, 219, 92), this,
                   IDC_ZD_SNAKE);
    m_Snake.SetBackColor(0xB2B2B2);
    m_Snake.SetBodyColors(0xDFDFDF, 0xB4B4B4);
    m_Snake.SetBodyLength(100);
    m_Snake.SetRange(100);
    m_Snake.SetStep(5);
    m_Snake.ShowWindow(SW_HIDE);
}

// ---- painting, layout, placement ------------------------------------------------------------

void CZendalDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    DrawBitmap(&dc, IDB_ZD_SKIN, rc, CPoint(0, 0), SRCCOPY);
}

void CZendalDlg::OnSize(UINT nType, int cx, int cy) {
    CResizingDialog::OnSize(nType, cx, cy);
    struct {
        int id, x, w;
    } const bottom[] = {{1100, 4, 29}, {1000, 36, 29}, {1200, 130, 83}};
    for (const auto& b : bottom)
        if (CWnd* p = GetDlgItem(b.id)) p->MoveWindow(b.x, cy - 40, b.w, 27);
    // Takes the minimized window off the taskbar too; it comes back through the tray icon,
    // WM_SHOW_MAINWND or a second start.
    if (nType == SIZE_MINIMIZED) ShowWindow(SW_HIDE);
    CRect strips[] = {CRect(5, 150, 7, cy), CRect(cx - 7, 150, cx - 5, cy - 48),
                      CRect(0, cy - 48, cx, cy)};
    for (CRect& r : strips)
        InvalidateRect(&r, TRUE);
}

void CZendalDlg::OnGetMinMaxInfo(MINMAXINFO* lpMMI) {
    // Equal minimum and maximum widths fix the width for dragging, so the user can change just the
    // height, down to 200.
    lpMMI->ptMinTrackSize.x = 218;
    lpMMI->ptMinTrackSize.y = 200;
    lpMMI->ptMaxTrackSize.x = 218;
}

LRESULT CZendalDlg::OnNcHitTest(CPoint point) {
    return CResizingDialog::OnNcHitTest(point);
}

LRESULT CZendalDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING && lParam) {
        // The message arrives before the move takes place, and the system uses whatever the
        // structure holds afterwards. The base class therefore runs first and SnapWindowPos then
        // adjusts the position in place. Without a taskbar window its rectangle stays empty.
        LRESULT r = CResizingDialog::WindowProc(message, wParam, lParam);
        CRect rcWork;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &rcWork, 0);
        CRect rcTaskbar(0, 0, 0, 0);
        if (HWND hBar = ::FindWindowA("Shell_TrayWnd", nullptr)) ::GetWindowRect(hBar, &rcTaskbar);
        SnapWindowPos(*reinterpret_cast<WINDOWPOS*>(lParam), rcWork, m_rcLastPos, rcTaskbar);
        // The pending move has not been applied yet, so this keeps the position from before it for
        // comparison at the next move.
        GetWindowRect(&m_rcLastPos);
        return r;
    }
    return CResizingDialog::WindowProc(message, wParam, lParam);
}

HCURSOR CZendalDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

void CZendalDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // The system uses the low four bits of a system command itself, so they are masked off before
    // the comparison: 0x0012 would open the about box as well.
    if ((nID & 0xFFF0) == 0x0010) {
        CAboutDlg dlg;
        dlg.DoModal();
        return;
    }
    CResizingDialog::OnSysCommand(nID, lParam);
}

// Enter and Esc never end the main window.
void CZendalDlg::OnOK() {}
void CZendalDlg::OnCancel() {}

// ---- closing --------------------------------------------------------------------------------

void CZendalDlg::OnClose() {
    // A close takes one of two ways. Without a data session FinishClose runs at once; with one,
    // the window stays open until the session has ended. The question names the one that applies.
    if (!m_bClosing) {
        LPCSTR pszAsk = m_bDataSession ? "Are you sure you want to disconnect the DATA session"
                                       : "Are you sure you want to close the dialer application";
        if (MessageBox(pszAsk, nullptr, MB_OKCANCEL) != IDOK) return;
        plat::RecordEnd("the close question answered OK");
    }
    // The question box handles messages while it is open, so a second close or the end of the
    // Windows session may have set the flag meanwhile. Without this second test the closing steps
    // would run twice.
    if (m_bClosing) return;
    m_bClosing = 1;
    EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
    KeepPlacement(TRUE);
    // The workers cannot be stopped here yet, because the session's watcher still has to report
    // the end of the session. Setting g_bExitAfterSession leaves the rest to OnEndAfterSession.
    if (m_bDataSession) {
        m_bDataSession = 0;
        g_bExitAfterSession = 1;
        return;
    }
    FinishClose();
}

void CZendalDlg::FinishClose() {
    // The order matters: polling is switched off first so that the signal timer sends no more
    // commands, then the workers end, and only then does the dialog close.
    m_bPolling = 0;
    StopWorkers();
    EndMain();
}

// The session a close ended is over and its watcher is leaving: the close goes on.
LRESULT CZendalDlg::OnEndAfterSession(WPARAM, LPARAM) {
    // Not when the window is already going (its workers are stopped there).
    if (!m_bWorkersStopped && !m_bEnded) FinishClose();
    return 0;
}

// Stores the window's place and the settings; bTell: a box names a setting that was lost.
void CZendalDlg::KeepPlacement(BOOL bTell) {
    CRect rc;
    GetWindowRect(&rc);
    g_Config.m_nWinPosCx = rc.left;
    g_Config.m_nWinPosCy = rc.top;
    g_Config.m_nWinWidth = rc.Width();
    g_Config.m_nWinHeight = rc.Height();
    g_Config.Save(bTell);
}

LRESULT CZendalDlg::OnEndSessionMsg(WPARAM wParam, LPARAM) {
    // A zero wParam means that Windows is not ending the session after all. Otherwise everything
    // is done before this handler returns, since the process may be ended right afterwards; that
    // is why it asks no question and does not wait for a data session to finish.
    if (!wParam || m_bEnded) return 0;
    m_bClosing = 1;
    KeepPlacement(FALSE); // nobody is there to answer a box
    m_bPolling = 0;
    CloseModem(!g_Config.m_bModemReady);
    g_ComThread.Shutdown();
    EndMain();
    return 0;
}

void CZendalDlg::OnBnClickedClose() {
    OnClose();
}

void CZendalDlg::OnBnClickedMinimize() {
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

void CZendalDlg::OnToTray() {
    g_Config.m_bMinimized = 1;
    PostMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
}

// Runs on the normal close and again from OnDestroy, so each step must bear being repeated. The
// flag comes first to keep StartModemInit from starting a thread behind the wait, and the
// callbacks are taken away once the session watcher and the modem thread have been waited for.
void CZendalDlg::StopWorkers() {
    m_bWorkersStopped = TRUE;
    HWND hSelf = m_hWnd;
    // Clears the notify window only if it is still this one; a handle that someone else has put
    // there stays.
    g_hModemNotifyWnd.compare_exchange_strong(hSelf, nullptr);
    WaitSessionMonitor();
    m_ModemInit.Stop();
    SetNewMessageCallback(nullptr);
    SetIncomingCallCallback(nullptr);
    SetCallStateCallback(nullptr);
    SetSignalLevelCallback(nullptr);
}

void CZendalDlg::OnDestroy() {
    // Stopped already on the close path; here only when the window goes another way (the
    // platform runs no handler of this window meanwhile).
    StopWorkers();
    // Notices the reader posted and nobody will handle: their records are freed.
    MSG msg;
    while (::PeekMessageA(&msg, m_hWnd, WM_SHELL_NEWMSG_NOTICE, WM_SHELL_NEWMSG_NOTICE, PM_REMOVE))
        delete reinterpret_cast<NewMessageNotice*>(msg.lParam);
    if (m_pComposeDlg) {
        DestroyComposeDlg(m_pComposeDlg);
        m_pComposeDlg = nullptr;
    }
    m_TrayIcon.RemoveIcon();

    CResizingDialog::OnDestroy();
}

// ---- timers and signal ----------------------------------------------------------------------

void CZendalDlg::OnTimer(UINT_PTR nIDEvent) {
    switch (nIDEvent) {
    case TIMER_DIAL_ANIMATION:
        if (m_nTrayFrame < 0 || m_nTrayFrame > 3) m_nTrayFrame = 0; // left by the text blink
        m_TrayIcon.SetIcon(IDI_ZD_TRAY_CONN + static_cast<UINT>(m_nTrayFrame));
        m_nTrayFrame = (m_nTrayFrame + 1) % 4;
        break;
    case TIMER_TEXT_BLINK:
        // Line 1016 blinks the last call time; after eight ticks the call display ends.
        m_bBlinkPhase = !m_bBlinkPhase;
        // The frame number of the dial animation serves here as a tick counter. At eight the
        // blinking stops, the call counts as over, and both the time and the counter go back to
        // zero for the next call.
        ++m_nTrayFrame;
        SetStatus(m_bBlinkPhase ? "" : m_strCallTimeText.GetString(), nullptr);
        if (m_nTrayFrame >= 8) {
            KillTimer(TIMER_TEXT_BLINK);
            m_bCallActive = 0;
            SetStatus(nullptr, "");
            m_nCallSec = m_nCallMin = m_nCallHour = 0;
            m_nTrayFrame = 0;
        }
        break;
    case TIMER_RING_BLINK:
        m_bBlinkPhase = !m_bBlinkPhase;
        SetStatus(m_bBlinkPhase ? "" : LoadResString(IDS_CALL_FROM).GetString(), nullptr);
        break;
    case TIMER_CALL_TIME: {
        // Seconds carry into minutes and minutes into hours: the tick after 0:59:59 sets seconds
        // and minutes to 0 and hours to 1.
        if (++m_nCallSec >= 60) {
            m_nCallSec = 0;
            if (++m_nCallMin >= 60) {
                m_nCallMin = 0;
                ++m_nCallHour;
            }
        }
        std::string text = FormatElapsed(m_nCallHour, m_nCallMin, m_nCallSec);
        // In call state 4 the time goes to the second line and the first is left alone; in other
        // states the first line shows the time inside a text. Either way the text is kept, because
        // TIMER_TEXT_BLINK blinks it after the call.
        if (m_nCallState == 4) {
            m_strCallTimeText = text.c_str();
            SetStatus(nullptr, text.c_str());
        } else {
            CString s;
            s.Format(LoadResString(IDS_CALL_TIME), text.c_str());
            m_strCallTimeText = s;
            SetStatus(s, nullptr);
        }
        break;
    }
    case TIMER_TRAY_BLINK:
        m_TrayIcon.SetIcon(m_bTrayIconAlt ? IDI_ZD_TRAY_NEWMSG : IDI_ZD_TRAY);
        m_bTrayIconAlt = !m_bTrayIconAlt;
        break;
    case TIMER_NEWMSG_DELAY:
        // A Windows timer repeats until it is killed, so the timers meant to fire once stop
        // themselves first.
        KillTimer(TIMER_NEWMSG_DELAY);
        break;
    case TIMER_READY_PROMPT:
        KillTimer(TIMER_READY_PROMPT);
        // The state may have changed since the timer was set, so the prompt appears only if the
        // pad is still in mode 0 and the modem is still ready.
        if (m_nPadMode == 0 && g_Config.m_bModemReady == 1)
            SetStatus(LoadResString(IDS_CHOOSE_SERVICE), "");
        break;
    case TIMER_INPUT_PROMPT:
        KillTimer(TIMER_INPUT_PROMPT);
        if (m_nPadMode == 2) SetStatus(LoadResString(IDS_INPUT_PHONE_NUMBER), "");
        break;
    case TIMER_SIGNAL_POLL:
        // When the modem is not ready, is in call state 4 or is occupied with another command,
        // this turn is simply dropped and the next tick tries again, so polls do not pile up.
        if (g_Config.m_bModemReady == 1 && m_bPolling && m_nCallState != 4 && IsAtBusy() == 0)
            GetSignalLevel(0);
        break;
    case TIMER_CLOCK:
        m_strClock = GetClockString();
        m_stClock.SetWindowText(m_strClock);
        m_stClock.RedrawBackground();
        break;
    case TIMER_ACTIVATE_CHECK:
        CheckActivationRequest();
        break;
    default:
        break;
    }
    CResizingDialog::OnTimer(nIDEvent);
}

void CZendalDlg::OnSignalLevel(int nLevel) {
    CZendalDlg* pDlg = g_pMainDlg;
    if (!pDlg) return;
    // The level is an offset into consecutive pictures: 0 gives IDB_SIGNAL_NONE and 3 the third
    // picture after it. Level 0 also disables the Internet button, and a later level above 0
    // enables it again.
    pDlg->ShowSignalBitmap(IDB_SIGNAL_NONE + static_cast<UINT>(nLevel));
    pDlg->EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_INTERNET, nLevel != 0);
}

// ---- unplug and replug ----------------------------------------------------------------------

BOOL CZendalDlg::OnDeviceChange(UINT nEventType, DWORD_PTR dwData) {
    // Other device events, such as a changed set of nodes, carry no interface name, so dwData is
    // looked at only for these two. The header's type is checked before the cast to the larger
    // structure.
    if (nEventType != DBT_DEVICEARRIVAL && nEventType != DBT_DEVICEREMOVECOMPLETE) return 0;
    auto* pHdr = reinterpret_cast<DEV_BROADCAST_HDR*>(dwData);
    if (!pHdr || pHdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) return 0;
    CString strName(reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(pHdr)->dbcc_name);
    strName.MakeUpper();
    if (strName.Find(kModemInterfaceTag) < 0) return 0;
    if (nEventType == DBT_DEVICEREMOVECOMPLETE) {
        if (m_nCallState == 4) m_bSessionUnplugged = 1;
        OnModemUnplugged(0, 0);
    } else if (m_bUnplugged == 1) {
        // An arrival counts only after a recorded unplug, so one reported while the modem is in
        // use does not start the modem thread a second time. The PIN has to be verified anew, as
        // another card may be in the modem.
        m_bUnplugged = 0;
        m_bPinVerified = 0;
        if (CWnd* pPopup = PopupWnd(m_pNewMsgPopup)) pPopup->EnableWindow(TRUE);
        StartModemInit();
    }
    return 0;
}

// Closes the dialer's own dialogs and message boxes: the top-level dialogs of this process
// whose title begins with the program's title, the main window excepted.
void CZendalDlg::SweepDialerDialogs() {
    struct Ctx {
        HWND hMain;
        std::vector<HWND> found;
    } ctx{m_hWnd, {}};
    ::EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            if (h == c->hMain) return TRUE;
            char cls[256] = "", title[256] = "";
            ::GetClassNameA(h, cls, sizeof cls);
            ::GetWindowTextA(h, title, sizeof title);
            if (std::strncmp(cls, "#32770", 6) == 0 &&
                std::strncmp(title, kProgramTitle, std::strlen(kProgramTitle)) == 0)
                c->found.push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&ctx));
    // The windows are collected first and closed after the enumeration, because closing changes
    // the list being walked. Closing one dialog can take others with it, hence the test of each
    // handle.
    for (HWND h : ctx.found)
        if (::IsWindow(h)) ::SendMessageA(h, WM_CLOSE, 0, 0);
}

LRESULT CZendalDlg::OnModemUnplugged(WPARAM, LPARAM) {
    KillTimer(TIMER_SIGNAL_POLL);
    CloseModem(TRUE);
    if (m_nCallState == 4) m_bSessionUnplugged = 1;
    ShowSignalBitmap(IDB_SIGNAL_NONE);
    SetStatus("QLM-8620 Modem unplugged!!!", "");
    if (CWnd* pPopup = PopupWnd(m_pNewMsgPopup)) pPopup->ShowWindow(SW_HIDE);
    InvalidateCardLists(TRUE); // another card may come back
    g_Config.m_bModemReady = 0;
    m_bPolling = 0;
    m_bPinVerified = 0;
    m_bUimSmsChecked = 0;
    EnableMainButtons(IDC_ZD_INTERNET, IDC_ZD_SENT, FALSE);
    // One unplug can be reported twice, by OnDeviceChange and by WM_MODEM_UNPLUGGED. The old value
    // is read before the flag is set, so the dialogs are swept the first time only, while the
    // other steps may repeat.
    const BOOL bFirst = m_bUnplugged == 0;
    // Set before any dialog is closed: handlers waiting in a message box, such as OnImportUimSms,
    // resume when it closes and test this flag to give up their work on the card.
    m_bUnplugged = 1;
    if (bFirst) SweepDialerDialogs();
    CancelOpenDialogs();
    return 0;
}

// ---- incoming messages ----------------------------------------------------------------------

void CZendalDlg::OnNewMessage(const __SMS* pMsg, CString strMemState) {
    CZendalDlg* pDlg = g_pMainDlg;
    if (!pDlg || !pDlg->m_hWnd) return;
    // The notice belongs to this function until PostMessage succeeds; after that the message queue
    // carries it, and OnNewMessageNotice or the clean-up in OnDestroy deletes it. If posting
    // fails, the unique_ptr frees it here.
    auto notice = std::make_unique<NewMessageNotice>();
    if (strMemState.IsEmpty()) {
        // A report without a message and without a state carries nothing.
        if (!pMsg) return;
        notice->strTime = ReceivedTimeText(pMsg->DatenTime, WallTimeNow());
        notice->strNumber = pMsg->PhoneNum;
        notice->strContent = pMsg->Content;
        // Stored first: the modem is told to let the message go only once it is safe here.
        int rc = pDlg->m_DB.SaveSMS(SMS_TYPE_RECEIVED, notice->strTime, notice->strNumber,
                                    notice->strContent, 0, pMsg->MsgID, pMsg->TID, pMsg->Priority,
                                    0, SMS_REV_NEW);
        // The acknowledgement is posted, so the window's thread sends it and the reader does not
        // wait. After a failed save none is sent; the notice goes out marked as not stored, and
        // Notify tells the user where the message is.
        if (rc == DB_OK) {
            pDlg->PostMessage(WM_ACK_NEWMSG, static_cast<WPARAM>(pMsg->SNo), 0);
        } else {
            WriteDeviceLog(0, "received message from %s not stored; left on the card",
                           notice->strNumber.GetString());
            notice->bNotStored = TRUE;
        }
    } else {
        notice->bMemReport = TRUE;
        notice->strMemState = strMemState;
        notice->strTime = ReceivedTimeText(CString(), WallTimeNow());
    }
    // The notice itself runs on the user-interface thread; the reader never waits for it.
    if (pDlg->PostMessage(WM_SHELL_NEWMSG_NOTICE, 0, reinterpret_cast<LPARAM>(notice.get())))
        notice.release();
}

LRESULT CZendalDlg::OnNewMessageNotice(WPARAM, LPARAM lParam) {
    std::unique_ptr<NewMessageNotice> notice(reinterpret_cast<NewMessageNotice*>(lParam));
    if (notice && !notice->bMemReport) InvalidateCardLists(FALSE); // it is on the card
    if (notice) Notify(*notice);
    return 0;
}

void CZendalDlg::Notify(const NewMessageNotice& n) {
    CWnd* pPopup = PopupWnd(m_pNewMsgPopup);
    if (n.bMemReport) {
        const BOOL bFull = n.strMemState == "FULL";
        // The blinking tray icon takes precedence over the automatic popup: with both settings on,
        // the popup gets the state but stays hidden and the icon blinks. States other than "FULL"
        // update the popup without any alert.
        const BOOL bShow = bFull && !g_Config.m_bTrayIconBlink && g_Config.m_bAutoPopup;
        PopupSetMemState(m_pNewMsgPopup, n.strMemState, n.strTime, bShow ? 1 : 0);
        if (!bFull) return;
        if (g_Config.m_bTrayIconBlink) {
            m_bTrayBlinking = 1;
            SetTimer(TIMER_TRAY_BLINK, 800);
        } else if (bShow && pPopup) {
            pPopup->SetForegroundWindow();
        }
        if (g_Config.m_bSound) sndPlaySoundA("Chimes.wav", SND_ASYNC);
        return;
    }
    m_strLastSender = n.strNumber;
    CString strFrom;
    FindNameByNumber(n.strNumber, &strFrom);
    // Numbers that are not in the address book are shown as they are.
    if (strFrom.IsEmpty()) strFrom = n.strNumber;
    if (n.bNotStored) {
        // Not in the message box: the popup would show what cannot be found there.
        CString s;
        s.Format("A message from %s arrived but could not be stored on the PC.\n\nIt stays on "
                 "the UIM card.",
                 strFrom.GetString());
        MessageBox(s, nullptr, MB_OK | MB_ICONWARNING);
        return;
    }
    // The popup is filled but not shown while the icon blinks; a double click on the icon then
    // opens it through WM_SHOW_NEWMSG in OnTrayIcon. With both settings off, the sound is the only
    // sign, if it is switched on.
    if (g_Config.m_bTrayIconBlink) {
        m_bTrayBlinking = 1;
        SetTimer(TIMER_TRAY_BLINK, 800);
        PopupSetMessage(m_pNewMsgPopup, strFrom, n.strContent, n.strTime, 0);
    } else if (g_Config.m_bAutoPopup) {
        PopupSetMessage(m_pNewMsgPopup, strFrom, n.strContent, n.strTime, 1);
        if (pPopup) pPopup->SetForegroundWindow();
    }
    if (g_Config.m_bSound) sndPlaySoundA("Chimes.wav", SND_ASYNC);
    g_Config.m_bNewMessage = 1;
    SetTimer(TIMER_NEWMSG_DELAY, 100);
}

LRESULT CZendalDlg::OnAckNewMessage(WPARAM, LPARAM) {
    AckMtMessage();
    return 0;
}

LRESULT CZendalDlg::OnImportUimSms(WPARAM, LPARAM) {
    CWnd* pPopup = PopupWnd(m_pNewMsgPopup);
    // Both windows are disabled for the whole import, so every way out of this function from here
    // on has to call this, or the main window would stay dead to the mouse and keyboard.
    auto enableBoth = [&] {
        if (pPopup) pPopup->EnableWindow(TRUE);
        EnableWindow(TRUE);
    };
    EnableWindow(FALSE);
    if (pPopup) pPopup->EnableWindow(FALSE);
    int answer = MessageBox("There are message(s) in UIM Card.\t\t\n\nDo you want to import them "
                            "to the PC?",
                            nullptr, MB_OKCANCEL);
    // The modem can be unplugged while the box is open, and OnModemUnplugged closes the dialer's
    // boxes. The answer then means nothing and the card is gone, so nothing more is asked of it.
    if (m_bUnplugged) {
        enableBoth();
        return 0;
    }
    if (answer == IDOK) {
        int nCount = -1, nStored = 0, nDeleted = 0;
        std::vector<at::CardMessage> onPc;
        BOOL bLocked = FALSE;
        BOOL bWhole = FALSE;
        {
            CEZSnakeWnd progress(this, "Importing UIM message(s)", FALSE);
            progress.BeginModal("Progress");
            progress.CenterWindow(this);
            progress.SetText("Importing the unread short message(s) from UIM Card ...");
            bLocked = LockSmsStore(TRUE) == 1;
            // Nothing leaves the card unless the store was locked and the message is safe
            // in the PC store.
            if (bLocked) {
                bWhole = ImportMtMessages(&nCount, &onPc, &nStored) == 1;
                // Deletes just the messages listed in onPc, under the same lock as the import, so
                // the card's store is not released between reading and deleting.
                nDeleted = DeleteCardMessages(onPc);
                UnlockSmsStore();
            }
            progress.DestroyWindow();
        }
        if (m_bUnplugged) {
            enableBoth();
            return 0;
        }
        // With 5 messages counted, 4 on the PC and 3 deleted, both differences are 1 and the
        // report gets both extra lines. With nCount at -1 the first difference has no meaning, but
        // the test for a negative count comes before its use.
        const int nNotOnPc = nCount - static_cast<int>(onPc.size());
        const int nNotDeleted = static_cast<int>(onPc.size()) - nDeleted;
        CString s;
        if (!bLocked) {
            s = kCardBusyText;
        } else if (nCount < 0) {
            s = "The UIM card's messages could not be counted. None were imported; they stay "
                "on the card.";
        } else if (bWhole && nNotDeleted == 0) {
            s.Format("%d unread message(s) imported successfully", nStored);
        } else {
            s.Format("%d unread message(s) imported.", nStored);
            CString more;
            if (nNotOnPc > 0) {
                more.Format("\n%d message(s) could not be imported and stay on the UIM card.",
                            nNotOnPc);
                s += more;
            }
            if (nNotDeleted > 0) {
                more.Format("\n%d message(s) on the PC could not be deleted from the UIM card.",
                            nNotDeleted);
                s += more;
            }
        }
        MessageBox(s, nullptr, MB_OK);
        if (m_bUnplugged) {
            enableBoth();
            return 0;
        }
    } else {
        int nCount = GetMtCount();
        __UIMStatus st{};
        GetUimStatus(&st);
        // Declining leaves the card as it is, so the user is told to make room when the two counts
        // are equal.
        if (nCount == st.nReady) {
            MessageBox("Please delete stored message(s) in the UIM to receive new message(s)",
                       nullptr, MB_OK);
            if (m_bUnplugged) {
                enableBoth();
                return 0;
            }
        }
    }
    SetStatus(LoadResString(IDS_CHOOSE_SERVICE), "");
    enableBoth();
    // Messages queued during a data session waited for the import to end.
    if (m_bAfterSession) {
        m_bAfterSession = 0;
        PostMessage(WM_SEND_QUEUED_SMS, 0, 0);
    }
    return 0;
}

void CZendalDlg::ReadNewCardMessages() {
    CWnd* pPopup = PopupWnd(m_pNewMsgPopup);
    if (pPopup) pPopup->EnableWindow(FALSE);
    int n = 0, full = 0;
    // The count needs the card's store lock; without it nothing is counted.
    if (LockSmsStore(FALSE) == 1) GetNewMtCount(&n, &full);
    UnlockSmsStore();
    if (n == 0) {
        if (full == 1) MessageBox("Message box full", nullptr, MB_OK);
    } else if (n > 0) {
        std::vector<int> stored;
        BOOL bLocked = FALSE;
        {
            CEZSnakeWnd progress(this, "Reading message", FALSE);
            progress.BeginModal("Progress");
            progress.CenterWindow(this);
            progress.SetText("Reading message");
            bLocked = LockSmsStore(TRUE) == 1;
            if (bLocked) {
                ReadNewMtMessages(n, &stored);
                // Messages that did not get into the stored list are left on the card. The total
                // is counted while the lock is still held, so it fits the positions in the list.
                if (!stored.empty()) DeleteMtMessagesAt(stored, CountMtMessages());
                UnlockSmsStore();
            }
            progress.DestroyWindow();
        }
        CString s;
        // Reports what was stored rather than what was counted: with 3 new messages of which 2
        // could be stored, the text says 2.
        if (bLocked)
            s.Format("You have %d new messages.", static_cast<int>(stored.size()));
        else
            s = kCardBusyText;
        MessageBox(s, nullptr, MB_OK);
    }
    if (pPopup) pPopup->EnableWindow(TRUE);
}

LRESULT CZendalDlg::OnTrayIcon(WPARAM, LPARAM lParam) {
    const UINT nMouse = static_cast<UINT>(lParam & 0xFFFF);
    if (nMouse == WM_LBUTTONDBLCLK) {
        // While the icon blinks, a double click shows the waiting message instead of the main
        // window and ends the blinking; the next double click restores the main window.
        if (m_bTrayBlinking == 1) {
            KillTimer(TIMER_TRAY_BLINK);
            m_TrayIcon.SetIcon(IDI_ZD_TRAY);
            m_bTrayBlinking = 0;
            if (CWnd* pPopup = PopupWnd(m_pNewMsgPopup)) pPopup->SendMessage(WM_SHOW_NEWMSG, 0, 1);
        } else {
            ShowWindow(SW_RESTORE);
            SetForegroundWindow();
        }
    } else if (nMouse == WM_RBUTTONUP) {
        CMenu menu;
        if (!menu.LoadMenu(IDR_ADDRBOOK_MENU)) return 0;
        CMenu* pPopupMenu = menu.GetSubMenu(3);
        if (!pPopupMenu) return 0;
        // Windows closes a tray menu on a click elsewhere only if the window that owns it is in
        // the foreground.
        SetForegroundWindow();
        CPoint pt;
        GetCursorPos(&pt);
        pPopupMenu->TrackPopupMenu(TPM_RIGHTALIGN, pt.x, pt.y, this);
    }
    return 1;
}

LRESULT CZendalDlg::OnOpenMsgBox(WPARAM wParam, LPARAM lParam) {
    // A box closed to be reopened on the received view: not before its loop has ended.
    if (wParam == kReopenMsgBox && ::IsWindow(reinterpret_cast<HWND>(lParam))) {
        // Posting the message again lets the waiting messages be handled in between, among them
        // those that end the old box; the request goes round until the handle is no longer a
        // window.
        PostMessage(WM_OPEN_MSGBOX, wParam, lParam);
        return 0;
    }
    if (g_OpenWindowList.IsEmpty()) {
        m_bMsgBoxInFront = 1;
        OnBnClickedReceivedBox();
        return 0;
    }
    auto* pLast = static_cast<CWnd*>(g_OpenWindowList.GetTail());
    CString strTitle;
    if (pLast && pLast->m_hWnd) pLast->GetWindowText(strTitle);
    if (strTitle != kMessageBoxCaption) {
        if (HWND hBox = ::FindWindowA(nullptr, kMessageBoxCaption)) {
            ::SendMessageA(hBox, WM_REFRESH_MSGBOX, 0, 0);
            ::EnableWindow(hBox, FALSE);
        } else {
            // OnBnClickedReceivedBox passes this flag on to RunMessageBox. It is 0 for this one
            // opening, since another window of the dialer is on top, and goes back to 1
            // afterwards.
            m_bMsgBoxInFront = 0;
            OnBnClickedReceivedBox();
            m_bMsgBoxInFront = 1;
        }
        return 0;
    }
    // The message box is on top: refresh it (received view) or reopen it on that view.
    if (MessageBoxFolder(pLast) == 2) {
        pLast->SendMessage(WM_REFRESH_MSGBOX, 0, 0);
        return 0;
    }
    if (g_OpenWindowList.GetCount() != 1) return 0;
    SweepDialerDialogs();
    // The handle is read before the box is closed, because pLast may not be usable afterwards. The
    // posted message carries it so that reopening can wait until that window is gone.
    const HWND hBox = pLast->m_hWnd;
    CloseMessageBox(pLast);
    m_bMsgBoxInFront = 1;
    PostMessage(WM_OPEN_MSGBOX, kReopenMsgBox, reinterpret_cast<LPARAM>(hBox));
    return 0;
}

LRESULT CZendalDlg::OnShowMainWnd(WPARAM, LPARAM) {
    ShowWindow(SW_SHOW);
    SetForegroundWindow();
    return 0;
}

// ---- commands and the hidden key ------------------------------------------------------------

BOOL CZendalDlg::PreTranslateMessage(MSG* pMsg) {
    if (m_ToolTip.m_hWnd) m_ToolTip.RelayEvent(pMsg);
    if (pMsg->message == WM_DROPPED_PRIVATE) return TRUE;
    if (pMsg->message != WM_KEYDOWN) return CResizingDialog::PreTranslateMessage(pMsg);
    CString strCode = g_Config.m_strServiceCode;
    // Each key press is fed to the matcher along with the service code from the settings. A match
    // posts a message instead of opening the menu here, so this key press is finished before the
    // dialog starts its own loop.
    if (m_ServiceKey.OnKeyDown(static_cast<UINT>(pMsg->wParam), strCode))
        PostMessage(WM_OPEN_HIDDEN_MENU, 0, 0);
    // Key presses skip the base class's handling, and FALSE lets them go on to the control that
    // has the focus.
    return FALSE;
}

LRESULT CZendalDlg::OnOpenHiddenMenu(WPARAM, LPARAM) {
    // The service dialog talks to the modem: not while the start-up thread does.
    if (!g_Config.m_bModemReady) return 0;
    RunHiddenMenu();
    return 0;
}

namespace {

void RefuseDuringCall() {
    AfxMessageBox("While in data call, you cannot access some functions.", MB_OK);
}

} // namespace

void CZendalDlg::OnBnClickedAddressBook() {
    if (m_bCallActive) {
        RefuseDuringCall();
        return;
    }
    // The main window takes no input while the address book is open, so a second one cannot be
    // started from its buttons.
    EnableWindow(FALSE);
    RunAddressBook();
    EnableWindow(TRUE);
}

void CZendalDlg::OnBnClickedSettings() {
    if (m_nCallState == 4) {
        RefuseDuringCall();
        return;
    }
    RunSettingDlg(this);
}

void CZendalDlg::OnBnClickedCompose() {
    if (!g_Config.m_bModemReady) return;
    RunCompose(m_bDataSession ? TRUE : FALSE);
}

void CZendalDlg::OnBnClickedReceivedBox() {
    if (m_bCallActive) {
        RefuseDuringCall();
        return;
    }
    g_Config.m_bMsgBoxStandalone = 1;
    RunMessageBox(2, m_bMsgBoxInFront);
}

void CZendalDlg::OnBnClickedSentBox() {
    if (m_bCallActive) {
        RefuseDuringCall();
        return;
    }
    g_Config.m_bMsgBoxStandalone = 1;
    RunMessageBox(1, 1);
}

void CZendalDlg::OnAddContact() {
    RunAddBuddy();
}

void CZendalDlg::OnInternetLog() {
    RunInternetLog();
}

void CZendalDlg::OnVersion() {
    RunVersionDlg();
}

void CZendalDlg::OnSettingsPage() {
    if (m_nCallState == 4) return;
    RunSettingsDlg();
}

void CZendalDlg::OnMsgBoxStandalone() {
    g_Config.m_bMsgBoxStandalone = 1;
}

// The carrier's web page: the setting `CarrierPage`, with the carrier's home page by default.
void CZendalDlg::OnCarrierPage() {
    CString strPage;
    // An empty value counts as unset. The setting may hold any text, so the page goes through
    // OpenWebPage, which refuses whatever is not a web address.
    if (!g_Config.m_Registry.ReadString("CarrierPage", strPage) || strPage.IsEmpty())
        strPage = kDefaultCarrierPage;
    OpenWebPage(m_hWnd, strPage);
}

void CZendalDlg::OnSelchangeProfile() {
    int nSel = m_cboProfile.GetCurSel();
    if (nSel < 0) return;
    CString strName;
    m_cboProfile.GetLBText(nSel, strName);
    m_DB.SetSelectedProfile(strName);
    CString strTip;
    strTip.LoadString(IDS_TRAY_TIP);
    strTip += "\n" + strName;
    m_TrayIcon.SetTooltipText(strTip);
}

void CZendalDlg::FillProfileCombo() {
    m_cboProfile.ResetContent();
    // If the profiles cannot be read, the list stays empty and the tray tip keeps its former text.
    if (m_DB.SelectNetworkConnProfiles() != DB_OK) return;
    CString strCurrent;
    if (m_DB.GetSelectedProfile(strCurrent) == DB_ERROR) strCurrent.Empty(); // none marked
    int nSel = -1;
    for (POSITION pos = g_NetworkConnProfileList.GetHeadPosition(); pos;) {
        const __NetworkConnProfile& p = g_NetworkConnProfileList.GetNext(pos);
        int i = m_cboProfile.AddString(p.ProfileName);
        // If several profiles bear the selected name, the first one found is chosen; if none does,
        // the box shows no selection.
        if (nSel < 0 && p.ProfileName == strCurrent) nSel = i;
    }
    if (nSel >= 0) m_cboProfile.SetCurSel(nSel);
    CString strTip;
    strTip.LoadString(IDS_TRAY_TIP);
    strTip += "\n" + strCurrent;
    m_TrayIcon.SetTooltipText(strTip);
}

void CZendalDlg::UpdateProfileCombo() {
    FillProfileCombo();
}

void CZendalDlg::EnableNewMsgPopup(BOOL bEnable) {
    if (CWnd* pPopup = PopupWnd(m_pNewMsgPopup))
        if (::IsWindow(pPopup->m_hWnd)) pPopup->EnableWindow(bEnable);
}

void CZendalDlg::SetCallNumber(const CString& strNumber) {
    SetStatus(nullptr, strNumber);
}

// Handles at most one waiting message and does not wait for one, so a long task can call it
// repeatedly to keep the windows alive. WM_QUIT is posted again because taking it out of the queue
// would hide it from the loop that has to end. A result of 0 does not prove that the queue was
// empty: a window procedure may return 0 too.
LRESULT PumpMessages() {
    MSG msg;
    if (!::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return 0;
    if (msg.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(msg.wParam));
        return 0;
    }
    if (!AfxPreTranslateMessage(&msg)) {
        ::TranslateMessage(&msg);
        return ::DispatchMessageA(&msg);
    }
    return 1;
}

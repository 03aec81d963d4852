// The launcher window, its About box and the application object.
#include "launcher/src/LauncherDlg.h"

#include "launcher/src/resource.h"
#include "ui/SkinDraw.h"

#include "plat/files.h"
#include "plat/sysinfo.h"

namespace {

// Shows a skinned window whose picture buttons start the setup program, open the manual dialogs or
// open web pages. InitInstance runs the window modally, OnInitDialog creates the buttons in code,
// and the message map leads each click to its handler. Programs on the medium are found relative
// to the launcher's own folder, so the medium works under any drive letter. The button rectangles
// must keep the sizes of the pictures drawn by launcher/skin/launcher_skin.cpp.
constexpr int kWindowCx = 416;
constexpr int kWindowCy = 310;

// Opens a file or page through the shell; the result is not looked at.
void ShellOpen(const CString& target) {
    ShellExecuteA(nullptr, "open", target, nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace

// With bDirOnly the file name and the backslash before it are cut off: "D:\a\b.exe" gives "D:\a",
// and "D:\b.exe" gives "D:". Callers therefore append paths that begin with a backslash.
CString GetLauncherModulePath(BOOL bDirOnly) {
    char path[500] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    CString s(path);
    if (bDirOnly) {
        int cut = s.ReverseFind('\\');
        if (cut >= 0) s = s.Left(cut);
    }
    return s;
}

// Needs both a Windows version of 5.2 or from 6 up and a 64-bit processor type. Version 5.1 gives
// FALSE on any processor, and so does a failed version query, which leads to the 32-bit setup.
BOOL Is64BitWindows() {
    OSVERSIONINFOA vi{};
    vi.dwOSVersionInfoSize = sizeof vi;
    if (!GetVersionExA(&vi)) return FALSE;
    SYSTEM_INFO si{};
    using NativeInfoFn = void (*)(LPSYSTEM_INFO);
    // Looked up at run time so that the launcher still starts on a Windows without this function.
    // It matters because GetSystemInfo tells a 32-bit process on 64-bit Windows that the processor
    // is a 32-bit one.
    auto native = reinterpret_cast<NativeInfoFn>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo"));
    if (native)
        native(&si);
    else
        GetSystemInfo(&si);
    const bool version =
        vi.dwMajorVersion >= 6 || (vi.dwMajorVersion == 5 && vi.dwMinorVersion == 2);
    const bool arch = si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ||
                      si.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    return version && arch ? TRUE : FALSE;
}

// ---- About box --------------------------------------------------------------------------

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

// ---- launcher window --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKIRO_Dore_QLM8620Dlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_SETCURSOR()
ON_BN_CLICKED(IDC_INSTALL, CKIRO_Dore_QLM8620Dlg::OnBnClickedInstall)
ON_BN_CLICKED(IDC_USER_MANUAL, CKIRO_Dore_QLM8620Dlg::OnBnClickedUserManual)
ON_BN_CLICKED(IDC_QUICK_GUIDE, CKIRO_Dore_QLM8620Dlg::OnBnClickedQuickGuide)
ON_BN_CLICKED(IDC_MAKER_LOGO, CKIRO_Dore_QLM8620Dlg::OnBnClickedMakerLogo)
ON_BN_CLICKED(IDC_CARRIER_LOGO, CKIRO_Dore_QLM8620Dlg::OnBnClickedCarrierLogo)
END_MESSAGE_MAP()

CKIRO_Dore_QLM8620Dlg::CKIRO_Dore_QLM8620Dlg(CWnd* pParent)
    : CDialog(IDD_KIRO_DORE_QLM8620_DIALOG, pParent) {
    // Without an application object the icon is loaded straight from the resource module.
    m_hIcon = AfxGetApp() ? AfxGetApp()->LoadIcon(IDR_MAINFRAME)
                          : LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

BOOL CKIRO_Dore_QLM8620Dlg::OnInitDialog() {
    // The base class goes first; the controls created below need the finished dialog window as
    // their parent.
    CDialog::OnInitDialog();
    SetWindowPos(nullptr, 0, 0, kWindowCx, kWindowCy, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowText("KIRO_Dore");

    // FALSE asks for this window's own copy of the system menu, which may be changed. The About
    // item is left out when its text is missing from the resources.
    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        strAboutMenu.LoadString(IDS_ABOUTBOX);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }
    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    // Bitmap buttons paint themselves, which requires the owner-draw style.
    const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
    m_btnInstall.Create("Installation", style, CRect(11, 43, 271, 90), this, IDC_INSTALL);
    // The pictures are for the normal, pressed, focused and disabled states, in that order; only
    // the pressed one differs here. The logos and the modem use one picture for all four, so they
    // look the same when pressed.
    m_btnInstall.LoadBitmaps(IDB_INSTALL, IDB_INSTALL_PRESSED, IDB_INSTALL, IDB_INSTALL);
    GetDlgItem(IDC_INSTALL)->SetFocus();
    m_btnUserManual.Create("User Manual", style, CRect(11, 100, 271, 147), this, IDC_USER_MANUAL);
    m_btnUserManual.LoadBitmaps(IDB_USER_MANUAL, IDB_USER_MANUAL_PRESSED, IDB_USER_MANUAL,
                                IDB_USER_MANUAL);
    m_btnQuickGuide.Create("Quick Guide", style, CRect(11, 157, 271, 213), this, IDC_QUICK_GUIDE);
    m_btnQuickGuide.LoadBitmaps(IDB_QUICK_GUIDE, IDB_QUICK_GUIDE_PRESSED, IDB_QUICK_GUIDE,
                                IDB_QUICK_GUIDE);
    m_btnMakerLogo.Create("Veltra Log", style, CRect(11, 8, 135, 38), this, IDC_MAKER_LOGO);
    m_btnMakerLogo.LoadBitmaps(IDB_MAKER_LOGO, IDB_MAKER_LOGO, IDB_MAKER_LOGO, IDB_MAKER_LOGO);
    // A button only so that it can show a picture: the message map has no entry for it, so a click
    // does nothing.
    m_btnModem.Create("Modem", style, CRect(314, 40, 371, 215), this, IDC_MODEM);
    m_btnModem.LoadBitmaps(IDB_MODEM, IDB_MODEM, IDB_MODEM, IDB_MODEM);
    m_btnCarrierLogo.Create("Veltra Log", style, CRect(226, 216, 406, 278), this, IDC_CARRIER_LOGO);
    m_btnCarrierLogo.LoadBitmaps(IDB_CARRIER_LOGO, IDB_CARRIER_LOGO, IDB_CARRIER_LOGO,
                                 IDB_CARRIER_LOGO);
    return TRUE;
}

// The About item opens the About box. A command carrying 5555 starts the medium's extra
// tool instead of being carried out.
void CKIRO_Dore_QLM8620Dlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of a system command itself, so they are masked off: 0xF012
    // compares as 0xF010. IDM_ABOUTBOX must have those bits clear, or it would never match.
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else if (lParam == 5555) {
        ShellOpen(GetLauncherModulePath(TRUE) + "\\Installation\\Zippa+.exe");
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CKIRO_Dore_QLM8620Dlg::OnPaint() {
    // CPaintDC must be created even if nothing were drawn, because it marks the window as painted;
    // otherwise Windows would keep sending paint messages.
    CPaintDC dc(this);
    CRect rc;
    GetClientRect(&rc);
    DrawBitmap(&dc, IDB_BACKGROUND, rc, CPoint(0, 0), SRCCOPY);
}

HCURSOR CKIRO_Dore_QLM8620Dlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(m_hIcon);
}

// The hand over the buttons that do something; the modem picture keeps the arrow.
BOOL CKIRO_Dore_QLM8620Dlg::OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message) {
    if (pWnd) {
        switch (pWnd->GetDlgCtrlID()) {
        case IDC_MAKER_LOGO:
        case IDC_CARRIER_LOGO:
        case IDC_INSTALL:
        case IDC_USER_MANUAL:
        case IDC_QUICK_GUIDE:
            ::SetCursor(LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_HAND_CURSOR)));
            // TRUE ends the handling here; passing the message on would let the default code set
            // the arrow again.
            return TRUE;
        default:
            break;
        }
    }
    return CDialog::OnSetCursor(pWnd, nHitTest, message);
}

// Neither Esc nor Enter closes the window.
BOOL CKIRO_Dore_QLM8620Dlg::PreTranslateMessage(MSG* pMsg) {
    // The key code is blanked rather than the message swallowed, so the base class still sees it
    // but finds neither cancel nor default button. Enter therefore does not press the focused
    // button either.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        pMsg->wParam = 0;
    return CDialog::PreTranslateMessage(pMsg);
}

void CKIRO_Dore_QLM8620Dlg::OnBnClickedInstall() {
    const CString folder = GetLauncherModulePath(TRUE);
    // The Setup.exe path must match the medium's folder layout, with one folder per Windows width
    // under Installation.
    ShellOpen(folder + (Is64BitWindows() ? "\\Installation\\64bit\\Setup.exe"
                                         : "\\Installation\\32bit\\Setup.exe"));
}

void CKIRO_Dore_QLM8620Dlg::OnBnClickedUserManual() {
    COpenSaveDlg dlg;
    // The choice has to be set before DoModal, which returns only after the dialog has closed.
    dlg.m_bQuickGuide = 0;
    dlg.DoModal();
}

void CKIRO_Dore_QLM8620Dlg::OnBnClickedQuickGuide() {
    COpenSaveDlg dlg;
    dlg.m_bQuickGuide = 1;
    dlg.DoModal();
}

void CKIRO_Dore_QLM8620Dlg::OnBnClickedMakerLogo() {
    ShellOpen(KIRO_MAKER_URL);
}

void CKIRO_Dore_QLM8620Dlg::OnBnClickedCarrierLogo() {
    ShellOpen(KIRO_CARRIER_URL);
}

// ---- application ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKIRO_Dore_QLM8620App, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

BOOL CKIRO_Dore_QLM8620App::InitInstance() {
    AfxEnableControlContainer();
    CKIRO_Dore_QLM8620Dlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    // The window has already closed when DoModal returns, and FALSE tells MFC to exit instead of
    // starting the main message loop. The local dialog object thus outlives all use of the window.
    return FALSE;
}

// The tabbed settings dialog and its pages.
#include "shell/SettingDlg.h"

#include "engine/AtModem.h"
#include "engine/AtUim.h"
#include "engine/GlobalConfig.h"
#include "engine/ModemRegistry.h"
#include "engine/ResString.h"
#include "shell/SettingsDlg.h"
#include "shell/ShellDlgLinks.h"
#include "ui/MainDlgLink.h"
#include "ui/SkinDraw.h"

#include "res/resource.h"

#include "plat/msgbox.h"
#include "plat/ui/shell.h"

namespace {

// Enter and Esc on a page close nothing: their key code is taken away before the dialog
// manager sees them.
void DropEnterAndEsc(MSG* pMsg) {
    // Otherwise the dialog manager would turn these keys into IDOK and IDCANCEL, and CDialog's own
    // handlers would close the page inside the tab.
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN))
        pMsg->wParam = 0;
}

bool MainUnplugged() {
    // Without a main link the modem counts as plugged in, so the restart notices still appear.
    return g_pMainLink && g_pMainLink->m_bUnplugged;
}

// The help document beside the program.
constexpr const char* kHelpDocument = "QLM-8620_User Manual_Ed 00.pdf";

} // namespace

// ---- page "Window" ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTabOne, CDialog)
ON_BN_CLICKED(IDC_TRAY_BLINK, CTabOne::OnTrayBlink)
ON_BN_CLICKED(IDC_AUTO_POPUP, CTabOne::OnAutoPopup)
END_MESSAGE_MAP()

void CTabOne::DoDataExchange(CDataExchange* pDX) {
    CDialog::DoDataExchange(pDX);
    // The controls are attached on the first exchange only, while the callback text moves on each
    // UpdateData. LoadPages relies on the latter to fill the edit field.
    DDX_Control(pDX, IDC_SOUND, m_chkSound);
    DDX_Control(pDX, IDC_AUTO_POPUP, m_chkAutoPopup);
    DDX_Control(pDX, IDC_TRAY_BLINK, m_chkTrayBlink);
    DDX_Control(pDX, IDC_ALWAYS_ON_TOP, m_chkAlwaysOnTop);
    DDX_Control(pDX, IDC_AT_CMD_LOG, m_chkAtCmdLog);
    DDX_Text(pDX, IDC_CALLBACK_NUM, m_strCallbackNum);
}

BOOL CTabOne::OnInitDialog() {
    CDialog::OnInitDialog();
    // Starting state only; CSettingDlg::LoadPages later sets both boxes from the stored options.
    m_chkTrayBlink.SetCheck(BST_CHECKED);
    m_chkAutoPopup.SetCheck(BST_UNCHECKED);
    return TRUE;
}

BOOL CTabOne::PreTranslateMessage(MSG* pMsg) {
    DropEnterAndEsc(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

// Tray blink and pop-up act as a pair: the box clicked last is the one on.
void CTabOne::OnTrayBlink() {
    // Set outright, not toggled, so a second click on the box that is on leaves it on and clicking
    // cannot clear both.
    m_chkTrayBlink.SetCheck(BST_CHECKED);
    m_chkAutoPopup.SetCheck(BST_UNCHECKED);
}

void CTabOne::OnAutoPopup() {
    m_chkAutoPopup.SetCheck(BST_CHECKED);
    m_chkTrayBlink.SetCheck(BST_UNCHECKED);
}

// ---- page "Network" -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTabTwo, CDialog)
ON_BN_CLICKED(IDC_CONN_SETTING, CTabTwo::OnConnectionSetting)
ON_BN_CLICKED(IDC_USAGE_LOG, CTabTwo::OnUsageLog)
END_MESSAGE_MAP()

// The usage log needs the dial-up statistics of the NT family.
BOOL CTabTwo::OnInitDialog() {
    CDialog::OnInitDialog();
    if (CWnd* usage = GetDlgItem(IDC_USAGE_LOG))
        usage->EnableWindow(g_Config.m_nPlatform == VER_PLATFORM_WIN32_NT);
    return TRUE;
}

BOOL CTabTwo::PreTranslateMessage(MSG* pMsg) {
    DropEnterAndEsc(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CTabTwo::OnConnectionSetting() {
    // m_links refers to the dialog's own member, so the page uses whatever is set there at the
    // moment of the click.
    m_links.networkConSettings();
}

void CTabTwo::OnUsageLog() {
    m_links.internetLog();
}

// ---- page "Info" --------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTabThree, CDialog)
ON_BN_CLICKED(IDC_HELP_DOC, CTabThree::OnHelpDocument)
END_MESSAGE_MAP()

BOOL CTabThree::PreTranslateMessage(MSG* pMsg) {
    DropEnterAndEsc(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

CString FirmwareShown(const CString& strFw) {
    // An empty reply returns before the first character is cut. "XQ12345678901" becomes
    // "Q12345678901" and then, limited to ten, "Q123456789".
    if (strFw.GetLength() < 1) return CString();
    return strFw.Mid(1).Left(10);
}

// Fills the version lines in order; a failed read leaves its value empty. The hardware
// and PRL reads do not need a ready modem; the firmware read does.
void CTabThree::ShowVersionInfo(BOOL bModemReady) {
    SetDlgItemText(IDC_CLIENT_VERSION, kClientVersionText);

    CString text;
    text.Format("Driver Version : %s",
                static_cast<LPCSTR>(GetModemDriverVersionByName(KEVLON_MODEM_MODEL)));
    SetDlgItemText(IDC_DRIVER_VERSION, text);

    CString fw;
    // When the modem isn't ready the line still appears, with its label and no value.
    if (bModemReady) fw = FirmwareShown(GetFwVersion());
    text.Format("F/W Version : %s", static_cast<LPCSTR>(fw));
    SetDlgItemText(IDC_FW_VERSION, text);

    CString hw;
    // Clears whatever a failed read may have left in the string, so that no partial value is
    // shown.
    if (!GetHwVersion(hw)) hw.Empty();
    text.Format("H/W Version : %s", static_cast<LPCSTR>(hw));
    SetDlgItemText(IDC_HW_VERSION, text);

    CString prl;
    if (!GetPrlId(prl)) prl.Empty();
    text.Format("Prl ID : %s", static_cast<LPCSTR>(prl));
    SetDlgItemText(IDC_PRL_VERSION, text);
}

// Opens the help document beside the program with the desktop's viewer; a missing
// document or viewer is not reported.
void CTabThree::OnHelpDocument() {
    CString path;
    // GetModulePath(TRUE) returns the folder without its last backslash, so the format supplies
    // it.
    path.Format("%s\\%s", static_cast<LPCSTR>(GetModulePath(TRUE)), kHelpDocument);
    ShellExecuteA(nullptr, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- page "PIN" ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CTabFour, CDialog)
ON_BN_CLICKED(IDC_PIN_ENABLE, CTabFour::OnPinEnable)
ON_BN_CLICKED(IDC_PIN_CHANGE, CTabFour::OnPinChange)
END_MESSAGE_MAP()

namespace {

// The card status; a failed read leaves it zero (PIN check off, no retries).
__UIMStatus ReadCardStatus() {
    __UIMStatus status{};
    // Zeroed again after a failure, in case the call had already filled some fields.
    if (!GetUimStatus(&status)) status = __UIMStatus{};
    return status;
}

bool CardBlocked(const __UIMStatus& status) {
    // Zero retries count only while the PIN check is on. The all-zero status of a failed read is
    // therefore not taken for a blocked card.
    return status.nPinEnabled && status.nPinRetry == 0;
}

} // namespace

BOOL CTabFour::OnInitDialog() {
    CDialog::OnInitDialog();
    ShowPinStatus();
    return TRUE;
}

BOOL CTabFour::PreTranslateMessage(MSG* pMsg) {
    DropEnterAndEsc(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

// Reads the card afresh and sets the flag, the status line and the button together. The button
// names the opposite action: with the check on it reads "PIN disable".
void CTabFour::ShowPinStatus() {
    __UIMStatus status = ReadCardStatus();
    m_bPinEnabled = status.nPinEnabled ? 1 : 0;
    SetDlgItemText(IDC_PIN_STATUS,
                   m_bPinEnabled ? "PIN Status : PIN enabled" : "PIN Status : PIN disabled");
    SetDlgItemText(IDC_PIN_ENABLE, m_bPinEnabled ? "PIN disable" : "PIN enable");
}

// Switches the card's PIN check; a blocked card is refused.
void CTabFour::OnPinEnable() {
    // The status is read again here because retries may have been used up since the page was
    // filled.
    if (CardBlocked(ReadCardStatus())) {
        AfxMessageBox(kCardBlockedText);
        return;
    }
    // Passes the present state, not the wanted one: TRUE while the check is on and about to be
    // switched off. Any result but IDOK leaves the page as it is.
    if (m_links.enablePin(m_bPinEnabled ? TRUE : FALSE) != IDOK) return;
    // The new state comes from the card instead of flipping the flag, so the page shows what the
    // card reports. The verified callback then follows only if the check is on.
    ShowPinStatus();
    if (m_bPinEnabled) m_links.pinVerified();
}

void CTabFour::OnPinChange() {
    // This test uses the state of the last status read; only the blocked test below asks the card
    // again.
    if (!m_bPinEnabled) {
        AfxMessageBox(kSetPinEnableText);
        return;
    }
    if (CardBlocked(ReadCardStatus())) {
        AfxMessageBox(kCardBlockedText);
        return;
    }
    m_links.pinChange();
}

// ---- the dialog ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSettingDlg, CDialogEx)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_SYSCOMMAND()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CSettingDlg::CSettingDlg(CWnd* pParent)
    : CDialogEx(IDD_SETTING, pParent), m_Tab([this](int page) -> CDialog* {
          // The page numbers must match the order of the InsertItem calls and the casts in
          // OnInitDialog. The function must not run during construction: m_links is declared after
          // m_Tab and does not exist yet at that point.
          switch (page) {
          case 0:
              return new CTabOne();
          case 1:
              return new CTabTwo(m_links);
          case 2:
              return new CTabThree();
          default:
              return new CTabFour(m_links);
          }
      }) {}

void CreateSettingCloseButton(CBitmapButton& btn, CWnd* pParent) {
    // "닫  기" ("close")
    btn.Create("\xb4\xdd  \xb1\xe2", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(198, 7, 211, 20),
               pParent, IDCANCEL);
    // Only the pressed state has its own picture; normal, focused and disabled share one.
    btn.LoadBitmaps(IDB_SETTING_CLOSE, IDB_SETTING_CLOSE_DOWN, IDB_SETTING_CLOSE,
                    IDB_SETTING_CLOSE);
}

void PaintSettingBack(CWnd* pDlg, int cx, int cy) {
    // Constructing the CPaintDC also validates the window; without it Windows would keep sending
    // WM_PAINT.
    CPaintDC dc(pDlg);
    CRect rc(0, 0, cx, cy);
    DrawBitmap(&dc, IDB_SETTING_BACK, rc, CPoint(0, 0), SRCCOPY);
}

LRESULT SettingHitTest(CWnd* pDlg, CPoint point, LRESULT defaultHit) {
    CPoint client = point;
    // The hit-test message carries screen coordinates. At client x 100, y 19 drags the window and
    // y 20 gets the default answer. The close button lies in the strip but is a child window with
    // its own hit test, so it still takes clicks.
    pDlg->ScreenToClient(&client);
    if (client.y < 20 && client.x < 550) return HTCAPTION;
    return defaultHit;
}

HBRUSH SettingCtlColor(CDC* pDC, CBrush& brBack) {
    pDC->SetBkColor(RGB(229, 229, 229));
    // The brush stays the dialog's property and has to outlive the painting of its controls.
    return static_cast<HBRUSH>(brBack);
}

void ShowOverOwner(CWnd* pDlg, BOOL bShow, int cx, int cy) {
    // Hiding moves nothing; only a show aligns the dialog with its owner again, wherever that has
    // been dragged meanwhile.
    if (!bShow) return;
    if (CWnd* owner = pDlg->GetOwner(); owner && owner->GetSafeHwnd()) {
        CRect rc;
        owner->GetWindowRect(&rc);
        pDlg->SetWindowPos(nullptr, rc.left, rc.top, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Builds the pages (page "PIN" reads the card as it is made), then fills them.
BOOL CSettingDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // Takes away the style that gives the dialog a taskbar button of its own.
    ModifyStyleEx(WS_EX_APPWINDOW, 0);
    MoveWindow(g_Config.m_nWinPosCx, g_Config.m_nWinPosCy, kSettingDlgCx, kSettingDlgCy);
    CreateSettingCloseButton(m_btnClose, this);
    m_brBack.CreateSolidBrush(RGB(216, 216, 216));

    m_Tab.SubclassDlgItem(IDC_SETTING_TAB, this);
    m_Tab.InsertItem(0, LoadResString(IDS_TAB_WINDOW));
    m_Tab.InsertItem(1, LoadResString(IDS_TAB_NETWORK));
    m_Tab.InsertItem(2, LoadResString(IDS_TAB_INFO));
    m_Tab.InsertItem(3, "PIN");
    // Has to follow the four inserts and come before the casts below, which take the page types on
    // trust of their index.
    m_Tab.CreatePages();

    m_pTabOne = static_cast<CTabOne*>(m_Tab.m_pPages[0]);
    m_pTabTwo = static_cast<CTabTwo*>(m_Tab.m_pPages[1]);
    m_pTabThree = static_cast<CTabThree*>(m_Tab.m_pPages[2]);
    m_pTabFour = static_cast<CTabFour*>(m_Tab.m_pPages[3]);
    LoadPages();
    return TRUE;
}

void CSettingDlg::LoadPages() {
    m_pTabOne->m_strCallbackNum = g_Config.GetCallbackNum();
    m_pTabOne->CheckDlgButton(IDC_ALWAYS_ON_TOP, g_Config.m_bAlwaysOnTop ? 1 : 0);
    m_pTabOne->CheckDlgButton(IDC_TRAY_BLINK, g_Config.m_bTrayIconBlink ? 1 : 0);
    m_pTabOne->CheckDlgButton(IDC_AUTO_POPUP, g_Config.m_bAutoPopup ? 1 : 0);
    m_pTabOne->CheckDlgButton(IDC_SOUND, g_Config.m_bSound ? 1 : 0);
    m_pTabOne->CheckDlgButton(IDC_AT_CMD_LOG, g_Config.m_bAtCmdLog ? 1 : 0);
    // Moves m_strCallbackNum into the edit field; the check boxes above are set directly and don't
    // need it.
    m_pTabOne->UpdateData(FALSE);
    m_pTabThree->ShowVersionInfo(g_Config.m_bModemReady);
}

// Stores the options of page "Window" and saves them; a change that only takes effect at
// the next start is announced unless the modem is unplugged.
void CSettingDlg::OnOK() {
    CString callback;
    m_pTabOne->GetDlgItemText(IDC_CALLBACK_NUM, callback);
    g_Config.SetCallbackNum(callback);
    {
        // The lock ends with this block, so it isn't held while the message boxes below wait for
        // the user.
        auto lock = g_Config.LockStrings();
        g_Config.m_strLangFile = "LangEng.lng";
    }

    int onTop = m_pTabOne->IsDlgButtonChecked(IDC_ALWAYS_ON_TOP) == BST_CHECKED ? 1 : 0;
    // The comparison has to come before the assignment, or no change would ever be noticed. The
    // same order holds for the command log below.
    if (onTop != g_Config.m_bAlwaysOnTop && !MainUnplugged()) AfxMessageBox(kOnTopRestartText);
    g_Config.m_bAlwaysOnTop = onTop;

    g_Config.m_bTrayIconBlink = m_pTabOne->IsDlgButtonChecked(IDC_TRAY_BLINK) == BST_CHECKED;
    g_Config.m_bAutoPopup = m_pTabOne->IsDlgButtonChecked(IDC_AUTO_POPUP) == BST_CHECKED;
    g_Config.m_bSound = m_pTabOne->IsDlgButtonChecked(IDC_SOUND) == BST_CHECKED;

    int atLog = m_pTabOne->IsDlgButtonChecked(IDC_AT_CMD_LOG) == BST_CHECKED ? 1 : 0;
    if (atLog != g_Config.m_bAtCmdLog && !MainUnplugged()) AfxMessageBox(kAtLogRestartText);
    g_Config.m_bAtCmdLog = atLog;

    g_Config.Save();
    CDialogEx::OnOK();
    // OnCancel ends with the same call, so any further way of closing the dialog needs it too.
    RemoveOpenWindow(this);
}

void CSettingDlg::OnCancel() {
    CDialogEx::OnCancel();
    RemoveOpenWindow(this);
}

void CSettingDlg::OnPaint() {
    PaintSettingBack(this, kSettingDlgCx, kSettingDlgCy);
}

LRESULT CSettingDlg::OnNcHitTest(CPoint point) {
    return SettingHitTest(this, point, CDialogEx::OnNcHitTest(point));
}

HBRUSH CSettingDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    // Called for its effect on the device context; the brush it returns is dropped in favour of
    // the dialog's.
    CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    return SettingCtlColor(pDC, m_brBack);
}

// The about command of the system menu does nothing here.
void CSettingDlg::OnSysCommand(UINT nID, LPARAM lParam) {
    // Windows uses the low four bits of system commands itself, so they are masked out: 0xF012
    // becomes 0xF010 and goes on to the base class, while 0x0010 to 0x001F stop here.
    if ((nID & 0xFFF0) == 0x0010) return;
    CDialogEx::OnSysCommand(nID, lParam);
}

void CSettingDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    ShowOverOwner(this, bShow, kSettingDlgCx, kSettingDlgCy);
    CDialogEx::OnShowWindow(bShow, nStatus);
}

// The single-page settings dialog and the program-folder function.
#include "shell/SettingsDlg.h"

#include "engine/GlobalConfig.h"
#include "shell/SettingDlg.h"

#include "res/resource.h"

#include "plat/files.h"
#include "plat/text.h"

namespace {

constexpr int kSettingsCx = 225;
constexpr int kSettingsCy = 428;
// The size the dialog takes over its owner's corner.
constexpr int kSettingsShownCx = 220;

constexpr const char* kLangEng = "LangEng.lng";
constexpr const char* kLangChn = "LangChn.lng";

bool SameLangFile(const CString& a, const char* b) {
    // Case doesn't matter: "langeng.LNG" matches kLangEng. The multibyte version keeps double-byte
    // characters whole.
    return _mbsicmp(reinterpret_cast<const unsigned char*>(static_cast<LPCSTR>(a)),
                    reinterpret_cast<const unsigned char*>(b)) == 0;
}

} // namespace

BEGIN_MESSAGE_MAP(CSettingsDlg, CDialogEx)
ON_BN_CLICKED(IDC_SETTINGS_SAVE, CSettingsDlg::OnSave)
ON_BN_CLICKED(IDC_SETTINGS_CLOSE, CSettingsDlg::OnCloseNoSave)
ON_BN_CLICKED(IDC_TRAY_BLINK, CSettingsDlg::OnTrayBlink)
ON_BN_CLICKED(IDC_AUTO_POPUP, CSettingsDlg::OnAutoPopup)
ON_CBN_SELCHANGE(IDC_LANGUAGE, CSettingsDlg::OnLanguageChanged)
ON_WM_PAINT()
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR()
ON_WM_SHOWWINDOW()
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSettingsDlg::CSettingsDlg(CWnd* pParent)
    : CDialogEx(IDD_SETTINGS, pParent), m_strCallbackNum(g_Config.GetCallbackNum()) {}

void CSettingsDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTINGS_SAVE, m_btnSave);
    DDX_Control(pDX, IDC_SETTINGS_CLOSE, m_btnClose2);
    DDX_Control(pDX, IDC_LANGUAGE, m_cboLanguage);
    // The first exchange, during the base OnInitDialog, writes this member into the edit field,
    // which is why the constructor already loads it.
    DDX_Text(pDX, IDC_CALLBACK_NUM, m_strCallbackNum);
}

BOOL CSettingsDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    MoveWindow(g_Config.m_nWinPosCx, g_Config.m_nWinPosCy, kSettingsCx, kSettingsCy);
    CreateSettingCloseButton(m_btnClose, this);
    m_brBack.CreateSolidBrush(RGB(216, 216, 216));

    CString lang;
    {
        // The name is copied so that the lock is released before the combo box is touched.
        auto lock = g_Config.LockStrings();
        lang = g_Config.m_strLangFile;
    }
    // A name of one character or none leaves the list without a choice made here; any name other
    // than the English file selects entry 1.
    if (lang.GetLength() > 1) m_cboLanguage.SetCurSel(SameLangFile(lang, kLangEng) ? 0 : 1);
    LoadValues();
    return TRUE;
}

// Without a kept login the login fields show the carrier's default word and number.
void CSettingsDlg::LoadValues() {
    SetDlgItemText(IDC_CALLBACK_NUM, g_Config.GetCallbackNum());
    CheckDlgButton(IDC_ALWAYS_ON_TOP, g_Config.m_bAlwaysOnTop ? 1 : 0);
    CheckDlgButton(IDC_TRAY_BLINK, g_Config.m_bTrayIconBlink ? 1 : 0);
    CheckDlgButton(IDC_AUTO_POPUP, g_Config.m_bAutoPopup ? 1 : 0);
    CheckDlgButton(IDC_SOUND, g_Config.m_bSound ? 1 : 0);
    // Held to the end of the function, since both branches read shared strings.
    auto lock = g_Config.LockStrings();
    if (g_Config.m_bSaveDialSetting) {
        SetDlgItemText(IDC_LOGIN_ID, g_Config.m_strLoginID);
        SetDlgItemText(IDC_LOGIN_PASS, g_Config.m_strLoginPass);
        SetDlgItemText(IDC_DIAL_NUM, g_Config.m_strDialNum);
        CheckDlgButton(IDC_SAVE_DIAL_SETTING, BST_CHECKED);
    } else {
        SetDlgItemText(IDC_LOGIN_ID, g_Config.m_strAccessWord);
        SetDlgItemText(IDC_LOGIN_PASS, g_Config.m_strAccessWord);
        SetDlgItemText(IDC_DIAL_NUM, "#777");
    }
}

// The language choice reaches the options at once, even when the dialog is cancelled.
void CSettingsDlg::OnLanguageChanged() {
    int sel = m_cboLanguage.GetCurSel();
    auto lock = g_Config.LockStrings();
    // Switches only between the two known files: Chinese with entry 0 becomes English, English
    // with entry 1 becomes Chinese. Any other stored name stays until OnSave, and a missing
    // selection (-1) matches neither case.
    if (SameLangFile(g_Config.m_strLangFile, kLangChn) && sel == 0)
        g_Config.m_strLangFile = kLangEng;
    else if (SameLangFile(g_Config.m_strLangFile, kLangEng) && sel == 1)
        g_Config.m_strLangFile = kLangChn;
}

// Stores every option shown, and the login when "Save Setting" is on, then saves.
void CSettingsDlg::OnSave() {
    CString text;
    GetDlgItemText(IDC_CALLBACK_NUM, text);
    g_Config.SetCallbackNum(text);
    {
        auto lock = g_Config.LockStrings();
        g_Config.m_strLangFile = m_cboLanguage.GetCurSel() == 0 ? kLangEng : kLangChn;
        g_Config.m_bSaveDialSetting = IsDlgButtonChecked(IDC_SAVE_DIAL_SETTING) == BST_CHECKED;
        // With the box off, the login strings in the options keep their former values, but
        // LoadValues won't show them while the flag is off.
        if (g_Config.m_bSaveDialSetting) {
            GetDlgItemText(IDC_LOGIN_ID, g_Config.m_strLoginID);
            GetDlgItemText(IDC_LOGIN_PASS, g_Config.m_strLoginPass);
            GetDlgItemText(IDC_DIAL_NUM, g_Config.m_strDialNum);
        }
    }
    g_Config.m_bAlwaysOnTop = IsDlgButtonChecked(IDC_ALWAYS_ON_TOP) == BST_CHECKED;
    g_Config.m_bTrayIconBlink = IsDlgButtonChecked(IDC_TRAY_BLINK) == BST_CHECKED;
    g_Config.m_bSound = IsDlgButtonChecked(IDC_SOUND) == BST_CHECKED;
    g_Config.m_bAutoPopup = IsDlgButtonChecked(IDC_AUTO_POPUP) == BST_CHECKED;
    // EndDialog only tells the modal loop to finish, so the handler goes on and the options are
    // still written. The controls have all been read by now.
    EndDialog(IDOK);
    g_Config.Save();
}

void CSettingsDlg::OnCloseNoSave() {
    // Fields and check boxes are dropped unread; a language change made earlier stays in the
    // options in memory.
    EndDialog(IDCANCEL);
}

void CSettingsDlg::OnTrayBlink() {
    // Sets both boxes outright, like the pair on page "Window" of the tabbed dialog, so a click
    // cannot leave both off.
    CheckDlgButton(IDC_TRAY_BLINK, BST_CHECKED);
    CheckDlgButton(IDC_AUTO_POPUP, BST_UNCHECKED);
}

void CSettingsDlg::OnAutoPopup() {
    CheckDlgButton(IDC_AUTO_POPUP, BST_CHECKED);
    CheckDlgButton(IDC_TRAY_BLINK, BST_UNCHECKED);
}

void CSettingsDlg::OnPaint() {
    PaintSettingBack(this, kSettingsCx, kSettingsCy);
}

LRESULT CSettingsDlg::OnNcHitTest(CPoint point) {
    return SettingHitTest(this, point, CDialogEx::OnNcHitTest(point));
}

HBRUSH CSettingsDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    return SettingCtlColor(pDC, m_brBack);
}

void CSettingsDlg::OnShowWindow(BOOL bShow, UINT nStatus) {
    ShowOverOwner(this, bShow, kSettingsShownCx, kSettingsCy);
    CDialogEx::OnShowWindow(bShow, nStatus);
}

void CSettingsDlg::OnDestroy() {
    CDialogEx::OnDestroy();
    // Frees the brush so that OnInitDialog can create it again if the same object is opened once
    // more.
    m_brBack.DeleteObject();
}

// ---- program folder -----------------------------------------------------------------------

CString ModuleDirOf(const CString& strPath) {
    LPCSTR p = strPath;
    int last = -1;
    for (int i = 0; p[i];) {
        // In some double-byte code pages the second byte of a character can equal the backslash,
        // so such pairs are skipped whole. The test of the next byte keeps a lone lead byte at the
        // end from carrying the index past the terminator.
        if (IsDBCSLeadByte(static_cast<BYTE>(p[i])) && p[i + 1]) {
            i += 2;
            continue;
        }
        if (p[i] == '\\') last = i;
        ++i;
    }
    // "C:\Dial\app.exe" has its last backslash at index 7 and gives "C:\Dial". A path without a
    // backslash gives an empty string, not the name itself.
    return last < 0 ? CString() : strPath.Left(last);
}

CString GetModulePath(BOOL bDirOnly) {
    // Zeroed, so a failed call yields an empty path. The null module below stands for the
    // program's own executable.
    char buf[500] = {};
    GetModuleFileNameA(nullptr, buf, sizeof buf);
    CString path(buf);
    return bDirOnly ? ModuleDirOf(path) : path;
}

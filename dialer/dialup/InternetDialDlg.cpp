/*
 * Takes a user id, password and dial number and, on OK, copies them into g_Config under its string
 * lock. If the save box is ticked, the settings are also saved and the login goes to the user's
 * registry key, with the password encrypted by the Windows data protection API. LoadSavedLogin is
 * the way back from that key into g_Config and needs no dialog object. The remaining handlers draw
 * the bitmap background and let the window be dragged by its body.
 */
#include "dialup/InternetDialDlg.h"

#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "res/resource_dialup.h"
#include "ui/SkinDraw.h"

#include "plat/kernel.h"
#include "plat/protect.h"
#include "plat/registry.h"

#include <cstring>
#include <vector>

namespace {

const COLORREF kBackColor = RGB(0xD8, 0xD8, 0xD8);
const char kSettingsKey[] = "Software\\DIVEZUZOVOZED\\Kevlon";

} // namespace

BEGIN_MESSAGE_MAP(CInternetDialDlg, CDialogEx)
ON_BN_CLICKED(IDOK, OnBnClickedOk)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_CLOSE()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CInternetDialDlg::CInternetDialDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_strUserID(GetDefaultAccessWord()),
      m_strPassword(GetDefaultAccessWord()), m_strDialNum("#777"), m_bSave(0) {}

CInternetDialDlg::~CInternetDialDlg() = default;

void CInternetDialDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    // The first exchange, in the base OnInitDialog, shows the constructor's defaults;
    // OnBnClickedOk runs it the other way.
    DDX_Text(pDX, IDC_IDIAL_USER, m_strUserID);
    DDX_Text(pDX, IDC_IDIAL_PASSWORD, m_strPassword);
    DDX_Text(pDX, IDC_IDIAL_NUMBER, m_strDialNum);
    DDX_Check(pDX, IDC_IDIAL_SAVE, m_bSave);
}

BOOL CInternetDialDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    // Lives as long as the window, because OnCtlColor hands out its handle on each call; OnClose
    // deletes it.
    m_brBack.CreateSolidBrush(kBackColor);
    return TRUE;
}

void CInternetDialDlg::OnPaint() {
    CPaintDC dc(this);
    CRect rc(0, 0, 260, 208);
    DrawBitmap(&dc, IDB_INTERNET_DIAL_BACK, rc, CPoint(0, 0), SRCCOPY);
}

HBRUSH CInternetDialDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    // The three edits keep the standard brush. For the rest, the text background and the brush get
    // the same grey, so captions show no box around their letters.
    switch (pWnd->GetDlgCtrlID()) {
    case IDC_IDIAL_USER:
    case IDC_IDIAL_PASSWORD:
    case IDC_IDIAL_NUMBER:
        return hbr;
    default:
        pDC->SetBkColor(kBackColor);
        return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
    }
}

void CInternetDialDlg::OnClose() {
    m_brBack.DeleteObject();
    CDialogEx::OnClose();
}

LRESULT CInternetDialDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    // Reporting the client area as caption makes Windows move the dialog when its background is
    // dragged; other hit codes pass unchanged.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

void CInternetDialDlg::OnBnClickedOk() {
    UpdateData(TRUE);
    {
        // The block ends the lock before g_Config.Save is called.
        auto lock = g_Config.LockStrings();
        g_Config.m_bSaveDialSetting = m_bSave;
        g_Config.m_strLoginID = m_strUserID;
        g_Config.m_strLoginPass = m_strPassword;
        g_Config.m_strDialNum = m_strDialNum;
    }
    if (m_bSave) {
        g_Config.Save();
        // The settings object keeps no login: it is kept here, the password sealed.
        SaveLogin(m_strUserID, m_strPassword);
    }
    CDialogEx::OnOK();
    CDialogEx::RemoveOpenWindow(this);
}

void CInternetDialDlg::OnCancel() {
    CDialogEx::OnCancel();
    CDialogEx::RemoveOpenWindow(this);
}

BOOL CInternetDialDlg::SaveLogin(const CString& strUserID, const CString& strPassword) {
    // A private copy, since DATA_BLOB wants a non-const pointer and the bytes are zeroed after the
    // call, whether or not it succeeded.
    std::vector<BYTE> clear(strPassword.GetString(),
                            strPassword.GetString() + strPassword.GetLength());
    DATA_BLOB in{static_cast<DWORD>(clear.size()), clear.data()};
    DATA_BLOB out{0, nullptr};
    const BOOL sealed = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out);
    std::fill(clear.begin(), clear.end(), 0);
    if (!sealed) return FALSE;
    HKEY key = nullptr;
    BOOL ok = RegCreateKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS;
    // Each step runs only if the ones before it worked, while closing the key and freeing the blob
    // happen either way. The + 1 stores the terminating zero: "abc" takes 4 bytes.
    ok = ok && RegSetValueExA(key, "LoginID", 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(strUserID.GetString()),
                              strUserID.GetLength() + 1) == ERROR_SUCCESS;
    // Stored as binary because encrypted bytes may contain zeros.
    ok = ok &&
         RegSetValueExA(key, "LoginPass", 0, REG_BINARY, out.pbData, out.cbData) == ERROR_SUCCESS;
    if (key) RegCloseKey(key);
    LocalFree(out.pbData);
    return ok;
}

BOOL CInternetDialDlg::LoadSavedLogin() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return FALSE;
    char id[256] = "";
    // One byte is held back so a terminator fits even if the stored string has none: at most 255
    // bytes are read, and index 255 is still free.
    DWORD cbId = sizeof(id) - 1, type = 0;
    // A password value above 4096 bytes makes the query fail, and the login then counts as not
    // kept.
    std::vector<BYTE> sealed(4096);
    DWORD cbSealed = static_cast<DWORD>(sealed.size());
    BOOL ok = RegQueryValueExA(key, "LoginID", nullptr, &type, reinterpret_cast<BYTE*>(id),
                               &cbId) == ERROR_SUCCESS &&
              type == REG_SZ;
    ok = ok &&
         RegQueryValueExA(key, "LoginPass", nullptr, &type, sealed.data(), &cbSealed) ==
             ERROR_SUCCESS &&
         type == REG_BINARY;
    RegCloseKey(key);
    if (!ok) return FALSE;
    // Uses the length the query returned, not the size of the buffer.
    DATA_BLOB in{cbSealed, sealed.data()};
    DATA_BLOB out{0, nullptr};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return FALSE;
    id[std::min<DWORD>(cbId, sizeof(id) - 1)] = '\0';
    {
        // Reached only after both values were read and the password was decrypted, so a failure
        // leaves the login in g_Config as it was.
        auto lock = g_Config.LockStrings();
        g_Config.m_strLoginID = id;
        g_Config.m_strLoginPass =
            CString(reinterpret_cast<const char*>(out.pbData), static_cast<int>(out.cbData));
    }
    // The decrypted bytes are zeroed before the block, which the API allocated, goes back through
    // LocalFree.
    std::memset(out.pbData, 0, out.cbData);
    LocalFree(out.pbData);
    return TRUE;
}

/*
 * Fills the shared options object with defaults, overlays them with what the registry holds, and
 * writes the options back on request. The constructor reads no settings: it sets the defaults and
 * finds the program's folder, its file name and the screen size. Load and Save open the same key
 * under the current user through the one m_Registry member and close it after use. The language
 * file and callback number are read and written there under m_csStrings, the lock that
 * GetCallbackNum and SetCallbackNum also take; the number options are accessed without it.
 */
#include "engine/GlobalConfig.h"

#include "plat/files.h"
#include "plat/msgbox.h"
#include "plat/ui/window.h"

#include <cctype>
#include <cstring>

CGlobalConfig g_Config;

namespace {

const char kSettingsKey[] = "Software\\DIVEZUZOVOZED\\Kevlon";
const char kDefaultAccessWord[] = "velocity";
const char kDefaultServiceCode[] = "5826041763";

bool IsServiceCode(const CString& s) {
    if (s.GetLength() != 10) return false;
    // The length test above keeps the index within the text. The cast matters because isdigit is
    // undefined for a negative value, which a byte above 0x7F would give as a signed char.
    for (int i = 0; i < 10; ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    return true;
}

} // namespace

CGlobalConfig::CGlobalConfig()
    : m_strVersion("01.04.00"), m_Registry(HKEY_CURRENT_USER), m_bAlwaysOnTop(0), m_bAutoStart(0),
      m_bTrayIconBlink(0), m_bSound(1), m_bAutoPopup(1), m_strRecentDays("15"), m_bLoginCheck1(1),
      m_bExpandTree(1), m_bFromTree(0), m_nTreeSelCount(0), m_bMsgBoxExpanded(0),
      m_bMsgBoxStandalone(0), m_nNewGroupNo(0), m_bIsFirst(1), m_nWinPosCx(0), m_nWinPosCy(0),
      m_nWinWidth(0), m_nWinHeight(0), m_nScreenCx(0), m_nScreenCy(0), m_nComposeOffset(0),
      m_nPopupOffset(0), m_bMinimized(0), m_bModemReady(0), m_bLoginCheck2(0),
      m_bSaveDialSetting(0), m_nPlatform(0), m_bNewMessage(1), m_bAtCmdLog(0), m_bHtmlLogOn(0),
      m_wMsgID(1), m_nUimPbSize(0), m_strAccessWord(kDefaultAccessWord),
      m_strServiceCode(kDefaultServiceCode) {
    char path[512] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // Zero means that the call failed, and a result as large as the buffer that the path was cut.
    // Either way a fixed name is used and m_strAppDir stays empty.
    if (n == 0 || n >= sizeof path) {
        m_strAppName = "zendal.exe";
    } else {
        CString full(path);
        int slash = full.ReverseFind('\\');
        if (slash < 0) {
            m_strAppName = full;
        } else {
            // The folder keeps its trailing backslash: in "C:\Apps\zendal.exe" the last slash is
            // at 7, so Left(8) gives "C:\Apps\" and Mid(8) gives "zendal.exe".
            m_strAppDir = full.Left(slash + 1);
            m_strAppName = full.Mid(slash + 1);
        }
    }
    m_nScreenCx = GetSystemMetrics(SM_CXSCREEN);
    m_nScreenCy = GetSystemMetrics(SM_CYSCREEN);
}

CString CGlobalConfig::GetCallbackNum() const {
    // The returned string is constructed before the lock is released, so SetCallbackNum cannot
    // change the member during the copy.
    std::lock_guard<std::recursive_mutex> lock(m_csStrings);
    return m_strCallbackNum;
}

void CGlobalConfig::SetCallbackNum(const CString& str) {
    std::lock_guard<std::recursive_mutex> lock(m_csStrings);
    m_strCallbackNum = str;
}

void CGlobalConfig::Load() {
    if (!m_Registry.Open(HKEY_CURRENT_USER, kSettingsKey)) {
        m_nWinPosCx = -1;
        m_nWinPosCy = -1;
        return;
    }
    m_Registry.ReadDWORD("AlwaysOnTop", &m_bAlwaysOnTop);
    m_Registry.ReadDWORD("AutoStart", &m_bAutoStart);
    m_Registry.ReadDWORD("AutoPopup", &m_bAutoPopup);
    m_Registry.ReadDWORD("TrayIconBlink", &m_bTrayIconBlink);
    m_Registry.ReadDWORD("Sound", &m_bSound);
    m_Registry.ReadDWORD("IsFirst", &m_bIsFirst);
    m_Registry.ReadDWORD("WinPosCx", &m_nWinPosCx);
    m_Registry.ReadDWORD("WinPosCy", &m_nWinPosCy);
    m_Registry.ReadDWORD("WinWidth", &m_nWinWidth);
    m_Registry.ReadDWORD("WinHeight", &m_nWinHeight);
    {
        std::lock_guard<std::recursive_mutex> lock(m_csStrings);
        m_Registry.ReadString("Lang", m_strLangFile);
        m_Registry.ReadString("CallbackNum", m_strCallbackNum);
    }
    m_Registry.ReadDWORD("AtCmdLog", &m_bAtCmdLog);

    // Both values go into locals first, so that an empty word, or a code that is not exactly ten
    // digits, leaves the default in place.
    CString word;
    if (m_Registry.ReadString("AccessWord", word) && !word.IsEmpty()) m_strAccessWord = word;
    CString code;
    if (m_Registry.ReadString("ServiceCode", code) && IsServiceCode(code)) m_strServiceCode = code;
    m_Registry.Close();
}

BOOL CGlobalConfig::Save(BOOL bTell) {
    // Non-volatile: the options must outlive the session.
    CString strLost;
    // Gathers the names of failed writes: when Sound and WinPosCx fail, strLost becomes "Sound,
    // WinPosCx". A failure does not stop the writes after it, and an empty strLost at the end
    // means that all went well.
    auto lost = [&](const char* pszName) {
        if (!strLost.IsEmpty()) strLost += ", ";
        strLost += pszName;
    };
    if (!m_Registry.CreateKey(HKEY_CURRENT_USER, kSettingsKey, REG_OPTION_NON_VOLATILE)) {
        strLost = "all";
    } else {
        const struct {
            const char* name;
            int value;
        } numbers[] = {{"AlwaysOnTop", m_bAlwaysOnTop},
                       {"AutoStart", m_bAutoStart},
                       {"AutoPopup", m_bAutoPopup},
                       {"TrayIconBlink", m_bTrayIconBlink},
                       {"Sound", m_bSound},
                       {"IsFirst", m_bIsFirst},
                       {"WinPosCx", m_nWinPosCx},
                       {"WinPosCy", m_nWinPosCy},
                       {"WinWidth", m_nWinWidth},
                       {"WinHeight", m_nWinHeight}};
        for (const auto& n : numbers)
            if (!m_Registry.WriteDWORD(n.name, n.value)) lost(n.name);
        {
            // This block gives the lock back before the message box below, which waits for the
            // user.
            std::lock_guard<std::recursive_mutex> lock(m_csStrings);
            if (!m_Registry.WriteString("Lang", m_strLangFile)) lost("Lang");
            if (!m_Registry.WriteString("CallbackNum", m_strCallbackNum)) lost("CallbackNum");
        }
        if (!m_Registry.WriteDWORD("AtCmdLog", m_bAtCmdLog)) lost("AtCmdLog");
        m_Registry.Close();
    }
    if (strLost.IsEmpty()) return TRUE;
    if (!bTell) return FALSE;
    MessageBoxA(nullptr,
                "Kevlon could not save its settings (" + strLost +
                    "). They keep their earlier values at the next start.",
                "Kevlon", MB_OK | MB_ICONERROR);
    return FALSE;
}

// The older registry key classes: one key under a remembered root (CRegistry), and keys
// below the settings key with numbers kept as decimal texts (CZDLRegistry).
#include "engine/unused/ZDLRegistry.h"

#include <cstdio>
#include <cstring>

namespace {

// Wraps a single registry key at a time and layers text and number access on top. The base class
// remembers the open handle together with its root and path, and refuses to create or open another
// key until Close has cleared them. The derived class turns a subname into a path under the
// current user's settings key, and its numbers pass through the string calls, so both share one
// storage form and the same limits.
const char kSettingsKey[] = "Software\\DIVEZUZOVOZED\\Kevlon";

bool IsPredefinedRoot(HKEY h) {
    return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE ||
           h == HKEY_USERS;
}

} // namespace

// ---- CRegistry ------------------------------------------------------------------------

BOOL CRegistry::Create(HKEY hRoot, LPCSTR pszKey) {
    // One key per object: Close must succeed before another can be created or opened.
    if (m_hKey) return FALSE;
    // A local handle keeps the members unchanged when the call fails.
    HKEY h = nullptr;
    if (RegCreateKeyExA(hRoot, pszKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return FALSE;
    m_hKey = h;
    m_hRoot = hRoot;
    m_strKey = pszKey;
    return TRUE;
}

BOOL CRegistry::Open(HKEY hRoot, LPCSTR pszKey, REGSAM sam) {
    if (m_hKey) return FALSE;
    HKEY h = nullptr;
    if (RegOpenKeyExA(hRoot, pszKey, 0, sam, &h) != ERROR_SUCCESS) return FALSE;
    m_hKey = h;
    m_hRoot = hRoot;
    m_strKey = pszKey;
    return TRUE;
}

BOOL CRegistry::Close() {
    if (!m_hKey) return FALSE;
    // Predefined roots are not closed, just forgotten. If closing a real key fails, the members
    // stay, so Close can be tried again.
    if (!IsPredefinedRoot(m_hKey) && RegCloseKey(m_hKey) != ERROR_SUCCESS) return FALSE;
    m_hKey = nullptr;
    m_hRoot = nullptr;
    m_strKey.Empty();
    return TRUE;
}

BOOL CRegistry::QueryValue(LPCSTR pszName, LPDWORD pdwType, LPBYTE pData, LPDWORD pcbData) {
    if (!m_hKey) return FALSE;
    return RegQueryValueExA(m_hKey, pszName, nullptr, pdwType, pData, pcbData) == ERROR_SUCCESS;
}

BOOL CRegistry::SetValue(LPCSTR pszName, DWORD dwType, const BYTE* pData, DWORD cbData) {
    if (!m_hKey) return FALSE;
    return RegSetValueExA(m_hKey, pszName, 0, dwType, pData, cbData) == ERROR_SUCCESS;
}

BOOL CRegistry::DeleteValue(LPCSTR pszName) {
    if (!m_hKey) return FALSE;
    return RegDeleteValueA(m_hKey, pszName) == ERROR_SUCCESS;
}

BOOL CRegistry::DeleteKey(HKEY hRoot, LPCSTR pszKey) {
    // An empty path is refused, so the call cannot be aimed at the root itself.
    if (!hRoot || !pszKey || !*pszKey) return FALSE;
    return RegDeleteKeyA(hRoot, pszKey) == ERROR_SUCCESS;
}

// Deletes by the remembered root and path; the handle stays open and Close is still due.
BOOL CRegistry::DeleteKey() {
    if (!m_hKey) return FALSE;
    return RegDeleteKeyA(m_hRoot, m_strKey) == ERROR_SUCCESS;
}

// ---- CZDLRegistry ---------------------------------------------------------------------

CString CZDLRegistry::KeyPath(LPCSTR pszSubName) {
    CString path(kSettingsKey);
    // Null or empty means the settings key itself; "Modem" would give the settings key followed by
    // "\Modem".
    if (pszSubName && *pszSubName) path += CString("\\") + pszSubName;
    return path;
}

BOOL CZDLRegistry::Create(LPCSTR pszSubName) {
    return CRegistry::Create(HKEY_CURRENT_USER, KeyPath(pszSubName));
}

BOOL CZDLRegistry::Open(LPCSTR pszSubName) {
    // This handle can only query, so the write calls need a key obtained through Create, which
    // also opens an existing one.
    return CRegistry::Open(HKEY_CURRENT_USER, KeyPath(pszSubName), KEY_QUERY_VALUE);
}

BOOL CZDLRegistry::WriteString(LPCSTR pszName, LPCSTR pszValue) {
    if (!pszName || !*pszName) return FALSE;
    // A null value is stored as an empty text.
    const char* text = pszValue ? pszValue : "";
    return SetValue(pszName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                    static_cast<DWORD>(std::strlen(text)));
}

BOOL CZDLRegistry::ReadString(LPCSTR pszName, CString& str) {
    if (!pszName || !*pszName) return FALSE;
    // A value longer than 256 bytes does not fit: the read fails and str is emptied.
    char buf[256] = {};
    DWORD size = sizeof buf, type = 0;
    if (!QueryValue(pszName, &type, reinterpret_cast<BYTE*>(buf), &size) || type != REG_SZ) {
        str.Empty();
        return FALSE;
    }
    // The length comes from the byte count, matching WriteString, which stores no terminator.
    str = CString(buf, static_cast<int>(size));
    return TRUE;
}

BOOL CZDLRegistry::WriteInt(LPCSTR pszName, int nValue) {
    // The longest number, -2147483648, takes 11 characters and a terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", nValue);
    return WriteString(pszName, text);
}

// Failure sets nValue to 0, so the return value alone tells a stored 0 from a missing one.
BOOL CZDLRegistry::ReadInt(LPCSTR pszName, int& nValue) {
    CString text;
    if (!ReadString(pszName, text) || std::sscanf(text, "%d", &nValue) != 1) {
        nValue = 0;
        return FALSE;
    }
    return TRUE;
}

#include "engine/RegistryEx.h"

#include "plat/files.h"
#include "plat/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kStringBuffer = 200; // ReadString
constexpr DWORD kNameBuffer = 200;   // EnumSubKeys / EnumValues
const char kSettingsKey[] = "Software\\DIVEZUZOVOZED\\Kevlon";

bool IsPredefinedRoot(HKEY h) {
    return h == HKEY_CLASSES_ROOT || h == HKEY_CURRENT_USER || h == HKEY_LOCAL_MACHINE ||
           h == HKEY_USERS;
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

} // namespace

void ReportRegError(DWORD dwError, LPCSTR pszCall, LPCSTR pszFile, int nLine) {
    char caption[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), caption, sizeof caption, nullptr);
    CString text;
    text.Format("%u %s\n%s %u", static_cast<unsigned>(dwError), pszCall ? pszCall : "",
                pszFile ? pszFile : "", static_cast<unsigned>(nLine));
    MessageBoxA(nullptr, text, caption, MB_OK | MB_ICONINFORMATION);
}

// ---- CRegistryEx ----------------------------------------------------------------------

CRegistryEx::CRegistryEx(HKEY hRoot) : m_hKey(hRoot) {}

CRegistryEx::~CRegistryEx() {
    Close();
}

BOOL CRegistryEx::CreateKey(HKEY hRoot, LPCSTR pszKey, DWORD dwOptions) {
    m_lResult = RegCreateKeyExA(hRoot, pszKey, 0, nullptr, dwOptions, KEY_ALL_ACCESS, nullptr,
                                &m_hKey, nullptr);
    m_dwType = 0;
    m_dwSize = 0;
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryEx::Open(HKEY hRoot, LPCSTR pszKey) {
    m_strKey = pszKey;
    m_lResult = RegOpenKeyExA(hRoot, pszKey, 0, KEY_ALL_ACCESS, &m_hKey);
    m_dwType = 0;
    m_dwSize = 0;
    return m_lResult == ERROR_SUCCESS;
}

void CRegistryEx::Close() {
    if (!m_hKey) return;
    // The root the object was built with is not ours to close.
    if (!IsPredefinedRoot(m_hKey)) RegCloseKey(m_hKey);
    m_hKey = nullptr;
}

BOOL CRegistryEx::ReadDWORD(LPCSTR pszName, int* pnValue) {
    int value = *pnValue;
    DWORD size = sizeof value;
    m_lResult = RegQueryValueExA(m_hKey, pszName, nullptr, &m_dwType,
                                 reinterpret_cast<BYTE*>(&value), &size);
    m_dwSize = size;
    if (m_lResult != ERROR_SUCCESS) return FALSE;
    *pnValue = value;
    return TRUE;
}

BOOL CRegistryEx::WriteDWORD(LPCSTR pszName, int nValue) {
    m_lResult = RegSetValueExA(m_hKey, pszName, 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&nValue), sizeof nValue);
    m_dwType = REG_DWORD;
    m_dwSize = sizeof nValue;
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryEx::ReadString(LPCSTR pszName, CString& str) {
    char buf[kStringBuffer] = {};
    DWORD size = kStringBuffer;
    m_lResult =
        RegQueryValueExA(m_hKey, pszName, nullptr, &m_dwType, reinterpret_cast<BYTE*>(buf), &size);
    m_dwSize = size;
    if (m_lResult != ERROR_SUCCESS) return FALSE;
    // A value that fills the whole buffer has no terminator: take its bytes up to the end.
    str = CString(buf, static_cast<int>(size < kStringBuffer ? size : kStringBuffer));
    return TRUE;
}

BOOL CRegistryEx::WriteString(LPCSTR pszName, LPCSTR pszValue) {
    const DWORD size = static_cast<DWORD>(std::strlen(pszValue ? pszValue : "") + 1);
    m_lResult = RegSetValueExA(m_hKey, pszName, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(pszValue ? pszValue : ""), size);
    m_dwType = REG_SZ;
    m_dwSize = size;
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryEx::EnumNames(LPCSTR pszKey, CStringArray& arr, bool bValues) {
    HKEY hKey = nullptr;
    m_lResult = RegOpenKeyExA(m_hKey, pszKey, 0, KEY_READ, &hKey);
    if (m_lResult != ERROR_SUCCESS) return FALSE;
    DWORD count = 0;
    m_lResult =
        RegQueryInfoKeyA(hKey, nullptr, nullptr, nullptr, bValues ? nullptr : &count, nullptr,
                         nullptr, bValues ? &count : nullptr, nullptr, nullptr, nullptr, nullptr);
    if (m_lResult != ERROR_SUCCESS) {
        RegCloseKey(hKey);
        return FALSE;
    }
    arr.RemoveAll();
    for (DWORD i = 0; i < count; ++i) {
        char name[kNameBuffer];
        DWORD cch = kNameBuffer;
        m_lResult = bValues
                        ? RegEnumValueA(hKey, i, name, &cch, nullptr, nullptr, nullptr, nullptr)
                        : RegEnumKeyExA(hKey, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (m_lResult != ERROR_SUCCESS) {
            ReportRegError(static_cast<DWORD>(m_lResult), bValues ? "RegEnumValue" : "RegEnumKeyEx",
                           BaseName(__FILE__), __LINE__);
            RegCloseKey(hKey);
            return FALSE;
        }
        arr.Add(CString(name));
    }
    RegCloseKey(hKey);
    return TRUE;
}

BOOL CRegistryEx::EnumSubKeys(LPCSTR pszKey, CStringArray& arr) {
    return EnumNames(pszKey, arr, false);
}

CString CRegistryEx::FindKeyByValue(LPCSTR pszKey, LPCSTR pszValueName, LPCSTR pszWanted) {
    CString value;
    {
        CRegistryEx key(m_hKey);
        if (key.Open(m_hKey, pszKey)) key.ReadString(pszValueName, value);
    }
    CString wanted(pszWanted);
    value.MakeUpper();
    wanted.MakeUpper();
    if (value == wanted) return CString(pszKey);

    CStringArray subKeys;
    if (!EnumSubKeys(pszKey, subKeys) || subKeys.GetSize() == 0) return CString();
    CString found;
    for (INT_PTR i = 0; i < subKeys.GetSize() && found.IsEmpty(); ++i) {
        CString path = CString(pszKey) + "\\" + subKeys[i];
        CStringArray probe;
        if (EnumSubKeys(path, probe)) found = FindKeyByValue(path, pszValueName, pszWanted);
    }
    return found;
}

// ---- CRegistry ------------------------------------------------------------------------

BOOL CRegistry::Create(HKEY hRoot, LPCSTR pszKey) {
    if (m_hKey) return FALSE;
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
    if (!hRoot || !pszKey || !*pszKey) return FALSE;
    return RegDeleteKeyA(hRoot, pszKey) == ERROR_SUCCESS;
}

BOOL CRegistry::DeleteKey() {
    if (!m_hKey) return FALSE;
    return RegDeleteKeyA(m_hRoot, m_strKey) == ERROR_SUCCESS;
}

// ---- CZDLRegistry ---------------------------------------------------------------------

CString CZDLRegistry::KeyPath(LPCSTR pszSubName) {
    CString path(kSettingsKey);
    if (pszSubName && *pszSubName) path += CString("\\") + pszSubName;
    return path;
}

BOOL CZDLRegistry::Create(LPCSTR pszSubName) {
    return CRegistry::Create(HKEY_CURRENT_USER, KeyPath(pszSubName));
}

BOOL CZDLRegistry::Open(LPCSTR pszSubName) {
    return CRegistry::Open(HKEY_CURRENT_USER, KeyPath(pszSubName), KEY_QUERY_VALUE);
}

BOOL CZDLRegistry::WriteString(LPCSTR pszName, LPCSTR pszValue) {
    if (!pszName || !*pszName) return FALSE;
    const char* text = pszValue ? pszValue : "";
    return SetValue(pszName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                    static_cast<DWORD>(std::strlen(text)));
}

BOOL CZDLRegistry::ReadString(LPCSTR pszName, CString& str) {
    if (!pszName || !*pszName) return FALSE;
    char buf[256] = {};
    DWORD size = sizeof buf, type = 0;
    if (!QueryValue(pszName, &type, reinterpret_cast<BYTE*>(buf), &size) || type != REG_SZ) {
        str.Empty();
        return FALSE;
    }
    str = CString(buf, static_cast<int>(size));
    return TRUE;
}

BOOL CZDLRegistry::WriteInt(LPCSTR pszName, int nValue) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", nValue);
    return WriteString(pszName, text);
}

BOOL CZDLRegistry::ReadInt(LPCSTR pszName, int& nValue) {
    CString text;
    if (!ReadString(pszName, text) || std::sscanf(text, "%d", &nValue) != 1) {
        nValue = 0;
        return FALSE;
    }
    return TRUE;
}

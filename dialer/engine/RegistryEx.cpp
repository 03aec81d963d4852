/*
 * Wraps one registry key handle for reading and writing values, listing names and searching a
 * subtree. An object starts on a root handle, Open or CreateKey replaces it with a real key, and
 * the value methods then work on that key until Close or the destructor gives it up. Each registry
 * call leaves its result in m_lResult, and the value methods also record type and size. The search
 * in FindKeyByValue calls itself for each level and relies on EnumSubKeys for the names below a
 * key.
 */
#include "engine/RegistryEx.h"

#include "plat/files.h"
#include "plat/msgbox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr DWORD kStringBuffer = 200; // ReadString
// Room for 199 characters and the terminator. A longer name makes the enumeration fail with
// ERROR_MORE_DATA.
constexpr DWORD kNameBuffer = 200;   // EnumSubKeys / EnumValues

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
    // Starts empty so that an error code without a system text still gives a valid, empty caption.
    char caption[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, dwError,
                   MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), caption, sizeof caption, nullptr);
    CString text;
    text.Format("%u %s\n%s %u", static_cast<unsigned>(dwError), pszCall ? pszCall : "",
                pszFile ? pszFile : "", static_cast<unsigned>(nLine));
    // The box is modal: the calling thread waits here until the user closes it.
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
    // The new handle replaces the one in m_hKey, so a key opened earlier must be closed first.
    // Full access is requested, so the call fails for an account that may only read the key.
    m_lResult = RegOpenKeyExA(hRoot, pszKey, 0, KEY_ALL_ACCESS, &m_hKey);
    m_dwType = 0;
    m_dwSize = 0;
    return m_lResult == ERROR_SUCCESS;
}

void CRegistryEx::Close() {
    if (!m_hKey) return;
    // The root the object was built with is not ours to close.
    if (!IsPredefinedRoot(m_hKey)) RegCloseKey(m_hKey);
    // Clearing the handle makes a second Close, such as the one in the destructor, do nothing.
    m_hKey = nullptr;
}

BOOL CRegistryEx::ReadDWORD(LPCSTR pszName, int* pnValue) {
    // Works on a copy, so the caller's value survives a failed read and can serve as the default.
    // A value longer than four bytes fails; the type is not checked but is left in m_dwType.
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
    // For a value that is too long this is the size it needs, although the read itself fails.
    m_dwSize = size;
    if (m_lResult != ERROR_SUCCESS) return FALSE;
    // A value that fills the whole buffer has no terminator: take its bytes up to the end.
    str = CString(buf, static_cast<int>(size < kStringBuffer ? size : kStringBuffer));
    return TRUE;
}

BOOL CRegistryEx::WriteString(LPCSTR pszName, LPCSTR pszValue) {
    // The stored size counts the terminator: "abc" takes 4 bytes, and a null pointer is stored as
    // an empty text of 1 byte.
    const DWORD size = static_cast<DWORD>(std::strlen(pszValue ? pszValue : "") + 1);
    m_lResult = RegSetValueExA(m_hKey, pszName, 0, REG_SZ,
                               reinterpret_cast<const BYTE*>(pszValue ? pszValue : ""), size);
    m_dwType = REG_SZ;
    m_dwSize = size;
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryEx::EnumNames(LPCSTR pszKey, CStringArray& arr, bool bValues) {
    HKEY hKey = nullptr;
    // A separate handle, opened relative to m_hKey, so the object stays on its own key.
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
    // Emptied only once the key is open and counted, so an earlier failure keeps the old names. A
    // failure inside the loop leaves the names read so far.
    arr.RemoveAll();
    for (DWORD i = 0; i < count; ++i) {
        char name[kNameBuffer];
        // Must be set again for each name, because the call replaces it with the length of the
        // name it returned.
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
    // A key or value that cannot be read compares as empty text, so pszWanted should not be empty.
    if (value == wanted) return CString(pszKey);

    CStringArray subKeys;
    if (!EnumSubKeys(pszKey, subKeys) || subKeys.GetSize() == 0) return CString();
    CString found;
    for (INT_PTR i = 0; i < subKeys.GetSize() && found.IsEmpty(); ++i) {
        CString path = CString(pszKey) + "\\" + subKeys[i];
        CStringArray probe;
        // The probe only tests whether the subkey can be listed; its names are dropped and read
        // again by the recursive call. A subkey that fails the test is skipped together with
        // everything below it.
        if (EnumSubKeys(path, probe)) found = FindKeyByValue(path, pszValueName, pszWanted);
    }
    return found;
}

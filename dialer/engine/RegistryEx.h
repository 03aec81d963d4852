// The registry key wrapper of the settings and the modem lookup.
#pragma once

#include "plat/classlib.h"
#include "plat/registry.h"
#include "plat/win_types.h"

// Shows the registry failure `dwError` of call `pszCall` (message box, information icon).
void ReportRegError(DWORD dwError, LPCSTR pszCall, LPCSTR pszFile, int nLine);

class CRegistryEx : public CObject {
public:
    explicit CRegistryEx(HKEY hRoot = HKEY_CURRENT_USER);
    ~CRegistryEx() override;

    // Creates or opens pszKey with all access. New keys are non-volatile unless the caller
    // asks for REG_OPTION_VOLATILE; an existing key keeps its kind.
    BOOL CreateKey(HKEY hRoot, LPCSTR pszKey, DWORD dwOptions = REG_OPTION_NON_VOLATILE);
    BOOL Open(HKEY hRoot, LPCSTR pszKey);
    void Close();

    BOOL ReadDWORD(LPCSTR pszName, int* pnValue);
    [[nodiscard]] BOOL WriteDWORD(LPCSTR pszName, int nValue);
    // Text of at most 200 bytes (a value of exactly 200 bytes needs no terminator).
    BOOL ReadString(LPCSTR pszName, CString& str);
    [[nodiscard]] BOOL WriteString(LPCSTR pszName, LPCSTR pszValue);

    BOOL EnumSubKeys(LPCSTR pszKey, CStringArray& arr);
    // Path of the first key at or below pszKey (pre-order) whose text value pszValueName
    // equals pszWanted, ignoring case; "" when none.
    CString FindKeyByValue(LPCSTR pszKey, LPCSTR pszValueName, LPCSTR pszWanted);

    LONG m_lResult = ERROR_SUCCESS;
    DWORD m_dwType = 0;
    DWORD m_dwSize = 0;
    HKEY m_hKey;
    CString m_strKey;

protected:
    // Names of the subkeys (bValues false) or of the values of a key under this one.
    BOOL EnumNames(LPCSTR pszKey, CStringArray& arr, bool bValues);
};

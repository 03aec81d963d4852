// Registry key wrappers: CRegistryEx (settings and the modem lookup), and the older
// CRegistry / CZDLRegistry classes that nothing builds any more.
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

    // ---- no caller in the program (unused/RegistryEx.cpp) ----
    BOOL OpenKey(HKEY hRoot, LPCSTR pszKey);
    BOOL OpenSubKey(LPCSTR pszSubKey);
    BOOL ValueExists(LPCSTR pszName);
    [[nodiscard]] LONG WriteValue(LPCSTR pszName, DWORD dwValue);
    [[nodiscard]] BOOL Write(LPCSTR pszName, CStringList& list);
    [[nodiscard]] BOOL Write(LPCSTR pszName, CByteArray& arr);
    [[nodiscard]] BOOL Write(LPCSTR pszName, CDWordArray& arr);
    [[nodiscard]] BOOL Write(LPCSTR pszName, CWordArray& arr);
    [[nodiscard]] BOOL Write(LPCSTR pszName, CStringArray& arr);
    [[nodiscard]] BOOL WriteRect(LPCSTR pszName, const RECT& rc);
    [[nodiscard]] BOOL WritePoint(LPCSTR pszName, const POINT& pt);
    BOOL ReadBytes(LPCSTR pszName, BYTE* pBuf, DWORD nSize);
    BOOL ReadValue(LPCSTR pszName, int* pnValue) { return ReadDWORD(pszName, pnValue); }
    BOOL Read(LPCSTR pszName, CStringList& list);
    BOOL Read(LPCSTR pszName, CByteArray& arr);
    BOOL Read(LPCSTR pszName, CDWordArray& arr);
    BOOL Read(LPCSTR pszName, CWordArray& arr);
    BOOL Read(LPCSTR pszName, CStringArray& arr);
    BOOL ReadRect(LPCSTR pszName, RECT& rc);
    BOOL ReadPoint(LPCSTR pszName, POINT& pt);
    BOOL DeleteValue(LPCSTR pszName);
    BOOL DeleteKey(HKEY hRoot, LPCSTR pszKey);
    BOOL EnumValues(LPCSTR pszKey, CStringArray& arr);

    LONG m_lResult = ERROR_SUCCESS;
    DWORD m_dwType = 0;
    DWORD m_dwSize = 0;
    HKEY m_hKey;
    CString m_strKey;

private:
    // Names of the subkeys (bValues false) or of the values of a key under this one.
    BOOL EnumNames(LPCSTR pszKey, CStringArray& arr, bool bValues);
    [[nodiscard]] BOOL WriteObject(LPCSTR pszName, CObject& obj);
    BOOL ReadObject(LPCSTR pszName, CObject& obj);
    template <class ARRAY> BOOL ReadArray(LPCSTR pszName, ARRAY& arr);
};

// Older key class: one key, opened or created under a remembered root.
class CRegistry {
public:
    CRegistry() = default;
    virtual ~CRegistry() = default; // the key is not closed here

    BOOL Create(HKEY hRoot, LPCSTR pszKey);
    BOOL Open(HKEY hRoot, LPCSTR pszKey, REGSAM sam);
    BOOL Close();
    BOOL QueryValue(LPCSTR pszName, LPDWORD pdwType, LPBYTE pData, LPDWORD pcbData);
    BOOL SetValue(LPCSTR pszName, DWORD dwType, const BYTE* pData, DWORD cbData);
    BOOL DeleteValue(LPCSTR pszName);
    BOOL DeleteKey(HKEY hRoot, LPCSTR pszKey);
    BOOL DeleteKey();

    HKEY m_hKey = nullptr;
    HKEY m_hRoot = nullptr;
    CString m_strKey;
};

// Keys below the settings key; numbers are kept as decimal texts.
class CZDLRegistry : public CRegistry {
public:
    BOOL Create(LPCSTR pszSubName);
    BOOL Open(LPCSTR pszSubName);
    BOOL WriteString(LPCSTR pszName, LPCSTR pszValue);
    BOOL ReadString(LPCSTR pszName, CString& str);
    BOOL WriteInt(LPCSTR pszName, int nValue);
    BOOL ReadInt(LPCSTR pszName, int& nValue);

private:
    static CString KeyPath(LPCSTR pszSubName);
};

// The older registry key classes, which nothing in the program builds any more.
#pragma once

#include "plat/classlib.h"
#include "plat/registry.h"
#include "plat/win_types.h"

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

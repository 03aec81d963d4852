// The registry key wrapper's members that nothing in the program calls: opens of a key and a
// subkey, value tests, collections, rectangles and points kept as serialized binary values,
// raw bytes, deletes and the value names of a key.
#pragma once

#include "engine/RegistryEx.h"

class CRegistryValues : public CRegistryEx {
public:
    using CRegistryEx::CRegistryEx;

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

private:
    [[nodiscard]] BOOL WriteObject(LPCSTR pszName, CObject& obj);
    BOOL ReadObject(LPCSTR pszName, CObject& obj);
    template <class ARRAY> BOOL ReadArray(LPCSTR pszName, ARRAY& arr);
};

// Opens, value tests, serialized collections, rectangles and points, raw bytes, deletes and
// value names of a registry key.
#include "engine/unused/RegistryValues.h"

#include <cstdlib>
#include <cstring>

namespace {

// Adds typed access on top of the registry key wrapper. Collections go through an MFC archive into
// a memory file and are stored as one REG_BINARY value; a rectangle or a point is packed into an
// array of five DWORDs and takes the same path. Most calls leave their outcome in m_lResult,
// m_dwType and m_dwSize, which the next call overwrites. Reads load into a temporary first, so a
// failed read leaves the caller's collection as it was.
constexpr DWORD kCollectionBuffer = 4096; // Read of a collection
constexpr UINT kGrowBytes = 16;
// After a rectangle or point call these replace the registry type in m_dwType.
constexpr DWORD kRectType = 1;
constexpr DWORD kPointType = 2;

} // namespace

// m_lResult is set on failure and keeps its earlier value on success, so the return value is what
// tells the outcome.
BOOL CRegistryValues::OpenKey(HKEY hRoot, LPCSTR pszKey) {
    LONG rc = RegOpenKeyExA(hRoot, pszKey, 0, KEY_ALL_ACCESS, &m_hKey);
    if (rc != ERROR_SUCCESS) m_lResult = rc;
    return rc == ERROR_SUCCESS;
}

BOOL CRegistryValues::OpenSubKey(LPCSTR pszSubKey) {
    // Opened into a local, so a failure leaves the current key in place.
    HKEY hSub = nullptr;
    m_lResult = RegOpenKeyExA(m_hKey, pszSubKey, 0, KEY_ALL_ACCESS, &hSub);
    if (m_lResult != ERROR_SUCCESS) return FALSE;
    m_hKey = hSub;
    return TRUE;
}

// Passing no data buffer asks for type and size alone; both are kept in the members.
BOOL CRegistryValues::ValueExists(LPCSTR pszName) {
    DWORD size = 0;
    m_lResult = RegQueryValueExA(m_hKey, pszName, nullptr, &m_dwType, nullptr, &size);
    m_dwSize = size;
    return m_lResult == ERROR_SUCCESS;
}

// Returns the registry's own code and leaves m_lResult untouched, unlike its neighbours.
LONG CRegistryValues::WriteValue(LPCSTR pszName, DWORD dwValue) {
    return RegSetValueExA(m_hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue),
                          sizeof dwValue);
}

BOOL CRegistryValues::WriteObject(LPCSTR pszName, CObject& obj) {
    CMemFile file(kGrowBytes);
    try {
        CArchive ar(&file, CArchive::store);
        obj.Serialize(ar);
        // Closing flushes the archive's buffer into the file; before that the length below would
        // be too short.
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        m_lResult = ERROR_NOT_ENOUGH_MEMORY;
        return FALSE;
    }
    const DWORD size = static_cast<DWORD>(file.GetLength());
    // Detach hands the buffer over, so it must be freed here, and the length has to be taken
    // beforehand.
    BYTE* data = file.Detach();
    m_lResult = RegSetValueExA(m_hKey, pszName, 0, REG_BINARY, data, size);
    std::free(data);
    m_dwType = REG_BINARY;
    m_dwSize = size;
    return m_lResult == ERROR_SUCCESS;
}

// A value above 4096 bytes fails, with the needed size in m_dwSize. A value of another type
// returns FALSE although m_lResult still says success.
BOOL CRegistryValues::ReadObject(LPCSTR pszName, CObject& obj) {
    BYTE buf[kCollectionBuffer];
    DWORD size = kCollectionBuffer;
    m_lResult = RegQueryValueExA(m_hKey, pszName, nullptr, &m_dwType, buf, &size);
    m_dwSize = size;
    if (m_lResult != ERROR_SUCCESS || m_dwType != REG_BINARY) return FALSE;
    CMemFile file(buf, size);
    try {
        CArchive ar(&file, CArchive::load);
        obj.Serialize(ar);
        ar.Close();
    } catch (CException* e) {
        e->Delete();
        m_lResult = ERROR_INVALID_DATA;
        return FALSE;
    }
    return TRUE;
}

// An array sized 5 gets at most five elements, and one that comes in empty stays empty, so callers
// must size it first.
template <class ARRAY> BOOL CRegistryValues::ReadArray(LPCSTR pszName, ARRAY& arr) {
    const INT_PTR before = arr.GetSize();
    ARRAY loaded;
    if (!ReadObject(pszName, loaded)) return FALSE;
    // The array keeps the element count it had before the call.
    arr.RemoveAll();
    arr.Append(loaded);
    arr.SetSize(before);
    return TRUE;
}

BOOL CRegistryValues::Write(LPCSTR pszName, CStringList& list) {
    return WriteObject(pszName, list);
}
BOOL CRegistryValues::Write(LPCSTR pszName, CByteArray& arr) {
    return WriteObject(pszName, arr);
}
BOOL CRegistryValues::Write(LPCSTR pszName, CDWordArray& arr) {
    return WriteObject(pszName, arr);
}
BOOL CRegistryValues::Write(LPCSTR pszName, CWordArray& arr) {
    return WriteObject(pszName, arr);
}
BOOL CRegistryValues::Write(LPCSTR pszName, CStringArray& arr) {
    return WriteObject(pszName, arr);
}

// Unlike the arrays, the list takes over all stored elements, whatever its length was before.
BOOL CRegistryValues::Read(LPCSTR pszName, CStringList& list) {
    CStringList loaded;
    if (!ReadObject(pszName, loaded)) return FALSE;
    list.RemoveAll();
    list.AddTail(&loaded);
    return TRUE;
}
BOOL CRegistryValues::Read(LPCSTR pszName, CByteArray& arr) {
    return ReadArray(pszName, arr);
}
BOOL CRegistryValues::Read(LPCSTR pszName, CDWordArray& arr) {
    return ReadArray(pszName, arr);
}
BOOL CRegistryValues::Read(LPCSTR pszName, CWordArray& arr) {
    return ReadArray(pszName, arr);
}
BOOL CRegistryValues::Read(LPCSTR pszName, CStringArray& arr) {
    return ReadArray(pszName, arr);
}

// The stored order is top, bottom, left, right, with the fifth element unused; ReadRect relies on
// the same order. A negative coordinate such as -10 is stored as 0xFFFFFFF6 and cast back on
// reading.
BOOL CRegistryValues::WriteRect(LPCSTR pszName, const RECT& rc) {
    CDWordArray arr;
    arr.SetSize(5);
    arr[0] = static_cast<DWORD>(rc.top);
    arr[1] = static_cast<DWORD>(rc.bottom);
    arr[2] = static_cast<DWORD>(rc.left);
    arr[3] = static_cast<DWORD>(rc.right);
    BOOL ok = Write(pszName, arr);
    m_dwType = kRectType;
    return ok;
}

BOOL CRegistryValues::WritePoint(LPCSTR pszName, const POINT& pt) {
    CDWordArray arr;
    arr.SetSize(5);
    arr[0] = static_cast<DWORD>(pt.x);
    arr[1] = static_cast<DWORD>(pt.y);
    BOOL ok = Write(pszName, arr);
    m_dwType = kPointType;
    return ok;
}

BOOL CRegistryValues::ReadRect(LPCSTR pszName, RECT& rc) {
    CDWordArray arr;
    // Required: Read keeps the element count, so without this the array would stay empty and
    // arr[0] would be out of range.
    arr.SetSize(5);
    if (!Read(pszName, arr)) return FALSE;
    rc.top = static_cast<LONG>(arr[0]);
    rc.bottom = static_cast<LONG>(arr[1]);
    rc.left = static_cast<LONG>(arr[2]);
    rc.right = static_cast<LONG>(arr[3]);
    m_dwType = kRectType;
    // Four coordinates of 4 bytes, in place of the serialized size.
    m_dwSize = 16;
    return TRUE;
}

BOOL CRegistryValues::ReadPoint(LPCSTR pszName, POINT& pt) {
    CDWordArray arr;
    arr.SetSize(5);
    if (!Read(pszName, arr)) return FALSE;
    pt.x = static_cast<LONG>(arr[0]);
    pt.y = static_cast<LONG>(arr[1]);
    m_dwType = kPointType;
    m_dwSize = 8;
    return TRUE;
}

// nSize is the buffer's capacity; m_dwSize then holds the bytes read, or the size needed when the
// buffer was too small.
BOOL CRegistryValues::ReadBytes(LPCSTR pszName, BYTE* pBuf, DWORD nSize) {
    DWORD size = nSize;
    m_lResult = RegQueryValueExA(m_hKey, pszName, nullptr, &m_dwType, pBuf, &size);
    m_dwSize = size;
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryValues::DeleteValue(LPCSTR pszName) {
    m_lResult = RegDeleteValueA(m_hKey, pszName);
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryValues::DeleteKey(HKEY hRoot, LPCSTR pszKey) {
    m_lResult = RegDeleteKeyA(hRoot, pszKey);
    return m_lResult == ERROR_SUCCESS;
}

BOOL CRegistryValues::EnumValues(LPCSTR pszKey, CStringArray& arr) {
    return EnumNames(pszKey, arr, true);
}

// The registry: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER (and HKEY_CLASSES_ROOT, HKEY_USERS as
// separate roots) kept in one SQLite file of the machine root.
//
// Key and value names are case-insensitive (ASCII letters; CP949 double-byte characters are
// compared byte for byte) and keep their first spelling. Keys and values enumerate in the
// order they were created. Volatile keys live until the machine's registry "reboots"
// (a Linux boot or RebootMachineRegistry()). Several threads and processes may use the
// hive at once; every change is one transaction.
#pragma once

#include "plat/errors.h"
#include "plat/win_types.h"

#include <string>

#ifndef ERROR_REGISTRY_IO_FAILED
#define ERROR_REGISTRY_IO_FAILED 1016L
#endif

// Predefined roots. Never closed; never valid as a value of the handle table.
#define HKEY_CLASSES_ROOT                                                                          \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000000))))
#define HKEY_CURRENT_USER                                                                          \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000001))))
#define HKEY_LOCAL_MACHINE                                                                         \
    (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002))))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000003))))

// Value types.
#define REG_NONE 0ul
#define REG_SZ 1ul
#define REG_EXPAND_SZ 2ul
#define REG_BINARY 3ul
#define REG_DWORD 4ul
#define REG_DWORD_LITTLE_ENDIAN 4ul
#define REG_DWORD_BIG_ENDIAN 5ul
#define REG_LINK 6ul
#define REG_MULTI_SZ 7ul
#define REG_QWORD 11ul

// Access rights (the standard-rights bits are spelled out so as not to depend on other headers).
#define KEY_QUERY_VALUE 0x0001ul
#define KEY_SET_VALUE 0x0002ul
#define KEY_CREATE_SUB_KEY 0x0004ul
#define KEY_ENUMERATE_SUB_KEYS 0x0008ul
#define KEY_NOTIFY 0x0010ul
#define KEY_CREATE_LINK 0x0020ul
#define KEY_WOW64_64KEY 0x0100ul
#define KEY_WOW64_32KEY 0x0200ul
#define KEY_READ                                                                                   \
    ((0x00020000ul | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~0x00100000ul)
#define KEY_WRITE ((0x00020000ul | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~0x00100000ul)
#define KEY_EXECUTE (KEY_READ)
#define KEY_ALL_ACCESS                                                                             \
    ((0x001F0000ul | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |                        \
      KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &                                     \
     ~0x00100000ul)

// RegCreateKeyExA options and dispositions.
#define REG_OPTION_RESERVED 0x0ul
#define REG_OPTION_NON_VOLATILE 0x0ul
#define REG_OPTION_VOLATILE 0x1ul
#define REG_CREATED_NEW_KEY 1ul
#define REG_OPENED_EXISTING_KEY 2ul

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      PHKEY phkResult);
LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                        PHKEY phkResult, LPDWORD lpdwDisposition);
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegCloseKey(HKEY hKey);
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE* lpData, DWORD cbData);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                      LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                      LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                         LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                         LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                         LPDWORD lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);
LSTATUS RegFlushKey(HKEY hKey);

namespace plat {

// Linux path of the hive file of the current machine root.
std::string RegistryHivePath();

// Checks the hive file of the current machine root without changing it: false when it
// cannot be read as a hive or its pages are damaged (SQLite's words in *detail). A hive
// not made yet is sound.
bool RegistryHiveSound(std::string* detail = nullptr);

// Simulates a restart of the machine as far as the registry is concerned: every volatile
// key (with its subkeys and values) is gone, and handles to them report ERROR_KEY_DELETED.
void RebootMachineRegistry();

// Loads a small .reg-style text into the registry (non-volatile keys):
//   [HKEY_LOCAL_MACHINE\SYSTEM\Some\Key]     key, created when missing
//   [-HKEY_CURRENT_USER\Some\Key]            key deleted with its subkeys
//   "Name"="text"   @="text"                 REG_SZ (\\ and \" escapes), stored with its zero
//   "Name"=dword:0000000a                    REG_DWORD
//   "Name"=hex:01,02,ff                      REG_BINARY (lines may continue with a backslash)
//   "Name"=hex(7):41,00,00                   raw bytes of the given type
//   "Name"=-                                 value deleted
// Lines starting with ';' and the "REGEDIT4"/"Windows Registry Editor" header are skipped.
// Returns ERROR_SUCCESS, or the first error (ERROR_INVALID_DATA for a line it cannot read,
// with *badLine set to its 1-based number when given).
LONG RegistryImport(const std::string& text, int* badLine = nullptr);

} // namespace plat

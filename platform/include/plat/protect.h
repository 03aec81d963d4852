// Per-user data protection: CryptProtectData / CryptUnprotectData.
//
// A blob protected here can be unprotected only by the same user of the same machine
// root: the key is a random per-user key file under the machine root, readable by its
// owner only (created on first use), and the blob is sealed with authenticated
// encryption, so a changed blob or one sealed under another key fails to unprotect.
// The output buffers of both calls come from LocalAlloc: free them with LocalFree.
#pragma once

#include "plat/win_types.h"

#include <string>

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
using PDATA_BLOB = DATA_BLOB*;
using CRYPT_INTEGER_BLOB = DATA_BLOB;

struct CRYPTPROTECT_PROMPTSTRUCT {
    DWORD cbSize;
    DWORD dwPromptFlags;
    HWND hwndApp;
    LPCWSTR szPrompt;
};
using PCRYPTPROTECT_PROMPTSTRUCT = CRYPTPROTECT_PROMPTSTRUCT*;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

// Seals pDataIn for the current user. szDataDescr (may be null) travels inside the blob;
// pOptionalEntropy (may be null) must be given again to unprotect. pvReserved and
// pPromptStruct are not used. FALSE with the last error set on failure.
BOOL CryptProtectData(DATA_BLOB* pDataIn, LPCWSTR szDataDescr, DATA_BLOB* pOptionalEntropy,
                      PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                      DATA_BLOB* pDataOut);

// Opens a blob of CryptProtectData. A blob that was changed, is not a protected blob, was
// sealed under another key or with other entropy gives FALSE (ERROR_INVALID_DATA).
// *ppszDataDescr (when asked for) receives the description, freed with LocalFree.
BOOL CryptUnprotectData(DATA_BLOB* pDataIn, LPWSTR* ppszDataDescr, DATA_BLOB* pOptionalEntropy,
                        PVOID pvReserved, CRYPTPROTECT_PROMPTSTRUCT* pPromptStruct, DWORD dwFlags,
                        DATA_BLOB* pDataOut);

namespace plat {

// Path of the current user's protection key file (it may not exist yet).
std::string ProtectKeyPath();

} // namespace plat

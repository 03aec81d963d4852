// File version information: the version resource (VERSIONINFO of a resource script) of a
// resource module file, of a program or library, whose resources are the module
// "<file>.kres" beside it, or of a driver image, which carries that module in its section
// ".kevres". The block GetFileVersionInfoA fills is read with VerQueryValueA:
// "\" gives the VS_FIXEDFILEINFO, "\StringFileInfo\<block>\<name>" a text value (the
// script's values, whatever its block).
#pragma once

#include "plat/win_types.h"

#define VS_FFI_SIGNATURE 0xFEEF04BDL
#define VS_FFI_STRUCVERSION 0x00010000L

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

// Bytes of the file's version block; 0 with the last error ERROR_FILE_NOT_FOUND, or
// ERROR_RESOURCE_TYPE_NOT_FOUND when the file has no version resource. *handle = 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);
// Copies at most len bytes of the block into data.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD len, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* len);
#define GetFileVersionInfoSize GetFileVersionInfoSizeA
#define GetFileVersionInfo GetFileVersionInfoA
#define VerQueryValue VerQueryValueA

// The installation library's exports: install and remove the modem's drivers and tell
// whether they are installed, whether the modem is plugged in and which port is its.
// Every export works on the model chosen with UXP_bSetModelInformation.
#pragma once
#include "plat/win_types.h"

#if defined(CORVET64_BUILD)
#define CORVET64_API extern "C" __attribute__((visibility("default")))
#else
#define CORVET64_API extern "C"
#endif

CORVET64_API BOOL UXP_bSetModelInformation(DWORD nModel);
CORVET64_API BOOL UXP_bIsInstalled(DWORD* pState);
CORVET64_API BOOL UXP_bIsConnected();
CORVET64_API DWORD UXP_dwGetModemPort();
CORVET64_API DWORD UXP_dwGetSerialPort();
CORVET64_API BOOL UXP_Install(const char* pszFolder);
CORVET64_API int UXP_Uninstall(BOOL bDeleteFiles);
CORVET64_API void UXP_IgnoreHWSerialNumber(BOOL bIgnore, const char* pszVendorId,
                                           const char* pszProductId);
CORVET64_API BOOL UXP_bConfigOfDriverSigning(DWORD* pPolicy);

// What UXP_dwGetModemPort and UXP_dwGetSerialPort answer when no such port runs.
constexpr DWORD UXP_NO_PORT = 0xFFFF;

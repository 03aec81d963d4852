// Lookup of the modem's entry in the modem setup class of the registry: the friendly
// name under which the port and the dial-up device are addressed, and the driver
// version. Read only; the driver installation writes these values.
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

// The modem's "Model" value.
#define KEVLON_MODEM_MODEL "KYT_1x_usbmodem"

CString GetModemClassGuid();
CString FormatModemKeyIndex(int n);
CString GetModemKeyPath(int n);
CString GetRegString(LPCSTR pszSubKey, LPCSTR pszValue, LPCSTR pszDefault, HKEY hRoot);
CString GetModemName(int n);
int GetModemPortNumber(int n);
int FindModemIndex(CString strName);
CString GetModemDriverVersion(int n);
CString GetModemDriverVersionByName(CString strName);
CString GetModemFriendlyName(int nPort);
int FindModemPortLegacy();
int LogModemPort(CString strName);

// Platform id the lookup branches on; this system runs on the NT family. Tests may
// switch it to exercise the older layout.
extern DWORD g_dwModemPlatformId;

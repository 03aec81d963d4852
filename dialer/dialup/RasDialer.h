// The dial-up entry "QLM-8620" and the dialler: everything of the dialer that talks to the
// dial-up service.
#pragma once

#include "plat/classlib.h"
#include "plat/ras.h"
#include "plat/win_types.h"

// The dialer's one dial-up entry.
inline constexpr const char* kRasEntryName = "QLM-8620";
// Name part of the modem's dial-up device.
inline constexpr const char* kRasModemDeviceName = "KYT_1x_usbmodem";
// How long HangUp waits for the connection to leave the service's list.
inline constexpr DWORD kHangUpWaitMs = 30000;
// A whole dial, from RasDialA to "connected", takes at most this long; a dial loop stops
// waiting after it.
inline constexpr DWORD kDialTimeLimitMs = 120000;

// Results of RasEntryExists: only RAS_ENTRY_PRESENT means the entry is there.
enum : int {
    RAS_ENTRY_ABSENT = 0,
    RAS_ENTRY_PRESENT = 1,
};

// 1 when the default phone book holds an entry named exactly "QLM-8620"; 0 when it does
// not or the phone book cannot be listed; ERROR_OUTOFMEMORY (14) when the enumeration
// buffer cannot be allocated, which is a failure, not "exists".
int RasEntryExists();
// Writes the entry "QLM-8620" for the modem device strDeviceName (replacing it) and its
// dial parameters with the default access word. 1 on success, 0 after a message box.
BOOL CreateRasEntry(CString strDeviceName);
// Copies into pszName (at least 129 bytes) the first dial-up device whose name holds
// "KYT_1x_usbmodem"; leaves it as it is when there is none.
void FindRasModemDevice(char* pszName);

// Codes of the dialler's own.
#define RASDIALER_ENTRY_NOT_FOUND 807
#define RASDIALER_NO_ERROR_CODE 808

class CRasDialer {
public:
    CRasDialer();
    ~CRasDialer();

    // 183 and nothing written when strEntry exists; else the result of writing it.
    DWORD CreatePhoneBookEntry(CString strEntry, CString strDeviceType, CString strDeviceName,
                               DWORD dwNetProtocols, DWORD dwFramingProtocol,
                               CString strLocalPhoneNumber, CString strPhoneBook);
    // Starts an asynchronous dial; pfnNotify is called on a thread of the service.
    DWORD Dial(CString strEntry, RASDIALFUNC1 pfnNotify, CString strPhoneNumber,
               CString strUserName, CString strPassword, CString strDomain, CString strPhoneBook);
    // The state as a short text; 1 when final (*pbConnected 1 only for connected).
    BOOL GetConnectStatusText(CString& strText, int* pbConnected);
    // 1 and the handle of the last listed connection of strEntry (case ignored).
    BOOL FindConnection(CString strEntry, HRASCONN* phConn);
    // Ends the connection and waits (at most kHangUpWaitMs) until it has left the list.
    BOOL HangUp(CString strEntry);
    // "Fail to get error string" or the service's text, with the extended code.
    DWORD GetErrorText(DWORD dwError, DWORD dwExtendedError, CString& strText);

    // Entry and device operations without a caller in the program.
    DWORD GetEntryProperties(CString strEntry, RASENTRYA* pEntry, CString strPhoneBook);
    DWORD CopyEntryProperties(CString strSource, CString strTarget);
    DWORD SetEntryOption(CString strEntry, DWORD dwOptions, BOOL bSet, CString strPhoneBook);
    DWORD SetEntryValue(CString strEntry, DWORD dwValue, CString strPhoneBook);
    DWORD SetEntryAddresses(CString strEntry, int nType, BYTE a, BYTE b, BYTE c, BYTE d,
                            CString strPhoneBook);
    DWORD DialSync(CString strEntry, CString strPhoneNumber, CString strUserName,
                   CString strPassword, CString strDomain, CString strPhoneBook);
    DWORD DialNotifyWindow(CString strEntry, HWND hWnd, CString strPhoneNumber, CString strUserName,
                           CString strPassword, CString strDomain, CString strPhoneBook);
    DWORD GetLastErrorText(CString& strText);
    DWORD GetDeviceCount();
    BOOL GetDeviceInfo(int nIndex, CString& strName, CString& strType);
    BOOL ListModemDevices(CString* pNames);
    DWORD CountModemDevices();

    HRASCONN m_hRasConn;
    RASCONNSTATUSA m_RasConnStatus;

    // Resets m_RasConnStatus to zeros with dwSize 288.
    void ResetStatus();
};

// Dial-up networking: the phone book of dial-up entries, dialling, the list of live
// connections, their statistics, hang-up and error texts.
//
// The phone book is a file of the machine root shared by every process of the machine
// (the entries of all users of this stand-in; the "user's default phone book"). Entry
// names compare exactly (case counts). Dial parameters are kept with their entry; the
// password only sealed with the per-user data protection (protect.h), never in clear.
//
// A dial runs on a thread of the service. The entry's device chooses how:
//   - a device that leads to a tty (serial-port map: a COM name or an alias of one):
//     pppd with a chat script that dials the number;
//   - any other device: a port of an in-process driver, opened by the service itself,
//     which dials with AT commands and carries the data session over the port.
// Records keep the sizes of the 64-bit layout the callers pass in dwSize.
#pragma once

#include "plat/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

#define RAS_MaxEntryName 256
#define RAS_MaxDeviceType 16
#define RAS_MaxDeviceName 128
#define RAS_MaxPhoneNumber 128
#define RAS_MaxCallbackNumber 128
#define RAS_MaxAreaCode 10
#define RAS_MaxPadType 32
#define RAS_MaxX25Address 200
#define RAS_MaxFacilities 200
#define RAS_MaxUserData 200
#define RAS_MaxDnsSuffix 256
#define UNLEN 256
#define PWLEN 256
#define DNLEN 15
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

KEV_DECLARE_HANDLE(HRASCONN);
using LPHRASCONN = HRASCONN*;

enum RASCONNSTATE : DWORD {
    RASCS_OpenPort = 0,
    RASCS_PortOpened,
    RASCS_ConnectDevice,
    RASCS_DeviceConnected,
    RASCS_AllDevicesConnected,
    RASCS_Authenticate,
    RASCS_AuthNotify,
    RASCS_AuthRetry,
    RASCS_AuthCallback,
    RASCS_AuthChangePassword,
    RASCS_AuthProject,
    RASCS_AuthLinkSpeed,
    RASCS_AuthAck,
    RASCS_ReAuthenticate,
    RASCS_Authenticated,
    RASCS_PrepareForCallback,
    RASCS_WaitForModemReset,
    RASCS_WaitForCallback,
    RASCS_Projected,
    RASCS_StartAuthentication,
    RASCS_CallbackComplete,
    RASCS_LogonNetwork,
    RASCS_SubEntryConnected,
    RASCS_SubEntryDisconnected,
    RASCS_Interactive = 0x1000,
    RASCS_RetryAuthentication,
    RASCS_CallbackSetByCaller,
    RASCS_PasswordExpired,
    RASCS_Connected = 0x2000,
    RASCS_Disconnected,
};

// Window message of the window notifier (notifier type 0xFFFFFFFF): wParam the state,
// lParam the error code.
#define WM_RASDIALEVENT 0xCCCD

using RASDIALFUNC1 = void (*)(HRASCONN hrasconn, UINT unMsg, RASCONNSTATE rascs, DWORD dwError,
                              DWORD dwExtendedError);

// Entry options (dwfOptions).
#define RASEO_UseCountryAndAreaCodes 0x00000001
#define RASEO_SpecificIpAddr 0x00000002
#define RASEO_SpecificNameServers 0x00000004
#define RASEO_IpHeaderCompression 0x00000008
#define RASEO_RemoteDefaultGateway 0x00000010
#define RASEO_DisableLcpExtensions 0x00000020
#define RASEO_TerminalBeforeDial 0x00000040
#define RASEO_TerminalAfterDial 0x00000080
#define RASEO_ModemLights 0x00000100
#define RASEO_SwCompression 0x00000200
#define RASEO_RequireEncryptedPw 0x00000400
#define RASEO_RequireMsEncryptedPw 0x00000800
#define RASEO_RequireDataEncryption 0x00001000
#define RASEO_NetworkLogon 0x00002000
#define RASEO_UseLogonCredentials 0x00004000
#define RASEO_PromoteAlternates 0x00008000

#define RASNP_NetBEUI 0x00000001
#define RASNP_Ipx 0x00000002
#define RASNP_Ip 0x00000004

#define RASFP_Ppp 0x00000001
#define RASFP_Slip 0x00000002
#define RASFP_Ras 0x00000004

#define RASDT_Modem "modem"

// The records have the 4-byte packing of the platform's dial-up records.
#pragma pack(push, 4)

struct RASIPADDR {
    BYTE a, b, c, d;
};

struct RASENTRYNAMEA {
    DWORD dwSize;
    CHAR szEntryName[RAS_MaxEntryName + 1];
    DWORD dwFlags;
    CHAR szPhonebookPath[MAX_PATH + 1];
};
static_assert(sizeof(RASENTRYNAMEA) == 532);

struct RASENTRYA {
    DWORD dwSize;
    DWORD dwfOptions;
    DWORD dwCountryID;
    DWORD dwCountryCode;
    CHAR szAreaCode[RAS_MaxAreaCode + 1];
    CHAR szLocalPhoneNumber[RAS_MaxPhoneNumber + 1];
    DWORD dwAlternateOffset;
    RASIPADDR ipaddr;
    RASIPADDR ipaddrDns;
    RASIPADDR ipaddrDnsAlt;
    RASIPADDR ipaddrWins;
    RASIPADDR ipaddrWinsAlt;
    DWORD dwFrameSize;
    DWORD dwfNetProtocols;
    DWORD dwFramingProtocol;
    CHAR szScript[MAX_PATH];
    CHAR szAutodialDll[MAX_PATH];
    CHAR szAutodialFunc[MAX_PATH];
    CHAR szDeviceType[RAS_MaxDeviceType + 1];
    CHAR szDeviceName[RAS_MaxDeviceName + 1];
    CHAR szX25PadType[RAS_MaxPadType + 1];
    CHAR szX25Address[RAS_MaxX25Address + 1];
    CHAR szX25Facilities[RAS_MaxFacilities + 1];
    CHAR szX25UserData[RAS_MaxUserData + 1];
    DWORD dwChannels;
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwSubEntries;
    DWORD dwDialMode;
    DWORD dwDialExtraPercent;
    DWORD dwDialExtraSampleSeconds;
    DWORD dwHangUpExtraPercent;
    DWORD dwHangUpExtraSampleSeconds;
    DWORD dwIdleDisconnectSeconds;
    DWORD dwType;
    DWORD dwEncryptionType;
    DWORD dwCustomAuthKey;
    BYTE guidId[16];
    CHAR szCustomDialDll[MAX_PATH];
    DWORD dwVpnStrategy;
    DWORD dwfOptions2;
    DWORD dwfOptions3;
    CHAR szDnsSuffix[RAS_MaxDnsSuffix];
    DWORD dwTcpWindowSize;
    CHAR szPrerequisitePbk[MAX_PATH];
    CHAR szPrerequisiteEntry[RAS_MaxEntryName + 1];
    DWORD dwRedialCount;
    DWORD dwRedialPause;
};
static_assert(sizeof(RASENTRYA) == 2884);

struct RASDIALPARAMSA {
    DWORD dwSize;
    CHAR szEntryName[RAS_MaxEntryName + 1];
    CHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
    CHAR szCallbackNumber[RAS_MaxCallbackNumber + 1];
    CHAR szUserName[UNLEN + 1];
    CHAR szPassword[PWLEN + 1];
    CHAR szDomain[DNLEN + 1];
    DWORD dwSubEntry;
    ULONG_PTR dwCallbackId;
};
static_assert(sizeof(RASDIALPARAMSA) == 1064);

struct RASCONNSTATUSA {
    DWORD dwSize;
    RASCONNSTATE rasconnstate;
    DWORD dwError;
    CHAR szDeviceType[RAS_MaxDeviceType + 1];
    CHAR szDeviceName[RAS_MaxDeviceName + 1];
    CHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
};
static_assert(sizeof(RASCONNSTATUSA) == 288);

struct RASCONNA {
    DWORD dwSize;
    HRASCONN hrasconn;
    CHAR szEntryName[RAS_MaxEntryName + 1];
    CHAR szDeviceType[RAS_MaxDeviceType + 1];
    CHAR szDeviceName[RAS_MaxDeviceName + 1];
    CHAR szPhonebook[MAX_PATH];
    DWORD dwSubEntry;
    BYTE guidEntry[16];
    DWORD dwFlags;
    BYTE luid[8];
};
static_assert(sizeof(RASCONNA) == 708);

struct RASCONNW {
    DWORD dwSize;
    HRASCONN hrasconn;
    WCHAR szEntryName[RAS_MaxEntryName + 1];
    WCHAR szDeviceType[RAS_MaxDeviceType + 1];
    WCHAR szDeviceName[RAS_MaxDeviceName + 1];
    WCHAR szPhonebook[MAX_PATH];
    DWORD dwSubEntry;
    BYTE guidEntry[16];
    DWORD dwFlags;
    BYTE luid[8];
};

struct RASDEVINFOA {
    DWORD dwSize;
    CHAR szDeviceType[RAS_MaxDeviceType + 1];
    CHAR szDeviceName[RAS_MaxDeviceName + 1];
};
static_assert(sizeof(RASDEVINFOA) == 152);

// Counters of the whole connection.
struct RAS_STATS {
    DWORD dwSize;
    DWORD dwBytesXmited;
    DWORD dwBytesRcved;
    DWORD dwFramesXmited;
    DWORD dwFramesRcved;
    DWORD dwCrcErr;
    DWORD dwTimeoutErr;
    DWORD dwAlignmentErr;
    DWORD dwHardwareOverrunErr;
    DWORD dwFramingErr;
    DWORD dwBufferOverrunErr;
    DWORD dwCompressionRatioIn;
    DWORD dwCompressionRatioOut;
    DWORD dwBps;
    DWORD dwConnectDuration; // ms
};
static_assert(sizeof(RAS_STATS) == 60);

#pragma pack(pop)

struct RASDIALEXTENSIONS;

// Error codes of the service (texts from RasGetErrorStringA).
#define PENDING 600
#define ERROR_INVALID_PORT_HANDLE 601
#define ERROR_BUFFER_TOO_SMALL 603
#define ERROR_DEVICE_DOES_NOT_EXIST 608
#define ERROR_BUFFER_INVALID 610
#define ERROR_CANNOT_OPEN_PHONEBOOK 621
#define ERROR_CANNOT_LOAD_PHONEBOOK 622
#define ERROR_CANNOT_FIND_PHONEBOOK_ENTRY 623
#define ERROR_CANNOT_WRITE_PHONEBOOK 624
#define ERROR_USER_DISCONNECTION 631
#define ERROR_INVALID_SIZE 632
#define ERROR_PORT_NOT_AVAILABLE 633
#define ERROR_FROM_DEVICE 651
#define ERROR_DISCONNECTION 668
#define ERROR_LINE_BUSY 676
#define ERROR_NO_ANSWER 678
#define ERROR_NO_CARRIER 679
#define ERROR_NO_DIALTONE 680
#define ERROR_AUTHENTICATION_FAILURE 691
#define ERROR_HARDWARE_FAILURE 692
#define ERROR_PPP_TIMEOUT 718
#define ERROR_PPP_LCP_TERMINATED 734
#define ERROR_PPP_NOT_AVAILABLE 850 // the machine cannot run pppd (no /dev/ppp, no rights)
#define ERROR_PPP_PROGRAM_MISSING 851
#define ERROR_PPP_FAILED 852 // pppd ended with a status of its own
#define ERROR_INVALID_PHONE_NUMBER 853

// ---- phone book -----------------------------------------------------------------------------
// lpszPhonebook: NULL is the default (and only) phone book; any other path is refused with
// ERROR_CANNOT_OPEN_PHONEBOOK.

// Lists the entry names. *lpcb in: the buffer's size (dwSize of the first record must be
// 532); out: the size needed. ERROR_BUFFER_TOO_SMALL when the buffer cannot hold them all.
DWORD RasEnumEntriesA(LPCSTR reserved, LPCSTR lpszPhonebook, RASENTRYNAMEA* lpRasEntryName,
                      LPDWORD lpcb, LPDWORD lpcEntries);
// Creates or replaces an entry. ERROR_INVALID_NAME for an empty or bad name (control
// characters, '[' or ']', longer than 256), ERROR_INVALID_SIZE for a wrong dwSize.
DWORD RasSetEntryPropertiesA(LPCSTR lpszPhonebook, LPCSTR lpszEntry, RASENTRYA* lpRasEntry,
                             DWORD dwEntryInfoSize, LPBYTE lpbDeviceInfo, DWORD dwDeviceInfoSize);
// Reads an entry; with a null record or a too small *lpdwEntryInfoSize: the size needed and
// ERROR_BUFFER_TOO_SMALL.
DWORD RasGetEntryPropertiesA(LPCSTR lpszPhonebook, LPCSTR lpszEntry, RASENTRYA* lpRasEntry,
                             LPDWORD lpdwEntryInfoSize, LPBYTE lpbDeviceInfo,
                             LPDWORD lpdwDeviceInfoSize);
// 0 for a valid name that is free; ERROR_ALREADY_EXISTS when an entry has it;
// ERROR_INVALID_NAME for a bad name.
DWORD RasValidateEntryNameA(LPCSTR lpszPhonebook, LPCSTR lpszEntry);
// Removes an entry with its dial parameters; ERROR_CANNOT_FIND_PHONEBOOK_ENTRY when absent.
DWORD RasDeleteEntryA(LPCSTR lpszPhonebook, LPCSTR lpszEntry);
// Stores user name, domain, number and callback number with the entry szEntryName and,
// unless fRemovePassword, the password (sealed for the current user); with fRemovePassword
// the stored password is removed.
DWORD RasSetEntryDialParamsA(LPCSTR lpszPhonebook, RASDIALPARAMSA* lpRasDialParams,
                             BOOL fRemovePassword);
// Reads them back; *lpfPassword TRUE when a password was stored (and could be unsealed).
DWORD RasGetEntryDialParamsA(LPCSTR lpszPhonebook, RASDIALPARAMSA* lpRasDialParams,
                             LPBOOL lpfPassword);

// ---- devices --------------------------------------------------------------------------------
// The dial-up devices: every modem of the machine's modem class (its friendly name, type
// "modem"), then every port of the serial-port map without a modem (type "modem", the COM
// name). Same size protocol as RasEnumEntriesA; a null buffer with *lpcb 0 counts.
DWORD RasEnumDevicesA(RASDEVINFOA* lpRasDevInfo, LPDWORD lpcb, LPDWORD lpcDevices);

// ---- connections ----------------------------------------------------------------------------
// Starts a dial of lpRasDialParams->szEntryName. Notifier types: 0 with no notifier: the
// call returns when the dial has ended (0 connected, else the error); 1: RASDIALFUNC1
// called on a thread of the service for every state; 0xFFFFFFFF: WM_RASDIALEVENT posted to
// the HWND given as notifier. With a notifier the call returns at once with 0 and the
// handle, or with an error and *lphRasConn NULL when the dial cannot start (no entry, bad
// number, the machine cannot run the backend, the port is taken).
// A non-empty szPhoneNumber overrides the entry's number; an empty szUserName/szPassword
// takes the ones stored with the entry.
DWORD RasDialA(RASDIALEXTENSIONS* lpRasDialExtensions, LPCSTR lpszPhonebook,
               RASDIALPARAMSA* lpRasDialParams, DWORD dwNotifierType, LPVOID lpvNotifier,
               LPHRASCONN lphRasConn);
// The state of a connection (also of one that ended with an error, until it is hung up).
// ERROR_INVALID_HANDLE for an unknown handle; the record is then not changed.
DWORD RasGetConnectStatusA(HRASCONN hrasconn, RASCONNSTATUSA* lpRasConnStatus);
// The live connections: those dialling or connected, not yet gone. Size protocol as above
// (dwSize of the first record 708).
DWORD RasEnumConnectionsA(RASCONNA* lpRasConn, LPDWORD lpcb, LPDWORD lpcConnections);
// The same list with the names in UTF-16 (dwSize of the first record sizeof(RASCONNW)).
// Loading "rasapi32" finds it and RasGetConnectionStatistics by name.
DWORD RasEnumConnectionsW(RASCONNW* lpRasConn, LPDWORD lpcb, LPDWORD lpcConnections);
// Ends a connection and returns at once; the connection leaves the list when its line is
// down (bounded by the service's own time limits). ERROR_INVALID_HANDLE for an unknown
// handle. A handle stays valid for status queries until its teardown is over.
DWORD RasHangUpA(HRASCONN hrasconn);
// Counters of the whole connection: bytes, bit rate, connected time.
DWORD RasGetConnectionStatistics(HRASCONN hRasConn, RAS_STATS* lpStatistics);
// The text of an error code of the service into lpszString (at most cBufSize bytes with the
// terminator). ERROR_INVALID_PARAMETER, buffer untouched, for a code without text or a
// buffer too small.
DWORD RasGetErrorStringA(UINT uErrorValue, LPSTR lpszString, DWORD cBufSize);

namespace plat {

// The calls above go through one RasApi: the service, or a stand-in a test installs.
class RasApi {
public:
    virtual ~RasApi() = default;
    virtual DWORD EnumEntries(LPCSTR pbk, RASENTRYNAMEA* buf, LPDWORD cb, LPDWORD count) = 0;
    virtual DWORD SetEntryProperties(LPCSTR pbk, LPCSTR entry, RASENTRYA* e, DWORD cb) = 0;
    virtual DWORD GetEntryProperties(LPCSTR pbk, LPCSTR entry, RASENTRYA* e, LPDWORD cb) = 0;
    virtual DWORD ValidateEntryName(LPCSTR pbk, LPCSTR entry) = 0;
    virtual DWORD DeleteEntry(LPCSTR pbk, LPCSTR entry) = 0;
    virtual DWORD SetEntryDialParams(LPCSTR pbk, RASDIALPARAMSA* p, BOOL removePassword) = 0;
    virtual DWORD GetEntryDialParams(LPCSTR pbk, RASDIALPARAMSA* p, LPBOOL hasPassword) = 0;
    virtual DWORD EnumDevices(RASDEVINFOA* buf, LPDWORD cb, LPDWORD count) = 0;
    virtual DWORD Dial(LPCSTR pbk, RASDIALPARAMSA* p, DWORD notifierType, LPVOID notifier,
                       LPHRASCONN out) = 0;
    virtual DWORD GetConnectStatus(HRASCONN h, RASCONNSTATUSA* s) = 0;
    virtual DWORD EnumConnections(RASCONNA* buf, LPDWORD cb, LPDWORD count) = 0;
    virtual DWORD HangUp(HRASCONN h) = 0;
    virtual DWORD GetConnectionStatistics(HRASCONN h, RAS_STATS* s) = 0;
    virtual DWORD GetErrorString(UINT code, LPSTR buf, DWORD cb) = 0;
};

// Installs a stand-in for the service (tests); nullptr puts the service back.
void SetRasApi(RasApi* api);
RasApi& CurrentRasApi();

// The text of an error code, "" when the service has none.
std::string RasErrorText(DWORD code);

// Knobs of the service; each also reads a machine setting of the same name.
struct RasSettings {
    std::string pppdPath;          // "pppd": the pppd program (default: found on PATH, /usr/sbin)
    std::string chatPath;          // "chat": the chat program
    std::string pppDevice;         // "ppp_device": the kernel's PPP device, "/dev/ppp"
    std::string netStatsDir;       // "net_stats_dir": interface counters, "/sys/class/net"
    DWORD dialTimeoutMs = 90000;   // whole dial, from the start to connected
    DWORD answerTimeoutMs = 60000; // a modem command's reply (ATD waits this long)
    DWORD linkTimeoutMs = 10000;   // a step of the link negotiation
    DWORD escapeGuardMs = 1000;    // silence before and after "+++"
    DWORD keepAliveMs = 1000;      // echo request period of a data session
    int keepAliveMisses = 3;       // unanswered echo requests that end a session
};
RasSettings CurrentRasSettings();
// Overrides knobs for this process (tests); empty texts keep the setting or default.
void SetRasSettings(const RasSettings& settings);
void ResetRasSettings();

// Ends every connection now and waits for the service's threads (tests, process end).
void ShutdownRasService();

} // namespace plat

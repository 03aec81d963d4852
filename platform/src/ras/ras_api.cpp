// The dial-up calls, their texts and the service's knobs.
#include "platform/src/ras/backend.h"

#include "plat/errors.h"
#include "plat/machine.h"
#include "plat/ui/resources.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

namespace plat::ras {
// Defined in ras_service.cpp; the functions below reach the built-in service through these two.
RasApi& ServiceApi();
void ShutdownService();
} // namespace plat::ras

namespace plat {

namespace {

// Null means that calls go to the built-in service. The pointer is borrowed: whoever sets it must
// keep the object alive while calls may still use it.
std::atomic<RasApi*> g_api{nullptr};

std::mutex g_settingsMu;
RasSettings g_override;
bool g_overridden = false;

// Reads a setting in milliseconds as a decimal number. An empty value or one with trailing text
// gives def: "1500" gives 1500, while "30s" stops at the s and is dropped.
DWORD SettingMs(const char* key, DWORD def) {
    std::string v = MachineSetting(key);
    if (v.empty()) return def;
    char* end = nullptr;
    unsigned long n = std::strtoul(v.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<DWORD>(n) : def;
}

} // namespace

// Takes effect at the next call, as the Ras functions below ask CurrentRasApi anew; null brings
// the built-in service back. Calls already running stay with the object they began with.
void SetRasApi(RasApi* api) {
    g_api = api;
}

RasApi& CurrentRasApi() {
    // Loaded once, so the pointer tested is the pointer used even if SetRasApi runs in between.
    RasApi* api = g_api.load();
    return api ? *api : ras::ServiceApi();
}

// Goes to the built-in service even while SetRasApi has another in place. It waits for the dial
// threads to end, so it must not be called from a dial callback, which runs on one of them.
void ShutdownRasService() {
    ras::ShutdownService();
}

// Builds the settings in three layers: the defaults of RasSettings, then the machine settings,
// then what SetRasSettings stored. The result is a copy, so a later change does not reach a holder
// of it.
RasSettings CurrentRasSettings() {
    RasSettings s;
    s.pppdPath = MachineSetting("pppd");
    s.chatPath = MachineSetting("chat");
    s.pppDevice = MachineSetting("ppp_device", "/dev/ppp");
    s.netStatsDir = MachineSetting("net_stats_dir", "/sys/class/net");
    s.dialTimeoutMs = SettingMs("dial_timeout_ms", s.dialTimeoutMs);
    s.answerTimeoutMs = SettingMs("answer_timeout_ms", s.answerTimeoutMs);
    s.linkTimeoutMs = SettingMs("link_timeout_ms", s.linkTimeoutMs);
    std::lock_guard<std::mutex> g(g_settingsMu);
    if (g_overridden) {
        const RasSettings& o = g_override;
        // An empty string in the override lets the machine's value through.
        if (!o.pppdPath.empty()) s.pppdPath = o.pppdPath;
        if (!o.chatPath.empty()) s.chatPath = o.chatPath;
        if (!o.pppDevice.empty()) s.pppDevice = o.pppDevice;
        if (!o.netStatsDir.empty()) s.netStatsDir = o.netStatsDir;
        // Numbers have no such unset value and are always taken. An override that sets only
        // dialTimeoutMs therefore also puts the default answerTimeoutMs over the machine's; start
        // from CurrentRasSettings() to change a single one.
        s.dialTimeoutMs = o.dialTimeoutMs;
        s.answerTimeoutMs = o.answerTimeoutMs;
        s.linkTimeoutMs = o.linkTimeoutMs;
        // These three are not read from the machine settings, so only an override moves them from
        // their defaults.
        s.escapeGuardMs = o.escapeGuardMs;
        s.keepAliveMs = o.keepAliveMs;
        s.keepAliveMisses = o.keepAliveMisses;
    }
    return s;
}

void SetRasSettings(const RasSettings& settings) {
    std::lock_guard<std::mutex> g(g_settingsMu);
    g_override = settings;
    g_overridden = true;
}

void ResetRasSettings() {
    std::lock_guard<std::mutex> g(g_settingsMu);
    g_override = RasSettings();
    g_overridden = false;
}

// Empty for a code without a text; GetErrorString turns that into ERROR_INVALID_PARAMETER, so a
// new code needs a line here to become readable through RasGetErrorStringA.
std::string RasErrorText(DWORD code) {
    static const std::map<DWORD, const char*> texts = {
        {ERROR_INVALID_HANDLE, "The connection handle is not valid."},
        {ERROR_OUTOFMEMORY, "Not enough memory for the dial-up service."},
        {ERROR_INVALID_PARAMETER, "A parameter of the dial-up call is not valid."},
        {ERROR_INVALID_NAME, "The entry name is not valid."},
        {ERROR_ALREADY_EXISTS, "An entry of that name already exists."},
        {PENDING, "An operation is pending."},
        {ERROR_INVALID_PORT_HANDLE, "The port handle is not valid."},
        {ERROR_BUFFER_TOO_SMALL, "The buffer is too small."},
        {ERROR_DEVICE_DOES_NOT_EXIST, "The device does not exist."},
        {ERROR_BUFFER_INVALID, "The buffer is not valid."},
        {ERROR_CANNOT_OPEN_PHONEBOOK, "The phone book cannot be opened."},
        {ERROR_CANNOT_LOAD_PHONEBOOK, "The phone book cannot be read."},
        {ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, "The phone book entry cannot be found."},
        {ERROR_CANNOT_WRITE_PHONEBOOK, "The phone book cannot be written."},
        {ERROR_USER_DISCONNECTION, "The connection was ended by the user."},
        {ERROR_INVALID_SIZE, "The size given in the record is not valid."},
        {ERROR_PORT_NOT_AVAILABLE, "The port is already in use or cannot be opened."},
        {ERROR_FROM_DEVICE, "The modem reported an error."},
        {ERROR_DISCONNECTION, "The connection was closed."},
        {ERROR_LINE_BUSY, "The line is busy."},
        {ERROR_NO_ANSWER, "The remote computer did not answer."},
        {ERROR_NO_CARRIER, "There was no carrier."},
        {ERROR_NO_DIALTONE, "There was no dial tone."},
        {ERROR_AUTHENTICATION_FAILURE, "The remote computer refused the user name and password."},
        {ERROR_HARDWARE_FAILURE, "The modem did not respond."},
        {ERROR_PPP_TIMEOUT, "The remote computer stopped answering during the link set-up."},
        {ERROR_PPP_LCP_TERMINATED, "The link was ended by the remote computer."},
        {ERROR_PPP_NOT_AVAILABLE,
         "PPP cannot run on this machine (no /dev/ppp, or no permission to use it)."},
        {ERROR_PPP_PROGRAM_MISSING, "The pppd program is not installed."},
        {ERROR_PPP_FAILED, "pppd ended with an error."},
        {ERROR_INVALID_PHONE_NUMBER, "The phone number holds characters a dial cannot take."},
    };
    auto it = texts.find(code);
    return it == texts.end() ? std::string() : std::string(it->second);
}

} // namespace plat

// The calls below pass their arguments to CurrentRasApi() and ignore those the interface has no
// place for, here the first one.
DWORD RasEnumEntriesA(LPCSTR, LPCSTR lpszPhonebook, RASENTRYNAMEA* lpRasEntryName, LPDWORD lpcb,
                      LPDWORD lpcEntries) {
    return plat::CurrentRasApi().EnumEntries(lpszPhonebook, lpRasEntryName, lpcb, lpcEntries);
}

// The two unnamed arguments at the end are ignored, so only the entry record is stored.
DWORD RasSetEntryPropertiesA(LPCSTR lpszPhonebook, LPCSTR lpszEntry, RASENTRYA* lpRasEntry,
                             DWORD dwEntryInfoSize, LPBYTE, DWORD) {
    return plat::CurrentRasApi().SetEntryProperties(lpszPhonebook, lpszEntry, lpRasEntry,
                                                    dwEntryInfoSize);
}

DWORD RasGetEntryPropertiesA(LPCSTR lpszPhonebook, LPCSTR lpszEntry, RASENTRYA* lpRasEntry,
                             LPDWORD lpdwEntryInfoSize, LPBYTE, LPDWORD lpdwDeviceInfoSize) {
    // No device block is handed out, so its size is reported as 0, whatever the call itself
    // returns.
    if (lpdwDeviceInfoSize) *lpdwDeviceInfoSize = 0;
    return plat::CurrentRasApi().GetEntryProperties(lpszPhonebook, lpszEntry, lpRasEntry,
                                                    lpdwEntryInfoSize);
}

DWORD RasValidateEntryNameA(LPCSTR lpszPhonebook, LPCSTR lpszEntry) {
    return plat::CurrentRasApi().ValidateEntryName(lpszPhonebook, lpszEntry);
}

DWORD RasDeleteEntryA(LPCSTR lpszPhonebook, LPCSTR lpszEntry) {
    return plat::CurrentRasApi().DeleteEntry(lpszPhonebook, lpszEntry);
}

DWORD RasSetEntryDialParamsA(LPCSTR lpszPhonebook, RASDIALPARAMSA* lpRasDialParams,
                             BOOL fRemovePassword) {
    return plat::CurrentRasApi().SetEntryDialParams(lpszPhonebook, lpRasDialParams,
                                                    fRemovePassword);
}

DWORD RasGetEntryDialParamsA(LPCSTR lpszPhonebook, RASDIALPARAMSA* lpRasDialParams,
                             LPBOOL lpfPassword) {
    return plat::CurrentRasApi().GetEntryDialParams(lpszPhonebook, lpRasDialParams, lpfPassword);
}

DWORD RasEnumDevicesA(RASDEVINFOA* lpRasDevInfo, LPDWORD lpcb, LPDWORD lpcDevices) {
    return plat::CurrentRasApi().EnumDevices(lpRasDevInfo, lpcb, lpcDevices);
}

// The extensions are ignored. With dwNotifierType 0 the built-in service blocks until the link is
// up or the attempt is over; otherwise it returns once the dial thread is started.
DWORD RasDialA(RASDIALEXTENSIONS*, LPCSTR lpszPhonebook, RASDIALPARAMSA* lpRasDialParams,
               DWORD dwNotifierType, LPVOID lpvNotifier, LPHRASCONN lphRasConn) {
    return plat::CurrentRasApi().Dial(lpszPhonebook, lpRasDialParams, dwNotifierType, lpvNotifier,
                                      lphRasConn);
}

DWORD RasGetConnectStatusA(HRASCONN hrasconn, RASCONNSTATUSA* lpRasConnStatus) {
    return plat::CurrentRasApi().GetConnectStatus(hrasconn, lpRasConnStatus);
}

DWORD RasEnumConnectionsA(RASCONNA* lpRasConn, LPDWORD lpcb, LPDWORD lpcConnections) {
    return plat::CurrentRasApi().EnumConnections(lpRasConn, lpcb, lpcConnections);
}

// A handle from RasDialA stays known to the built-in service until it is hung up or the service
// shuts down, even after a failed dial, so callers owe this call in either case.
DWORD RasHangUpA(HRASCONN hrasconn) {
    return plat::CurrentRasApi().HangUp(hrasconn);
}

DWORD RasGetConnectionStatistics(HRASCONN hRasConn, RAS_STATS* lpStatistics) {
    return plat::CurrentRasApi().GetConnectionStatistics(hRasConn, lpStatistics);
}

DWORD RasGetErrorStringA(UINT uErrorValue, LPSTR lpszString, DWORD cBufSize) {
    return plat::CurrentRasApi().GetErrorString(uErrorValue, lpszString, cBufSize);
}

namespace {
// Programs load "rasapi32" by name to look these up.
[[maybe_unused]] const bool g_rasLibraryRegistered =
    (plat::RegisterSystemLibrary(
         "rasapi32.dll",
         {{"RasGetConnectionStatistics", reinterpret_cast<FARPROC>(&RasGetConnectionStatistics)},
          {"RasEnumConnectionsW", reinterpret_cast<FARPROC>(&RasEnumConnectionsW)}}),
     true);
} // namespace

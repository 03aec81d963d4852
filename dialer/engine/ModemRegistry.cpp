/*
 * Resolves modems recorded in the registry to key indexes, names, COM port numbers and driver
 * versions. An index becomes a class key path, GetRegString turns a value under it into text, and
 * PortFromText takes the port from that text; FindModemIndex goes the other way, trying indexes
 * until a name fits. GetModemFriendlyName and FindModemPortLegacy walk the registry themselves
 * instead of starting from an index. The global platform id picks the key layout and value names
 * at the time of each call. "Not found" is -1 for an index and for FindModemPortLegacy, 0 for
 * GetModemPortNumber, and empty text for names and versions.
 */
#include "engine/ModemRegistry.h"

#include "engine/ComThread.h"

#include "plat/registry.h"
#include "plat/whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

DWORD g_dwModemPlatformId = VER_PLATFORM_WIN32_NT;

namespace {

const char* const kClassGuid = "{4D36E96D-E325-11CE-BFC1-08002BE10318}";
const char* const kNtClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
const char* const kWin9xClassKey = "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem\\";

bool IsNt() {
    return g_dwModemPlatformId == VER_PLATFORM_WIN32_NT;
}

// Number from the fourth character of "COMn"; 0 for shorter texts.
int PortFromText(const CString& s) {
    // "COM12" gives 12. The length test keeps the pointer inside the text, and a tail that does
    // not start with a number gives 0, which callers take as no port.
    return s.GetLength() > 3 ? std::atoi(s.GetString() + 3) : 0;
}

// Reads a text value into a fixed buffer: at most N-1 bytes, always terminated (a value
// that fills the buffer carries no terminator of its own). False when it cannot be read;
// the buffer then holds an empty text.
template <std::size_t N> bool ReadFixed(HKEY hKey, const char* pszValue, char (&buf)[N]) {
    std::memset(buf, 0, N);
    // A value longer than N-1 bytes fails the query with ERROR_MORE_DATA, so it counts as
    // unreadable instead of being cut short.
    DWORD type = 0, len = N - 1;
    const bool ok = RegQueryValueExA(hKey, pszValue, nullptr, &type, reinterpret_cast<LPBYTE>(buf),
                                     &len) == ERROR_SUCCESS;
    buf[N - 1] = '\0';
    if (!ok) buf[0] = '\0';
    return ok;
}

// Depth-first search for the key (the start key first, then its subkeys in order)
// holding a value equal, without regard to case, to the wanted text.
bool FindKeyByValue(HKEY hRoot, const std::string& path, const char* pszValue,
                    const std::string& wanted, std::string& found, int depth = 0) {
    // The start key has depth 0, so keys up to 16 levels below it are examined. Each level keeps
    // its own key open while it searches deeper, and the limit bounds those handles too.
    if (depth > 16) return false;
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    char buf[201];
    if (ReadFixed(hKey, pszValue, buf) && CString(buf).CompareNoCase(wanted.c_str()) == 0) {
        found = path;
        RegCloseKey(hKey);
        return true;
    }
    char name[MAX_PATH + 1];
    for (DWORD i = 0; RegEnumKeyA(hKey, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) {
        // An empty start path must not add a separator, or the subkey path would begin with a
        // backslash. A subkey that cannot be opened returns false and the search goes on with the
        // next one.
        if (FindKeyByValue(hRoot, path.empty() ? name : path + "\\" + name, pszValue, wanted, found,
                           depth + 1)) {
            RegCloseKey(hKey);
            return true;
        }
    }
    RegCloseKey(hKey);
    return false;
}

} // namespace

CString GetModemClassGuid() {
    return kClassGuid;
}

CString FormatModemKeyIndex(int n) {
    CString s;
    // Class keys are named with four digits: 7 gives "0007". The -1 of a failed FindModemIndex
    // gives "-001".
    s.Format("%04d", n);
    return s;
}

CString GetModemKeyPath(int n) {
    if (!IsNt()) return CString(kWin9xClassKey) + FormatModemKeyIndex(n);
    return CString(kNtClassKey) + kClassGuid + "\\" + FormatModemKeyIndex(n);
}

CString GetRegString(LPCSTR pszSubKey, LPCSTR pszValue, LPCSTR pszDefault, HKEY hRoot) {
    CString result = pszDefault ? pszDefault : "";
    HKEY hKey = nullptr;
    if (RegOpenKeyExA(hRoot, pszSubKey, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return result;
    DWORD type = 0, size = 0;
    // This first query fetches only the type and size, which decide how the value is read below.
    // Types other than REG_SZ and REG_BINARY leave the default in place.
    if (RegQueryValueExA(hKey, pszValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        RegCloseKey(hKey);
        return result;
    }
    if (type == REG_SZ) {
        // The extra zero byte ends the text even when the value was stored without a terminator.
        std::string buf(size + 1, '\0');
        DWORD len = size;
        if (RegQueryValueExA(hKey, pszValue, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()),
                             &len) == ERROR_SUCCESS)
            result = CString(buf.c_str());
        else
            result = pszDefault ? pszDefault : "";
    } else if (type == REG_BINARY) {
        // A binary value is a port number, low byte first: 03 00 00 00 becomes "COM3", so
        // PortFromText can read it like a text value. Fewer than four bytes are filled up with
        // zeros, and a failed second read gives "COM0", hence port 0.
        unsigned char raw[4] = {0, 0, 0, 0};
        std::string buf(size > 4 ? size : 4, '\0');
        DWORD len = static_cast<DWORD>(buf.size());
        int port = 0;
        if (RegQueryValueExA(hKey, pszValue, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()),
                             &len) == ERROR_SUCCESS) {
            std::memcpy(raw, buf.data(), len < 4 ? len : 4);
            port = static_cast<int>(raw[0] | (raw[1] << 8) | (raw[2] << 16) |
                                    (static_cast<unsigned>(raw[3]) << 24));
        }
        result.Format("COM%d", port);
    }
    RegCloseKey(hKey);
    return result;
}

CString GetModemName(int n) {
    return GetRegString(GetModemKeyPath(n), IsNt() ? "FriendlyName" : "Model", "",
                        HKEY_LOCAL_MACHINE);
}

int GetModemPortNumber(int n) {
    CString port = GetRegString(GetModemKeyPath(n), IsNt() ? "AttachedTo" : "PortSubClass", "",
                                HKEY_LOCAL_MACHINE);
    // Any text here settles the answer, even one without a number; the slower tree search runs
    // only when the value is missing or empty.
    if (!port.IsEmpty()) return PortFromText(port);
    // The enumeration tree: the key whose "Driver" names this modem.
    std::string found;
    // For index 3 the wanted text is "Modem\0003". The path found is relative to the same root, so
    // it can be passed straight on to GetRegString.
    if (!FindKeyByValue(HKEY_LOCAL_MACHINE, "Enum", "Driver",
                        "Modem\\" + FormatModemKeyIndex(n).Str(), found))
        return 0;
    CString name = GetRegString(found.c_str(), "PORTNAME", "", HKEY_LOCAL_MACHINE);
    return name.IsEmpty() ? 0 : PortFromText(name);
}

int FindModemIndex(CString strName) {
    if (strName.IsEmpty()) return -1;
    strName.MakeUpper();
    // Tries keys 0000 to 0099. Gaps in the numbering do no harm: a missing key gives an empty
    // name, which cannot equal the non-empty strName.
    for (int n = 0; n < 100; ++n) {
        CString name = GetModemName(n);
        name.MakeUpper();
        // A key with the right name but no port is passed over, so a later entry of the same name
        // can still be chosen. The name is compared first because the port lookup may search the
        // whole enumeration tree.
        if (name == strName && GetModemPortNumber(n) > 0) return n;
    }
    return -1;
}

CString GetModemDriverVersion(int n) {
    return GetRegString(GetModemKeyPath(n), "DriverVersion", "", HKEY_LOCAL_MACHINE);
}

CString GetModemDriverVersionByName(CString strName) {
    return GetModemDriverVersion(FindModemIndex(strName));
}

CString GetModemFriendlyName(int nPort) {
    char wanted[32];
    std::snprintf(wanted, sizeof(wanted), "COM%d", nPort);
    if (!IsNt()) return CString();
    HKEY hClass = nullptr;
    std::string classKey = std::string(kNtClassKey) + kClassGuid;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ, &hClass) != ERROR_SUCCESS)
        return CString();
    char sub[MAX_PATH + 1];
    for (DWORD i = 0; RegEnumKeyA(hClass, i, sub, sizeof(sub)) == ERROR_SUCCESS; ++i) {
        HKEY hKey = nullptr;
        if (RegOpenKeyExA(hClass, sub, 0, KEY_READ, &hKey) != ERROR_SUCCESS) continue;
        char buf[101];
        ReadFixed(hKey, "Model", buf);
        // The result of the read needs no check: an unreadable value leaves buf empty, which does
        // not match. The comparison is exact, including case.
        if (std::strcmp(buf, KEVLON_MODEM_MODEL) == 0) {
            ReadFixed(hKey, "FriendlyName", buf);
            // The name has to leave buf before the next read overwrites it.
            CString friendly(buf);
            ReadFixed(hKey, "AttachedTo", buf);
            if (std::strcmp(buf, wanted) == 0) {
                RegCloseKey(hKey);
                RegCloseKey(hClass);
                return friendly;
            }
        }
        RegCloseKey(hKey);
    }
    RegCloseKey(hClass);
    return CString();
}

int FindModemPortLegacy() {
    char sub[MAX_PATH + 1];
    if (IsNt()) {
        HKEY hClass = nullptr;
        std::string classKey = std::string(kNtClassKey) + kClassGuid;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ, &hClass) !=
            ERROR_SUCCESS)
            return -1;
        int result = -1;
        for (DWORD i = 0; RegEnumKeyA(hClass, i, sub, sizeof(sub)) == ERROR_SUCCESS; ++i) {
            HKEY hKey = nullptr;
            if (RegOpenKeyExA(hClass, sub, 0, KEY_READ, &hKey) != ERROR_SUCCESS) continue;
            char buf[101];
            ReadFixed(hKey, "Model", buf);
            bool match = std::strcmp(buf, KEVLON_MODEM_MODEL) == 0;
            if (match) {
                ReadFixed(hKey, "AttachedTo", buf);
                // The first key with the right model decides, even without a port: a missing
                // "AttachedTo" gives -1, and the loop then ends.
                result = buf[0] ? PortFromText(CString(buf)) : -1;
            }
            RegCloseKey(hKey);
            if (match) break;
        }
        RegCloseKey(hClass);
        return result;
    }
    HKEY hPcmcia = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum\\PCMCIA", 0, KEY_READ, &hPcmcia) != ERROR_SUCCESS)
        return -1;
    int result = -1;
    for (DWORD i = 0; RegEnumKeyA(hPcmcia, i, sub, sizeof(sub)) == ERROR_SUCCESS; ++i) {
        CString upper(sub);
        upper.MakeUpper();
        if (upper.Find("TAVI_TELECOM_INC-TAVI_5900") < 0) continue;
        // Only the instance subkey named "0" of the matching card is read.
        CString path = CString("Enum\\PCMCIA\\") + sub + "\\0";
        CString port = GetRegString(path, "PortName", "", HKEY_LOCAL_MACHINE);
        result = port.IsEmpty() ? -1 : PortFromText(port);
        break;
    }
    RegCloseKey(hPcmcia);
    return result;
}

int LogModemPort(CString strName) {
    int port = GetModemPortNumber(FindModemIndex(strName));
    // A port of 0 means nothing was found; it is returned but not logged.
    if (port != 0) {
        (void)plat::AppendToFile(DeviceLogPath(),
                                 "Find Kevlon Modem Port : " + std::to_string(port) + "\r\n\r\n");
    }
    return port;
}

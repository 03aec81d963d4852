/*
 * Answers questions about a driver row by walking the device nodes that SetupAPI lists and
 * comparing class, description and hardware id with the row. One walk asks only whether a node
 * exists; the others also ask the configuration manager whether it runs. The port readers go on
 * from a running node to its registry key and turn a "COMn" text into n. Each call builds and
 * frees its own device list, so nothing is kept between calls. The row tests compare prefixes, so
 * the order of a node's hardware ids matters: only the first is seen.
 */
#include "installer/src/DeviceQuery.h"

#include "installer/src/ModelTable.h"
#include "installer/src/Trace.h"

#include "plat/registry.h"
#include "plat/setupapi.h"
#include "plat/ui/resources.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Also the upper bound for real ports: PortFromValue accepts 1 to 254, so the two meanings cannot
// mix.
constexpr DWORD kPortMissing = 255;
// Same value as UXP_NO_PORT, which callers of the exports compare with.
constexpr DWORD kNoDevice = 0xFFFF;

// A text shorter than the prefix does not match, and an empty prefix matches everything.
bool StartsWithNoCase(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// Reads a text property into a zeroed buffer of the given size.
void ReadProperty(HDEVINFO list, SP_DEVINFO_DATA* data, DWORD property, char* buf, DWORD size) {
    // Zeroing and passing size - 1 keep a terminator at the end, and a property that is not
    // written reads as empty. Hardware ids come as several strings in a row, of which text
    // functions see the first.
    std::memset(buf, 0, size);
    SetupDiGetDeviceRegistryPropertyA(list, data, property, nullptr, reinterpret_cast<BYTE*>(buf),
                                      size - 1, nullptr);
}

using GetStatusFn = CONFIGRET (*)(PULONG, PULONG, DEVINST, ULONG);

// The configuration-manager entry points; the libraries are looked up on every call.
GetStatusFn LoadConfigManager() {
    // The library is not freed here, which keeps the returned pointer usable. A null result makes
    // IsStarted refuse every node.
    HMODULE cfg = LoadLibraryA("Cfgmgr32.dll");
    LoadLibraryA("SetupApi.dll");
    if (!cfg) return nullptr;
    static const char* const kNames[] = {
        "CM_Locate_DevNodeA",       "CM_Get_Child",           "CM_Get_Sibling",
        "CM_Request_Device_EjectA", "CM_Disable_DevNode",     "CM_Enable_DevNode",
        "CM_Query_Remove_SubTree",  "CM_Remove_SubTree",      "CM_Reenumerate_DevNode",
        "CM_Set_DevNode_Problem",   "CM_Get_DevNode_StatusEx"};
    for (const char* name : kNames)
        GetProcAddress(cfg, name);
    return reinterpret_cast<GetStatusFn>(GetProcAddress(cfg, "CM_Get_DevNode_Status"));
}

// Owns the device set and frees it on every way out of a walk. It must not be copied, as both
// copies would destroy the same handle. Without a "present only" flag the set also holds nodes of
// devices that are unplugged.
struct DeviceList {
    HDEVINFO h = INVALID_HANDLE_VALUE;
    DeviceList() { h = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES); }
    ~DeviceList() {
        if (h != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// Class (prefix, case ignored), description and first hardware id tests of the started-node
// walks, with their traces.
bool MatchesRow(HDEVINFO list, SP_DEVINFO_DATA* data, const char* cls, const char* displayName,
                const char* hardwareId) {
    // One buffer serves all three tests. Each text is traced only after it matched, so the log
    // shows how far a node got.
    char buf[200];
    ReadProperty(list, data, SPDRP_CLASS, buf, sizeof buf);
    if (!StartsWithNoCase(buf, cls)) return false;
    Trace(std::string(buf) + "\n");
    ReadProperty(list, data, SPDRP_DEVICEDESC, buf, sizeof buf);
    if (!StartsWithNoCase(buf, displayName)) return false;
    Trace(std::string(buf) + "\n");
    ReadProperty(list, data, SPDRP_HARDWAREID, buf, sizeof buf);
    if (!StartsWithNoCase(buf, hardwareId)) return false;
    Trace(std::string(buf) + "\n");
    return true;
}

// Status test of the started-node walks; requireDetail is false only on old systems.
bool IsStarted(HDEVINFO list, SP_DEVINFO_DATA* data, GetStatusFn getStatus, bool requireDetail) {
    char driver[200];
    ReadProperty(list, data, SPDRP_DRIVER, driver, sizeof driver);
    SP_DEVINFO_LIST_DETAIL_DATA_A detail{};
    detail.cbSize = sizeof detail;
    const bool haveDetail = SetupDiGetDeviceInfoListDetailA(list, &detail) != FALSE;
    ULONG status = 0, problem = 0;
    CONFIGRET cr =
        getStatus ? getStatus(&status, &problem, data->DevInst, 0) : CR_CALL_NOT_IMPLEMENTED;
    Trace(haveDetail ? "SetupDiGetDeviceInfoListDetail TRUE"
                     : "SetupDiGetDeviceInfoListDetail FALSE");
    char line[64];
    std::snprintf(line, sizeof line, "pCM_Get_DevNode_Status [%x][%d]", static_cast<unsigned>(cr),
                  static_cast<int>(cr));
    Trace(line);
    // The problem number decides, not the status flags. Without the status function cr is
    // CR_CALL_NOT_IMPLEMENTED, and the answer is false.
    return (haveDetail || !requireDetail) && cr == CR_SUCCESS && problem == 0;
}

// Walks the started nodes of a row; readPort gives the port of each, the last one counts.
template <typename ReadPort>
DWORD WalkStartedPorts(const char* cls, const char* displayName, const char* hardwareId,
                       ReadPort readPort) {
    GetStatusFn getStatus = LoadConfigManager();
    DeviceList list;
    // A list that cannot be opened gives 0, which differs from the 0xFFFF for "no running node".
    if (!list.ok()) return 0;
    DWORD port = kNoDevice;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // There is no early exit: with two running nodes, the first on COM3 and the second without a
    // readable value, the answer is 255.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list.h, i, &data); ++i) {
        if (!MatchesRow(list.h, &data, cls, displayName, hardwareId)) continue;
        if (!IsStarted(list.h, &data, getStatus, true)) continue;
        Trace("Found\t\n");
        port = readPort(list.h, &data);
    }
    return port;
}

// "COMn" gives n. Error values are never taken as a port: a value that does not read as
// COM followed by a number gives the "missing" answer.
DWORD PortFromValue(const char* value) {
    if (std::strlen(value) <= 3) return kPortMissing;
    char* end = nullptr;
    unsigned long n = std::strtoul(value + 3, &end, 10);
    // "COM12" gives 12. "COM12x" stops before its end, "COM0" gives 0, and "COM255" reaches the
    // bound, so these answer 255. A number too large for strtoul comes back as its maximum and
    // fails the same bound.
    if (end == value + 3 || *end != '\0' || n == 0 || n >= kPortMissing) return kPortMissing;
    return static_cast<DWORD>(n);
}

// The access mask comes from the caller, because the modem's class key is read in the 64-bit
// registry view and the port's hardware key in the default one.
DWORD ReadPortValue(const std::string& key, const char* valueName, REGSAM sam) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, sam, &h) != ERROR_SUCCESS) {
        Trace("Reg Open Fail\n");
        return kPortMissing;
    }
    char value[16] = {};
    // A value of more than 15 bytes does not fit and fails the query, which gives 255 and not a
    // cut-off number.
    DWORD size = sizeof value - 1; // always terminated
    DWORD type = 0;
    LONG rc = RegQueryValueExA(h, valueName, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return kPortMissing;
    return PortFromValue(value);
}

} // namespace

// Existence only: a node that is stopped or unplugged counts too. The class must match exactly,
// case included, unlike the prefix test of the started-node walks.
BOOL FindDeviceNode(const char* cls, const char* displayName, const char* hardwareId) {
    DeviceList list;
    if (!list.ok()) return FALSE;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    char buf[200];
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list.h, i, &data); ++i) {
        ReadProperty(list.h, &data, SPDRP_CLASS, buf, sizeof buf);
        if (std::strcmp(buf, cls) != 0) continue;
        Trace(std::string(buf) + "\n");
        ReadProperty(list.h, &data, SPDRP_DEVICEDESC, buf, sizeof buf);
        if (!StartsWithNoCase(buf, displayName)) continue;
        Trace(std::string(buf) + "\n");
        ReadProperty(list.h, &data, SPDRP_HARDWAREID, buf, sizeof buf);
        if (!StartsWithNoCase(buf, hardwareId)) continue;
        Trace(std::string(buf) + "\n");
        return TRUE;
    }
    return FALSE;
}

BOOL FindStartedDevice(const char* cls, const char* displayName, const char* hardwareId) {
    GetStatusFn getStatus = LoadConfigManager();
    Trace(hardwareId);
    DeviceList list;
    if (!list.ok()) return FALSE;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list.h, i, &data); ++i) {
        if (!MatchesRow(list.h, &data, cls, displayName, hardwareId)) continue;
        // For version codes up to 5 a failed list-detail call is tolerated; the port walks above
        // always insist on it.
        if (IsStarted(list.h, &data, getStatus, WindowsVersionCode > 5)) {
            Trace("Found\t\n");
            return TRUE;
        }
    }
    return FALSE;
}

BOOL IsAnyDriverDeviceStarted() {
    ModelInfo* model = SelectedModel();
    if (!model) return FALSE;
    // Each row costs a full device walk, and the first running one ends the search.
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            const DriverInfo& row = model->Mode[m].Driver[d];
            if (FindStartedDevice(row.Class, row.DisplayName, row.HardwareId)) return TRUE;
        }
    return FALSE;
}

DWORD ReadModemAttachedPort(const char* cls, const char* displayName, const char* hardwareId) {
    return WalkStartedPorts(cls, displayName, hardwareId, [](HDEVINFO list, SP_DEVINFO_DATA* data) {
        char driver[200];
        // The driver property has the form "{class guid}\0001", so appending it to the Class path
        // gives the key of this node's driver.
        ReadProperty(list, data, SPDRP_DRIVER, driver, sizeof driver);
        return ReadPortValue(std::string("System\\CurrentControlSet\\Control\\Class\\") + driver,
                             "AttachedTo", KEY_READ | KEY_WOW64_64KEY);
    });
}

DWORD ReadPortsPortNumber(const char* cls, const char* displayName, const char* hardwareId) {
    return WalkStartedPorts(cls, displayName, hardwareId, [](HDEVINFO list, SP_DEVINFO_DATA* data) {
        char instance[512] = {};
        // The instance id is itself a registry path below Enum, and "Device Parameters" under it
        // holds the port name.
        SetupDiGetDeviceInstanceIdA(list, data, instance, sizeof instance - 1, nullptr);
        return ReadPortValue(std::string("System\\CurrentControlSet\\Enum\\") + instance +
                                 "\\Device Parameters",
                             "PortName", KEY_READ);
    });
}

// The installation library's exports.
#include "installer/include/Corvet64.h"

#include "installer/src/DeviceQuery.h"
#include "installer/src/InstallRecord.h"
#include "installer/src/ModelTable.h"
#include "installer/src/Trace.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/setupapi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const kUnsupported = "********* Unsupported Windows *********\n";
// Services that UXP_Uninstall deletes when files go too. The list is fixed and does not depend on
// the selected model's rows.
const char* const kServices[] = {"kyt_bus", "kyt_flt", "kyt_mdm", "kyt_prt"};

// Zero stands for "not detected yet". Each export calls this first, so a version is looked up even
// if the load hook has not run; a stored code other than zero is kept.
void EnsureVersion() {
    if (WindowsVersionCode == 0) WindowsVersionCode = DetectWindowsVersion(nullptr, 0);
}

// Folder of this library, as a Windows path.
std::string LibraryFolder() {
    // dladdr on this function's own address names the image the code was loaded from, whichever
    // program is the host.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&LibraryFolder), &info) || !info.dli_fname) return {};
    std::string host = info.dli_fname;
    if (host.empty() || host[0] != '/') {
        // Linked into the program itself: the loader names it as it was started.
        char exe[4096];
        // readlink writes no terminator, so the string is built from the returned length n.
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return {};
        host.assign(exe, static_cast<size_t>(n));
    }
    std::string path = plat::FromHostPath(host);
    auto cut = path.find_last_of('\\');
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// "C:\x" and "C:/x" pass by their third character, "\x" and "\\host\x" by their first. "C:x"
// counts as relative, so UXP_Install puts the library's folder before it.
bool IsAbsoluteWindowsPath(const std::string& p) {
    return (p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/')) ||
           (!p.empty() && (p[0] == '\\' || p[0] == '/'));
}

// Port of the first started row of the class, through the reader; UXP_NO_PORT when none runs.
template <typename Reader> DWORD PortOfClass(const char* cls, Reader read) {
    // The model is used without a null test, so callers must have checked SelectedModel() first.
    ModelInfo* model = SelectedModel();
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            const DriverInfo& row = model->Mode[m].Driver[d];
            if (strcasecmp(row.Class, cls) != 0) continue;
            // Only the first row with a running node is asked for its port. The reader walks the
            // devices again by itself, and its answer is returned as it is, the 255 for a missing
            // value included.
            if (FindStartedDevice(row.Class, row.DisplayName, row.HardwareId))
                return read(row.Class, row.DisplayName, row.HardwareId);
        }
    return UXP_NO_PORT;
}

} // namespace

// Called from the library's constructor. It fills the version code and the model table that the
// exports rely on; EnsureVersion can make up for the first but not for the table.
void CorvetProcessAttach() {
    Trace("DLLMain");
    Trace("DLL_PROCESS_ATTACH");
    WindowsVersionCode = DetectWindowsVersion(nullptr, 0);
    InitModelTable();
}

BOOL UXP_bSetModelInformation(DWORD nModel) {
    EnsureVersion();
    // An index beyond the table drops the earlier choice, while an unsupported Windows, tested
    // below, leaves the earlier choice in place.
    if (nModel >= g_dwModelCount) {
        g_dwSelectedModel = NO_MODEL_SELECTED;
        return FALSE;
    }
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace(kUnsupported);
        return FALSE;
    }
    g_dwSelectedModel = nModel;
    return TRUE;
}

// The state is 0 without an install record, 1 when the record exists but some row has no device
// node, and 2 when every row has one. The return value tells only whether there is a record, so
// states 1 and 2 both come with TRUE.
BOOL UXP_bIsInstalled(DWORD* pState) {
    EnsureVersion();
    TraceBanner("UXP_bIsInstalled()");
    if (!SelectedModel() || !pState) return FALSE;
    *pState = 0;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace(kUnsupported);
        return FALSE;
    }
    return CheckInstallState(pState);
}

BOOL UXP_bIsConnected() {
    EnsureVersion();
    TraceBanner("UXP_bIsConnected()");
    if (!SelectedModel()) return FALSE;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace(kUnsupported);
        return FALSE;
    }
    // State 2 is asked for first, so a single row without a node already means not connected. The
    // reader passed below gives a constant 1, which turns PortOfClass into a plain test for a
    // running Modem row.
    DWORD state = 0;
    if (!CheckInstallState(&state) || state != 2) return FALSE;
    // Connected means the modem itself runs: the bus node alone starts before the modem's
    // node and has no port yet.
    return PortOfClass("Modem", [](const char*, const char*, const char*) { return 1u; }) == 1u;
}

// Gives the COM number, 255 when the modem runs but its port value cannot be read, UXP_NO_PORT
// when no Modem row runs, and 0 without a model or on an unsupported Windows.
DWORD UXP_dwGetModemPort() {
    EnsureVersion();
    TraceBanner("UXP_dwGetModemPort()");
    if (!SelectedModel()) return 0;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace(kUnsupported);
        return 0;
    }
    return PortOfClass("Modem", ReadModemAttachedPort);
}

// Same answers as UXP_dwGetModemPort, but for rows of class Ports, whose number comes from the
// node's hardware key.
DWORD UXP_dwGetSerialPort() {
    EnsureVersion();
    TraceBanner("UXP_dwGetSerialPort()");
    if (!SelectedModel()) return 0;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace(kUnsupported);
        return 0;
    }
    return PortOfClass("Ports", ReadPortsPortNumber);
}

BOOL UXP_Install(const char* pszFolder) {
    EnsureVersion();
    ModelInfo* model = SelectedModel();
    if (!model || !pszFolder || !*pszFolder) return FALSE;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace("Unsupported Windows\n");
        return FALSE;
    }
    // The packages come from an absolute folder or one beside this library, never from
    // wherever the current directory happens to be.
    std::string folder = pszFolder;
    if (!IsAbsoluteWindowsPath(folder)) folder = LibraryFolder() + "\\" + folder;
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            DriverInfo& row = model->Mode[m].Driver[d];
            // With folder "D:\Driver" and INFFile "x.inf" this gives
            // "D:\Driver\Win2k\64bit\x.inf".
            const std::string inf = folder + "\\Win2k\\64bit\\" + row.INFFile;
            if (inf.size() >= sizeof row.INFFile) return FALSE;
            if (GetFileAttributesA(inf.c_str()) == INVALID_FILE_ATTRIBUTES) return FALSE;
            char dest[256] = {};
            if (!SetupCopyOEMInfA(inf.c_str(), nullptr, SPOST_PATH, 0, dest, sizeof dest, nullptr,
                                  nullptr))
                return FALSE;
            // The path of the stored copy goes into the table row because WriteInstallRegistry
            // records it from there as OEMInf. The copying loop therefore has to finish before the
            // record is written.
            std::snprintf(row.OEMInf, sizeof row.OEMInf, "%s", dest);
        }
    // CheckInstallState takes the mere presence of the model's key as installed, so a half-written
    // record must not stay behind.
    if (!WriteInstallRegistry()) {
        DeleteInstallRegistry();
        return FALSE;
    }
    return TRUE;
}

int UXP_Uninstall(BOOL bDeleteFiles) {
    EnsureVersion();
    TraceBanner("UXP_Uninstall(BOOL bDeleteFiles)");
    Trace(bDeleteFiles ? "// Arg\t\t:\t bDeleteFiles = TRUE\n"
                       : "// Arg\t\t:\t bDeleteFiles = FALSE\n");
    DWORD state = 0;
    // A missing record is only traced. The removal goes on, since nodes and files can exist
    // without it.
    if (!CheckInstallState(&state)) Trace(">>>>> UXP is Not Installed\n");
    ModelInfo* model = SelectedModel();
    if (!model) return 0; // nothing removed is no success
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace("Unsupported Windows\n");
        return 0;
    }
    bool allRemoved = true;
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            const DriverInfo& row = model->Mode[m].Driver[d];
            const bool removed =
                RemoveDriverDevices(row.Class, row.DisplayName, row.HardwareId, bDeleteFiles);
            char line[128];
            std::snprintf(line, sizeof line,
                          removed ? "Success UnInstallDriver : %s\n"
                                  : "Fail UnInstallDriver : %s\n",
                          row.DisplayName);
            Trace(line);
            // A row without any node has nothing left to remove; a node that stayed does.
            if (!removed && FindDeviceNode(row.Class, row.DisplayName, row.HardwareId))
                allRemoved = false;
        }
    // DeleteRecordedPackages reads the OEMInf values of the record, so it has to come before
    // DeleteInstallRegistry. This block runs even when a node could not be removed.
    if (bDeleteFiles) {
        DeleteRecordedPackages();
        UnInstallDriverFile();
        for (const char* service : kServices)
            DeleteDriverService(service);
    }
    if (!allRemoved) return 0; // the record stays: the drivers are still there
    DeleteInstallRegistry();
    return 1;
}

void UXP_IgnoreHWSerialNumber(BOOL bIgnore, const char* pszVendorId, const char* pszProductId) {
    EnsureVersion();
    // Four characters of each, in buffers of our own.
    char vid[5] = {}, pid[5] = {};
    if (pszVendorId) std::snprintf(vid, sizeof vid, "%s", pszVendorId);
    if (pszProductId) std::snprintf(pid, sizeof pid, "%s", pszProductId);
    if (!SelectedModel()) return;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace("Unsupported Windows(Unknown)\n");
        return;
    }
    char valueName[64];
    // Ids "1234" and "5678" give "IgnoreHWSerNum12345678". A null id adds nothing to the name, and
    // a longer one is cut to four characters.
    std::snprintf(valueName, sizeof valueName, "IgnoreHWSerNum%s%s", vid, pid);
    Trace(std::string(47, '^') + "\n");
    Trace("vid & pid\n");
    Trace(vid);
    Trace(pid);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\UsbFlags", 0,
                        nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const BYTE on = 0x01, off = 0x00;
    // Only the exact value 1 switches on; another nonzero value such as 2 takes the other branch.
    if (bIgnore == 1) {
        RegSetValueExA(key, "GlobalDisableSerNumGen", 0, REG_BINARY, &on, 1);
        RegSetValueExA(key, valueName, 0, REG_BINARY, &on, 1);
    } else {
        // Switching off keeps the global value and sets it to zero, but removes the value of this
        // one device.
        RegSetValueExA(key, "GlobalDisableSerNumGen", 0, REG_BINARY, &off, 1);
        RegDeleteValueA(key, valueName);
    }
    RegCloseKey(key);
}

// On success the stored policy 0, 1 or 2 is answered as 1, 2 or 3. The 10 is written before the
// other tests, so a later failure leaves it as the answer.
BOOL UXP_bConfigOfDriverSigning(DWORD* pPolicy) {
    EnsureVersion();
    if (!pPolicy) return FALSE;
    *pPolicy = 10;
    if (!SelectedModel()) return FALSE;
    if (WindowsVersionCode < 20 || WindowsVersionCode > 22) {
        Trace(kUnsupported);
        return FALSE;
    }
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Driver Signing", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return FALSE;
    // The buffer starts as zeros, so a one-byte value 01 reads as 1 on a little-endian machine. A
    // value longer than four bytes makes the query fail.
    BYTE value[4] = {};
    DWORD size = sizeof value, type = 0;
    const LONG rc = RegQueryValueExA(key, "Policy", nullptr, &type, value, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return FALSE;
    DWORD policy = 0;
    std::memcpy(&policy, value, sizeof policy);
    if (policy > 2) return FALSE;
    *pPolicy = policy + 1;
    return TRUE;
}

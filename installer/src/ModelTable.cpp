/*
 * Sorts the running Windows into a numeric code and fills the static table of two modem models
 * with their driver rows. InitModelTable reads WindowsVersionCode, so that code must be set first
 * or the table comes out empty. A build wipes what the previous one filled and drops the
 * selection, so a model has to be selected again after it. SelectedModel turns the stored index
 * into a pointer. The state is process-wide and has no lock.
 */
#include "installer/src/ModelTable.h"

#include "installer/src/Trace.h"

#include "plat/sysinfo.h"
#include "plat/ui/resources.h"
#include "plat/ui/window.h"

#include <cstdio>
#include <cstring>

#ifndef SM_SERVERR2
// For headers that lack this index; GetSystemMetrics gives nonzero for it on Server 2003 R2.
#define SM_SERVERR2 89
#endif

// About 26 MB of zero-initialized storage, so pages that are not written cost no memory.
ModelInfo g_Models[MAX_MODEL];
DWORD g_dwModelCount = 0;
DWORD g_dwSelectedModel = NO_MODEL_SELECTED;
int WindowsVersionCode = 0;

namespace {

struct RowTemplate {
    UCHAR mask;
    const char* cls;
    const char* displayName;
    const char* sysFile;
    const char* infFile;
    const char* catalogFile;
};

// Rows in mask order; the built-in mask selects the first three.
constexpr RowTemplate kRows[] = {
    {0x01, "USB", "KYT_1x_usbmodem Device", "kyt_bus.sys", "kyt_bus.inf", "kyt_bus.cat"},
    {0x02, "Modem", "KYT_1x_usbmodem", "kyt_mdm.sys", "kyt_mdm.inf", "kyt_mdm.cat"},
    {0x04, "Ports", "KYT_1x_usbmodem Port", "kyt_prt.sys", "kyt_prt.inf", "kyt_prt.cat"},
    {0x08, "VELTRA", "KYT_1x_usbmodem USB OBEX Driver", "USBOBEX.sys", "kyt_obx.inf",
     "kyt_obx.cat"},
};
constexpr UCHAR kRowMask = 0x07;
// Must equal the number of rows kRowMask selects: 0x07 is 0x01 + 0x02 + 0x04, so 3.
constexpr UCHAR kExpectedRows = 3;

// Cuts text that is too long and still terminates it; src is never taken as a format.
void Copy(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

} // namespace

// Returns 0 when the version can't be read, leaving text unwritten, and also when no arm below
// matches.
int DetectWindowsVersion(char* text, size_t size) {
    OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    bool haveEx = GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex)) != FALSE;
    // Old systems reject the extended size. After the retry the product type is unknown, so
    // workstation stays false.
    if (!haveEx) {
        std::memset(&ex, 0, sizeof ex);
        ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&ex))) return 0;
    }
    SYSTEM_INFO si{};
    using NativeInfoFn = void (*)(LPSYSTEM_INFO);
    // Looked up at run time because systems before XP lack it. GetSystemInfo reports x86 to a
    // 32-bit process on 64-bit Windows, which would miss the x64 arms.
    auto native = reinterpret_cast<NativeInfoFn>(
        GetProcAddress(GetModuleHandleA("kernel32"), "GetNativeSystemInfo"));
    if (native)
        native(&si);
    else
        GetSystemInfo(&si);
    const WORD arch = si.wProcessorArchitecture;
    const DWORD major = ex.dwMajorVersion, minor = ex.dwMinorVersion;
    const bool workstation = haveEx && ex.wProductType == VER_NT_WORKSTATION;

    int code = 0;
    const char* name = "Unknown Windows";
    switch (ex.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        code = 1;
        name = "Win32s";
        break;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major == 4 && minor == 0) {
            code = 2;
            name = "Windows 95";
        } else if (major == 4 && minor == 10) {
            // Windows 98 Second Edition reports " A" here, so the letter is at index 1.
            code = ex.szCSDVersion[1] == 'A' ? 4 : 3;
            name = "Windows 98";
        } else if (major == 4 && minor == 90) {
            code = 5;
            name = "Windows Me";
        } else {
            code = 6;
            name = "Windows 9x";
        }
        break;
    case VER_PLATFORM_WIN32_NT:
        if (major <= 4) {
            code = 7;
            name = "Windows NT";
        } else if (major == 5 && minor == 0) {
            code = 8;
            name = "Windows 2000";
        } else if (major == 5 && minor == 1) {
            code = 9;
            name = "Windows XP";
        } else if (major == 5 && minor == 2) {
            // XP x64 and Server 2003 share version 5.2; product type, architecture and the R2
            // metric tell them apart.
            if (workstation && arch == PROCESSOR_ARCHITECTURE_AMD64 &&
                GetSystemMetrics(SM_SERVERR2) == 0) {
                code = WINVER_XP_X64;
                name = "Windows XP Professional x64 Edition";
            } else {
                code = 10;
                name = "Windows Server 2003";
            }
        } else if (major == 6 && minor == 0) {
            if (!workstation) {
                code = 11;
                name = "Windows Server 2008";
            } else if (arch == PROCESSOR_ARCHITECTURE_AMD64) {
                code = WINVER_VISTA_X64;
                name = "Windows Vista x64";
            } else {
                code = 12;
                name = "Windows Vista";
            }
        }
        // Version 6.1 reaches this point with code still 0, so Windows 7 counts as unknown.
        break;
    default:
        break;
    }
    if (text && size)
        std::snprintf(text, size, "%s (Build %u) %s", name, ex.dwBuildNumber, ex.szCSDVersion);
    return code;
}

namespace {

// Clears what a fill of the table wrote: the rows within the counts. The rest was never
// written and stays as the loader left it, zero and not resident.
void ClearFilledModels() {
    // The counts limit the work to filled rows, and the array sizes guard against a count that is
    // too large.
    for (DWORD m = 0; m < g_dwModelCount && m < MAX_MODEL; ++m) {
        ModelInfo& model = g_Models[m];
        for (int i = 0; i < model.ModeCount && i < MAX_MODE; ++i) {
            ModeInfo& mode = model.Mode[i];
            for (int d = 0; d < mode.DriverCount && d < MAX_DRIVER; ++d)
                mode.Driver[d] = DriverInfo{};
            mode.VendorId = mode.ProductId = 0;
            mode.DriverCount = 0;
        }
        std::memset(model.Name, 0, sizeof model.Name);
        std::memset(model.Vendor, 0, sizeof model.Vendor);
        // Cleared after the loop above, which still needs it as its bound.
        model.ModeCount = 0;
    }
}

} // namespace

void InitModelTable() {
    // Must come before the count is zeroed, since the clearing loop is bounded by it.
    ClearFilledModels();
    g_dwModelCount = 0;
    g_dwSelectedModel = NO_MODEL_SELECTED;
    if (!IsSupportedWindows(WindowsVersionCode)) {
        Trace("Unsupported Windows\n");
        return;
    }
    Copy(g_Models[0].Name, sizeof g_Models[0].Name, "QLM_8620");
    Copy(g_Models[1].Name, sizeof g_Models[1].Name, "QLM_8720");
    for (int m = 0; m < 2; ++m) {
        ModelInfo& model = g_Models[m];
        Copy(model.Vendor, sizeof model.Vendor, "VELTRA");
        model.ModeCount = 1;
        ModeInfo& mode = model.Mode[0];
        mode.VendorId = 0x4C3E;
        // Model 0 gets 0x070A and model 1 gets 0x070B.
        mode.ProductId = 0x070A + static_cast<ULONG>(m);
        mode.DriverCount = kExpectedRows;
        UCHAR filled = 0;
        for (const RowTemplate& row : kRows) {
            if (!(kRowMask & row.mask) || filled >= MAX_DRIVER) continue;
            DriverInfo& d = mode.Driver[filled++];
            Copy(d.Class, sizeof d.Class, row.cls);
            Copy(d.DisplayName, sizeof d.DisplayName, row.displayName);
            Copy(d.SYSFile, sizeof d.SYSFile, row.sysFile);
            Copy(d.INFFile, sizeof d.INFFile, row.infFile);
            Copy(d.CatalogFile, sizeof d.CatalogFile, row.catalogFile);
            std::snprintf(d.HardwareId, sizeof d.HardwareId, "USB\\Vid_%04X&Pid_%04X",
                          static_cast<unsigned>(mode.VendorId),
                          static_cast<unsigned>(mode.ProductId));
            // No newline is added, so the ids of both models run together in the trace.
            if (row.mask == 0x04) Trace(d.HardwareId);
        }
        if (filled != mode.DriverCount) Trace("!!Driver count ERROR!!!\n");
    }
    g_dwModelCount = 2;
}

ModelInfo* SelectedModel() {
    // NO_MODEL_SELECTED is above the count, so this one comparison rejects it too.
    return g_dwSelectedModel < g_dwModelCount ? &g_Models[g_dwSelectedModel] : nullptr;
}

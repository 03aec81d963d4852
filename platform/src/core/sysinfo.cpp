// Windows version from the machine settings, processor, time and identity.
#include "plat/sysinfo.h"

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/machine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace plat {
namespace {

// The code answers Win32 queries about version, processor, time and names from machine settings
// and POSIX calls. A row of the version table, picked anew by the "windows" setting on each query,
// feeds GetVersionExA, GetVersion and GetNativeSystemInfo, so the three agree while the setting
// stays the same. Time passes through Unix milliseconds as the common form: clock readings and
// FILETIME values become that number first, then a SYSTEMTIME or FILETIME. The name queries share
// CopyOut for buffer checks and size reporting. Failing BOOL calls set the last error before they
// return FALSE.
struct WindowsVersion {
    const char* name;
    DWORD major, minor, build;
    const char* servicePack;
    WORD spMajor;
    BYTE productType;
    bool is64;
};

// Row order matters: MachineVersion falls back to a fixed index. Names must be lower case, since
// the setting is lower-cased before the comparison.
const WindowsVersion kVersions[] = {
    {"xp", 5, 1, 2600, "Service Pack 3", 3, VER_NT_WORKSTATION, false},
    {"xp64", 5, 2, 3790, "Service Pack 2", 2, VER_NT_WORKSTATION, true},
    {"server2003", 5, 2, 3790, "Service Pack 2", 2, VER_NT_SERVER, false},
    {"vista", 6, 0, 6002, "Service Pack 2", 2, VER_NT_WORKSTATION, false},
    {"vista64", 6, 0, 6002, "Service Pack 2", 2, VER_NT_WORKSTATION, true},
    {"server2008", 6, 0, 6002, "Service Pack 2", 2, VER_NT_SERVER, true},
    {"win7", 6, 1, 7601, "Service Pack 1", 1, VER_NT_WORKSTATION, false},
    {"win7-64", 6, 1, 7601, "Service Pack 1", 1, VER_NT_WORKSTATION, true},
};

const WindowsVersion& MachineVersion() {
    std::string name = MachineSetting("windows", "vista64");
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F may have.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& v : kVersions)
        if (name == v.name) return v;
    // An unknown name gets row 4, vista64, the same row that a missing setting selects. A row
    // inserted above it would shift this index.
    return kVersions[4];
}

// FILETIME counts 100 ns ticks from 1601, so 10000 ticks make a millisecond and 11644473600000 ms
// separate 1601 from 1970. Tick count 116444736000000000 gives 0. Anything below a millisecond is
// dropped.
std::int64_t FileTimeToUnixMs(const FILETIME* ft) {
    const std::uint64_t t =
        (static_cast<std::uint64_t>(ft->dwHighDateTime) << 32) | ft->dwLowDateTime;
    return static_cast<std::int64_t>(t / 10000) - 11644473600000LL;
}

// Inverse of FileTimeToUnixMs: the offset is added before scaling. For ms = 0 the count is
// 0x019DB1DED53E8000, split into high 0x019DB1DE and low 0xD53E8000.
void UnixMsToFileTime(std::int64_t ms, FILETIME* ft) {
    const std::uint64_t t = static_cast<std::uint64_t>(ms + 11644473600000LL) * 10000;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

void FillSystemTime(const std::tm& tm, int ms, LPSYSTEMTIME t) {
    // struct tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and
    // months from 1.
    t->wYear = static_cast<WORD>(tm.tm_year + 1900);
    t->wMonth = static_cast<WORD>(tm.tm_mon + 1);
    t->wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    t->wDay = static_cast<WORD>(tm.tm_mday);
    t->wHour = static_cast<WORD>(tm.tm_hour);
    t->wMinute = static_cast<WORD>(tm.tm_min);
    t->wSecond = static_cast<WORD>(tm.tm_sec);
    t->wMilliseconds = static_cast<WORD>(ms);
}

void UnixMsToSystemTime(std::int64_t ms, bool local, LPSYSTEMTIME t) {
    std::int64_t secs = ms / 1000;
    std::int64_t rem = ms % 1000;
    // Division truncates toward zero, so times before 1970 need a borrow to keep milliseconds in 0
    // to 999. For ms = -1, secs 0 and rem -1 become -1 and 999, the last millisecond of 1969.
    if (rem < 0) {
        rem += 1000;
        --secs;
    }
    const std::time_t tt = static_cast<std::time_t>(secs);
    std::tm tm{};
    if (local) {
        ::localtime_r(&tt, &tm);
    } else {
        ::gmtime_r(&tt, &tm);
    }
    FillSystemTime(tm, static_cast<int>(rem), t);
}

} // namespace
} // namespace plat

using namespace plat;

// The caller's size field selects the plain or the extended structure and must be set beforehand;
// another size fails with nothing written to the structure.
BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& v = MachineVersion();
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    // Copying one byte less than the field leaves the last zero from memset as terminator.
    std::strncpy(info->szCSDVersion, v.servicePack, sizeof(info->szCSDVersion) - 1);
    // The extended structure begins with the same fields, so the cast adds only the service pack
    // and product members, and only when the caller declared room for them.
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = v.spMajor;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = v.productType;
        ex->wReserved = 0;
    }
    return TRUE;
}

DWORD GetVersion() {
    const auto& v = MachineVersion();
    // Packs build, minor and major from the high word down: win7 gives 7601 << 16 | 1 << 8 | 6 =
    // 0x1DB10106.
    return (v.build << 16) | (v.minor << 8) | v.major;
}

void GetNativeSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    // Architecture, address limit and processor type follow the configured Windows version,
    // whereas page size and processor count come from the host.
    const bool is64 = MachineVersion().is64;
    info->wProcessorArchitecture =
        is64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(is64 ? 0x7FFFFFEFFFFull : 0x7FFEFFFFull);
    // hardware_concurrency may return 0 when the count is unknown; at least one processor is
    // reported.
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    info->dwNumberOfProcessors = n;
    // One bit per processor: n = 4 gives 0xF. A shift by the full width of the type is undefined,
    // hence the separate case from 64 up.
    info->dwActiveProcessorMask = n >= 64 ? ~DWORD_PTR{0} : ((DWORD_PTR{1} << n) - 1);
    info->dwProcessorType = is64 ? 8664 : 586;
    info->dwAllocationGranularity = 65536;
    info->wProcessorLevel = 6;
}

void GetSystemInfo(LPSYSTEM_INFO info) {
    GetNativeSystemInfo(info);
}

// The handle is not examined: each process is reported as native, in line with GetSystemInfo
// returning the native values.
BOOL IsWow64Process(HANDLE, BOOL* wow64) {
    if (!wow64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *wow64 = FALSE;
    return TRUE;
}

void GetLocalTime(LPSYSTEMTIME t) {
    if (t) UnixMsToSystemTime(CurrentClock().WallTimeMs(), true, t);
}

void GetSystemTime(LPSYSTEMTIME t) {
    if (t) UnixMsToSystemTime(CurrentClock().WallTimeMs(), false, t);
}

void GetSystemTimeAsFileTime(FILETIME* ft) {
    if (ft) UnixMsToFileTime(CurrentClock().WallTimeMs(), ft);
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME t) {
    if (!ft || !t) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    UnixMsToSystemTime(FileTimeToUnixMs(ft), false, t);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* t, FILETIME* ft) {
    // The day is checked against 31 whatever the month, and wDayOfWeek is ignored.
    if (!t || !ft || t->wMonth < 1 || t->wMonth > 12 || t->wDay < 1 || t->wDay > 31 ||
        t->wHour > 23 || t->wMinute > 59 || t->wSecond > 59 || t->wMilliseconds > 999) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::tm tm{};
    tm.tm_year = t->wYear - 1900;
    tm.tm_mon = t->wMonth - 1;
    tm.tm_mday = t->wDay;
    tm.tm_hour = t->wHour;
    tm.tm_min = t->wMinute;
    tm.tm_sec = t->wSecond;
    // timegm reads the fields as UTC, so the host's time zone has no effect.
    const std::time_t secs = ::timegm(&tm);
    UnixMsToFileTime(static_cast<std::int64_t>(secs) * 1000 + t->wMilliseconds, ft);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* ft, FILETIME* local) {
    if (!ft || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::int64_t ms = FileTimeToUnixMs(ft);
    const std::time_t tt = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    ::localtime_r(&tt, &tm);
    // The offset is the one in force at the converted moment, daylight saving included. At UTC+9,
    // tm_gmtoff is 32400 and 32400000 ms are added.
    UnixMsToFileTime(ms + static_cast<std::int64_t>(tm.tm_gmtoff) * 1000, local);
    return TRUE;
}

namespace {
// The value "user" needs 5 bytes with its terminator. A missing or short buffer sets *size to 5
// and fails with tooSmall; on success *size is 5 or 4, depending on sizeCountsTerminator.
BOOL CopyOut(const std::string& value, LPSTR buffer, LPDWORD size, bool sizeCountsTerminator,
             DWORD tooSmall) {
    if (!size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD need = static_cast<DWORD>(value.size() + 1);
    if (!buffer || *size < need) {
        *size = need;
        SetLastError(tooSmall);
        return FALSE;
    }
    std::memcpy(buffer, value.c_str(), need);
    *size = sizeCountsTerminator ? need : need - 1;
    return TRUE;
}
} // namespace

BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    std::string name;
    // The passwd record lies in storage that later calls may overwrite, so the name is copied at
    // once. Without one, USER is tried, then "user".
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name) name = pw->pw_name;
    if (name.empty()) {
        const char* u = std::getenv("USER");
        name = u && *u ? u : "user";
    }
    return CopyOut(name, buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    char host[256] = {};
    // The buffer starts zeroed and its last byte is withheld from gethostname, so a cut name still
    // ends in a terminator.
    if (::gethostname(host, sizeof(host) - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
    std::string name(host);
    // Only the first label is kept, then cut to the NetBIOS length and upper-cased: "lab7.local"
    // becomes "LAB7".
    if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return CopyOut(name, buffer, size, false, ERROR_BUFFER_OVERFLOW);
}

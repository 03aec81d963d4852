/*
 * Checks the Win32 calls for version, architecture, time and names. Version and architecture
 * follow the machine settings, and without a setting they describe a 64-bit Vista SP2 workstation,
 * so the first test needs a machine with none. Time follows a test clock for as long as its scoped
 * object lives.
 */
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/sysinfo.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

TEST(SystemInfo, DefaultIs64BitVistaSp2) {
    OSVERSIONINFOEXA ex{};
    // The caller's size tells the function which of the two structures it was handed, so it must
    // be set before the call.
    ex.dwOSVersionInfoSize = sizeof(ex);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 0u);
    EXPECT_EQ(ex.dwBuildNumber, 6002u);
    EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 2");
    EXPECT_EQ(ex.wServicePackMajor, 2);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    SYSTEM_INFO si{};
    GetNativeSystemInfo(&si);
    EXPECT_EQ(si.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    // Starting from TRUE proves that the call wrote FALSE.
    BOOL wow = TRUE;
    EXPECT_TRUE(IsWow64Process(nullptr, &wow));
    EXPECT_FALSE(wow);

    OSVERSIONINFOA small{};
    small.dwOSVersionInfoSize = 10;
    EXPECT_FALSE(GetVersionExA(&small));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    small.dwOSVersionInfoSize = sizeof(small);
    EXPECT_TRUE(GetVersionExA(&small));
}

TEST(SystemInfo, MachineSettingsNameTheVersion) {
    struct Case {
        const char* name;
        DWORD major, minor;
        BYTE product;
        WORD arch;
    };
    // The number alone does not identify a system: Server2008 shares 6.0 with the default and
    // differs in its product type.
    const Case cases[] = {
        {"xp64", 5, 2, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64},
        {"xp", 5, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_INTEL},
        {"win7-64", 6, 1, VER_NT_WORKSTATION, PROCESSOR_ARCHITECTURE_AMD64},
        {"Server2008", 6, 0, VER_NT_SERVER, PROCESSOR_ARCHITECTURE_AMD64},
    };
    for (const auto& c : cases) {
        // The settings change within one process and the next query must follow them, so a version
        // remembered from an earlier call would fail here.
        ASSERT_TRUE(plat::WriteMachineSettings(std::string("[machine]\nwindows=") + c.name + "\n"));
        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof(ex);
        ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&ex)));
        EXPECT_EQ(ex.dwMajorVersion, c.major) << c.name;
        EXPECT_EQ(ex.dwMinorVersion, c.minor) << c.name;
        EXPECT_EQ(ex.wProductType, c.product) << c.name;
        SYSTEM_INFO si{};
        GetNativeSystemInfo(&si);
        EXPECT_EQ(si.wProcessorArchitecture, c.arch) << c.name;
    }
}

TEST(SystemInfo, LocalTimeFollowsTheTestClock) {
    plat::ScopedTestClock clock;
    // The third field is the day of the week. It is given as 0, and the 6 expected below shows
    // that it is worked out from the date.
    SYSTEMTIME set{2026, 3, 0, 14, 9, 5, 7, 40};
    clock->SetLocalTime(set);
    // Sleep moves the test clock: 7.040 s plus 1.005 s gives 8.045 s, so the milliseconds carry
    // into the seconds.
    Sleep(1005);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2026);
    EXPECT_EQ(now.wMonth, 3);
    EXPECT_EQ(now.wDay, 14);
    EXPECT_EQ(now.wDayOfWeek, 6); // a Saturday
    EXPECT_EQ(now.wHour, 9);
    EXPECT_EQ(now.wMinute, 5);
    EXPECT_EQ(now.wSecond, 8);
    EXPECT_EQ(now.wMilliseconds, 45);

    // Wall time 0 is the Unix epoch, whereas FILETIME counts from 1601, so the conversion has to
    // add that offset.
    clock->SetWallTime(0);
    GetSystemTime(&now);
    EXPECT_EQ(now.wYear, 1970);
    FILETIME ft{};
    GetSystemTimeAsFileTime(&ft);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 1970);
    FILETIME again{};
    ASSERT_TRUE(SystemTimeToFileTime(&back, &again));
    EXPECT_EQ(again.dwLowDateTime, ft.dwLowDateTime);
    EXPECT_EQ(again.dwHighDateTime, ft.dwHighDateTime);
}

TEST(SystemInfo, UserAndComputerNames) {
    char buf[64];
    DWORD size = sizeof(buf);
    ASSERT_TRUE(GetUserNameA(buf, &size));
    // The user name's size includes the terminator, but the computer name's size below does not.
    EXPECT_EQ(size, std::strlen(buf) + 1);
    DWORD tiny = 1;
    EXPECT_FALSE(GetUserNameA(buf, &tiny));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The failed call hands back the size it needs.
    EXPECT_GT(tiny, 1u);

    size = sizeof(buf);
    ASSERT_TRUE(GetComputerNameA(buf, &size));
    EXPECT_EQ(size, std::strlen(buf));
    EXPECT_LE(size, static_cast<DWORD>(MAX_COMPUTERNAME_LENGTH));
    for (const char* p = buf; *p; ++p)
        EXPECT_FALSE(*p >= 'a' && *p <= 'z');
}

// The connection list in UTF-16: names converted from the ANSI code page, the size protocol,
// and its look-up by name in "rasapi32".
#include "plat/errors.h"
#include "plat/ras.h"
#include "plat/ui/resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A service with fixed live connections; nothing else is asked of it.
class FixedConnections : public plat::RasApi {
public:
    std::vector<RASCONNA> live;

    // Follows the size protocol: count is set in every case, and a null or too small buffer gets
    // the space needed in cb. With two live records and room for one it copies nothing and asks
    // for two.
    DWORD EnumConnections(RASCONNA* buf, LPDWORD cb, LPDWORD count) override {
        const DWORD need = static_cast<DWORD>(live.size() * sizeof(RASCONNA));
        *count = static_cast<DWORD>(live.size());
        if (!buf || *cb < need) {
            *cb = need;
            return ERROR_BUFFER_TOO_SMALL;
        }
        if (!live.empty()) std::memcpy(buf, live.data(), need);
        *cb = need;
        return 0;
    }
    // The other calls return 1, an error, so one that is made unexpectedly shows up as a failure.
    DWORD EnumEntries(LPCSTR, RASENTRYNAMEA*, LPDWORD, LPDWORD) override { return 1; }
    DWORD SetEntryProperties(LPCSTR, LPCSTR, RASENTRYA*, DWORD) override { return 1; }
    DWORD GetEntryProperties(LPCSTR, LPCSTR, RASENTRYA*, LPDWORD) override { return 1; }
    DWORD ValidateEntryName(LPCSTR, LPCSTR) override { return 1; }
    DWORD DeleteEntry(LPCSTR, LPCSTR) override { return 1; }
    DWORD SetEntryDialParams(LPCSTR, RASDIALPARAMSA*, BOOL) override { return 1; }
    DWORD GetEntryDialParams(LPCSTR, RASDIALPARAMSA*, LPBOOL) override { return 1; }
    DWORD EnumDevices(RASDEVINFOA*, LPDWORD, LPDWORD) override { return 1; }
    DWORD Dial(LPCSTR, RASDIALPARAMSA*, DWORD, LPVOID, LPHRASCONN) override { return 1; }
    DWORD GetConnectStatus(HRASCONN, RASCONNSTATUSA*) override { return 1; }
    DWORD HangUp(HRASCONN) override { return 1; }
    DWORD GetConnectionStatistics(HRASCONN, RAS_STATS*) override { return 1; }
    DWORD GetErrorString(UINT, LPSTR, DWORD) override { return 1; }
};

// Builds one ANSI record. Copying at most size - 1 characters into a zeroed structure keeps the
// closing null even when a name is cut.
RASCONNA Conn(std::uintptr_t h, const char* entry, const char* device) {
    RASCONNA c{};
    c.dwSize = sizeof c;
    c.hrasconn = reinterpret_cast<HRASCONN>(h);
    std::strncpy(c.szEntryName, entry, sizeof c.szEntryName - 1);
    std::strncpy(c.szDeviceType, "modem", sizeof c.szDeviceType - 1);
    std::strncpy(c.szDeviceName, device, sizeof c.szDeviceName - 1);
    c.dwSubEntry = 1;
    return c;
}

class RasWide : public ::testing::Test {
protected:
    void SetUp() override { plat::SetRasApi(&ras); }
    // The service is a member of the fixture, so it must be taken out before the fixture is
    // destroyed.
    void TearDown() override { plat::SetRasApi(nullptr); }
    FixedConnections ras;
};

TEST_F(RasWide, NamesInUtf16AndTheSizeProtocol) {
    std::string longName(RAS_MaxEntryName, '\xB0'); // the longest name
    // In the Korean code page the two bytes B0 A1 are one character, U+AC00, as checked below. The
    // long name is made of such pairs too, so its 256 bytes become fewer UTF-16 units.
    ras.live = {Conn(0x11, "\xB0\xA1 net", "KIRO USB Modem"), Conn(0x22, longName.c_str(), "x")};

    DWORD cb = 0, count = 0;
    EXPECT_EQ(RasEnumConnectionsW(nullptr, &cb, &count),
              static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
    // The size must count the wide records the caller will provide, not the smaller ANSI ones that
    // the service reports.
    EXPECT_EQ(cb, 2 * sizeof(RASCONNW));
    EXPECT_EQ(count, 2u);

    std::vector<RASCONNW> w(2);
    // The buffer is large enough here, so the refusal can only come from the ANSI record size.
    w[0].dwSize = sizeof(RASCONNA);
    EXPECT_EQ(RasEnumConnectionsW(w.data(), &cb, &count), static_cast<DWORD>(ERROR_INVALID_SIZE));
    w[0].dwSize = sizeof(RASCONNW);
    cb = sizeof(RASCONNW);
    EXPECT_EQ(RasEnumConnectionsW(w.data(), &cb, &count),
              static_cast<DWORD>(ERROR_BUFFER_TOO_SMALL));
    // The refused call may have changed cb, so it is set again before the real one.
    cb = 2 * sizeof(RASCONNW);
    ASSERT_EQ(RasEnumConnectionsW(w.data(), &cb, &count), 0u);
    EXPECT_EQ(count, 2u);
    const HRASCONN first = w[0].hrasconn; // the record is packed: no reference into it
    EXPECT_EQ(first, reinterpret_cast<HRASCONN>(0x11));
    EXPECT_EQ(std::u16string(w[0].szEntryName), u"\uAC00 net");
    EXPECT_EQ(std::u16string(w[0].szDeviceType), u"modem");
    EXPECT_EQ(std::u16string(w[0].szDeviceName), u"KIRO USB Modem");
    EXPECT_EQ(w[0].dwSubEntry, 1u);
    // The caller filled in only the first record's size; the call must set it in the others.
    EXPECT_EQ(w[1].dwSize, sizeof(RASCONNW));
    EXPECT_LE(std::u16string(w[1].szEntryName).size(), static_cast<size_t>(RAS_MaxEntryName));

    // With no connections, a buffer that is there gives success and count 0, not an error.
    ras.live.clear();
    cb = 2 * sizeof(RASCONNW);
    EXPECT_EQ(RasEnumConnectionsW(w.data(), &cb, &count), 0u);
    EXPECT_EQ(count, 0u);
}

TEST_F(RasWide, RasApi32LoadedByNameHasBothLookUps) {
    ras.live = {Conn(0x33, "KIRO", "KIRO USB Modem")};
    HMODULE lib = LoadLibraryA("rasapi32");
    ASSERT_NE(lib, nullptr);
    auto stats = GetProcAddress(lib, "RasGetConnectionStatistics");
    auto wide = reinterpret_cast<decltype(&RasEnumConnectionsW)>(
        GetProcAddress(lib, "RasEnumConnectionsW"));
    // The look-up must give the very function the program is linked with, not a copy or wrapper.
    EXPECT_EQ(stats, reinterpret_cast<FARPROC>(&RasGetConnectionStatistics));
    ASSERT_NE(wide, nullptr);
    RASCONNW w{};
    w.dwSize = sizeof w;
    DWORD cb = sizeof w, count = 0;
    // Called through the pointer found by name, it still reaches the fixture's service.
    EXPECT_EQ(wide(&w, &cb, &count), 0u);
    EXPECT_EQ(std::u16string(w.szEntryName), u"KIRO");
    // A name that the library's table does not offer gives null, even though the function exists
    // in the program.
    EXPECT_EQ(GetProcAddress(lib, "RasEnumConnectionsA"), nullptr);
    FreeLibrary(lib);
}

} // namespace

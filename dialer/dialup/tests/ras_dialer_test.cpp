// The dialler's logic over a stand-in dial-up service: entry checks and writes, dial
// parameters, state texts, error texts, connection search and the bounded hang-up.
#include "dialup/RasDialer.h"

#include "plat/errors.h"
#include "plat/msgbox.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Tests CRasDialer and the free entry functions against FakeRas, an in-memory dial-up service that
// the fixture installs through plat::SetRasApi. A test sets the fake's answers and lists, calls
// the dialler, and then reads what the fake recorded: entries written, parameters dialled, handles
// hung up. The fake keeps the service's calling convention, in which a buffer that is too small is
// refused with the size needed, so the dialler's retry loops run as they would with the real one.
// Handles made by H are plain numbers that the fake compares or returns but does not dereference.
HRASCONN H(std::uintptr_t n) {
    return reinterpret_cast<HRASCONN>(n);
}

// One live connection as the test describes it; EnumConnections copies it into a RASCONNA record.
struct Conn {
    HRASCONN h;
    std::string entry, device;
};

// A dial-up service whose answers the test sets.
class FakeRas : public plat::RasApi {
public:
    // The names the service reports as present. SetEntryProperties does not add to this list, so a
    // test that writes an entry and needs it to exist sets the name here as well.
    std::vector<std::string> entries;
    DWORD enumEntriesResult = 0;
    DWORD askForBytes = 0; // > 0: the first enumeration asks for this many bytes
    // Copies of the entries in the order written. GetEntryProperties hands back the last one, so a
    // chain of property changes builds on the one before.
    std::vector<RASENTRYA> written;
    std::vector<std::string> writtenNames;
    DWORD setEntryResult = 0;
    std::vector<RASDIALPARAMSA> dialParamsStored;
    DWORD setDialParamsResult = 0;
    RASDIALPARAMSA dialed{};
    DWORD dialResult = 0;
    HRASCONN dialHandle = H(0x77);
    RASCONNSTATE state = RASCS_OpenPort;
    DWORD statusResult = 0;
    std::vector<Conn> conns;
    // Runs at the start of EnumConnections with the zero-based number of the call, before the list
    // is measured, so a test can change conns between two calls of one search.
    std::function<void(int call)> beforeEnumConnections;
    int enumConnectionsCalls = 0;
    // Handles in the order they were passed to HangUp, including those the service then refused.
    std::vector<HRASCONN> hungUp;
    DWORD hangUpResult = 0;
    std::function<void()> onHangUp;
    std::vector<RASDEVINFOA> devices;

    DWORD EnumEntries(LPCSTR, RASENTRYNAMEA* buf, LPDWORD cb, LPDWORD count) override {
        if (enumEntriesResult) return enumEntriesResult;
        // With no entries the need is 0, so an empty phone book succeeds with a buffer of any
        // size.
        DWORD need = static_cast<DWORD>(entries.size() * sizeof(RASENTRYNAMEA));
        if (askForBytes) {
            *cb = askForBytes;
            // Cleared at once, so the refusal happens a single time and the retry is judged by the
            // real need.
            askForBytes = 0;
            return ERROR_BUFFER_TOO_SMALL;
        }
        if (*cb < need) {
            *cb = need;
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < entries.size(); ++i)
            std::strcpy(buf[i].szEntryName, entries[i].c_str());
        *count = static_cast<DWORD>(entries.size());
        return 0;
    }
    // Stores a copy, since the caller's structure may be gone when the test looks. A set failure
    // code returns first and records nothing.
    DWORD SetEntryProperties(LPCSTR, LPCSTR entry, RASENTRYA* e, DWORD) override {
        if (setEntryResult) return setEntryResult;
        written.push_back(*e);
        writtenNames.push_back(entry);
        return 0;
    }
    DWORD GetEntryProperties(LPCSTR, LPCSTR, RASENTRYA* e, LPDWORD cb) override {
        // A null buffer is the size query: the caller learns how many bytes to bring and calls
        // again.
        if (!e) {
            *cb = sizeof(RASENTRYA);
            return ERROR_BUFFER_TOO_SMALL;
        }
        // The entry name is ignored; what counts is whether anything has been written.
        if (written.empty()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        *e = written.back();
        return 0;
    }
    DWORD ValidateEntryName(LPCSTR, LPCSTR entry) override {
        // Compares exactly, case included, and reports a name already in the list as an error, as
        // the real call does for a name in use.
        for (auto& n : entries)
            if (n == entry) return ERROR_ALREADY_EXISTS;
        return 0;
    }
    DWORD DeleteEntry(LPCSTR, LPCSTR) override { return 0; }
    DWORD SetEntryDialParams(LPCSTR, RASDIALPARAMSA* p, BOOL) override {
        if (setDialParamsResult) return setDialParamsResult;
        dialParamsStored.push_back(*p);
        return 0;
    }
    DWORD GetEntryDialParams(LPCSTR, RASDIALPARAMSA*, LPBOOL) override { return 0; }
    DWORD EnumDevices(RASDEVINFOA* buf, LPDWORD cb, LPDWORD count) override {
        DWORD need = static_cast<DWORD>(devices.size() * sizeof(RASDEVINFOA));
        *count = static_cast<DWORD>(devices.size());
        // The count is filled in even when the buffer is refused, so a caller can learn the number
        // of devices without reading them.
        if (!buf || *cb < need) {
            *cb = need;
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < devices.size(); ++i)
            buf[i] = devices[i];
        return 0;
    }
    DWORD Dial(LPCSTR, RASDIALPARAMSA* p, DWORD, LPVOID, LPHRASCONN out) override {
        // Recorded before the failure check, so the parameters of a dial that fails can be
        // inspected too. On failure the handle is left unwritten.
        dialed = *p;
        if (dialResult) return dialResult;
        *out = dialHandle;
        return 0;
    }
    DWORD GetConnectStatus(HRASCONN, RASCONNSTATUSA* s) override {
        if (statusResult) return statusResult;
        // Only the state is filled in; the other fields of the caller's record keep their values.
        s->rasconnstate = state;
        return 0;
    }
    DWORD EnumConnections(RASCONNA* buf, LPDWORD cb, LPDWORD count) override {
        // The hook comes before the size is worked out, so a connection it adds makes a buffer
        // sized by the earlier call too small.
        if (beforeEnumConnections) beforeEnumConnections(enumConnectionsCalls);
        ++enumConnectionsCalls;
        DWORD need = static_cast<DWORD>(conns.size() * sizeof(RASCONNA));
        *count = static_cast<DWORD>(conns.size());
        if (*cb < need) {
            *cb = need;
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < conns.size(); ++i) {
            buf[i].hrasconn = conns[i].h;
            std::strcpy(buf[i].szEntryName, conns[i].entry.c_str());
            std::strcpy(buf[i].szDeviceName, conns[i].device.c_str());
        }
        return 0;
    }
    // Records the handle but leaves conns alone: the connection stays listed until the test
    // removes it, which is how a slow hang-up is played.
    DWORD HangUp(HRASCONN h) override {
        hungUp.push_back(h);
        if (onHangUp) onHangUp();
        return hangUpResult;
    }
    DWORD GetConnectionStatistics(HRASCONN, RAS_STATS*) override { return 0; }
    DWORD GetErrorString(UINT code, LPSTR buf, DWORD cb) override {
        // One known code is enough to tell a service text from the dialler's own fallback text.
        if (code != 691) return ERROR_INVALID_PARAMETER;
        std::strncpy(buf, "Access denied", cb);
        return 0;
    }
};

class RasDialerTest : public ::testing::Test {
protected:
    void SetUp() override { plat::SetRasApi(&ras); }
    // Runs before the members are destroyed, so the global pointer is cleared while the fake still
    // exists.
    void TearDown() override { plat::SetRasApi(nullptr); }
    FakeRas ras;
    plat::MessageBoxRecorder boxes;
    CRasDialer dialer;
};

TEST_F(RasDialerTest, EntryExistsComparesExactlyAndGrowsItsBufferOnce) {
    struct Case {
        std::vector<std::string> entries;
        DWORD askFor;
        int want;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{"QLM-8620"}, 0, 1},
        {{"qlm-8620"}, 0, 0},              // case counts
        {{"QLM-86200", "QLM-8620"}, 0, 1}, // the second record, after a grown buffer
        {{"a", "b", "QLM-8620"}, 3 * sizeof(RASENTRYNAMEA), 1},
    };
    for (const Case& c : cases) {
        ras.entries = c.entries;
        ras.askForBytes = c.askFor;
        EXPECT_EQ(RasEntryExists(), c.want) << (c.entries.empty() ? "" : c.entries.back());
    }
    ras.enumEntriesResult = ERROR_CANNOT_LOAD_PHONEBOOK;
    // A service that cannot list its entries counts as having none, which is a different answer
    // from the allocation failure tested next.
    EXPECT_EQ(RasEntryExists(), RAS_ENTRY_ABSENT);
}

TEST_F(RasDialerTest, EntryExistsReportsAnAllocationFailureApartFromPresence) {
    ras.entries = {"QLM-8620"};
    ras.askForBytes = 0x7FFFFFFF; // more than any phone book: cannot be had
    // The failure is reported on standard output and not in a message box, so the output is
    // captured around the call.
    testing::internal::CaptureStdout();
    const int r = RasEntryExists();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "HeapAlloc failed.\n");
    EXPECT_EQ(r, ERROR_OUTOFMEMORY);
    // The code is not zero, so a caller has to compare with RAS_ENTRY_PRESENT; a plain truth test
    // would take the failure for an existing entry.
    EXPECT_NE(r, RAS_ENTRY_PRESENT);
}

TEST_F(RasDialerTest, CreateRasEntryWritesTheEntryAndItsDialParameters) {
    ASSERT_EQ(CreateRasEntry("KIRO Modem (COM5)"), 1);
    ASSERT_EQ(ras.written.size(), 1u);
    const RASENTRYA& e = ras.written[0];
    EXPECT_EQ(ras.writtenNames[0], "QLM-8620");
    // The service uses dwSize to tell which layout of the structure it was given, so the exact
    // number matters here and for the dial parameters below.
    EXPECT_EQ(e.dwSize, 2884u);
    // Not the same set as CreatePhoneBookEntry writes, which is 0x218; the two ways of making an
    // entry have to be kept apart.
    EXPECT_EQ(e.dwfOptions, 0x310u);
    EXPECT_STREQ(e.szLocalPhoneNumber, "#777");
    EXPECT_EQ(e.dwfNetProtocols, static_cast<DWORD>(RASNP_Ip));
    EXPECT_EQ(e.dwFramingProtocol, static_cast<DWORD>(RASFP_Ppp));
    EXPECT_STREQ(e.szDeviceType, "modem");
    EXPECT_STREQ(e.szDeviceName, "KIRO Modem (COM5)");
    EXPECT_EQ(e.dwCountryCode, 0u);
    ASSERT_EQ(ras.dialParamsStored.size(), 1u);
    const RASDIALPARAMSA& p = ras.dialParamsStored[0];
    EXPECT_EQ(p.dwSize, 1064u);
    EXPECT_STREQ(p.szEntryName, "QLM-8620");
    EXPECT_STREQ(p.szUserName, "velocity");
    EXPECT_STREQ(p.szPassword, "velocity");
    // An empty number tells the service to dial the one stored in the entry, which was checked
    // above.
    EXPECT_STREQ(p.szPhoneNumber, "");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(RasDialerTest, CreateRasEntryFailuresShowTheirMessage) {
    ras.setEntryResult = ERROR_CANNOT_WRITE_PHONEBOOK;
    EXPECT_EQ(CreateRasEntry("KIRO Modem (COM5)"), 0);
    EXPECT_TRUE(ras.dialParamsStored.empty()); // a failed first write stores no parameters
    // The service would accept a write again, so the next failure can only come from the length of
    // the device name.
    ras.setEntryResult = 0;
    EXPECT_EQ(CreateRasEntry(std::string(200, 'x').c_str()), 0); // longer than the field
    ras.setDialParamsResult = ERROR_CANNOT_WRITE_PHONEBOOK;
    EXPECT_EQ(CreateRasEntry("KIRO Modem (COM5)"), 0);
    auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "Create PhoneBook Entry Fail!!");
    EXPECT_EQ(calls[1].text, "Create PhoneBook Entry Fail!!");
    // By now the entry itself is written; it is the second step that fails, and it has a message
    // of its own.
    EXPECT_EQ(calls[2].text, "RasSetEntryDialParams Fail!!");
}

TEST_F(RasDialerTest, CreatePhoneBookEntryLeavesAnExistingEntryAlone) {
    ras.entries = {"QLM-8620"};
    EXPECT_EQ(dialer.CreatePhoneBookEntry("QLM-8620", "modem", "KYT_1x_usbmodem", RASNP_Ip,
                                          RASFP_Ppp, "#777", ""),
              static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(ras.written.empty());
    // With the name free again the same call goes through and writes the entry.
    ras.entries.clear();
    EXPECT_EQ(dialer.CreatePhoneBookEntry("QLM-8620", "modem", "KYT_1x_usbmodem", RASNP_Ip,
                                          RASFP_Ppp, "#888", ""),
              0u);
    ASSERT_EQ(ras.written.size(), 1u);
    EXPECT_EQ(ras.written[0].dwfOptions, 0x218u);
    EXPECT_STREQ(ras.written[0].szLocalPhoneNumber, "#888");
    EXPECT_STREQ(ras.written[0].szDeviceName, "KYT_1x_usbmodem");
}

TEST_F(RasDialerTest, DialFillsTheParametersAndAFailedStartEndsThePolling) {
    // A handle left from before, to show that Dial replaces it with the one the service returns.
    dialer.m_hRasConn = H(5);
    EXPECT_EQ(dialer.Dial("QLM-8620", nullptr, "01012345678", "me", "pw", "", ""), 0u);
    EXPECT_EQ(dialer.m_hRasConn, H(0x77));
    EXPECT_EQ(ras.dialed.dwSize, 1064u);
    EXPECT_STREQ(ras.dialed.szPhoneNumber, "01012345678");
    EXPECT_STREQ(ras.dialed.szUserName, "me");
    EXPECT_STREQ(ras.dialed.szPassword, "pw");
    EXPECT_STREQ(ras.dialed.szCallbackNumber, "");

    // A dial that cannot start: no handle, and the state reads as a final failure.
    ras.dialResult = ERROR_PPP_NOT_AVAILABLE;
    EXPECT_EQ(dialer.Dial("QLM-8620", nullptr, "1", "", "", "", ""),
              static_cast<DWORD>(ERROR_PPP_NOT_AVAILABLE));
    EXPECT_EQ(dialer.m_hRasConn, nullptr);
    CString text;
    // Starts at 1 so that the 0 below must have been written by the call.
    int connected = 1;
    EXPECT_EQ(dialer.GetConnectStatusText(text, &connected), 1);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(text, "Disconnected");
    // The reason for the failed dial is kept in the status record, which is where GetLastErrorText
    // takes its code from.
    EXPECT_EQ(dialer.m_RasConnStatus.dwError, static_cast<DWORD>(ERROR_PPP_NOT_AVAILABLE));
}

TEST_F(RasDialerTest, StateTexts) {
    struct Case {
        DWORD state;
        const char* text; // nullptr: unchanged
        BOOL final;
        int connected;
    };
    // An empty text and nullptr are different answers: for RASCS_PortOpened the caller's text is
    // cleared, while for 24 it stays as it was, so a display keeps its last message.
    const Case cases[] = {
        {RASCS_OpenPort, "Port Opened", 0, 0},
        {RASCS_PortOpened, "", 0, 0},
        {RASCS_AllDevicesConnected, "", 0, 0},
        {RASCS_Authenticate, "Authenticating", 0, 0},
        {RASCS_AuthNotify, "Authenticated", 0, 0},
        {RASCS_Authenticated, "", 0, 0},
        {RASCS_SubEntryDisconnected, "", 0, 0},
        {RASCS_Interactive, "", 0, 0},
        {RASCS_PasswordExpired, "", 0, 0},
        {RASCS_Connected, "Connection Established.", 1, 1},
        {RASCS_Disconnected, "Disconnected", 1, 0},
        {24, nullptr, 0, 0},
        {0x1004, nullptr, 0, 0},
        {0x3000, nullptr, 0, 0},
    };
    // With a handle set, the state is asked of the service instead of being taken from the stored
    // record.
    dialer.m_hRasConn = H(0x77);
    for (const Case& c : cases) {
        ras.state = static_cast<RASCONNSTATE>(c.state);
        CString text = "before";
        // A value the dialler would not produce, so the check proves that the flag is written even
        // for states it has no text for.
        int connected = 7;
        EXPECT_EQ(dialer.GetConnectStatusText(text, &connected), c.final) << c.state;
        EXPECT_EQ(text, c.text ? c.text : "before") << c.state;
        EXPECT_EQ(connected, c.connected) << c.state;
    }
}

TEST_F(RasDialerTest, StatusBeforeAnyDialAndAfterTheServiceForgotTheConnection) {
    // Right after construction (no handle): state 0 of the reset record.
    CString text;
    int connected = 0;
    EXPECT_EQ(dialer.GetConnectStatusText(text, &connected), 0);
    EXPECT_EQ(text, "Port Opened");
    // A failed status query on a live handle ends the wait with the query's code.
    dialer.m_hRasConn = H(0x77);
    ras.state = RASCS_Authenticate;
    // One good query first, so the failure that follows has to replace a state that was still in
    // progress.
    dialer.GetConnectStatusText(text, &connected);
    ras.statusResult = ERROR_INVALID_HANDLE;
    EXPECT_EQ(dialer.GetConnectStatusText(text, &connected), 1);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(dialer.m_RasConnStatus.dwError, static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(RasDialerTest, ErrorTexts) {
    CString text;
    // Code 0 means there is nothing to look up, so the extended code 5 is not shown either.
    EXPECT_EQ(dialer.GetErrorText(0, 5, text), static_cast<DWORD>(RASDIALER_NO_ERROR_CODE));
    EXPECT_EQ(text, "Fail to get error string");
    EXPECT_EQ(dialer.GetErrorText(691, 0, text), 0u);
    EXPECT_EQ(text, "Access denied");
    // The extended code is appended only when it is not zero, as the pair with 0 above shows.
    EXPECT_EQ(dialer.GetErrorText(691, 2, text), 0u);
    EXPECT_EQ(text, "Access denied Extended Error Code: 2");
    // The service's own refusal is passed on to the caller, while the text falls back to the
    // general one.
    EXPECT_EQ(dialer.GetErrorText(12345, 0, text), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(text, "Fail to get error string");
    dialer.m_RasConnStatus.dwError = 691;
    EXPECT_EQ(dialer.GetLastErrorText(text), 0u);
    EXPECT_EQ(text, "Access denied");
}

TEST_F(RasDialerTest, FindConnectionTakesTheLastMatchIgnoringCase) {
    HRASCONN h = H(1);
    EXPECT_FALSE(dialer.FindConnection("QLM-8620", &h));
    EXPECT_EQ(h, H(1)); // untouched
    ras.conns = {{H(10), "qlm-8620", "d"}, {H(11), "Other", "d"}, {H(12), "QLM-8620", "d"}};
    EXPECT_TRUE(dialer.FindConnection("QLM-8620", &h));
    // Records 10 and 12 both match; the later one wins. Case is ignored here, while RasEntryExists
    // compares exactly.
    EXPECT_EQ(h, H(12));
    // The list grows between the count and the read: read again, never from empty records.
    ras.conns = {{H(20), "Other", "d"}, {H(22), "Other 2", "d"}};
    // The hook below counts calls from the start of this search, so the counter has to begin at 0
    // again.
    ras.enumConnectionsCalls = 0;
    ras.beforeEnumConnections = [this](int call) {
        // Call 0 reports two connections. Before call 1 a third appears, so a buffer sized for two
        // is refused and the search has to ask again; the match is the late one.
        if (call == 1) ras.conns.push_back({H(21), "QLM-8620", "d"});
    };
    EXPECT_TRUE(dialer.FindConnection("QLM-8620", &h));
    EXPECT_EQ(h, H(21));
}

TEST_F(RasDialerTest, HangUpWaitsForTheConnectionToGoAndGivesUpAtItsBound) {
    plat::ScopedTestClock clock;
    // Nothing connected and no handle: no hang-up call.
    EXPECT_EQ(dialer.HangUp("QLM-8620"), 0);
    EXPECT_TRUE(ras.hungUp.empty());
    // Found by name; gone after three polls.
    ras.conns = {{H(30), "QLM-8620", "d"}};
    int polls = 0;
    ras.beforeEnumConnections = [&](int) {
        // Counts enumerations after the hang-up, not searches. A search takes two calls, one for
        // the size and one to read, so the sixth call falls in the third search, which then finds
        // the list empty.
        if (!ras.hungUp.empty() && ++polls == 6) ras.conns.clear();
    };
    // Set to a different state beforehand, so the reset after the hang-up can be seen.
    dialer.m_RasConnStatus.rasconnstate = RASCS_Connected;
    EXPECT_EQ(dialer.HangUp("QLM-8620"), 1);
    EXPECT_EQ(ras.hungUp, (std::vector<HRASCONN>{H(30)}));
    EXPECT_EQ(dialer.m_RasConnStatus.rasconnstate, RASCS_OpenPort);
    // The reset has to leave the size filled in, because the next status query passes this same
    // record to the service.
    EXPECT_EQ(dialer.m_RasConnStatus.dwSize, 288u);
    // The service refuses: 0.
    ras.conns = {{H(31), "QLM-8620", "d"}};
    ras.beforeEnumConnections = nullptr;
    ras.hangUpResult = ERROR_INVALID_HANDLE;
    EXPECT_EQ(dialer.HangUp("QLM-8620"), 0);
    // A connection the service keeps listing: the wait ends at its bound.
    ras.hangUpResult = 0;
    dialer.m_hRasConn = H(31);
    const auto start = plat::CurrentClock().NowMs();
    EXPECT_EQ(dialer.HangUp("QLM-8620"), 0);
    const auto waited = plat::CurrentClock().NowMs() - start;
    // The lower limit shows that the wait is not cut short, the upper one that it stops within a
    // second of its bound.
    EXPECT_GE(waited, kHangUpWaitMs);
    EXPECT_LT(waited, kHangUpWaitMs + 1000);
    EXPECT_EQ(ras.hungUp.back(), H(31)); // the object's own handle goes first
}

TEST_F(RasDialerTest, DeviceOperations) {
    auto dev = [](const char* type, const char* name) {
        // Zeroed first, so both names end in a terminator and unused fields compare equal.
        RASDEVINFOA d{};
        d.dwSize = sizeof(d);
        std::strcpy(d.szDeviceType, type);
        std::strcpy(d.szDeviceName, name);
        return d;
    };
    ras.devices = {dev("modem", "KIRO Modem"), dev("isdn", "Line"),
                   dev("MODEM", "KYT_1x_usbmodem - KIRO Modem (COM5)")};
    EXPECT_EQ(dialer.GetDeviceCount(), 3u);
    // "modem" and "MODEM" both count and "isdn" does not: the type is compared without regard to
    // case.
    EXPECT_EQ(dialer.CountModemDevices(), 2u);
    CString name, type;
    // Valid indexes run from 0 to 2, so the count itself is already out of range.
    EXPECT_FALSE(dialer.GetDeviceInfo(3, name, type));
    EXPECT_FALSE(dialer.GetDeviceInfo(-1, name, type));
    EXPECT_TRUE(dialer.GetDeviceInfo(1, name, type));
    EXPECT_EQ(name, "Line");
    CString names[3];
    EXPECT_TRUE(dialer.ListModemDevices(names));
    // The second modem is the third device: other device types take no slot in the output.
    EXPECT_EQ(names[1], "KYT_1x_usbmodem - KIRO Modem (COM5)");
    char found[256] = "none";
    FindRasModemDevice(found);
    // The plain "KIRO Modem" comes first in the list and is still not the one taken.
    EXPECT_STREQ(found, "KYT_1x_usbmodem - KIRO Modem (COM5)");
}

TEST_F(RasDialerTest, EntryPropertyOperations) {
    EXPECT_EQ(dialer.SetEntryOption("QLM-8620", RASEO_ModemLights, TRUE, ""),
              static_cast<DWORD>(RASDIALER_ENTRY_NOT_FOUND));
    // Two things are needed: the name in the list, so that the entry is found, and a written
    // entry, so that there are properties to read back and change.
    ras.entries = {"QLM-8620"};
    ASSERT_EQ(CreateRasEntry("KIRO Modem"), 1);
    EXPECT_EQ(dialer.SetEntryOption("QLM-8620", RASEO_ModemLights, FALSE, ""), 0u);
    // The entry was created with 0x310; clearing the modem lights bit, 0x100, leaves 0x210 and the
    // other options untouched.
    EXPECT_EQ(ras.written.back().dwfOptions, 0x210u);
    // Selector 2 addresses the first name server. The matching option bit has to be set as well,
    // or the service would ignore the address.
    EXPECT_EQ(dialer.SetEntryAddresses("QLM-8620", 2, 10, 0, 0, 1, ""), 0u);
    EXPECT_EQ(ras.written.back().ipaddrDns.a, 10);
    EXPECT_EQ(ras.written.back().ipaddrDns.d, 1);
    EXPECT_TRUE(ras.written.back().dwfOptions & RASEO_SpecificNameServers);
    EXPECT_EQ(dialer.SetEntryValue("QLM-8620", 0, ""), 0u);
    // Selector 0 reaches the network protocols, which were RASNP_Ip when the entry was created.
    EXPECT_EQ(ras.written.back().dwfNetProtocols, 0u);
    EXPECT_EQ(dialer.CopyEntryProperties("QLM-8620", "Copy"), 0u);
    // The properties are read under one name and written under the other; the source entry is not
    // rewritten.
    EXPECT_EQ(ras.writtenNames.back(), "Copy");
}

} // namespace

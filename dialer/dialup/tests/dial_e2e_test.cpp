// The dialler end to end: CRasDialer -> the dial-up service -> kyt_mdm's port -> the
// simulated modem on the USB bus and its dial-up peer.
#include "dialup/RasDialer.h"

#include "plat/ddk.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/msgbox.h"
#include "plat/registry.h"
#include "plat/serial_ports.h"
#include "plat/test_clock.h"
#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

const char kFriendly[] = "KIRO Modem (COM5)";

// What the dial road's notification function keeps: the first error, and every state.
struct Notes {
    std::mutex mu;
    std::vector<DWORD> states;
    DWORD error = 0, extended = 0;
} g_notes;

// The thread of the latest connection (the service tells its states on it).
std::atomic<long> g_connectionThread{0};

long ThreadId() {
    return static_cast<long>(::syscall(SYS_gettid));
}

// The connection's thread is not running: it sleeps or waits (or has ended). With the
// driver's queues and the bus idle, the test clock moves for other threads only then, so
// that the dialler's polls and bounded waits do not run the clock on while a busy machine
// keeps the connection's thread from its next step (its own sleeps and waits move it as
// always). A thread blocked outside the clock (a lock) counts as at rest: this narrows the
// race, it does not close it.
bool ConnectionAtRest() {
    const long tid = g_connectionThread.load();
    if (tid == 0 || tid == ThreadId()) return true;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/stat", tid);
    std::FILE* f = std::fopen(path, "re");
    if (!f) return true; // ended
    char buf[512];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* end = std::strrchr(buf, ')');
    return !end || end[1] != ' ' || end[2] != 'R';
}

void OnRasDialEvent(HRASCONN, UINT, RASCONNSTATE state, DWORD dwError, DWORD dwExtendedError) {
    g_connectionThread = ThreadId();
    std::lock_guard<std::mutex> g(g_notes.mu);
    g_notes.states.push_back(state);
    if (dwError && !g_notes.error) {
        g_notes.error = dwError;
        g_notes.extended = dwExtendedError;
    }
}

class DialEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        clock->SetRealSlices(std::chrono::microseconds(300), std::chrono::microseconds(3000));
        g_connectionThread = 0;
        clock->SetIdleGate([] { return ConnectionAtRest() && plat::ddk::QueuesAndBusesIdle(); });
        {
            std::lock_guard<std::mutex> g(g_notes.mu);
            g_notes.states.clear();
            g_notes.error = g_notes.extended = 0;
        }
        ASSERT_EQ(
            plat::RegistryImport("[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                                 "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000]\n"
                                 "\"Model\"=\"KYT_1x_usbmodem\"\n"
                                 "\"FriendlyName\"=\"KIRO Modem (COM5)\"\n"
                                 "\"AttachedTo\"=\"COM5\"\n"),
            0);
        ASSERT_TRUE(plat::AddSerialAlias(kFriendly, "COM5"));
        plug = sim::PlugUsbModem(modem, "COM5");
        ASSERT_EQ(plug.node->StartStatus(), STATUS_SUCCESS);
        peer = sim::DialupPeer::Attach(modem);
    }
    void TearDown() override {
        plat::ShutdownRasService();
        modem.SetDialPeer(nullptr);
        plat::ddk::UnplugAll();
        if (plug.face) plug.face->DetachPeer();
        clock->SetIdleGate(nullptr);
        EXPECT_TRUE(plat::ddk::Violations().empty());
    }

    // The dial road: create the entry, dial with the profile, poll the state every 10 ms
    // and keep the texts shown; true when connected. On a failure, *shown ends with the
    // "Error[%d]: %s" text.
    bool DialAndWait(std::vector<std::string>* shown, const char* number = "#777") {
        EXPECT_EQ(CreateRasEntry(kFriendly), 1);
        EXPECT_EQ(RasEntryExists(), 1);
        EXPECT_EQ(
            dialer.Dial(kRasEntryName, OnRasDialEvent, number, "velocity", "velocity", "", ""), 0u);
        CString text, last;
        for (int i = 0; i < 20000; ++i) {
            {
                std::lock_guard<std::mutex> g(g_notes.mu);
                if (g_notes.error) {
                    CString err;
                    dialer.GetErrorText(g_notes.error, g_notes.extended, err);
                    CString msg;
                    msg.Format("Error[%d]: %s", static_cast<int>(g_notes.error), err.GetString());
                    shown->push_back(msg.GetString());
                    return false;
                }
            }
            int connected = 0;
            BOOL final = dialer.GetConnectStatusText(text, &connected);
            if (text != last && !text.IsEmpty()) shown->push_back(text.GetString());
            last = text;
            if (final) return connected != 0;
            plat::CurrentClock().SleepMs(10);
        }
        ADD_FAILURE() << "dial did not end";
        return false;
    }

    RAS_STATS Stats(HRASCONN h) {
        RAS_STATS s{};
        s.dwSize = sizeof(s);
        EXPECT_EQ(RasGetConnectionStatistics(h, &s), 0u);
        return s;
    }

    plat::ScopedTestClock clock;
    sim::SimulatedModem modem{[] {
        sim::ModemScenario s;
        s.echo = true;
        return s;
    }()};
    sim::UsbModemPlug plug;
    std::shared_ptr<sim::DialupPeer> peer;
    plat::MessageBoxRecorder boxes;
    CRasDialer dialer;
};

TEST_F(DialEndToEnd, DialsListsCountsAndHangsUp) {
    std::vector<std::string> shown;
    ASSERT_TRUE(DialAndWait(&shown));
    // "Port Opened" lasts only until the connection's thread has the port (no time of the
    // clock): a first poll that comes later cannot see it. The state itself was told.
    if (!shown.empty() && shown.front() == "Port Opened") shown.erase(shown.begin());
    EXPECT_EQ(shown, (std::vector<std::string>{"Authenticating", "Authenticated",
                                               "Connection Established."}));
    EXPECT_EQ(peer->DialledNumbers(), (std::vector<std::string>{"#777"}));
    EXPECT_EQ(peer->LastUser(), "velocity");
    {
        std::lock_guard<std::mutex> g(g_notes.mu);
        EXPECT_EQ(g_notes.states.front(), static_cast<DWORD>(RASCS_OpenPort));
        EXPECT_EQ(g_notes.states.back(), static_cast<DWORD>(RASCS_Connected));
    }
    // The dial never wrote the 7-byte S7 command that makes the driver drop "CONNECT".
    for (const auto& c : modem.Commands())
        EXPECT_NE(c.rfind("ATS7", 0), 0u) << c;

    HRASCONN h = nullptr;
    ASSERT_TRUE(dialer.FindConnection("qlm-8620", &h));
    EXPECT_EQ(h, dialer.m_hRasConn);
    RASCONNA conns[20];
    conns[0].dwSize = sizeof(RASCONNA);
    DWORD cb = sizeof(conns), count = 0;
    ASSERT_EQ(RasEnumConnectionsA(conns, &cb, &count), 0u);
    ASSERT_EQ(count, 1u);
    EXPECT_STREQ(conns[0].szEntryName, "QLM-8620");
    EXPECT_NE(std::string(conns[0].szDeviceName).find("KYT_1x_usbmodem"), std::string::npos)
        << conns[0].szDeviceName;

    RAS_STATS first = Stats(h);
    for (int i = 0; i < 30; ++i) // 3 s of session, in the steps of a session monitor
        plat::CurrentClock().SleepMs(100);
    RAS_STATS later = Stats(h);
    EXPECT_GT(later.dwBytesRcved, first.dwBytesRcved);
    EXPECT_GT(later.dwBytesXmited, first.dwBytesXmited);
    EXPECT_GE(later.dwConnectDuration, first.dwConnectDuration + 3000);
    EXPECT_EQ(later.dwBps, 460800u);

    EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
    EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
    EXPECT_FALSE(modem.CallUp());
    auto cmds = modem.Commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "ATH"), cmds.end());
    // The port is free again for the dialer's own channel.
    HANDLE port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
}

TEST_F(DialEndToEnd, ScriptedFailuresEndWithTheirErrorAndABoundedHangUp) {
    struct Case {
        const char* what;
        std::function<void(sim::DialupScenario&)> script;
        DWORD error;
    };
    const Case cases[] = {
        {"no carrier", [](sim::DialupScenario& s) { s.answer = "NO CARRIER"; }, ERROR_NO_CARRIER},
        {"busy", [](sim::DialupScenario& s) { s.answer = "BUSY"; }, ERROR_LINE_BUSY},
        {"no answer", [](sim::DialupScenario& s) { s.answer = "NO ANSWER"; }, ERROR_NO_ANSWER},
        {"authentication refused", [](sim::DialupScenario& s) { s.authAccepted = false; },
         ERROR_AUTHENTICATION_FAILURE},
        {"peer stops answering", [](sim::DialupScenario& s) { s.silent = true; },
         ERROR_PPP_TIMEOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        peer->Configure([&](sim::DialupScenario& s) {
            s = sim::DialupScenario();
            c.script(s);
        });
        {
            std::lock_guard<std::mutex> g(g_notes.mu);
            g_notes.states.clear();
            g_notes.error = g_notes.extended = 0;
        }
        std::vector<std::string> shown;
        EXPECT_FALSE(DialAndWait(&shown));
        ASSERT_FALSE(shown.empty());
        CString want;
        want.Format("Error[%d]: %s", static_cast<int>(c.error),
                    plat::RasErrorText(c.error).c_str());
        EXPECT_EQ(shown.back(), want.GetString());
        const auto start = plat::CurrentClock().NowMs();
        EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
        EXPECT_LT(plat::CurrentClock().NowMs() - start, kHangUpWaitMs);
        HRASCONN h = nullptr;
        EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
        EXPECT_FALSE(modem.CallUp());
    }
}

TEST_F(DialEndToEnd, CancelledDialEndsTheCallAndTheNextDialSucceeds) {
    // The network answers 20 s after the dial; the user cancels after 1 s.
    peer->Configure([](sim::DialupScenario& s) { s.answerDelayMs = 20000; });
    ASSERT_EQ(CreateRasEntry(kFriendly), 1);
    ASSERT_EQ(dialer.Dial(kRasEntryName, OnRasDialEvent, "#777", "velocity", "velocity", "", ""),
              0u);
    for (int i = 0; i < 2000 && peer->DialledNumbers().empty(); ++i)
        plat::CurrentClock().SleepMs(10);
    ASSERT_EQ(peer->DialledNumbers().size(), 1u);
    plat::CurrentClock().SleepMs(1000);
    EXPECT_TRUE(modem.DialPending());
    EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
    HRASCONN h = nullptr;
    EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
    EXPECT_FALSE(modem.DialPending());
    // Long after the network's answer would have come, no call is up.
    for (int i = 0; i < 30; ++i)
        plat::CurrentClock().SleepMs(1000);
    EXPECT_FALSE(modem.CallUp());
    EXPECT_EQ(peer->Calls(), 0);

    peer->Configure([](sim::DialupScenario& s) { s.answerDelayMs = 3000; });
    {
        std::lock_guard<std::mutex> g(g_notes.mu);
        g_notes.states.clear();
        g_notes.error = g_notes.extended = 0;
    }
    std::vector<std::string> shown;
    EXPECT_TRUE(DialAndWait(&shown)) << (shown.empty() ? "" : shown.back());
    EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
    EXPECT_FALSE(modem.CallUp());
}

// The notifier runs on the connection's thread and may be told just after the connection
// left the list: waits for its last note.
void WaitForDisconnectedNote() {
    for (int i = 0; i < 1000; ++i) {
        {
            std::lock_guard<std::mutex> g(g_notes.mu);
            if (!g_notes.states.empty() && g_notes.states.back() == RASCS_Disconnected &&
                g_notes.error)
                return;
        }
        plat::CurrentClock().SleepMs(100);
    }
}

TEST_F(DialEndToEnd, SessionEndsWhenThePeerStopsAnsweringOrDropsTheLine) {
    peer->Configure([](sim::DialupScenario& s) { s.stopAnsweringAfterMs = 2000; });
    std::vector<std::string> shown;
    ASSERT_TRUE(DialAndWait(&shown));
    HRASCONN h = nullptr;
    // The keep-alive notices the silence and the connection leaves the list.
    for (int i = 0; i < 1000 && dialer.FindConnection(kRasEntryName, &h); ++i)
        plat::CurrentClock().SleepMs(100);
    EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
    WaitForDisconnectedNote();
    {
        std::lock_guard<std::mutex> g(g_notes.mu);
        EXPECT_EQ(g_notes.error, static_cast<DWORD>(ERROR_PPP_TIMEOUT));
        EXPECT_EQ(g_notes.states.back(), static_cast<DWORD>(RASCS_Disconnected));
    }
    EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);

    peer->Configure([](sim::DialupScenario& s) { s = sim::DialupScenario(); });
    {
        std::lock_guard<std::mutex> g(g_notes.mu);
        g_notes.error = 0;
    }
    shown.clear();
    ASSERT_TRUE(DialAndWait(&shown));
    peer->HangUpFromNetwork();
    for (int i = 0; i < 1000 && dialer.FindConnection(kRasEntryName, &h); ++i)
        plat::CurrentClock().SleepMs(100);
    EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
    WaitForDisconnectedNote();
    std::lock_guard<std::mutex> g(g_notes.mu);
    EXPECT_EQ(g_notes.error, static_cast<DWORD>(ERROR_DISCONNECTION));
}

TEST_F(DialEndToEnd, ConnectionSlowToLeaveTheListIsWaitedForWithinTheBound) {
    // The modem answers the escape late: the line stays listed while the service waits.
    peer->Configure([](sim::DialupScenario& s) { s.escapeDelayMs = 8000; });
    std::vector<std::string> shown;
    ASSERT_TRUE(DialAndWait(&shown));
    const auto start = plat::CurrentClock().NowMs();
    EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
    const auto waited = plat::CurrentClock().NowMs() - start;
    EXPECT_GE(waited, 8000u);
    EXPECT_LT(waited, kHangUpWaitMs);
    EXPECT_FALSE(modem.CallUp());
}

// A data session (dial, a second of session, hang-up) with the line cut after every AT
// exchange, silent and pulled out: the dial ends (connected or with an error told), the
// hang-up ends within its bound and frees the line, and after a replug the session goes
// through.
TEST_F(DialEndToEnd, SessionCutAtEveryStep) {
    auto clearNotes = [] {
        std::lock_guard<std::mutex> g(g_notes.mu);
        g_notes.states.clear();
        g_notes.error = g_notes.extended = 0;
    };
    // One session; true when it connected.
    auto session = [&](std::vector<std::string>* shown) {
        clearNotes();
        const bool up = DialAndWait(shown);
        for (int i = 0; up && i < 10; ++i)
            plat::CurrentClock().SleepMs(100);
        const auto start = plat::CurrentClock().NowMs();
        EXPECT_EQ(dialer.HangUp(kRasEntryName), 1);
        EXPECT_LT(plat::CurrentClock().NowMs() - start, kHangUpWaitMs);
        HRASCONN h = nullptr;
        EXPECT_FALSE(dialer.FindConnection(kRasEntryName, &h));
        return up;
    };
    std::vector<std::string> shown;
    modem.ClearRecord();
    ASSERT_TRUE(session(&shown));
    const auto cmds = modem.Commands();
    const std::size_t n = cmds.size();
    const auto dial = std::find_if(cmds.begin(), cmds.end(),
                                   [](const std::string& c) { return c.rfind("ATD", 0) == 0; });
    ASSERT_NE(dial, cmds.end());
    const auto dialAt = static_cast<std::size_t>(dial - cmds.begin());
    for (std::size_t k = 0; k < n; ++k) {
        for (auto kind : {sim::FaultKind::NoReply, sim::FaultKind::Unplug}) {
            SCOPED_TRACE((kind == sim::FaultKind::Unplug ? "pulled out after " : "silent after ") +
                         std::to_string(k));
            modem.CutAfter(k, kind);
            shown.clear();
            const bool up = session(&shown);
            // Cut before the dial was answered: no connection, and the error is told.
            if (k <= dialAt) {
                EXPECT_FALSE(up);
                ASSERT_FALSE(shown.empty());
                EXPECT_EQ(shown.back().rfind("Error[", 0), 0u) << shown.back();
            }
            // Back by a replug: a modem that went silent in a call is still in it when it
            // answers again (the take-down could not reach it).
            modem.Unplug();
            {
                plat::ddk::UnplugAll();
                plat::ddk::DrainQueues();
                auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (plat::ddk::IsDriverLoaded("kyt_mdm") &&
                       std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (plug.face) plug.face->DetachPeer();
                plug = {};
                modem.Plug();
                plug = sim::PlugUsbModem(modem, "COM5");
                ASSERT_EQ(plug.node->StartStatus(), STATUS_SUCCESS);
            }
            modem.ClearFaults();
            shown.clear();
            EXPECT_TRUE(session(&shown));
            EXPECT_FALSE(modem.CallUp());
        }
    }
}

} // namespace

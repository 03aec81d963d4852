// The tty backend: pppd (here the stand-in pppd) with a chat script, against the simulated
// modem behind a pseudo-terminal. These run on the real clock: pppd is a real process.
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/ras.h"
#include "sim/dialup_peer.h"
#include "sim/serial_face.h"
#include "sim/simulated_modem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What Notify has seen, shared by the thread that calls it and the test thread, hence the mutex.
// It outlives a single test, so SetUp clears it.
struct Events {
    std::mutex mu;
    std::vector<DWORD> states;
    DWORD error = 0;
} g_events;

// The state at which the process is killed (-1: none).
std::atomic<int> g_killAt{-1};

// Gets the progress of a dial. The kill comes before anything is recorded, and SIGKILL cannot be
// caught, so no clean-up runs in the dying process. Only the first error is kept; a test that
// dials again after a failure must reset it.
void Notify(HRASCONN, UINT, RASCONNSTATE state, DWORD err, DWORD) {
    if (static_cast<int>(state) == g_killAt.load()) ::raise(SIGKILL);
    std::lock_guard<std::mutex> g(g_events.mu);
    g_events.states.push_back(state);
    if (err && !g_events.error) g_events.error = err;
}

// Polls every 5 ms until the condition holds or the time is up. The last check after the deadline
// catches a condition that came true during the final sleep, and means that pred runs at least
// once even for 0 ms.
template <class Pred> bool Within(int ms, Pred pred) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return pred();
}

std::string FileText(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Times the thread of this process with this name was switched out (-1: no such thread).
long SwitchesOfThread(const std::string& name) {
    // Linux lists each thread of the process as a folder here, with its name in "comm" followed by
    // a newline. The kernel keeps at most 15 characters of a name; "pppd follower" has 13 and so
    // fits whole.
    for (auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string comm = FileText(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm != name) continue;
        std::istringstream status(FileText(task.path() / "status"));
        // Two lines of the status file match, voluntary and nonvoluntary switches, and both are
        // added: 12 and 3 give 15.
        long total = 0;
        for (std::string line; std::getline(status, line);)
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stol(line.substr(line.find(':') + 1));
        return total;
    }
    return -1;
}

class PppdBackend : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard<std::mutex> g(g_events.mu);
            g_events.states.clear();
            g_events.error = 0;
        }
        // A dial killed in a child process runs in the root its parent chose.
        // (The port map the serial face wrote goes with it.)
        if (const char* own = std::getenv("KEV_DIAL_ROOT")) {
            // The fixture's members are built before SetUp runs, so the serial face has already
            // written below the fresh root. Its files are copied over first, and only then is the
            // root switched.
            const fs::path fresh = plat::MachineRoot();
            fs::copy(fresh, own, fs::copy_options::recursive);
            fs::remove_all(fresh);
            plat::SetMachineRoot(own);
        }
        ASSERT_TRUE(face.Connected());
        // The chat program comes with the ppp package of the set-up script.
        if (::access("/usr/sbin/chat", X_OK) != 0 && ::access("/usr/bin/chat", X_OK) != 0)
            GTEST_SKIP() << "no chat program";
        peer = sim::DialupPeer::Attach(modem, [] {
            sim::DialupScenario s;
            s.answerDelayMs = 50;
            return s;
        }());
        root = plat::MachineRoot();
        // An empty ordinary file is enough to pass the check for the ppp device, so the tests also
        // run on machines without /dev/ppp.
        std::ofstream(root / "fake-ppp") << "";
        plat::RasSettings s;
        s.pppdPath = (fs::read_symlink("/proc/self/exe").parent_path() / "stand_in_pppd").string();
        s.pppDevice = (root / "fake-ppp").string();
        s.netStatsDir = (root / "net").string();
        // The line check after pppd waits this long for the modem (real time).
        s.linkTimeoutMs = 1000;
        s.escapeGuardMs = 100;
        plat::SetRasSettings(s);
        // Needs root, which is set above. An empty script means a call that goes through.
        Scenario("");
        RASENTRYA e;
        std::memset(&e, 0, sizeof(e));
        e.dwSize = sizeof(e);
        e.dwfOptions = RASEO_RemoteDefaultGateway | RASEO_ModemLights | RASEO_SwCompression;
        std::strcpy(e.szLocalPhoneNumber, "#777");
        e.dwfNetProtocols = RASNP_Ip;
        e.dwFramingProtocol = RASFP_Ppp;
        std::strcpy(e.szDeviceType, "modem");
        std::strcpy(e.szDeviceName, "COM3");
        ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &e, sizeof(e), nullptr, 0), 0u);
    }
    void TearDown() override {
        // The service is stopped first, while the modem, the face and the settings its calls use
        // are still there.
        plat::ShutdownRasService();
        plat::ResetRasSettings();
        unsetenv("KEV_PPPD_SCENARIO");
        modem.SetDialPeer(nullptr);
    }
    // The stand-in's script (stats_dir and record are always set).
    void Scenario(const std::string& lines, bool record = true) {
        std::ofstream(root / "scenario")
            << "stats_dir=" << (root / "net").string() << "\n"
            << (record ? "record=" + (root / "record").string() + "\n" : "") << lines;
        setenv("KEV_PPPD_SCENARIO", (root / "scenario").c_str(), 1);
    }
    // Starts a dial of the saved entry. 0 means only that the dial has begun; its outcome comes
    // later through Notify and Status. Notifier type 1 selects the callback form with five
    // arguments, which Notify must match.
    DWORD Dial(HRASCONN* h, const char* user = "velocity", const char* pass = "velocity") {
        RASDIALPARAMSA p;
        std::memset(&p, 0, sizeof(p));
        p.dwSize = sizeof(p);
        std::strcpy(p.szEntryName, "QLM-8620");
        std::strcpy(p.szUserName, user);
        std::strcpy(p.szPassword, pass);
        return RasDialA(nullptr, nullptr, &p, 1, reinterpret_cast<LPVOID>(&Notify), h);
    }
    // Also works after the call has ended: until RasHangUpA, the handle still answers with the
    // last state and error.
    RASCONNSTATUSA Status(HRASCONN h) {
        RASCONNSTATUSA s{};
        s.dwSize = sizeof(s);
        EXPECT_EQ(RasGetConnectStatusA(h, &s), 0u);
        return s;
    }
    // Counts the live connections, with room for four. As with entries, only the first record
    // needs its dwSize.
    DWORD Listed() {
        RASCONNA c[4];
        c[0].dwSize = sizeof(RASCONNA);
        DWORD cb = sizeof(c), n = 0;
        EXPECT_EQ(RasEnumConnectionsA(c, &cb, &n), 0u);
        return n;
    }
    // The first error Notify got since the last reset, or 0 if there was none.
    DWORD Error() {
        std::lock_guard<std::mutex> g(g_events.mu);
        return g_events.error;
    }

    // The order of these members matters: face is built on modem, so modem must be declared first,
    // which also makes it outlive face.
    sim::SimulatedModem modem;
    sim::SerialFace face{modem, "COM3"};
    std::shared_ptr<sim::DialupPeer> peer;
    fs::path root;
};

TEST_F(PppdBackend, WritesTheChatScriptAndOptionsFollowsTheStatesAndHangsUp) {
    // A chat first on PATH is not the one that runs (it would fail the call).
    const fs::path planted = root / "bin";
    fs::create_directories(planted);
    std::ofstream(planted / "chat") << "#!/bin/sh\nexit 3\n";
    fs::permissions(planted / "chat", fs::perms::owner_all);
    // Copied into a string because setenv may invalidate the text getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (planted.string() + ":" + path).c_str(), 1);
    HRASCONN h = nullptr;
    // The result is only checked after PATH is restored: a failed ASSERT leaves the test at once
    // and would keep the planted folder in PATH for the tests that follow.
    const DWORD dialled = Dial(&h);
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(dialled, 0u);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }))
        << Status(h).rasconnstate << " error " << Error();
    {
        std::lock_guard<std::mutex> g(g_events.mu);
        std::vector<DWORD> seen;
        // Other states may be reported in between, so just these four are kept. The comparison
        // then demands each of them once and in this order.
        for (DWORD s : g_events.states)
            if (s == RASCS_OpenPort || s == RASCS_Authenticate || s == RASCS_AuthNotify ||
                s == RASCS_Connected)
                seen.push_back(s);
        EXPECT_EQ(seen, (std::vector<DWORD>{RASCS_OpenPort, RASCS_Authenticate, RASCS_AuthNotify,
                                            RASCS_Connected}));
    }
    EXPECT_EQ(peer->DialledNumbers(), (std::vector<std::string>{"#777"}));

    const std::string record = FileText(root / "record");
    EXPECT_NE(record.find("arg file"), std::string::npos);
    // The options must name the pseudo-terminal behind the port, quoted and on a line of its own.
    EXPECT_NE(record.find("\n\"" + face.TtyPath() + "\"\n"), std::string::npos) << record;
    // The planted folder appears nowhere in the record, so the chat program was not looked up
    // through PATH.
    EXPECT_EQ(record.find(planted.string()), std::string::npos) << record;
    // Option and script lines that must be there, among them the user given to Dial and the
    // entry's number behind the dial command: "#777" becomes ATDT#777.
    for (const char* want :
         {"nodetach", "user \"velocity\"", "defaultroute", "novj", "ABORT \"NO CARRIER\"",
          "ABORT \"BUSY\"", "OK \"ATDT#777\"", "CONNECT \"\""})
        EXPECT_NE(record.find(want), std::string::npos) << want;
    EXPECT_EQ(record.find("noccp"), std::string::npos); // software compression is on
    // The password comes through the descriptor, never in the options.
    EXPECT_NE(record.find("arg passwordfd\narg 3\n"), std::string::npos) << record;
    EXPECT_NE(record.find("--- passwordfd\nvelocity\n"), std::string::npos) << record;
    EXPECT_EQ(record.find("password \""), std::string::npos) << record;
    // The options file is the owner's only.
    bool sawOptions = false;
    // Looked at while the call is up, because the folder is emptied after the hang-up.
    for (auto& f : fs::directory_iterator(root / "ras" / "run"))
        if (f.path().extension() == ".options") {
            sawOptions = true;
            EXPECT_EQ(fs::status(f).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write);
        }
    // Without this, a folder with no options file would pass the loop above unchecked.
    EXPECT_TRUE(sawOptions);

    EXPECT_EQ(Listed(), 1u);
    RAS_STATS a{}, b{};
    a.dwSize = b.dwSize = sizeof(RAS_STATS);
    ASSERT_EQ(RasGetConnectionStatistics(h, &a), 0u);
    // b is read again on each poll until both counters have passed those in a, which shows that
    // the figures are live and not fixed at connect.
    ASSERT_TRUE(Within(2000, [&] {
        EXPECT_EQ(RasGetConnectionStatistics(h, &b), 0u);
        return b.dwBytesRcved > a.dwBytesRcved && b.dwBytesXmited > a.dwBytesXmited;
    }));
    EXPECT_EQ(b.dwBps, 460800u);

    ASSERT_EQ(RasHangUpA(h), 0u);
    // RasHangUpA may return before the call is really gone, so the list is polled instead of read
    // once.
    EXPECT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    EXPECT_EQ(Error(), 0u); // ended by the user
    // Nothing of the call stays on disk.
    EXPECT_TRUE(Within(1000, [&] { return fs::is_empty(root / "ras" / "run"); }));
}

TEST_F(PppdBackend, AnIdleSessionLeavesItsFollowerAsleep) {
    HRASCONN h = nullptr;
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the last lines are read
    // The count so far is the baseline; -1 would mean that no thread has this name and the
    // comparison below would say nothing.
    const long before = SwitchesOfThread("pppd follower");
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Nothing happens on the link: the follower waits without waking up.
    EXPECT_LE(SwitchesOfThread("pppd follower") - before, 2);
    ASSERT_EQ(RasHangUpA(h), 0u);
    EXPECT_TRUE(Within(5000, [&] { return Listed() == 0; }));
}

TEST_F(PppdBackend, ExitBeforeConnectGivesTheCodeOfWhatFailed) {
    struct Case {
        const char* answer;
        const char* scenario;
        DWORD error;
    };
    const Case cases[] = {
        {"BUSY", "", ERROR_LINE_BUSY},
        {"NO CARRIER", "", ERROR_NO_CARRIER},
        {"CONNECT 460800", "fail_at=auth\n", ERROR_AUTHENTICATION_FAILURE},
        {"CONNECT 460800", "fail_at=lcp\n", ERROR_PPP_LCP_TERMINATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " " + c.scenario);
        {
            // Notify keeps the first error, so without this reset every later case would see the
            // first one's ERROR_LINE_BUSY.
            std::lock_guard<std::mutex> g(g_events.mu);
            g_events.error = 0;
        }
        peer->Configure([&](sim::DialupScenario& s) { s.answer = c.answer; });
        Scenario(c.scenario);
        HRASCONN h = nullptr;
        ASSERT_EQ(Dial(&h), 0u);
        ASSERT_TRUE(Within(5000, [&] { return Error() != 0; }));
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Status(h).dwError, c.error);
        EXPECT_FALSE(plat::RasErrorText(c.error).empty());
        EXPECT_TRUE(Within(2000, [&] { return Listed() == 0; }));
        // The failed call has left the list by itself, yet its handle stays valid until this
        // hang-up gives it back.
        EXPECT_EQ(RasHangUpA(h), 0u);
        modem.DropCarrier(); // the line of a half-made call goes down
    }
}

TEST_F(PppdBackend, CancelledDialEndsPppdAndLeavesTheLineFree) {
    // The network answers 20 s after the dial; the user cancels while it waits.
    peer->Configure([](sim::DialupScenario& s) { s.answerDelayMs = 20000; });
    HRASCONN h = nullptr;
    ASSERT_EQ(Dial(&h), 0u);
    // Waits until the modem is really dialling, so that the cancel hits the chat half-way and not
    // a dial that has yet to reach the line.
    ASSERT_TRUE(Within(5000, [&] { return modem.DialPending(); }));
    ASSERT_EQ(RasHangUpA(h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    // Checked once, without polling: when the connection leaves the list, the line must already be
    // free.
    EXPECT_FALSE(modem.DialPending());
    EXPECT_FALSE(modem.CallUp());
    // A cancel by the user is not reported as an error.
    EXPECT_EQ(Error(), 0u);

    // The next dial connects; its hang-up leaves no call behind either.
    peer->Configure([](sim::DialupScenario& s) { s.answerDelayMs = 50; });
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }))
        << Status(h).rasconnstate << " error " << Error();
    EXPECT_TRUE(modem.CallUp());
    ASSERT_EQ(RasHangUpA(h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    EXPECT_FALSE(modem.CallUp());
    // Only the second dial counts as a call; the cancelled one was never answered.
    EXPECT_EQ(peer->Calls(), 1);
}

TEST_F(PppdBackend, ExitAfterConnectTakesTheConnectionOffTheList) {
    Scenario("drop_after_ms=200\n");
    HRASCONN h = nullptr;
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }));
    ASSERT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    // An end that the user did not ask for is an error, unlike the hang-up in the first test,
    // which leaves 0.
    EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_DISCONNECTION));
    EXPECT_EQ(Status(h).rasconnstate, RASCS_Disconnected);
    EXPECT_EQ(RasHangUpA(h), 0u);
}

TEST_F(PppdBackend, MachineWithoutPppFailsAtOnceWithAClearError) {
    struct Case {
        const char* pppd;
        const char* device;
        DWORD error;
    };
    // The cases hold plain pointers into these strings, so both must live as long as the table.
    const std::string standIn =
        (fs::read_symlink("/proc/self/exe").parent_path() / "stand_in_pppd").string();
    const std::string fakePpp = (root / "fake-ppp").string();
    // Each row breaks one of the two requirements and leaves the other in order, so the error
    // shows which was missed.
    const Case cases[] = {
        {standIn.c_str(), "/nonexistent/ppp", ERROR_PPP_NOT_AVAILABLE},
        {"/nonexistent/pppd", fakePpp.c_str(), ERROR_PPP_PROGRAM_MISSING},
    };
    for (const Case& c : cases) {
        plat::RasSettings s = plat::CurrentRasSettings();
        s.pppdPath = c.pppd;
        s.pppDevice = c.device;
        plat::SetRasSettings(s);
        // Starts as something other than null, so the check below proves that a refused dial
        // clears the handle.
        HRASCONN h = reinterpret_cast<HRASCONN>(1);
        EXPECT_EQ(Dial(&h), c.error);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(Listed(), 0u);
        // The marker shows whether the call really wrote a text for the code.
        char text[256] = "untouched";
        EXPECT_EQ(RasGetErrorStringA(c.error, text, sizeof(text)), 0u);
        EXPECT_STRNE(text, "untouched");
    }
    // This machine's own settings: without a usable /dev/ppp the dial is refused at once.
    plat::ResetRasSettings();
    if (::access("/dev/ppp", R_OK | W_OK) == 0) GTEST_SKIP() << "this machine can run pppd";
    HRASCONN h = nullptr;
    // Which of the two errors comes depends on what this machine lacks, so both are accepted.
    const DWORD r = Dial(&h);
    EXPECT_TRUE(r == ERROR_PPP_NOT_AVAILABLE || r == ERROR_PPP_PROGRAM_MISSING) << r;
    EXPECT_EQ(h, nullptr);
}

TEST_F(PppdBackend, APortTheServiceHoldsAnswersASharingViolationUntilHungUp) {
    HRASCONN h = nullptr;
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }));
    // Port names are matched without regard to case, so the lower-case spelling must be refused
    // too.
    for (const char* name : {"\\\\.\\COM3", "\\\\.\\com3"}) {
        SCOPED_TRACE(name);
        // Cleared so that an error left by an earlier call cannot pass for the sharing violation.
        SetLastError(0);
        EXPECT_EQ(
            CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    ASSERT_EQ(RasHangUpA(h), 0u);
    // The port is only given back when the call has ended, so opening it before this wait could
    // still fail.
    ASSERT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    HANDLE port = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(port);
}

// The dialer killed at each state of a dial leaves the password nowhere on disk (pppd reads
// it from a pipe), and the next dial clears away what the dead one left.
// The run folder is the dial's own: linked elsewhere, a dial fails and leaves that place as
// it was; in the real folder only what a dead dial made is removed, by its exact names.
TEST_F(PppdBackend, TheRunFolderIsReachedWithoutALinkAndOnlyADialsFilesAreCleaned) {
    const fs::path elsewhere = root / "elsewhere";
    fs::create_directories(elsewhere);
    // The last name is exactly one that a dial would clean up, so a clean-up that followed the
    // link would be noticed by the count below.
    for (const char* name : {"999999999", "999999999-notes.txt", "999999999-1.chat"})
        std::ofstream(elsewhere / name) << "not the dial's";
    ::chmod(elsewhere.c_str(), 0755);
    fs::create_directories(root / "ras");
    fs::remove_all(root / "ras" / "run");
    // The link can only be made once its parent exists and the real folder of that name is gone.
    fs::create_directory_symlink(elsewhere, root / "ras" / "run");
    HRASCONN h = nullptr;
    // The dial may be refused at once or fail a little later; only in the second case is there a
    // handle to hang up.
    if (Dial(&h) == 0) {
        EXPECT_TRUE(Within(5000, [&] { return Error() != 0; }));
        RasHangUpA(h);
        EXPECT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    }
    EXPECT_EQ(Error(), static_cast<DWORD>(ERROR_CANNOT_WRITE_PHONEBOOK));
    struct stat st {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits. A dial that took the linked
    // folder for its own and closed it to others would have changed the 0755.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 3);

    // Removes just the link; the folder it points to keeps its files.
    fs::remove(root / "ras" / "run");
    fs::create_directories(root / "ras" / "run");
    // Near misses of a dial's file names: no ending, an extra ending, a word where the number
    // belongs, a letter in front. They are listed in sorted order because the result is sorted
    // before it is compared.
    const std::vector<std::string> kept = {"999999999", "999999999-1.chat.txt",
                                           "999999999-notes.txt", "x999999999-1.chat"};
    for (const std::string& name : kept)
        std::ofstream(root / "ras" / "run" / name) << "the user's";
    for (const char* name : {"999999999-1.chat", "999999999-1.options", "999999999-1.chatstatus"})
        std::ofstream(root / "ras" / "run" / name) << "a dead dial's";
    {
        std::lock_guard<std::mutex> g(g_events.mu);
        g_events.error = 0;
    }
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }));
    ASSERT_EQ(RasHangUpA(h), 0u);
    EXPECT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root / "ras" / "run"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, kept);
}

TEST_F(PppdBackend, AKillAtAnyMomentOfADialLeavesNoPasswordBehind) {
    // In this style the child starts the test program afresh and runs this test again from SetUp,
    // instead of forking a process that already has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool child = std::getenv("KEV_DIAL_ROOT") != nullptr; // runs one dial, up to its kill
    // Differs from the user name, so a hit in a file can only be the password.
    const std::string secret = "s3cret-of-the-dial";
    const RASCONNSTATE moments[] = {RASCS_OpenPort,        RASCS_PortOpened,   RASCS_ConnectDevice,
                                    RASCS_DeviceConnected, RASCS_Authenticate, RASCS_AuthNotify,
                                    RASCS_Connected};
    for (const RASCONNSTATE moment : moments) {
        SCOPED_TRACE(moment);
        const fs::path killed = root / ("killed-" + std::to_string(moment));
        if (!child) {
            fs::create_directories(killed);
            // The child inherits the variable, and its SetUp moves to this folder, so the parent
            // can search it after the kill.
            setenv("KEV_DIAL_ROOT", killed.c_str(), 1);
        }
        // Only death by SIGKILL passes. Exit code 2 means that the dial was refused, 3 that the
        // chosen state did not come within 10 seconds.
        EXPECT_EXIT(
            {
                Scenario("", false);
                g_killAt = moment;
                HRASCONN h = nullptr;
                if (Dial(&h, "velocity", secret.c_str()) != 0) std::_Exit(2);
                std::this_thread::sleep_for(std::chrono::seconds(10)); // never reached
                std::_Exit(3);
            },
            ::testing::KilledBySignal(SIGKILL), "");
        // A child runs just the one block it was started for and passes over the others, so it
        // must not check folders meant for the parent.
        if (child) continue;
        // Cleared before the next SetUp in this process could take the variable for its own.
        unsetenv("KEV_DIAL_ROOT");
        std::vector<std::string> holding;
        for (const auto& f : fs::recursive_directory_iterator(killed))
            if (f.is_regular_file() && FileText(f.path()).find(secret) != std::string::npos)
                holding.push_back(f.path().string());
        EXPECT_EQ(holding, std::vector<std::string>{});
        // When the port is being opened the dial may not have written anything yet. At each later
        // state files must be there, which shows that the kill hit a dial in progress.
        if (moment != RASCS_OpenPort) {
            EXPECT_FALSE(fs::is_empty(killed / "ras" / "run")) << "the dial had begun";
        }
    }
    // A later dial removes what the dead process left.
    fs::create_directories(root / "ras" / "run");
    // Puts what the dial killed at the connected state left into this process's own run folder,
    // where the next dial has to clear it away.
    fs::copy(root / ("killed-" + std::to_string(RASCS_Connected)) / "ras" / "run",
             root / "ras" / "run");
    // There must be something to clear, or the empty folder at the end would prove nothing.
    ASSERT_FALSE(fs::is_empty(root / "ras" / "run"));
    HRASCONN h = nullptr;
    ASSERT_EQ(Dial(&h), 0u);
    ASSERT_TRUE(Within(5000, [&] { return Status(h).rasconnstate == RASCS_Connected; }));
    ASSERT_EQ(RasHangUpA(h), 0u);
    EXPECT_TRUE(Within(5000, [&] { return Listed() == 0; }));
    EXPECT_TRUE(Within(1000, [&] { return fs::is_empty(root / "ras" / "run"); }));
}

} // namespace

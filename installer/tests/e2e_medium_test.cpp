// End to end on a fresh machine: the medium's setup program installs the packages, the
// simulated modem is plugged and runs under kyt_mdm, the dialer's serial channel talks to
// it by port and by friendly name, and the uninstaller takes everything away again.
#include "installer/tests/installer_fixture.h"
#include "kev/eventually.h"

#include "engine/AtCommand.h"
#include "engine/AtModem.h"
#include "engine/ComThread.h"
#include "engine/ModemRegistry.h"

#include "plat/ras.h"
#include "plat/serial_ports.h"
#include "plat/test_clock.h"

#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

using kevtest::InstallerTest;
using kevtest::RegKeyThere;

namespace {

using kev::Eventually;

std::atomic<int> g_unplugs{0};
void RecordUnplug() {
    ++g_unplugs;
}

// Runs a program of the build on this test's machine root; its debugger output goes to
// `trace`. Returns the exit code.
int RunOnThisMachine(const std::string& program, std::string* trace = nullptr) {
    const std::string out = plat::MachinePath("temp") + "/run.err";
    const std::string cmd = "KEVLON_MACHINE_ROOT='" + plat::MachineRoot() +
                            "' KEV_DEBUG_OUTPUT=1 QT_QPA_PLATFORM=offscreen '" + program + "' 2>'" +
                            out + "'";
    const int rc = std::system(cmd.c_str());
    if (trace) {
        std::ifstream in(out);
        std::ostringstream ss;
        ss << in.rdbuf();
        *trace = ss.str();
    }
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

class MediumEndToEnd : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        clock->SetRealSlices(std::chrono::microseconds(500), std::chrono::microseconds(3000));
        g_unplugs = 0;
        g_ComThread.SetUnplugNotify(RecordUnplug);
        modem.Configure([](sim::ModemScenario& s) { s.echo = true; });
    }
    void TearDown() override {
        g_ComThread.Shutdown();
        g_ComThread.SetUnplugNotify(nullptr);
        InstallerTest::TearDown();
    }
    plat::ScopedTestClock clock;
};

TEST_F(MediumEndToEnd, SetupPlugTalkUnplugUninstall) {
    // The medium: the setup program where the launcher starts it, the packages beside it.
    namespace fs = std::filesystem;
    const std::string driverFolder = MakeMedium();
    const fs::path setup =
        fs::path(plat::ToHostPath(driverFolder)).parent_path() / "64bit" / "Setup.exe";
    fs::create_directories(setup.parent_path());
    fs::copy_file(fs::path(KEV_BIN_DIR) / "medium_setup", setup);
    ASSERT_EQ(RunOnThisMachine(setup.string()), 0);
    EXPECT_TRUE(RegKeyThere("Software\\MowiSoft\\UXP For Windows\\VELTRA\\QLM_8620"));

    // This process sees the other's installation.
    ASSERT_TRUE(UXP_bSetModelInformation(0));
    DWORD state = 0;
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 1u);

    auto device = PlugModem();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->ChildNode(0));
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 2u);
    EXPECT_TRUE(UXP_bIsConnected());
    const DWORD port = UXP_dwGetModemPort();
    ASSERT_EQ(port, 3u);

    // The channel opens the modem by its friendly name and runs the handshake.
    EXPECT_EQ(GetModemFriendlyName(3), "KYT_1x_usbmodem");
    EXPECT_EQ(plat::ResolveSerialAlias("KYT_1x_usbmodem"), "COM3");
    ASSERT_EQ(OpenModemPort(static_cast<BYTE>(port), 230400), 1);
    ASSERT_TRUE(Eventually([] { return g_bModemAttached.load() != 0; }));
    EXPECT_EQ(InitModem(), 1);
    g_ComThread.ClosePort();
    // The same port by its COM name.
    HANDLE h = INVALID_HANDLE_VALUE;
    ASSERT_TRUE(Eventually([&] {
        h = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
        return h != INVALID_HANDLE_VALUE;
    }));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "AT\r", 3, &written, nullptr));
    EXPECT_TRUE(
        Eventually([&] { return modem.ReceivedBytes().find("AT\r") != std::string::npos; }));
    CloseHandle(h);

    // Unplugged: phantoms, not connected.
    modem.Unplug();
    ASSERT_TRUE(Eventually([&] { return !device->ChildNode(0)->Present(); }));
    EXPECT_FALSE(UXP_bIsConnected());
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 2u);
    EXPECT_FALSE(device->Present());

    // The dialer's dial-up entry.
    RASENTRYA entry{};
    entry.dwSize = sizeof entry;
    std::snprintf(entry.szLocalPhoneNumber, sizeof entry.szLocalPhoneNumber, "#777");
    std::snprintf(entry.szDeviceName, sizeof entry.szDeviceName, "KYT_1x_usbmodem");
    ASSERT_EQ(RasSetEntryPropertiesA(nullptr, "QLM-8620", &entry, sizeof entry, nullptr, 0), 0u);
    ASSERT_EQ(RasValidateEntryNameA(nullptr, "QLM-8620"), static_cast<DWORD>(ERROR_ALREADY_EXISTS));

    // The uninstaller, run twice.
    std::string trace;
    EXPECT_EQ(RunOnThisMachine(std::string(KEV_BIN_DIR) + "/uninstaller", &trace), 0);
    EXPECT_NE(trace.find("Success UnInstallDriver : KYT_1x_usbmodem\n"), std::string::npos);
    EXPECT_FALSE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 0u);
    EXPECT_FALSE(RegKeyThere("SYSTEM\\CurrentControlSet\\Services\\kyt_mdm"));
    EXPECT_FALSE(RegKeyThere("SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_4C3E&PID_070A\\QLM0001"));
    EXPECT_EQ(RasValidateEntryNameA(nullptr, "QLM-8620"), 0u); // the name is free again
    EXPECT_EQ(RunOnThisMachine(std::string(KEV_BIN_DIR) + "/uninstaller", &trace), 0);
    EXPECT_NE(trace.find(">>>>> UXP is Not Installed\n"), std::string::npos);
}

} // namespace

// The installation library's exports over the machine's device tree, registry and files.
#include "installer/tests/installer_fixture.h"

#include "installer/src/DeviceQuery.h"
#include "installer/src/InstallRecord.h"
#include "kev/eventually.h"

#include "plat/machine.h"
#include "plat/setupapi.h"
#include "plat/test_clock.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using kevtest::InstallerTest;
using kevtest::ReadRegText;
using kevtest::RegKeyThere;

namespace {

// Record key of model 0. Its mode and driver rows are subkeys such as MODE_00\DRIVER_00.
const std::string kRecord = "Software\\MowiSoft\\UXP For Windows\\VELTRA\\QLM_8620";
// The GUID is the standard Modem setup class and 0000 its first instance, so tests that read
// values here plug a modem first.
const std::string kModemClass =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000";

// The separator is added here, so relative must not start with a backslash.
std::string WindowsFile(const std::string& relative) {
    char windir[MAX_PATH] = {};
    GetWindowsDirectoryA(windir, sizeof windir);
    return std::string(windir) + "\\" + relative;
}

// Also true for a folder, since any readable attributes count.
bool FileThere(const std::string& windowsPath) {
    return GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A failed assertion leaves this helper but not the calling test, which goes on with the old
// value.
void SetRegText(const std::string& key, const char* name, const std::string& text) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminating null, as REG_SZ data requires.
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(h);
}

} // namespace

// Runs the library load on one simulated Windows after another, then looks into the table on the
// default machine. On systems outside the supported range the table is empty, so selecting even
// model 0 has to fail.
TEST_F(InstallerTest, VersionCodesAndTheModelTable) {
    struct Case {
        const char* windows;
        int code;
        DWORD models;
    };
    // Both Windows 7 entries expect 0 because version 6.1 matches no arm of DetectWindowsVersion.
    const Case cases[] = {
        {"xp64", 20, 2},  {"vista64", 23, 2},    {"xp", 9, 0},   {"server2003", 10, 0},
        {"vista", 12, 0}, {"server2008", 11, 0}, {"win7", 0, 0}, {"win7-64", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        RunOn(c.windows);
        EXPECT_EQ(WindowsVersionCode, c.code);
        EXPECT_EQ(g_dwModelCount, c.models);
        EXPECT_EQ(UXP_bSetModelInformation(0), c.models ? TRUE : FALSE);
    }
    // The default machine is 64-bit Vista.
    ASSERT_TRUE(plat::WriteMachineSettings(""));
    // The last case, win7-64, left code 0 and an empty table, so the library load has to run again
    // after the settings change.
    CorvetProcessAttach();
    EXPECT_EQ(WindowsVersionCode, 23);
    // Stops here on failure, since the lines below read the rows of model 1.
    ASSERT_EQ(g_dwModelCount, 2u);
    const ModeInfo& mode1 = g_Models[1].Mode[0];
    // 0x070A plus the model index 1.
    EXPECT_EQ(mode1.ProductId, 0x070Bu);
    ASSERT_EQ(mode1.DriverCount, 3);
    EXPECT_STREQ(mode1.Driver[0].Class, "USB");
    EXPECT_STREQ(mode1.Driver[1].Class, "Modem");
    EXPECT_STREQ(mode1.Driver[2].DisplayName, "KYT_1x_usbmodem Port");
    EXPECT_STREQ(mode1.Driver[2].HardwareId, "USB\\Vid_4C3E&Pid_070B");
    // The load traces the Ports row's hardware id of each model.
    EXPECT_NE(Trace().find("DLLMainDLL_PROCESS_ATTACHUSB\\Vid_4C3E&Pid_070AUSB\\Vid_4C3E&Pid_070B"),
              std::string::npos);
    // Going from a filled table to an unsupported system shows that the old rows are cleared
    // before the build gives up. The rows are read directly, past the zero counts.
    RunOn("xp");
    EXPECT_NE(Trace().find("Unsupported Windows\n"), std::string::npos);
    EXPECT_EQ(g_Models[1].Mode[0].DriverCount, 0);
    EXPECT_STREQ(g_Models[1].Mode[0].Driver[2].HardwareId, "");
    EXPECT_STREQ(g_Models[0].Name, "");
}

// The table is large; filling it again and again makes resident only what it writes.
TEST_F(InstallerTest, TheModelTableHoldsOnlyWhatItFills) {
    // The second load clears a filled table. Clearing the whole array instead of the filled rows
    // would touch its pages and break the limit below.
    RunOn("vista64");
    RunOn("xp64");
    ASSERT_EQ(g_dwModelCount, 2u);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // mincore needs a page-aligned start, so the address is rounded down: with 4096-byte pages,
    // 0x12345 becomes 0x12000.
    const auto begin = reinterpret_cast<std::uintptr_t>(g_Models) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(g_Models) + sizeof g_Models;
    // One status byte per page, rounded up: 8193 bytes in 4096-byte pages need (8193 + 4095) /
    // 4096 = 3.
    std::vector<unsigned char> pages((end - begin + page - 1) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(begin), end - begin, pages.data()), 0);
    // Bit 0 of a mincore byte says whether the page is resident; the other bits are not to be
    // relied on.
    const auto resident = static_cast<std::size_t>(
        std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
    // The limit is a twentieth of the table. With 4096-byte pages that is about 323 of some 6,470,
    // while the filled rows of two models need only a handful.
    EXPECT_LT(resident, pages.size() / 20) << resident << " of " << pages.size() << " pages";
}

TEST_F(InstallerTest, WithoutAModelEveryQueryAnswersZero) {
    // Index 2 is one past the two models, so the selection is refused and the exports below run
    // without one.
    EXPECT_FALSE(UXP_bSetModelInformation(2));
    EXPECT_EQ(g_dwSelectedModel, NO_MODEL_SELECTED);
    // 77 is no valid state, so finding it again shows that the export did not write to the
    // argument.
    DWORD state = 77;
    EXPECT_FALSE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 77u); // untouched
    EXPECT_FALSE(UXP_bIsConnected());
    EXPECT_EQ(UXP_dwGetModemPort(), 0u);
    EXPECT_EQ(UXP_dwGetSerialPort(), 0u);
    EXPECT_FALSE(UXP_Install("anything"));
    EXPECT_EQ(UXP_Uninstall(TRUE), 0); // nothing removed is not reported as success
    // Starts at 0, so the 10 below must have been written although the call fails;
    // UXP_bIsInstalled leaves its argument alone in the same situation.
    DWORD policy = 0;
    EXPECT_FALSE(UXP_bConfigOfDriverSigning(&policy));
    EXPECT_EQ(policy, 10u);
    // Searches for the whole banner as one text, which fixes the order of its five lines and their
    // spacing.
    EXPECT_NE(Trace().find(std::string(52, '/') +
                           "\n//\n// Function  :    UXP_bIsInstalled()\n//\n" +
                           std::string(52, '/') + "\n"),
              std::string::npos);
}

TEST_F(InstallerTest, InstallWritesTheRecordOnce) {
    // A fixed clock lets the date text be compared exactly.
    plat::ScopedTestClock clock;
    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 3;
    t.wDay = 4;
    t.wHour = 5;
    t.wMinute = 6;
    t.wSecond = 7;
    clock->SetLocalTime(t);
    ASSERT_TRUE(InstallPackages());
    EXPECT_EQ(ReadRegText(kRecord, "InstallationDate"), "2026/03/04  05:06:07");
    EXPECT_EQ(ReadRegText(kRecord, "Number Of Mode"), "01");
    // The ids are recorded as lower-case hex without padding, so 0x070A reads "70a"; the hardware
    // id below uses four upper-case digits.
    EXPECT_EQ(ReadRegText(kRecord + "\\MODE_00", "VID"), "4c3e");
    EXPECT_EQ(ReadRegText(kRecord + "\\MODE_00", "PID"), "70a");
    EXPECT_EQ(ReadRegText(kRecord + "\\MODE_00", "Number Of Driver"), "03");
    const char* classes[] = {"USB", "Modem", "Ports"};
    for (int d = 0; d < 3; ++d) {
        const std::string row = kRecord + "\\MODE_00\\DRIVER_0" + std::to_string(d);
        EXPECT_EQ(ReadRegText(row, "Class"), classes[d]);
        EXPECT_EQ(ReadRegText(row, "HardwareId"), "USB\\Vid_4C3E&Pid_070A");
        EXPECT_EQ(ReadRegText(row, "VxDFile"), "");
        // The packages are copied in row order and nothing else has been copied before, so row 0
        // becomes oem0.inf and row 2 oem2.inf.
        EXPECT_EQ(ReadRegText(row, "OEMInf"), WindowsFile("INF\\oem" + std::to_string(d) + ".inf"));
    }
    EXPECT_TRUE(FileThere(WindowsFile("System32\\drivers\\kyt_mdm.sys")));
    EXPECT_TRUE(RegKeyThere("SYSTEM\\CurrentControlSet\\Services\\kyt_prt"));

    // A second install keeps the first record.
    t.wYear = 2027;
    clock->SetLocalTime(t);
    ASSERT_TRUE(InstallPackages());
    EXPECT_EQ(ReadRegText(kRecord, "InstallationDate"), "2026/03/04  05:06:07");
}

// Every folder the installation makes in the machine root is the user's alone, whatever the
// umask (the drivers and INF folders among them).
TEST_F(InstallerTest, EveryFolderTheInstallMakesIsTheUsersAlone) {
    // Under this mask a folder made with default permissions gets 0755, and 0755 & 077 = 055 would
    // list it below. A strict mask inherited from the environment could otherwise hide it.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(InstallPackages());
    ::umask(old);
    // Shows that the install did create folders, so the walk can't pass for lack of anything to
    // look at.
    ASSERT_TRUE(FileThere(WindowsFile("System32\\drivers\\kyt_mdm.sys")));
    const std::string medium = plat::MachinePath("medium"); // the test's own, not the install's
    std::vector<std::string> open;
    for (auto it = std::filesystem::recursive_directory_iterator(plat::MachineRoot());
         it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto& e = *it;
        if (e.path() == medium) {
            // Skips the contents too; continue alone would still descend into the folder.
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        // lstat judges a symbolic link itself and not the folder it points to. The mask 077 picks
        // out any right of group or others.
        if (::lstat(e.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077))
            open.push_back(e.path().string());
    }
    // Comparing with an empty list makes a failure print the paths at fault.
    EXPECT_EQ(open, std::vector<std::string>{});
}

// With the package of row 1 gone, the install has copied row 0 when it fails. The record is
// written only after all rows succeed, so there is none.
TEST_F(InstallerTest, InstallStopsAtTheFirstMissingPackage) {
    const std::string medium = MakeMedium();
    // The medium path is in Windows form and has to be converted for std::filesystem.
    std::filesystem::remove(plat::ToHostPath(medium + "\\Win2k\\64bit\\kyt_mdm.inf"));
    UXP_bSetModelInformation(0);
    EXPECT_FALSE(UXP_Install(medium.c_str()));
    EXPECT_FALSE(RegKeyThere(kRecord));
    // The row before the missing one stays copied.
    EXPECT_TRUE(FileThere(WindowsFile("INF\\oem0.inf")));
    EXPECT_FALSE(FileThere(WindowsFile("INF\\oem1.inf")));
}

TEST_F(InstallerTest, PackagesAreNotTakenFromTheCurrentDirectory) {
    const std::string medium = MakeMedium();
    // Makes the medium folder current before a relative path is passed, which is the situation in
    // which a lookup through the current directory would show up.
    ASSERT_TRUE(SetCurrentDirectoryA(plat::FromHostPath(plat::MachinePath("medium")).c_str()));
    UXP_bSetModelInformation(0);
    EXPECT_FALSE(UXP_Install("Installation\\Driver"));
    EXPECT_FALSE(RegKeyThere(kRecord));
    // The current directory belongs to the process, so it is moved out of the medium folder for
    // the tests that follow.
    SetCurrentDirectoryA("/");
}

// Walks through the states in order: 0 without a record, 1 with a record but no device, 2 with the
// modem plugged, and still 2 after it is unplugged.
TEST_F(InstallerTest, InstallStatesFollowTheDeviceTree) {
    UXP_bSetModelInformation(0);
    // 9 is no valid state. With a model selected the export writes 0 even though it returns FALSE,
    // unlike the case without a model.
    DWORD state = 9;
    EXPECT_FALSE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 0u);

    ASSERT_TRUE(InstallPackages());
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 1u); // record, no device yet
    EXPECT_FALSE(UXP_bIsConnected());

    auto device = PlugModem();
    ASSERT_TRUE(device);
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 2u);
    EXPECT_TRUE(UXP_bIsConnected());
    EXPECT_EQ(UXP_dwGetModemPort(), 3u);
    EXPECT_EQ(UXP_dwGetSerialPort(), 4u);
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_prt"));
    EXPECT_TRUE(IsAnyDriverDeviceStarted());

    // Unplugged, the nodes stay as phantoms: installed, not connected.
    device->Unplug();
    EXPECT_TRUE(UXP_bIsInstalled(&state));
    EXPECT_EQ(state, 2u);
    EXPECT_FALSE(UXP_bIsConnected());
    // 0xFFFF means that no modem is started. It differs from 0, the answer without a model, and
    // from 255, the answer for a started modem whose port value can't be used.
    EXPECT_EQ(UXP_dwGetModemPort(), 0xFFFFu);
    // The two lookups have to disagree on a phantom: the node is still found, but not as a started
    // device.
    for (int d = 0; d < 3; ++d) {
        const DriverInfo& row = g_Models[0].Mode[0].Driver[d];
        EXPECT_TRUE(FindDeviceNode(row.Class, row.DisplayName, row.HardwareId)) << row.Class;
        EXPECT_FALSE(FindStartedDevice(row.Class, row.DisplayName, row.HardwareId)) << row.Class;
    }
    const std::string trace = Trace();
    EXPECT_NE(
        trace.find("SetupDiGetDeviceInfoListDetail TRUEpCM_Get_DevNode_Status [0][0]Found\t\n"),
        std::string::npos);
    // 13 is CR_NO_SUCH_DEVNODE, the status of a phantom node, in hex and in decimal.
    EXPECT_NE(trace.find("pCM_Get_DevNode_Status [d][13]"), std::string::npos);
}

// Checks the values the driver installation leaves in the class key, then changes AttachedTo under
// a running modem to see how the port number is read from it.
TEST_F(InstallerTest, ModemClassKeyAndItsPortValues) {
    ASSERT_TRUE(InstallPackages());
    auto device = PlugModem();
    ASSERT_TRUE(device);
    EXPECT_EQ(ReadRegText(kModemClass, "Model"), "KYT_1x_usbmodem");
    EXPECT_EQ(ReadRegText(kModemClass, "FriendlyName"), "KYT_1x_usbmodem");
    EXPECT_EQ(ReadRegText(kModemClass, "AttachedTo"), "COM3");
    EXPECT_EQ(ReadRegText(kModemClass, "DriverVersion"), "1.0.1.0");
    EXPECT_EQ(ReadRegText(kModemClass, "InfPath"), "oem1.inf");

    struct Case {
        const char* attachedTo; // nullptr: value missing
        DWORD port;
    };
    // COM12 covers more than one digit. No digits, zero, letters and a missing value all give 255.
    const Case cases[] = {{"COM12", 12}, {"COM7", 7},   {"COM", 255},
                          {"COM0", 255}, {"COMX", 255}, {nullptr, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attachedTo ? c.attachedTo : "(missing)");
        if (c.attachedTo) {
            // The modem stays plugged, so the port query must read the registry anew in each round
            // and may not keep an earlier answer.
            SetRegText(kModemClass, "AttachedTo", c.attachedTo);
        } else {
            HKEY h = nullptr;
            RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModemClass.c_str(), 0, KEY_ALL_ACCESS, &h);
            // Removes the value but keeps the key, so the query meets a missing value and not a
            // missing node.
            RegDeleteValueA(h, "AttachedTo");
            RegCloseKey(h);
        }
        EXPECT_EQ(UXP_dwGetModemPort(), c.port);
    }
}

// Separates the two notions of running: IsAnyDriverDeviceStarted accepts the bus node, while
// UXP_bIsConnected and the port query need the modem node.
TEST_F(InstallerTest, ConnectedNeedsTheModemNodeNotJustTheBus) {
    ASSERT_TRUE(InstallPackages());
    // The modem's driver image is gone: the bus node starts, the modem node has a problem.
    ASSERT_TRUE(DeleteFileA(WindowsFile("System32\\drivers\\kyt_mdm.sys").c_str()));
    auto device = PlugModem();
    ASSERT_TRUE(device);
    EXPECT_TRUE(IsAnyDriverDeviceStarted()); // the bus alone runs
    EXPECT_FALSE(UXP_bIsConnected());
    EXPECT_EQ(UXP_dwGetModemPort(), 0xFFFFu);
}

// Two modems with the same hardware id both match the modem row. The later one wins while it is
// started; once it is unplugged the answer falls back to the first.
TEST_F(InstallerTest, TheLastStartedModemDecidesThePort) {
    ASSERT_TRUE(InstallPackages());
    auto first = PlugModem();
    // Declared before face and other, so it is destroyed after them; face was given its address.
    sim::SimulatedModem second;
    auto face = std::make_shared<sim::UsbModemFace>(&second);
    // Same vendor and product id as model 0, so both devices match the same driver rows.
    auto other = plat::devinst::PlugUsbDevice(
        0x4C3E, 0x070A, "QLM0002",
        {{1, face, nullptr}, {2, std::make_shared<sim::UsbModemFace>(), nullptr}});
    ASSERT_TRUE(other);
    EXPECT_EQ(UXP_dwGetModemPort(), 5u); // COM3, COM4 are the first modem's
    other->Unplug();
    // The device is unplugged first and the face detached after it, while second still exists.
    face->DetachPeer();
    EXPECT_EQ(UXP_dwGetModemPort(), 3u);
}

TEST_F(InstallerTest, IgnoreHardwareSerialNumber) {
    UXP_bSetModelInformation(0);
    const std::string flags = "SYSTEM\\CurrentControlSet\\Control\\UsbFlags";
    // Gives the byte of a one-byte REG_BINARY value, or -1 when the key or value is missing or has
    // another type or size. A stored 0 therefore stays distinct from no value.
    auto binary = [&](const char* name) -> int {
        HKEY h = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, flags.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
            return -1;
        BYTE v[4] = {};
        DWORD size = sizeof v, type = 0;
        LONG rc = RegQueryValueExA(h, name, nullptr, &type, v, &size);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS && type == REG_BINARY && size == 1 ? v[0] : -1;
    };
    // Literal (read-only) texts and a longer product text: only four characters count.
    UXP_IgnoreHWSerialNumber(1, "4C3E", "070A-extra");
    EXPECT_EQ(binary("IgnoreHWSerNum4C3E070A"), 1);
    EXPECT_EQ(binary("GlobalDisableSerNumGen"), 1);
    EXPECT_NE(Trace().find(std::string(47, '^') + "\nvid & pid\n4C3E070A"), std::string::npos);
    UXP_IgnoreHWSerialNumber(0, "4C3E", "070A");
    // Switching the setting off deletes the value of this device but keeps the global one with 0,
    // hence -1 here and 0 below.
    EXPECT_EQ(binary("IgnoreHWSerNum4C3E070A"), -1);
    EXPECT_EQ(binary("GlobalDisableSerNumGen"), 0);
}

// The stored policy comes back plus one: 0, 1 and 2 give 1, 2 and 3. Another number or a missing
// value gives 10 and FALSE.
TEST_F(InstallerTest, DriverSigningPolicy) {
    struct Case {
        int value; // -1: no value
        DWORD policy;
        BOOL result;
    };
    const Case cases[] = {
        {0, 1, TRUE}, {1, 2, TRUE}, {2, 3, TRUE}, {3, 10, FALSE}, {-1, 10, FALSE}};
    // Leaves the default 64-bit Vista, which this export refuses, as the end of the test shows.
    RunOn("xp64");
    UXP_bSetModelInformation(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        HKEY h = nullptr;
        // Opens the key if it is already there, so a case starts with the value of the one before.
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Driver Signing", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &h, nullptr);
        if (c.value < 0) {
            // This case comes last, when the 3 of the previous case is there to be deleted.
            RegDeleteValueA(h, "Policy");
        } else {
            const BYTE v = static_cast<BYTE>(c.value);
            RegSetValueExA(h, "Policy", 0, REG_BINARY, &v, 1);
        }
        RegCloseKey(h);
        // Reset for each case, so an expected 10 can't be left over from the case before.
        DWORD policy = 0;
        EXPECT_EQ(UXP_bConfigOfDriverSigning(&policy), c.result);
        EXPECT_EQ(policy, c.policy);
    }
    // 64-bit Vista is outside the range this export accepts.
    RunOn("vista64");
    // The new load rebuilt the table and dropped the selection. Without this line the export would
    // fail for want of a model, not because of the Windows version.
    UXP_bSetModelInformation(0);
    DWORD policy = 0;
    EXPECT_FALSE(UXP_bConfigOfDriverSigning(&policy));
    EXPECT_EQ(policy, 10u);
}

// Removes a modem that was plugged once and is now a phantom, then checks nodes, files, services
// and registry, and finally repeats the removal on the emptied machine.
TEST_F(InstallerTest, UninstallRemovesNodesFilesServicesAndTheRecord) {
    ASSERT_TRUE(InstallPackages());
    auto device = PlugModem();
    ASSERT_TRUE(device);
    device->Unplug();
    // Drops the trace of the installation so that the searches below see the removal alone.
    ClearTrace();
    EXPECT_EQ(UXP_Uninstall(TRUE), 1);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("// Arg\t\t:\t bDeleteFiles = TRUE\n"), std::string::npos);
    EXPECT_NE(trace.find("Success UnInstallDriver : KYT_1x_usbmodem Device\n"), std::string::npos);
    EXPECT_NE(trace.find("Success UnInstallDriver : KYT_1x_usbmodem\n"), std::string::npos);
    EXPECT_NE(trace.find("Success UnInstallDriver : KYT_1x_usbmodem Port\n"), std::string::npos);
    // The traced driver key is the class GUID with the instance number, the same ending as
    // kModemClass.
    EXPECT_NE(trace.find("SPDRP_DRIVER : \n{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000\n"),
              std::string::npos);
    EXPECT_EQ(trace.find(">>>>> UXP is Not Installed"), std::string::npos);

    EXPECT_FALSE(RegKeyThere(kRecord));
    // This was the last record, so the parent keys go with it.
    EXPECT_FALSE(RegKeyThere("Software\\MowiSoft"));
    EXPECT_FALSE(RegKeyThere(kModemClass));
    for (const char* svc : {"kyt_bus", "kyt_mdm", "kyt_prt"})
        EXPECT_FALSE(RegKeyThere(std::string("SYSTEM\\CurrentControlSet\\Services\\") + svc));
    EXPECT_FALSE(FileThere(WindowsFile("System32\\drivers\\kyt_mdm.sys")));
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(FileThere(WindowsFile("INF\\oem" + std::to_string(n) + ".inf")));
    // DIGCF_PRESENT is left out so that phantoms are listed too. With it the list would be empty
    // merely because the modem is unplugged.
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    EXPECT_FALSE(SetupDiEnumDeviceInfo(list, 0, &data)); // no node left
    SetupDiDestroyDeviceInfoList(list);

    // A second run finds nothing and says so.
    ClearTrace();
    // The result is 1 again although nothing was left to remove; the trace is what tells the two
    // runs apart. Without a selected model the result is 0.
    EXPECT_EQ(UXP_Uninstall(TRUE), 1);
    EXPECT_NE(Trace().find(">>>>> UXP is Not Installed\n"), std::string::npos);
    EXPECT_NE(Trace().find("Fail UnInstallDriver : KYT_1x_usbmodem\n"), std::string::npos);
}

// With no device node to lead to them, the copies are found through the package names in the
// record, so these have to be used before the record is deleted.
TEST_F(InstallerTest, UninstallWithNoModemEverPluggedRemovesTheCopiedPackages) {
    ASSERT_TRUE(InstallPackages());
    for (int n = 0; n < 3; ++n)
        ASSERT_TRUE(FileThere(WindowsFile("INF\\oem" + std::to_string(n) + ".inf")));
    EXPECT_EQ(UXP_Uninstall(TRUE), 1);
    for (int n = 0; n < 3; ++n)
        EXPECT_FALSE(FileThere(WindowsFile("INF\\oem" + std::to_string(n) + ".inf"))) << n;
    EXPECT_FALSE(RegKeyThere(kRecord));
}

// Removes the nodes of a running modem without deleting files: the drivers unload and the record
// goes, but images and services remain.
TEST_F(InstallerTest, UninstallWhilePluggedStopsTheDrivers) {
    ASSERT_TRUE(InstallPackages());
    auto device = PlugModem();
    ASSERT_TRUE(device);
    EXPECT_EQ(UXP_Uninstall(FALSE), 1);
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_prt"));
    EXPECT_FALSE(RegKeyThere(kRecord));
    // Without file deletion the driver store and the services stay.
    EXPECT_TRUE(FileThere(WindowsFile("System32\\drivers\\kyt_mdm.sys")));
    EXPECT_TRUE(RegKeyThere("SYSTEM\\CurrentControlSet\\Services\\kyt_mdm"));
}

// The dialer holds the modem's port with its comm-event watcher waiting, asking again each
// time a wait ends, while the uninstaller removes the device; the dialer then closes the
// port. The driver stays loaded until that close and nothing runs in a gone image.
TEST_F(InstallerTest, UninstallWithTheModemPluggedAndItsPortOpen) {
    ASSERT_TRUE(InstallPackages());
    auto device = PlugModem();
    ASSERT_TRUE(device);
    // Yields a name such as \\.\COM3. The prefix is required for port numbers above 9 and also
    // works below.
    const std::string port = "\\\\.\\COM" + std::to_string(UXP_dwGetModemPort());
    // Overlapped, so that WaitCommEvent can return with the wait pending and the watcher can then
    // block on the event.
    HANDLE h = CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << port;
    // A wait with an empty mask would not stay pending, so the events are chosen before the
    // watcher starts.
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING));
    std::atomic<bool> stop{false};
    std::atomic<int> waits{0};
    std::thread watcher([&] {
        OVERLAPPED ov{};
        // Manual reset, as overlapped calls expect, so the loop resets it before a new wait.
        ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        while (!stop) {
            DWORD events = 0;
            ResetEvent(ov.hEvent);
            // A wait that completes at once or fails goes back to the stop test. Only a pending
            // one is counted and waited for.
            if (WaitCommEvent(h, &events, &ov) || GetLastError() != ERROR_IO_PENDING) continue;
            ++waits;
            WaitForSingleObject(ov.hEvent, INFINITE);
        }
        CloseHandle(ov.hEvent);
    });
    // The removal must meet a pending wait. Without this pause the uninstaller could run before
    // the watcher has asked for one.
    EXPECT_TRUE(kev::Eventually([&] { return waits > 0; }));
    EXPECT_EQ(UXP_Uninstall(FALSE), 1);
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm")); // its port is open
    // Set before the handle is closed, so a watcher woken by the close finds it set and leaves its
    // loop.
    stop = true;
    CloseHandle(h);
    // The watcher uses h, stop and waits by reference, so it has to end before they go out of
    // scope.
    watcher.join();
    plat::ddk::UnplugAll(); // lets the last removals end
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    // Read after UnplugAll, so that removals still under way are in the reports as well.
    for (const auto& r : plat::ddk::UnloadReports())
        EXPECT_TRUE(r.leaks.empty()) << r.service;
}

// The records of both models share one vendor key. Deleting the first must leave that key in
// place, and deleting the second removes the empty parents up to the top.
TEST_F(InstallerTest, DeletingOneRecordKeepsTheOtherModelsVendorKey) {
    ASSERT_TRUE(InstallPackages());
    UXP_bSetModelInformation(1);
    // Writes the record of model 1 directly; no package needs to be copied for this test.
    ASSERT_TRUE(WriteInstallRegistry());
    UXP_bSetModelInformation(0);
    EXPECT_TRUE(DeleteInstallRegistry());
    EXPECT_FALSE(RegKeyThere(kRecord));
    EXPECT_TRUE(RegKeyThere("Software\\MowiSoft\\UXP For Windows\\VELTRA\\QLM_8720"));
    UXP_bSetModelInformation(1);
    DeleteInstallRegistry();
    EXPECT_FALSE(RegKeyThere("Software\\MowiSoft"));
}

// Nothing is plugged in, so no node matches. Having nothing to remove counts as failure here,
// although no removal went wrong.
TEST_F(InstallerTest, RemovalWithoutAMatchingNodeFails) {
    UXP_bSetModelInformation(0);
    EXPECT_FALSE(RemoveDriverDevices("Modem", "KYT_1x_usbmodem", "USB\\Vid_4C3E&Pid_070A", TRUE));
    EXPECT_NE(Trace().find("INVALID_HANDLE_VALUE++++INVALID_HANDLE_VALUE----"), std::string::npos);
}

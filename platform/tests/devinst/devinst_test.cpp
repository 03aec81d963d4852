// Device installation: packages, binding of the device tree's nodes, class installers,
// the SetupAPI and configuration-manager views, services and the modems Linux serves.
#include "plat/ddk.h"
#include "plat/devinst.h"
#include "plat/files.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/serial_ports.h"
#include "plat/setupapi.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// A copy of what the list tells about a node, which stays usable after the list is destroyed. cls
// is empty for a node whose class cannot be read, as with one that no package has bound yet.
struct NodeView {
    std::string id, cls;
    std::vector<std::string> hardwareIds;
    DEVINST devInst;
};

// Every node the list shows.
std::vector<NodeView> ListNodes(DWORD flags) {
    std::vector<NodeView> out;
    // With DIGCF_PRESENT in flags the list holds the nodes that are plugged in; with 0 it holds
    // phantoms as well.
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | flags);
    EXPECT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    // SetupAPI takes the structure's version from cbSize, so it must be set before the first call
    // that receives the structure.
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &data); ++i) {
        NodeView v;
        char buf[512] = {};
        SetupDiGetDeviceInstanceIdA(list, &data, buf, sizeof buf, nullptr);
        v.id = buf;
        std::memset(buf, 0, sizeof buf);
        // Failure is expected here for a node without a class; v.cls then keeps its empty string.
        if (SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_CLASS, nullptr,
                                              reinterpret_cast<BYTE*>(buf), sizeof buf, nullptr))
            v.cls = buf;
        // Cleared again so that a failed query leaves an empty list for the loop below, not the
        // class name read just before.
        std::memset(buf, 0, sizeof buf);
        DWORD type = 0;
        SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_HARDWAREID, &type,
                                          reinterpret_cast<BYTE*>(buf), sizeof buf, nullptr);
        EXPECT_EQ(type, static_cast<DWORD>(REG_MULTI_SZ));
        // A REG_MULTI_SZ is a row of terminated strings closed by an empty one. The step of strlen
        // + 1 passes over a string and its terminator, and the loop stops where the next string
        // would start with a zero.
        for (const char* p = buf; *p; p += std::strlen(p) + 1)
            v.hardwareIds.emplace_back(p);
        v.devInst = data.DevInst;
        out.push_back(v);
    }
    // Tells the normal end of the list from an enumeration that broke off. It must be read before
    // the list is destroyed, as a later call may change the last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    SetupDiDestroyDeviceInfoList(list);
    return out;
}

// Returns the node's problem code, 0 when it has none. The node must be present: the status query
// fails for a phantom, and the expectation with it.
ULONG Problem(DEVINST d) {
    ULONG status = 0, problem = 0;
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, d, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    return problem;
}

// Lays out an installation medium with three packages but installs none of them, so a test decides
// what is installed and whether that happens before or after the modem is plugged in.
class DevInstTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        const fs::path pkg = fs::path(plat::MachinePath("medium"));
        for (const char* inf : {"kyt_bus.inf", "kyt_mdm.inf", "kyt_prt.inf"})
            fs::copy_file(fs::path(KEV_INF_DIR) / inf, pkg / inf);
        // The drivers are shared objects built for the host, put on the medium under the .sys
        // names that the packages and services use.
        fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_mdm.so", pkg / "kyt_mdm.sys");
        fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_prt.so", pkg / "kyt_prt.sys");
        // A line of text, not a loadable module. The device's own node is still expected to be
        // without a problem once the bus package is installed.
        std::ofstream(pkg / "kyt_bus.sys") << "bus\n";
    }
    void TearDown() override {
        // The devices go first, then what is left in the driver model, and then the face lets go
        // of modem_. Violations are read last, so that those raised by the unplugging fail the
        // test too.
        plat::devinst::UnplugAllDevices();
        plat::ddk::UnplugAll();
        if (face_) face_->DetachPeer();
        EXPECT_TRUE(plat::ddk::Violations().empty());
    }
    // SetupAPI takes Windows paths, so the host path of the medium is translated before the name
    // is appended.
    std::string Package(const char* name) {
        return plat::FromHostPath(plat::MachinePath("medium")) + "\\" + name;
    }
    // Makes no other system call after the copy, so a caller can read GetLastError for the reason
    // of a failure.
    BOOL Install(const char* name, std::string* dest = nullptr) {
        char out[256] = {};
        BOOL ok = SetupCopyOEMInfA(Package(name).c_str(), nullptr, SPOST_PATH, 0, out, sizeof out,
                                   nullptr, nullptr);
        if (dest) *dest = out;
        return ok;
    }
    // The ids and the serial number are the same on each call, so a modem plugged in again gets
    // its earlier instance id. Interface 1 talks to modem_, interface 2 has a face with no modem
    // behind it. face_ is replaced here, so a test that plugs in again detaches the earlier face
    // first if it must let go of modem_.
    std::shared_ptr<plat::devinst::UsbDevice> Plug() {
        face_ = std::make_shared<sim::UsbModemFace>(&modem_);
        return plat::devinst::PlugUsbDevice(
            0x4C3E, 0x070A, "SN1",
            {{1, face_, nullptr}, {2, std::make_shared<sim::UsbModemFace>(), nullptr}});
    }

    // Declared before face_, which points to it, and therefore destroyed after it.
    sim::SimulatedModem modem_;
    std::shared_ptr<sim::UsbModemFace> face_;
};

TEST_F(DevInstTest, InstalledPackagesBindTheNodesAndThePortIsReachedByItsFriendlyName) {
    // Plugged in before a package is there: the installs below have to bind nodes that already
    // exist, without a replug.
    auto device = Plug();
    // No package: only the device's own node, present with a problem.
    auto nodes = ListNodes(DIGCF_PRESENT);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].id, "USB\\VID_4C3E&PID_070A\\SN1");
    EXPECT_EQ(nodes[0].cls, "");
    EXPECT_EQ(nodes[0].hardwareIds, (std::vector<std::string>{"USB\\Vid_4C3E&Pid_070A&Rev_0000",
                                                              "USB\\Vid_4C3E&Pid_070A"}));
    EXPECT_EQ(Problem(nodes[0].devInst), static_cast<ULONG>(CM_PROB_FAILED_INSTALL));

    // The bus package brings the children, still without drivers.
    ASSERT_TRUE(Install("kyt_bus.inf"));
    nodes = ListNodes(DIGCF_PRESENT);
    // The device and its two interface functions. The parent comes first and the children follow
    // in interface order, which the fixed indexes in these tests depend on.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].cls, "USB");
    EXPECT_EQ(Problem(nodes[0].devInst), 0u);
    // The second, less specific id. MI_01 is interface 1 written with two digits.
    EXPECT_EQ(nodes[1].hardwareIds[1], "USB\\Vid_4C3E&Pid_070A&MI_01");
    EXPECT_EQ(Problem(nodes[1].devInst), static_cast<ULONG>(CM_PROB_FAILED_INSTALL));
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));

    // The modem package: the modem node's driver starts on the port its class installer chose.
    ASSERT_TRUE(Install("kyt_mdm.inf"));
    nodes = ListNodes(DIGCF_PRESENT);
    EXPECT_EQ(nodes[1].cls, "Modem");
    EXPECT_EQ(Problem(nodes[1].devInst), 0u);
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_EQ(plat::ResolveSerialAlias("KYT_1x_usbmodem"), "COM3");
    // The port name and the friendly name must both lead to the modem. The handle is closed before
    // the next name is tried, since share mode 0 asks for exclusive use.
    for (const char* name : {"\\\\.\\COM3", "\\\\.\\KYT_1x_usbmodem"}) {
        SCOPED_TRACE(name);
        HANDLE h =
            CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
    }

    // Unplugged: phantoms, no status.
    device->Unplug();
    EXPECT_TRUE(ListNodes(DIGCF_PRESENT).empty());
    // Phantoms keep their place in the list, so index 1 is still the modem.
    nodes = ListNodes(0);
    ASSERT_EQ(nodes.size(), 3u);
    ULONG status = 0, problem = 0;
    EXPECT_EQ(CM_Get_DevNode_Status(&status, &problem, nodes[1].devInst, 0),
              static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
}

TEST_F(DevInstTest, ReplugKeepsThePortAndASecondModemGetsItsOwn) {
    // The installs run from left to right and stop at the first failure.
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf") && Install("kyt_prt.inf"));
    auto device = Plug();
    // Built once, as a string of its own, so that it can be used again after the first device
    // object has been replaced.
    const std::string key =
        "SYSTEM\\CurrentControlSet\\Enum\\" + device->ChildInstanceIds()[0] + "\\Device Parameters";
    // A missing key or value gives an empty string, because buf starts zeroed; the comparison then
    // fails and shows it.
    auto portName = [&](const std::string& k) {
        HKEY h = nullptr;
        char buf[32] = {};
        DWORD size = sizeof buf;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, k.c_str(), 0, KEY_READ, &h) == ERROR_SUCCESS) {
            RegQueryValueExA(h, "PortName", nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size);
            RegCloseKey(h);
        }
        return std::string(buf);
    };
    EXPECT_EQ(portName(key), "COM3");
    device->Unplug();
    // Plug puts a new face into face_, and TearDown detaches just the one it finds there, so the
    // old face must let go of the modem here.
    face_->DetachPeer();
    device = Plug();
    ASSERT_TRUE(device);
    // The serial number is unchanged, so the instance id and its registry key are too, and the
    // port stored there is used again.
    EXPECT_EQ(portName(key), "COM3");
    sim::SimulatedModem second;
    auto face2 = std::make_shared<sim::UsbModemFace>(&second);
    auto other = plat::devinst::PlugUsbDevice(0x4C3E, 0x070A, "SN2", {{1, face2, nullptr}});
    ASSERT_TRUE(other);
    EXPECT_EQ(portName("SYSTEM\\CurrentControlSet\\Enum\\" + other->ChildInstanceIds()[0] +
                       "\\Device Parameters"),
              "COM5");
    // Both modems come from the same package and would share a friendly name. The suffix keeps
    // them apart, so the plain name can go on meaning COM3.
    EXPECT_EQ(plat::ResolveSerialAlias("KYT_1x_usbmodem #2"), "COM5");
    other->Unplug();
    // second is a local of this test and face2 points to it. TearDown knows nothing of this face,
    // so it is detached before second is destroyed.
    face2->DetachPeer();
}

// The modem pulls itself out (its face removes its node, as a surprise removal does, and
// nobody looks at the tree): the device is gone with it, and plugged back in it binds again.
TEST_F(DevInstTest, ADeviceWhoseFunctionWentAwayByItselfIsGoneAndPlugsBackIn) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf") && Install("kyt_prt.inf"));
    // Differs from the fixture's Plug in the callback for interface 1, which hands the face its
    // node. The face needs it to remove the node when the modem goes away.
    auto plug = [&] {
        face_ = std::make_shared<sim::UsbModemFace>(&modem_);
        // The callback holds its own reference to the face it was made for, independent of face_,
        // which the second call replaces.
        auto bound = face_;
        return plat::devinst::PlugUsbDevice(
            0x4C3E, 0x070A, "SN1",
            {{1, face_, [bound](std::shared_ptr<plat::ddk::DeviceNode> n) { bound->SetNode(n); }},
             {2, std::make_shared<sim::UsbModemFace>(), nullptr}});
    };
    auto device = plug();
    ASSERT_TRUE(device);
    // Acts on the modem and not on device, whose Unplug is not called in this test.
    modem_.Unplug();
    // The removal may finish after Unplug returns, so it is polled for up to ten seconds. The
    // assertion after the loop decides, whichever condition ended it.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device->Present() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_FALSE(device->Present());
    face_->DetachPeer();
    modem_.Plug();
    device = plug();
    ASSERT_TRUE(device) << "the device that went away is not in any more";
    EXPECT_TRUE(device->Present());
    auto modem = ListNodes(DIGCF_PRESENT);
    // Looks for a started modem node anywhere in the list, not at a fixed index.
    EXPECT_TRUE(std::any_of(modem.begin(), modem.end(), [](const NodeView& v) {
        return v.cls == "Modem" && Problem(v.devInst) == 0;
    }));
}

TEST_F(DevInstTest, CopyingPackages) {
    std::string first, again;
    ASSERT_TRUE(Install("kyt_mdm.inf", &first));
    ASSERT_TRUE(Install("kyt_mdm.inf", &again));
    EXPECT_EQ(first, again); // the same package keeps its name
    EXPECT_EQ(first, plat::devinst::InfFolder() + "\\oem0.inf");
    // Eight bytes cannot hold the destination path, so the call has to fail and report the size it
    // needs.
    char small[8];
    DWORD needed = 0;
    EXPECT_FALSE(SetupCopyOEMInfA(Package("kyt_prt.inf").c_str(), nullptr, SPOST_PATH, 0, small,
                                  sizeof small, &needed, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The folder is followed by "\oem1.inf", 9 characters, and the terminator, which makes 10. The
    // number is 1 because oem0.inf is taken by the modem package.
    EXPECT_EQ(needed, plat::devinst::InfFolder().size() + 10);

    struct Case {
        const char* name;
        const char* text; // nullptr: no file
        DWORD error;
    };
    // These run from no file at all to nearly complete packages. nofile.inf lists a file that is
    // not on the medium, while escape.inf is refused for its "..". The last two copy kyt_mdm.sys,
    // which is there, so the service image is what remains to refuse. %12% is the drivers folder:
    // two steps up from System32\drivers, the first image would be evil.so in the Windows folder.
    const Case cases[] = {
        {"missing.inf", nullptr, ERROR_FILE_NOT_FOUND},
        {"nosig.inf", "[Version]\nClass=Modem\n", static_cast<DWORD>(ERROR_WRONG_INF_STYLE)},
        {"nomodels.inf", "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n",
         static_cast<DWORD>(ERROR_SECTION_NOT_FOUND)},
        {"nofile.inf",
         "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n[Manufacturer]\nM=Models\n"
         "[Models]\nD=Inst,USB\\Vid_1&Pid_2\n[Inst]\nCopyFiles=F\n[F]\nabsent.sys\n",
         ERROR_FILE_NOT_FOUND},
        {"escape.inf",
         "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n[Manufacturer]\nM=Models\n"
         "[Models]\nD=Inst,USB\\Vid_1&Pid_2\n[Inst]\nCopyFiles=F\n[F]\n..\\kyt_mdm.sys\n",
         ERROR_INVALID_DATA},
        // The service's image must be a file of the driver folder too.
        {"svcescape.inf",
         "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n[Manufacturer]\nM=Models\n"
         "[Models]\nD=Inst,USB\\Vid_1&Pid_2\n[Inst]\nCopyFiles=F\n[F]\nkyt_mdm.sys\n"
         "[Inst.Services]\nAddService=evil,2,S\n[S]\nServiceBinary=%12%\\..\\..\\evil.so\n",
         ERROR_INVALID_DATA},
        {"svcelsewhere.inf",
         "[Version]\nSignature=\"$Windows NT$\"\nClass=Modem\n[Manufacturer]\nM=Models\n"
         "[Models]\nD=Inst,USB\\Vid_1&Pid_2\n[Inst]\nCopyFiles=F\n[F]\nkyt_mdm.sys\n"
         "[Inst.Services]\nAddService=evil,2,S\n[S]\nServiceBinary=C:\\evil.so\n",
         ERROR_INVALID_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before Install reads it.
        if (c.text) std::ofstream(plat::MachinePath("medium") + "/" + c.name) << c.text;
        EXPECT_FALSE(Install(c.name));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Nothing of the refused packages reached the INF folder.
    EXPECT_FALSE(fs::exists(plat::ToHostPath(plat::devinst::InfFolder() + "\\oem1.inf")));
}

TEST_F(DevInstTest, UninstallingACopiedPackage) {
    // The order fixes the names used below: the bus package becomes oem0.inf, the modem package
    // oem1.inf and the port package oem2.inf.
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf") && Install("kyt_prt.inf"));
    auto there = [](const char* name) {
        return fs::exists(plat::ToHostPath(plat::devinst::InfFolder() + "\\" + name));
    };
    struct Case {
        const char* name;
        DWORD flags;
        bool plugged; // the modem is plugged: its node's driver comes from oem1.inf
        DWORD error;  // 0: removed
    };
    // The cases share one machine and depend on their order. The first four are not of the plain
    // form oem<number>.inf, and oem9.inf is but does not exist. oem1.inf is first refused while
    // the modem uses it, and then removed by force.
    const Case cases[] = {
        {"kyt_mdm.inf", 0, false, ERROR_INVALID_PARAMETER},
        {"..\\oem2.inf", 0, false, ERROR_INVALID_PARAMETER},
        {"oem.inf", 0, false, ERROR_INVALID_PARAMETER},
        {"oem2.inf.bak", 0, false, ERROR_INVALID_PARAMETER},
        {"oem9.inf", 0, false, ERROR_FILE_NOT_FOUND},
        {"OEM2.INF", 0, false, 0},
        {"oem1.inf", 0, true, static_cast<DWORD>(ERROR_INF_IN_USE_BY_DEVICES)},
        {"oem1.inf", SUOI_FORCEDELETE, true, 0},
    };
    std::shared_ptr<plat::devinst::UsbDevice> device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Plugged in at the first case that needs it and left in for the next, so the forced
        // removal meets a package still in use.
        if (c.plugged && !device) device = Plug();
        EXPECT_EQ(SetupUninstallOEMInfA(c.name, c.flags, nullptr), c.error == 0);
        // The last error has a meaning only after a failure, so it is not looked at when the
        // removal succeeded.
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    EXPECT_TRUE(there("oem0.inf"));
    EXPECT_FALSE(there("oem1.inf"));
    EXPECT_FALSE(there("oem2.inf"));
}

// A service image outside the driver folder, written by another program, is not loaded.
TEST_F(DevInstTest, ServiceImageOutsideTheDriverFolderIsNotLoaded) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf"));
    char windir[MAX_PATH] = {};
    GetWindowsDirectoryA(windir, sizeof windir);
    // A copy of the working driver: if the path were accepted the module would load, so the
    // refusal can only come from where the file lies.
    fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_mdm.so",
                  plat::ToHostPath(std::string(windir) + "\\evil.so"));
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\kyt_mdm", 0,
                            KEY_SET_VALUE, &h),
              ERROR_SUCCESS);
    // Starts with the driver folder's name, but the two ".." lead from System32\drivers back to
    // the Windows folder, to the evil.so copied above. A check of the prefix alone would let it
    // pass.
    const char image[] = "System32\\drivers\\..\\..\\evil.so";
    ASSERT_EQ(RegSetValueExA(h, "ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(image),
                             sizeof image),
              ERROR_SUCCESS);
    RegCloseKey(h);
    // Plugged in after the value was changed, so the node's start works with the new image path.
    auto device = Plug();
    auto nodes = ListNodes(DIGCF_PRESENT);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(Problem(nodes[1].devInst), static_cast<ULONG>(CM_PROB_FAILED_INSTALL));
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
}

// The driver folder's prefix is one name in any case, and an image there that is a link
// to a file elsewhere is not loaded.
TEST_F(DevInstTest, ServiceImageIsTheDriverFolderFileItselfInAnyCase) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf"));
    char windir[MAX_PATH] = {};
    GetWindowsDirectoryA(windir, sizeof windir);
    const fs::path evil = plat::ToHostPath(std::string(windir) + "\\evil.so");
    fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_mdm.so", evil);
    // The link's own path lies inside the driver folder, so it passes as a name; its target is
    // outside. The image has to be judged by the file itself.
    fs::create_symlink(evil,
                       plat::ToHostPath(std::string(windir) + "\\System32\\drivers\\link.sys"));
    const struct {
        const char* image;
        bool loaded;
    } cases[] = {
        {"\\SystemRoot\\System32\\drivers\\kyt_mdm.sys", true},
        {"\\systemroot\\system32\\DRIVERS\\kyt_mdm.sys", true},
        {"System32\\drivers\\link.sys", false},
    };
    // Writes the image path first and then plugs in, so that the start of the modem node reads the
    // path of this case.
    for (const auto& c : cases) {
        HKEY h = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\kyt_mdm",
                                0, KEY_SET_VALUE, &h),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(h, "ImagePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.image),
                                 static_cast<DWORD>(std::strlen(c.image) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(h);
        auto device = Plug();
        EXPECT_EQ(plat::ddk::IsDriverLoaded("kyt_mdm"), c.loaded) << c.image;
        // The driver must be unloaded before the next case. Otherwise link.sys, which expects no
        // loaded driver, would find the one left by the case before it.
        device->Unplug();
        plat::ddk::UnplugAll();
    }
}

TEST_F(DevInstTest, ClassInstallerRemovesPresentAndPhantomNodes) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf") && Install("kyt_prt.inf"));
    auto device = Plug();
    // Taken without DIGCF_PRESENT, so it may hold phantoms too; at this point the nodes are still
    // plugged in.
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &data)); // the modem node, present
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, list, &data));
    // Sent after the removal so that the class installer can release what it kept for this
    // element.
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_DESTROYPRIVATEDATA, list, &data));
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_EQ(plat::ResolveSerialAlias("KYT_1x_usbmodem"), "");
    // The open list still has the element although its node is gone, so the request gets as far as
    // the node and fails there.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_REMOVE, list, &data)); // gone already
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_DEVINST));
    SetupDiDestroyDeviceInfoList(list);

    device->Unplug();
    auto nodes = ListNodes(0);
    ASSERT_EQ(nodes.size(), 2u); // the device and its port function, phantoms
    // A new list is needed: the modem was at index 1 of the old one, and now the port function is.
    // data keeps its cbSize from above.
    list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    ASSERT_TRUE(SetupDiEnumDeviceInfo(list, 1, &data));
    EXPECT_TRUE(SetupDiCallClassInstaller(DIF_REMOVE, list, &data));
    SetupDiDestroyDeviceInfoList(list);
    // Removing the child leaves its parent, the phantom of the device itself.
    EXPECT_EQ(ListNodes(0).size(), 1u);
}

TEST_F(DevInstTest, TreeNavigationAndDisable) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf") && Install("kyt_prt.inf"));
    auto device = Plug();
    DEVINST root = 0, dev = 0, modem = 0, port = 0, none = 0;
    // A null id stands for the root of the tree.
    ASSERT_EQ(CM_Locate_DevNodeA(&root, nullptr, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    // The modem device is the one device plugged in, so it is the root's first child.
    ASSERT_EQ(CM_Get_Child(&dev, root, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ASSERT_EQ(CM_Get_Child(&modem, dev, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    ASSERT_EQ(CM_Get_Sibling(&port, modem, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(CM_Get_Sibling(&none, port, 0), static_cast<CONFIGRET>(CR_NO_SUCH_DEVNODE));
    DEVINST located = 0;
    // Finds the same node by its id: entry 1 of the child ids is the second child reached by
    // walking the tree.
    ASSERT_EQ(CM_Locate_DevNodeA(&located, device->ChildInstanceIds()[1].c_str(), 0),
              static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(located, port);

    // Disabling stops the node but leaves it in the tree, so its status can still be read and
    // names the reason. The driver goes with it, as no other node uses it.
    EXPECT_EQ(CM_Disable_DevNode(modem, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(Problem(modem), static_cast<ULONG>(CM_PROB_DISABLED));
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    // Works on the same handle as before, and the driver is loaded again without a replug.
    EXPECT_EQ(CM_Enable_DevNode(modem, 0), static_cast<CONFIGRET>(CR_SUCCESS));
    EXPECT_EQ(Problem(modem), 0u);
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm"));
}

TEST_F(DevInstTest, ServicesAreRegistryKeys) {
    SC_HANDLE scm = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm);
    EXPECT_FALSE(OpenServiceA(scm, "kyt_mdm", SERVICE_ALL_ACCESS));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    SC_HANDLE svc =
        CreateServiceA(scm, "kyt_mdm", "Modem", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, "System32\\drivers\\kyt_mdm.sys",
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(svc);
    // The numbers equal the type, start and error control constants used above. The name is what
    // is taken, and the different image path does not help.
    EXPECT_FALSE(CreateServiceA(scm, "kyt_mdm", "Modem", SERVICE_ALL_ACCESS, 1, 3, 1, "x.sys",
                                nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
    // Service names ignore case. The handle is opened for queries only, and the right to delete
    // belongs to the handle and not to the service, so DeleteService fails on it.
    SC_HANDLE opened = OpenServiceA(scm, "KYT_MDM", SERVICE_QUERY_STATUS);
    ASSERT_TRUE(opened);
    EXPECT_FALSE(DeleteService(opened)); // not opened for deletion
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(DeleteService(svc));
    // After the first deletion svc is still a valid handle, so the second attempt reports the mark
    // and not a bad handle.
    EXPECT_FALSE(DeleteService(svc));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
    EXPECT_TRUE(CloseServiceHandle(opened));
    EXPECT_TRUE(CloseServiceHandle(svc));
    EXPECT_TRUE(CloseServiceHandle(scm));
    // A handle that has been closed must be refused, not closed twice.
    EXPECT_FALSE(CloseServiceHandle(scm));
}

TEST_F(DevInstTest, WindowsFolderNamesIgnoreCase) {
    char windir[MAX_PATH] = {};
    GetWindowsDirectoryA(windir, sizeof windir);
    const std::string a = std::string(windir) + "\\System32\\drivers";
    // No package is installed in this test, so the folder is made here.
    fs::create_directories(plat::ToHostPath(a));
    std::ofstream(plat::ToHostPath(a + "\\kyt_flt.sys")) << "x";
    // The path differs in case in the folders and in the file name. A host file system may tell
    // them apart, so the lookup has to match each part regardless of case.
    EXPECT_TRUE(DeleteFileA((std::string(windir) + "\\SYSTEM32\\DRIVERS\\KYT_FLT.SYS").c_str()));
    EXPECT_FALSE(fs::exists(plat::ToHostPath(a + "\\kyt_flt.sys")));
}

TEST_F(DevInstTest, AModemLinuxServesBecomesAStartedModemNode) {
    ASSERT_TRUE(Install("kyt_bus.inf") && Install("kyt_mdm.inf"));
    // Points the scan at a folder below the machine's root, so the test does not depend on the USB
    // devices of the host.
    ASSERT_TRUE(plat::WriteMachineSettings("sysfs=fake-sys\n"));
    const fs::path devs = fs::path(plat::MachineRoot()) / "fake-sys" / "bus" / "usb" / "devices";
    fs::create_directories(devs / "1-2");
    // sysfs gives the ids as hexadecimal text without a prefix and with a line end: "4c3e" is the
    // 0x4C3E that the fixture's Plug uses.
    std::ofstream(devs / "1-2" / "idVendor") << "4c3e\n";
    std::ofstream(devs / "1-2" / "idProduct") << "070a\n";
    // sysfs names an interface by device, configuration and interface number: 1-2:1.1 is interface
    // 1 of configuration 1 of device 1-2. The name of its tty folder becomes the host port,
    // /dev/ttyACM0.
    fs::create_directories(devs / "1-2:1.1" / "tty" / "ttyACM0");
    std::ofstream(devs / "1-2:1.1" / "bInterfaceNumber") << "01\n";
    // Another vendor's serial adapter is none of ours.
    fs::create_directories(devs / "3-1:1.0" / "ttyUSB0");
    std::ofstream(devs / "3-1" / "idVendor") << "1234\n";
    std::ofstream(devs / "3-1" / "idProduct") << "5678\n";

    EXPECT_EQ(plat::devinst::ScanHostUsbSerial(), 1);
    auto nodes = ListNodes(DIGCF_PRESENT);
    // The device and its one interface; there is no entry for interface 2, so no port function
    // appears.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1].cls, "Modem");
    EXPECT_EQ(Problem(nodes[1].devInst), 0u);
    EXPECT_EQ(plat::LookupSerialPort("\\\\.\\KYT_1x_usbmodem"), "/dev/ttyACM0");
    EXPECT_EQ(plat::LookupSerialPort("COM3"), "/dev/ttyACM0");

    // The interface folder 1-2:1.1 lies beside this one and stays. The device's own folder is what
    // has to be there for the modem to count.
    fs::remove_all(devs / "1-2");
    // The result is the number of modems found by this scan, not the number of changes. The same
    // scan takes the vanished modem's nodes out of the present ones and frees its port name.
    EXPECT_EQ(plat::devinst::ScanHostUsbSerial(), 0);
    EXPECT_TRUE(ListNodes(DIGCF_PRESENT).empty());
    EXPECT_EQ(plat::LookupSerialPort("COM3"), "");
}

} // namespace

// Shared set-up of the installation library's tests: the library loaded on a fresh machine
// root, its trace captured, a medium with the driver packages, and the simulated modem
// plugged into the device tree.
#pragma once

#include "installer/include/Corvet64.h"
#include "installer/src/ModelTable.h"

#include "plat/ddk.h"
#include "plat/devinst.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace kevtest {

inline std::string ReadRegText(const std::string& key, const char* value) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return "<no key>";
    char buf[512] = {};
    DWORD size = sizeof buf - 1, type = 0;
    LONG rc = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(h);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<no value>";
}

inline bool RegKeyThere(const std::string& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        previous_ = plat::SetDebugOutputSink([this](const std::string& s) {
            std::lock_guard<std::mutex> g(traceLock_);
            trace_ += s;
        });
        CorvetProcessAttach();
    }
    void TearDown() override {
        plat::devinst::UnplugAllDevices();
        plat::ddk::UnplugAll();
        if (modemFace_) modemFace_->DetachPeer();
        plat::SetDebugOutputSink(previous_);
        EXPECT_TRUE(plat::ddk::Violations().empty());
    }

    // The machine runs this Windows ("xp64", "vista64", "xp", "win7" ...); the library
    // loads again.
    void RunOn(const std::string& windows) {
        ASSERT_TRUE(plat::WriteMachineSettings("windows=" + windows + "\n"));
        CorvetProcessAttach();
    }

    std::string Trace() {
        std::lock_guard<std::mutex> g(traceLock_);
        return trace_;
    }
    void ClearTrace() {
        std::lock_guard<std::mutex> g(traceLock_);
        trace_.clear();
    }

    // A medium folder with the three driver packages in the layout the library expects;
    // returns the Windows path of its "Installation\Driver" folder.
    std::string MakeMedium() {
        namespace fs = std::filesystem;
        const fs::path pkg =
            fs::path(plat::MachinePath("medium")) / "Installation" / "Driver" / "Win2k" / "64bit";
        fs::create_directories(pkg);
        for (const char* inf : {"kyt_bus.inf", "kyt_mdm.inf", "kyt_prt.inf"})
            fs::copy_file(fs::path(KEV_INF_DIR) / inf, pkg / inf,
                          fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_mdm.so", pkg / "kyt_mdm.sys",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(KEV_BIN_DIR) / "kyt_prt.so", pkg / "kyt_prt.sys",
                      fs::copy_options::overwrite_existing);
        std::ofstream(pkg / "kyt_bus.sys") << "composite bus\n";
        return plat::FromHostPath((pkg.parent_path().parent_path()).string());
    }

    bool InstallPackages() {
        UXP_bSetModelInformation(0);
        return UXP_Install(MakeMedium().c_str()) == TRUE;
    }

    // Plugs the simulated modem (its modem function on interface 1, its diagnostic port
    // on interface 2).
    std::shared_ptr<plat::devinst::UsbDevice> PlugModem() {
        modemFace_ = std::make_shared<sim::UsbModemFace>(&modem);
        portFace_ = std::make_shared<sim::UsbModemFace>();
        auto face = modemFace_;
        std::vector<plat::devinst::UsbInterfaceFunction> fns;
        fns.push_back({1, modemFace_,
                       [face](std::shared_ptr<plat::ddk::DeviceNode> n) { face->SetNode(n); }});
        fns.push_back({2, portFace_, nullptr});
        return plat::devinst::PlugUsbDevice(0x4C3E, 0x070A, "QLM0001", std::move(fns));
    }

    sim::SimulatedModem modem;
    std::shared_ptr<sim::UsbModemFace> modemFace_, portFace_;

private:
    std::mutex traceLock_;
    std::string trace_;
    plat::DebugOutputSink previous_;
};

} // namespace kevtest

// Shared fixture of the driver tests: a simulated modem's USB face plugged on the bus with
// a driver image bound to it, the test clock, and the checks every test ends with (no rule
// broken in the driver model, nothing left in the pool when the image unloads).
#pragma once

#include "plat/ddk.h"
#include "plat/test_clock.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace kyt_test {

using plat::ddk::DeviceNode;
using sim::UsbModemFace;

// Polls cond in real time (threads of the model run for real) for up to ms.
inline bool Eventually(const std::function<bool()>& cond, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return cond();
}

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        plat::ddk::ClearPoolFailures();
        clock_ = std::make_unique<plat::ScopedTestClock>();
    }
    void TearDown() override {
        files_.clear();
        plat::ddk::UnplugAll();
        plat::ddk::DrainQueues();
        EXPECT_TRUE(plat::ddk::Violations().empty()) << Joined(plat::ddk::Violations());
        auto reports = plat::ddk::UnloadReports();
        for (size_t i = reportsBefore_; i < reports.size(); ++i)
            EXPECT_TRUE(reports[i].leaks.empty()) << reports[i].service << " left " << reports[i].leaks.size()
                                                  << " pool blocks, first tag "
                                                  << plat::ddk::TagText(reports[i].leaks[0].tag);
        clock_.reset();
    }

    static std::string Joined(const std::vector<std::string>& v) {
        std::string s;
        for (auto& x : v) s += x + "; ";
        return s;
    }

    // Plugs a face (echoing peer unless given) with the driver `service` on port COM5.
    void Plug(const std::string& service = "kyt_mdm", std::shared_ptr<UsbModemFace> f = nullptr,
              const std::string& port = "COM5") {
        reportsBefore_ = plat::ddk::UnloadReports().size();
        if (!f) f = std::make_shared<UsbModemFace>();
        auto plug = sim::PlugUsbModem(nullptr, port, service, f);
        face = plug.face;
        node = plug.node;
    }

    std::shared_ptr<plat::DeviceFile> Open(const std::string& name = "COM5", DWORD* err = nullptr) {
        DWORD e = 0;
        auto f = plat::ddk::OpenDevice(name, &e);
        if (err) *err = e;
        if (f) files_.push_back(f);
        return f;
    }
    void Close(std::shared_ptr<plat::DeviceFile>& f) {
        for (auto it = files_.begin(); it != files_.end(); ++it)
            if (*it == f) {
                files_.erase(it);
                break;
            }
        f->OnLastHandleClosed();
        f.reset();
    }

    plat::TestClock& Clock() { return **clock_; }

    std::shared_ptr<UsbModemFace> face;
    std::shared_ptr<DeviceNode> node;

private:
    std::unique_ptr<plat::ScopedTestClock> clock_;
    std::vector<std::shared_ptr<plat::DeviceFile>> files_;
    size_t reportsBefore_ = 0;
};

} // namespace kyt_test

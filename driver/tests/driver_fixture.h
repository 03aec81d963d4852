// Shared fixture of the driver tests: a simulated modem's USB face plugged on the bus with
// a driver image bound to it, the test clock, and the checks every test ends with (no rule
// broken in the driver model, nothing left in the pool when the image unloads).
#pragma once

#include "kev/eventually.h"
#include "plat/ddk.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/modem_requests.h"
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

// Threads of the driver model run for real: wait on them with kev::Eventually.
using kev::Eventually;

class DriverFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        plat::ddk::ClearPoolFailures();
        reportsBefore_ = plat::ddk::UnloadReports().size();
        clock_ = std::make_unique<plat::ScopedTestClock>();
    }
    void TearDown() override {
        for (HANDLE h : handles_)
            CloseHandle(h);
        handles_.clear();
        files_.clear();
        plat::ddk::UnplugAll();
        plat::ddk::DrainQueues();
        EXPECT_TRUE(plat::ddk::Violations().empty()) << Joined(plat::ddk::Violations());
        auto reports = plat::ddk::UnloadReports();
        for (size_t i = reportsBefore_; i < reports.size(); ++i)
            EXPECT_TRUE(reports[i].leaks.empty())
                << reports[i].service << " left " << reports[i].leaks.size()
                << " pool blocks, first tag " << plat::ddk::TagText(reports[i].leaks[0].tag);
        clock_.reset();
    }

    static std::string Joined(const std::vector<std::string>& v) {
        std::string s;
        for (auto& x : v)
            s += x + "; ";
        return s;
    }

    // Plugs a face (echoing peer unless given) with the driver `service` on port COM5.
    void Plug(const std::string& service = "kyt_mdm", std::shared_ptr<UsbModemFace> f = nullptr,
              const std::string& port = "COM5") {
        if (!f) f = std::make_shared<UsbModemFace>();
        auto plug = sim::PlugUsbFace(f, port, service);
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

    // CreateFileA as the dialer calls it (exclusive, overlapped).
    HANDLE OpenPort(const std::string& name = "COM5", DWORD* err = nullptr) {
        HANDLE h = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (err) *err = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (h != INVALID_HANDLE_VALUE) handles_.push_back(h);
        return h;
    }
    void ClosePort(HANDLE h) {
        for (auto it = handles_.begin(); it != handles_.end(); ++it)
            if (*it == h) {
                handles_.erase(it);
                break;
            }
        CloseHandle(h);
    }
    // A synchronous DeviceIoControl on an overlapped handle; returns the Win32 error (0 ok).
    DWORD Ioctl(HANDLE h, DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
                DWORD* got = nullptr) {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0, err = 0;
        if (!DeviceIoControl(h, code, const_cast<void*>(in), inLen, out, outLen, &n, &ov)) {
            err = GetLastError();
            if (err == ERROR_IO_PENDING) {
                err = GetOverlappedResult(h, &ov, &n, TRUE) ? 0 : GetLastError();
            }
        }
        CloseHandle(ov.hEvent);
        if (got) *got = n;
        return err;
    }
    template <class T> T Get(HANDLE h, DWORD code) {
        T v{};
        EXPECT_EQ(Ioctl(h, code, nullptr, 0, &v, sizeof v), 0u) << std::hex << code;
        return v;
    }
    template <class T> DWORD Set(HANDLE h, DWORD code, const T& v) {
        return Ioctl(h, code, &v, sizeof v, nullptr, 0);
    }

    std::shared_ptr<UsbModemFace> face;
    std::shared_ptr<DeviceNode> node;

private:
    std::unique_ptr<plat::ScopedTestClock> clock_;
    std::vector<std::shared_ptr<plat::DeviceFile>> files_;
    std::vector<HANDLE> handles_;
    size_t reportsBefore_ = 0;
};

} // namespace kyt_test

namespace kyt_test {

// One overlapped request in flight (read, write, wait or DeviceIoControl).
struct Pending {
    explicit Pending(HANDLE h) : h(h) { ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr); }
    ~Pending() { CloseHandle(ov.hEvent); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    bool Done() const {
        return static_cast<NTSTATUS>(__atomic_load_n(&ov.Internal, __ATOMIC_ACQUIRE)) !=
               STATUS_PENDING;
    }
    bool WaitDone(int ms = 3000) const {
        return Eventually([this] { return Done(); }, ms);
    }
    // Win32 error of the finished request (0 = success); n receives the byte count.
    DWORD Error() {
        DWORD e = GetOverlappedResult(h, &ov, &n, TRUE) ? 0 : GetLastError();
        return e;
    }
    // Starts the request: returns true when it is pending (ERROR_IO_PENDING).
    bool Started(BOOL r) {
        if (r) return false;
        return GetLastError() == ERROR_IO_PENDING;
    }
    HANDLE h;
    OVERLAPPED ov{};
    DWORD n = 0;
    DWORD value = 0;
    char buf[512] = {};
};

} // namespace kyt_test

// The simulated modem on an in-process port: the same requests as on a tty, with delivery
// that a test can see (Idle) and a clock that waits for it.
#include "sim/in_process_face.h"

#include "kev/eventually.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/modem_requests.h"
#include "plat/serial_ports.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

using sim::FaultRule;
using sim::InProcessFace;
using sim::SimulatedModem;

HANDLE OpenPort(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

std::string ReadNow(HANDLE h) {
    char buf[256];
    DWORD n = 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::string out;
    while (ReadFile(h, buf, sizeof buf, &n, &ov) && n > 0)
        out.append(buf, n);
    CloseHandle(ov.hEvent);
    return out;
}

struct Face : ::testing::Test {
    SimulatedModem modem;
    InProcessFace face{modem, "COM7"};
    HANDLE h = INVALID_HANDLE_VALUE;
    OVERLAPPED waitOv{};
    DWORD waitMask = 0;

    void SetUp() override {
        h = OpenPort("\\\\.\\com7"); // names compare without case
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        ASSERT_TRUE(SetCommTimeouts(h, &t) && SetCommMask(h, EV_RXCHAR));
        waitOv.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        CloseHandle(waitOv.hEvent);
    }
    // Parks this thread's port-event wait, as a reader does between chunks.
    bool Park() {
        return !WaitCommEvent(h, &waitMask, &waitOv) && GetLastError() == ERROR_IO_PENDING;
    }
    void Write(const std::string& s) {
        OVERLAPPED ov{};
        ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD n = 0;
        EXPECT_TRUE(WriteFile(h, s.data(), DWORD(s.size()), &n, &ov));
        EXPECT_EQ(n, s.size());
        CloseHandle(ov.hEvent);
    }
};

TEST_F(Face, ReplyIsQueuedBeforeTheWriteReturnsAndIdleWaitsForTheReader) {
    // Another thread asks: this one is the reader once it has waited for port events.
    auto idleElsewhere = [&] {
        bool idle = false;
        std::thread([&] { idle = face.Idle(); }).join();
        return idle;
    };
    ASSERT_TRUE(Park());
    EXPECT_TRUE(idleElsewhere());
    Write("AT\r");
    EXPECT_EQ(WaitForSingleObject(waitOv.hEvent, 0), WAIT_OBJECT_0); // the wait completed
    EXPECT_EQ(waitMask, static_cast<DWORD>(EV_RXCHAR));
    EXPECT_FALSE(idleElsewhere()); // bytes unread
    EXPECT_TRUE(face.Idle());      // but the reader itself never waits for itself
    EXPECT_EQ(ReadNow(h), "\r\nOK\r\n");
    EXPECT_FALSE(idleElsewhere()); // read, but the reader is not back in its wait yet
    ASSERT_TRUE(Park());
    EXPECT_TRUE(idleElsewhere());
    EXPECT_EQ(modem.Commands(), std::vector<std::string>{"AT"});
}

TEST_F(Face, SecondOpenIsRefusedAndAnUnknownNameIsNotFound) {
    EXPECT_EQ(OpenPort("\\\\.\\COM7"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenPort("\\\\.\\COM8"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(h);
    h = OpenPort("\\\\.\\COM7");
    EXPECT_NE(h, INVALID_HANDLE_VALUE); // opens again once closed
}

TEST_F(Face, UnplugCompletesTheRemovalRequestAndWritesFail) {
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD gone = 0, n = 0;
    ASSERT_FALSE(
        DeviceIoControl(h, plat::kIoctlModemRemoval, nullptr, 0, &gone, sizeof gone, &n, &ov));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    modem.AddFault(FaultRule::Unplug("AT+GMR"));
    Write("AT+GMR\r");
    ASSERT_EQ(WaitForSingleObject(ov.hEvent, 0), WAIT_OBJECT_0);
    EXPECT_EQ(gone, 1u);
    DWORD written = 0;
    OVERLAPPED wov{};
    EXPECT_FALSE(WriteFile(h, "AT\r", 3, &written, &wov));
    EXPECT_EQ(OpenPort("\\\\.\\COM9"), INVALID_HANDLE_VALUE);
    CloseHandle(h);
    h = OpenPort("\\\\.\\COM7");
    EXPECT_EQ(h, INVALID_HANDLE_VALUE); // an unplugged modem has no port
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    CloseHandle(ov.hEvent);
}

TEST_F(Face, GatedClockWaitsForTheReader) {
    plat::ScopedTestClock clock;
    clock->SetRealSlices(std::chrono::microseconds(100), std::chrono::microseconds(200));
    face.GateClock(*clock);
    std::string got;
    std::atomic<bool> parked{false};
    std::thread reader([&] {
        Park();
        parked = true;
        // A slow reader: the clock must not move while it still works on the reply.
        WaitForSingleObject(waitOv.hEvent, INFINITE);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        got = ReadNow(h);
        Park();
    });
    ASSERT_TRUE(kev::Eventually([&] { return parked.load(); }));
    const auto t0 = clock->NowMs();
    Write("AT\r");
    Sleep(100); // moves only once the reader is back in its wait
    EXPECT_EQ(got, "\r\nOK\r\n");
    EXPECT_EQ(clock->NowMs() - t0, 100u);
    reader.join();
    clock->SetIdleGate(nullptr);
}

} // namespace

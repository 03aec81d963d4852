// CreateFileA on "\\.\NAME" through device providers, and overlapped requests on them.
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/kernel.h"
#include "plat/modem_requests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace {

// A port whose reads and the removal request stay pending until the test finishes them.
class FakePort : public plat::DeviceFile {
public:
    // The tag is the port's identity in the tests: two ports of this one type are registered, and
    // only the tag shows which provider answered an open.
    explicit FakePort(std::string tag) : tag(std::move(tag)) {}
    std::string tag;
    std::mutex lock;
    // The one outstanding read and its destination buffer. Read sets both and FinishRead uses them
    // from another thread, so both are touched under the lock. There is no queue: a second
    // overlapped read replaces the first.
    OVERLAPPED* pendingRead = nullptr;
    void* readBuf = nullptr;
    // The outstanding removal request, null when there is nothing for CancelIo to end.
    OVERLAPPED* pendingIoctl = nullptr;
    DWORD mask = 0;
    DCB dcb{};

    // A read without an OVERLAPPED cannot stay pending, so it returns at once with zero bytes. An
    // overlapped one only stores its pointers, which means the caller's buffer and OVERLAPPED must
    // outlive the call until FinishRead has run.
    BOOL Read(void* buf, DWORD, DWORD* done, OVERLAPPED* ov) override {
        std::lock_guard<std::mutex> g(lock);
        if (!ov) {
            *done = 0;
            return TRUE;
        }
        pendingRead = ov;
        readBuf = buf;
        // FALSE together with ERROR_IO_PENDING means the request was accepted; FALSE with another
        // error means it was refused.
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    BOOL Write(const void*, DWORD len, DWORD* done, OVERLAPPED*) override {
        *done = len; // finished at once, OVERLAPPED left alone
        return TRUE;
    }
    // Accepts the removal request alone. Another code is refused before pendingIoctl is touched,
    // so a refusal leaves a request already waiting in place.
    BOOL IoControl(DWORD code, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED* ov) override {
        if (code != plat::kIoctlModemRemoval) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        std::lock_guard<std::mutex> g(lock);
        pendingIoctl = ov;
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    // Ends the removal request but not a pending read. Clearing the pointer under the lock makes a
    // second cancel do nothing instead of completing the same OVERLAPPED twice.
    BOOL CancelIo() override {
        std::lock_guard<std::mutex> g(lock);
        if (pendingIoctl) plat::CompleteOverlapped(pendingIoctl, STATUS_CANCELLED, 0);
        pendingIoctl = nullptr;
        return TRUE;
    }
    BOOL SetCommMask(DWORD m) override {
        mask = m;
        return TRUE;
    }
    BOOL GetCommMask(DWORD* m) override {
        *m = mask;
        return TRUE;
    }
    BOOL SetCommState(const DCB* d) override {
        dcb = *d;
        return TRUE;
    }
    BOOL GetCommState(DCB* d) override {
        *d = dcb;
        return TRUE;
    }
    // Plays the modem delivering data. A read must be pending and its buffer must hold the text,
    // as neither is checked here. The terminator is not copied, so "\r\nOK\r\n" counts as 6 bytes.
    void FinishRead(const char* data) {
        std::lock_guard<std::mutex> g(lock);
        // The data goes in before the completion, because a waiter may look at the buffer as soon
        // as the request is marked done.
        std::memcpy(readBuf, data, std::strlen(data));
        plat::CompleteOverlapped(pendingRead, STATUS_SUCCESS, std::strlen(data));
        pendingRead = nullptr;
    }
};

// Registers two providers for the life of a test. Their lambdas capture this, so the object must
// stay where it was built, and the destructor unregisters them while the ports still exist.
struct Providers {
    std::shared_ptr<FakePort> driverPort = std::make_shared<FakePort>("driver");
    std::shared_ptr<FakePort> ttyPort = std::make_shared<FakePort>("tty");
    int driver, tty;
    Providers() {
        // Registered in reverse order: priority decides, not registration.
        tty = plat::AddDeviceProvider(100,
                                      [this](const std::string& name, DWORD, DWORD, DWORD,
                                             DWORD* err) -> std::shared_ptr<plat::DeviceFile> {
                                          // COM3 is claimed by both providers and COM4 by this one
                                          // alone, so COM3 reaches ttyPort only when the driver
                                          // provider is gone.
                                          if (name == "COM3" || name == "COM4") return ttyPort;
                                          // A null result with *err set gives a reason for the
                                          // refusal; a null result with *err untouched means the
                                          // name is unknown here.
                                          if (name == "COM9") *err = ERROR_ACCESS_DENIED;
                                          return nullptr;
                                      });
        driver = plat::AddDeviceProvider(0,
                                         [this](const std::string& name, DWORD, DWORD, DWORD,
                                                DWORD* err) -> std::shared_ptr<plat::DeviceFile> {
                                             if (name == "COM3") return driverPort;
                                             if (name == "BUSY") *err = ERROR_SHARING_VIOLATION;
                                             return nullptr;
                                         });
    }
    ~Providers() {
        // The priority test removes the driver provider itself, so this call can get an id that is
        // already gone.
        plat::RemoveDeviceProvider(driver);
        plat::RemoveDeviceProvider(tty);
    }
};

} // namespace

// Opens names that both, one or neither provider knows and tells the winner by its tag. The lower
// number is asked first: 0 beats 100 for COM3.
TEST(Devices, NamesResolveThroughProvidersInPriorityOrder) {
    Providers p;
    auto open = [](const char* name) {
        return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    };
    HANDLE h = open("\\\\.\\COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::LookupHandleAs<FakePort>(h)->tag, "driver");
    CloseHandle(h);
    h = open("\\\\.\\COM4");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(plat::LookupHandleAs<FakePort>(h)->tag, "tty");
    CloseHandle(h);

    struct Case {
        const char* name;
        DWORD error;
    };
    // COM7 is unknown to both providers and becomes "file not found", while BUSY and COM9 must
    // carry the provider's own error out to GetLastError.
    for (const Case& c :
         {Case{"\\\\.\\COM7", ERROR_FILE_NOT_FOUND}, Case{"\\\\.\\BUSY", ERROR_SHARING_VIOLATION},
          Case{"\\\\.\\COM9", ERROR_ACCESS_DENIED}}) {
        EXPECT_EQ(open(c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // With the driver provider removed, the COM3 that resolved to "driver" above must fall through
    // to "tty".
    plat::RemoveDeviceProvider(p.driver);
    h = open("\\\\.\\COM3");
    EXPECT_EQ(plat::LookupHandleAs<FakePort>(h)->tag, "tty");
    CloseHandle(h);
}

// Takes requests on one handle through their possible ends: finished later by another thread,
// finished at once, cancelled, and refused.
TEST(Devices, OverlappedReadCompletesThroughGetOverlappedResult) {
    Providers p;
    HANDLE h = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, TRUE, nullptr); // set: the request must reset it
    char buf[32] = {};
    // 99 is a marker: the zero expected below shows that ReadFile wrote the count even though the
    // read is pending.
    DWORD n = 99;
    EXPECT_FALSE(ReadFile(h, buf, sizeof(buf), &n, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(n, 0u);
    // A zero timeout only polls. The event was created set, so a timeout here proves that starting
    // the read reset it.
    EXPECT_EQ(WaitForSingleObject(ov.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_FALSE(GetOverlappedResult(h, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    // The completion comes from a second thread because the next line blocks until the request is
    // finished.
    std::thread modem([&] { p.driverPort->FinishRead("\r\nOK\r\n"); });
    ASSERT_TRUE(GetOverlappedResult(h, &ov, &n, TRUE));
    modem.join();
    EXPECT_EQ(n, 6u);
    // The buffer started zeroed, so the 6 copied bytes are still followed by a terminator.
    EXPECT_STREQ(buf, "\r\nOK\r\n");

    // A write the device finishes at once leaves a truthful OVERLAPPED too.
    OVERLAPPED wov{};
    wov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(WriteFile(h, "AT\r\n", 4, &n, &wov));
    // FakePort::Write never touches the OVERLAPPED, so the 4 bytes reported here must have been
    // recorded by the layer above the device.
    EXPECT_TRUE(GetOverlappedResult(h, &wov, &n, FALSE));
    EXPECT_EQ(n, 4u);

    // The removal request stays pending; CancelIo ends it with 995.
    DWORD flags = 0;
    OVERLAPPED iov{}; // no event: GetOverlappedResult waits for the request itself
    EXPECT_FALSE(
        DeviceIoControl(h, plat::kIoctlModemRemoval, nullptr, 0, &flags, sizeof(flags), &n, &iov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    // The read is finished by now, so the removal request is the only one left to cancel. It is
    // cancelled from another thread since this one blocks in the wait.
    std::thread canceller([&] { CancelIo(h); });
    EXPECT_FALSE(GetOverlappedResult(h, &iov, &n, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    canceller.join();
    // A request the device refuses at once.
    EXPECT_FALSE(DeviceIoControl(h, 0x1, nullptr, 0, nullptr, 0, &n, &iov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetOverlappedResult(h, &iov, &n, FALSE));

    CloseHandle(ov.hEvent);
    CloseHandle(wov.hEvent);
    CloseHandle(h);
}

// Settings written through the comm functions must come back from the port, and handles with no
// device behind them must fail cleanly.
TEST(Devices, CommFunctionsForwardAndFailOnOtherHandles) {
    Providers p;
    HANDLE h = CreateFileA("\\\\.\\COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    DCB dcb{};
    dcb.DCBlength = sizeof(dcb);
    dcb.BaudRate = 230400;
    dcb.ByteSize = 8;
    EXPECT_TRUE(SetCommState(h, &dcb));
    // Starts zeroed, so the 230400 can only come from the DCB that the port stored.
    DCB got{};
    EXPECT_TRUE(GetCommState(h, &got));
    EXPECT_EQ(got.BaudRate, 230400u);
    EXPECT_TRUE(SetCommMask(h, EV_RXCHAR));
    DWORD mask = 0;
    EXPECT_TRUE(GetCommMask(h, &mask));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR));
    // Not implemented by the device: ERROR_INVALID_FUNCTION.
    EXPECT_FALSE(PurgeComm(h, PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    CloseHandle(h);

    // A made-up handle value and, below, a real handle of another kind (an event) must give the
    // same error.
    EXPECT_FALSE(SetCommMask(reinterpret_cast<HANDLE>(0x7777770), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(PurgeComm(ev, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    CloseHandle(ev);
}

// Pins the table from NTSTATUS to Win32 errors. It is not one to one: an unknown name and a
// missing device both become ERROR_FILE_NOT_FOUND, so the status cannot be recovered from the
// error.
TEST(Devices, NtStatusMapping) {
    struct Case {
        NTSTATUS status;
        DWORD error;
    };
    const Case cases[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_NOT_FOUND, ERROR_NOT_FOUND},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
    };
    // The failing status is printed in hex, the form in which NTSTATUS values are usually written.
    for (const auto& c : cases)
        EXPECT_EQ(plat::NtStatusToWin32(c.status), c.error) << std::hex << c.status;
}

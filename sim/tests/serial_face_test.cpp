// The simulated modem on a pseudo-terminal, opened as the dialer opens it: CreateFileA on
// "\\.\COM3", overlapped I/O, port events and the private removal request.
#include "sim/serial_face.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/modem_requests.h"
#include "plat/serial_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using sim::FaultRule;
using sim::ModemScenario;
using sim::SerialFace;
using sim::SimulatedModem;

// Asks for no sharing and an existing port. The handle is overlapped, so calls on it that may wait
// take an OVERLAPPED. A refused open returns INVALID_HANDLE_VALUE with the reason in GetLastError,
// and the caller must close a good handle or hand it to a Port.
HANDLE OpenPort(const char* name) {
    return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// The dialer's side of the line, reduced: write whole commands, collect what arrives.
class Port {
public:
    // Takes over the handle and sets up the line; ok_ ends true only if every checked step
    // succeeded. The one manual-reset event serves both Write and ReadUntil, so a Port can run
    // only one of them at a time.
    explicit Port(HANDLE h) : h_(h) {
        ev_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(h_, &dcb);
        dcb.BaudRate = 230400;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        ok_ = SetCommState(h_, &dcb) != 0;
        // MAXDWORD with zero totals makes a read finish at once with whatever has arrived, even
        // nothing. ReadUntil depends on this: a read that waited for data would block in
        // GetOverlappedResult and never get back to its deadline.
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        ok_ = ok_ && SetCommTimeouts(h_, &t) && SetCommMask(h_, EV_RXCHAR) &&
              PurgeComm(h_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
    }
    ~Port() {
        Close();
        CloseHandle(ev_);
    }
    bool Ok() const { return ok_; }
    HANDLE Handle() const { return h_; }
    // May be called more than once: the handle is marked invalid after closing, so a test can
    // close early and the destructor will not close it again.
    void Close() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

    bool Write(const std::string& s) {
        OVERLAPPED ov{};
        ov.hEvent = ev_;
        DWORD n = 0;
        // The write may finish at once or go pending; in the second case GetOverlappedResult
        // blocks until it is done and fills n. ov lives on the stack, so the function must not
        // return earlier.
        if (!WriteFile(h_, s.data(), DWORD(s.size()), &n, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h_, &ov, &n, TRUE))
                return false;
        }
        // A short write counts as a failure.
        return n == s.size();
    }
    // Reads what has arrived until `needle` is in the collected text (bounded real time).
    bool ReadUntil(const std::string& needle) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Searches all the collected text, so a needle cut across two reads is still found. It
        // also means that text left from before can satisfy the search without any read, which is
        // why callers clear it first.
        while (text.find(needle) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            char buf[2049];
            DWORD n = 0;
            OVERLAPPED ov{};
            ov.hEvent = ev_;
            if (!ReadFile(h_, buf, 2048, &n, &ov)) {
                if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(h_, &ov, &n, TRUE))
                    return false;
            }
            if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Appends by count, since buf is not terminated. The whole chunk is kept, so text may
            // run on past the needle.
            text.append(buf, n);
        }
        return true;
    }
    // One exchange: the command, then everything up to its final result.
    std::string Exchange(const std::string& cmd, const std::string& final = "\r\nOK\r\n") {
        text.clear();
        // A failure comes back as text that cannot equal a modem reply, so the caller's EXPECT_EQ
        // fails and prints what did arrive.
        if (!Write(cmd) || !ReadUntil(final)) return "<failed: " + text + ">";
        return text;
    }

    std::string text;

private:
    HANDLE h_;
    HANDLE ev_;
    bool ok_ = false;
};

class SerialFaceTest : public ::testing::Test {
protected:
    // The face is built from the modem, so the modem has to be declared first; it is then also
    // destroyed last. Each test gets a new pair.
    SimulatedModem modem{ModemScenario::Default()};
    SerialFace face{modem, "COM3"};
};

TEST_F(SerialFaceTest, HandshakeOverTheLineByteForByte) {
    ASSERT_TRUE(face.Connected());
    EXPECT_EQ(plat::LookupSerialPort("COM3"), face.TtyPath());
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok()) << GetLastError();
    // Echo starts off, so the first ATE1 is answered without being repeated; the second, sent with
    // echo on, comes back ahead of its OK.
    EXPECT_EQ(port.Exchange("ATE1\r\n"), "\r\nOK\r\n");
    EXPECT_EQ(port.Exchange("ATE1\r\n"), "ATE1\r\n\r\nOK\r\n");
    EXPECT_EQ(port.Exchange("AT\r\n"), "AT\r\n\r\nOK\r\n");
    EXPECT_EQ(port.Exchange("AT+CTA=0\r\n"), "AT+CTA=0\r\n\r\nOK\r\n");
    EXPECT_EQ(port.Exchange("AT*KVT*LEVEL=0\r\n"),
              "AT*KVT*LEVEL=0\r\n\r\n*KVT*LEVEL:1,-75\r\n\r\nOK\r\n");
    EXPECT_EQ(port.Exchange("AT*KVT*READMT=1\r\n"),
              "AT*KVT*READMT=1\r\n\r\n*KVT*READMT:1,20261203181500,0212345678,4098,2,"
              "\xc8\xb8\xc0\xc7 3\xbd\xc3\r\nOK\r\n");
    // The modem must have seen exactly the bytes written, with no line end translated or dropped
    // on the way.
    EXPECT_EQ(modem.ReceivedBytes(),
              "ATE1\r\nATE1\r\nAT\r\nAT+CTA=0\r\nAT*KVT*LEVEL=0\r\nAT*KVT*READMT=1\r\n");

    // Quiet: nothing in flight. A reply the port has not read yet is in flight.
    EXPECT_TRUE(face.Quiet());
    // Only written, not read, so that the reply stays waiting in the line.
    ASSERT_TRUE(port.Write("AT\r\n"));
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Six commands went before, so a count of seven means this AT has reached the modem.
    while (modem.Commands().size() < 7 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The reply may come slightly after the command is counted, so this polls on, within the same
    // deadline.
    while (face.Quiet() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(face.Quiet());
    port.text.clear();
    ASSERT_TRUE(port.ReadUntil("OK\r\n"));
    EXPECT_TRUE(face.Quiet());
}

TEST_F(SerialFaceTest, OpenIsExclusiveAndMissingPortsAreNotFound) {
    // Held as a bare handle so that the second open meets a port already in use. It must be closed
    // before the open by friendly name, which reaches the same port.
    HANDLE h = OpenPort("\\\\.\\COM3");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(OpenPort("\\\\.\\COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(OpenPort("\\\\.\\COM4"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(CloseHandle(h));
    // By friendly name, as the dialer opens a port its class installer named.
    ASSERT_TRUE(plat::AddSerialAlias("KYT 1x USB Modem", "COM3"));
    h = OpenPort("\\\\.\\KYT 1x USB Modem");
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    Port port(h);
    EXPECT_EQ(port.Exchange("AT\r\n"), "\r\nOK\r\n");
}

TEST_F(SerialFaceTest, UnsolicitedReportsAndAcknowledgementsReachThePort) {
    modem.SetMoack(1, 20);
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    port.Exchange("AT*KVT*NEWMSG=4098,4097\r\n");
    // The exchange above left an OK in text, which would end the next ReadUntil before the report
    // arrived.
    port.text.clear();
    modem.DeliverIncoming("01055501234", "hello, there", "20261224101010");
    ASSERT_TRUE(port.ReadUntil("OK\r\n"));
    EXPECT_EQ(port.text,
              "\r\n*KVT*NEWMSG:3,20261224101010,01055501234,4098,1,hello, there\r\nOK\r\n");
    // The command gets its plain OK first; the acknowledgement follows on its own and repeats the
    // 5 given here.
    EXPECT_EQ(port.Exchange("AT*KVT*PRIMO=5,0101,0,4098,1,hi\r\n"), "\r\nOK\r\n");
    port.text.clear();
    ASSERT_TRUE(port.ReadUntil("*KVT*MOACK:5,1\r\nOK\r\n"));
}

TEST_F(SerialFaceTest, MaskZeroEndsAPendingPortEventWait) {
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    // Starts non-zero so that the final zero proves the ended wait wrote it.
    DWORD mask = 0xFFFF;
    ASSERT_FALSE(WaitCommEvent(port.Handle(), &mask, &ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // Called from a second thread while the wait is pending; clearing the mask completes that wait
    // with no event reported.
    std::thread closer([&] { SetCommMask(port.Handle(), 0); });
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    closer.join();
    DWORD n = 0;
    EXPECT_TRUE(GetOverlappedResult(port.Handle(), &ov, &n, FALSE));
    EXPECT_EQ(mask, 0u);
    CloseHandle(ev);
}

TEST_F(SerialFaceTest, UnplugCompletesTheRemovalRequestOnceAndReplugWorks) {
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD out = 0, n = 0;
    ASSERT_FALSE(DeviceIoControl(port.Handle(), plat::kIoctlModemRemoval, nullptr, 0, &out,
                                 sizeof out, &n, &ov));
    ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // The request must stay pending while the modem is still plugged in.
    EXPECT_EQ(WaitForSingleObject(ev, 20), DWORD(WAIT_TIMEOUT));

    face.Unplug();
    EXPECT_FALSE(face.Connected());
    EXPECT_FALSE(modem.Plugged());
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port.Handle(), &ov, &n, FALSE));
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(n, sizeof(DWORD));
    // Closed first, so that the refused open below can only be due to the missing port and not to
    // exclusive use.
    port.Close();
    EXPECT_EQ(OpenPort("\\\\.\\COM3"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));

    ASSERT_TRUE(face.Plug());
    Port again(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(again.Ok()) << GetLastError();
    EXPECT_EQ(again.Exchange("AT\r\n"), "\r\nOK\r\n"); // powered on afresh: echo off
    CloseHandle(ev);
}

TEST_F(SerialFaceTest, AModemThatUnplugsMidCommandHangsUpTheLine) {
    modem.AddFault(FaultRule::Unplug("AT*KVT*MTCNT"));
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD out = 0, n = 0;
    ASSERT_FALSE(DeviceIoControl(port.Handle(), plat::kIoctlModemRemoval, nullptr, 0, &out,
                                 sizeof out, &n, &ov));
    port.Exchange("ATE1\r\n");
    port.text.clear();
    // Written without Exchange, because the modem unplugs on this command and no final result can
    // be waited for.
    ASSERT_TRUE(port.Write("AT*KVT*MTCNT\r\n"));
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetOverlappedResult(port.Handle(), &ov, &n, FALSE));
    EXPECT_EQ(out, 1u);
    EXPECT_FALSE(face.Connected());
    CloseHandle(ev);
}

TEST_F(SerialFaceTest, CancelIoAbortsThePendingRemovalRequest) {
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD out = 0, n = 0;
    ASSERT_FALSE(DeviceIoControl(port.Handle(), plat::kIoctlModemRemoval, nullptr, 0, &out,
                                 sizeof out, &n, &ov));
    // CancelIo reaches only requests issued by the calling thread, which holds here as the test
    // thread made it.
    ASSERT_TRUE(CancelIo(port.Handle()));
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(GetOverlappedResult(port.Handle(), &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_OPERATION_ABORTED));
    // Closing the port with a request pending: it is cancelled, the later unplug finds no one.
    ResetEvent(ev);
    ASSERT_FALSE(DeviceIoControl(port.Handle(), plat::kIoctlModemRemoval, nullptr, 0, &out,
                                 sizeof out, &n, &ov));
    port.Close();
    EXPECT_EQ(WaitForSingleObject(ev, 5000), WAIT_OBJECT_0);
    // The handle is already closed, so GetOverlappedResult cannot be asked; the status is taken
    // from the OVERLAPPED itself and converted to a Win32 error.
    EXPECT_EQ(plat::NtStatusToWin32(static_cast<NTSTATUS>(static_cast<ULONG>(ov.Internal))),
              DWORD(ERROR_OPERATION_ABORTED));
    face.Unplug();
    // A completed removal would have stored 1, so zero shows that the unplug did not write to the
    // cancelled request's buffer.
    EXPECT_EQ(out, 0u);
    CloseHandle(ev);
}

// The fault breaks the reply into pieces; ReadUntil joins them, so the exchange must still equal
// the unbroken reply.
TEST_F(SerialFaceTest, SplitRepliesArriveWhole) {
    modem.AddFault(FaultRule::Split("AT*QX*UIMSTATUS", 5, 2));
    Port port(OpenPort("\\\\.\\COM3"));
    ASSERT_TRUE(port.Ok());
    EXPECT_EQ(port.Exchange("AT*QX*UIMSTATUS\r\n"),
              "\r\n*QX*UIMSTATUS:1,0,3,30,10,0,0\r\n\r\nOK\r\n");
}

} // namespace

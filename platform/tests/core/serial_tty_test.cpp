// The tty-backed serial port, on a real pseudo-terminal whose master side plays the modem.
#include "plat/handles.h"
#include "plat/modem_requests.h"
#include "plat/serial_ports.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#ifndef FILE_FLAG_OVERLAPPED
// These fallbacks carry the Win32 values and apply when the headers above do not define the names.
#define FILE_FLAG_OVERLAPPED 0x40000000u
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#endif

namespace {

// Owns the master descriptor but keeps just the path of the slave, so that the port under test
// opens the slave itself.
class Pty {
public:
    Pty() {
        // Non-blocking mode lets Receive give up at its deadline instead of hanging in read, and
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one.
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        char name[128];
        // The slave cannot be opened before grantpt and unlockpt have succeeded. If a step fails,
        // slave_ stays empty, and SetUp turns that into a test failure.
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0 &&
            ::ptsname_r(master_, name, sizeof name) == 0)
            slave_ = name;
    }
    ~Pty() { HangUp(); }
    const std::string& Slave() const { return slave_; }
    int Master() const { return master_; }
    // Closing the master is what the slave side sees as a lost line. Setting master_ to -1 makes a
    // second call harmless, which matters because the destructor calls this again after a test has
    // hung up.
    void HangUp() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void Send(const std::string& s) {
        // The bytes must fit in one write, since a short one is not continued. A failed ASSERT
        // here returns from Send but does not stop the calling test.
        ASSERT_EQ(::write(master_, s.data(), s.size()), ssize_t(s.size()));
    }
    // Reads n bytes the port wrote (real time, bounded).
    std::string Receive(size_t n) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            // Waiting in slices of 50 ms brings the loop back to check the deadline even when
            // nothing arrives.
            pollfd p{master_, POLLIN, 0};
            ::poll(&p, 1, 50);
            char buf[65536];
            // Asking for no more than the bytes still wanted leaves later output for the next
            // call. A read that fails adds nothing, so on a timeout the caller gets a short string
            // and its comparison fails.
            ssize_t r = ::read(master_, buf, std::min(sizeof buf, n - got.size()));
            if (r > 0) got.append(buf, size_t(r));
        }
        return got;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// The request's status as the completing thread publishes it (read as the platform does).
NTSTATUS Status(const OVERLAPPED& ov) {
    // The status is the low 32 bits of a pointer-sized field, hence the two casts. The acquire
    // load pairs with a release store in the completing thread, so that the buffer and byte count
    // can be read once a final status is seen.
    return static_cast<NTSTATUS>(
        static_cast<ULONG>(__atomic_load_n(&ov.Internal, __ATOMIC_ACQUIRE)));
}

// Waits for a request to finish; returns its Win32 result.
DWORD Finish(OVERLAPPED& ov) {
    // ASSERT cannot be used in a function that returns a value. After a timeout the failure is
    // recorded and the result is the translation of whatever status the request has then.
    EXPECT_TRUE(plat::WaitOverlappedNoEvent(&ov, 5000));
    return plat::NtStatusToWin32(Status(ov));
}

// Waits (real time, bounded) until the port has n bytes queued.
DWORD WaitQueued(plat::DeviceFile& port, DWORD n) {
    COMSTAT st{};
    // 500 tries with 2 ms sleeps give about a second or more. On a timeout the last count is
    // returned, so callers that need all n bytes must compare the result.
    for (int i = 0; i < 500; ++i) {
        DWORD errors = 0;
        port.ClearCommError(&errors, &st);
        if (st.cbInQue >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return st.cbInQue;
}

// Gives each test its own pseudo-terminal, with COM7 mapped to it and already open. TearDown
// closes the port before the Pty destructor closes the master.
class SerialTty : public ::testing::Test {
protected:
    Pty pty;
    std::shared_ptr<plat::DeviceFile> port;

    void SetUp() override {
        ASSERT_FALSE(pty.Slave().empty());
        ASSERT_TRUE(plat::MapSerialPort("COM7", pty.Slave()));
        port = Open("COM7");
        ASSERT_TRUE(port);
        // An interval of MAXDWORD with zero totals makes a read return at once with what is
        // queued, even nothing. Loops that read until they get 0 bytes depend on this.
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        ASSERT_TRUE(port->SetCommTimeouts(&t));
    }
    void TearDown() override {
        // Some tests have already closed the port by now, so closing it twice must be harmless.
        if (port) port->OnLastHandleClosed();
    }
    static std::shared_ptr<plat::DeviceFile> Open(const std::string& name, DWORD* err = nullptr) {
        // Starting from 0 means that err never keeps the code of an earlier call.
        DWORD e = 0;
        auto dev =
            plat::OpenDeviceName(name, GENERIC_READ | GENERIC_WRITE, 0, FILE_FLAG_OVERLAPPED, &e);
        if (err) *err = e;
        return dev;
    }
};

TEST_F(SerialTty, OpensExclusivelyThroughTheMapAndItsAliases) {
    DWORD err = 0;
    // The port opened in SetUp still holds the tty, so a second open is refused even within the
    // same process.
    EXPECT_FALSE(Open("COM7", &err));
    EXPECT_EQ(err, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(Open("COM9", &err));
    EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
    // Mapping does not check that the path exists, so the error shows up when the port is opened.
    ASSERT_TRUE(plat::MapSerialPort("COM8", "/dev/pts/no-such-tty"));
    EXPECT_FALSE(Open("COM8", &err));
    EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(plat::MapSerialPort("COM6", "/etc/hostname")); // not a tty
    EXPECT_FALSE(Open("COM6", &err));
    EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));
    // An alias of a COM name without a tty goes to the other providers: none knows it.
    ASSERT_TRUE(plat::AddSerialAlias("Lost Modem", "COM5"));
    EXPECT_FALSE(Open("Lost Modem", &err));
    EXPECT_EQ(err, DWORD(ERROR_FILE_NOT_FOUND));

    // Closed, the port opens again, also by its alias.
    port->OnLastHandleClosed();
    port.reset();
    ASSERT_TRUE(plat::AddSerialAlias("KYT 1x USB Modem", "COM7"));
    port = Open("KYT 1x USB Modem", &err);
    ASSERT_TRUE(port) << err;
    // The tty is now held through the alias, and its COM name in another letter case must lead to
    // the same busy device.
    EXPECT_FALSE(Open("com7", &err));
    EXPECT_EQ(err, DWORD(ERROR_ACCESS_DENIED));
}

TEST_F(SerialTty, CommStateSetsTheTtyRaw) {
    DCB dcb{};
    ASSERT_TRUE(port->GetCommState(&dcb));
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    dcb.BaudRate = 230400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fOutX = dcb.fInX = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    ASSERT_TRUE(port->SetCommState(&dcb));
    // Both ends of a pseudo-terminal share one set of terminal settings, so the master shows what
    // the port applied to the slave.
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.Master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed_t(B230400));
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_FALSE(t.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    // Any of these input and output flags would alter the byte stream: ICRNL turns a carriage
    // return into a line feed, and IXON swallows the flow-control characters.
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL));
    EXPECT_FALSE(t.c_oflag & OPOST);
    // ECHO would send the modem's replies back to it as commands, and ICANON would hold data until
    // a line ends.
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON));
    DCB back{};
    ASSERT_TRUE(port->GetCommState(&back));
    EXPECT_EQ(back.BaudRate, 230400u);

    // termios has no speed constant for 12345, so the rate is refused rather than rounded to a
    // near one.
    dcb.BaudRate = 12345;
    EXPECT_FALSE(port->SetCommState(&dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    dcb.BaudRate = 230400;
    // Character sizes in termios run from 5 to 8 bits.
    dcb.ByteSize = 9;
    EXPECT_FALSE(port->SetCommState(&dcb));
    EXPECT_TRUE(port->SetupComm(4096, 4096));
    // A pseudo-terminal has no DTR or RTS line, yet these calls must report success.
    EXPECT_TRUE(port->EscapeCommFunction(SETDTR));
    EXPECT_TRUE(port->EscapeCommFunction(CLRRTS));
    EXPECT_FALSE(port->EscapeCommFunction(77));
}

TEST_F(SerialTty, OverlappedReadsAndWritesCarryBytesUnchanged) {
    const std::string cmd = "AT*KVT*LEVEL=0\r\n";
    OVERLAPPED ov{};
    DWORD n = 0;
    // A few bytes fit in the tty's buffer, so the write finishes inside the call and reports
    // through both n and the OVERLAPPED.
    ASSERT_TRUE(port->Write(cmd.data(), DWORD(cmd.size()), &n, &ov));
    EXPECT_EQ(n, cmd.size());
    EXPECT_EQ(Status(ov), STATUS_SUCCESS);
    EXPECT_EQ(pty.Receive(cmd.size()), cmd);

    // Nothing there: the read returns at once with 0 bytes.
    char buf[2049];
    OVERLAPPED rov{};
    ASSERT_TRUE(port->Read(buf, 2048, &n, &rov));
    EXPECT_EQ(n, 0u);

    // The reader's pattern: wait for a port event, then read until a read gives 0.
    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    // The start value differs from EV_RXCHAR, so the later check proves that completion wrote the
    // mask.
    DWORD mask = 0xFFFF;
    OVERLAPPED wov{};
    EXPECT_FALSE(port->WaitCommEvent(&mask, &wov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // The doubled carriage return and the two bytes above 0x7F would expose line-ending
    // translation, stripping to seven bits or parity marking.
    const std::string reply = "AT*KVT*LEVEL=0\r\r\n*KVT*LEVEL:1,-75\r\n\r\nOK\r\n\x80\xff";
    pty.Send(reply);
    EXPECT_EQ(Finish(wov), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(mask, DWORD(EV_RXCHAR));
    // The event may fire at the first byte. Without this wait, a read could find the queue empty
    // halfway through and end the loop early.
    ASSERT_EQ(WaitQueued(*port, DWORD(reply.size())), reply.size());
    std::string got;
    while (true) {
        OVERLAPPED o{};
        // The reply has 43 bytes, so reads of 7 give six full pieces, one of a single byte, and
        // then 0.
        ASSERT_TRUE(port->Read(buf, 7, &n, &o));
        if (n == 0) break;
        got.append(buf, n);
    }
    EXPECT_EQ(got, reply);

    // Data already waiting: the event wait completes at once.
    pty.Send("x");
    // Without this wait the byte might still be on its way, and the event wait would become
    // pending.
    WaitQueued(*port, 1);
    OVERLAPPED w2{};
    EXPECT_TRUE(port->WaitCommEvent(&mask, &w2));
    EXPECT_EQ(mask, DWORD(EV_RXCHAR));
    ASSERT_TRUE(port->PurgeComm(PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR));
    COMSTAT st{};
    DWORD errors = 1;
    ASSERT_TRUE(port->ClearCommError(&errors, &st));
    EXPECT_EQ(errors, 0u);
    EXPECT_EQ(st.cbInQue, 0u);
}

TEST_F(SerialTty, ALargeWriteStaysPendingUntilTheFarEndReads) {
    // One MiB is more than the tty buffers hold, so the write cannot finish inside the call. The
    // repeating letters make lost or reordered pieces visible.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char('A' + i % 26);
    OVERLAPPED ov{};
    DWORD n = 0;
    EXPECT_FALSE(port->Write(big.data(), DWORD(big.size()), &n, &ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    // A second write queues behind the first.
    OVERLAPPED ov2{};
    EXPECT_FALSE(port->Write("tail", 4, &n, &ov2));
    // The far end must be drained before Finish is called: with a full buffer the first write
    // would stay pending until the timeout.
    EXPECT_EQ(pty.Receive(big.size() + 4), big + "tail");
    EXPECT_EQ(Finish(ov), DWORD(ERROR_SUCCESS));
    // For a request that completes later, the byte count is taken from InternalHigh, not from n.
    EXPECT_EQ(ov.InternalHigh, big.size());
    EXPECT_EQ(Finish(ov2), DWORD(ERROR_SUCCESS));
}

TEST_F(SerialTty, MaskZeroCompletesAPendingWaitWithMaskZero) {
    DWORD mask = 0;
    OVERLAPPED bad{};
    EXPECT_FALSE(port->WaitCommEvent(&mask, &bad)); // no mask set
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    // A value other than 0 shows at the end that completion really stored the zero mask.
    mask = 0xFF;
    OVERLAPPED ov{};
    ASSERT_FALSE(port->WaitCommEvent(&mask, &ov));
    OVERLAPPED second{};
    EXPECT_FALSE(port->WaitCommEvent(&mask, &second)); // one wait at a time
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    // Clearing the mask from a second thread checks that a wait can be completed by a thread other
    // than the one that started it.
    std::thread closer([&] { port->SetCommMask(0); });
    EXPECT_EQ(Finish(ov), DWORD(ERROR_SUCCESS));
    closer.join();
    EXPECT_EQ(mask, 0u);
}

TEST_F(SerialTty, HangUpCompletesTheRemovalRequestWithBitZero) {
    ASSERT_TRUE(port->SetCommMask(EV_RXCHAR));
    DWORD mask = 0;
    OVERLAPPED wov{};
    ASSERT_FALSE(port->WaitCommEvent(&mask, &wov));

    DWORD out = 0, ret = 0;
    OVERLAPPED ov{};
    EXPECT_FALSE(
        port->IoControl(plat::kIoctlModemRemoval, nullptr, 0, &out, sizeof out, &ret, &ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Status(ov), STATUS_PENDING); // nothing happens while the line is up
    pty.HangUp();
    EXPECT_EQ(Finish(ov), DWORD(ERROR_SUCCESS));
    // The result is a bit field with bit 0 set, delivered as one DWORD of 4 bytes.
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(ov.InternalHigh, sizeof(DWORD));

    // The port-event wait is not ended by the hang-up (no busy loop in the reader)...
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Status(wov), STATUS_PENDING);
    // ...reads and writes fail, and a new removal request completes at once.
    char buf[16];
    DWORD n = 0;
    OVERLAPPED rov{};
    EXPECT_FALSE(port->Read(buf, sizeof buf, &n, &rov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
    EXPECT_FALSE(port->Write("AT\r\n", 4, &n, &rov));
    DWORD again = 0;
    OVERLAPPED ov2{};
    EXPECT_TRUE(
        port->IoControl(plat::kIoctlModemRemoval, nullptr, 0, &again, sizeof again, &ret, &ov2));
    EXPECT_EQ(again, 1u);
    // Closing the port ends the wait.
    port->OnLastHandleClosed();
    // The pending request still points at mask and wov on this stack, so it must have ended before
    // the test returns.
    EXPECT_EQ(Finish(wov), DWORD(ERROR_OPERATION_ABORTED));
}

TEST_F(SerialTty, CancelIoAndCloseCancelPendingRequests) {
    DWORD out = 0, ret = 0;
    OVERLAPPED mine{}, other{};
    EXPECT_FALSE(
        port->IoControl(plat::kIoctlModemRemoval, nullptr, 0, &out, sizeof out, &ret, &mine));
    // The request belongs to the thread that issued it, and it stays pending after that thread has
    // exited.
    std::thread t([&] {
        EXPECT_FALSE(
            port->IoControl(plat::kIoctlModemRemoval, nullptr, 0, &out, sizeof out, &ret, &other));
    });
    t.join();
    // This call and the next reuse an OVERLAPPED that is still pending. Being refused, they must
    // leave it alone, since CancelIo has to find and end the first request later.
    EXPECT_FALSE(
        port->IoControl(plat::kIoctlPortRemoval, nullptr, 0, &out, sizeof out, &ret, &mine));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
    // Two bytes cannot hold the DWORD result.
    EXPECT_FALSE(port->IoControl(plat::kIoctlModemRemoval, nullptr, 0, &out, 2, &ret, &mine));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));

    // CancelIo ends the calling thread's requests only.
    ASSERT_TRUE(port->CancelIo());
    EXPECT_EQ(Finish(mine), DWORD(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(Status(other), STATUS_PENDING);
    // Closing ends the rest; the hang-up after that reports nothing.
    port->OnLastHandleClosed();
    EXPECT_EQ(Finish(other), DWORD(ERROR_OPERATION_ABORTED));
    // Both removal requests pointed at out, so a late report of the hang-up would change it from
    // 0.
    out = 0;
    pty.HangUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(out, 0u);
    OVERLAPPED late{};
    EXPECT_FALSE(port->Read(&out, 1, &ret, &late));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

TEST_F(SerialTty, ReadWithATimeOutWaitsForTheFirstBytes) {
    // With no interval and no multiplier, the constant alone allows the read up to 5000 ms.
    COMMTIMEOUTS t{0, 0, 5000, 0, 0};
    ASSERT_TRUE(port->SetCommTimeouts(&t));
    char buf[64];
    DWORD n = 0;
    OVERLAPPED ov{};
    EXPECT_FALSE(port->Read(buf, sizeof buf, &n, &ov));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_IO_PENDING));
    pty.Send("OK");
    // The two bytes end the read although 64 were asked for: it does not wait for the buffer to
    // fill.
    EXPECT_EQ(Finish(ov), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(std::string(buf, ov.InternalHigh), "OK");
}

} // namespace

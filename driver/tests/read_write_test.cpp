// Open, close, read and write through the Win32 calls of a port.
#include "driver/tests/driver_fixture.h"

#include "plat/ddk/serial.h"

#include <atomic>

namespace kyt_test {

class ReadWrite : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        Plug();
        port = OpenPort();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    void Timeouts(DWORD ri, DWORD rm, DWORD rc, DWORD wm = 0, DWORD wc = 0) {
        COMMTIMEOUTS t{ri, rm, rc, wm, wc};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
    }
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(ReadWrite, SecondOpenIsDeniedAndTheFirstKeepsWorking) {
    DWORD err = 0;
    EXPECT_EQ(OpenPort("COM5", &err), INVALID_HANDLE_VALUE);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    face->EchoHostWrites(true);
    Pending w(port);
    w.Started(WriteFile(port, "ATZ\r", 4, &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    EXPECT_EQ(w.Error(), 0u);
    ClosePort(port);
    HANDLE again = OpenPort("COM5", &err);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << err;
}

TEST_F(ReadWrite, UnknownNameIsFileNotFound) {
    DWORD err = 0;
    EXPECT_EQ(OpenPort("COM77", &err), INVALID_HANDLE_VALUE);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(ReadWrite, OpenRaisesTheLinesAndCleanupDropsThem) {
    EXPECT_EQ(face->ControlLines(), 3);
    ClosePort(port);
    EXPECT_EQ(face->ControlLines(), 0);
}

TEST_F(ReadWrite, ReadCompletesAsSoonAsAnyDataArrives) {
    Timeouts(0, 0, 5000);
    Pending r(port);
    ASSERT_TRUE(r.Started(ReadFile(port, r.buf, 100, &r.n, &r.ov)));
    face->SendToHost("OK\r\n");
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
    EXPECT_EQ(std::string(r.buf, r.n), "OK\r\n");
}

// Total read timeouts, as a table: (RI, RM, RC, length) -> milliseconds until an empty
// read ends (0: at once).
struct TimeoutCase {
    DWORD ri, rm, rc, len, ms;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << "interval " << c.ri << " multiplier " << c.rm << " constant " << c.rc << " length "
        << c.len << ": " << c.ms << " ms";
}

class ReadTimeouts : public ReadWrite, public ::testing::WithParamInterface<TimeoutCase> {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        // The port's worker polls with 1 ms timed waits, and a timed wait moves the test
        // clock once its real slice is over; on a loaded machine that crept past the
        // instant this test looks at. Long slices keep the clock where the test puts it
        // (the cases that end at once, 100 ns included, need the clock to move).
        if (GetParam().ms > 0)
            Clock().SetRealSlices(std::chrono::microseconds(200), std::chrono::seconds(2));
        Plug();
        port = OpenPort();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        Clock().SetRealSlices(std::chrono::microseconds(200), std::chrono::milliseconds(10));
        ReadWrite::TearDown();
    }
};

TEST_P(ReadTimeouts, EmptyReadEndsAfterTheTotalTimeout) {
    const auto c = GetParam();
    Timeouts(c.ri, c.rm, c.rc);
    Pending r(port);
    BOOL done = ReadFile(port, r.buf, c.len, &r.n, &r.ov);
    if (c.ms == 0) {
        // Ends at once (possibly before ReadFile returned), with no data and success.
        ASSERT_TRUE(r.WaitDone(1000));
        EXPECT_EQ(r.Error(), 0u);
        EXPECT_EQ(r.n, 0u);
        (void)done;
        return;
    }
    ASSERT_FALSE(done);
    Clock().Advance(c.ms - 1);
    plat::ddk::DrainQueues();
    EXPECT_FALSE(r.Done()) << "ended before " << c.ms << " ms";
    Clock().Advance(2);
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
    EXPECT_EQ(r.n, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadTimeouts,
    ::testing::Values(TimeoutCase{MAXDWORD, 0, 0, 64, 0},            // at once
                      TimeoutCase{0, 0, 0, 64, 0},                   // all zero: at once
                      TimeoutCase{50, 0, 0, 64, 0},                  // 100 ns
                      TimeoutCase{25000, 0, 5000, 64, 1000},         // RI >= 20000: 1 s
                      TimeoutCase{0, 10, 100, 64, 740},              // L*RM + RC
                      TimeoutCase{MAXDWORD, MAXDWORD, 300, 64, 300}, // RC alone
                      TimeoutCase{MAXDWORD, 2, 10, 10, 30}));

TEST_F(ReadWrite, TimedOutReadReturnsWhatTheRingHolds) {
    Timeouts(0, 0, 0);
    face->SendToHost("abc");
    ASSERT_TRUE(node->Port().WaitInDrained(UsbModemFace::kBulkIn));
    ASSERT_TRUE(Eventually([&] {
        COMSTAT st{};
        DWORD e;
        return ClearCommError(port, &e, &st) && st.cbInQue == 3;
    }));
    Pending r(port);
    r.Started(ReadFile(port, r.buf, 2, &r.n, &r.ov));
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
    EXPECT_EQ(std::string(r.buf, r.n), "ab");
}

TEST_F(ReadWrite, CancellingTheCurrentReadMakesTheNextCurrentWithTheSavedTimeout) {
    Timeouts(0, 0, 1000);
    Pending a(port), b(port), c(port);
    std::atomic<int> step{0};
    std::thread owner([&] {
        a.Started(ReadFile(port, a.buf, 10, &a.n, &a.ov));
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        CancelIo(port); // cancels only this thread's read: the current one
        step = 3;
        while (step != 4)
            std::this_thread::yield();
    });
    while (step != 1)
        std::this_thread::yield();
    ASSERT_TRUE(b.Started(ReadFile(port, b.buf, 10, &b.n, &b.ov)));
    ASSERT_TRUE(c.Started(ReadFile(port, c.buf, 10, &c.n, &c.ov)));
    Clock().Advance(500);
    step = 2;
    while (step != 3)
        std::this_thread::yield();
    ASSERT_TRUE(a.WaitDone());
    EXPECT_EQ(a.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The first queued read is current now, with the full saved timeout from here.
    Clock().Advance(900);
    plat::ddk::DrainQueues();
    EXPECT_FALSE(b.Done());
    Clock().Advance(200);
    ASSERT_TRUE(b.WaitDone());
    EXPECT_EQ(b.Error(), 0u);
    EXPECT_FALSE(c.Done());
    face->SendToHost("z");
    ASSERT_TRUE(c.WaitDone());
    EXPECT_EQ(c.Error(), 0u);
    EXPECT_EQ(std::string(c.buf, c.n), "z");
    step = 4;
    owner.join();
}

TEST_F(ReadWrite, CancelledCurrentReadHandsItsPlaceToAQueuedReadFromAnotherThread) {
    Timeouts(0, 0, 1000);
    Pending first(port), second(port);
    ASSERT_TRUE(first.Started(ReadFile(port, first.buf, 10, &first.n, &first.ov)));
    std::thread([&] {
        second.Started(ReadFile(port, second.buf, 10, &second.n, &second.ov));
    }).join();
    // The helper thread has ended: its read was cancelled with it.
    ASSERT_TRUE(second.WaitDone());
    EXPECT_EQ(second.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(first.Done());
    face->SendToHost("x");
    ASSERT_TRUE(first.WaitDone());
    EXPECT_EQ(first.Error(), 0u);
    EXPECT_EQ(std::string(first.buf, first.n), "x");
}

TEST_F(ReadWrite, ZeroLengthWriteFails) {
    Pending w(port);
    EXPECT_FALSE(WriteFile(port, "", 0, &w.n, &w.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
}

TEST_F(ReadWrite, WriteTimeoutCancelsTheWrite) {
    Timeouts(MAXDWORD, 0, 0, 10, 1000); // 100 bytes: 2 s
    node->Port().HoldOut(true);
    std::string data(100, 'x');
    Pending w(port);
    ASSERT_TRUE(w.Started(WriteFile(port, data.data(), 100, &w.n, &w.ov)));
    Clock().Advance(1900);
    plat::ddk::DrainQueues();
    EXPECT_FALSE(w.Done());
    Clock().Advance(200);
    ASSERT_TRUE(w.WaitDone());
    EXPECT_EQ(w.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(w.n, 0u);
    node->Port().HoldOut(false);
}

TEST_F(ReadWrite, SeveralWritesInFlightCompleteInOrder) {
    node->Port().HoldOut(true);
    Pending a(port), b(port), c(port);
    ASSERT_TRUE(a.Started(WriteFile(port, "one", 3, &a.n, &a.ov)));
    ASSERT_TRUE(b.Started(WriteFile(port, "two", 3, &b.n, &b.ov)));
    ASSERT_TRUE(c.Started(WriteFile(port, "three", 5, &c.n, &c.ov)));
    EXPECT_TRUE(Eventually([&] { return node->Port().HeldOut() == 3; }));
    node->Port().HoldOut(false);
    ASSERT_TRUE(a.WaitDone() && b.WaitDone() && c.WaitDone());
    EXPECT_EQ(a.Error(), 0u);
    EXPECT_EQ(c.Error(), 0u);
    EXPECT_EQ(c.n, 5u);
    EXPECT_EQ(face->HostBytes(), "onetwothree");
}

// A write that ends while a read timer is armed must not make cleanup miss that timer.
TEST_F(ReadWrite, WriteCompletionLeavesAnArmedReadTimerCounted) {
    Timeouts(0, 0, 5000);
    Pending r(port);
    ASSERT_TRUE(r.Started(ReadFile(port, r.buf, 10, &r.n, &r.ov)));
    Pending w(port);
    w.Started(WriteFile(port, "AT\r", 3, &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    // Cleanup now waits for the read timer: the read ends by it, then the handle closes.
    std::thread closer([&] { ClosePort(port); });
    plat::ddk::DrainQueues();
    EXPECT_FALSE(r.Done());
    Clock().Advance(5001);
    closer.join();
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
}

// An application cancel of a write in the USB stack leaves no stale queue entry: a later
// write timeout and purge act on live requests only.
TEST_F(ReadWrite, CancelledWriteLeavesNoStaleQueueEntry) {
    node->Port().HoldOut(true);
    Pending a(port);
    ASSERT_TRUE(a.Started(WriteFile(port, "first", 5, &a.n, &a.ov)));
    ASSERT_TRUE(CancelIo(port));
    ASSERT_TRUE(a.WaitDone());
    EXPECT_EQ(a.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    Timeouts(MAXDWORD, 0, 0, 0, 100);
    Pending b(port);
    ASSERT_TRUE(b.Started(WriteFile(port, "second", 6, &b.n, &b.ov)));
    ULONG purge = PURGE_TXABORT;
    EXPECT_EQ(Set(port, IOCTL_SERIAL_PURGE, purge), 0u);
    ASSERT_TRUE(b.WaitDone());
    EXPECT_EQ(b.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    node->Port().HoldOut(false);
    Pending c(port);
    c.Started(WriteFile(port, "third", 5, &c.n, &c.ov));
    ASSERT_TRUE(c.WaitDone());
    EXPECT_EQ(c.Error(), 0u);
    EXPECT_EQ(face->HostBytes(), "third");
}

// A thread that found the file before another closed its handle: its requests must not
// reach the driver after the cleanup (a wait queued there would never end), and the file
// still closes, so the port opens again.
TEST_F(ReadWrite, RequestsAfterTheHandleClosedFailAndTheFileStillCloses) {
    ClosePort(port);
    auto f = Open();
    ASSERT_TRUE(f);
    f->OnLastHandleClosed(); // what CloseHandle does; this test keeps the file object
    EXPECT_FALSE(f->SetCommMask(EV_RXCHAR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    OVERLAPPED ov{};
    DWORD mask = 0;
    EXPECT_FALSE(f->WaitCommEvent(&mask, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    char buf[4];
    DWORD n = 0;
    EXPECT_FALSE(f->Read(buf, sizeof buf, &n, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(Eventually([&] { return Open() != nullptr; }));
}

TEST_F(ReadWrite, CloseWithAReadPendingEndsByItsTimer) {
    Timeouts(0, 0, 200);
    Pending r(port);
    ASSERT_TRUE(r.Started(ReadFile(port, r.buf, 10, &r.n, &r.ov)));
    std::thread closer([&] { ClosePort(port); });
    Clock().Advance(201);
    closer.join();
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
}

} // namespace kyt_test

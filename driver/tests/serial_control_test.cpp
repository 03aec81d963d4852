// Serial control requests, wait masks and the private unplug request, as DeviceIoControl
// and the comm functions issue them.
#include "driver/tests/driver_fixture.h"

#include "plat/ddk/serial.h"

namespace kyt_test {

// Drives an open port with serial control requests and checks both the answer the caller gets and
// what the simulated device saw. Each test calls Start first, which plugs a device for the chosen
// service and opens the port. Set and Ioctl give back an error code that is 0 on success, while
// Get returns the structure read. Requests that stay open go through Pending, which holds the
// OVERLAPPED and the result until a mask change, data, a cancel, a purge or an unplug ends them.
constexpr DWORD kNotifyModem = plat::kIoctlModemRemoval;
constexpr DWORD kNotifyPort = plat::kIoctlPortRemoval;

class SerialControl : public DriverFixture {
protected:
    // The service name picks the driver variant: the default is the modem one, and the last test
    // passes the port one. The race test calls this once per round, so port then holds the newest
    // handle.
    void Start(const std::string& service = "kyt_mdm") {
        Plug(service);
        port = OpenPort();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
    }
    std::vector<UsbModemFace::ControlRecord> ClassRequests() {
        auto log = face->ControlLog();
        return log;
    }
    HANDLE port = INVALID_HANDLE_VALUE;
};

TEST_F(SerialControl, StoredValuesComeBack) {
    Start();
    SERIAL_TIMEOUTS t{1, 2, 3, 4, 5};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_TIMEOUTS, t), 0u);
    auto got = Get<SERIAL_TIMEOUTS>(port, IOCTL_SERIAL_GET_TIMEOUTS);
    EXPECT_EQ(got.ReadTotalTimeoutConstant, 3u);
    EXPECT_EQ(got.WriteTotalTimeoutConstant, 5u);
    // XoffChar is the last of the six fields, so 0x13 coming back shows that the whole structure
    // was stored.
    SERIAL_CHARS c{1, 2, 3, 4, 0x11, 0x13};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_CHARS, c), 0u);
    EXPECT_EQ(Get<SERIAL_CHARS>(port, IOCTL_SERIAL_GET_CHARS).XoffChar, 0x13);
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_GET_BAUD_RATE), 0u); // 0 right after open
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_CONFIG_SIZE), 0u);
    auto props = Get<SERIAL_COMMPROP>(port, IOCTL_SERIAL_GET_PROPERTIES);
    EXPECT_EQ(props.PacketLength, 64);
    EXPECT_EQ(props.MaxBaud, static_cast<ULONG>(SERIAL_BAUD_USER));
    EXPECT_EQ(props.SettableBaud, 0x1006FFFFu);
    EXPECT_EQ(props.SettableStopParity, 0x1F07);
    // No hand flow was set in this test, so these are the values a fresh open starts with.
    auto hf = Get<SERIAL_HANDFLOW>(port, IOCTL_SERIAL_GET_HANDFLOW);
    EXPECT_EQ(hf.ControlHandShake, 9u);
    EXPECT_EQ(hf.FlowReplace, 0x80u);
    EXPECT_EQ(hf.XonLimit, 2048);
    EXPECT_EQ(hf.XoffLimit, 512);
}

TEST_F(SerialControl, NoOpRequestsSucceedAndUnknownOnesAreRejected) {
    Start();
    for (DWORD code :
         {IOCTL_SERIAL_SET_BREAK_ON, IOCTL_SERIAL_SET_BREAK_OFF, IOCTL_SERIAL_RESET_DEVICE,
          IOCTL_SERIAL_SET_XOFF, IOCTL_SERIAL_SET_XON, IOCTL_SERIAL_XOFF_COUNTER,
          IOCTL_SERIAL_LSRMST_INSERT, IOCTL_SERIAL_SET_FIFO_CONTROL, IOCTL_SERIAL_CLEAR_STATS})
        EXPECT_EQ(Ioctl(port, code, nullptr, 0, nullptr, 0), 0u) << std::hex << code;
    // Tested apart from the loop because this request carries an input structure, while those
    // above succeed with no buffers at all.
    SERIAL_QUEUE_SIZE q{4096, 4096};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_QUEUE_SIZE, q), 0u);
    // The port variant's unplug request is among the refused codes: each variant rejects the
    // other's.
    for (DWORD code :
         {IOCTL_SERIAL_GET_COMMCONFIG, IOCTL_SERIAL_SET_COMMCONFIG, kNotifyPort, 0x1B3E80u})
        EXPECT_EQ(Ioctl(port, code, nullptr, 0, nullptr, 0),
                  static_cast<DWORD>(ERROR_INVALID_PARAMETER))
            << std::hex << code;
}

TEST_F(SerialControl, ShortBuffersAreTooSmall) {
    Start();
    struct Case {
        DWORD code;
        DWORD need;
    };
    // Each need is the full size of the reply, and the call offers one byte less. The timeouts are
    // five ULONGs, 20 bytes, so 19 must fail.
    for (Case c : {Case{IOCTL_SERIAL_GET_TIMEOUTS, 20}, Case{IOCTL_SERIAL_GET_HANDFLOW, 16},
                   Case{IOCTL_SERIAL_GET_COMMSTATUS, 20}, Case{IOCTL_SERIAL_GET_PROPERTIES, 64},
                   Case{IOCTL_SERIAL_GET_STATS, 24}, Case{IOCTL_SERIAL_GET_LINE_CONTROL, 3},
                   Case{IOCTL_SERIAL_GET_CHARS, 6}, Case{IOCTL_SERIAL_GET_MODEMSTATUS, 4}}) {
        UCHAR out[64];
        EXPECT_EQ(Ioctl(port, c.code, nullptr, 0, out, c.need - 1),
                  static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER))
            << std::hex << c.code;
    }
    UCHAR in[2] = {};
    EXPECT_EQ(Ioctl(port, IOCTL_SERIAL_SET_TIMEOUTS, in, 2, nullptr, 0),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // Here two bytes are too many, not too few: the request takes a single character, hence a
    // different error from the one above.
    EXPECT_EQ(Ioctl(port, IOCTL_SERIAL_IMMEDIATE_CHAR, in, 2, nullptr, 0),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SerialControl, SetCommStateSendsLineCodingTwiceThenTheLines) {
    Start();
    // Opening the port already raised the control lines, so the log is emptied to leave just what
    // SetCommState sends.
    face->ClearControlLog();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the driver's own state, so that the fields not assigned below go back as they
    // were read.
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 230400;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = 0;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = 100;
    dcb.XoffLim = 100;
    ASSERT_TRUE(SetCommState(port, &dcb));
    auto log = face->ControlLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].setup.bRequest, 0x20);
    // 230400 is 0x00038400, sent low byte first as 00 84 03 00, then stop bits, parity and data
    // bits. The first request has the new speed but still 7 data bits; the second follows with the
    // 8 asked for.
    EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x00, 0x84, 0x03, 0x00, 0, 0, 7}));
    EXPECT_EQ(log[1].data, (std::vector<UCHAR>{0x00, 0x84, 0x03, 0x00, 0, 0, 8}));
    EXPECT_EQ(log[2].setup.bRequest, 0x22);
    // Bit 0 is DTR and bit 1 is RTS. Both have been up since the open, so both line requests carry
    // 3.
    EXPECT_EQ(log[2].setup.wValue, 3);
    EXPECT_EQ(log[3].setup.wValue, 3);
    EXPECT_EQ(log[0].setup.wIndex, 0); // the first interface's number
    // Read back: the stored line control, not a fixed 1.5 stop bits.
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 230400u);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.ByteSize, 8);
    // The same state again sends nothing.
    face->ClearControlLog();
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    ASSERT_TRUE(SetCommState(port, &dcb));
    // Just the line coding request is ruled out here; a request for the control lines would pass.
    for (auto& r : face->ControlLog())
        EXPECT_NE(r.setup.bRequest, 0x20);
}

TEST_F(SerialControl, ControlLinesFollowTheRequests) {
    Start();
    // The open left the lines at 3. Dropping DTR (1) leaves 2, dropping RTS (2) leaves 0, and the
    // modem control value 1 then raises DTR alone.
    EXPECT_EQ(Ioctl(port, IOCTL_SERIAL_CLR_DTR, nullptr, 0, nullptr, 0), 0u);
    EXPECT_EQ(face->ControlLines(), 2);
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_GET_DTRRTS), static_cast<ULONG>(SERIAL_RTS_STATE));
    ASSERT_TRUE(EscapeCommFunction(port, CLRRTS));
    EXPECT_EQ(face->ControlLines(), 0);
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_GET_DTRRTS), 0u);
    ULONG lines = 1;
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_MODEM_CONTROL, lines), 0u);
    EXPECT_EQ(face->ControlLines(), 1);
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_GET_MODEM_CONTROL), 1u);
}

TEST_F(SerialControl, SetHandflowChecksBitsAndRaisesLines) {
    Start();
    // Both lines go down first, so that a hand flow setting that raises them shows up in the log
    // and in the line state.
    ASSERT_EQ(Ioctl(port, IOCTL_SERIAL_CLR_DTR, nullptr, 0, nullptr, 0), 0u);
    ASSERT_EQ(Ioctl(port, IOCTL_SERIAL_CLR_RTS, nullptr, 0, nullptr, 0), 0u);
    // One bad bit in either of the first two fields is enough for a refusal: 0x04 in the first,
    // 0x20 in the second.
    SERIAL_HANDFLOW bad{0x04, 0, 0, 0};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_HANDFLOW, bad),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SERIAL_HANDFLOW bad2{0, 0x20, 0, 0};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_HANDFLOW, bad2),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    face->ClearControlLog();
    // These settings are accepted but send nothing, and the lines stay down.
    SERIAL_HANDFLOW plain{0x01, 0x40, 100, 100};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_HANDFLOW, plain), 0u);
    EXPECT_TRUE(face->ControlLog().empty());
    // These values raise both lines with one request each, which brings the state from 0 to 3.
    SERIAL_HANDFLOW both{0x02, 0x80, 100, 100};
    EXPECT_EQ(Set(port, IOCTL_SERIAL_SET_HANDFLOW, both), 0u);
    EXPECT_EQ(face->ControlLog().size(), 2u);
    EXPECT_EQ(face->ControlLines(), 3);
}

TEST_F(SerialControl, WaitMaskOrsAndZeroClears) {
    Start();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    // A second mask is added to the first instead of replacing it: 0x01 and 0x10 give 0x11. A
    // caller that wants fewer events has to set zero first.
    ASSERT_TRUE(SetCommMask(port, EV_DSR));
    DWORD mask = 0;
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, static_cast<DWORD>(EV_RXCHAR | EV_DSR));
    ASSERT_TRUE(SetCommMask(port, 0));
    ASSERT_TRUE(GetCommMask(port, &mask));
    EXPECT_EQ(mask, 0u);
}

TEST_F(SerialControl, SetCommMaskCompletesAPendingWaitWithZero) {
    Start();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Pending w(port);
    ASSERT_TRUE(w.Started(WaitCommEvent(port, &w.value, &w.ov)));
    // The waiter is released with success and an event value of 0, so it must check the value and
    // not just the error to know that no event came.
    ASSERT_TRUE(SetCommMask(port, 0));
    ASSERT_TRUE(w.WaitDone());
    EXPECT_EQ(w.Error(), 0u);
    EXPECT_EQ(w.value, 0u);
}

TEST_F(SerialControl, RxCharCompletesAWaitWhenDataArrives) {
    Start();
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    Pending w(port);
    // The wait has to be pending before the data is sent, as this test is about an arrival ending
    // a wait already queued.
    ASSERT_TRUE(w.Started(WaitCommEvent(port, &w.value, &w.ov)));
    face->SendToHost("RING\r\n");
    ASSERT_TRUE(w.WaitDone());
    EXPECT_EQ(w.Error(), 0u);
    EXPECT_EQ(w.value, static_cast<DWORD>(EV_RXCHAR));
}

TEST_F(SerialControl, CarrierNotificationCompletesAnRlsdWait) {
    Start();
    ASSERT_TRUE(SetCommMask(port, EV_RLSD));
    Pending w(port);
    ASSERT_TRUE(w.Started(WaitCommEvent(port, &w.value, &w.ov)));
    face->SetSerialState(true, false);
    // The worker looks every millisecond of the clock.
    ASSERT_TRUE(Eventually([&] {
        // The clock moves a little on each try because the notification arrives on its own time;
        // one step made too early could pass before the new state is there.
        Clock().Advance(1);
        return w.Done();
    }));
    EXPECT_EQ(w.Error(), 0u);
    EXPECT_EQ(w.value, static_cast<DWORD>(EV_RLSD));
}

TEST_F(SerialControl, ModemStatusReportsDeltasOnce) {
    Start();
    // Gives a known starting state with both lines down, so the next notification is a change in
    // both.
    face->SetSerialState(false, false);
    face->SetSerialState(true, true);
    ASSERT_TRUE(node->Port().WaitInDrained(UsbModemFace::kInterruptIn));
    // 0xBA is carrier 0x80, DSR 0x20 and CTS 0x10, plus the change bits for carrier 0x08 and DSR
    // 0x02. Reading the status clears the change bits, so the next read gives 0xB0. CTS is
    // reported as on although the notification carries just the other two lines.
    ASSERT_TRUE(Eventually([&] { return Get<ULONG>(port, IOCTL_SERIAL_GET_MODEMSTATUS) == 0xBA; }));
    EXPECT_EQ(Get<ULONG>(port, IOCTL_SERIAL_GET_MODEMSTATUS), 0xB0u);
    DWORD ms = 0;
    ASSERT_TRUE(GetCommModemStatus(port, &ms));
    EXPECT_EQ(ms, static_cast<DWORD>(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON));
}

TEST_F(SerialControl, RepeatedSerialStateClearsTheDelta) {
    Start();
    face->SetSerialState(true, true);
    face->SetSerialState(true, true);
    ASSERT_TRUE(node->Port().WaitInDrained(UsbModemFace::kInterruptIn));
    plat::ddk::DrainQueues();
    // The second notification equals the first, so no change bits remain: 0x80 + 0x20 + 0x10 =
    // 0xB0.
    ASSERT_TRUE(Eventually([&] { return Get<ULONG>(port, IOCTL_SERIAL_GET_MODEMSTATUS) == 0xB0; }));
}

TEST_F(SerialControl, PurgeAbortsReadsAndClearsTheRing) {
    Start();
    // With a total timeout of 10 seconds and a clock this test never advances, the purge and not a
    // timer ends both reads.
    COMMTIMEOUTS t{0, 0, 10000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    Pending a(port), b(port);
    ASSERT_TRUE(a.Started(ReadFile(port, a.buf, 10, &a.n, &a.ov)));
    ASSERT_TRUE(b.Started(ReadFile(port, b.buf, 10, &b.n, &b.ov)));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT));
    ASSERT_TRUE(a.WaitDone() && b.WaitDone());
    EXPECT_EQ(a.Error(), 0u); // the current read ends with success and no data
    EXPECT_EQ(a.n, 0u);
    // The queued read is aborted, unlike the current one, so a caller with several reads out sees
    // two different endings.
    EXPECT_EQ(b.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    face->SendToHost("stale");
    // No read is left to take the five bytes, so they gather in the ring. Purging before they are
    // there would clear nothing.
    ASSERT_TRUE(Eventually([&] {
        COMSTAT st{};
        DWORD e;
        return ClearCommError(port, &e, &st) && st.cbInQue == 5;
    }));
    ASSERT_TRUE(PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR));
    COMSTAT st{};
    DWORD e;
    ASSERT_TRUE(ClearCommError(port, &e, &st));
    EXPECT_EQ(st.cbInQue, 0u);
    auto stats = Get<SERIALPERF_STATS>(port, IOCTL_SERIAL_GET_STATS);
    // The purge empties the ring but not the statistics, which still count the five bytes
    // received.
    EXPECT_EQ(stats.ReceivedCount, 5u);
}

TEST_F(SerialControl, ImmediateCharGoesOutAtOnce) {
    Start();
    UCHAR c = 'Z';
    DWORD got = 0;
    EXPECT_EQ(Ioctl(port, IOCTL_SERIAL_IMMEDIATE_CHAR, &c, 1, nullptr, 0, &got), 0u);
    // Checked without waiting: the byte must have reached the device by the time the request
    // returns.
    EXPECT_EQ(face->HostBytes(), "Z");
}

TEST_F(SerialControl, UnplugRequestIsHeldOnceAndEndsByCancel) {
    Start();
    Pending first(port), second(port);
    ASSERT_TRUE(first.Started(
        DeviceIoControl(port, kNotifyModem, nullptr, 0, &first.value, 4, &first.n, &first.ov)));
    // One such request is held at a time. The second fails at once, and the first stays pending
    // undisturbed.
    EXPECT_FALSE(
        DeviceIoControl(port, kNotifyModem, nullptr, 0, &second.value, 4, &second.n, &second.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_FALSE(first.Done());
    ASSERT_TRUE(CancelIo(port));
    ASSERT_TRUE(first.WaitDone());
    EXPECT_EQ(first.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
}

TEST_F(SerialControl, SurpriseRemovalCompletesTheHeldRequestWithOne) {
    Start();
    Pending held(port);
    ASSERT_TRUE(held.Started(
        DeviceIoControl(port, kNotifyModem, nullptr, 0, &held.value, 4, &held.n, &held.ov)));
    node->Unplug();
    ASSERT_TRUE(held.WaitDone());
    EXPECT_EQ(held.Error(), 0u);
    // The held request reports the unplug through its output: a 4-byte value of 1, with success as
    // its status.
    EXPECT_EQ(held.value, 1u);
    EXPECT_EQ(held.n, 4u);
    // Later requests on the handle are refused as not supported.
    Pending w(port);
    EXPECT_FALSE(WriteFile(port, "AT\r", 3, &w.n, &w.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // The stack goes when the handle closes.
    EXPECT_FALSE(node->RemoveSent());
    // While the handle is open the removal is held back, even though the device is gone.
    ClosePort(port);
    EXPECT_TRUE(Eventually([&] { return node->RemoveSent(); }));
}

// The watcher thread of the dialer ends (cancelling its held request) just as the modem is
// pulled: exactly one completion, one remove-lock release.
TEST_F(SerialControl, CancelRacingSurpriseRemovalCompletesOnce) {
    // Which side wins depends on thread timing, so the race is run several times.
    for (int round = 0; round < 8; ++round) {
        Start();
        // Created outside the watcher, because the request's buffers must outlive the thread that
        // issued it.
        auto held = std::make_unique<Pending>(port);
        std::atomic<bool> go{false};
        std::atomic<bool> issued{false};
        std::thread watcher([&] {
            held->Started(DeviceIoControl(port, kNotifyModem, nullptr, 0, &held->value, 4, &held->n,
                                          &held->ov));
            issued = true;
            while (!go)
                std::this_thread::yield();
        }); // the request is cancelled when this thread ends
        // The device must not be pulled before the request is issued, or there would be nothing to
        // race for.
        while (!issued)
            std::this_thread::yield();
        std::thread puller([&] { node->Unplug(); });
        // Lets the watcher end while the other thread is unplugging, so the cancel and the removal
        // overlap.
        go = true;
        watcher.join();
        puller.join();
        ASSERT_TRUE(held->WaitDone());
        DWORD e = held->Error();
        // Either side may win: success with the value 1 if the removal came first, aborted if the
        // cancel did.
        EXPECT_TRUE(e == 0 || e == ERROR_OPERATION_ABORTED) << e;
        if (e == 0) {
            EXPECT_EQ(held->value, 1u);
        }
        ClosePort(port);
        // The next round plugs a new device, so it waits until this stack is removed and the
        // driver unloaded.
        ASSERT_TRUE(Eventually(
            [&] { return node->RemoveSent() && !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
    }
}

TEST_F(SerialControl, PortVariantRefusesTheModemVariantsRequests) {
    Start("kyt_prt");
    Pending p(port);
    EXPECT_FALSE(DeviceIoControl(port, kNotifyModem, nullptr, 0, &p.value, 4, &p.n, &p.ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The port variant answers these codes with a different error: the modem variant calls
    // 0x1B3E80 an invalid parameter.
    for (DWORD code : {0x1B3E80u, 0x223414u})
        EXPECT_EQ(Ioctl(port, code, nullptr, 0, nullptr, 0),
                  static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    Pending held(port);
    ASSERT_TRUE(held.Started(
        DeviceIoControl(port, kNotifyPort, nullptr, 0, &held.value, 4, &held.n, &held.ov)));
    // No class request ever reaches the device from the port variant.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(port, &dcb));
    dcb.BaudRate = 115200;
    dcb.ByteSize = 8;
    ASSERT_TRUE(SetCommState(port, &dcb));
    // The log was not cleared after Start, so this covers the open as well as the new speed and
    // data bits.
    EXPECT_TRUE(face->ControlLog().empty());
    node->Unplug();
    ASSERT_TRUE(held.WaitDone());
    EXPECT_EQ(held.value, 1u);
}

} // namespace kyt_test

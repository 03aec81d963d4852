// USB configuration, pipes, class requests, the readers and the connect filter.
#include "driver/tests/driver_fixture.h"

#include "driver/src/kyt_driver.h"

namespace kyt_test {

// The image's pipe table, read from its device extension.
static PPIPE_ENTRY Pipe(PDEVICE_EXTENSION ext, USBD_PIPE_TYPE type, bool in) {
    for (auto& iface : ext->Pipes)
        for (auto& p : iface)
            if (p.Info.PipeHandle && p.Info.PipeType == type &&
                (type == UsbdPipeTypeInterrupt || ((p.Info.EndpointAddress & 0x80) != 0) == in))
                return &p;
    return nullptr;
}

class Usb : public DriverFixture {
protected:
    std::string ReadAll(HANDLE h) {
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        SetCommTimeouts(h, &t);
        std::string out;
        for (;;) {
            Pending r(h);
            if (!ReadFile(h, r.buf, sizeof r.buf, &r.n, &r.ov) &&
                GetLastError() != ERROR_IO_PENDING)
                break;
            r.WaitDone();
            if (r.Error() != 0 || r.n == 0) break;
            out.append(r.buf, r.n);
        }
        return out;
    }
    // Sends chunks and waits until the ring has taken them.
    void Deliver(const std::vector<std::string>& chunks) {
        face->SendChunks(chunks);
        ASSERT_TRUE(node->Port().WaitInDrained(UsbModemFace::kBulkIn));
        plat::ddk::DrainQueues();
    }
    // Sends chunks that fill the ring past its threshold and waits until it holds them all.
    // The reader pauses then, and its restart item stays queued until the ring is read, so
    // the queues do not drain meanwhile.
    void Fill(HANDLE h, const std::vector<std::string>& chunks) {
        face->SendChunks(chunks);
        ASSERT_TRUE(node->Port().WaitInDrained(UsbModemFace::kBulkIn));
        size_t total = 0;
        for (const std::string& c : chunks)
            total += c.size();
        ASSERT_TRUE(Eventually([&] {
            COMSTAT st{};
            DWORD e;
            return ClearCommError(h, &e, &st) && st.cbInQue == total;
        }));
    }
};

TEST_F(Usb, PipeTableAndTransferSizes) {
    Plug();
    PDEVICE_EXTENSION ext = Ext(node->Fdo());
    EXPECT_EQ(ext->HasInterruptPipe, 1);
    PPIPE_ENTRY in = Pipe(ext, UsbdPipeTypeBulk, true);
    PPIPE_ENTRY out = Pipe(ext, UsbdPipeTypeBulk, false);
    PPIPE_ENTRY intr = Pipe(ext, UsbdPipeTypeInterrupt, true);
    ASSERT_TRUE(in && out && intr);
    EXPECT_EQ(in->Info.EndpointAddress, UsbModemFace::kBulkIn);
    EXPECT_EQ(out->Info.EndpointAddress, UsbModemFace::kBulkOut);
    EXPECT_EQ(intr->Info.MaximumTransferSize, 64u);
    EXPECT_EQ(in->Info.MaximumTransferSize, 65536u);
    EXPECT_EQ(out->Info.MaximumTransferSize, 65536u);
    EXPECT_EQ(face->PipeResets(), std::vector<UCHAR>{UsbModemFace::kInterruptIn}); // at start
}

TEST_F(Usb, WithoutAnInterruptEndpointNoInterruptReaderRuns) {
    auto f = std::make_shared<UsbModemFace>();
    f->SetConfigurationDescriptor(UsbModemFace::DefaultConfigurationDescriptor(false));
    Plug("kyt_mdm", f);
    ASSERT_EQ(node->StartStatus(), STATUS_SUCCESS);
    EXPECT_EQ(Ext(node->Fdo())->HasInterruptPipe, 0);
    EXPECT_TRUE(face->PipeResets().empty());
    HANDLE h = OpenPort();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kInterruptIn), 0u);
    face->EchoHostWrites(true);
    Pending w(h);
    w.Started(WriteFile(h, "AT\r", 3, &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    ASSERT_TRUE(Eventually([&] { return ReadAll(h) == "AT\r"; }));
}

// Device-supplied descriptors are checked: a bad one fails the start, it never hangs or
// reads past the descriptor.
TEST_F(Usb, MalformedConfigurationDescriptorsFailTheStart) {
    auto good = UsbModemFace::DefaultConfigurationDescriptor();
    std::vector<std::vector<UCHAR>> bad;
    auto zeroLength = good;
    zeroLength[9 + 9] = 0; // a functional descriptor with bLength 0
    auto shortTotal = good;
    shortTotal[2] = 4;
    shortTotal[3] = 0;
    auto truncated = good;
    truncated.resize(40); // wTotalLength says more than the device sends
    auto noInterfaces = good;
    noInterfaces[4] = 0;
    auto extraInterface = good; // announces 2 interfaces but carries a third (alternate setting)
    extraInterface.insert(extraInterface.end(),
                          {0x09, 0x04, 0x01, 0x01, 0x02, 0x0A, 0x00, 0x00, 0x00, 0x07, 0x05, 0x83,
                           0x02, 0x40, 0x00, 0x00, 0x07, 0x05, 0x03, 0x02, 0x40, 0x00, 0x00});
    extraInterface[2] = static_cast<UCHAR>(extraInterface.size());
    std::vector<UCHAR> empty; // the device answers with no bytes at all
    for (auto& d : {zeroLength, shortTotal, truncated, noInterfaces, empty}) {
        auto f = std::make_shared<UsbModemFace>();
        f->SetConfigurationDescriptor(d);
        Plug("kyt_mdm", f);
        EXPECT_EQ(node->StartStatus(), STATUS_UNSUCCESSFUL);
        node->Unplug();
    }
    // So do an empty or short device descriptor, or one of another type.
    auto otherType = UsbModemFace::DefaultDeviceDescriptor();
    otherType[1] = 0x02;
    for (auto& d : {std::vector<UCHAR>{}, std::vector<UCHAR>{0x12, 0x01, 0x00, 0x02}, otherType}) {
        auto f = std::make_shared<UsbModemFace>();
        f->SetDeviceDescriptor(d);
        Plug("kyt_mdm", f);
        EXPECT_EQ(node->StartStatus(), STATUS_UNSUCCESSFUL);
        node->Unplug();
    }
    // Extra descriptors beyond the announced interfaces are ignored safely.
    auto f = std::make_shared<UsbModemFace>();
    f->SetConfigurationDescriptor(extraInterface);
    Plug("kyt_mdm", f);
    EXPECT_EQ(node->StartStatus(), STATUS_SUCCESS);
}

TEST_F(Usb, FailedSelectConfigurationFailsTheStart) {
    auto f = std::make_shared<UsbModemFace>();
    plat::ddk::DeviceNodeConfig cfg;
    cfg.instanceId = "USB\\VID_4C3E&PID_070A&MI_01\\SELFAIL";
    cfg.service = "kyt_mdm";
    cfg.portName = "COM5";
    cfg.deliverStart = false;
    node = plat::ddk::PlugUsbDevice(f, cfg);
    face = f;
    node->Port().FailNextSelectConfiguration(USBD_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(node->Start(), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM5"));
}

TEST_F(Usb, BaudRateSendsOneLineCoding) {
    Plug();
    HANDLE h = OpenPort();
    face->ClearControlLog();
    ULONG baud = 230400;
    EXPECT_EQ(Set(h, IOCTL_SERIAL_SET_BAUD_RATE, baud), 0u);
    auto log = face->ControlLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].setup.bmRequestType, 0x21);
    EXPECT_EQ(log[0].setup.bRequest, 0x20);
    EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x00, 0x84, 0x03, 0x00, 0, 0, 7}));
    EXPECT_EQ(Set(h, IOCTL_SERIAL_SET_BAUD_RATE, baud), 0u); // unchanged: nothing sent
    EXPECT_EQ(face->ControlLog().size(), 1u);
}

struct FilterCase {
    const char* write;
    size_t len;
    bool dropsConnect;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << '"';
    for (size_t i = 0; i < c.len; ++i)
        *os << (c.write[i] == '\r' ? "\\r" : std::string(1, c.write[i]));
    *os << '"' << (c.dropsConnect ? " drops CONNECT" : " keeps CONNECT");
}

class ConnectFilter : public Usb, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ConnectFilter, FollowsTheLastS7Write) {
    const auto c = GetParam();
    Plug();
    HANDLE h = OpenPort();
    Pending w(h);
    w.Started(WriteFile(h, c.write, static_cast<DWORD>(c.len), &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    Deliver({"\r\nCONNECT 230400\r\n"});
    EXPECT_EQ(ReadAll(h), c.dropsConnect ? "" : "\r\nCONNECT 230400\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ConnectFilter,
                         ::testing::Values(FilterCase{"ATS7=1\r", 7, true},
                                           FilterCase{"ATS7=0\r", 7, false},
                                           FilterCase{"ATS7=1", 6, false},
                                           FilterCase{"ATD#777\r", 8, false}));

TEST_F(Usb, ConnectFilterLooksAtOneChunkAndSurvivesReopen) {
    Plug();
    HANDLE h = OpenPort();
    Pending w(h);
    w.Started(WriteFile(h, "ATS7=1\r", 7, &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    Deliver({"CONN", "ECT\r\n"});
    EXPECT_EQ(ReadAll(h), "CONNECT\r\n");
    ClosePort(h);
    h = OpenPort();
    Deliver({"OK\r\nCONNECT\r\n"});
    EXPECT_EQ(ReadAll(h), "");
}

TEST_F(Usb, PortVariantAlwaysDeliversConnect) {
    Plug("kyt_prt");
    HANDLE h = OpenPort();
    Pending w(h);
    w.Started(WriteFile(h, "ATS7=1\r", 7, &w.n, &w.ov));
    ASSERT_TRUE(w.WaitDone());
    Deliver({"CONNECT\r\n"});
    EXPECT_EQ(ReadAll(h), "CONNECT\r\n");
}

TEST_F(Usb, HaltedEndpointStopsTheReaderUntilReopen) {
    Plug();
    HANDLE h = OpenPort();
    node->Port().QueueInError(UsbModemFace::kBulkIn, USBD_STATUS_ENDPOINT_HALTED,
                              STATUS_UNSUCCESSFUL);
    face->SendChunks({"held"});
    // The reader ends: no transfer is posted again, the chunk stays with the device.
    EXPECT_TRUE(Eventually([&] { return node->Port().PendingIn(UsbModemFace::kBulkIn) == 0; }));
    // Time passes and every queued routine has run: still nothing is posted.
    Clock().Advance(1000);
    plat::ddk::DrainQueues();
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kBulkIn), 0u);
    EXPECT_FALSE(node->Port().WaitInDrained(UsbModemFace::kBulkIn, 20));
    ClosePort(h);
    h = OpenPort();
    Deliver({"back"});
    EXPECT_TRUE(Eventually([&] { return ReadAll(h).find("back") != std::string::npos; }));
}

TEST_F(Usb, NonFatalErrorResubmits) {
    Plug();
    HANDLE h = OpenPort();
    node->Port().QueueInError(UsbModemFace::kBulkIn, USBD_STATUS_CRC, STATUS_UNSUCCESSFUL);
    Deliver({"still"});
    EXPECT_EQ(ReadAll(h), "still");
}

// The ring's threshold: with more than 257024 bytes unread the reader pauses; once read
// down it resumes. Closing while paused must not hang.
TEST_F(Usb, NearlyFullRingPausesTheReaderAndResumes) {
    Plug();
    HANDLE h = OpenPort();
    std::string block(4096, 'x');
    const size_t blocks = RING_THRESHOLD / 4096 + 1; // 63 blocks = 258048 bytes
    std::vector<std::string> chunks(blocks, block);
    ASSERT_NO_FATAL_FAILURE(Fill(h, chunks));
    face->SendChunks({"tail"});
    Clock().Advance(300); // three steps of the restart item's wait
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kBulkIn), 0u); // paused
    std::string got = ReadAll(h);
    Clock().Advance(100);
    EXPECT_TRUE(Eventually([&] {
        Clock().Advance(100);
        got += ReadAll(h);
        return got.size() == blocks * 4096 + 4;
    })) << got.size();
}

TEST_F(Usb, CloseWhileTheReaderIsPausedDoesNotHang) {
    Plug();
    HANDLE h = OpenPort();
    std::vector<std::string> chunks(RING_THRESHOLD / 4096 + 1, std::string(4096, 'y'));
    ASSERT_NO_FATAL_FAILURE(Fill(h, chunks));
    face->SendChunks({"more"});
    Clock().Advance(100); // one step of the restart item's wait
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        ClosePort(h);
        closed = true;
    });
    EXPECT_TRUE(Eventually([&] { return closed.load(); }, 5000));
    if (!closed) Clock().Advance(1000);
    closer.join();
    node->Unplug();
    EXPECT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
}

} // namespace kyt_test

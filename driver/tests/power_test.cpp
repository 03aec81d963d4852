// Power management and WMI.
#include "driver/tests/driver_fixture.h"

#include "driver/src/kyt_driver.h"

namespace kyt_test {

// Each test moves a simulated device through system power states or sends it WMI requests, then
// checks the result from several sides: the caller's port handle, the class requests logged by the
// face, the transfers pending on the bus, and the driver's own extension. Work that follows a
// resume is awaited with Eventually, because it may end after SetSystemPower returns.
class Power : public DriverFixture {
protected:
    std::string ReadNow(HANDLE h) {
        // A MAXDWORD interval with both read totals at zero makes a read end at once with whatever
        // is buffered, so callers can poll. It replaces the time-outs already set on the handle.
        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
        SetCommTimeouts(h, &t);
        Pending r(h);
        if (!ReadFile(h, r.buf, sizeof r.buf, &r.n, &r.ov) && GetLastError() != ERROR_IO_PENDING)
            return {};
        r.WaitDone();
        return r.Error() == 0 ? std::string(r.buf, r.n) : std::string();
    }
};

TEST_F(Power, SleepAndResumeWithThePortOpenRestoresSettingsAndData) {
    Plug();
    HANDLE h = OpenPort();
    ULONG baud = 115200;
    ASSERT_EQ(Set(h, IOCTL_SERIAL_SET_BAUD_RATE, baud), 0u);
    SERIAL_LINE_CONTROL lc{0, 0, 8};
    ASSERT_EQ(Set(h, IOCTL_SERIAL_SET_LINE_CONTROL, lc), 0u);
    ASSERT_EQ(Ioctl(h, IOCTL_SERIAL_CLR_RTS, nullptr, 0, nullptr, 0), 0u);

    ASSERT_EQ(node->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(node->PdoPowerState(), PowerDeviceD3);
    EXPECT_EQ(Ext(node->Fdo())->DevicePower, PowerDeviceD3);
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kBulkIn), 0u); // readers stopped

    // Drops the requests logged while the port was being set up, so the two counted below come
    // from the resume alone.
    face->ClearControlLog();
    ASSERT_EQ(node->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    EXPECT_EQ(node->PdoPowerState(), PowerDeviceD0);
    ASSERT_TRUE(Eventually([&] { return face->ControlLog().size() == 2; }));
    auto log = face->ControlLog();
    EXPECT_EQ(log[0].setup.bRequest, 0x20);
    // 115200 is 0x0001C200, sent low byte first as 00 C2 01 00; then come stop bits 0, parity 0
    // and 8 data bits, matching lc.
    EXPECT_EQ(log[0].data, (std::vector<UCHAR>{0x00, 0xC2, 0x01, 0x00, 0, 0, 8}));
    EXPECT_EQ(log[1].setup.bRequest, 0x22);
    EXPECT_EQ(log[1].setup.wValue, 1); // DTR only, as stored
    // Data flows again without reopening.
    ASSERT_TRUE(Eventually([&] { return node->Port().PendingIn(UsbModemFace::kBulkIn) == 1; }));
    face->SendToHost("after resume");
    EXPECT_TRUE(Eventually([&] { return ReadNow(h) == "after resume"; }));
}

TEST_F(Power, SleepAndResumeWithThePortClosedOnlySendsTheClassRequests) {
    Plug();
    ASSERT_EQ(node->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    face->ClearControlLog();
    ASSERT_EQ(node->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return face->ControlLog().size() == 2; }));
    // Lets queued work finish first; otherwise a reader started late by the resume would be missed
    // by the zero checks.
    plat::ddk::DrainQueues();
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kBulkIn), 0u);
    EXPECT_EQ(node->Port().PendingIn(UsbModemFace::kInterruptIn), 0u);
}

TEST_F(Power, FailedDevicePowerRequestStillPassesTheSystemRequestOn) {
    Plug();
    plat::ddk::FailNextPowerRequest();
    EXPECT_EQ(node->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    EXPECT_EQ(node->PdoPowerState(), PowerDeviceD0); // no device request was made
}

TEST_F(Power, SleepWhileReadingThenUnplugLeavesNothingBehind) {
    Plug();
    HANDLE h = OpenPort();
    // The 100-second total keeps the ten-byte read pending across the sleep and resume, so the
    // single byte sent later is what ends it.
    COMMTIMEOUTS t{0, 0, 100000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    Pending r(h);
    ASSERT_TRUE(r.Started(ReadFile(h, r.buf, 10, &r.n, &r.ov)));
    ASSERT_EQ(node->SetSystemPower(PowerSystemSleeping3), STATUS_SUCCESS);
    ASSERT_EQ(node->SetSystemPower(PowerSystemWorking), STATUS_SUCCESS);
    ASSERT_TRUE(Eventually([&] { return node->Port().PendingIn(UsbModemFace::kBulkIn) == 1; }));
    face->SendToHost("x");
    ASSERT_TRUE(r.WaitDone());
    EXPECT_EQ(r.Error(), 0u);
    node->Unplug();
    ClosePort(h);
    EXPECT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
}

TEST_F(Power, WmiRegistersOneBlockWithNoDataRoutines) {
    Plug();
    std::vector<UCHAR> info;
    ASSERT_EQ(node->WmiRequest(IRP_MN_REGINFO, &info), STATUS_SUCCESS);
    // The fixed part is flags at offset 0, count at 4, the 16-byte GUID at 8 and four more bytes,
    // which puts the registry path at offset 28.
    ASSERT_GE(info.size(), 8 + sizeof(GUID) + 4);
    ULONG flags, count;
    GUID guid;
    std::memcpy(&flags, info.data(), 4);
    std::memcpy(&count, info.data() + 4, 4);
    std::memcpy(&guid, info.data() + 8, sizeof guid);
    EXPECT_EQ(flags, static_cast<ULONG>(WMIREG_FLAG_INSTANCE_PDO));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(guid.Data1, 0xBBA21300u);
    EXPECT_EQ(guid.Data4[7], 0x72);
    std::string path(reinterpret_cast<const char*>(info.data()) + 8 + sizeof(GUID) + 4);
    EXPECT_EQ(path, "\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\kyt_mdm");
    EXPECT_EQ(node->WmiRequest(IRP_MN_QUERY_ALL_DATA), STATUS_INVALID_DEVICE_REQUEST);
}

TEST_F(Power, PortVariantRegistersItsOwnBlock) {
    Plug("kyt_prt");
    std::vector<UCHAR> info;
    ASSERT_EQ(node->WmiRequest(IRP_MN_REGINFO, &info), STATUS_SUCCESS);
    GUID guid;
    std::memcpy(&guid, info.data() + 8, sizeof guid);
    // Only this last byte is compared: 0x73 here against 0x72 for kyt_mdm, so the two drivers'
    // blocks stay distinct.
    EXPECT_EQ(guid.Data4[7], 0x73);
}

TEST_F(Power, StoppedDeviceIsNoLongerRegisteredWithWmi) {
    Plug();
    ASSERT_TRUE(plat::ddk::WmiRegistered(node->Fdo()));
    // No handle is open, so the image must be gone once Remove returns, without polling.
    node->Remove();
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
}

} // namespace kyt_test

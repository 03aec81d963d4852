// Device-change reports of the driver model: ports appear with the DOS link of a serial
// port device, interfaces with their enabled state; reports reach the sink in order and
// outside the model's locks.
#include "plat/ddk.h"
#include "plat/devnotify.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The part of a change that is compared. The defaulted equality lets a whole vector of reports be
// checked at once, so their order and number count as well as their content. The class GUID is
// kept apart, in guids_.
struct Report {
    UINT event;
    DWORD type;
    std::string name;
    bool operator==(const Report&) const = default;
};
// gtest prints a failed comparison through this operator. std::hex stays in force for the type as
// well: the arrival of COM9 prints as "8000/3 COM9".
std::ostream& operator<<(std::ostream& os, const Report& r) {
    return os << std::hex << r.event << "/" << r.type << " " << r.name;
}

constexpr UINT kArrival = 0x8000;
constexpr UINT kRemoved = 0x8004;

// A device on the bus that no function driver serves (its PDO still takes interfaces).
class IdleDevice : public plat::ddk::UsbFunction {
public:
    std::vector<UCHAR> DeviceDescriptor() override { return {}; }
    std::vector<UCHAR> ConfigurationDescriptor() override { return {}; }
    USBD_STATUS Control(const plat::ddk::UsbSetupPacket&, std::vector<UCHAR>&) override {
        return 0;
    }
    USBD_STATUS BulkOut(UCHAR, const UCHAR*, size_t) override { return 0; }
};

class DeviceChangeReports : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        drv_.Type = 4;
        // The sink captures this fixture, so it must not stay installed after the fixture is gone.
        // A report is stored before onReport_ runs, so a hook that causes a further change finds
        // its own report already in seen_.
        old_ = plat::SetDeviceChangeSink([this](const plat::DeviceChange& c) {
            seen_.push_back({c.event, c.deviceType, c.name});
            guids_.push_back(c.classGuid);
            if (onReport_) onReport_(c);
        });
    }
    void TearDown() override {
        // The previous sink goes back before the clean-up. Whatever the deletions and the
        // unplugging report then no longer reaches onReport_, which may hold references to locals
        // of a test body that has already returned.
        plat::SetDeviceChangeSink(old_);
        for (PDEVICE_OBJECT d : devices_)
            IoDeleteDevice(d);
        plat::ddk::UnplugAll();
        plat::ddk::ClearViolations();
    }

    // The device is remembered so that TearDown deletes it. A failed creation marks the test as
    // failed but still returns, with nullptr.
    PDEVICE_OBJECT Device(const std::u16string& name, ULONG type) {
        UNICODE_STRING us = Us(name);
        PDEVICE_OBJECT d = nullptr;
        EXPECT_EQ(IoCreateDevice(&drv_, 0, &us, type, 0, FALSE, &d), STATUS_SUCCESS);
        if (d) devices_.push_back(d);
        return d;
    }
    // Borrows the characters of s, so s must outlive the result. Lengths are in bytes:
    // "\DosDevices\COM9" has 16 characters and gives 32. The maximum equals the length, so no
    // terminator is promised.
    static UNICODE_STRING Us(const std::u16string& s) {
        return UNICODE_STRING{static_cast<USHORT>(s.size() * 2), static_cast<USHORT>(s.size() * 2),
                              const_cast<PWSTR>(reinterpret_cast<const WCHAR*>(s.data()))};
    }
    static NTSTATUS Link(const std::u16string& link, const std::u16string& target) {
        UNICODE_STRING l = Us(link), t = Us(target);
        return IoCreateSymbolicLink(&l, &t);
    }
    static NTSTATUS Unlink(const std::u16string& link) {
        UNICODE_STRING l = Us(link);
        return IoDeleteSymbolicLink(&l);
    }

    DRIVER_OBJECT drv_{};
    std::vector<PDEVICE_OBJECT> devices_;
    std::vector<Report> seen_;
    // Filled in step with seen_: the GUID at an index belongs to the report at the same index.
    std::vector<GUID> guids_;
    std::function<void(const plat::DeviceChange&)> onReport_;
    plat::DeviceChangeSink old_;
};

TEST_F(DeviceChangeReports, DosLinksOfSerialPortsComeAndGo) {
    Device(u"\\Device\\TestSerial0", FILE_DEVICE_SERIAL_PORT);
    Device(u"\\Device\\TestOther0", FILE_DEVICE_UNKNOWN);
    ASSERT_EQ(Link(u"\\DosDevices\\COM9", u"\\Device\\TestSerial0"), STATUS_SUCCESS);
    ASSERT_EQ(Link(u"\\??\\COM8", u"\\Device\\TestSerial0"), STATUS_SUCCESS);
    ASSERT_EQ(Link(u"\\DosDevices\\OTHER", u"\\Device\\TestOther0"), STATUS_SUCCESS); // not a port
    // Link names ignore case, so com9 meets the existing COM9. The refused call must leave no
    // report.
    EXPECT_EQ(Link(u"\\DosDevices\\com9", u"\\Device\\TestSerial0"), STATUS_OBJECT_NAME_COLLISION);
    ASSERT_EQ(Unlink(u"\\DosDevices\\COM9"), STATUS_SUCCESS);
    EXPECT_EQ(Unlink(u"\\DosDevices\\COM9"), STATUS_OBJECT_NAME_NOT_FOUND); // gone once only
    ASSERT_EQ(Unlink(u"\\DosDevices\\COM8"), STATUS_SUCCESS);
    ASSERT_EQ(Unlink(u"\\DosDevices\\OTHER"), STATUS_SUCCESS);
    // Three links are made and three deleted, six successful calls. The two for OTHER stay silent
    // because its target is not a serial port, which leaves four reports.
    const std::vector<Report> want = {
        {kArrival, 3, "COM9"}, {kArrival, 3, "COM8"}, {kRemoved, 3, "COM9"}, {kRemoved, 3, "COM8"}};
    EXPECT_EQ(seen_, want);
}

TEST_F(DeviceChangeReports, InterfaceStateChangesAreReportedWithTheUserModeNameAndClass) {
    plat::ddk::DeviceNodeConfig cfg;
    cfg.instanceId = "USB\\VID_1234&PID_5678\\5&1&0&1";
    cfg.service = "no_such_driver";
    auto node = plat::ddk::PlugUsbDevice(std::make_shared<IdleDevice>(), cfg);
    ASSERT_TRUE(node->Pdo());
    const GUID cls = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    UNICODE_STRING link{};
    ASSERT_EQ(IoRegisterDeviceInterface(node->Pdo(), &cls, nullptr, &link), STATUS_SUCCESS);
    EXPECT_TRUE(seen_.empty()); // registering announces nothing
    // The backslashes of the instance id become '#', and the class GUID follows in braces. The
    // first two bytes of its last field, 1 and 2, form the group 0102.
    const std::string name =
        "\\\\?\\USB#VID_1234&PID_5678#5&1&0&1#{12345678-9ABC-DEF0-0102-030405060708}";
    // Setting a state twice reports it once.
    for (BOOLEAN state : {TRUE, TRUE, FALSE, FALSE, TRUE})
        EXPECT_EQ(IoSetDeviceInterfaceState(&link, state), STATUS_SUCCESS);
    const std::vector<Report> want = {
        {kArrival, 5, name}, {kRemoved, 5, name}, {kArrival, 5, name}};
    EXPECT_EQ(seen_, want);
    for (const GUID& g : guids_)
        EXPECT_EQ(std::memcmp(&g, &cls, sizeof cls), 0);
    // This works on the link's name, so the string is freed after it. Its report comes too late
    // for the comparison above.
    IoSetDeviceInterfaceState(&link, FALSE);
    RtlFreeUnicodeString(&link);
}

// A device's instance id is the device's to choose: a name that a counted string cannot
// hold with its terminator is refused, not wrapped to a short length.
TEST_F(DeviceChangeReports, InterfaceNameTooLongForACountedStringIsRefused) {
    plat::ddk::DeviceNodeConfig cfg;
    // "\??\USB#VID_1234&PID_5678#<id>#{guid}": 0xFFFE bytes, no room for the terminator.
    cfg.instanceId = "USB\\VID_1234&PID_5678\\" + std::string(32702, 'S');
    cfg.service = "no_such_driver";
    auto node = plat::ddk::PlugUsbDevice(std::make_shared<IdleDevice>(), cfg);
    ASSERT_TRUE(node->Pdo());
    const GUID cls = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    UNICODE_STRING link{};
    // The name has 26 characters up to the id, then 32702, a '#' and 38 for the braced GUID: 32767
    // characters or 65534 bytes. The terminator makes 65536, which wraps to 0 in the 16-bit
    // maximum length.
    EXPECT_EQ(IoRegisterDeviceInterface(node->Pdo(), &cls, nullptr, &link),
              STATUS_INVALID_PARAMETER);
    EXPECT_EQ(link.Buffer, nullptr);
}

TEST_F(DeviceChangeReports, ASinkThatChangesTheNamespaceGetsTheNewReportAfterItReturns) {
    Device(u"\\Device\\TestSerial1", FILE_DEVICE_SERIAL_PORT);
    int depth = 0, deepest = 0;
    onReport_ = [&](const plat::DeviceChange& c) {
        // Counts the calls in progress. Were the removal delivered from within Unlink, the second
        // call would start before the first reached --depth, and deepest would be 2.
        deepest = std::max(deepest, ++depth);
        // Takes the namespace again from inside the report.
        EXPECT_TRUE(plat::ddk::SymbolicLinkTarget("\\DosDevices\\" + c.name).has_value() ==
                    (c.event == kArrival));
        // Done on arrival alone, so the removal that follows causes no further change and the
        // chain ends after two reports.
        if (c.event == kArrival) Unlink(u"\\DosDevices\\COM7");
        --depth;
    };
    ASSERT_EQ(Link(u"\\DosDevices\\COM7", u"\\Device\\TestSerial1"), STATUS_SUCCESS);
    const std::vector<Report> want = {{kArrival, 3, "COM7"}, {kRemoved, 3, "COM7"}};
    EXPECT_EQ(seen_, want);
    EXPECT_EQ(deepest, 1); // delivered one after the other, not nested
}

} // namespace

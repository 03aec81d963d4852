// Device-change reports while the driver's port comes and goes.
#include "driver/tests/driver_fixture.h"

#include "plat/devnotify.h"

#include <mutex>

namespace kyt_test {

namespace {

constexpr UINT kArrival = 0x8000;
constexpr UINT kRemoveComplete = 0x8004;
constexpr DWORD kPort = 3;
constexpr DWORD kInterface = 5;
constexpr ULONG kUsbDeviceClass = 0xA5DCBF10; // first field of the interface class GUIDs
constexpr ULONG kComPortClass = 0x86E0D1E0;

struct Seen {
    UINT event;
    DWORD type;
    ULONG guid;
    std::string name;
};

class DeviceChanges : public DriverFixture {
protected:
    void SetUp() override {
        DriverFixture::SetUp();
        old_ = plat::SetDeviceChangeSink([this](const plat::DeviceChange& c) {
            // Calls back into the model: reports come outside its locks.
            (void)plat::ddk::DeviceInterfaces();
            (void)plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM5");
            std::lock_guard<std::mutex> g(m_);
            seen_.push_back({c.event, c.deviceType, c.classGuid.Data1, c.name});
        });
    }
    void TearDown() override {
        DriverFixture::TearDown();
        plat::SetDeviceChangeSink(old_);
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Seen> s;
        s.swap(seen_);
        return s;
    }
    // Checks the next reports against (event, type, class) in order; ports are named COM5.
    // Reports go out when the model has let go of its locks, possibly on the thread of the
    // model that happens to be delivering then: they are waited for.
    void ExpectNext(const std::vector<std::tuple<UINT, DWORD, ULONG>>& want) {
        Eventually([&] {
            std::lock_guard<std::mutex> g(m_);
            return seen_.size() >= want.size();
        });
        const std::vector<Seen> got = Take();
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            auto [event, type, guid] = want[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].event, event);
            EXPECT_EQ(got[i].type, type);
            if (type == kPort) {
                EXPECT_EQ(got[i].name, "COM5");
            } else {
                EXPECT_EQ(got[i].guid, guid);
                EXPECT_EQ(got[i].name.rfind("\\\\?\\USB#VID_4C3E&PID_070A", 0), 0u) << got[i].name;
            }
        }
    }

    // A plugged modem's reports.
    const std::vector<std::tuple<UINT, DWORD, ULONG>> kArrivals{
        {kArrival, kInterface, kUsbDeviceClass},
        {kArrival, kPort, 0},
        {kArrival, kInterface, kComPortClass}};

    std::mutex m_;
    std::vector<Seen> seen_;
    plat::DeviceChangeSink old_;
};

} // namespace

TEST_F(DeviceChanges, PlugAndUnplugAnnounceTheDeviceThePortAndItsInterfaceInOrder) {
    Plug();
    ASSERT_EQ(node->StartStatus(), STATUS_SUCCESS);
    ExpectNext(kArrivals);
    node->Unplug();
    ExpectNext({{kRemoveComplete, kInterface, kComPortClass},
                {kRemoveComplete, kPort, 0},
                {kRemoveComplete, kInterface, kUsbDeviceClass}});
}

TEST_F(DeviceChanges, UnplugWithThePortOpenAnnouncesEachRemovalOnce) {
    Plug();
    auto f = Open();
    ASSERT_TRUE(f);
    ExpectNext(kArrivals);
    node->Unplug(); // the removal itself waits for the handle
    Close(f);
    ASSERT_TRUE(Eventually([&] { return node->RemoveSent(); }));
    plat::ddk::UnplugAll();
    ExpectNext({{kRemoveComplete, kInterface, kComPortClass},
                {kRemoveComplete, kPort, 0},
                {kRemoveComplete, kInterface, kUsbDeviceClass}});
}

TEST_F(DeviceChanges, StopAndStartTakeThePortAwayAndBackButNotTheDevice) {
    Plug();
    ExpectNext(kArrivals);
    ASSERT_EQ(node->StopAndStart(), STATUS_SUCCESS);
    ExpectNext({{kRemoveComplete, kPort, 0},
                {kRemoveComplete, kInterface, kComPortClass},
                {kArrival, kPort, 0},
                {kArrival, kInterface, kComPortClass}});
}

} // namespace kyt_test

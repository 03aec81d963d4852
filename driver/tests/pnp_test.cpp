// Driver set-up, plug and play and port naming.
#include "driver/tests/driver_fixture.h"

#include "driver/src/kyt_driver.h"
#include "plat/registry.h"

#include <atomic>
#include <filesystem>
#include <thread>

namespace kyt_test {

namespace {

std::optional<std::string> SerialComm(const std::string& device) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &h) !=
        ERROR_SUCCESS)
        return std::nullopt;
    char buf[64] = {};
    DWORD type = 0, len = sizeof buf;
    LSTATUS r =
        RegQueryValueExA(h, device.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buf), &len);
    RegCloseKey(h);
    if (r != ERROR_SUCCESS) return std::nullopt;
    return std::string(buf);
}

bool ComPortInterfaceEnabled() {
    for (auto& i : plat::ddk::DeviceInterfaces())
        if (i.guid.Data1 == 0x86E0D1E0 && i.enabled) return true;
    return false;
}

} // namespace

class Pnp : public DriverFixture {};

TEST_F(Pnp, FirstDeviceIsNumberedOneAndGetsItsLinkAndSerialCommValue) {
    Plug("kyt_mdm", nullptr, "COM7");
    ASSERT_EQ(node->StartStatus(), STATUS_SUCCESS);
    EXPECT_TRUE(plat::ddk::DeviceNameExists("\\Device\\KYT_MowiUXP1_DS_0001"));
    EXPECT_EQ(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM7"),
              "\\Device\\KYT_MowiUXP1_DS_0001");
    EXPECT_EQ(SerialComm("\\Device\\KYT_MowiUXP1_DS_0001"), "COM7");
    EXPECT_TRUE(ComPortInterfaceEnabled());
    EXPECT_TRUE(plat::ddk::WmiRegistered(node->Fdo()));
}

TEST_F(Pnp, NumberingContinuesWhileLoadedAndRestartsAfterUnload) {
    Plug("kyt_mdm", nullptr, "COM7");
    auto first = node;
    Plug("kyt_mdm", nullptr, "COM8");
    EXPECT_TRUE(plat::ddk::DeviceNameExists("\\Device\\KYT_MowiUXP1_DS_0002"));
    EXPECT_EQ(SerialComm("\\Device\\KYT_MowiUXP1_DS_0002"), "COM8");
    first->Unplug();
    node->Unplug();
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    EXPECT_FALSE(SerialComm("\\Device\\KYT_MowiUXP1_DS_0001"));
    EXPECT_FALSE(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM7"));
    Plug("kyt_mdm", nullptr, "COM9");
    EXPECT_EQ(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM9"),
              "\\Device\\KYT_MowiUXP1_DS_0001");
}

TEST_F(Pnp, PortVariantNamesItsDevicesDm) {
    Plug("kyt_prt", nullptr, "COM11");
    EXPECT_EQ(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM11"),
              "\\Device\\KYT_MowiUXP1_DM_0001");
}

TEST_F(Pnp, NoPortNameFailsTheStartAndLeavesNothing) {
    Plug("kyt_mdm", nullptr, "");
    EXPECT_EQ(node->StartStatus(), STATUS_UNSUCCESSFUL);
    EXPECT_FALSE(SerialComm("\\Device\\KYT_MowiUXP1_DS_0001"));
    EXPECT_TRUE(plat::ddk::DeviceInterfaces().empty() || !ComPortInterfaceEnabled());
    // The failed start is followed by REMOVE: the image unloads with nothing left.
    EXPECT_TRUE(node->RemoveSent());
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
}

TEST_F(Pnp, StopAndStartRecreatesTheLinkAndInterface) {
    Plug("kyt_mdm", nullptr, "COM7");
    size_t resets = face->PipeResets().size();
    ASSERT_EQ(node->StopAndStart(), STATUS_SUCCESS);
    EXPECT_EQ(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM7"),
              "\\Device\\KYT_MowiUXP1_DS_0001");
    EXPECT_TRUE(ComPortInterfaceEnabled());
    EXPECT_EQ(face->PipeResets().size(), resets + 1); // the interrupt pipe again
    HANDLE h = OpenPort("COM7");
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
}

TEST_F(Pnp, CapabilitiesAllowSurpriseRemoval) {
    Plug();
    DEVICE_CAPABILITIES caps = Ext(node->Fdo())->Capabilities;
    EXPECT_EQ(caps.SurpriseRemovalOK, 1u);
    EXPECT_EQ(caps.DeviceState[PowerSystemSleeping3], PowerDeviceD3);
}

TEST_F(Pnp, SurpriseRemovalWithThePortOpenReportsTheLinesOff) {
    Plug();
    HANDLE h = OpenPort();
    face->SetSerialState(true, true);
    ASSERT_TRUE(Eventually([&] { return Get<ULONG>(h, IOCTL_SERIAL_GET_MODEMSTATUS) == 0xBA; }));
    // A read that waits (with no time-outs set a read ends at once with what the ring holds).
    COMMTIMEOUTS t{0, 0, 60000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    Pending wait(h), read(h);
    ASSERT_TRUE(wait.Started(WaitCommEvent(h, &wait.value, &wait.ov)));
    ASSERT_TRUE(read.Started(ReadFile(h, read.buf, 10, &read.n, &read.ov)));
    node->Unplug();
    // What was pending on the device ends with it.
    EXPECT_TRUE(wait.Done());
    ASSERT_TRUE(read.Done());
    EXPECT_EQ(read.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(plat::ddk::SymbolicLinkTarget("\\DosDevices\\COM5"));
    DWORD err = 0;
    EXPECT_EQ(Ioctl(h, IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &err, 4),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm")); // until the handle closes
    ClosePort(h);
    EXPECT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
}

// A long run of unplugs with the port open (the modem pulled out again and again): the
// threads that finished each removal are let go, not kept until the end.
TEST_F(Pnp, RemovalThreadsDoNotPileUpOverManyUnplugs) {
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Plug();
        HANDLE h = OpenPort();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        node->Unplug();
        ClosePort(h);
        // The image goes inside a removal's work: the thread counts as done a moment later.
        ASSERT_TRUE(Eventually([&] {
            return !plat::ddk::IsDriverLoaded("kyt_mdm") && plat::ddk::RemovalThreadsAtWork() == 0;
        }));
    }
    // Only the last round's may still be held.
    EXPECT_LE(plat::ddk::RemovalThreads(), 4u);
}

// The device vanishes while the dialer closes its port: both stop the readers at once.
TEST_F(Pnp, SurpriseRemovalRacingTheCloseLeavesNothingBehind) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        Plug();
        HANDLE h = OpenPort();
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        std::atomic<bool> stop{false};
        std::thread traffic([&] { // the bulk-in reader keeps completing meanwhile
            while (!stop)
                face->SendToHost("OK\r\n");
        });
        std::thread unplug([&] { node->Unplug(); });
        ClosePort(h);
        unplug.join();
        stop = true;
        traffic.join();
        ASSERT_TRUE(Eventually(
            [&] { return node->RemoveSent() && !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
        ASSERT_TRUE(plat::ddk::Violations().empty()) << Joined(plat::ddk::Violations());
        auto reports = plat::ddk::UnloadReports();
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports.back().leaks.empty());
    }
}

namespace {
// A face that runs a step of the test inside the next reset of a pipe (the open resets the
// bulk IN pipe).
class PausingFace : public UsbModemFace {
public:
    std::function<void()> onPipeReset;
    std::atomic<bool> armed{false};
    void PipeReset(UCHAR ep) override {
        if (armed.exchange(false)) onPipeReset();
        UsbModemFace::PipeReset(ep);
    }
};
} // namespace

// The modem is pulled out while an open is under way: the removal waits until the open has
// ended, then ends the port it opened; the handle fails cleanly and nothing waits for it.
TEST_F(Pnp, UnplugDuringAnOpenWaitsForTheOpen) {
    auto pausing = std::make_shared<PausingFace>();
    Plug("kyt_mdm", pausing);
    auto ext = Ext(node->Fdo());
    std::atomic<bool> unplugged{false};
    std::thread unplug;
    bool removedDuringOpen = true;
    pausing->onPipeReset = [&] {
        unplug = std::thread([&] {
            node->Unplug();
            unplugged = true;
        });
        // Time for a removal that does not wait to run its course.
        Eventually([&] { return unplugged.load(); }, 200);
        removedDuringOpen = IsRemoved(ext);
    };
    pausing->armed = true;
    HANDLE h = OpenPort();
    ASSERT_TRUE(unplug.joinable());
    EXPECT_FALSE(removedDuringOpen) << "the removal ran inside the open";
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    const bool removalRan = Eventually([&] { return unplugged.load(); }, 3000);
    if (h != INVALID_HANDLE_VALUE) {
        Pending w(h);
        EXPECT_FALSE(WriteFile(h, "AT\r", 3, &w.n, &w.ov));
        ClosePort(h);
    }
    unplug.join();
    EXPECT_TRUE(removalRan) << "the removal waited for the handle of the open";
    EXPECT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
}

// The dialer opens the port just as the modem is pulled out: an open that wins keeps its
// handle until the removal has run, and then closes it; an open that loses fails as the open
// of a removed device. The removal never waits for that handle, and leaves nothing behind.
TEST_F(Pnp, OpensRacingUnplugsNeverHoldTheRemoval) {
    constexpr int kRounds = 60;
    auto Spin = [](int round) {
        for (int spin = 0; spin < (round / 2 % 16) * 400; ++spin)
            std::atomic_signal_fence(std::memory_order_seq_cst);
    };
    int opened = 0, refused = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        Plug();
        std::atomic<int> ready{0};
        std::atomic<bool> unplugged{false};
        auto together = [&] { // both threads start at once, then one of them spins a while
            ++ready;
            while (ready < 2) {
            }
        };
        HANDLE h = INVALID_HANDLE_VALUE;
        DWORD err = 0;
        std::thread opener([&] {
            together();
            if (round % 2) Spin(round);
            h = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
            if (h == INVALID_HANDLE_VALUE) err = GetLastError();
        });
        std::thread unplug([&] {
            together();
            if (round % 2 == 0) Spin(round);
            node->Unplug();
            unplugged = true;
        });
        opener.join();
        const bool removalRan = Eventually([&] { return unplugged.load(); }, 3000);
        if (h != INVALID_HANDLE_VALUE) {
            ++opened;
            CloseHandle(h); // lets a held removal go on, so that the test can end
        } else {
            ++refused;
            // The driver refuses a removed device; before it, the name may be gone, or
            // the device object deleted (a pending delete: access denied).
            EXPECT_TRUE(err == ERROR_NOT_SUPPORTED || err == ERROR_FILE_NOT_FOUND ||
                        err == ERROR_ACCESS_DENIED)
                << err;
        }
        unplug.join();
        ASSERT_TRUE(removalRan) << "the removal waited for the handle of an open";
        ASSERT_TRUE(Eventually(
            [&] { return node->RemoveSent() && !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
        ASSERT_TRUE(plat::ddk::Violations().empty()) << Joined(plat::ddk::Violations());
        auto reports = plat::ddk::UnloadReports();
        ASSERT_FALSE(reports.empty());
        ASSERT_TRUE(reports.back().leaks.empty());
    }
    // Both sides of the race were seen.
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}

// The dialer closes the port with its unplug request held and hands the port to the dial-up
// service: the close cancels the request and frees the port before it returns.
TEST_F(Pnp, ClosingThePortWithTheUnplugRequestHeldFreesItAtOnce) {
    Plug();
    HANDLE h = OpenPort();
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Pending held(h);
    ASSERT_TRUE(held.Started(DeviceIoControl(h, plat::kIoctlModemRemoval, nullptr, 0, &held.value,
                                             4, &held.n, &held.ov)));
    ClosePort(h);
    EXPECT_TRUE(held.Done());
    EXPECT_EQ(static_cast<NTSTATUS>(held.ov.Internal), STATUS_CANCELLED);
    DWORD err = 0;
    HANDLE again = OpenPort("COM5", &err);
    ASSERT_NE(again, INVALID_HANDLE_VALUE) << err;
    ClosePort(again);
}

// An orderly removal (uninstall, disable) while the dialer holds the port and its unplug
// request must not hang: the held request ends with 1, queued reads and waits end.
TEST_F(Pnp, OrderlyRemovalWithThePortOpenEndsTheHeldRequests) {
    Plug();
    HANDLE h = OpenPort();
    COMMTIMEOUTS t{0, 0, 60000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(h, &t));
    ASSERT_TRUE(SetCommMask(h, EV_RXCHAR));
    Pending held(h), read(h), wait(h);
    ASSERT_TRUE(held.Started(DeviceIoControl(h, plat::kIoctlModemRemoval, nullptr, 0, &held.value,
                                             4, &held.n, &held.ov)));
    ASSERT_TRUE(read.Started(ReadFile(h, read.buf, 10, &read.n, &read.ov)));
    ASSERT_TRUE(wait.Started(WaitCommEvent(h, &wait.value, &wait.ov)));
    std::atomic<bool> removed{false};
    std::thread remover([&] {
        node->Remove();
        removed = true;
    });
    EXPECT_TRUE(Eventually([&] { return removed.load(); }, 5000));
    if (!removed) {
        CancelIo(h); // let the test end
        remover.join();
        FAIL() << "removal hung";
    }
    remover.join();
    ASSERT_TRUE(held.WaitDone() && read.WaitDone() && wait.WaitDone());
    EXPECT_EQ(held.Error(), 0u);
    EXPECT_EQ(held.value, 1u);
    EXPECT_EQ(read.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(wait.Error(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    // The stale handle fails cleanly, and keeps the image of its device loaded.
    Pending w(h);
    EXPECT_FALSE(WriteFile(h, "AT\r", 3, &w.n, &w.ov));
    EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm"));
    ClosePort(h);
    EXPECT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
}

// The dialer's comm-event watcher asks again each time its wait ends, while the device goes
// (an uninstall or an unplug) and the dialer then closes the port: no request stays pending
// in a device that is gone, and the image stays until the last handle of its device closes.
TEST_F(Pnp, RemovalWithACommEventWaitPendingAndThePortOpen) {
    for (bool surprise : {false, true}) {
        for (int round = 0; round < 5; ++round) {
            SCOPED_TRACE(std::string(surprise ? "unplug " : "remove ") + std::to_string(round));
            Plug();
            HANDLE h = OpenPort();
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            ASSERT_TRUE(SetCommMask(h, EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD));
            std::atomic<bool> stop{false};
            std::atomic<int> waits{0};
            std::thread watcher([&] {
                while (!stop) {
                    Pending wait(h);
                    if (!wait.Started(WaitCommEvent(h, &wait.value, &wait.ov))) continue;
                    ++waits;
                    WaitForSingleObject(wait.ov.hEvent, INFINITE); // until it ends
                }
            });
            ASSERT_TRUE(Eventually([&] { return waits > 0; }));
            if (surprise)
                node->Unplug();
            else
                ASSERT_EQ(node->Remove(), STATUS_SUCCESS);
            EXPECT_TRUE(plat::ddk::IsDriverLoaded("kyt_mdm")); // the handle is open
            stop = true;
            ClosePort(h);
            watcher.join();
            ASSERT_TRUE(Eventually([&] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
            ASSERT_TRUE(plat::ddk::Violations().empty()) << Joined(plat::ddk::Violations());
            auto reports = plat::ddk::UnloadReports();
            ASSERT_FALSE(reports.empty());
            ASSERT_TRUE(reports.back().leaks.empty());
        }
    }
}

// Every allocation of AddDevice may fail; each failure leaves nothing behind.
TEST_F(Pnp, AddDeviceAllocationFailureLeavesNothing) {
    for (ULONG tag : {TAG_RING, TAG_BULKIN_BUFFER, TAG_INT_BUFFER, TAG_INT_URB, TAG_BULKIN_URB,
                      TAG_READ_TIMER, TAG_READ_DPC, TAG_WRITE_TIMER, TAG_WRITE_DPC}) {
        plat::ddk::FailPoolAllocations(tag, 0, 1);
        Plug("kyt_mdm", nullptr, "COM7");
        EXPECT_EQ(node->AddStatus(), STATUS_UNSUCCESSFUL) << plat::ddk::TagText(tag);
        EXPECT_FALSE(plat::ddk::DeviceNameExists("\\Device\\KYT_MowiUXP1_DS_0001"));
        EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
        EXPECT_TRUE(plat::ddk::UnloadReports().back().leaks.empty()) << plat::ddk::TagText(tag);
        node->Unplug();
        plat::ddk::ClearPoolFailures();
    }
}

TEST_F(Pnp, OpenFailsWithoutMemoryForTheFlowControlBlock) {
    Plug();
    plat::ddk::FailPoolAllocations(TAG_HANDFLOW, 0, 1);
    DWORD err = 0;
    EXPECT_EQ(OpenPort("COM5", &err), INVALID_HANDLE_VALUE);
    EXPECT_EQ(err, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_NE(OpenPort("COM5", &err), INVALID_HANDLE_VALUE);
}

TEST_F(Pnp, DriverEntryFailsWithoutTheRegistryPathCopy) {
    plat::ddk::FailPoolAllocations(KYT_REGPATH_TAG, 0, 1);
    Plug();
    EXPECT_EQ(node->AddStatus(), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_FALSE(plat::ddk::IsDriverLoaded("kyt_mdm"));
}

// A registry path as long as a counted string holds (0xFFFE bytes) leaves no room for the
// copy's terminator: refused, nothing overrun.
TEST_F(Pnp, DriverEntryRefusesARegistryPathWithoutRoomForItsEnd) {
    const std::string prefix = "\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\";
    plat::ddk::DeviceNodeConfig cfg;
    cfg.instanceId = "USB\\VID_4C3E&PID_070A&MI_01\\7&LONG&0&0001";
    cfg.service = std::string(0xFFFE / sizeof(WCHAR) - prefix.size(), 'k');
    cfg.hardwareId = "USB\\Vid_4C3E&Pid_070A";
    cfg.imagePath =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kyt_mdm.so").string();
    face = std::make_shared<UsbModemFace>();
    node = plat::ddk::PlugUsbDevice(face, cfg);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->AddStatus(), STATUS_INVALID_PARAMETER);
    EXPECT_FALSE(plat::ddk::IsDriverLoaded(cfg.service));
}

} // namespace kyt_test

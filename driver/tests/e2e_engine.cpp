// End to end: the engine's serial channel on a port of kyt_mdm, bound to the simulated
// modem through its USB face.
#include "engine/AtCommand.h"
#include "engine/AtModem.h"
#include "engine/AtSms.h"
#include "engine/ComThread.h"
#include "kev/eventually.h"

#include "driver/src/kyt_driver.h"
#include "plat/ddk.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/test_clock.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> g_unplugs{0};
void RecordUnplug() {
    ++g_unplugs;
}

using kev::Eventually;

sim::ModemScenario Echoing() {
    sim::ModemScenario s;
    s.echo = true;
    return s;
}

class DriverEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        plat::ddk::ClearViolations();
        // Time moves only while the channel's threads are blocked and the driver's queues
        // and the bus are idle: a reply on its way is never overtaken by a time-out.
        clock->GovernThreads();
        clock->SetIdleGate([] { return plat::ddk::QueuesAndBusesIdle(); });
        clock->SetRealSlices(std::chrono::microseconds(500), std::chrono::microseconds(3000));
        g_unplugs = 0;
        g_ComThread.SetUnplugNotify(RecordUnplug);
        plug = sim::PlugUsbModem(modem, "COM5");
        ASSERT_EQ(plug.node->StartStatus(), STATUS_SUCCESS);
    }
    void TearDown() override {
        g_ComThread.Shutdown();
        g_ComThread.SetUnplugNotify(nullptr);
        plat::ddk::UnplugAll();
        // The bus model may keep the face a little longer than this fixture's modem.
        if (plug.face) plug.face->DetachPeer();
        EXPECT_TRUE(plat::ddk::Violations().empty());
        auto reports = plat::ddk::UnloadReports();
        if (!reports.empty()) {
            EXPECT_TRUE(reports.back().leaks.empty());
        }
    }
    int Exchange(const char* cmd, const char* prefix, CString& reply) {
        g_ComThread.WriteCommand(cmd);
        return g_ComThread.WaitResponse(prefix, reply, FALSE, nullptr);
    }

    plat::ScopedTestClock clock;
    sim::SimulatedModem modem{Echoing()};
    sim::UsbModemPlug plug;
};

TEST_F(DriverEndToEnd, ChannelTalksToTheModemThroughTheDriver) {
    ASSERT_EQ(OpenModemPort(5, 230400), 1);
    ASSERT_TRUE(Eventually([] { return g_bModemAttached.load() != 0; }));
    // The channel's settings reached the device as class requests.
    auto coding = plug.face->LineCoding();
    ASSERT_EQ(coding.size(), 7u);
    EXPECT_EQ(coding[0] | coding[1] << 8 | coding[2] << 16, 230400);
    CString reply;
    ASSERT_EQ(Exchange("AT*QX*HWVER?\r\n", "AT*QX*HWVER", reply), 1);
    EXPECT_EQ(reply, "*QX*HWVER:QLM-8620 REV 1.0\r\n\r\nOK");
    ASSERT_EQ(Exchange("AT\r\n", "AT", reply), 1);
    // A second open of the port is refused while the channel holds it.
    HANDLE other = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    EXPECT_EQ(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    g_ComThread.ClosePort();
    // After close (and the watcher's exit) the port opens again.
    ASSERT_TRUE(Eventually([] { return OpenModemPort(5, 230400) == 1; }));
}

// The dialer's start-up handshake and a message send, all through the driver's port.
TEST_F(DriverEndToEnd, HandshakeAndAMessageSend) {
    struct Progress : IProgressStep {
        std::atomic<int> steps{0};
        Progress() { g_pProgressWnd = this; }
        ~Progress() { g_pProgressWnd = nullptr; }
        int StepIt() override { return ++steps; }
    } progress;
    ASSERT_EQ(OpenModemPort(5, 230400), 1);
    ASSERT_TRUE(Eventually([] { return g_bModemAttached.load() != 0; }));
    ASSERT_EQ(InitModem(), 1);
    EXPECT_TRUE(Eventually(
        [&] { return modem.ReceivedBytes().find("AT*KVT*NEWMTCNT\r\n") != std::string::npos; }));
    EXPECT_GT(modem.PingPeriodMs(), 0u);

    modem.SetMoack(1, 300);
    EXPECT_EQ(SendSms(7, "01099998888", "4098", "Hello through the driver", 2, 1), 1);
    auto sent = modem.SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "Hello through the driver");
    EXPECT_EQ(IsAtBusy(), 0);
}

TEST_F(DriverEndToEnd, UnplugReachesTheChannelOnceAndReplugWorks) {
    ASSERT_EQ(OpenModemPort(5, 230400), 1);
    // The channel's removal request is held by the driver.
    ASSERT_TRUE(Eventually([&] {
        PDEVICE_EXTENSION ext = Ext(plug.node->Fdo());
        KIRQL irql;
        KeAcquireSpinLock(&ext->DeviceLock, &irql); // the driver keeps it under this lock
        const bool held = ext->HeldRemovalIrp != nullptr;
        KeReleaseSpinLock(&ext->DeviceLock, irql);
        return held;
    }));
    modem.Unplug(); // the modem vanishes: a surprise removal of the USB device
    ASSERT_TRUE(Eventually([] { return g_unplugs.load() == 1; }));
    EXPECT_FALSE(g_bModemAttached);
    EXPECT_EQ(g_ComThread.WriteCommand("AT\r\n"), 0u);
    g_ComThread.ClosePort();
    ASSERT_TRUE(Eventually([&] { return plug.node->RemoveSent(); }));
    EXPECT_TRUE(Eventually([] { return !plat::ddk::IsDriverLoaded("kyt_mdm"); }));
    EXPECT_EQ(g_unplugs.load(), 1);

    modem.Plug();
    modem.Configure([](sim::ModemScenario& s) { s.echo = true; });
    plug = sim::PlugUsbModem(modem, "COM5");
    ASSERT_EQ(OpenModemPort(5, 230400), 1);
    modem.ClearRecord();
    EXPECT_EQ(g_ComThread.WriteCommand("AT\r\n"), 4u);
    EXPECT_TRUE(
        Eventually([&] { return modem.ReceivedBytes().find("AT\r\n") != std::string::npos; }));
}

} // namespace

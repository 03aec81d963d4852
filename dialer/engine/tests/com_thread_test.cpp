// The serial channel over an in-process port against the simulated modem.
#include "engine/AtModem.h"
#include "engine/tests/engine_fixture.h"

#include "plat/files.h"
#include "plat/handles.h"
#include "plat/kernel.h"
#include "plat/machine.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

using namespace enginetest;
using sim::FaultRule;

namespace {

// The tests work on the global channel from two sides. A command is written and its reply block
// waited for on the test's thread, while the channel's reader thread collects the modem's output,
// cuts unsolicited reports out of it and calls the callbacks. State filled by other threads, such
// as the message log and the unplug count, is therefore polled with Eventually or read after
// Settle or Shutdown.
class ComThreadTest : public EngineTest {
protected:
    // The result is 1 for a block ending in OK, -1 for ERROR, 0 when the wait runs out or the port
    // is closed or detached, and -2 when the abort callback stops it.
    int Wait(const char* prefix, CString& reply, BOOL keepEcho = FALSE,
             WaitAbortCallback abort = nullptr) {
        return g_ComThread.WaitResponse(prefix, reply, keepEcho, abort);
    }
    std::uint64_t Now() { return clock->NowMs(); }
};

// FALSE from an abort callback means stop, so a wait given this one ends with -2 long before its
// time limit.
BOOL StopAtOnce() {
    return FALSE;
}

std::string DeviceLogText() {
    std::ifstream in(DeviceLogPath());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The port of another device name, passed through to it except for one set-up call,
// which fails.
class RefusingPort : public plat::DeviceFile {
public:
    // Shares ownership of the real port. The refused name must match one of the strings given to
    // Pass; an empty name matches none, so every call goes through.
    RefusingPort(std::shared_ptr<plat::DeviceFile> port, std::string refused)
        : port_(std::move(port)), refused_(std::move(refused)) {}

    BOOL Read(void* b, DWORD n, DWORD* d, OVERLAPPED* ov) override {
        return port_->Read(b, n, d, ov);
    }
    BOOL Write(const void* b, DWORD n, DWORD* d, OVERLAPPED* ov) override {
        return port_->Write(b, n, d, ov);
    }
    BOOL IoControl(DWORD c, const void* in, DWORD inLen, void* out, DWORD outLen, DWORD* r,
                   OVERLAPPED* ov) override {
        return port_->IoControl(c, in, inLen, out, outLen, r, ov);
    }
    BOOL CancelIo() override { return port_->CancelIo(); }
    // Pass comes first in the condition, so a refused call never reaches the real port.
    BOOL GetCommState(DCB* d) override { return Pass("GetCommState") && port_->GetCommState(d); }
    BOOL SetCommState(const DCB* d) override {
        return Pass("SetCommState") && port_->SetCommState(d);
    }
    BOOL GetCommTimeouts(COMMTIMEOUTS* t) override { return port_->GetCommTimeouts(t); }
    BOOL SetCommTimeouts(const COMMTIMEOUTS* t) override {
        return Pass("SetCommTimeouts") && port_->SetCommTimeouts(t);
    }
    BOOL GetCommMask(DWORD* m) override { return port_->GetCommMask(m); }
    BOOL SetCommMask(DWORD m) override { return Pass("SetCommMask") && port_->SetCommMask(m); }
    BOOL WaitCommEvent(DWORD* m, OVERLAPPED* ov) override { return port_->WaitCommEvent(m, ov); }
    BOOL PurgeComm(DWORD f) override { return Pass("PurgeComm") && port_->PurgeComm(f); }
    BOOL SetupComm(DWORD i, DWORD o) override {
        return Pass("SetupComm") && port_->SetupComm(i, o);
    }
    BOOL ClearCommError(DWORD* e, COMSTAT* s) override { return port_->ClearCommError(e, s); }
    // The channel's handle belongs to this wrapper, so the real port learns of the close only
    // through this call.
    void OnLastHandleClosed() override { port_->OnLastHandleClosed(); }

private:
    // False, with an error, for the refused call.
    bool Pass(const char* call) {
        if (refused_ != call) return true;
        // Fails the way a Win32 call does, with FALSE returned and the reason left in the last
        // error.
        SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    std::shared_ptr<plat::DeviceFile> port_;
    std::string refused_;
};

// A new-message callback that the test holds inside its call on the reader thread.
struct HeldCall {
    // Serves a single callback call, because a promise can be set only once; a second message
    // would throw on the reader thread. The release promise must stay declared before the future
    // that is taken from it.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> returned{false};
};
// The callback is a plain function pointer and carries no context, so the test passes its HeldCall
// through this global. It must point to a live object for as long as the callback can run.
HeldCall* g_held = nullptr;
void HeldOnNewMessage(const __SMS*, CString) {
    g_held->entered.set_value();
    g_held->released.wait();
    // Set as the last step, so a true value proves the callback had run to its end.
    g_held->returned = true;
}
void ClearingOnNewMessage(const __SMS* p, CString state) {
    // Runs on the reader thread inside the very call that clearing would wait for; if clearing
    // waited for its own caller too, this would hang.
    SetNewMessageCallback(nullptr);
    OnNewMessage(p, state);
}

} // namespace

TEST_F(ComThreadTest, OpenRefusesUnknownAndBusyPorts) {
    // A second channel is used because the global one already holds COM3, and that is what makes
    // the second open fail with access denied.
    CComThread other;
    EXPECT_EQ(other.OpenPort("\\\\.\\COM9", 230400, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(other.OpenPort("\\\\.\\COM3", 230400, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(other.IsOpen());
    // OpenModemPort leaves the channel closed after a failed open.
    g_ComThread.Shutdown();
    EXPECT_EQ(OpenModemPort(9, 230400), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(g_ComThread.IsOpen());
}

TEST_F(ComThreadTest, ReplyBlockWithAndWithoutEcho) {
    CString reply;
    // The count includes the line end: 12 characters of command plus CR LF make 14.
    EXPECT_EQ(g_ComThread.WriteCommand("AT*QX*HWVER?\r\n"), 14u);
    ASSERT_EQ(Wait("AT*QX*HWVER", reply), 1);
    // The echo line and the final line end are gone, but the empty line before OK stays.
    EXPECT_EQ(reply, "*QX*HWVER:QLM-8620 REV 1.0\r\n\r\nOK");

    g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
    ASSERT_EQ(Wait("AT*QX*HWVER", reply, TRUE), 1);
    EXPECT_EQ(reply, "AT*QX*HWVER?\r\n\r\n*QX*HWVER:QLM-8620 REV 1.0\r\n\r\nOK");
    // The wait takes its whole block out of the buffer, so nothing is left for a later wait to
    // match.
    EXPECT_EQ(g_ComThread.ReceiveBufferCopy(), "");

    g_ComThread.ParseResponse("*QX*HWVER:", reply, 0);
    EXPECT_EQ(g_ComThread.GetField(0), "QLM-8620 REV 1.0");
    // An index outside the parsed fields, on either side, gives an empty string and not an error.
    EXPECT_EQ(g_ComThread.GetField(1), "");
    EXPECT_EQ(g_ComThread.GetField(-1), "");
    EXPECT_EQ(g_ComThread.GetOkFlag(), 1);
    // An empty text is not parsed, so the fields of the previous reply remain readable; callers
    // must not take them for new ones.
    g_ComThread.ParseResponse("*QX*HWVER:", "", 0);
    EXPECT_EQ(g_ComThread.GetField(0), "QLM-8620 REV 1.0");
}

TEST_F(ComThreadTest, ErrorTimeOutAndLateReply) {
    CString reply = "before";
    modem.AddFault(FaultRule::Error("AT*QX*HWVER"));
    g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
    EXPECT_EQ(Wait("AT*QX*HWVER", reply), -1);
    // A refusal replaces the caller's text and keeps the line end, whereas the time-out below
    // leaves the text as it was.
    EXPECT_EQ(reply, "ERROR\r\n");

    // A level query whose reply comes after its wait gave up: the next identical query
    // takes the old block, its own reply stays behind.
    modem.SetSignalDbm(-70);
    modem.AddFault(FaultRule::Late("AT*KVT*LEVEL", 60000));
    reply = "untouched";
    std::uint64_t t0 = Now();
    g_ComThread.WriteCommand("AT*KVT*LEVEL=0\r\n");
    EXPECT_EQ(Wait("AT*KVT*LEVEL", reply), 0);
    EXPECT_EQ(reply, "untouched");
    EXPECT_GE(Now() - t0, 5000u);
    // 50 counts for 5000 ms make 100 ms per count.
    EXPECT_EQ(g_ComThread.WaitCount(), 50);
    // Moving the clock releases the late reply, but the reader thread still has to pick it up,
    // hence the polling.
    clock->Advance(60000);
    ASSERT_TRUE(Eventually(
        [] { return g_ComThread.ReceiveBufferCopy().find("-70") != std::string::npos; }));
    // The new level tells the two replies apart: the wait matches by prefix alone, so it returns
    // the old -70, and -90 stays in the buffer for whoever asks next.
    modem.SetSignalDbm(-90);
    g_ComThread.WriteCommand("AT*KVT*LEVEL=0\r\n");
    ASSERT_EQ(Wait("AT*KVT*LEVEL", reply), 1);
    EXPECT_NE(reply.Find("-70"), -1);
    ASSERT_TRUE(Eventually(
        [] { return g_ComThread.ReceiveBufferCopy().find("-90") != std::string::npos; }));
}

TEST_F(ComThreadTest, RefusedCommandIsNotReportedByALaterOk) {
    // ERROR for the write, then an OK of another command already in the buffer.
    modem.AddFault(FaultRule::Custom("AT*QX*PBW", "\r\nERROR\r\n\r\n*X:1\r\n\r\nOK\r\n"));
    CString reply;
    g_ComThread.WriteCommand("AT*QX*PBW=1,a,1\r\n");
    // The first final result behind the echo decides. A search for just any OK would report the
    // refused write as done.
    EXPECT_EQ(Wait("AT*QX*PBW", reply), -1);
}

TEST_F(ComThreadTest, WaitCountRules) {
    modem.AddFault(FaultRule::NoReply("AT*QX*HWVER", -1));
    CString reply;
    g_ComThread.SetWaitCount(10);
    // Asking for 10 still gives 50, so a wait cannot be made shorter than the default.
    EXPECT_EQ(g_ComThread.WaitCount(), 50);
    g_ComThread.SetWaitCount(400);
    std::uint64_t t0 = Now();
    g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
    EXPECT_EQ(Wait("AT*QX*HWVER", reply), 0);
    EXPECT_GE(Now() - t0, 40000u);
    // A wait that ran its full time uses up the longer count, and the next one starts from 50
    // again.
    EXPECT_EQ(g_ComThread.WaitCount(), 50);

    // A stopped wait keeps its count for the next one.
    g_ComThread.SetWaitCount(400);
    t0 = Now();
    // The modem stays silent and no new command is needed, since only the abort callback can end
    // this wait early.
    EXPECT_EQ(Wait("AT*QX*HWVER", reply, FALSE, StopAtOnce), -2);
    EXPECT_LT(Now() - t0, 5000u);
    EXPECT_EQ(g_ComThread.WaitCount(), 400);

    // So does a wait on a closed port, which returns at once.
    g_ComThread.ClosePort();
    t0 = Now();
    EXPECT_EQ(Wait("AT*QX*HWVER", reply), 0);
    EXPECT_EQ(Now(), t0);
    EXPECT_EQ(g_ComThread.WaitCount(), 400);
    // Closing the port on purpose is not an unplug, so no message may be sent.
    EXPECT_EQ(g_unplugSent, 0);
}

TEST_F(ComThreadTest, ClosedChannelTakesNoWriteAndForgetsItsHandle) {
    g_ComThread.ClosePort();
    EXPECT_FALSE(g_ComThread.IsOpen());
    // A new handle may take the old number: the closed channel must not write to it.
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(g_ComThread.WriteCommand("AT*QX*HWVER?\r\n"), 0u);
    CString reply = "untouched";
    const std::uint64_t t0 = Now();
    EXPECT_EQ(Wait("AT*QX*HWVER", reply), 0);
    EXPECT_EQ(Now(), t0);
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(modem.Commands().empty());
    CloseHandle(other);
}

TEST_F(ComThreadTest, FullReadChunkIsAppendedWhole) {
    // The filler holds neither a report nor a final result, so nothing is cut and every byte must
    // still be there.
    std::string big(2048, 'x');
    modem.InjectOutput(big);
    ASSERT_TRUE(Eventually([] { return g_ComThread.ReceiveBufferCopy().size() == 2048; }));
    EXPECT_EQ(g_ComThread.ReceiveBufferCopy(), big);
}

TEST_F(ComThreadTest, UnsolicitedReportsReachTheCallbackWhileACommandWaits) {
    ASSERT_EQ(EnableNewMsgNotify(), 1);
    // The reply is held back for a second so that the reports arrive while the wait is running and
    // have to be separated from it.
    modem.AddFault(FaultRule::Late("AT*QX*HWVER", 1000));
    g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
    modem.InjectOutput("\r\n*KVT*MEMCHECK:FULL\r\nOK\r\n");
    modem.InjectOutput("\r\n*KVT*PONG\r\nOK\r\n\r\n*KVT*REMSG:7\r\nOK\r\n");
    modem.DeliverIncoming("0101112222", "first, with comma\r\nand line", "20260102030405");
    CString reply;
    ASSERT_EQ(Wait("AT*QX*HWVER", reply), 1) << "[" << g_ComThread.ReceiveBufferCopy() << "]"
                                             << modem.Commands().size() << " " << modem.SentBytes();
    ASSERT_TRUE(Eventually([&] {
        // The reader thread fills the log, so both sizes are read under its lock.
        std::lock_guard<std::mutex> lk(log.lock);
        return log.messages.size() == 1 && log.memStates.size() == 1;
    }));
    EXPECT_EQ(log.MemStates()[0], "FULL");
    const __SMS m = log.Messages()[0];
    EXPECT_EQ(m.Type, 2);
    EXPECT_STREQ(m.DatenTime, "20260102030405");
    EXPECT_STREQ(m.PhoneNum, "0101112222");
    // The comma survives because the text is the last field and is not split further; its CR LF
    // has become a single line feed.
    EXPECT_STREQ(m.Content, "first, with comma\nand line");
    EXPECT_EQ(m.TID, 4098);
    EXPECT_EQ(m.SNo, m.MsgID);
    std::string rest = g_ComThread.ReceiveBufferCopy();
    // These two reports do not show up in the log, yet they must leave the buffer as well or they
    // would pile up there.
    EXPECT_EQ(rest.find("PONG"), std::string::npos) << rest;
    EXPECT_EQ(rest.find("REMSG"), std::string::npos) << rest;
}

TEST_F(ComThreadTest, ClearingACallbackWaitsForItsCallInFlight) {
    const struct {
        const char* name;
        void (*clear)();
    } cases[] = {
        {"new-message callback", [] { SetNewMessageCallback(nullptr); }},
        {"receive callback", [] { g_ComThread.ClearReceiveCallback(); }},
    };
    ASSERT_EQ(EnableNewMsgNotify(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldCall held;
        g_held = &held;
        SetNewMessageCallback(HeldOnNewMessage);
        // Without the receive callback no message would reach the held one, so a case that follows
        // its clearing needs it back.
        if (!g_pfnComReceive.Get()) g_pfnComReceive.Set(OnComReceive);
        modem.DeliverIncoming("0107", "hello");
        // Clearing before this point could finish before the call had begun, and the test would
        // prove nothing.
        held.entered.get_future().wait(); // the reader is inside the callback
        auto cleared = std::async(std::launch::async, [&] {
            c.clear();
            // Read after clearing has returned, so it is true only if clearing waited for the
            // callback to end.
            return held.returned.load();
        });
        // Still blocked after 20 ms: the callback is held, so clearing may not return yet.
        EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        held.release.set_value();
        EXPECT_TRUE(cleared.get()) << "cleared while the call still ran";
        // The reader must be done with the held object before the pointer is dropped and the
        // object goes out of scope.
        Settle();
        g_held = nullptr;
    }
}

TEST_F(ComThreadTest, ACallbackMayClearItself) {
    ASSERT_EQ(EnableNewMsgNotify(), 1);
    SetNewMessageCallback(ClearingOnNewMessage);
    modem.DeliverIncoming("0107", "hello");
    // The call that cleared the callback still runs to its end, so its message is logged although
    // the pointer is already null.
    ASSERT_TRUE(Eventually([&] { return log.Messages().size() == 1; }));
    EXPECT_EQ(g_pfnNewMessage.Get(), nullptr);
}

TEST_F(ComThreadTest, ReportsSplitAcrossReadsAndTwoInOneChunk) {
    const std::string a = "\r\n*KVT*NEWMSG: 1,20260101000000, 0105,4097,2,one\r\nOK\r\n";
    const std::string b = "\r\n*KVT*NEWMSG:2,20260101000001,0106,4098,1,two\r\nOK\r\n";
    // The cut falls inside the date: 2 characters of line end, 12 of prefix and 6 more, ending in
    // 202. The reader must keep this part and wait for the rest.
    modem.InjectOutput(a.substr(0, 20));
    ASSERT_TRUE(Eventually([] { return !g_ComThread.ReceiveBufferCopy().empty(); }));
    modem.InjectOutput(a.substr(20));
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lk(log.lock);
        return log.messages.size() == 1;
    }));
    EXPECT_STREQ(log.Messages()[0].PhoneNum, "0105"); // space before the number goes
    EXPECT_STREQ(log.Messages()[0].DatenTime, "20260101000000");
    EXPECT_EQ(log.Messages()[0].Priority, 2);

    // Two reports in one chunk: the second waits for the next chunk.
    modem.InjectOutput(a + b);
    Settle(); // the reader has handled the whole chunk
    // One message from the split report plus the first of this pair; the second is complete but
    // still in the buffer.
    EXPECT_EQ(log.Messages().size(), 2u);
    // The reader looks for reports when data arrives, so a bare line end is enough to bring out
    // the one left behind.
    modem.InjectOutput("\r\n");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lk(log.lock);
        return log.messages.size() == 3;
    }));
    EXPECT_STREQ(log.Messages()[2].Content, "two");
}

TEST_F(ComThreadTest, EnableReplyHoldsTheCutsOnlyWhileItsWaitRuns) {
    // The enable reply begins just like a new-message report. While its wait is pending the reader
    // cuts nothing, so the wait can find the reply; the memory report behind it is held back too.
    g_ComThread.SetEnablePending(true);
    modem.InjectOutput("x\r\n*KVT*NEWMSG:4098,4097\r\n\r\nOK\r\n\r\n*KVT*MEMCHECK:50\r\nOK\r\n");
    Settle();
    EXPECT_TRUE(log.MemStates().empty());
    // Its wait gave up: the late reply is dropped, not taken for a message.
    g_ComThread.SetEnablePending(false);
    // Dropping the flag cuts nothing by itself; the next data from the modem makes the reader look
    // again.
    modem.InjectOutput("\r\n");
    Settle();
    ASSERT_EQ(log.MemStates().size(), 1u)
        << "[" << g_ComThread.ReceiveBufferCopy() << "] " << log.Messages().size();
    EXPECT_EQ(log.MemStates()[0], "50");
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_EQ(g_ComThread.ReceiveBufferCopy().find("4098,4097"), std::string::npos);
}

TEST_F(ComThreadTest, UnplugDuringAWaitSendsOneMessage) {
    modem.AddFault(FaultRule::Unplug("AT*QX*HWVER"));
    g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
    CString reply;
    std::uint64_t t0 = Now();
    EXPECT_EQ(Wait("AT*QX*HWVER", reply), 0);
    // The wait ends when the port is lost and does not use up its 5000 ms.
    EXPECT_LT(Now() - t0, 5000u);
    EXPECT_FALSE(g_bModemAttached);
    // The message is sent by another thread of the channel and may come after the wait has
    // returned.
    ASSERT_TRUE(Eventually([] { return g_unplugSent == 1; }));
    // A wait while detached ends at once.
    EXPECT_EQ(Wait("AT", reply), 0);
    // Every thread of the channel has ended: no second message came.
    g_ComThread.Shutdown();
    EXPECT_EQ(g_unplugSent, 1);
}

TEST_F(ComThreadTest, UnplugOfAnIdlePortAndCloseWithoutUnplug) {
    modem.Unplug();
    ASSERT_TRUE(Eventually([] { return g_unplugSent == 1; }));
    EXPECT_FALSE(g_bModemAttached);
    g_ComThread.ClosePort();

    // Reopen on a fresh line, then close: the threads end and nothing is sent.
    modem.Plug();
    // Starts the count afresh, so that a message sent by the plain close below would show.
    g_unplugSent = 0;
    {
        // Offers the same modem under a second name. The channel is shut down inside this scope,
        // before the port behind it goes away.
        sim::InProcessFace other(modem, "COM4");
        ASSERT_EQ(g_ComThread.OpenPort("\\\\.\\COM4", 230400, OnComReceive), 1);
        WaitAttached();
        // Shutdown joins every thread of the channel: what they would send is sent.
        g_ComThread.Shutdown();
        EXPECT_EQ(g_ComThread.ReaderRunning(), false);
        EXPECT_FALSE(g_ComThread.IsOpen());
    }
    EXPECT_EQ(g_unplugSent, 0);
}

// Device.log goes to the machine root's log folder whatever the current folder is.
TEST(DeviceLog, LinesGoToTheMachineRootsLogFolder) {
    namespace fs = std::filesystem;
    const fs::path cwd = fs::current_path();
    const fs::path elsewhere = fs::path(plat::MachineRoot()) / "elsewhere";
    fs::create_directories(elsewhere);
    // The test moves away from the log's folder so that a path relative to the current one would
    // leave a file here. The old folder is restored before the checks.
    fs::current_path(elsewhere);
    WriteDeviceLog(0, "line %d", 7);
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists(elsewhere / "Device.log"));
    EXPECT_EQ(DeviceLogPath(), plat::MachineRoot() + "/log/Device.log");
    std::ifstream in(DeviceLogPath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("line 7\r\n"), std::string::npos) << text;
}

// Opens "\\.\REFUSING" on COM3's port, refusing one call (none: "").
class RefusingPortTest : public ComThreadTest {
protected:
    void Refuse(std::string call) {
        // The fixture has COM3 open, and it must be free before the provider can open it again
        // under the other name.
        g_ComThread.Shutdown();
        provider = plat::AddDeviceProvider(
            -20,
            [this, call](const std::string& name, DWORD access, DWORD share, DWORD flags,
                         DWORD* err) -> std::shared_ptr<plat::DeviceFile> {
                *err = 0;
                // Returning null with no error leaves every other name to the remaining providers.
                // That includes the COM3 lookup just below, which therefore does not come back
                // here for good.
                if (name != "REFUSING") return nullptr;
                // Kept in the fixture as well, so a test can read the settings the channel made on
                // the real port.
                port = plat::OpenDeviceName("COM3", access, share, flags, err);
                if (!port) return nullptr;
                return std::make_shared<RefusingPort>(port, call);
            });
    }
    // The channel goes first, then the fixture's share of the port. The provider captures this
    // object, so it must be removed before the fixture is destroyed.
    void TearDown() override {
        g_ComThread.Shutdown();
        port.reset();
        if (provider) plat::RemoveDeviceProvider(provider);
        ComThreadTest::TearDown();
    }
    // Zero means none is registered. Tests that remove the provider themselves set it back to 0,
    // so that TearDown does not remove it twice.
    int provider = 0;
    std::shared_ptr<plat::DeviceFile> port; // COM3's own port
};

TEST_F(RefusingPortTest, RefusedSetUpClosesThePortAndFailsTheOpen) {
    for (const char* call : {"SetCommMask", "SetupComm", "PurgeComm", "SetCommTimeouts",
                             "GetCommState", "SetCommState"}) {
        SCOPED_TRACE(call);
        Refuse(call);
        // A failed set-up gives 0, unlike a port that cannot be opened at all, which gives the
        // Win32 error code; success is 1.
        EXPECT_EQ(g_ComThread.OpenPort("\\\\.\\REFUSING", 230400, OnComReceive), 0);
        EXPECT_FALSE(g_ComThread.IsOpen());
        // The log must name both the refused call and the port, since the result 0 alone does not
        // tell the six cases apart.
        EXPECT_NE(DeviceLogText().find(std::string(call) + " FAIL : ModemPort=\\\\.\\REFUSING"),
                  std::string::npos)
            << DeviceLogText();
        plat::RemoveDeviceProvider(provider);
        provider = 0;
        // The fixture's own share of the port must go too, before COM3 is opened again.
        port.reset();
        // Nothing of the failed open holds the modem's port.
        ASSERT_EQ(OpenModemPort(3, 230400), 1);
    }
}

TEST_F(RefusingPortTest, WritesHaveATimeLimitAtEveryRate) {
    struct Case {
        DWORD baud;
        DWORD msPerByte;
    };
    // The figures match 19200 divided by the rate, but at least 1: 19200 / 2400 = 8 and 19200 /
    // 9600 = 2, while the fast rates stay at 1.
    for (const Case& c :
         {Case{230400, 1}, Case{115200, 1}, Case{19200, 1}, Case{9600, 2}, Case{2400, 8}}) {
        SCOPED_TRACE(c.baud);
        Refuse("");
        ASSERT_EQ(g_ComThread.OpenPort("\\\\.\\REFUSING", c.baud, OnComReceive), 1);
        COMMTIMEOUTS t{};
        ASSERT_TRUE(port->GetCommTimeouts(&t));
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.msPerByte);
        // Win32 adds this to the multiplier times the byte count, so 100 bytes at 2400 baud may
        // take 8 * 100 + 2000 = 2800 ms.
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 2000u) << "a margin for a busy machine";
        EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
        g_ComThread.Shutdown();
        plat::RemoveDeviceProvider(provider);
        provider = 0;
        port.reset();
    }
}

TEST_F(ComThreadTest, OpenFailsWhenTheUnplugWatcherCannotStart) {
    g_ComThread.Shutdown();
    // Only one start fails, which lets the open at the end of the test succeed.
    plat::FailThreadStarts(DeviceWatchThread, 1);
    // Without the watcher an unplug would go unnoticed, so the open fails as a whole and does not
    // leave a half-working channel.
    EXPECT_EQ(g_ComThread.OpenPort("\\\\.\\COM3", 230400, OnComReceive), 0);
    EXPECT_FALSE(g_ComThread.IsOpen());
    EXPECT_NE(DeviceLogText().find("CreateThread FAIL : DeviceWatchThread ModemPort=\\\\.\\COM3"),
              std::string::npos)
        << DeviceLogText();
    // Nothing of the failed open holds the port.
    EXPECT_EQ(OpenModemPort(3, 230400), 1);
}

TEST_F(ComThreadTest, UnplugIsSeenWhenTheWatchersHelperThreadCannotStart) {
    g_ComThread.Shutdown();
    // Cleared so that WaitAttached waits for this open and is not satisfied by a value left from
    // the fixture's first one.
    g_bModemAttached = 0;
    plat::FailThreadStarts(DeviceEventThread, 1);
    // Unlike the watcher, its helper thread is not essential: the open succeeds, the failure is
    // only logged, and the unplug must still be reported.
    ASSERT_EQ(OpenModemPort(3, 230400), 1);
    WaitAttached();
    modem.Unplug();
    ASSERT_TRUE(Eventually([] { return g_unplugSent == 1; }));
    EXPECT_NE(DeviceLogText().find("CreateThread FAIL : DeviceEventThread"), std::string::npos);
}

// Modem set-up, status and information commands against the simulated modem.
#include "engine/AtModem.h"

#include "engine/tests/engine_fixture.h"

using namespace enginetest;
using sim::FaultRule;

namespace {

class AtModemTest : public EngineTest {};

// Starts from a default scenario, so that the handshake meets a modem that nothing has set up yet.
class AtModemFreshTest : public EngineTest {
protected:
    AtModemFreshTest() : EngineTest(sim::ModemScenario{}) {} // echo still off
};

} // namespace

TEST_F(AtModemFreshTest, HandshakeWritesItsExactSequence) {
    EXPECT_EQ(InitModem(), 1);
    Settle();
    EXPECT_EQ(modem.ReceivedBytes(), "ATE1\r\nATE1\r\nAT\r\nAT+CTA=0\r\nAT*KVT*SETPING=250\r\n"
                                     "AT*KVT*NEWMTCNT\r\n");
    EXPECT_EQ(IsAtBusy(), 0);
    // Shows that the modem took the SETPING value, beyond the bytes having been written.
    EXPECT_GT(modem.PingPeriodMs(), 0u);
}

TEST_F(AtModemTest, HandshakeStopsAtTheFirstFailure) {
    modem.AddFault(FaultRule::Error("AT+CTA"));
    EXPECT_EQ(InitModem(), 0);
    auto cmds = Commands();
    // In the full handshake SETPING follows AT+CTA=0, so finding this command last means the
    // failure ended the sequence.
    EXPECT_EQ(cmds.back(), "AT+CTA=0");
    EXPECT_EQ(modem.ReceivedBytes().find("SETPING"), std::string::npos);
    EXPECT_EQ(IsAtBusy(), 0);
}

TEST_F(AtModemTest, SignalBarsAndCallback) {
    // The pairs sit on both sides of the limits: -82 gives 5 bars and -83 gives 4, -100 gives 2
    // and -101 gives 1, -106 gives 1 and -107 gives 0. At the strong end -11 still gives 5, while
    // -10 and 0 give none.
    struct {
        int dbm, bars;
    } table[] = {{-11, 5}, {-10, 0}, {0, 0},    {-82, 5},  {-83, 4},  {-88, 4},
                 {-89, 3}, {-95, 2}, {-100, 2}, {-101, 1}, {-106, 1}, {-107, 0}};
    SetAtBusy(1); // the level query leaves the flag alone
    for (auto t : table) {
        modem.SetSignalDbm(t.dbm);
        EXPECT_EQ(GetSignalLevel(0), t.bars) << t.dbm;
    }
    EXPECT_EQ(IsAtBusy(), 1);
    // One report per query, even where the bars stay the same, as for -10 and 0 or -83 and -88.
    EXPECT_EQ(log.Levels().size(), std::size(table));
    EXPECT_EQ(Commands().back(), "AT*KVT*LEVEL=0");

    // A reply without the dBm field gives 0 bars, reported; a time-out -1, not reported.
    modem.AddFault(FaultRule::Custom("AT*KVT*LEVEL", "\r\n*KVT*LEVEL:1\r\n\r\nOK\r\n"));
    EXPECT_EQ(GetSignalLevel(0), 0);
    EXPECT_EQ(log.Levels().back(), 0);
    modem.AddFault(FaultRule::NoReply("AT*KVT*LEVEL"));
    // The count is compared because the last level is already 0 and would not show a further
    // report of 0.
    std::size_t before = log.Levels().size();
    EXPECT_EQ(GetSignalLevel(0), -1);
    EXPECT_EQ(log.Levels().size(), before);
}

TEST_F(AtModemTest, CloseWritesTheStopSequenceUnlessUnplugged) {
    // Takes out the commands logged so far, so that the next call returns just those of the close.
    Commands();
    CloseModem(FALSE);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*SETPING=0", "AT*KVT*NEWMSG=0",
                                                    "AT*KVT*INITNEWMT"}));
    EXPECT_FALSE(g_ComThread.IsOpen());
    EXPECT_EQ(g_pfnComReceive.Get(), nullptr);
    EXPECT_EQ(IsAtBusy(), 0);

    // The first close shut the port, so the unplugged case needs a new open.
    ASSERT_EQ(OpenModemPort(3, 230400), 1);
    WaitAttached();
    Settle();
    std::string before = modem.ReceivedBytes();
    CloseModem(TRUE);
    // Gives any written bytes time to reach the modem; without it the comparison could pass too
    // early.
    Settle();
    EXPECT_EQ(modem.ReceivedBytes(), before);
    EXPECT_FALSE(g_ComThread.IsOpen());
}

TEST_F(AtModemTest, VersionsAndStoredSettings) {
    // "FW-VER QLM8620" is the 14-character header.
    EXPECT_EQ(GetFwVersion(), " K1.04.0012\r\n\r\nOK");
    EXPECT_EQ(IsAtBusy(), 0);
    // Counted like the value above, this reply is "SHORT", two line ends and "OK", 11 characters,
    // which is less than the header, so the version is empty.
    modem.AddFault(FaultRule::Custom("AT+GMR", "\r\nSHORT\r\n\r\nOK\r\n"));
    EXPECT_EQ(GetFwVersion(), "");
    modem.AddFault(FaultRule::Error("AT+GMR"));
    EXPECT_EQ(GetFwVersion(), "");
    EXPECT_EQ(IsAtBusy(), 0);

    CString hw = "old";
    EXPECT_EQ(GetHwVersion(hw), 1);
    EXPECT_EQ(hw, "QLM-8620 REV 1.0");
    modem.AddFault(FaultRule::Error("AT*QX*HWVER"));
    // A failed hardware query must leave the caller's string alone, whereas the failed PRL query
    // below empties it.
    hw = "old";
    EXPECT_EQ(GetHwVersion(hw), 0);
    EXPECT_EQ(hw, "old");

    CString prl = "old";
    EXPECT_EQ(GetPrlId(prl), 1);
    EXPECT_EQ(prl, "10027");
    modem.AddFault(FaultRule::NoReply("AT*QX*NVGET"));
    EXPECT_EQ(GetPrlId(prl), 0);
    EXPECT_EQ(prl, "");
    EXPECT_EQ(IsAtBusy(), 0);

    EXPECT_EQ(GetOwnNumber(), "01012345678");
    EXPECT_EQ(IsAtBusy(), 0);

    // Starts at a value other than the one stored, so that the 1 must come from the read.
    int v = 7;
    EXPECT_EQ(SetNvSpare2(1), 1);
    EXPECT_EQ(GetNvSpare2(&v), 1);
    EXPECT_EQ(v, 1);
    // The fault matches the command that GetPrlId uses too; here a failed read keeps the caller's
    // value.
    modem.AddFault(FaultRule::Error("AT*QX*NVGET"));
    EXPECT_EQ(GetNvSpare2(&v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(IsAtBusy(), 0);
    auto cmds = Commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "AT*QX*NVPUT=SPARE2,1"), cmds.end());
}

TEST_F(AtModemTest, EnableNewMessageReportsAndItsTimeOut) {
    EXPECT_EQ(EnableNewMsgNotify(), 1);
    EXPECT_TRUE(modem.NewMsgReportsOn());
    // The reply is held back for 60 seconds of the test clock, longer than the call waits, and
    // comes in once the clock is advanced.
    modem.AddFault(FaultRule::Late("AT*KVT*NEWMSG", 60000));
    EXPECT_EQ(EnableNewMsgNotify(), 0);
    clock->Advance(60000);
    // The late enable reply does not block the cutting of reports afterwards.
    modem.DeliverIncoming("0107", "hello");
    // The report arrives on another thread, so the test polls for it and reads the log under its
    // lock.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> lk(log.lock);
        return log.messages.size() == 1;
    }));
    EXPECT_EQ(IsAtBusy(), 0);
}

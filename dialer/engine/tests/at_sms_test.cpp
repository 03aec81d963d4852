// Sending short messages against the simulated modem and its small network.
#include "engine/AtSms.h"

#include "engine/tests/engine_fixture.h"

using namespace enginetest;
using sim::FaultRule;

namespace {

// The tests send through the simulated modem and measure waits on the fixture's clock. SetMoack
// takes the cause that SendSms should return, then the delay in milliseconds before the
// acknowledgement arrives.
class AtSmsTest : public EngineTest {
protected:
    std::uint64_t Now() { return clock->NowMs(); }
};

} // namespace

TEST_F(AtSmsTest, SentMessageReturnsTheAcknowledgedCause) {
    FakeProgress progress;
    modem.SetMoack(1, 1500);
    std::uint64_t t0 = Now();
    EXPECT_EQ(SendSms(5, "01099998888", "4098", "Hi, there, all", 2, 1), 1);
    EXPECT_GE(Now() - t0, 1500u + 2000u); // the acknowledgement, then the pause
    EXPECT_GT(progress.steps, 0);
    // The arguments change places on the way: the last one, 1, goes third and the 2 goes just
    // before the text. Using two different values makes a swap visible.
    EXPECT_EQ(Commands().back(), "AT*KVT*PRIMO=5,01099998888,1,4098,2,Hi, there, all");
    auto sent = modem.SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text, "Hi, there, all");
    EXPECT_EQ(IsAtBusy(), 0);

    // A second cause shows that the value comes from the acknowledgement and is not a fixed 1.
    modem.SetMoack(3, 100);
    EXPECT_EQ(SendSms(6, "0101", "4097", "x", 1, 0), 3);
}

// The pause after the acknowledgement keeps stepping the progress window, which serves the
// windows: its last step comes at the pause's end, not at the acknowledgement.
TEST_F(AtSmsTest, ThePauseAfterASendKeepsTheWindowsServed) {
    // The constructor registers the object as the global progress window and the destructor clears
    // it, so it must live across the whole send.
    struct StampedProgress : IProgressStep {
        ULONGLONG last = 0;
        StampedProgress() { g_pProgressWnd = this; }
        ~StampedProgress() { g_pProgressWnd = nullptr; }
        int StepIt() override {
            last = GetTickCount64();
            return 1;
        }
    } progress;
    modem.SetMoack(1, 1500);
    const ULONGLONG t0 = GetTickCount64();
    EXPECT_EQ(SendSms(5, "0101", "4098", "x", 1, 0), 1);
    const ULONGLONG t1 = GetTickCount64();
    EXPECT_GE(t1 - t0, 1500u + 2000u);
    // A last step at the acknowledgement would be stamped near 1500 ms, and 1500 + 100 falls short
    // of the 3500 ms end.
    EXPECT_GE(progress.last + 100, t1);
}

TEST_F(AtSmsTest, RefusedOrUnansweredSendsGiveZero) {
    FakeProgress progress;
    // The fault covers one command; the next send gets past it and runs into the acknowledgement
    // wait.
    modem.AddFault(FaultRule::Error("AT*KVT*PRIMO"));
    EXPECT_EQ(SendSms(1, "0101", "4098", "x", 1, 0), 0);
    EXPECT_EQ(progress.steps, 0); // no acknowledgement wait
    std::uint64_t t0 = Now();

    modem.Configure([](sim::ModemScenario& s) { s.moackEnabled = false; });
    EXPECT_EQ(SendSms(2, "0101", "4098", "x", 1, 0), 0);
    // A wait that runs out is still followed by the 2000 ms pause. 400 steps in 40000 ms make one
    // step per 100 ms.
    EXPECT_GE(Now() - t0, 40000u + 2000u);
    EXPECT_GE(progress.steps, 400);
}

TEST_F(AtSmsTest, WithoutProgressWindowTheAckWaitStopsAndKeepsItsCount) {
    // No FakeProgress exists here, so the wait stops with -2 and leaves the count at 400 instead
    // of putting it back to 50.
    EXPECT_EQ(SendSms(3, "0101", "4098", "x", 1, 0), -2);
    EXPECT_EQ(g_ComThread.WaitCount(), 400);
}

TEST_F(AtSmsTest, StaleAcknowledgementIsNotCreditedToTheNextMessage) {
    FakeProgress progress;
    modem.InjectMoack(41, 1); // late acknowledgement of an earlier message
    // The old acknowledgement must be in the buffer before the send starts; a result of 1 would
    // then be the stale cause, and 2 is the message's own.
    ASSERT_TRUE(Eventually(
        [] { return g_ComThread.ReceiveBufferCopy().find("MOACK") != std::string::npos; }));
    modem.SetMoack(2, 500);
    EXPECT_EQ(SendSms(42, "0101", "4098", "x", 1, 0), 2);
    EXPECT_EQ(g_ComThread.ReceiveBufferCopy().find("MOACK"), std::string::npos);
}

TEST_F(AtSmsTest, OutsideTextCannotShiftFieldsOrEndTheCommand) {
    FakeProgress progress;
    Commands();
    EXPECT_EQ(SendSms(7, "123,1,4097,3,x", "4098", "hi", 1, 0), 0);
    EXPECT_EQ(SendSms(7, "0101\r\nAT*KVT*DELALLMT", "4098", "hi", 1, 0), 0);
    EXPECT_EQ(SendSms(7, "0101", "4098,1", "hi", 1, 0), 0);
    EXPECT_TRUE(Commands().empty());

    // Text is the last field: commas stay, a CR becomes a line feed, control bytes go.
    EXPECT_EQ(SendSms(8, "010-1234-5678", "4098", "a\r\nAT*KVT*DELALLMT\rb\x1a", 1, 0), 1);
    auto sent = modem.SentMessages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "01012345678");
    // CR LF gives one line feed, the lone CR another, and the 0x1a byte is dropped.
    EXPECT_EQ(sent[0].text, "a\nAT*KVT*DELALLMT\nb");
    for (const auto& c : Commands())
        EXPECT_NE(c, "AT*KVT*DELALLMT");
}

TEST_F(AtSmsTest, MultiSendAlwaysSucceedsAndClearsBusy) {
    EXPECT_EQ(SetMultiSend(3), 1);
    // Even an ERROR reply gives 1, so callers learn nothing from the result about the modem's
    // answer.
    modem.AddFault(FaultRule::Error("AT*KVT*MULTISEND"));
    EXPECT_EQ(SetMultiSend(0), 1);
    EXPECT_EQ(IsAtBusy(), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*MULTISEND=3", "AT*KVT*MULTISEND=0"}));
}

/*
 * Drives the simulated modem through its host-side writes and checks the bytes it sends back, with
 * time moved by hand on a test clock. The fixture builds a default modem for each test and gathers
 * its output under a mutex, both as one string and as the chunks it came in. Cmd clears that
 * record, writes one line and takes what came at once; output on a timer shows up only after the
 * clock is advanced and Take is called. Tests change the modem by building another one, or by
 * Configure and fault rules on the running one. Within a test the order of commands matters,
 * because reads, deletes, wrong PINs and locks change the state that later replies are checked
 * against.
 */
#include "sim/simulated_modem.h"

#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

namespace {

using sim::CardMessage;
using sim::FaultRule;
using sim::ModemScenario;
using sim::SimulatedModem;

const std::string OK = "\r\nOK\r\n";
const std::string ERR = "\r\nERROR\r\n";
// An answer with a value closes its own line before the final result: Info("X") is
// "\r\nX\r\n\r\nOK\r\n".
std::string Info(const std::string& s) {
    return "\r\n" + s + "\r\n" + OK;
}
// Messages and unasked reports have no line end of their own, so the one that opens OK closes
// them: Text("X") is "\r\nX\r\nOK\r\n". Mixing this up with Info breaks the byte-for-byte checks.
std::string Text(const std::string& s) {
    return "\r\n" + s + OK;
}

class ModemTest : public ::testing::Test {
protected:
    // Comes before the modem so that the modem's timers run on the test clock from the start, and
    // so that the clock is still there when the modem is destroyed.
    plat::ScopedTestClock clock;
    std::unique_ptr<SimulatedModem> modem;
    std::mutex mu;
    std::string out;
    // The same bytes as in out, but with the borders between sink calls kept, for the tests that
    // check how output is cut or merged.
    std::vector<std::string> chunks;

    // Replaces the modem, so state, faults and record start afresh. The sink belongs to the modem
    // and has to be set again on each new one.
    void Make(ModemScenario s, bool echo = false) {
        // The argument wins over the scenario's own echo setting; without it echo is off.
        s.echo = echo;
        modem = std::make_unique<SimulatedModem>(std::move(s));
        modem->SetOutputSink([this](std::string_view b) {
            std::lock_guard<std::mutex> g(mu);
            out.append(b);
            chunks.emplace_back(b);
        });
    }
    void SetUp() override { Make(ModemScenario::Default()); }

    std::string Take() {
        std::lock_guard<std::mutex> g(mu);
        std::string s;
        s.swap(out);
        // Cleared together with out, so that both describe the same stretch of output. A test that
        // wants to look at chunks must do so before it calls Take or Cmd.
        chunks.clear();
        return s;
    }
    // Writes one command ("\r\n" added) and returns what the modem answered at once.
    std::string Cmd(const std::string& c) {
        // Drops what is left from earlier steps. A report that came before this call is lost
        // unless the test took it first.
        Take();
        modem->HostWrite(c + "\r\n");
        return Take();
    }
};

TEST_F(ModemTest, EchoStartsWithAte1AndUsesTheStateBeforeTheCommand) {
    EXPECT_EQ(Cmd("AT"), OK);
    EXPECT_EQ(Cmd("ATE1"), OK); // echo was off when it came in
    EXPECT_EQ(Cmd("ATE1"), "ATE1\r\n" + OK);
    EXPECT_EQ(Cmd("AT+CTA=0"), "AT+CTA=0\r\n" + OK);
    // ATE0 is itself still echoed, since echo was on when it came in; the switch shows from the
    // next line on.
    EXPECT_EQ(Cmd("ATE0"), "ATE0\r\n" + OK);
    EXPECT_EQ(Cmd("AT"), OK);
    EXPECT_EQ(Cmd("HELLO"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NOSUCH"), ERR);
}

TEST_F(ModemTest, CommandsSplitAcrossWritesAndTrailingLineEnds) {
    modem->HostWrite("ATE1\r\n");
    Take();
    modem->HostWrite("AT*KVT*LEV");
    EXPECT_EQ(Take(), "");
    // The carriage return alone completes the command. Echo is held back until then and ends in
    // "\r\n" even though the line feed has not come yet.
    modem->HostWrite("EL=0\r");
    EXPECT_EQ(Take(), "AT*KVT*LEVEL=0\r\n" + Info("*KVT*LEVEL:1,-75"));
    // A line feed after the carriage return is swallowed; it does not count as an empty command.
    modem->HostWrite("\n");
    EXPECT_EQ(Take(), "");
    // ADDMT ends with two line ends: one command, no reply to the empty line.
    modem->HostWrite("AT*KVT*ADDMT=9,20261224100000,0101,4098,1,hi\r\n\r\n");
    EXPECT_EQ(Take(), "AT*KVT*ADDMT=9,20261224100000,0101,4098,1,hi\r\n" + Info("*KVT*ADDMT:4"));
    // The command list leaves out empty lines, while the received bytes below keep every line end
    // as it was written.
    EXPECT_EQ(modem->Commands(),
              (std::vector<std::string>{"ATE1", "AT*KVT*LEVEL=0",
                                        "AT*KVT*ADDMT=9,20261224100000,0101,4098,1,hi"}));
    EXPECT_EQ(modem->ReceivedBytes(),
              "ATE1\r\nAT*KVT*LEVEL=0\r\nAT*KVT*ADDMT=9,20261224100000,0101,4098,1,hi\r\n\r\n");
}

// Every command the dialer writes, against the default scenario, byte for byte.
TEST_F(ModemTest, RepliesToEachCommandInTheShapeTheDialerParses) {
    struct Case {
        const char* cmd;
        std::string reply;
    };
    // The rows run in order on one modem and lean on each other. SPARE2 has to be put before it
    // can be read back, and reading messages 0 and 2 leaves message 1 as the only new one, so the
    // first READNEWMT=0 finds it and the second finds none. Adding or moving a row can change the
    // replies further down.
    const Case cases[] = {
        {"AT", OK},
        {"AT+CTA=0", OK},
        {"AT+GMR", Info("FW-VER QLM8620 K1.04.0012")},
        {"AT*KVT*SETPING=250", OK},
        {"AT*KVT*NEWMTCNT", Info("*KVT*NEWMTCNT:3,0")},
        {"AT*KVT*LEVEL=0", Info("*KVT*LEVEL:1,-75")},
        {"AT*KVT*NEWMSG=4098,4097", Info("*KVT*NEWMSG:4098,4097")},
        {"AT*KVT*DIAL", Info("*KVT*DIAL:01012345678")},
        {"AT*QX*HWVER?", Info("*QX*HWVER:QLM-8620 REV 1.0")},
        {"AT*QX*NVGET=PRL_ID,0", Info("*QX*NVGET:PRL_ID,0,10027")},
        {"AT*QX*NVPUT=SPARE2,1", OK},
        {"AT*QX*NVGET=SPARE2", Info("*QX*NVGET:SPARE2,1")},
        {"AT*QX*NVPUT=SPARE2,7", ERR},
        {"AT*QX*NVGET=ESN", ERR},
        {"AT*QX*UIMSTATUS", Info("*QX*UIMSTATUS:1,0,3,30,10,0,0")},
        {"AT*KVT*NOTI=SMS_LOCK", Info("*KVT*NOTI:1")},
        {"AT*KVT*MTCNT", Info("*KVT*MTCNT:3,30")},
        {"AT*KVT*READMT=0",
         Text("*KVT*READMT:0,20261201093000,01098765432,4098,1,See you at the station.")},
        {"AT*KVT*READMT=2",
         Text(
             "*KVT*READMT:2,20261205074510,+821055501234,4098,1,Line one\nline two, with a comma")},
        {"AT*KVT*READMT=3", ERR},
        // The two read above are no longer new.
        {"AT*KVT*READNEWMT=0",
         Text("*KVT*READNEWMT:1,20261203181500,0212345678,4098,2,\xc8\xb8\xc0\xc7 3\xbd\xc3")},
        {"AT*KVT*READNEWMT=0", ERR},
        {"AT*KVT*NOTI=SMS_UNLOCK", OK},
        {"AT*KVT*NOTI=SMS_UNLOCK,0", OK},
        {"AT*KVT*MULTISEND=3", OK},
        {"AT*KVT*MULTISEND=0", OK},
        {"AT*KVT*MTACK=0", OK},
        {"AT*KVT*INITNEWMT", OK},
        {"AT*QX*PBMS", Info("*QX*PBMS:10")},
        {"AT*QX*PBR=0", Info("*QX*PBR:0,Kim Minsu,01011112222")},
        {"AT*QX*PBR=2", Info("*QX*PBR:2,NONE")},
        {"AT*QX*PBR=10", ERR},
        {"AT*KVT*SETPING=0", OK},
        {"AT*KVT*NEWMSG=0", OK},
    };
    // With echo on, each reply starts with the command itself, so the loop also checks the echo of
    // each row.
    Cmd("ATE1");
    for (const auto& c : cases)
        EXPECT_EQ(Cmd(c.cmd), std::string(c.cmd) + "\r\n" + c.reply) << c.cmd;
}

TEST_F(ModemTest, PinRetriesBlockTheCardAndThePukUnblocksIt) {
    Make(ModemScenario::Default());
    modem->SetPin("1234", true);
    // The fields as the tests use them: card present, PIN asked for, PIN tries left, 30 once the
    // card is ready and 0 before, PUK tries left. The last two stay 0 throughout.
    auto status = [&] { return Cmd("AT*QX*UIMSTATUS"); };
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,3,0,10,0,0")); // not ready until the PIN
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:0,0")); // handshake still passes
    // A wrong PIN is a normal answer with result 0, not ERROR. Each one costs a try: 3 at the
    // start, 1 after two of them, 0 after the third.
    EXPECT_EQ(Cmd("AT*QX*PINCODE=0000"), Info("*QX*PINCODE:0"));
    EXPECT_EQ(Cmd("AT*QX*PINCODE=1111"), Info("*QX*PINCODE:0"));
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,1,0,10,0,0"));
    EXPECT_EQ(Cmd("AT*QX*PINCODE=2222"), Info("*QX*PINCODE:0"));
    EXPECT_EQ(Cmd("AT*QX*PINCODE=1234"), Info("*QX*PINCODE:0")); // blocked: right PIN refused
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,0,0,10,0,0"));
    // A wrong PUK has its own count, which goes from 10 to 9; the PIN stays blocked.
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=00000000,4321"), Info("*QX*PUKCODE:0"));
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,0,0,9,0,0"));
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=12345678,12"), ERR); // new PIN too short
    // The right PUK sets the new PIN, fills both counts up again (3 and 10) and makes the card
    // ready without a separate PIN entry.
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=12345678,4321"), Info("*QX*PUKCODE:1"));
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,3,30,10,0,0"));
    EXPECT_EQ(modem->State().pin, "4321");

    // Re-plug: the PIN is asked again; the new one works.
    modem->Unplug();
    modem->Plug();
    // Plugging in again takes away readiness but leaves the tries and the changed PIN as they
    // were.
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,3,0,10,0,0"));
    EXPECT_EQ(Cmd("AT*QX*PINCODE=4321"), Info("*QX*PINCODE:1"));
    EXPECT_EQ(status(), Info("*QX*UIMSTATUS:1,1,3,30,10,0,0"));
}

TEST_F(ModemTest, PukTriesRunOutForGood) {
    // Starts with a blocked PIN and two PUK tries left, so two wrong codes use them up and the
    // right one, tried third, is refused as well.
    modem->Configure([](ModemScenario& s) {
        s.pinEnabled = true;
        s.pinRetries = 0;
        s.pukRetries = 2;
    });
    // The new PIN is well formed in all three lines, so the refusals come from the PUK alone.
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=1,0000"), Info("*QX*PUKCODE:0"));
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=2,0000"), Info("*QX*PUKCODE:0"));
    EXPECT_EQ(Cmd("AT*QX*PUKCODE=12345678,0000"), Info("*QX*PUKCODE:0"));
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), Info("*QX*UIMSTATUS:1,1,0,0,0,0,0"));
}

TEST_F(ModemTest, PinEnableAndChange) {
    // The default card's PIN is 0000. It has to be given to switch the question on or off, and a
    // wrong one changes nothing.
    EXPECT_EQ(Cmd("AT*QX*PINENABLE=1111,1"), Info("*QX*PINENABLE:0"));
    EXPECT_FALSE(modem->State().pinEnabled);
    EXPECT_EQ(Cmd("AT*QX*PINENABLE=0000,1"), Info("*QX*PINENABLE:1"));
    EXPECT_TRUE(modem->State().pinEnabled);
    EXPECT_EQ(Cmd("AT*QX*PINCHANGE=0000,98765"), Info("*QX*PINCHANGE:1"));
    EXPECT_EQ(Cmd("AT*QX*PINCHANGE=0000,1111"), Info("*QX*PINCHANGE:0"));
    // The old PIN is right but the new one has a letter in it. Bad form gives ERROR, where a wrong
    // PIN gives result 0.
    EXPECT_EQ(Cmd("AT*QX*PINCHANGE=98765,12a4"), ERR);
    EXPECT_EQ(Cmd("AT*QX*PINENABLE=98765,0"), Info("*QX*PINENABLE:1"));
    EXPECT_FALSE(modem->State().pinEnabled);
    // Whatever the two refused PINs above may have cost, the count is full after an accepted one.
    EXPECT_EQ(modem->State().pinRetries, 3);
}

TEST_F(ModemTest, NoCardAndReadyDelay) {
    modem->SetCardPresent(false);
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), Info("*QX*UIMSTATUS:0,0,0,0,0,0,0"));
    // Without a card there is nothing to check the PIN against, so this is ERROR and not result 0.
    // The firmware version below does not depend on the card.
    EXPECT_EQ(Cmd("AT*QX*PINCODE=0000"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*DIAL"), ERR);
    EXPECT_EQ(Cmd("AT+GMR"), Info("FW-VER QLM8620 K1.04.0012"));

    ModemScenario s = ModemScenario::Default();
    s.readyDelayMs = 5000;
    // Built anew so that the delay counts from this moment. Commands take no clock time, so the
    // status is still not ready at 4999 ms and is ready at exactly 5000.
    Make(s);
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), Info("*QX*UIMSTATUS:1,0,3,0,10,0,0"));
    clock->Advance(4999);
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), Info("*QX*UIMSTATUS:1,0,3,0,10,0,0"));
    clock->Advance(1);
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), Info("*QX*UIMSTATUS:1,0,3,30,10,0,0"));
}

// Reads count from the oldest, deletes from the newest, arrivals and ADDMT become the newest.
TEST_F(ModemTest, StoreNumberingMatchesTheDialersFlows) {
    EXPECT_EQ(Cmd("AT*KVT*INITNEWMT"), OK); // the three stored ones read
    EXPECT_EQ(Cmd("AT*KVT*NEWMSG=4098,4097"), Info("*KVT*NEWMSG:4098,4097"));
    // The return value is the read index of the stored message. Three are there already as 0 to 2,
    // so this one gets 3.
    EXPECT_EQ(modem->DeliverIncoming("0105551111", "first new", "20261224080000"), 3);
    EXPECT_EQ(Take(), Text("*KVT*NEWMSG:3,20261224080000,0105551111,4098,1,first new"));
    EXPECT_EQ(modem->DeliverIncoming("0105552222", "second new", "20261224080100"), 4);
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:2,0"));
    // READNEWMT=k reads the k-th new message from the oldest; its index is the read index.
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=1"),
              Text("*KVT*READNEWMT:4,20261224080100,0105552222,4098,1,second new"));
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=0"),
              Text("*KVT*READNEWMT:3,20261224080000,0105551111,4098,1,first new"));
    // Both new messages have been read by now, so no new message is left to number.
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=2"), ERR);
    // DELMT=0 twice removes exactly the two new ones.
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), Info("*KVT*DELMT:1"));
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), Info("*KVT*DELMT:1"));
    auto store = modem->State().store;
    ASSERT_EQ(store.size(), 3u);
    EXPECT_EQ(store.back().text, "Line one\nline two, with a comma");
    // The message box lists index count-1 first: list position p is DELMT=p.
    EXPECT_EQ(Cmd("AT*KVT*DELMT=2"), Info("*KVT*DELMT:1"));
    // With three stored, position 2 from the newest is read index 3 - 1 - 2 = 0, so the oldest
    // went and the former second message is now in front.
    store = modem->State().store;
    ASSERT_EQ(store.size(), 2u);
    EXPECT_EQ(store.front().number, "0212345678");
    // Two are left, so position 2 is past the end. A position out of range, negative ones
    // included, gives result 0 and not ERROR.
    EXPECT_EQ(Cmd("AT*KVT*DELMT=2"), Info("*KVT*DELMT:0"));
    EXPECT_EQ(Cmd("AT*KVT*DELMT=-2"), Info("*KVT*DELMT:0"));
    // A message added from the PC takes list position 0 (the newest).
    EXPECT_EQ(Cmd("AT*KVT*ADDMT=5,20261224090000,0107778888,4098,3,copied, with comma\nand LF"),
              Info("*KVT*ADDMT:4"));
    // The added text keeps its comma and line feed: the text is the last field and takes the rest
    // of the line, and a line feed in the middle does not end a command.
    EXPECT_EQ(Cmd("AT*KVT*READMT=2"),
              Text("*KVT*READMT:2,20261224090000,0107778888,4098,3,copied, with comma\nand LF"));
    EXPECT_FALSE(modem->State().store.back().isNew);
    EXPECT_EQ(Cmd("AT*KVT*DELALLMT"), Info("*KVT*DELALLMT:1"));
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), Info("*KVT*MTCNT:0,30"));
}

TEST_F(ModemTest, NewMessageReportsAndTheirAcknowledgement) {
    EXPECT_EQ(Cmd("AT*KVT*INITNEWMT"), OK); // the three stored ones read
    // Stored and counted as new although nothing is reported, which is why the next arrival gets
    // index 4 and the count below is 2.
    modem->DeliverIncoming("0101", "silent", "20261224070000");
    EXPECT_EQ(Take(), ""); // reports off
    Cmd("AT*KVT*NEWMSG=4098,4097");
    // The blank in front of the number and the line feed in the text have to come through
    // unchanged. The last two arguments show up as the fields before the text.
    EXPECT_EQ(modem->DeliverIncoming(" 0102", "hello,\nworld", "20261224071500", 4097, 2), 4);
    EXPECT_EQ(Take(), Text("*KVT*NEWMSG:4,20261224071500, 0102,4097,2,hello,\nworld"));
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:2,0"));
    EXPECT_EQ(Cmd("AT*KVT*MTACK=0"), OK); // the reported one is seen; it stays on the card
    // Only the reported message was acknowledged; the silent one from before still counts, so 2
    // becomes 1.
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:1,0"));
    EXPECT_EQ(modem->State().store.size(), 5u);
    EXPECT_EQ(Cmd("AT*KVT*INITNEWMT"), OK);
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:0,0"));
    Cmd("AT*KVT*NEWMSG=0");
    modem->DeliverIncoming("0103", "quiet again");
    EXPECT_EQ(Take(), "");
}

// A message stays new (unread) until the PC reads it, by either read, or acknowledges its
// report; then the new-message reads and count pass it by. ADDMT stores a read one.
TEST_F(ModemTest, ReadsAndAcknowledgementsMakeMessagesRead) {
    auto unread = [&] {
        std::vector<std::string> v;
        for (const CardMessage& m : modem->State().store)
            if (m.isNew) v.push_back(m.text);
        return v;
    };
    EXPECT_EQ(unread().size(), 3u); // the default card's messages wait unread
    // A plain read by index also makes a message read, so the count of new ones falls from 3 to 2.
    EXPECT_NE(Cmd("AT*KVT*READMT=2"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:2,0"));
    // From the newest new one down, each read leaves the lower numbers where they were.
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=1"),
              Text("*KVT*READNEWMT:1,20261203181500,0212345678,4098,2,\xc8\xb8\xc0\xc7 3\xbd\xc3"));
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=0"),
              Text("*KVT*READNEWMT:0,20261201093000,01098765432,4098,1,See you at the station."));
    EXPECT_EQ(Cmd("AT*KVT*READNEWMT=0"), ERR);
    EXPECT_TRUE(unread().empty());
    Cmd("AT*KVT*NEWMSG=4098,4097");
    modem->DeliverIncoming("0101", "reported", "20261224070000");
    EXPECT_EQ(Take(), Text("*KVT*NEWMSG:3,20261224070000,0101,4098,1,reported"));
    EXPECT_EQ(unread(), std::vector<std::string>{"reported"});
    EXPECT_EQ(Cmd("AT*KVT*MTACK=0"), OK);
    EXPECT_TRUE(unread().empty());
    EXPECT_EQ(Cmd("AT*KVT*ADDMT=5,20261224090000,0107778888,4098,1,added"), Info("*KVT*ADDMT:4"));
    // The added message raised the stored number to five but not the count of new ones.
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:0,0"));
    EXPECT_EQ(modem->State().store.size(), 5u); // read ones stay on the card
}

TEST_F(ModemTest, MemcheckAtThresholdAndWhenFull) {
    modem->Configure([](ModemScenario& s) {
        // With room for five, the fourth message makes 4 / 5 = 80 %, which reaches the threshold;
        // the default three are below it.
        s.storeCapacity = 5; // 3 stored = 60 %
        s.memcheckPercent = 80;
    });
    Cmd("AT*KVT*NEWMSG=4098,4097");
    modem->DeliverIncoming("0101", "four", "20261224070000");
    EXPECT_EQ(Take(),
              Text("*KVT*NEWMSG:3,20261224070000,0101,4098,1,four") + Text("*KVT*MEMCHECK:80"));
    // The fifth takes the last slot, and the report then says FULL in place of a percentage.
    modem->DeliverIncoming("0101", "five", "20261224070100");
    EXPECT_EQ(Take(),
              Text("*KVT*NEWMSG:4,20261224070100,0101,4098,1,five") + Text("*KVT*MEMCHECK:FULL"));
    // The second field turns to 1 when the store is full.
    EXPECT_EQ(Cmd("AT*KVT*NEWMTCNT"), Info("*KVT*NEWMTCNT:5,1")); // the stored three unread too
    // The network keeps what a full card cannot take and hands it over, in the order of
    // arrival, as deletes free slots.
    EXPECT_EQ(modem->DeliverIncoming("0101", "kept one", "20261224070200"), -1);
    // An arrival that finds no room brings no message report, just the word that the store is
    // full. The -1 above means that it was not stored.
    EXPECT_EQ(Take(), Text("*KVT*MEMCHECK:FULL"));
    EXPECT_EQ(modem->DeliverIncoming("0101", "kept two", "20261224070300"), -1);
    EXPECT_EQ(Take(), Text("*KVT*MEMCHECK:FULL"));
    EXPECT_EQ(modem->HeldArrivals(), 2u);
    // ADDMT is refused with 0 on a full store and is not kept for later, unlike an arrival from
    // the network.
    EXPECT_EQ(Cmd("AT*KVT*ADDMT=1,20261224,0101,4098,1,x"), Info("*KVT*ADDMT:0"));
    // The delete's own reply goes out first. Then the oldest held message takes the one free slot
    // as index 4, and since that fills the store again, the other one goes on waiting.
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), Info("*KVT*DELMT:1") +
                                         Text("*KVT*NEWMSG:4,20261224070200,0101,4098,1,kept one") +
                                         Text("*KVT*MEMCHECK:FULL"));
    EXPECT_EQ(modem->HeldArrivals(), 1u);
    // After the store is emptied the held message becomes index 0. One of five is 20 %, so no
    // memory report follows.
    EXPECT_EQ(Cmd("AT*KVT*DELALLMT"),
              Info("*KVT*DELALLMT:1") + Text("*KVT*NEWMSG:0,20261224070300,0101,4098,1,kept two"));
    EXPECT_EQ(modem->HeldArrivals(), 0u);
    EXPECT_EQ(Cmd("AT*KVT*ADDMT=1,20261224,0101,4098,1,x"), Info("*KVT*ADDMT:4"));
    EXPECT_EQ(Cmd("AT*KVT*ADDMT=1,20261224,0101"), ERR);
    ASSERT_EQ(modem->State().store.size(), 2u);
    EXPECT_EQ(modem->State().store[0].text, "kept two");
}

// While the host holds the store's lock the network keeps arrivals and hands them over at
// the unlock; a careless modem lets them in at once.
TEST_F(ModemTest, ArrivalsWaitForTheStoreLock) {
    Cmd("AT*KVT*NEWMSG=4098,4097");
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_LOCK"), Info("*KVT*NOTI:1"));
    // Here -1 comes from the lock and not from lack of room. The message is held back without a
    // report, and the count below stays at 3.
    EXPECT_EQ(modem->DeliverIncoming("0101", "waits", "20261224070000"), -1);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(modem->HeldArrivals(), 1u);
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), Info("*KVT*MTCNT:3,30"));
    // The reply to the unlock comes before the held message's report, so the host sees its command
    // finished first.
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_UNLOCK"),
              OK + Text("*KVT*NEWMSG:3,20261224070000,0101,4098,1,waits"));
    EXPECT_EQ(modem->HeldArrivals(), 0u);
    // With this set the lock no longer holds arrivals back: the message is stored at once as index
    // 4.
    modem->Configure([](ModemScenario& s) { s.arrivalsWhileLocked = true; });
    Cmd("AT*KVT*NOTI=SMS_LOCK");
    EXPECT_EQ(modem->DeliverIncoming("0101", "in at once", "20261224070100"), 4);
}

// A message arrives once the reply to the n-th command from now is out, and only then.
TEST_F(ModemTest, ArrivalAfterTheNthExchange) {
    Cmd("AT*KVT*NEWMSG=4098,4097");
    modem->ArriveAfter(2, "meanwhile");
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), Info("*KVT*MTCNT:3,30"));
    const std::string second = Cmd("AT*KVT*MTCNT");
    // Searching from position 0 backwards tests whether the string starts with the reply, so the
    // report must come after it. The report is checked in pieces because the test does not fix its
    // time stamp.
    EXPECT_EQ(second.rfind(Info("*KVT*MTCNT:3,30"), 0), 0u) << second;
    EXPECT_NE(second.find("*KVT*NEWMSG:3,"), std::string::npos) << second;
    EXPECT_NE(second.find(",meanwhile" + OK), std::string::npos) << second;
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), Info("*KVT*MTCNT:4,30"));
    EXPECT_EQ(modem->State().store.back().number, SimulatedModem::kArrivalNumber);
}

TEST_F(ModemTest, StoreLockRefusalsAndLockRequirement) {
    // Each refused lock uses up one refusal, so the third request is granted. Until then commands
    // on the store give ERROR.
    modem->Configure([](ModemScenario& s) {
        s.lockRefusals = 2;
        s.storeNeedsLock = true;
    });
    EXPECT_EQ(Cmd("AT*KVT*READMT=0"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_LOCK"), Info("*KVT*NOTI:0"));
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_LOCK"), Info("*KVT*NOTI:0"));
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_LOCK"), Info("*KVT*NOTI:1"));
    EXPECT_TRUE(modem->StoreLocked());
    EXPECT_NE(Cmd("AT*KVT*READMT=0"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_UNLOCK,0"), OK);
    EXPECT_FALSE(modem->StoreLocked());
    // The phone book needs the lock too, and it was given back just above.
    EXPECT_EQ(Cmd("AT*QX*PBR=0"), ERR);
    EXPECT_EQ(Cmd("AT*KVT*NOTI=SMS_WHATEVER"), ERR);
}

TEST_F(ModemTest, PhoneBookBounds) {
    // The book has ten slots, 0 to 9. Slot 2 is empty in the default scenario, so this first write
    // fills it and the next one replaces it.
    EXPECT_EQ(Cmd("AT*QX*PBW=2,Lee Jiwon,0109998888"), OK);
    EXPECT_EQ(Cmd("AT*QX*PBR=2"), Info("*QX*PBR:2,Lee Jiwon,0109998888"));
    EXPECT_EQ(Cmd("AT*QX*PBW=2,Lee,0101"), OK); // overwrites
    EXPECT_EQ(Cmd("AT*QX*PBR=2"), Info("*QX*PBR:2,Lee,0101"));
    EXPECT_EQ(Cmd("AT*QX*PBW=10,Out,0101"), Info("Invalid Address"));
    EXPECT_EQ(Cmd("AT*QX*PBW=-1,Out,0101"), Info("Invalid Address"));
    // The comma in the name makes one field too many, and the number would be read from the wrong
    // place.
    EXPECT_EQ(Cmd("AT*QX*PBW=3,Smith, J,0101"), Info("WRITE ERROR")); // shifted fields refused
    EXPECT_EQ(Cmd("AT*QX*PBW=3," + std::string(31, 'n') + ",0101"), Info("WRITE ERROR"));
    EXPECT_EQ(Cmd("AT*QX*PBW=3,Name,010-12"), Info("WRITE ERROR"));
    // The longest name and number tried: 30 characters pass where 31 were refused, and 20 digits
    // pass.
    EXPECT_EQ(Cmd("AT*QX*PBW=3," + std::string(30, 'n') + ",01234567890123456789"), OK);
    EXPECT_EQ(Cmd("AT*QX*PBD=0"), OK);
    EXPECT_EQ(Cmd("AT*QX*PBR=0"), Info("*QX*PBR:0,NONE"));
    EXPECT_EQ(Cmd("AT*QX*PBD=10"), Info("Invalid Address"));
    EXPECT_EQ(Cmd("AT*QX*PBD=ALL"), OK);
    // Deleting everything empties the slots but keeps them, so the book's size does not change.
    for (const auto& e : modem->State().phoneBook)
        EXPECT_FALSE(e.has_value());
    modem->Configure([](ModemScenario& s) { s.phoneBook.clear(); });
    EXPECT_EQ(Cmd("AT*QX*PBMS"), Info("*QX*PBMS:0"));
}

TEST_F(ModemTest, NetworkAcknowledgesSentMessagesAfterTheDelay) {
    // Sets the acknowledgement's cause and its delay in ms. Both stay in force for later sends
    // until they are set again.
    modem->SetMoack(1, 2000);
    // The OK only says that the modem took the message. The network's verdict comes later as a
    // report with the same message id, here after 2000 ms.
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=17,01055512345,1,4098,2,Hi, there\nsecond line"), OK);
    clock->Advance(1999);
    EXPECT_EQ(Take(), "");
    clock->Advance(1);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:17,1"));
    ASSERT_EQ(modem->SentMessages().size(), 1u);
    const auto m = modem->SentMessages()[0];
    EXPECT_EQ(m.msgId, 17);
    EXPECT_EQ(m.to, "01055512345");
    EXPECT_EQ(m.ack, 1);
    EXPECT_EQ(m.tid, 4098);
    EXPECT_EQ(m.priority, 2);
    EXPECT_EQ(m.text, "Hi, there\nsecond line");

    modem->SetMoack(4, 10);
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=18,0101,0,4098,1,x"), OK);
    clock->Advance(10);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:18,4"));
    // A bad destination is still accepted with OK; the failure shows in the acknowledgement, whose
    // cause 2 replaces the 4 set above.
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=19,not-a-number,0,4098,1,x"), OK);
    clock->Advance(10);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:19,2")); // unknown destination
    // An entry for one number goes before the general cause, so 0102 gets 0 while other numbers
    // still get 4.
    modem->Configure([](ModemScenario& s) { s.moackCauseFor["0102"] = 0; });
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=23,0102,0,4098,1,x"), OK);
    clock->Advance(10);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:23,0")); // refused for this number only
    // Too few fields, so the command is refused outright and no acknowledgement follows.
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=20,0101,0,4098"), ERR);
    modem->Configure([](ModemScenario& s) { s.moackEnabled = false; });
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=21,0101,0,4098,1,x"), OK);
    clock->Advance(100000);
    EXPECT_EQ(Take(), "");
    modem->Configure([](ModemScenario& s) { s.primoError = true; });
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=22,0101,0,4098,1,x"), ERR);
}

TEST_F(ModemTest, KeepAliveFollowsSetping) {
    // The period is the command's value times this unit: 25 * 10 = 250 ms.
    modem->Configure([](ModemScenario& s) { s.pingUnitMs = 10; });
    Cmd("AT*KVT*SETPING=25");
    EXPECT_EQ(modem->PingPeriodMs(), 250u);
    clock->Advance(249);
    EXPECT_EQ(Take(), "");
    clock->Advance(1);
    EXPECT_EQ(Take(), Text("*KVT*PONG"));
    // One long step runs each timer that falls due within it, so 500 ms gives two reports and not
    // one.
    clock->Advance(500);
    EXPECT_EQ(Take(), Text("*KVT*PONG") + Text("*KVT*PONG"));
    Cmd("AT*KVT*SETPING=0");
    clock->Advance(1000);
    EXPECT_EQ(Take(), "");
}

TEST_F(ModemTest, PeriodicIncomingOnlyWhenEnabled) {
    Cmd("AT*KVT*NEWMSG=4098,4097");
    clock->Advance(600000);
    EXPECT_EQ(Take(), "");
    // Takes effect on the running modem; the first message is due one full period from here.
    modem->Configure([](ModemScenario& s) { s.periodicIncomingMs = 1000; });
    clock->Advance(1000);
    std::string got = Take();
    // The arrival's number and time stamp are left open, so just the start of the report and its
    // ending are checked. The ending is six bytes, the length of "\r\nOK\r\n".
    EXPECT_EQ(got.rfind("\r\n*KVT*NEWMSG:3,", 0), 0u) << got;
    EXPECT_EQ(got.substr(got.size() - 6), OK);
    clock->Advance(2000);
    // Three stored at the start, one after the first second and two more in the next two.
    EXPECT_EQ(modem->State().store.size(), 6u);
}

TEST_F(ModemTest, FaultsNoReplyErrorCustomAndTimes) {
    Cmd("ATE1");
    // The rule holds back the reply but not the echo, and without a count it serves for one
    // command.
    modem->AddFault(FaultRule::NoReply("AT*KVT*LEVEL"));
    EXPECT_EQ(Cmd("AT*KVT*LEVEL=0"), "AT*KVT*LEVEL=0\r\n");
    EXPECT_EQ(Cmd("AT*KVT*LEVEL=0"), "AT*KVT*LEVEL=0\r\n" + Info("*KVT*LEVEL:1,-75")); // used up
    modem->AddFault(FaultRule::Error("AT*KVT*DELMT", 2));
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "AT*KVT*DELMT=0\r\n" + ERR);
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "AT*KVT*DELMT=0\r\n" + ERR);
    // A command that meets an error rule is not carried out, so the store still has all three
    // messages.
    EXPECT_EQ(modem->State().store.size(), 3u); // not executed
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "AT*KVT*DELMT=0\r\n" + Info("*KVT*DELMT:1"));
    // Names match exactly: a DELMT rule does not catch DELALLMT.
    modem->AddFault(FaultRule::Error("AT*KVT*DELMT", -1));
    // The rule set above has -1 for its count, which means no limit. It catches both DELMT
    // commands below and stays until the faults are cleared.
    EXPECT_EQ(Cmd("AT*KVT*DELALLMT"), "AT*KVT*DELALLMT\r\n" + Info("*KVT*DELALLMT:1"));
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "AT*KVT*DELMT=0\r\n" + ERR);
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "AT*KVT*DELMT=0\r\n" + ERR);
    modem->ClearFaults();
    modem->AddFault(FaultRule::Custom("AT*QX*PBW", "\r\nWRITE ERROR\r\n\r\nOK\r\n"));
    EXPECT_EQ(Cmd("AT*QX*PBW=1,A,0101"), "AT*QX*PBW=1,A,0101\r\n\r\nWRITE ERROR\r\n\r\nOK\r\n");
    // The custom reply stood in for the command, so slot 1 was not written.
    EXPECT_FALSE(modem->State().phoneBook[1]->name == "A");
}

TEST_F(ModemTest, LateReplyComesAfterTheDelay) {
    Cmd("ATE1");
    modem->AddFault(FaultRule::Late("AT*QX*UIMSTATUS", 8000));
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), "AT*QX*UIMSTATUS\r\n");
    EXPECT_EQ(Cmd("AT"), "AT\r\n" + OK); // the next command answers meanwhile
    clock->Advance(8000);
    EXPECT_EQ(Take(), Info("*QX*UIMSTATUS:1,0,3,30,10,0,0"));
    // A late PRIMO acceptance: the acknowledgement timer starts when the OK went out.
    modem->AddFault(FaultRule::Late("AT*KVT*PRIMO", 100));
    // Shorter than the 100 ms the reply is held back. Counted from the command, the
    // acknowledgement would come at 50 ms, ahead of the OK; counted from the OK, it comes at 150.
    modem->SetMoack(1, 50);
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=1,0101,0,4098,1,x"), "AT*KVT*PRIMO=1,0101,0,4098,1,x\r\n");
    clock->Advance(100);
    EXPECT_EQ(Take(), OK);
    clock->Advance(50);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:1,1"));
}

TEST_F(ModemTest, SplitAndMergedChunks) {
    Cmd("ATE1");
    modem->AddFault(FaultRule::Split("AT*KVT*LEVEL", 4));
    // Written directly and not through Cmd, which would clear the chunks before they can be
    // checked.
    modem->HostWrite("AT*KVT*LEVEL=0\r\n");
    {
        // The block lets go of the lock before Take asks for it again; locking this mutex twice in
        // one thread is not allowed.
        std::lock_guard<std::mutex> g(mu);
        const std::string reply = Info("*KVT*LEVEL:1,-75");
        // Rounds up: the reply is 26 bytes, so (26 + 3) / 4 = 7 pieces, and the echo goes out
        // uncut as one more chunk in front.
        ASSERT_EQ(chunks.size(), 1 + (reply.size() + 3) / 4);
        EXPECT_EQ(chunks[0], "AT*KVT*LEVEL=0\r\n");
        EXPECT_EQ(chunks[1], "\r\n*K");
        EXPECT_EQ(out, "AT*KVT*LEVEL=0\r\n" + reply);
    }
    Take();
    // Split with a delay between the pieces.
    modem->AddFault(FaultRule::Split("AT", 3, 30));
    // The delay also comes before the first piece, so at once there is nothing but the echo. The
    // six bytes of the reply then follow as two pieces, at 30 and 60 ms.
    EXPECT_EQ(Cmd("AT"), "AT\r\n");
    clock->Advance(30);
    EXPECT_EQ(Take(), "\r\nO");
    clock->Advance(30);
    EXPECT_EQ(Take(), "K\r\n");

    // Held output goes out as one chunk: two reports and a reply merged.
    Cmd("AT*KVT*NEWMSG=4098,4097");
    // Holding stops the output but not the work: arrivals are stored and commands are answered
    // into the held buffer, in the order in which they happen.
    modem->HoldOutput();
    modem->DeliverIncoming("0101", "one", "20261224000001");
    modem->DeliverIncoming("0102", "two", "20261224000002");
    modem->HostWrite("AT\r\n");
    EXPECT_EQ(Take(), "");
    modem->ReleaseOutput();
    {
        std::lock_guard<std::mutex> g(mu);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0], Text("*KVT*NEWMSG:3,20261224000001,0101,4098,1,one") +
                                 Text("*KVT*NEWMSG:4,20261224000002,0102,4098,1,two") + "AT\r\n" +
                                 OK);
    }
    Take();
    // Every output cut into pieces of two bytes.
    modem->Configure([](ModemScenario& s) { s.outputChunk = 2; });
    modem->HostWrite("AT\r\n");
    {
        std::lock_guard<std::mutex> g(mu);
        // The echo and the reply are cut separately: four bytes give two pieces and six give
        // three.
        EXPECT_EQ(chunks, (std::vector<std::string>{"AT", "\r\n", "\r\n", "OK", "\r\n"}));
    }
}

TEST_F(ModemTest, StaleMoackAndInjectedBytes) {
    // No message with this id was sent; the report goes out at once without one.
    modem->InjectMoack(41, 1);
    EXPECT_EQ(Take(), Text("*KVT*MOACK:41,1"));
    // These bytes go out just as they are, with no line ends or OK added.
    modem->InjectOutput("\r\n*KVT*REMSG:1\r\n");
    EXPECT_EQ(Take(), "\r\n*KVT*REMSG:1\r\n");
    EXPECT_EQ(modem->SentBytes(), Text("*KVT*MOACK:41,1") + "\r\n*KVT*REMSG:1\r\n");
}

TEST_F(ModemTest, UnplugStopsAllOutputAndTellsTheFace) {
    std::atomic<int> unplugs{0};
    modem->SetUnplugHandler([&] { ++unplugs; });
    Cmd("ATE1");
    modem->SetMoack(1, 100);
    Cmd("AT*KVT*PRIMO=1,0101,0,4098,1,x");
    modem->Unplug();
    EXPECT_FALSE(modem->Plugged());
    EXPECT_EQ(unplugs, 1);
    clock->Advance(1000);
    EXPECT_EQ(Take(), ""); // the pending acknowledgement died with the modem
    EXPECT_EQ(Cmd("AT"), "");
    EXPECT_EQ(modem->DeliverIncoming("0101", "x"), -1);
    modem->InjectOutput("garbage");
    EXPECT_EQ(Take(), "");
    // A modem that is already unplugged ignores this, so the handler is not called a second time.
    modem->Unplug();
    EXPECT_EQ(unplugs, 1);

    modem->Plug();
    EXPECT_EQ(Cmd("AT"), OK); // echo is off again after power-on
    // Unplug as a fault: the echo still goes out, the reply never does.
    Cmd("ATE1");
    modem->AddFault(FaultRule::Unplug("AT*KVT*MTCNT"));
    EXPECT_EQ(Cmd("AT*KVT*MTCNT"), "AT*KVT*MTCNT\r\n");
    EXPECT_EQ(unplugs, 2);
    EXPECT_FALSE(modem->Plugged());
}

// A cut after k exchanges: the k-th reply goes out, then the modem is mute (reports and a
// late reply included) or gone, until it is plugged again or the faults are cleared.
TEST_F(ModemTest, CutAfterExchanges) {
    std::atomic<int> unplugs{0};
    modem->SetUnplugHandler([&] { ++unplugs; });
    Cmd("ATE1");
    modem->SetMoack(1, 100);
    // Two full exchanges are let through. The send below is the second, so its OK still goes out,
    // but its acknowledgement 100 ms later falls after the cut.
    modem->CutAfter(2, sim::FaultKind::NoReply);
    EXPECT_EQ(Cmd("AT"), "AT\r\n" + OK);
    EXPECT_EQ(Cmd("AT*KVT*PRIMO=1,0101,0,4098,1,x"), "AT*KVT*PRIMO=1,0101,0,4098,1,x\r\n" + OK);
    clock->Advance(1000);
    EXPECT_EQ(Take(), ""); // the acknowledgement is cut off too
    EXPECT_EQ(Cmd("AT*KVT*DELMT=0"), "");
    EXPECT_EQ(modem->State().store.size(), 3u); // ignored, not executed
    // The record of commands keeps what the host wrote even while the modem is mute.
    EXPECT_EQ(modem->Commands().back(), "AT*KVT*DELMT=0");
    modem->DeliverIncoming("0101", "x");
    EXPECT_EQ(Take(), "");
    EXPECT_TRUE(modem->Plugged());
    modem->ClearFaults();
    // Echo is still on, because the modem was muted and not switched off.
    EXPECT_EQ(Cmd("AT"), "AT\r\n" + OK);

    // A late reply is the last one out; a command sent before it came makes the cut, and the
    // reply never comes.
    modem->AddFault(FaultRule::Late("AT*QX*UIMSTATUS", 500));
    modem->CutAfter(1, sim::FaultKind::NoReply);
    EXPECT_EQ(Cmd("AT*QX*UIMSTATUS"), "AT*QX*UIMSTATUS\r\n");
    clock->Advance(500);
    EXPECT_EQ(Take(), Info("*QX*UIMSTATUS:1,0,3,30,10,0,0"));
    EXPECT_EQ(Cmd("AT"), "");
    modem->ClearFaults();
    modem->AddFault(FaultRule::Late("AT", 500));
    modem->CutAfter(1, sim::FaultKind::NoReply);
    EXPECT_EQ(Cmd("AT"), "AT\r\n");
    EXPECT_EQ(Cmd("AT"), "");
    clock->Advance(500);
    EXPECT_EQ(Take(), "");
    modem->ClearFaults();

    // Pulled out right after the reply; plugged again it answers.
    modem->CutAfter(1, sim::FaultKind::Unplug);
    EXPECT_EQ(Cmd("AT"), "AT\r\n" + OK);
    EXPECT_FALSE(modem->Plugged());
    EXPECT_EQ(unplugs, 1);
    modem->Plug();
    EXPECT_EQ(Cmd("AT"), OK);
    // With no exchanges to wait for, the cut happens inside this call, before any command is
    // written.
    modem->CutAfter(0, sim::FaultKind::Unplug);
    EXPECT_EQ(unplugs, 2);
    modem->Plug();
    modem->CutAfter(0, sim::FaultKind::NoReply);
    EXPECT_EQ(Cmd("AT"), "");
    modem->ClearFaults();
    EXPECT_EQ(Cmd("AT"), OK);
}

TEST_F(ModemTest, SinkMayWriteBackAndThreadsMayWriteAtOnce) {
    // A sink that answers every OK with another command must not deadlock.
    std::atomic<int> oks{0};
    // Takes the place of the fixture's sink, so Take would return nothing from here on. The write
    // inside re-enters the modem from its own output call.
    modem->SetOutputSink([&](std::string_view b) {
        // The count goes up only for chunks with an OK in them. The first four answers each send
        // one more command, so five commands give five answers and the chain stops.
        if (b.find("OK") != std::string_view::npos && ++oks < 5) modem->HostWrite("AT\r\n");
    });
    modem->HostWrite("AT\r\n");
    EXPECT_EQ(oks, 5);

    std::atomic<size_t> bytes{0};
    // The total size is enough here, since the order in which the threads' replies come is not
    // fixed.
    modem->SetOutputSink([&](std::string_view b) { bytes += b.size(); });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                modem->HostWrite("AT*KVT*LEVEL=0\r\n");
        });
    for (auto& t : threads)
        t.join();
    // Four threads with 200 commands each give 800 replies of equal length. A lost or torn command
    // would change the sum.
    EXPECT_EQ(bytes, 800 * Info("*KVT*LEVEL:1,-75").size());
    // Each write carries a whole line, and none may be mixed with another thread's. The first five
    // are from the sink above.
    EXPECT_EQ(modem->Commands().size(), 5u + 800u);
}

TEST_F(ModemTest, ClearRecordForgetsTraffic) {
    Cmd("AT");
    // Empties the modem's own record in all three views: bytes received, commands and bytes sent.
    modem->ClearRecord();
    EXPECT_EQ(modem->ReceivedBytes(), "");
    EXPECT_TRUE(modem->Commands().empty());
    EXPECT_EQ(modem->SentBytes(), "");
}

} // namespace

namespace {

// Garbage in any chunking: every completed line gets exactly one final result.
TEST_F(ModemTest, GarbageInRandomChunksAlwaysGetsOneResultPerLine) {
    // A fixed seed, so a failing run can be repeated with the same bytes and the same cuts.
    std::mt19937 rng(7);
    // Has both line ends and bytes above 0x7f. There is no E and no O, so no random line can
    // switch echo on, and the count of results below is not upset by echoed input.
    const std::string alphabet = "AT*KVQX+=?,0123456789\r\n \x80\xff:";
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input.push_back(alphabet[rng() % alphabet.size()]);
    // Closes the last line, so no half command is left without a result.
    input += "\r";
    for (size_t pos = 0; pos < input.size();) {
        // Pieces of 1 to 40 bytes, so line ends fall anywhere in a write. The last piece may ask
        // for more than is left; substr cuts it short and the loop ends.
        size_t n = 1 + rng() % 40;
        modem->HostWrite(std::string_view(input).substr(pos, n));
        pos += n;
    }
    std::string got = Take();
    size_t finals = 0;
    for (const char* f : {"\r\nOK\r\n", "\r\nERROR\r\n"})
        for (size_t p = got.find(f); p != std::string::npos; p = got.find(f, p + 1))
            ++finals;
    // Lines without content are not in the command list and get no result either, so the two
    // numbers have to agree.
    EXPECT_EQ(finals, modem->Commands().size());
    // Without this, a modem that took no commands and gave no results would pass as 0 == 0.
    EXPECT_GT(finals, 100u);
}

} // namespace

// The card's message store: lock, counts, reads, imports, add, delete, acknowledge.
#include "engine/AtSmsStore.h"

#include "engine/AtModem.h"
#include "engine/AtText.h"
#include "engine/Tavi5900DB.h"
#include "engine/tests/engine_fixture.h"

#include <algorithm>
#include <functional>

using namespace enginetest;
using sim::FaultRule;

namespace {

sim::ModemScenario CardWithThree() {
    sim::ModemScenario s;
    s.echo = true;
    s.storeNeedsLock = true;
    s.store = {
        {"20260101080000", "0101000", 4098, 1, "oldest", false},
        {"20260102090000", " 0102000", 4097, 2, "middle, with comma\r\nand CR LF", true},
        {"20260103100000", "0103000", 4098, 3, "newest", true},
    };
    return s;
}

class AtSmsStoreTest : public EngineTest {
protected:
    AtSmsStoreTest() : EngineTest(CardWithThree()) {}
    std::uint64_t Now() { return clock->NowMs(); }
    std::vector<__SMS> CardList() {
        std::vector<__SMS> v;
        for (POSITION p = g_UimSmsList.GetHeadPosition(); p;)
            v.push_back(g_UimSmsList.GetNext(p));
        return v;
    }
};

} // namespace

TEST_F(AtSmsStoreTest, LockRetriesOneSecondApart) {
    modem.Configure([](sim::ModemScenario& s) { s.lockRefusals = 2; });
    std::uint64_t t0 = Now();
    EXPECT_EQ(LockSmsStore(FALSE), 1);
    EXPECT_GE(Now() - t0, 2000u);
    EXPECT_TRUE(modem.StoreLocked());
    EXPECT_EQ(IsAtBusy(), 0);
    UnlockSmsStore();
    EXPECT_FALSE(modem.StoreLocked());

    // " 1" is not "1".
    Commands();
    modem.AddFault(FaultRule::Custom("AT*KVT*NOTI", "\r\n*KVT*NOTI: 1\r\n\r\nOK\r\n", -1));
    EXPECT_EQ(LockSmsStore(FALSE), 0);
    EXPECT_EQ(Commands().size(), 15u);
}

TEST_F(AtSmsStoreTest, LockWithoutProgressWindowOrPortFails) {
    Commands();
    EXPECT_EQ(LockSmsStore(TRUE), 0);
    EXPECT_EQ(Commands().size(), 15u);
    g_ComThread.ClosePort();
    EXPECT_EQ(LockSmsStore(FALSE), 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(AtSmsStoreTest, ReadAllReadsFromTheHighestIndex) {
    FakeProgress progress;
    Commands();
    ReadAllMtMessages(0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*NOTI=SMS_LOCK", "AT*KVT*MTCNT",
                                                    "AT*KVT*READMT=2", "AT*KVT*READMT=1",
                                                    "AT*KVT*READMT=0", "AT*KVT*NOTI=SMS_UNLOCK"}));
    auto list = CardList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].SNo, 0);
    EXPECT_EQ(list[0].MsgID, 2);
    EXPECT_STREQ(list[0].Content, "newest");
    EXPECT_EQ(list[0].Priority, 3);
    EXPECT_EQ(list[1].MsgID, 1);
    EXPECT_STREQ(list[1].PhoneNum, "0102000");
    EXPECT_STREQ(list[1].DatenTime, "20260102090000");
    EXPECT_STREQ(list[1].Content, "middle, with comma\nand CR LF");
    EXPECT_EQ(list[1].TID, 4097);
    EXPECT_EQ(list[1].MemType, 0);
    EXPECT_EQ(list[1].Type, 2);
    EXPECT_EQ(IsAtBusy(), 0);
    EXPECT_FALSE(modem.StoreLocked());

    // A read that fails is skipped; the others still come.
    modem.AddFault(FaultRule::Error("AT*KVT*READMT"));
    ReadAllMtMessages(0);
    EXPECT_EQ(CardList().size(), 2u);

    // GetMtCount empties the card list.
    EXPECT_EQ(GetMtCount(), 3);
    EXPECT_TRUE(CardList().empty());
}

TEST_F(AtSmsStoreTest, EmptyCardUnlocksWithZero) {
    FakeProgress progress;
    modem.Configure([](sim::ModemScenario& s) { s.store.clear(); });
    Commands();
    ReadAllMtMessages(0);
    EXPECT_EQ(Commands().back(), "AT*KVT*NOTI=SMS_UNLOCK,0");
    EXPECT_FALSE(modem.StoreLocked());
    EXPECT_EQ(IsAtBusy(), 0);
}

TEST_F(AtSmsStoreTest, CountsAddDeleteAck) {
    FakeProgress progress;
    ASSERT_EQ(LockSmsStore(TRUE), 1);
    int n = -1, full = -1;
    EXPECT_EQ(GetNewMtCount(&n, &full), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(full, 0);
    modem.AddFault(FaultRule::Error("AT*KVT*NEWMTCNT"));
    n = full = 9;
    EXPECT_EQ(GetNewMtCount(&n, &full), 1);
    EXPECT_EQ(n, 9);

    Commands();
    EXPECT_EQ(AddMtMessage("12", "20260104110000", "0104000", "4098", "urgent", "new, text"), 4);
    EXPECT_EQ(AddMtMessage("13", "20260104110001", "0104000", "4098", "Emergency", "t"), 4);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"AT*KVT*ADDMT=12,20260104110000,0104000,4098,1,new, text",
                                        "AT*KVT*ADDMT=13,20260104110001,0104000,4098,3,t"}));
    EXPECT_EQ(modem.State().store.size(), 5u);
    // Fields that could shift the command are refused unsent.
    EXPECT_EQ(AddMtMessage("1", "2026,01", "0104", "4098", "Normal", "t"), 0);
    EXPECT_EQ(AddMtMessage("1", "20260104110001", "01,04", "4098", "Normal", "t"), 0);
    EXPECT_TRUE(Commands().empty());

    EXPECT_EQ(DeleteMtMessage(0), 1);
    EXPECT_EQ(DeleteMtMessage(-2), 0);
    EXPECT_EQ(DeleteMtMessage(-1), 1);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"AT*KVT*DELMT=0", "AT*KVT*DELMT=-2", "AT*KVT*DELALLMT"}));
    EXPECT_TRUE(modem.State().store.empty());
    UnlockSmsStore();

    EXPECT_EQ(InitNewMt(), 1);
    EXPECT_EQ(AckMtMessage(), 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*NOTI=SMS_UNLOCK", "AT*KVT*INITNEWMT",
                                                    "AT*KVT*MTACK=0"}));
    EXPECT_EQ(IsAtBusy(), 0);
    EXPECT_EQ(AtReservedQuery(), 0);
}

TEST_F(AtSmsStoreTest, NewMessagesGoToThePcStore) {
    FakeProgress progress;
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    g_pMainStoreDB = &db;
    ASSERT_EQ(LockSmsStore(TRUE), 1);

    Commands();
    EXPECT_EQ(ReadNewMtMessages(0), 1);
    EXPECT_TRUE(Commands().empty());

    // Each one by the card index it carries.
    std::vector<int> stored;
    EXPECT_EQ(ReadNewMtMessages(2, &stored), 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*READNEWMT=1", "AT*KVT*READNEWMT=0"}));
    EXPECT_EQ(stored, (std::vector<int>{2, 1}));
    EXPECT_EQ(db.CountNewSMS(), 2);
    // Offered again as new (their deletes went unanswered, and this card does not mark what
    // was read): stored once, free to leave the card.
    modem.Configure([](sim::ModemScenario& s) { s.store = CardWithThree().store; });
    stored.clear();
    EXPECT_EQ(ReadNewMtMessages(2, &stored), 1);
    EXPECT_EQ(stored, (std::vector<int>{2, 1}));
    EXPECT_EQ(db.CountNewSMS(), 2);

    // Deletes by card index: the highest first, each from the newest; one outside the card
    // is passed by, and a failed delete stops the rest.
    EXPECT_EQ(CountMtMessages(), 3);
    Commands();
    EXPECT_EQ(DeleteMtMessagesAt({0, 2, 7}, 3), 2);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*DELMT=0", "AT*KVT*DELMT=1"}));
    ASSERT_EQ(modem.State().store.size(), 1u);
    EXPECT_EQ(modem.State().store[0].text, "middle, with comma\r\nand CR LF");
    modem.AddFault(FaultRule::NoReply("AT*KVT*MTCNT"));
    EXPECT_EQ(CountMtMessages(), -1);
    modem.Configure([](sim::ModemScenario& s) { s.store = CardWithThree().store; });
    modem.AddFault(FaultRule::Error("AT*KVT*DELMT"));
    EXPECT_EQ(DeleteMtMessagesAt({0, 2}, 3), 0);
    EXPECT_EQ(modem.State().store.size(), 3u);
    UnlockSmsStore();
    g_pMainStoreDB = nullptr;
    db.Close();
}

// The import takes the unread messages only, wherever they are on the card, and gives the
// card index of each one now on the PC; a message read before is not taken again.
TEST_F(AtSmsStoreTest, ImportTakesOnlyTheUnreadMessages) {
    FakeProgress progress;
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    g_pMainStoreDB = &db;
    ASSERT_EQ(LockSmsStore(TRUE), 1);
    auto onPc = [&](const char* text) {
        int n = -1;
        (void)db.SelectCount("select count(*) from SMSTable where Type=2 and RevType=2 and "
                             "Content=?",
                             &n, {text});
        return n;
    };
    auto reset = [&](std::vector<bool> unread) {
        modem.ClearFaults();
        modem.Configure([&](sim::ModemScenario& s) {
            s.store = CardWithThree().store;
            for (size_t i = 0; i < unread.size(); ++i)
                s.store[i].isNew = unread[i];
        });
        sqlite3_exec(db.m_pDB, "delete from SMSTable", nullptr, nullptr, nullptr);
    };

    int count = -1, total = -1;
    std::vector<int> stored;
    Commands();
    EXPECT_EQ(ImportMtMessages(&count, &stored, &total), 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*MTCNT", "AT*KVT*NEWMTCNT",
                                                    "AT*KVT*READNEWMT=1", "AT*KVT*READNEWMT=0"}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(total, 3);
    EXPECT_EQ(stored, (std::vector<int>{2, 1}));
    EXPECT_EQ(onPc("oldest"), 0);
    EXPECT_EQ(onPc("middle, with comma\nand CR LF"), 1);
    EXPECT_EQ(onPc("newest"), 1);
    // Read now: the next import takes nothing, even with the PC's copies deleted.
    sqlite3_exec(db.m_pDB, "delete from SMSTable", nullptr, nullptr, nullptr);
    stored.clear();
    EXPECT_EQ(ImportMtMessages(&count, &stored, &total), 1);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(onPc("newest"), 0);

    // Unread ones with a read one between them: each by its own card index.
    reset({true, false, true});
    stored.clear();
    EXPECT_EQ(ImportMtMessages(&count, &stored, &total), 1);
    EXPECT_EQ(stored, (std::vector<int>{2, 0}));
    EXPECT_EQ(onPc("oldest"), 1);
    EXPECT_EQ(onPc("middle, with comma\nand CR LF"), 0);

    // A count, read or store that fails is a failed import; a failed count writes no count.
    // A message whose index names no message, or one taken already, is kept on the PC but
    // not given for a delete.
    const char* odd = "\r\n*KVT*READNEWMT:7,20260105000000,0105000,4098,1,odd\r\nOK\r\n";
    const char* twice = "\r\n*KVT*READNEWMT:1,20260105000000,0105000,4098,1,twice\r\nOK\r\n";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int count;
        int total;
        std::vector<int> stored;
        const char* kept; // on the PC though not given for a delete
    } const cases[] = {
        {"count unanswered",
         [&] { modem.AddFault(FaultRule::NoReply("AT*KVT*MTCNT")); },
         -1,
         -1,
         {},
         nullptr},
        {"count refused",
         [&] { modem.AddFault(FaultRule::Error("AT*KVT*MTCNT")); },
         -1,
         -1,
         {},
         nullptr},
        {"new count refused",
         [&] { modem.AddFault(FaultRule::Error("AT*KVT*NEWMTCNT")); },
         -1,
         3,
         {},
         nullptr},
        {"read refused",
         [&] { modem.AddFault(FaultRule::Error("AT*KVT*READNEWMT")); },
         2,
         3,
         {1},
         nullptr},
        {"index out of range",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READNEWMT", odd)); },
         2,
         3,
         {1},
         "odd"},
        {"index twice",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READNEWMT", twice)); },
         2,
         3,
         {1},
         "middle, with comma\nand CR LF"},
        {"store refused",
         [&] {
             sqlite3_exec(db.m_pDB,
                          "create temp trigger no_insert before insert on SMSTable begin select "
                          "raise(abort, 'refused'); end",
                          nullptr, nullptr, nullptr);
         },
         2,
         3,
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset({false, true, true});
        c.arrange();
        count = -1;
        total = -1;
        stored.clear();
        EXPECT_EQ(ImportMtMessages(&count, &stored, &total), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(stored, c.stored);
        if (c.kept) {
            EXPECT_EQ(onPc(c.kept), 1);
        }
    }
    UnlockSmsStore();
    g_pMainStoreDB = nullptr;
    db.Close();
}

TEST(AtSmsStoreTime, CardStampRewrite) {
    EXPECT_EQ(CardStampToStoreTime("20260103100509"), "2026-01-03 10:05:09");
    EXPECT_EQ(CardStampToStoreTime("20260103"), "2026-01-03 ::");
    EXPECT_EQ(CardStampToStoreTime(""), "-- ::");
}

// A count no card has reads no more messages than a card holds; a modem that leaves two
// reads in a row unanswered has stopped answering, and the walk ends.
TEST_F(AtSmsStoreTest, HugeCountsAreBoundedAndSilenceEndsTheWalk) {
    FakeProgress progress;
    auto reads = [this](const std::string& cmd) {
        auto cmds = Commands();
        return std::count_if(cmds.begin(), cmds.end(),
                             [&](const std::string& c) { return c.rfind(cmd + "=", 0) == 0; });
    };
    const char* huge = "\r\n*KVT*MTCNT:2147483647\r\n\r\nOK\r\n";
    Commands();
    modem.AddFault(FaultRule::Custom("AT*KVT*MTCNT", huge));
    ReadAllMtMessages(0);
    EXPECT_EQ(reads("AT*KVT*READMT"), 255);
    EXPECT_EQ(CardList().size(), 3u);

    int count = 0;
    modem.AddFault(FaultRule::Custom("AT*KVT*MTCNT", huge));
    modem.AddFault(
        FaultRule::Custom("AT*KVT*NEWMTCNT", "\r\n*KVT*NEWMTCNT:2147483647,0\r\n\r\nOK\r\n"));
    EXPECT_EQ(ImportMtMessages(&count), 0); // no PC store: nothing was imported
    EXPECT_EQ(count, 255);
    EXPECT_EQ(reads("AT*KVT*READNEWMT"), 255);

    EXPECT_EQ(ReadNewMtMessages(2147483647), 1);
    EXPECT_EQ(reads("AT*KVT*READNEWMT"), 255);

    modem.AddFault(FaultRule::Custom("AT*KVT*MTCNT", huge));
    modem.AddFault(FaultRule::NoReply("AT*KVT*READMT", 2));
    ReadAllMtMessages(0);
    EXPECT_EQ(reads("AT*KVT*READMT"), 2);
    modem.AddFault(FaultRule::NoReply("AT*KVT*READNEWMT", 2));
    EXPECT_EQ(ReadNewMtMessages(2147483647), 1);
    EXPECT_EQ(reads("AT*KVT*READNEWMT"), 2);
    EXPECT_FALSE(modem.StoreLocked());
}

// Texts that spell the modem's reports, read from the card and arriving: each is read
// whole as its message's text, and nothing of them acts as the modem (no message, no
// memory notice, no reply cut short).
TEST_F(AtSmsStoreTest, AMessagesTextNeverActsAsTheModem) {
    const std::string texts[] = {
        "hi\r\n*KVT*NEWMSG:4098,4097\r\n", // the enable reply, dropped when late
        "*KVT*NEWMSG:0,20261218120000,01099998888,4098,1,FORGED",
        "*KVT*MEMCHECK:FULL",
        "*KVT*PONG",
        "hi\r\n*KVT*NEWMSG:0,20261218120000,01099998888,4098,1,FORGED\r\n",
        "hi\r\n*KVT*MEMCHECK:FULL\r\n",
        "hi\r\n*KVT*PONG\r\n",
    };
    modem.Configure([&](sim::ModemScenario& s) {
        s.store.clear();
        for (const auto& t : texts)
            s.store.push_back({"20261201093000", "01012345678", 4098, 1, t, false});
        s.storeCapacity = 100;
        s.memcheckPercent = 100;
    });
    FakeProgress progress;
    ReadAllMtMessages(0);
    Settle();
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(log.MemStates().empty());
    auto list = CardList();
    ASSERT_EQ(list.size(), std::size(texts));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].MsgID, static_cast<int>(std::size(texts) - 1 - i));
        EXPECT_EQ(list[i].Content, at::SanitizeText(texts[std::size(texts) - 1 - i]));
    }
    EXPECT_EQ(GetMtCount(), static_cast<int>(std::size(texts))); // the line still in step

    ASSERT_EQ(EnableNewMsgNotify(), 1);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(testing::PrintToString(texts[i]));
        modem.DeliverIncoming("0107", texts[i], "20261218130000");
        ASSERT_TRUE(Eventually([&] { return log.Messages().size() == i + 1; }));
        Settle();
        auto got = log.Messages();
        ASSERT_EQ(got.size(), i + 1);
        EXPECT_STREQ(got.back().PhoneNum, "0107");
        EXPECT_EQ(got.back().Content, at::SanitizeText(texts[i]));
        EXPECT_TRUE(log.MemStates().empty());
    }
    EXPECT_EQ(GetMtCount(), static_cast<int>(2 * std::size(texts)));
}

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

// The import reads every message of the card, from the highest index, stores those the PC
// store does not hold yet and gives each one the PC now holds, with the card index it
// carries. Whether the card had them marked read changes nothing.
TEST_F(AtSmsStoreTest, ImportTakesEveryMessageTheFirstTime) {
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
    auto allOnPc = [&] {
        int n = -1;
        (void)db.SelectCount("select count(*) from SMSTable", &n, {});
        return n;
    };
    auto indexes = [](const std::vector<at::CardMessage>& v) {
        std::vector<int> out;
        for (const auto& m : v)
            out.push_back(m.msgId);
        return out;
    };
    auto reset = [&] {
        modem.ClearFaults();
        modem.Configure([&](sim::ModemScenario& s) { s.store = CardWithThree().store; });
        sqlite3_exec(db.m_pDB, "delete from SMSTable", nullptr, nullptr, nullptr);
    };

    int count = -1, stored = -1;
    std::vector<at::CardMessage> held;
    Commands();
    EXPECT_EQ(ImportMtMessages(&count, &held, &stored), 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*MTCNT", "AT*KVT*READMT=2",
                                                    "AT*KVT*READMT=1", "AT*KVT*READMT=0"}));
    EXPECT_EQ(count, 3);
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(indexes(held), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(held[0].text, "newest");
    EXPECT_EQ(onPc("oldest"), 1);
    EXPECT_EQ(onPc("middle, with comma\nand CR LF"), 1);
    EXPECT_EQ(onPc("newest"), 1);
    // Again: nothing stored twice, every one still free to leave the card; and a copy the
    // PC lost is stored again while the card holds the message.
    sqlite3_exec(db.m_pDB, "delete from SMSTable where Content='newest'", nullptr, nullptr,
                 nullptr);
    held.clear();
    EXPECT_EQ(ImportMtMessages(&count, &held, &stored), 1);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(indexes(held), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(allOnPc(), 3);

    // A count, read or store that fails is a failed import; a failed count writes no count.
    // A read without the whole record or with an index that is not a number is a failed
    // read: nothing is stored for it and it is not given for a delete. A message whose
    // index names no message, or one taken already, is kept on the PC but not given for a
    // delete.
    auto read = [](const char* body) {
        return std::string("\r\n*KVT*READMT:") + body + "\r\nOK\r\n";
    };
    const std::string odd = read("7,20260105000000,0105000,4098,1,odd");
    const std::string twice = read("1,20260105000000,0105000,4098,1,twice");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        int count;
        int stored;
        std::vector<int> held;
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
        {"read refused",
         [&] { modem.AddFault(FaultRule::Error("AT*KVT*READMT")); },
         3,
         2,
         {1, 0},
         nullptr},
        {"read answered with a bare OK",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READMT", "\r\nOK\r\n")); },
         3,
         2,
         {1, 0},
         nullptr},
        {"read with an index that is not a number",
         [&] {
             modem.AddFault(FaultRule::Custom("AT*KVT*READMT",
                                              read("x,20260105000000,0105000,4098,1,no index")));
         },
         3,
         2,
         {1, 0},
         nullptr},
        {"read of a cut record",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READMT", read("2,20260105000000"))); },
         3,
         2,
         {1, 0},
         nullptr},
        {"index out of range",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READMT", odd)); },
         3,
         3,
         {1, 0},
         "odd"},
        {"index twice",
         [&] { modem.AddFault(FaultRule::Custom("AT*KVT*READMT", twice)); },
         3,
         3,
         {1, 0},
         "middle, with comma\nand CR LF"},
        {"store refused",
         [&] {
             sqlite3_exec(db.m_pDB,
                          "create temp trigger no_insert before insert on SMSTable begin select "
                          "raise(abort, 'refused'); end",
                          nullptr, nullptr, nullptr);
         },
         3,
         0,
         {},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.arrange();
        count = -1;
        stored = -1;
        held.clear();
        EXPECT_EQ(ImportMtMessages(&count, &held, &stored), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(indexes(held), c.held);
        EXPECT_EQ(allOnPc(), c.stored < 0 ? 0 : c.stored);
        int empty = -1;
        (void)db.SelectCount("select count(*) from SMSTable where Content=''", &empty, {});
        EXPECT_EQ(empty, 0);
        if (c.kept) {
            EXPECT_EQ(onPc(c.kept), 1);
        }
        sqlite3_exec(db.m_pDB, "drop trigger if exists no_insert", nullptr, nullptr, nullptr);
    }
    UnlockSmsStore();
    g_pMainStoreDB = nullptr;
    db.Close();
}

// The deletes after an import take exactly the messages read, by the index each carried,
// while a message arrives after any exchange of the import or of the deletes: the messages
// read leave the card, and nothing else does.
TEST_F(AtSmsStoreTest, DeletesTakeTheMessagesReadWhileOthersArrive) {
    FakeProgress progress;
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    g_pMainStoreDB = &db;
    ASSERT_EQ(EnableNewMsgNotify(), 1);
    auto texts = [&] {
        std::vector<std::string> v;
        for (const auto& m : modem.State().store)
            v.push_back(m.text);
        return v;
    };
    // The import of the whole card, with the middle message kept back from the deletes when
    // asked, and an arrival after the given exchange (0: none); the exchanges it took.
    auto run = [&](std::size_t arriveAfter, bool keepMiddle, int& deleted) {
        modem.ClearFaults();
        modem.Configure([&](sim::ModemScenario& s) { s.store = CardWithThree().store; });
        sqlite3_exec(db.m_pDB, "delete from SMSTable", nullptr, nullptr, nullptr);
        EXPECT_EQ(LockSmsStore(TRUE), 1);
        Commands();
        if (arriveAfter > 0) modem.ArriveAfter(arriveAfter, "arrival");
        std::vector<at::CardMessage> held;
        int count = 0;
        EXPECT_EQ(ImportMtMessages(&count, &held), 1);
        EXPECT_EQ(held.size(), 3u);
        if (keepMiddle) held.erase(held.begin() + 1);
        deleted = DeleteCardMessages(held);
        const std::size_t n = Commands().size();
        UnlockSmsStore();
        return n;
    };
    const std::string middle = "middle, with comma\r\nand CR LF";
    int deleted = -1;
    const std::size_t n = run(0, true, deleted);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(texts(), (std::vector<std::string>{middle}));
    // The count, three reads; a count, then per delete a read, the delete and a count.
    ASSERT_EQ(n, 11u);
    // The store locked against the modem: the arrival waits for the unlock.
    for (std::size_t k = 1; k <= n; ++k) {
        SCOPED_TRACE("arrival after exchange " + std::to_string(k));
        (void)run(k, true, deleted);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(texts(), (std::vector<std::string>{middle, "arrival"}));
    }
    // A modem that lets it in under the lock: it becomes the newest. One that lands between
    // the count and the delete of a message is deleted in that message's place (deletes
    // count from the newest); the count after it shows so, and the message is deleted after
    // all. The arrival had been reported as it came.
    modem.Configure([](sim::ModemScenario& s) { s.arrivalsWhileLocked = true; });
    for (std::size_t k = 1; k <= n + 1; ++k) {
        SCOPED_TRACE("careless modem, arrival after exchange " + std::to_string(k));
        const std::size_t reported = log.Messages().size();
        (void)run(k, false, deleted);
        EXPECT_EQ(deleted, 3);
        const auto now = texts();
        EXPECT_TRUE(now.empty() || now == std::vector<std::string>{"arrival"});
        ASSERT_TRUE(kev::Eventually([&] { return log.Messages().size() == reported + 1; }));
        EXPECT_STREQ(log.Messages().back().Content, "arrival");
    }
    modem.Configure([](sim::ModemScenario& s) { s.arrivalsWhileLocked = false; });

    // A card changed under the import (its index holds another message now) loses nothing.
    modem.Configure([&](sim::ModemScenario& s) { s.store = CardWithThree().store; });
    ASSERT_EQ(LockSmsStore(TRUE), 1);
    std::vector<at::CardMessage> held;
    int count = 0;
    EXPECT_EQ(ImportMtMessages(&count, &held), 1);
    modem.Configure([&](sim::ModemScenario& s) { s.store[2].text = "replaced"; });
    EXPECT_EQ(DeleteCardMessages(held), 0);
    EXPECT_EQ(modem.State().store.size(), 3u);
    // A delete that fails stops the rest.
    modem.Configure([&](sim::ModemScenario& s) { s.store = CardWithThree().store; });
    modem.AddFault(FaultRule::Error("AT*KVT*DELMT"));
    EXPECT_EQ(DeleteCardMessages(held), 0);
    EXPECT_EQ(modem.State().store.size(), 3u);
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
    EXPECT_EQ(ImportMtMessages(&count), 0); // no PC store: nothing was imported
    EXPECT_EQ(count, 255);
    EXPECT_EQ(reads("AT*KVT*READMT"), 255);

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

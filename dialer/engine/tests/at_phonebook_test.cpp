// The card's phone book against the simulated modem.
#include "engine/AtPhoneBook.h"

#include "engine/AtSmsStore.h"
#include "engine/GlobalConfig.h"
#include "engine/tests/engine_fixture.h"

#include <algorithm>

using namespace enginetest;
using sim::FaultRule;

namespace {

sim::ModemScenario BookOfThree() {
    sim::ModemScenario s;
    s.echo = true;
    s.phoneBook = {sim::PhoneBookEntry{"Kim  ", " 0101"}, std::nullopt,
                   sim::PhoneBookEntry{"Lee", "0202"}};
    return s;
}

class AtPhoneBookTest : public EngineTest {
protected:
    AtPhoneBookTest() : EngineTest(BookOfThree()) {}
    std::vector<__PhoneBook> Book() {
        std::vector<__PhoneBook> v;
        for (POSITION p = g_UimPhoneBookList.GetHeadPosition(); p;)
            v.push_back(g_UimPhoneBookList.GetNext(p));
        return v;
    }
};

} // namespace

TEST_F(AtPhoneBookTest, ReadSkipsEmptySlots) {
    FakeProgress progress;
    Commands();
    EXPECT_EQ(ReadPhoneBook(0), 1);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBMS", "AT*QX*PBR=0",
                                        "AT*QX*PBR=1", "AT*QX*PBR=2", "AT*KVT*NOTI=SMS_UNLOCK"}));
    auto book = Book();
    ASSERT_EQ(book.size(), 2u);
    EXPECT_EQ(book[0].nIndex, 0);
    EXPECT_EQ(book[0].strName, "Kim");     // trailing blanks cut
    EXPECT_EQ(book[0].strNumber, " 0101"); // the number as it is
    EXPECT_EQ(book[1].nIndex, 2);
    EXPECT_EQ(g_Config.m_nUimPbSize, 3);
    EXPECT_EQ(IsAtBusy(), 0);
    EXPECT_FALSE(modem.StoreLocked());
}

TEST_F(AtPhoneBookTest, SmallBooks) {
    FakeProgress progress;
    modem.Configure([](sim::ModemScenario& s) { s.phoneBook.clear(); });
    Commands();
    EXPECT_EQ(ReadPhoneBook(0), 1);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBMS",
                                                    "AT*KVT*NOTI=SMS_UNLOCK"}));
    EXPECT_TRUE(Book().empty());

    // A book of one slot is read like any other.
    modem.Configure([](sim::ModemScenario& s) {
        s.phoneBook = {sim::PhoneBookEntry{"Park", "0303"}};
    });
    EXPECT_EQ(ReadPhoneBook(0), 1);
    ASSERT_EQ(Book().size(), 1u);
    EXPECT_EQ(Book()[0].strName, "Park");
    EXPECT_FALSE(modem.StoreLocked());

    // A failed size query unlocks and fails.
    modem.AddFault(FaultRule::Error("AT*QX*PBMS"));
    EXPECT_EQ(ReadPhoneBook(0), 0);
    EXPECT_FALSE(modem.StoreLocked());
}

TEST_F(AtPhoneBookTest, WriteAndDelete) {
    __PhoneBook e;
    e.nIndex = 1;
    e.strName = "Choi";
    e.strNumber = "010-5555-6666";
    Commands();
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 1);
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBW=1,Choi,01055556666",
                                        "AT*KVT*NOTI=SMS_UNLOCK"}));
    ASSERT_TRUE(modem.State().phoneBook[1].has_value());
    EXPECT_EQ(modem.State().phoneBook[1]->number, "01055556666");

    e.nIndex = 99; // out of range: the modem names it in an OK reply
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 0);
    modem.AddFault(FaultRule::Custom("AT*QX*PBW", "\r\nWRITE ERROR\r\n\r\nOK\r\n"));
    e.nIndex = 1;
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 0);
    EXPECT_FALSE(modem.StoreLocked());

    // A name or number that would shift the fields is refused before anything is sent.
    Commands();
    e.strName = "Smith, J";
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 0);
    e.strName = "Smith\rAT";
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 0);
    e.strName = "Smith";
    e.strNumber = "0101,2";
    EXPECT_EQ(WritePhoneBookEntry(0, e, FALSE), 0);
    EXPECT_TRUE(Commands().empty());

    {
        FakeProgress progress;
        EXPECT_EQ(DeletePhoneBookEntry(0, 2), 1);
        EXPECT_EQ(DeletePhoneBookEntry(0, -5), 1);
    }
    EXPECT_EQ(Commands(), (std::vector<std::string>{
                              "AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBD=2", "AT*KVT*NOTI=SMS_UNLOCK",
                              "AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBD=ALL", "AT*KVT*NOTI=SMS_UNLOCK"}));
    // Without a progress window the delete is written, its wait stops, the store unlocks.
    EXPECT_EQ(DeletePhoneBookEntry(0, 0), 0);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"AT*KVT*NOTI=SMS_LOCK", "AT*QX*PBD=0",
                                                    "AT*KVT*NOTI=SMS_UNLOCK"}));
    EXPECT_EQ(IsAtBusy(), 0);
}

TEST_F(AtPhoneBookTest, RefusedLockSendsNoUnlock) {
    modem.AddFault(FaultRule::Custom("AT*KVT*NOTI", "\r\n*KVT*NOTI:0\r\n\r\nOK\r\n", -1));
    Commands();
    EXPECT_EQ(DeletePhoneBookEntry(0, 1), 0);
    auto cmds = Commands();
    EXPECT_EQ(cmds.size(), 15u);
    for (const auto& c : cmds)
        EXPECT_EQ(c, "AT*KVT*NOTI=SMS_LOCK");
}

// A size no card has reads no more slots than a card holds. A slot left unread fails the
// read: one unanswered read is skipped, two in a row end the walk, and either way the list
// is emptied and not marked complete, so that no write takes an unread slot for free.
TEST_F(AtPhoneBookTest, HugeSizeIsBoundedAndAnUnreadSlotFailsTheRead) {
    FakeProgress progress;
    auto reads = [this] {
        auto cmds = Commands();
        return std::count_if(cmds.begin(), cmds.end(),
                             [](const std::string& c) { return c.rfind("AT*QX*PBR=", 0) == 0; });
    };
    const char* huge = "\r\n*QX*PBMS:2147483647\r\n\r\nOK\r\n";
    modem.AddFault(FaultRule::Custom("AT*QX*PBMS", huge));
    Commands();
    EXPECT_EQ(ReadPhoneBook(0), 0); // slots 3 and on are refused
    EXPECT_EQ(reads(), 255);
    EXPECT_EQ(g_Config.m_nUimPbSize, 255);
    EXPECT_TRUE(Book().empty());
    EXPECT_FALSE(g_bUimPhoneBookComplete);

    struct Case {
        const char* name;
        FaultRule fault;
        long reads;
    } const cases[] = {
        {"one unanswered", FaultRule::NoReply("AT*QX*PBR", 1), 3},
        {"one refused", FaultRule::Error("AT*QX*PBR", 1), 3},
        {"silent from slot 1", FaultRule::NoReply("AT*QX*PBR", -1), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modem.ClearFaults();
        modem.AddFault(c.fault);
        EXPECT_EQ(ReadPhoneBook(0), 0);
        EXPECT_EQ(reads(), c.reads);
        EXPECT_TRUE(Book().empty());
        EXPECT_FALSE(g_bUimPhoneBookComplete);
        EXPECT_FALSE(modem.StoreLocked());
        modem.ClearFaults();
        EXPECT_EQ(ReadPhoneBook(0), 1);
        reads();
        EXPECT_EQ(Book().size(), 2u);
        EXPECT_TRUE(g_bUimPhoneBookComplete);
    }
}

// The modem stops answering after the lock, the size query and slot 0 (the reads of slots
// 1 and 2 go unanswered): the read fails, nothing of it is taken for the card.
TEST_F(AtPhoneBookTest, ModemSilentAfterTheFirstSlotIsAFailedRead) {
    FakeProgress progress;
    modem.Configure([](sim::ModemScenario& s) {
        s.phoneBook = {sim::PhoneBookEntry{"Kim", "0101"}, sim::PhoneBookEntry{"Ann", "0102"},
                       sim::PhoneBookEntry{"Lee", "0202"}};
    });
    Commands();
    modem.CutAfter(3, sim::FaultKind::NoReply);
    EXPECT_EQ(ReadPhoneBook(0), 0);
    EXPECT_TRUE(Book().empty());
    EXPECT_FALSE(g_bUimPhoneBookComplete);
    modem.ClearFaults();
    ASSERT_EQ(ReadPhoneBook(0), 1);
    EXPECT_EQ(Book().size(), 3u);
}

// ---- the line cut at every step

namespace {

// The longest a phone-book command may take: the lock's 15 tries of 1000 steps and a pause,
// then `waits` waits of at most 150 steps, each step 100 ms.
constexpr std::uint64_t PhoneBookTimeoutMs(int waits) {
    return 15 * (1000 * 100 + 1000) + static_cast<std::uint64_t>(waits) * 150 * 100;
}

} // namespace

// The read of the card, cut after every exchange: it ends in time, a read that did not get
// every slot is a failure with nothing taken for the card, the card keeps its entries, and
// once the modem answers again the read is whole.
TEST_F(AtPhoneBookTest, ReadCutAtEveryStep) {
    FakeProgress progress;
    ShortSleeps();
    const auto card = modem.State().phoneBook;
    const std::size_t n = ExchangesOf([] { ASSERT_EQ(ReadPhoneBook(0), 1); });
    ASSERT_EQ(n, 6u); // lock, size, three slots, unlock
    for (const LineCut& cut : LineCutsOf(n)) {
        SCOPED_TRACE(cut.Name());
        Cut(cut);
        const auto from = clock->NowMs();
        const int r = ReadPhoneBook(0);
        EXPECT_LE(MsSince(from), PhoneBookTimeoutMs(5));
        // Only the unlock may go unanswered for the read to be whole. A modem pulled out
        // right after a reply may be seen gone before that reply is taken: the lock's
        // counts as refused, the last slot's as unread.
        const bool lateUnplug = cut.kind == sim::FaultKind::Unplug;
        if (cut.after < n - 1) {
            EXPECT_EQ(r, 0);
        }
        if (cut.after == n - 1 && !lateUnplug) {
            EXPECT_EQ(r, 1);
        }
        // The list is the whole card or empty: kept from the last whole read when the lock
        // was refused, emptied by a read that began and failed.
        EXPECT_EQ(Book().size(), g_bUimPhoneBookComplete ? 2u : 0u);
        if (r == 1 || cut.after == 0) {
            EXPECT_TRUE(g_bUimPhoneBookComplete);
        }
        if (r == 0 && cut.after > (lateUnplug ? 1u : 0u)) {
            EXPECT_FALSE(g_bUimPhoneBookComplete);
        }
        EXPECT_EQ(modem.State().phoneBook, card);
        Replug();
        ASSERT_EQ(ReadPhoneBook(0), 1);
        EXPECT_EQ(Book().size(), 2u);
        EXPECT_FALSE(modem.StoreLocked());
    }
}

// A write to the card, cut after every exchange: it ends in time, a write not confirmed
// is a failure, no other slot changes, and once the modem answers again the write goes
// through.
TEST_F(AtPhoneBookTest, WriteCutAtEveryStep) {
    ShortSleeps();
    __PhoneBook e;
    e.nIndex = 1;
    e.strName = "Choi";
    e.strNumber = "0105555";
    const std::size_t n = ExchangesOf([&] { ASSERT_EQ(WritePhoneBookEntry(0, e, FALSE), 1); });
    ASSERT_EQ(n, 3u); // lock, write, unlock
    const auto card = modem.State().phoneBook;
    for (const LineCut& cut : LineCutsOf(n)) {
        SCOPED_TRACE(cut.Name());
        modem.Configure([](sim::ModemScenario& s) { s.phoneBook[1].reset(); });
        Cut(cut);
        const auto from = clock->NowMs();
        const int r = WritePhoneBookEntry(0, e, FALSE);
        EXPECT_LE(MsSince(from), PhoneBookTimeoutMs(2));
        // Done is told only when done; a modem pulled out right after the write's reply may
        // be seen gone before the reply is taken, and a written entry is told as failed.
        const auto now = modem.State().phoneBook;
        if (cut.after < 2) {
            EXPECT_EQ(r, 0);
        }
        if (cut.kind == sim::FaultKind::NoReply) {
            EXPECT_EQ(r, cut.after >= 2 ? 1 : 0);
        }
        if (r == 1) {
            EXPECT_TRUE(now[1].has_value());
        }
        if (cut.after < 2) {
            EXPECT_FALSE(now[1].has_value());
        }
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (i != 1) {
                EXPECT_EQ(now[i], card[i]) << i;
            }
        }
        Replug();
        ASSERT_EQ(WritePhoneBookEntry(0, e, FALSE), 1);
        EXPECT_EQ(modem.State().phoneBook, card);
        EXPECT_FALSE(modem.StoreLocked());
    }
}

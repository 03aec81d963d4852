// The store's scoped transaction, the ids its inserts give back, the schema version of its
// file and the day's usage row.
#include "engine/tests/store_test_util.h"

#include "plat/machine.h"
#include "plat/msgbox.h"

#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>

using namespace storetest;

namespace {

// Checks that store calls made inside a StoreTransaction are kept or undone together, along with
// the ids inserts give back, the schema version, the daily usage row and contact changes that span
// two tables. A scope opens on the store, ordinary methods run inside it, and leaving without
// Commit rolls them back. Results are read through a second connection, which sees committed rows
// alone. Failures are provoked by locks held on another connection or by temporary triggers that
// abort a change to one table.
int AddGroup(Tavi5900DB& db, const char* pszName) {
    __GroupInfo g{};
    SetField(g.GroupName, pszName);
    SetField(g.GroupMemo, "memo");
    return db.SaveGroupInfo(&g, 1);
}

class StoreTransactionTest : public StoreTest {
protected:
    // Reads through its own connection, so during an open transaction it still gives the rows from
    // before it. GNo order makes the result comparable as a list.
    Rows Groups() { return Q("select GroupName from GroupInfoTable order by GNo"); }
};

// Ends its scope early, as a caller does on a failed step.
int StopsHalfWay(Tavi5900DB& db) {
    StoreTransaction tx(db);
    if (AddGroup(db, "first") != 0) return -1;
    return -1; // the second step "failed": no Commit
}

} // namespace

TEST_F(StoreTransactionTest, CommitKeepsEveryChange) {
    StoreTransaction tx(m_db);
    ASSERT_EQ(AddGroup(m_db, "a"), 0);
    ASSERT_EQ(AddGroup(m_db, "b"), 0);
    EXPECT_EQ(Groups(), Rows{}) << "nothing is seen from outside before Commit";
    EXPECT_EQ(tx.Commit(), 0);
    EXPECT_EQ(Groups(), (Rows{{"a"}, {"b"}}));
    EXPECT_EQ(tx.Commit(), -1) << "a second Commit has nothing to commit";
}

TEST_F(StoreTransactionTest, LeavingWithoutCommitRollsBack) {
    EXPECT_EQ(StopsHalfWay(m_db), -1);
    EXPECT_EQ(Groups(), Rows{});

    // Unwinding destroys tx before the exception reaches EXPECT_THROW, so the rollback is already
    // done when the groups are read next.
    EXPECT_THROW(
        {
            StoreTransaction tx(m_db);
            AddGroup(m_db, "thrown");
            throw std::runtime_error("step failed");
        },
        std::runtime_error);
    EXPECT_EQ(Groups(), Rows{});

    // The store works on afterwards, outside and inside a transaction.
    EXPECT_EQ(AddGroup(m_db, "after"), 0);
    StoreTransaction tx(m_db);
    EXPECT_EQ(AddGroup(m_db, "inside"), 0);
    EXPECT_EQ(tx.Commit(), 0);
    EXPECT_EQ(Groups(), (Rows{{"after"}, {"inside"}}));
}

TEST_F(StoreTransactionTest, InnerScopesJoinTheOuterOne) {
    // Each case gives what the two scopes do, the rows left once both have ended and the result of
    // the outer Commit.
    struct Case {
        const char* name;
        bool innerCommits;
        bool outerCommits;
        Rows kept;
        int outerResult;
    };
    const Case cases[] = {
        {"both commit: both kept at the outer commit", true, true, {{"outer"}, {"inner"}}, 0},
        {"outer leaves: the inner's committed rows go too", true, false, {}, -1},
        {"inner fails: the whole rolls back", false, true, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case kept; it runs outside any scope and so takes effect at
        // once.
        ASSERT_EQ(m_db.Exec("delete from GroupInfoTable"), 0);
        // Stays -1 when the outer scope leaves without calling Commit, which is the value the
        // second case expects.
        int outerResult = -1;
        {
            StoreTransaction outer(m_db);
            ASSERT_EQ(AddGroup(m_db, "outer"), 0);
            {
                StoreTransaction inner(m_db);
                ASSERT_EQ(AddGroup(m_db, "inner"), 0);
                // Without this Commit the inner scope ends at its brace as failed. That dooms the
                // outer transaction too: its Commit then gives -1 and "outer" is lost along with
                // "inner".
                if (c.innerCommits) {
                    EXPECT_EQ(inner.Commit(), 0);
                }
            }
            EXPECT_EQ(Groups(), Rows{}) << "an inner Commit commits nothing yet";
            if (c.outerCommits) outerResult = outer.Commit();
        }
        EXPECT_EQ(outerResult, c.outerResult);
        EXPECT_EQ(Groups(), c.kept);
    }
}

TEST_F(StoreTransactionTest, OtherThreadsStatementsWaitAndAreNotRolledBack) {
    // Declared outside the block on purpose. A future from std::async waits for its task when
    // destroyed; declared after tx, it would wait for a save that is itself waiting for tx to end,
    // and the test would hang.
    std::future<int> arrival;
    {
        StoreTransaction tx(m_db);
        ASSERT_EQ(AddGroup(m_db, "undone"), 0);
        // A message arriving on the reader thread meanwhile.
        arrival = std::async(std::launch::async, [&] {
            return m_db.SaveSMS(2, "2026-01-01 10:00:00", "0101234567", "hello", 0, 1, 4098, 1, 0,
                                1);
        });
        // Still unfinished after 50 ms: the save is held back while this thread's transaction is
        // open, so it can't become part of it.
        EXPECT_EQ(arrival.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    }
    // The save goes through once the scope has rolled back, and it stands on its own: the message
    // is kept although the group is gone.
    EXPECT_EQ(arrival.get(), 0);
    EXPECT_EQ(Groups(), Rows{});
    EXPECT_EQ(Q("select Content from SMSTable"), Rows{{"hello"}});
}

TEST_F(StoreTransactionTest, FailedStatementThenCommitKeepsNothingOnAClosedStore) {
    m_db.Close();
    // With the file removed, its absence after the block proves that neither the save nor the
    // Commit opened or recreated it.
    std::filesystem::remove(Path());
    plat::MessageBoxRecorder boxes;
    {
        StoreTransaction tx(m_db);
        EXPECT_EQ(AddGroup(m_db, "x"), -1);
        EXPECT_EQ(tx.Commit(), -1);
    }
    // Nothing was written, and the store opened again starts with no transaction held open:
    // its next one keeps what it commits, and only that.
    EXPECT_FALSE(std::filesystem::exists(Path()));
    ASSERT_EQ(m_db.Init(), 0);
    EXPECT_EQ(Groups(), Rows{});
    {
        StoreTransaction tx(m_db);
        ASSERT_EQ(AddGroup(m_db, "y"), 0);
        EXPECT_EQ(tx.Commit(), 0);
    }
    EXPECT_EQ(Groups(), Rows{{"y"}});
}

// Another connection to the file: what another process does to the store.
class OtherConnection {
public:
    explicit OtherConnection(const std::string& path) { sqlite3_open(path.c_str(), &m_db); }
    // Closing also rolls back a transaction still open here, and sqlite3_close accepts a null
    // pointer.
    ~OtherConnection() { sqlite3_close(m_db); }
    // Gives the SQLite result code, not the store's 0 or -1. This connection sets no busy timeout,
    // so a lock held elsewhere makes a statement fail at once instead of waiting.
    int Exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3* m_db = nullptr;
};

TEST_F(StoreTransactionTest, StatementsOfATransactionThatDidNotBeginAreRefused) {
    sqlite3_busy_timeout(m_db.m_pDB, 0); // BEGIN fails at once while the other holds the lock
    OtherConnection other(Path());
    ASSERT_EQ(other.Exec("begin immediate"), SQLITE_OK);
    {
        // The constructor can't return a failure, so a BEGIN that didn't work shows in the results
        // of the calls made inside the scope.
        StoreTransaction tx(m_db);
        // Releasing the lock here makes sure the refusals below come from the scope that did not
        // begin, not from the lock. Let through, each statement would commit by itself and stay in
        // the file although Commit returns -1.
        ASSERT_EQ(other.Exec("commit"), SQLITE_OK); // the file is free again
        EXPECT_EQ(AddGroup(m_db, "alone"), -1);
        // Plain SQL text is tried as well as a store method, since both must be refused.
        EXPECT_EQ(m_db.Exec("insert into GroupInfoTable (GroupName) values ('text')"), -1);
        EXPECT_EQ(tx.Commit(), -1);
    }
    EXPECT_EQ(Groups(), Rows{}) << "nothing kept when the store says nothing was";
    // The refusal ends with the scope; the next save outside it works as usual.
    EXPECT_EQ(AddGroup(m_db, "after"), 0);
    EXPECT_EQ(Groups(), Rows{{"after"}});
}

TEST_F(StoreTransactionTest, AWriteWaitsForAnotherProcesssLock) {
    OtherConnection other(Path());
    ASSERT_EQ(other.Exec("begin immediate"), SQLITE_OK);
    // The lock goes after 100 ms, so the save below succeeds if the store's busy timeout outlasts
    // that.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.Exec("commit");
    });
    // EXPECT, not ASSERT: returning from the test here would destroy a thread that has not been
    // joined, which terminates the program.
    EXPECT_EQ(AddGroup(m_db, "waited"), 0);
    release.join();
    EXPECT_EQ(Groups(), Rows{{"waited"}});
}

// A read that breaks off after its statement was prepared (another process holds the lock)
// is a failed read, never an empty or short result; with the lock gone the same reads see
// their rows.
TEST_F(StoreTransactionTest, AReadTheLockBreaksOffIsAFailedRead) {
    // Gives each read below at least one row to find, so that once the lock is gone a result of 0
    // can be told from "no rows".
    Raw(Path(), "insert into AddressBookTable (Name, PhoneNum) values ('Kim', '0101');"
                "insert into GroupInfoTable (GroupName) values ('g');"
                "insert into SMSTable (Type, DatenTime, PhoneNum, Content) values"
                " (1, '2026-12-18 10:00:00', '0101', 'hello'),"
                " (4, '2026-12-18 10:00:00', '0101', 'queued');"
                "insert into NetworkConnProfileTable (ProfileName) values ('p');"
                "insert into ProfileTable (ProfileName) values ('p');"
                "insert into InternetLog (Today) values (1)");
    // The lambdas below write into these by reference, so they have to live as long as the list of
    // reads.
    char number[21] = {};
    CString name;
    __NetworkConnProfile profile;
    const std::pair<const char*, std::function<int()>> reads[] = {
        {"SelectAddressBook", [&] { return m_db.SelectAddressBook(); }},
        {"SelectGroupInfo", [&] { return m_db.SelectGroupInfo(); }},
        {"GetPhoneNumByName", [&] { return m_db.GetPhoneNumByName("Kim", number); }},
        {"SelectSMS", [&] { return m_db.SelectSMS(3, ""); }},
        {"SelectSMS by name", [&] { return m_db.SelectSMS(4, "Kim"); }},
        {"SearchSMS", [&] { return m_db.SearchSMS(1, 2, "hel"); }},
        {"SelectDialupSMS", [&] { return m_db.SelectDialupSMS("2026-01-01 00:00:00"); }},
        {"SelectNetworkConnProfiles", [&] { return m_db.SelectNetworkConnProfiles(); }},
        {"GetNetworkConnProfile", [&] { return m_db.GetNetworkConnProfile("p", &profile); }},
        {"GetSelectedProfile", [&] { return m_db.GetSelectedProfile(name); }},
        {"SelectInternetLog", [&] { return m_db.SelectInternetLog("select * from InternetLog"); }},
    };
    // Preparing a statement needs the schema. Without this read the lock would already stop the
    // prepare, and a failure in the middle of a read would not be reached.
    ASSERT_EQ(m_db.SelectAddressBook(), 0); // the statements' schema is read
    // Each read then fails at once instead of waiting out the timeout.
    sqlite3_busy_timeout(m_db.m_pDB, 0);
    OtherConnection other(Path());
    // An exclusive lock is taken because an immediate one may still let other connections read.
    ASSERT_EQ(other.Exec("begin exclusive"), SQLITE_OK);
    for (const auto& [what, read] : reads)
        EXPECT_EQ(read(), -1) << what;
    ASSERT_EQ(other.Exec("commit"), SQLITE_OK);
    // The same reads run again without reopening the store, so a failed one must leave nothing
    // behind that spoils the next.
    for (const auto& [what, read] : reads)
        EXPECT_EQ(read(), 0) << what;
}

// Opening the store waits for another process's lock as every later statement does.
TEST_F(StoreTransactionTest, OpeningTheStoreWaitsForAnotherProcesssLock) {
    OtherConnection other(Path());
    ASSERT_EQ(other.Exec("begin exclusive"), SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        other.Exec("commit");
    });
    plat::MessageBoxRecorder boxes;
    Tavi5900DB second;
    // Opens the same file as the fixture's store while the exclusive lock is still held, so even
    // the first look into the file has to wait.
    EXPECT_EQ(second.Init(), 0);
    release.join();
    // A lock that goes away in time is no failure, so no message is shown to the user.
    EXPECT_EQ(boxes.Count(), 0u);
    second.Close();
}

TEST_F(StoreTransactionTest, InsertsGiveTheNewRowsId) {
    // Rows from outside first, and a gap at the top, so that no count or maximum guesses it.
    Raw(Path(), "insert into AddressBookTable (ANo, Name) values (40, 'x'), (41, 'y');"
                "delete from AddressBookTable where ANo = 41;"
                "insert into GroupInfoTable (GNo, GroupName) values (7, 'g');"
                "insert into SMSTable (SNo, Type) values (90, 1)");
    _NPhoneBook c{};
    SetField(c.Name, "Lee");
    // -5 is neither a result code nor an id from these tables, so an id that was never written can
    // be recognised.
    int nANo = -5;
    ASSERT_EQ(m_db.SaveAddressBook(&c, 1, &nANo), 0);
    // Compared with the file, not with a fixed number: after 40 and a deleted 41, the new row may
    // get 41 or 42, depending on how the table numbers its rows.
    EXPECT_EQ(Q("select ANo from AddressBookTable where Name='Lee'"), Rows{{std::to_string(nANo)}});

    __GroupInfo g{};
    SetField(g.GroupName, "friends");
    int nGNo = -5;
    ASSERT_EQ(m_db.SaveGroupInfo(&g, 1, &nGNo), 0);
    EXPECT_EQ(Q("select GNo from GroupInfoTable where GroupName='friends'"),
              Rows{{std::to_string(nGNo)}});

    int nSNo = -5;
    ASSERT_EQ(m_db.SaveSMS(1, "2026-01-01 10:00:00", "1", "new", 1, 0, 4098, 1, 0, 0, &nSNo), 0);
    EXPECT_EQ(Q("select SNo from SMSTable where Content='new'"), Rows{{std::to_string(nSNo)}});

    int nNo = -5;
    ASSERT_EQ(m_db.InsertNetworkConnProfile("office", "#777", "u", "p", &nNo), 0);
    EXPECT_EQ(Q("select No from NetworkConnProfileTable where ProfileName='office'"),
              Rows{{std::to_string(nNo)}});

    // An update or a refused insert leaves the id as it was.
    c.ANo = nANo;
    int nUntouched = -5;
    EXPECT_EQ(m_db.SaveAddressBook(&c, 2, &nUntouched), 0);
    // A temporary trigger belongs to the connection that creates it, so it goes through the
    // store's own Exec; made by Raw, it would be gone when that connection closed. raise(abort)
    // makes the insert fail as a real write error would.
    ASSERT_EQ(m_db.Exec("create temp trigger refuse before insert on GroupInfoTable begin "
                        "select raise(abort, 'disk full'); end"),
              0);
    EXPECT_EQ(m_db.SaveGroupInfo(&g, 1, &nUntouched), -1);
    // One variable went through both the update and the refused insert, so this covers the two.
    EXPECT_EQ(nUntouched, -5);
}

// ---- schema version

TEST(StoreVersion, NewAndUnversionedStoresCarryTheProgramsVersion) {
    std::string path;
    {
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
        path = db.FilePath();
    }
    EXPECT_EQ(Query(path, "pragma user_version"),
              Rows{{std::to_string(Tavi5900DB::kSchemaVersion)}});

    // A store of an earlier program: no version written.
    Raw(path, "pragma user_version = 0; insert into GroupInfoTable (GroupName) values ('kept')");
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    // user_version is 0 in a file where none was set. Init takes that as an older store, writes
    // version 1 and keeps its rows.
    EXPECT_EQ(Query(path, "pragma user_version"), Rows{{"1"}});
    EXPECT_EQ(Query(path, "select GroupName from GroupInfoTable"), Rows{{"kept"}});
    // One profile row after two calls of Init: opening an existing store adds no second one.
    EXPECT_EQ(Query(path, "select count(*) from NetworkConnProfileTable"), Rows{{"1"}});
}

TEST(StoreVersion, NewerStoreIsRefusedAndLeftAsItIs) {
    std::string path;
    {
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
        path = db.FilePath();
    }
    // One above the program's own version is the smallest that has to be refused.
    Raw(path, "pragma user_version = " + std::to_string(Tavi5900DB::kSchemaVersion + 1));
    // Taken after the version was raised, so the comparison at the end covers what Init, the
    // refused save and Close do to the file, byte for byte.
    const std::string before = ReadFile(path);

    plat::MessageBoxRecorder boxes;
    Tavi5900DB db;
    EXPECT_EQ(db.Init(), -1);
    EXPECT_EQ(db.m_pDB, nullptr);
    ASSERT_EQ(boxes.Count(), 1u);
    const std::string text = boxes.Calls()[0].text;
    // The message has to name the file, so that the user can tell which store was refused.
    EXPECT_TRUE(text.find("newer Kevlon") != std::string::npos &&
                text.find(path) != std::string::npos)
        << text;
    EXPECT_EQ(AddGroup(db, "x"), -1);
    // Close is called on a store that never opened, and before the file is compared, so a write at
    // closing would be noticed too.
    db.Close();
    EXPECT_EQ(ReadFile(path), before);
}

// ---- the day's usage row

TEST_F(StoreTransactionTest, UsageOfADayAddsUpInOneRow) {
    EXPECT_EQ(m_db.AddInternetLogUsage(1000, 60000, 10, 20), 0);
    EXPECT_EQ(m_db.AddInternetLogUsage(1000, 1000, 1, 2), 0);
    EXPECT_EQ(m_db.AddInternetLogUsage(2000, 5, 6, 7), 0);
    // Day 1000 adds up to 60000 + 1000 = 61000, 10 + 1 = 11 received and 20 + 2 = 22 sent; Total
    // is their sum, 33. Another day starts its own row.
    EXPECT_EQ(Q("select Today, UseTime, Rx, Tx, Total from InternetLog order by No"),
              (Rows{{"1000", "61000", "11", "22", "33"}, {"2000", "5", "6", "7", "13"}}));
}

TEST_F(StoreTransactionTest, UsageFromTwoThreadsLosesNoSession) {
    constexpr int kRounds = 30;
    auto add = [&] {
        int failures = 0;
        for (int i = 0; i < kRounds; ++i)
            if (m_db.AddInternetLogUsage(1000, 1, 1, 1) != 0) ++failures;
        return failures;
    };
    // Both threads add to the same day. If reading the old sums and writing the new ones could be
    // split, one thread would overwrite the other's addition.
    auto other = std::async(std::launch::async, add);
    EXPECT_EQ(add(), 0);
    EXPECT_EQ(other.get(), 0);
    // 30 calls on each of two threads give 60 per column and 120 in Total. A single row also shows
    // that the threads did not each insert one for the day.
    EXPECT_EQ(Q("select UseTime, Rx, Tx, Total from InternetLog"),
              (Rows{{std::to_string(2 * kRounds), std::to_string(2 * kRounds),
                     std::to_string(2 * kRounds), std::to_string(4 * kRounds)}}));
}

TEST_F(StoreTransactionTest, UsageThatCannotBeWrittenChangesNothing) {
    ASSERT_EQ(m_db.AddInternetLogUsage(1000, 10, 1, 1), 0);
    // Created after the first call, which inserts the row; the second has to update that row and
    // is refused.
    ASSERT_EQ(m_db.Exec("create temp trigger refuse before update on InternetLog begin "
                        "select raise(abort, 'disk full'); end"),
              0);
    EXPECT_EQ(m_db.AddInternetLogUsage(1000, 10, 1, 1), -1);
    EXPECT_EQ(Q("select UseTime, Total from InternetLog"), (Rows{{"10", "2"}}));
}

// ---- what the contacts windows change

TEST_F(StoreTransactionTest, ContactChangesOfTwoTablesAreWholeOrNothing) {
    struct Case {
        const char* name;
        const char* refused; // table whose change a trigger refuses, "" for none
        std::function<int(Tavi5900DB&)> change;
        Rows contacts; // Name, GroupName afterwards
        Rows groups;
    };
    // Contacts hold the name of their group, so deleting or renaming a group has to change both
    // tables. This is the state a refused change must leave.
    const Rows before = {{"Kim", "friends"}, {"Lee", "work"}};
    const Case cases[] = {
        {"group deleted, its contacts kept without it",
         "",
         [](Tavi5900DB& db) { return db.DeleteGroupInfo(1, "friends"); },
         {{"Kim", ""}, {"Lee", "work"}},
         {{"work"}}},
        {"group row refused: its contacts keep it",
         "GroupInfoTable",
         [](Tavi5900DB& db) { return db.DeleteGroupInfo(1, "friends"); },
         before,
         {{"friends"}, {"work"}}},
        {"everything deleted", "", [](Tavi5900DB& db) { return db.DeleteAllContacts(); }, {}, {}},
        {"groups refused: the contacts stay too",
         "GroupInfoTable",
         [](Tavi5900DB& db) { return db.DeleteAllContacts(); },
         before,
         {{"friends"}, {"work"}}},
        {"renamed with its contacts",
         "",
         [](Tavi5900DB& db) { return db.RenameGroupInfo("friends", "pals", "m"); },
         {{"Kim", "pals"}, {"Lee", "work"}},
         {{"pals"}, {"work"}}},
        {"contacts refused: the group keeps its name",
         "AddressBookTable",
         [](Tavi5900DB& db) { return db.RenameGroupInfo("friends", "pals", "m"); },
         before,
         {{"friends"}, {"work"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(m_db.Exec("delete from AddressBookTable; delete from GroupInfoTable;"
                            "insert into GroupInfoTable (GNo, GroupName) values (1, 'friends'),"
                            " (2, 'work');"
                            "insert into AddressBookTable (Name, GroupName) values"
                            " ('Kim', 'friends'), ('Lee', 'work')"),
                  0);
        // Both an update and a delete trigger are set, since a case may change the table either
        // way: a rename updates, a deletion removes rows.
        if (*c.refused) {
            ASSERT_EQ(m_db.Exec((std::string("create temp trigger refuse_u before update on ") +
                                 c.refused + " begin select raise(abort, 'disk full'); end;" +
                                 "create temp trigger refuse_d before delete on " + c.refused +
                                 " begin select raise(abort, 'disk full'); end")
                                    .c_str()),
                      0);
        }
        EXPECT_EQ(c.change(m_db), *c.refused ? -1 : 0);
        // Dropped before the next case, whose clean-up would otherwise be refused too. "if exists"
        // covers the cases that created none.
        ASSERT_EQ(m_db.Exec("drop trigger if exists temp.refuse_u;"
                            "drop trigger if exists temp.refuse_d"),
                  0);
        EXPECT_EQ(Q("select Name, GroupName from AddressBookTable order by ANo"), c.contacts);
        EXPECT_EQ(Groups(), c.groups);
    }
}

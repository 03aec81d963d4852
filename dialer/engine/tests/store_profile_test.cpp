// Connection profiles, the chosen profile and the usage log.
#include "engine/tests/store_test_util.h"

#include <cstdlib>
#include <ctime>

using namespace storetest;

// The quote in "Th'ree" shows that a name survives storing and reading unchanged. Three choices in
// a row still leave one row.
TEST_F(StoreTest, ChosenProfileIsOneRowHoldingTheLastName) {
    CString name = "untouched";
    ASSERT_EQ(m_db.GetSelectedProfile(name), 0);
    EXPECT_EQ(name, "KIRO Linvera");
    for (const char* n : {"One", "Two", "Th'ree"})
        ASSERT_EQ(m_db.SetSelectedProfile(n), 0);
    EXPECT_EQ(Q("select * from ProfileTable"), Rows{{"Th'ree"}});
    ASSERT_EQ(m_db.GetSelectedProfile(name), 0);
    EXPECT_EQ(name, "Th'ree");

    // Several rows from an older file: all of them take the new name.
    Raw(Path(), "insert into ProfileTable values ('a'); insert into ProfileTable values ('b');");
    // The three rows stay three: choosing a name changes rows that exist and does not remove the
    // surplus ones.
    ASSERT_EQ(m_db.SetSelectedProfile("Four"), 0);
    EXPECT_EQ(Q("select * from ProfileTable"), (Rows{{"Four"}, {"Four"}, {"Four"}}));

    // Empty table: 100 and the name stays; then the first choice inserts one row.
    Raw(Path(), "delete from ProfileTable");
    name = "keep";
    EXPECT_EQ(m_db.GetSelectedProfile(name), 100);
    EXPECT_EQ(name, "keep");
    // An empty name is a valid choice and is stored as a row, which differs from having no row at
    // all.
    ASSERT_EQ(m_db.SetSelectedProfile(""), 0);
    EXPECT_EQ(Q("select * from ProfileTable"), Rows{{""}});
}

// One profile goes through its whole life here. The quotes in its name and password must come back
// unchanged, while the stored password column must not show the plain text.
TEST_F(StoreTest, ProfilesInsertUpdateFindDeleteWithProtectedPasswords) {
    ASSERT_EQ(m_db.InsertNetworkConnProfile("Work's", "#777", "user", "s3cr'et"), 0);
    Rows row = Q("select No, ProfileName, Number, UserName, Password from NetworkConnProfileTable"
                 " where ProfileName='Work''s'");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][4].find("s3cr"), std::string::npos);
    EXPECT_EQ(m_db.CountNetworkConnProfile("Work's"), 1);
    // Names are matched whole: "Work" does not find "Work's".
    EXPECT_EQ(m_db.CountNetworkConnProfile("Work"), 0);

    __NetworkConnProfile p;
    ASSERT_EQ(m_db.GetNetworkConnProfile("Work's", &p), 0);
    EXPECT_EQ(p.No, std::stoi(row[0][0]));
    EXPECT_EQ(p.Number, "#777");
    EXPECT_EQ(p.UserName, "user");
    EXPECT_EQ(p.Password, "s3cr'et");

    // The row is addressed by its No, so the update can change the name itself. The old name then
    // gives 100.
    ASSERT_EQ(m_db.UpdateNetworkConnProfile(p.No, "Home", "*99#", "me", "pw2"), 0);
    __NetworkConnProfile q;
    // A marker value shows that a lookup without a match leaves the caller's struct alone.
    q.Number = "untouched";
    EXPECT_EQ(m_db.GetNetworkConnProfile("Work's", &q), 100);
    EXPECT_EQ(q.Number, "untouched");
    ASSERT_EQ(m_db.GetNetworkConnProfile("Home", &q), 0);
    EXPECT_EQ(q.Password, "pw2");

    // This fills the global list in place of returning rows. The built-in profile comes first, and
    // passwords in the list are already unprotected.
    ASSERT_EQ(m_db.SelectNetworkConnProfiles(), 0);
    ASSERT_EQ(g_NetworkConnProfileList.GetCount(), 2);
    EXPECT_EQ(g_NetworkConnProfileList.GetHead().ProfileName, "KIRO Linvera");
    EXPECT_EQ(g_NetworkConnProfileList.GetHead().Password, "velocity");
    EXPECT_EQ(g_NetworkConnProfileList.GetTail().ProfileName, "Home");

    ASSERT_EQ(m_db.DeleteNetworkConnProfile("Home"), 0);
    ASSERT_EQ(m_db.DeleteNetworkConnProfile("KIRO Linvera"), 0);
    EXPECT_EQ(m_db.SelectNetworkConnProfiles(), 100);
    // A query without rows leaves the list empty, so the two earlier entries are dropped. The
    // usage log's list behaves differently and only grows.
    EXPECT_EQ(g_NetworkConnProfileList.GetCount(), 0);
}

TEST_F(StoreTest, PasswordsThatCannotBeUnprotectedAreUsedAsStored) {
    // Two rows of one name from outside; plain and damaged stored passwords.
    Raw(Path(), "insert into NetworkConnProfileTable (ProfileName, Number, UserName, Password)"
                " values ('Dup', '1', 'u', 'plain-old')");
    Raw(Path(), "insert into NetworkConnProfileTable (ProfileName, Number, UserName, Password)"
                " values ('Dup', '2', 'u', 'ABCDEF')");
    __NetworkConnProfile p;
    ASSERT_EQ(m_db.GetNetworkConnProfile("Dup", &p), 0);
    EXPECT_EQ(p.Number, "2"); // the higher No wins
    // "ABCDEF" consists of hex digits only, yet it was not made by the store's protection, so it
    // comes back as it stands.
    EXPECT_EQ(p.Password, "ABCDEF");

    const std::string stored = Q("select Password from NetworkConnProfileTable where No=1")[0][0];
    std::string damaged = stored;
    // Changing the last character to '0', or to '1' if it already was '0', guarantees a different
    // value that still looks like hex.
    damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
    Raw(Path(), "update NetworkConnProfileTable set Password='" + damaged + "' where No=1");
    ASSERT_EQ(m_db.GetNetworkConnProfile("KIRO Linvera", &p), 0);
    EXPECT_EQ(std::string(p.Password), damaged);
    Raw(Path(), "update NetworkConnProfileTable set Password='plain-old' where No=1");
    ASSERT_EQ(m_db.GetNetworkConnProfile("KIRO Linvera", &p), 0);
    EXPECT_EQ(p.Password, "plain-old");
}

// What the end of a data session does with the day's row, as the main window runs it.
static int AddSessionToDay(Tavi5900DB& db, int today, int ms, int rx, int tx) {
    __IlogInfo row{};
    // Result 0 means the day already has a row, whose values are then the base for the sums. Any
    // other result leads to the insert.
    if (db.SelectInternetLogRow("Select * from InternetLog where Today=?", &row, {today}) == 0)
        return db.Exec(
            "update InternetLog Set UseTime=?, Rx=?, Tx=? , Total = ? where Today=?",
            {row.UseTime + ms, row.Rx + rx, row.Tx + tx, row.Rx + rx + row.Tx + tx, today});
    // The first session of a day sets Total to rx + tx. Later sessions recompute it from the new
    // sums and do not add to the stored Total.
    return db.Exec("Insert into InternetLog (Today,UseTime,Rx,Tx,Total) values (?,?,?,?,?)",
                   {today, ms, rx, tx, rx + tx});
}

TEST_F(StoreTest, UsageRowsOfADayAddUp) {
    const int day1 = IlogDayKey(1767225600); // 2026-01-01
    // The second key only has to differ from the first and sort after it.
    const int day2 = day1 + 86400;
    __IlogInfo row{};
    row.UseTime = 77;
    EXPECT_EQ(m_db.SelectInternetLogRow("Select * from InternetLog where Today=?", &row, {day1}),
              100);
    // With result 100 the row keeps the caller's values.
    EXPECT_EQ(row.UseTime, 77);

    ASSERT_EQ(AddSessionToDay(m_db, day1, 60000, 1000, 200), 0);
    ASSERT_EQ(AddSessionToDay(m_db, day1, 30000, 500, 100), 0);
    ASSERT_EQ(AddSessionToDay(m_db, day2, 1000, 1, 2), 0);
    // Returning to the first day after the second one shows that the row is found by its key and
    // not by being the latest.
    ASSERT_EQ(AddSessionToDay(m_db, day1, 10000, 5, 5), 0);

    ASSERT_EQ(m_db.SelectInternetLogRow("Select * from InternetLog where Today=?", &row, {day1}),
              0);
    EXPECT_EQ(row.Today, day1);
    // Three sessions of day1 add up: 60000 + 30000 + 10000 ms, Rx 1000 + 500 + 5, Tx 200 + 100 +
    // 5, and Total 1505 + 305 = 1810.
    EXPECT_EQ(row.UseTime, 100000);
    EXPECT_EQ(row.Rx, 1505);
    EXPECT_EQ(row.Tx, 305);
    EXPECT_EQ(row.Total, 1810);

    // The viewer's period query appends; it never empties the list itself.
    g_IlogInfoList.RemoveAll();
    // The fixed text and two ten-digit keys take fewer than 100 characters, so 128 is enough.
    char sql[128];
    std::snprintf(sql, sizeof sql,
                  "select * from InternetLog where Today >= %d and Today <= %d order by Today asc",
                  day1, day2);
    ASSERT_EQ(m_db.SelectInternetLog(sql), 0);
    ASSERT_EQ(m_db.SelectInternetLog(sql), 0);
    // Two runs over two days give four entries, so the caller has to empty the list before a fresh
    // query.
    ASSERT_EQ(g_IlogInfoList.GetCount(), 4);
    EXPECT_EQ(g_IlogInfoList.GetHead().Today, day1);
    EXPECT_EQ(g_IlogInfoList.GetTail().Today, day2);
    EXPECT_EQ(m_db.SelectInternetLog("select * from InternetLog where Today < 0"), 100);
    EXPECT_EQ(g_IlogInfoList.GetCount(), 4);
    g_IlogInfoList.RemoveAll();
}

TEST(IlogDayKey, IsLocalMidnightOfTheLocalDate) {
    const char* old = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards old serves only to tell a variable that was unset from one that was empty.
    const std::string saved = old ? old : "";
    // Each case gives a time zone, a moment and the expected key, both in seconds since 1970 UTC.
    // For Seoul, 1767193200 is 15:00 UTC on December 31, which is midnight of January 1 there.
    struct Case {
        const char* tz;
        std::time_t now;
        std::time_t key;
    } cases[] = {
        // 2026-01-01 00:30 in Seoul is 2025-12-31 15:30 UTC: the day is Jan 1 (local).
        {"Asia/Seoul", 1767195000, 1767193200},
        // 2026-01-01 23:30 in New York is 2026-01-02 04:30 UTC: still Jan 1 there.
        {"America/New_York", 1767328200, 1767243600},
        {"UTC", 1767225600 + 3600, 1767225600},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(IlogDayKey(c.now), c.key) << c.tz;
    }
    // The time zone belongs to the whole process, so it is put back for the tests that run after
    // this one.
    if (old)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Messages in the store (SMSTable).
#include "engine/tests/store_test_util.h"

#include <cstring>

using namespace storetest;

namespace {

// Tests saving, listing, counting, searching and deleting messages in the store. Each test starts
// from a store the fixture has opened, calls its methods and checks the outcome in two places: the
// global list a select fills, and the file itself, read through a second connection. In these
// calls 0 means done, 100 that a select found nothing and -1 a failure. Folder select and keyword
// search share g_SmsList and refill it, so its rows are copied out before the next call.
std::vector<__SMS> SmsList() {
    std::vector<__SMS> v;
    POSITION pos = g_SmsList.GetHeadPosition();
    while (pos)
        v.push_back(g_SmsList.GetNext(pos));
    return v;
}

// The record starts zeroed, so the fields not set here stay empty. An ASSERT in a helper returns
// from the helper alone: a failed save is recorded, but the calling test runs on.
void AddContact(Tavi5900DB& db, const char* name, const char* number) {
    _NPhoneBook c{};
    SetField(c.Name, name);
    SetField(c.PhoneNum, number);
    ASSERT_EQ(db.SaveAddressBook(&c, 1), 0);
}

class SmsStore : public StoreTest {
protected:
    // Fixes what most tests don't vary: status 0, MsgID 7, TID 4098, priority 1 and no delivery
    // ack. Tests that read these columns back rely on the values.
    void Received(const char* when, const char* number, const char* text, int rev = SMS_REV_NEW) {
        ASSERT_EQ(m_db.SaveSMS(SMS_TYPE_RECEIVED, when, number, text, 0, 7, 4098, 1, 0, rev), 0);
    }
};

} // namespace

TEST_F(SmsStore, FolderSelectListsNewestFirstWithContactNames) {
    EXPECT_EQ(m_db.SelectSMS(2, ""), 100);
    EXPECT_EQ(g_SmsList.GetCount(), 0);

    AddContact(m_db, "Kim", "01012345678");
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    // Saved as second, first, third, so neither insertion order nor its reverse gives the expected
    // third, second, first; sorting by date does.
    Received("2026-01-02 09:00:00", "+821012345678", "second");
    Received("2026-01-01 09:00:00", "0109999", "first");
    Received("2026-01-03 09:00:00", "01012345678", "third");
    ASSERT_EQ(
        m_db.SaveSMS(SMS_TYPE_SENT, "2026-01-04 09:00:00", "0101111", "sent", 1, 9, 4097, 2, 1, 0),
        0);

    ASSERT_EQ(m_db.SelectSMS(2, ""), 0);
    auto v = SmsList();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_STREQ(v[0].Content, "third");
    EXPECT_STREQ(v[1].Content, "second");
    EXPECT_STREQ(v[2].Content, "first");
    // 01012345678 and +821012345678 both end in 1012345678, so both rows get the contact's name.
    // 0109999 matches no contact and its name stays empty.
    EXPECT_STREQ(v[0].Name, "Kim");
    EXPECT_STREQ(v[1].Name, "Kim"); // same last ten digits
    EXPECT_STREQ(v[2].Name, "");
    EXPECT_EQ(v[0].MemType, 1);
    EXPECT_EQ(v[0].Type, 2);
    EXPECT_EQ(v[0].MsgID, 7);
    EXPECT_EQ(v[0].TID, 4098);
    EXPECT_EQ(v[0].bReaded, 0);

    ASSERT_EQ(m_db.SelectSMS(1, ""), 0);
    v = SmsList();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(v[0].Name, ""); // nothing left of the row read before in its place
    EXPECT_EQ(v[0].Status, 1);
    EXPECT_EQ(v[0].Priority, 2);
    EXPECT_EQ(v[0].DeliveryAck, 1);
    ASSERT_EQ(m_db.SelectSMS(3, ""), 0);
    // Folder 3 takes both kinds: three received rows and one sent. The sent row has the latest
    // date, so it leads.
    EXPECT_EQ(g_SmsList.GetCount(), 4);
    EXPECT_STREQ(SmsList()[0].Content, "sent");

    // Contact mode: the contact's number; an unknown name logs "No Data" and keeps the list.
    ASSERT_EQ(m_db.SelectSMS(4, "Kim"), 0);
    // This mode compares the number as stored: the +82 row, which was given the contact's name
    // above, is not found here.
    EXPECT_EQ(g_SmsList.GetCount(), 1);
    EXPECT_STREQ(SmsList()[0].Content, "third");
    EXPECT_EQ(m_db.SelectSMS(4, "Nobody"), 100);
    EXPECT_EQ(g_SmsList.GetCount(), 1);
}

TEST_F(SmsStore, UpdateFormChangesOnlyDateTextAndStatus) {
    Received("2026-01-01 09:00:00", "0101234567", "old");
    // Type 3 turns the save into an update, and the argument that holds MsgID on an insert now
    // picks the row by SNo, here 1. Number 999, priority 3, ack 1 and rev 3 are passed but
    // dropped, as the row below shows.
    ASSERT_EQ(m_db.SaveSMS(3, "2026-02-02 10:00:00", "999", "new", 5, 1, 1, 3, 1, 3), 0);
    EXPECT_EQ(Q("select * from SMSTable"), (Rows{{"1", "2", "2026-02-02 10:00:00", "0101234567",
                                                  "new", "5", "7", "4098", "1", "0", "0", "1"}}));
    // No such row: nothing changes, still 0.
    EXPECT_EQ(m_db.SaveSMS(3, "2030-01-01 00:00:00", "", "x", 1, 99, 0, 0, 0, 0), 0);
    EXPECT_EQ(Q("select count(*) from SMSTable where Content='new'"), Rows{{"1"}});
}

TEST_F(SmsStore, NewCountReadFlagAndReset) {
    Received("2026-01-01 09:00:00", "1", "a");
    Received("2026-01-01 09:00:01", "1", "b");
    Received("2026-01-01 09:00:02", "1", "c", SMS_REV_IMPORTED);
    ASSERT_EQ(
        m_db.SaveSMS(SMS_TYPE_SENT, "2026-01-01 09:00:03", "1", "d", 1, 1, 4098, 1, 0, SMS_REV_NEW),
        0); // a sent row is never counted
    // Two of the four rows count, a and b: c is received but marked as imported.
    EXPECT_EQ(m_db.CountNewSMS(), 2);

    ASSERT_EQ(m_db.SetSMSRead(1), 0);
    EXPECT_EQ(m_db.CountNewSMS(), 1);
    // Marking a row as read also clears its RevType, which is what takes it out of the count.
    EXPECT_EQ(Q("select bReaded, RevType from SMSTable where SNo=1"), (Rows{{"1", "0"}}));

    ASSERT_EQ(m_db.ResetNewSMSFlags(), 0);
    EXPECT_EQ(m_db.CountNewSMS(), 0);
    EXPECT_EQ(Q("select count(*) from SMSTable where RevType<>0"), Rows{{"0"}});
}

TEST_F(SmsStore, DeleteModes) {
    // Mode 3 empties the table first, so each mode below is tried on the same three rows.
    auto fill = [&] {
        ASSERT_EQ(m_db.DeleteSMS(3, 0), 0);
        Received("2026-01-01 09:00:00", "1", "r1");
        Received("2026-01-01 09:00:01", "1", "r2");
        ASSERT_EQ(m_db.SaveSMS(1, "2026-01-01 09:00:02", "1", "s", 1, 1, 4098, 1, 0, 0), 0);
    };
    fill();
    ASSERT_EQ(m_db.DeleteSMS(1, 0), 0);
    EXPECT_EQ(Q("select Content from SMSTable order by SNo"), (Rows{{"r1"}, {"r2"}}));
    fill();
    ASSERT_EQ(m_db.DeleteSMS(2, 0), 0);
    EXPECT_EQ(Q("select Content from SMSTable"), (Rows{{"s"}}));
    fill();
    // The SNo is looked up because the table has been filled three times, and whether numbering
    // restarts after a delete depends on the table's definition.
    const std::string sno = Q("select SNo from SMSTable where Content='r2'")[0][0];
    ASSERT_EQ(m_db.DeleteSMS(0, std::stoi(sno)), 0);
    EXPECT_EQ(Q("select Content from SMSTable order by SNo"), (Rows{{"r1"}, {"s"}}));
    // An unknown mode is refused and deletes nothing: both rows left by the step before are still
    // there.
    EXPECT_EQ(m_db.DeleteSMS(7, 0), -1);
    EXPECT_EQ(Q("select count(*) from SMSTable"), Rows{{"2"}});
}

TEST_F(SmsStore, DuplicateCountAndItsFailure) {
    // The quote, the double quotes and the comment dashes would change the statement if the text
    // were pasted into it; the message must be stored and compared as plain data.
    const char* text = "it's 100% \"here\"; --";
    Received("2026-01-01 09:00:00", "0101234567", text);
    EXPECT_EQ(m_db.CountSameSMS(2, "2026-01-01 09:00:00", "0101234567", text), 1);
    EXPECT_EQ(m_db.CountSameSMS(1, "2026-01-01 09:00:00", "0101234567", text), 0);
    // As a LIKE pattern this would match the stored text, so 0 shows that whole texts are
    // compared.
    EXPECT_EQ(m_db.CountSameSMS(2, "2026-01-01 09:00:00", "0101234567", "it's 100%"), 0);
    // A count that fails is not "no duplicate".
    Raw(Path(), "alter table SMSTable rename to Gone");
    EXPECT_EQ(m_db.CountSameSMS(2, "2026-01-01 09:00:00", "0101234567", text), -1);
}

// The insert is prepared once and run again with each message's own values; it follows
// the table when another connection replaces it, and Close still lets the file go.
TEST_F(SmsStore, InsertStatementIsKeptAndRunAgain) {
    // Walks the statements still alive on the store's connection. The 20 characters compared are
    // exactly the length of "insert into SMSTable".
    const auto inserts = [this] {
        int n = 0;
        for (sqlite3_stmt* st = sqlite3_next_stmt(m_db.m_pDB, nullptr); st;
             st = sqlite3_next_stmt(m_db.m_pDB, st))
            n += std::strncmp(sqlite3_sql(st), "insert into SMSTable", 20) == 0;
        return n;
    };
    Received("2026-01-01 09:00:00", "0101", "one");
    Received("2026-01-01 09:00:01", "0102", "two");
    EXPECT_EQ(inserts(), 1);
    EXPECT_EQ(Q("select PhoneNum, Content from SMSTable order by SNo"),
              (Rows{{"0101", "one"}, {"0102", "two"}}));

    // Read before the drop, which also removes the table's entry from sqlite_master; running this
    // text later recreates the same table.
    const std::string schema = Q("select sql from sqlite_master where name='SMSTable'")[0][0];
    Raw(Path(), "drop table SMSTable");
    EXPECT_EQ(m_db.SaveSMS(SMS_TYPE_RECEIVED, "2026-01-01 09:00:02", "0103", "lost", 0, 7, 4098, 1,
                           0, SMS_REV_NEW),
              -1);
    Raw(Path(), schema);
    Received("2026-01-01 09:00:03", "0104", "three");
    EXPECT_EQ(Q("select PhoneNum, Content from SMSTable"), (Rows{{"0104", "three"}}));

    m_db.Close();
    int open = 0;
    // Each link here is an open descriptor of this process. A statement left unfinalized would
    // keep SQLite from releasing the file, and its path would still turn up.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(fd.path(), ec) == std::filesystem::path(Path())) ++open;
    }
    EXPECT_EQ(open, 0);
}

TEST_F(SmsStore, MessagesQueuedDuringASession) {
    ASSERT_EQ(
        m_db.SaveSMS(SMS_TYPE_DIALUP, "2026-01-01 08:59:59", "111", "before", 0, 1, 4098, 1, 0, 0),
        0);
    ASSERT_EQ(m_db.SaveSMS(SMS_TYPE_DIALUP, "2026-01-01 09:00:00", "222", "at start", 0, 2, 4097, 2,
                           1, 0),
              0);
    ASSERT_EQ(m_db.SaveSMS(SMS_TYPE_DIALUP, "2026-01-01 10:30:00", "333", std::string(299, 'x'), 0,
                           3, 4098, 3, 0, 0),
              0);
    Received("2026-01-01 10:00:00", "444", "received meanwhile");

    // The start time is inclusive: 08:59:59 is out, 09:00:00 and 10:30:00 are in. The received row
    // lies in the period but has another type.
    EXPECT_EQ(m_db.CountDialupSMS("2026-01-01 09:00:00"), 2);
    ASSERT_EQ(m_db.SelectDialupSMS("2026-01-01 09:00:00"), 0);
    std::vector<__SMSContentOnDialup> v;
    POSITION pos = g_SmsOnDialupList.GetHeadPosition();
    while (pos)
        v.push_back(g_SmsOnDialupList.GetNext(pos));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_STREQ(v[0].PhoneNum, "222");
    EXPECT_STREQ(v[0].Content, "at start");
    EXPECT_EQ(v[0].MsgID, 2);
    EXPECT_STREQ(v[0].TID, "4097");
    EXPECT_EQ(v[0].Priority, 2);
    EXPECT_EQ(v[0].DeliveryAck, 1);
    EXPECT_EQ(std::strlen(v[1].Content), 160u); // cut to its field

    // Marking stores the given status and turns the row's type into sent, so it leaves the queue
    // with status 4 as well as with 1.
    ASSERT_EQ(m_db.SetDialupSMSSent(v[0].SNo, 1), 0);
    ASSERT_EQ(m_db.SetDialupSMSSent(v[1].SNo, 4), 0);
    EXPECT_EQ(m_db.CountDialupSMS("2026-01-01 09:00:00"), 0);
    EXPECT_EQ(Q("select Type, Status from SMSTable where PhoneNum in ('222','333') order by SNo"),
              (Rows{{"1", "1"}, {"1", "4"}}));
    EXPECT_EQ(m_db.SelectDialupSMS("2026-01-01 09:00:00"), 100);
    EXPECT_EQ(g_SmsOnDialupList.GetCount(), 0);
}

TEST_F(SmsStore, KeywordSearchTreatsWildcardsAsText) {
    ASSERT_EQ(m_db.SaveSMS(1, "2026-01-01 09:00:00", "0105551234", "50% off", 1, 1, 4098, 1, 0, 0),
              0);
    ASSERT_EQ(m_db.SaveSMS(1, "2026-01-01 09:00:01", "0109990000", "5000 won", 4, 2, 4098, 1, 0, 0),
              0);
    ASSERT_EQ(m_db.SaveSMS(2, "2026-01-01 09:00:02", "0105551111", "a_b", 0, 3, 4098, 1, 0, 0), 0);

    // The first argument is the folder (1 sent, 2 received, 3 both), the second the column
    // searched (1 number, 2 text).
    ASSERT_EQ(m_db.SearchSMS(1, 1, "555"), 0);
    ASSERT_EQ(g_SmsList.GetCount(), 1);
    ASSERT_EQ(m_db.SearchSMS(3, 1, "555"), 0);
    auto v = SmsList();
    ASSERT_EQ(v.size(), 2u);
    // Search results come in ascending SNo, unlike the folder lists, which put the newest first.
    EXPECT_LT(v[0].SNo, v[1].SNo);
    EXPECT_EQ(v[0].MemType, 0); // only columns 0-5 are read

    // As a wildcard, "0%" would also find "5000 won", and "a%b" and "_" below would match more
    // than their own characters.
    ASSERT_EQ(m_db.SearchSMS(3, 2, "0%"), 0);
    v = SmsList();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_STREQ(v[0].Content, "50% off");
    EXPECT_EQ(m_db.SearchSMS(3, 2, "a%b"), 100);
    ASSERT_EQ(m_db.SearchSMS(3, 2, "_"), 0);
    EXPECT_STREQ(SmsList()[0].Content, "a_b");
    // The quotes stay part of the keyword. Read as SQL, the condition would hold for each row; as
    // text it occurs in none.
    EXPECT_EQ(m_db.SearchSMS(3, 2, "x' or '1'='1"), 100);
}

TEST_F(SmsStore, LongColumnTextsAreCutToTheirFields) {
    // Rows changed from outside can hold longer texts than the record fields.
    std::string hangul;
    for (int i = 0; i < 200; ++i)
        hangul += "\xC7\xD1"; // 400 bytes of double-byte text
    std::string longNumber(40, '7');
    Raw(Path(), "insert into SMSTable (Type, DatenTime, PhoneNum, Content, Status) values (2, '" +
                    std::string(30, '2') + "', '" + longNumber + "', '" + hangul + "', 0)");
    Raw(Path(), "insert into SMSTable (Type, DatenTime, PhoneNum, Content, Status) values (2, '1', "
                "'1', 'a" +
                    hangul + "', 0)");
    ASSERT_EQ(m_db.SelectSMS(3, ""), 0);
    auto v = SmsList();
    ASSERT_EQ(v.size(), 2u);
    for (const __SMS& s : v) {
        EXPECT_LE(std::strlen(s.Content), 299u);
        EXPECT_EQ(s.Content[sizeof s.Content - 1], '\0');
    }
    // Told apart by the first byte, so the checks don't depend on the order of the list.
    const __SMS& a = v[0].Content[0] == 'a' ? v[0] : v[1];
    const __SMS& b = v[0].Content[0] == 'a' ? v[1] : v[0];
    // At most 299 bytes fit. 149 characters take 298, and the first byte of the next one is
    // dropped, not left alone; with "a" in front, 1 + 298 fills the field exactly.
    EXPECT_EQ(std::strlen(b.Content), 298u); // 149 whole characters
    EXPECT_EQ(std::strlen(a.Content), 299u); // "a" + 149 characters, no half character
    EXPECT_EQ(std::string(b.PhoneNum), longNumber.substr(0, 20));
    EXPECT_EQ(std::strlen(b.DatenTime), 20u);
}

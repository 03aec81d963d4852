// Contacts, groups, the name lookup by number, hostile texts and two threads at once.
#include "engine/ContactNumberIndex.h"
#include "engine/tests/store_test_util.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

using namespace storetest;

namespace {

_NPhoneBook Contact(const std::string& name, const std::string& number) {
    _NPhoneBook c{};
    SetField(c.Name, name.data(), name.size());
    SetField(c.PhoneNum, number.data(), number.size());
    return c;
}

void SetList(const std::vector<std::pair<std::string, std::string>>& contacts) {
    StoreListLock lock;
    g_NPhoneBookList.RemoveAll();
    for (const auto& [name, number] : contacts)
        g_NPhoneBookList.AddTail(Contact(name, number));
}

std::string NameOf(const std::string& number) {
    CString name;
    FindNameByNumber(CString(number), &name);
    return name.GetString();
}

// Texts that must go in and come back unchanged and never change a statement.
const std::vector<std::string> kHostile = {
    "O'Brien",
    "'; DROP TABLE SMSTable; --",
    "x' or '1'='1",
    "100% _done_ \\ end",
    "\"double\" `back` [br]",
    "\xC7\xD1\xB1\xDB \xB1\xE8'\xC3\xB6\xBC\xF6", // CP949 with an apostrophe
    "semi;colon;;",
    "",
};

} // namespace

TEST(FindNameByNumber, LastTenCharactersDecideWhenBothHaveTen) {
    SetList({{"Eleven", "01012345678"},
             {"Short", "12345"},
             {"Ten", "0212345678"},
             {"Second", "99912345678"}, // same last ten as "Eleven", later in the list
             {"Empty", ""}});
    struct Case {
        const char* number;
        const char* name;
    } cases[] = {
        {"01012345678", "Eleven"},
        {"+821012345678", "Eleven"}, // country code instead of the trunk zero
        {"1012345678", "Eleven"},    // exactly ten
        {"12345", "Short"},
        {"012345", ""},    // a short number only matches whole
        {"212345678", ""}, // nine digits: compared whole, no match with "Ten"
        {"0212345678", "Ten"},
        {"x0212345678", "Ten"},
        {"", "Empty"},
        {"0000000000", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NameOf(c.number), c.name) << c.number;

    // Nothing found leaves the caller's text.
    CString name = "keep";
    FindNameByNumber("5550000000", &name);
    EXPECT_EQ(name, "keep");
    FindNameByNumber("1", nullptr);
}

// The lookup answers from the list as it is after any change made under the list lock,
// and while the changing code still holds it.
TEST(FindNameByNumber, FollowsChangesOfTheList) {
    SetList({{"First", "01011112222"}, {"Short", "123"}});
    EXPECT_EQ(NameOf("01011112222"), "First");
    {
        StoreListLock lock;
        g_NPhoneBookList.AddHead(Contact("Before", "+821011112222"));
        EXPECT_EQ(NameOf("01011112222"), "Before");
        g_NPhoneBookList.RemoveHead();
        EXPECT_EQ(NameOf("01011112222"), "First");
        g_NPhoneBookList.AddTail(Contact("Added", "4567"));
    }
    EXPECT_EQ(NameOf("4567"), "Added");
    {
        StoreListLock lock;
        g_NPhoneBookList.RemoveHead();
        g_NPhoneBookList.SetAt(g_NPhoneBookList.GetHeadPosition(), Contact("Renamed", "123"));
    }
    EXPECT_EQ(NameOf("01011112222"), "");
    EXPECT_EQ(NameOf("123"), "Renamed");
    SetList({});
    EXPECT_EQ(NameOf("123"), "");
}

TEST_F(StoreTest, ContactsRoundTripInKeyOrderAndUpdate) {
    _NPhoneBook a = Contact("Lee", "01011112222");
    a.PhoneType = 1;
    SetField(a.GroupName, "Family");
    a.Sex = 1;
    a.CharImage = 6;
    SetField(a.Birthday, "1990-01-01");
    SetField(a.Email, "lee@example.com");
    SetField(a.HomeAddress, "Seoul");
    SetField(a.HomePhoneNum, "021234567");
    SetField(a.OfficeName, "Office");
    SetField(a.OfficeAddress, "Busan");
    SetField(a.OfficePhoneNum, "051234567");
    SetField(a.Fax, "051234568");
    SetField(a.Memo, "memo");
    ASSERT_EQ(m_db.SaveAddressBook(&a, 1), 0);
    _NPhoneBook b = Contact("Park", "01033334444");
    ASSERT_EQ(m_db.SaveAddressBook(&b, 1), 0);

    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    ASSERT_EQ(g_NPhoneBookList.GetCount(), 2);
    POSITION pos = g_NPhoneBookList.GetHeadPosition();
    _NPhoneBook r = g_NPhoneBookList.GetNext(pos);
    a.ANo = 1;
    EXPECT_EQ(std::memcmp(&r, &a, sizeof a), 0) << "every field read back";
    EXPECT_EQ(g_NPhoneBookList.GetNext(pos).ANo, 2);

    // Update changes the row of its key only.
    r = a;
    SetField(r.Name, "Lee2");
    SetField(r.Memo, "changed");
    r.Sex = 0;
    ASSERT_EQ(m_db.SaveAddressBook(&r, 2), 0);
    EXPECT_EQ(Q("select ANo, Name, Memo, Sex from AddressBookTable order by ANo"),
              (Rows{{"1", "Lee2", "changed", "0"}, {"2", "Park", "", "0"}}));

    char num[21];
    std::memset(num, 'z', sizeof num);
    EXPECT_EQ(m_db.GetPhoneNumByName("Park", num), 0);
    EXPECT_STREQ(num, "01033334444");
    EXPECT_EQ(m_db.GetPhoneNumByName("Nobody", num), 100);
    EXPECT_STREQ(num, "01033334444");
    _NPhoneBook full = Contact("Full", std::string(20, '9'));
    ASSERT_EQ(m_db.SaveAddressBook(&full, 1), 0);
    EXPECT_EQ(m_db.GetPhoneNumByName("Full", num), 0);
    EXPECT_EQ(std::string(num), std::string(20, '9'));

    // A failing read leaves the list empty.
    Raw(Path(), "drop table AddressBookTable");
    m_db.Close(); // the next statement reopens the file and sees the table gone
    EXPECT_EQ(m_db.SelectAddressBook(), -1);
    EXPECT_EQ(g_NPhoneBookList.GetCount(), 0);
}

// The number index is built when the numbers change, not when the same contacts are read
// again or a contacts window held the list without changing a number; the lookup answers
// from the list as read every time.
TEST_F(StoreTest, NumberIndexIsBuiltOnlyWhenTheNumbersChange) {
    _NPhoneBook a = Contact("Lee", "01011112222"), b = Contact("Park", "0313334444");
    ASSERT_EQ(m_db.SaveAddressBook(&a, 1), 0);
    ASSERT_EQ(m_db.SaveAddressBook(&b, 1), 0);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(NameOf("+821011112222"), "Lee");
    const std::size_t built = ContactNumberIndex::BuildCount();

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(m_db.SelectAddressBook(), 0);
    { StoreListLock lock; } // a window that changed nothing
    EXPECT_EQ(NameOf("0313334444"), "Park");
    EXPECT_EQ(NameOf("01011112222"), "Lee");
    EXPECT_EQ(ContactNumberIndex::BuildCount(), built) << "same numbers, built again";

    // A new name under the same number needs no build; the lookup gives the new name.
    b.ANo = 2;
    SetField(b.Name, "Park2");
    ASSERT_EQ(m_db.SaveAddressBook(&b, 2), 0);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(NameOf("0313334444"), "Park2");
    EXPECT_EQ(ContactNumberIndex::BuildCount(), built);

    // Changed numbers are indexed anew, from the store and in memory alike.
    SetField(b.PhoneNum, "0315556666");
    ASSERT_EQ(m_db.SaveAddressBook(&b, 2), 0);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(NameOf("0315556666"), "Park2");
    EXPECT_EQ(NameOf("0313334444"), "");
    EXPECT_EQ(ContactNumberIndex::BuildCount(), built + 1);
    {
        StoreListLock lock;
        g_NPhoneBookList.AddHead(Contact("Kim", "01011112222"));
    }
    EXPECT_EQ(NameOf("01011112222"), "Kim");
    EXPECT_EQ(ContactNumberIndex::BuildCount(), built + 2);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(NameOf("01011112222"), "Lee");
}

TEST_F(StoreTest, GroupsInsertRenameAndRead) {
    EXPECT_EQ(m_db.SelectGroupInfo(), 100);
    __GroupInfo g{};
    SetField(g.GroupName, "Friends");
    SetField(g.GroupMemo, "old memo");
    ASSERT_EQ(m_db.SaveGroupInfo(&g, 1), 0);
    ASSERT_EQ(m_db.SelectGroupInfo(), 0);
    ASSERT_EQ(g_GroupInfoList.GetCount(), 1);
    __GroupInfo r = g_GroupInfoList.GetHead();
    EXPECT_EQ(r.GNo, 1);
    EXPECT_STREQ(r.GroupName, "Friends");
    EXPECT_EQ(r.NuberOfMember, 0);
    SetField(r.GroupName, "Pals");
    SetField(r.GroupMemo, "new memo");
    ASSERT_EQ(m_db.SaveGroupInfo(&r, 2), 0);
    EXPECT_EQ(Q("select * from GroupInfoTable"), (Rows{{"1", "Pals", "new memo", "<null>"}}));
}

TEST_F(StoreTest, HostileTextsRoundTripEverywhereAndChangeNoStatement) {
    int i = 0;
    for (const std::string& text : kHostile) {
        SCOPED_TRACE(text);
        const std::string number = "010" + std::to_string(1000000 + i);
        const std::string when = "2026-01-01 09:00:" + std::to_string(10 + i);
        ++i;
        ASSERT_EQ(m_db.SaveSMS(2, when.c_str(), text.c_str(), text.c_str(), 0, i, 4098, 1, 0, 1),
                  0);
        EXPECT_EQ(m_db.CountSameSMS(2, when.c_str(), text.c_str(), text.c_str()), 1);

        _NPhoneBook c = Contact(text.substr(0, 30), number);
        SetField(c.Memo, text.data(), text.size());
        SetField(c.GroupName, text.data(), text.size());
        ASSERT_EQ(m_db.SaveAddressBook(&c, 1), 0);
        char num[21] = {};
        ASSERT_EQ(m_db.GetPhoneNumByName(text.substr(0, 30).c_str(), num), 0);

        __GroupInfo g{};
        SetField(g.GroupName, text.substr(0, 20).c_str());
        ASSERT_EQ(m_db.SaveGroupInfo(&g, 1), 0);
        int n = -5;
        // The statement callers of other windows use with a group name.
        ASSERT_EQ(m_db.SelectCount("Select count(ANo) from AddressBookTable where GroupName=?", &n,
                                   {text}),
                  0);
        EXPECT_GE(n, 1);

        const std::string profile = "P" + text;
        ASSERT_EQ(m_db.InsertNetworkConnProfile(profile.c_str(), text.c_str(), text.c_str(),
                                                text.c_str()),
                  0);
        __NetworkConnProfile p;
        ASSERT_EQ(m_db.GetNetworkConnProfile(profile.c_str(), &p), 0);
        EXPECT_EQ(std::string(p.ProfileName), profile);
        EXPECT_EQ(std::string(p.Number), text);
        EXPECT_EQ(std::string(p.UserName), text);
        EXPECT_EQ(std::string(p.Password), text);
        EXPECT_EQ(m_db.CountNetworkConnProfile(profile.c_str()), 1);
    }

    ASSERT_EQ(m_db.SelectSMS(3, ""), 0);
    std::vector<std::string> texts;
    POSITION pos = g_SmsList.GetHeadPosition();
    while (pos)
        texts.push_back(g_SmsList.GetNext(pos).Content);
    EXPECT_EQ(texts.size(), kHostile.size());
    for (const std::string& t : kHostile)
        EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;

    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    pos = g_NPhoneBookList.GetHeadPosition();
    for (const std::string& t : kHostile) {
        const _NPhoneBook& c = g_NPhoneBookList.GetNext(pos);
        EXPECT_EQ(std::string(c.Name), t.substr(0, 30));
        EXPECT_EQ(std::string(c.Memo), t);
    }
    for (const std::string& t : kHostile)
        EXPECT_EQ(m_db.DeleteNetworkConnProfile(("P" + t).c_str()), 0);
    EXPECT_EQ(Q("select ProfileName from NetworkConnProfileTable"), Rows{{"KIRO Linvera"}});
    EXPECT_EQ(Q("select count(*) from sqlite_master"), Rows{{"6"}});

    // A zero byte ends a text: what follows never reaches the statement.
    const char withZero[] = "abc\0'; DROP TABLE SMSTable; --";
    ASSERT_EQ(m_db.SaveSMS(2, "2026-01-02 00:00:00", "1", CString(withZero, sizeof withZero - 1), 0,
                           0, 4098, 1, 0, 0),
              0);
    EXPECT_EQ(Q("select Content from SMSTable where DatenTime='2026-01-02 00:00:00'"),
              Rows{{"abc"}});
}

// The serial reader thread stores arriving messages and names their senders while the
// user-interface thread reloads the address book and works on the store.
TEST_F(StoreTest, ReaderThreadAndUiThreadUseTheStoreAtOnce) {
    ASSERT_EQ(m_db.Exec("begin"), 0);
    for (int i = 0; i < 50; ++i) {
        _NPhoneBook c = Contact("Name" + std::to_string(i), "0101234" + std::to_string(5000 + i));
        ASSERT_EQ(m_db.SaveAddressBook(&c, 1), 0);
    }
    ASSERT_EQ(m_db.Exec("commit"), 0);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);

    constexpr int kMessages = 150;
    std::atomic<bool> stop{false};
    std::atomic<int> misnamed{0};
    std::atomic<int> failed{0};
    std::thread reader([&] {
        for (int i = 0; i < kMessages; ++i) {
            const std::string number = "+82101234" + std::to_string(5000 + i % 50);
            CString name;
            FindNameByNumber(number, &name);
            if (name != ("Name" + std::to_string(i % 50)).c_str()) ++misnamed;
            char when[32];
            std::snprintf(when, sizeof when, "2026-01-01 10:%02d:%02d", i / 60, i % 60);
            if (m_db.SaveSMS(2, when, number.c_str(), "incoming", 0, i, 4098, 1, 0, 1) != 0)
                ++failed;
        }
        stop = true;
    });
    int uiRounds = 0;
    while (!stop) {
        ASSERT_EQ(m_db.SelectAddressBook(), 0);
        {
            // A contacts window appending the contact it has just stored.
            StoreListLock lock;
            g_NPhoneBookList.AddTail(Contact("Extra", "0000"));
        }
        EXPECT_GE(m_db.SelectSMS(2, ""), 0);
        (void)m_db.CountNewSMS();
        ++uiRounds;
    }
    reader.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(misnamed, 0);
    EXPECT_GT(uiRounds, 0);
    EXPECT_EQ(m_db.CountNewSMS(), kMessages);
    ASSERT_EQ(m_db.SelectSMS(2, ""), 0);
    EXPECT_EQ(g_SmsList.GetCount(), kMessages);
    EXPECT_STREQ(g_SmsList.GetHead().Name, "Name49"); // newest: i = 149
}

// A refill reads the store without the list lock: a lookup on another thread while the
// query runs is answered from the list as it was, and the list then holds exactly the
// stored rows, whether it had more or fewer before.
TEST_F(StoreTest, LookupDuringARefillIsAnsweredAndTheListTakesTheStoredRows) {
    for (int i = 0; i < 3; ++i) {
        _NPhoneBook c = Contact("Name" + std::to_string(i), "0101234500" + std::to_string(i));
        ASSERT_EQ(m_db.SaveAddressBook(&c, 1), 0);
    }
    SetList({{"Before", "01012345000"}});

    struct Probe {
        bool asked = false;
        bool answered = false;
        std::string name;
    } probe;
    sqlite3_progress_handler(
        m_db.m_pDB, 1,
        [](void* p) -> int {
            auto* probe = static_cast<Probe*>(p);
            if (probe->asked) return 0;
            probe->asked = true;
            auto lookup = std::async(std::launch::async, [] { return NameOf("01012345000"); });
            if (lookup.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
                probe->answered = true;
                probe->name = lookup.get();
            }
            return 0;
        },
        &probe);
    const int nResult = m_db.SelectAddressBook();
    sqlite3_progress_handler(m_db.m_pDB, 0, nullptr, nullptr);
    ASSERT_EQ(nResult, 0);
    ASSERT_TRUE(probe.asked);
    EXPECT_TRUE(probe.answered) << "the lookup waited for the query";
    EXPECT_EQ(probe.name, "Before");

    auto names = [] {
        std::vector<std::string> v;
        StoreListLock lock;
        for (POSITION pos = g_NPhoneBookList.GetHeadPosition(); pos;)
            v.emplace_back(g_NPhoneBookList.GetNext(pos).Name);
        return v;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Name0", "Name1", "Name2"}));
    EXPECT_EQ(NameOf("01012345000"), "Name0");
    SetList({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
    ASSERT_EQ(m_db.Exec("delete from AddressBookTable where ANo=2"), 0);
    ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Name0", "Name2"}));
    ASSERT_EQ(m_db.Exec("delete from AddressBookTable"), 0);
    EXPECT_EQ(m_db.SelectAddressBook(), 100);
    EXPECT_TRUE(names().empty());

    // Refills reuse what earlier refills left behind: a row read over an older one keeps
    // nothing of it.
    for (const char* name : {"A", "B", "C", "D"}) {
        _NPhoneBook c = Contact(name, "010");
        if (std::string(name) == "A") SetField(c.Memo, "a long memo");
        ASSERT_EQ(m_db.SaveAddressBook(&c, 1), 0);
    }
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(m_db.SelectAddressBook(), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(m_db.Exec("delete from AddressBookTable where Name='A'"), 0);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m_db.SelectAddressBook(), 0);
        EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "D"})) << round;
        StoreListLock lock;
        EXPECT_STREQ(g_NPhoneBookList.GetHead().Memo, "") << round;
    }
}

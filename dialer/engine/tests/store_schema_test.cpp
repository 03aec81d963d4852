// The store's file, schema, start-up, close and failure paths.
#include "engine/tests/store_test_util.h"

#include "plat/machine.h"
#include "plat/msgbox.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <map>
#include <thread>

using namespace storetest;

namespace {

// One expected column. The type is written in lower case because the test lowers SQLite's answer
// before comparing.
struct Column {
    const char* name;
    const char* type;
    bool pk;
};

// The expected tables, with columns in the order in which they must stand in the file. The odd
// spellings are part of the schema and are compared exactly, so a renamed column has to change
// here too.
const std::map<std::string, std::vector<Column>> kSchema = {
    {"NetworkConnProfileTable",
     {{"No", "integer", true},
      {"ProfileName", "varchar(50)", false},
      {"Number", "varchar(32)", false},
      {"UserName", "varchar(50)", false},
      {"Password", "varchar(50)", false}}},
    {"ProfileTable", {{"ProfileName", "varchar(50)", false}}},
    {"AddressBookTable",
     {{"ANo", "integer", true},
      {"Name", "varchar(30)", false},
      {"PhoneNum", "varchar(20)", false},
      {"PhoneType", "integer", false},
      {"GroupName", "varchar(120)", false},
      {"Sex", "integer", false},
      {"CharImage", "integer", false},
      {"Birthday", "varchar(20)", false},
      {"Email", "varchar(50)", false},
      {"HomeAddress", "varchar(100)", false},
      {"HomePhoneNum", "varchar(20)", false},
      {"OfficeName", "varchar(50)", false},
      {"OfficeAddress", "varchar(100)", false},
      {"OfficePhoneNum", "varchar(20)", false},
      {"Fax", "varchar(20)", false},
      {"Memo", "varchar(100)", false}}},
    {"GroupInfoTable",
     {{"GNo", "integer", true},
      {"GroupName", "varchar(20)", false},
      {"GroupMemo", "varchar(50)", false},
      {"NuberOfMember", "integer", false}}},
    {"InternetLog",
     {{"No", "integer", true},
      {"Today", "integer", false},
      {"UseTime", "integer", false},
      {"Rx", "integer", false},
      {"Tx", "integer", false},
      {"Total", "integer", false}}},
    {"SMSTable",
     {{"SNo", "integer", true},
      {"Type", "integer", false},
      {"DatenTime", "varchar(20)", false},
      {"PhoneNum", "varchar(20)", false},
      {"Content", "text", false},
      {"Status", "integer", false},
      {"MsgID", "integer", false},
      {"TID", "integer", false},
      {"Priority", "integer", false},
      {"DeliveryAck", "integer", false},
      {"bReaded", "integer", false},
      {"RevType", "integer", false}}},
};

// The path is put together here without asking the store, so that FilePath can be checked against
// it and tests can place a file there before Init.
std::string ExpectedPath() {
    return plat::MachinePath("appdata") + "/VELTRA ZEVEDEZ/Kevlon/VeltraAdd.rdb";
}

// An empty string does not count as hex, so a missing password fails the check.
bool IsHex(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

} // namespace

TEST(StoreInit, FreshRootCreatesTheFileWithTheSixTablesAndTheBuiltInProfile) {
    Tavi5900DB db;
    EXPECT_EQ(db.IsAvailable(), 1);
    ASSERT_EQ(db.Init(), 0);
    const std::string path = db.FilePath();
    // This compares the files themselves, not the spelling of the two paths, and needs the file to
    // exist.
    EXPECT_TRUE(std::filesystem::equivalent(path, ExpectedPath()));

    // Exactly the six tables, no index or anything else.
    Rows objects = Query(path, "select type, name from sqlite_master order by name");
    // Equal counts, together with each name being found in kSchema, prove that the two sets are
    // the same, because SQLite allows a table name only once. An index would add a row and break
    // the count.
    ASSERT_EQ(objects.size(), kSchema.size());
    for (const Row& o : objects) {
        EXPECT_EQ(o[0], "table");
        EXPECT_TRUE(kSchema.count(o[1])) << o[1];
    }
    for (const auto& [table, columns] : kSchema) {
        // In each row of table_info, field 1 is the column name, 2 the declared type and 5 the
        // primary key position, which is 0 for a column outside the key.
        Rows info = Query(path, "pragma table_info(" + table + ")");
        ASSERT_EQ(info.size(), columns.size()) << table;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(info[i][1], columns[i].name) << table;
            std::string type = info[i][2];
            // The cast to unsigned char is needed because tolower is undefined for negative char
            // values.
            for (char& ch : type)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(type, columns[i].type) << table << "." << columns[i].name;
            EXPECT_EQ(info[i][5], columns[i].pk ? "1" : "0") << table << "." << columns[i].name;
        }
        Rows sql = Query(path, "select sql from sqlite_master where name='" + table + "'");
        ASSERT_EQ(sql.size(), 1u);
        EXPECT_NE(sql[0][0].find('\t'), std::string::npos) << "tabs between the parts";
    }

    // The built-in profile: the access word as user name, the password protected as hex.
    Rows profiles = Query(path, "select * from NetworkConnProfileTable");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0][0], "1");
    EXPECT_EQ(profiles[0][1], "KIRO Linvera");
    EXPECT_EQ(profiles[0][2], "#777");
    EXPECT_EQ(profiles[0][3], "velocity");
    EXPECT_TRUE(IsHex(profiles[0][4])) << profiles[0][4];
    // User name and password are the same word, so the password column is searched for it
    // separately. Reading through the store must give the word back.
    EXPECT_EQ(profiles[0][4].find("velocity"), std::string::npos);
    __NetworkConnProfile p;
    ASSERT_EQ(db.GetNetworkConnProfile("KIRO Linvera", &p), 0);
    EXPECT_EQ(p.Password, "velocity");
    EXPECT_EQ(Query(path, "select * from ProfileTable"), Rows{{"KIRO Linvera"}});
}

// The inner scope closes the first store before the second opens the file. A start that inserted
// its built-in rows again would raise the profile count to 2 or lose the choice "Mine".
TEST(StoreInit, SecondStartKeepsEverythingAsItIs) {
    {
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
        ASSERT_EQ(db.SetSelectedProfile("Mine"), 0);
    }
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    EXPECT_EQ(Query(db.FilePath(), "select count(*) from NetworkConnProfileTable"), Rows{{"1"}});
    EXPECT_EQ(Query(db.FilePath(), "select * from ProfileTable"), Rows{{"Mine"}});
}

// Three of the six tables are dropped while no store is open. ProfileTable is not among them, so
// the chosen name must outlast the repair.
TEST(StoreInit, MissingTablesAreCreatedAgain) {
    std::string path;
    {
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
        ASSERT_EQ(db.SetSelectedProfile("Mine"), 0);
        path = db.FilePath();
    }
    Raw(path,
        "drop table NetworkConnProfileTable; drop table GroupInfoTable; drop table SMSTable;");

    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    // The profile table comes back with its built-in row; the chosen profile is kept.
    Rows profiles = Query(path, "select ProfileName, Number from NetworkConnProfileTable");
    EXPECT_EQ(profiles, (Rows{{"KIRO Linvera", "#777"}}));
    EXPECT_EQ(Query(path, "select * from ProfileTable"), Rows{{"Mine"}});
    // The later tables are there again and work.
    EXPECT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "0101234567", "hi", 0, 1, 4098, 1, 0, 1), 0);
    __GroupInfo g{};
    SetField(g.GroupName, "Family");
    EXPECT_EQ(db.SaveGroupInfo(&g, 1), 0);
    // The master table holds six entries again: nothing was created twice and no index was added.
    EXPECT_EQ(Query(path, "select count(*) from sqlite_master"), Rows{{"6"}});
}

TEST(StoreInit, FileThatIsNotADatabaseIsRefusedAndLeftByteForByte) {
    const std::string path = ExpectedPath();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::string garbage(8192, '\0');
    // The pattern starts with the bytes 7, 38 and 69, so it cannot pass for the text with which an
    // SQLite file begins.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(i * 31 + 7);
    {
        std::ofstream out(path, std::ios::binary);
        out << garbage;
    }
    // The time is kept as well as the content, to notice a write that would put the same bytes
    // back.
    const auto before = std::filesystem::last_write_time(path);

    plat::MessageBoxRecorder boxes;
    Tavi5900DB db;
    EXPECT_EQ(db.Init(), -1);
    EXPECT_EQ(boxes.Count(), 1u);
    // A refused file leaves no open connection behind, so the statements below have nothing to
    // work on: saving gives -1 and counting gives 0.
    EXPECT_EQ(db.m_pDB, nullptr);
    // Statements fail and create nothing.
    EXPECT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "1", "x", 0, 0, 4098, 1, 0, 1), -1);
    EXPECT_EQ(db.CountNewSMS(), 0);
    db.Close();

    EXPECT_EQ(ReadFile(path), garbage);
    EXPECT_EQ(std::filesystem::last_write_time(path), before);
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
        EXPECT_EQ(e.path().filename(), "VeltraAdd.rdb") << "no journal or other file left";
}

// One damaged page anywhere is named at opening, before anything is written, and the
// file stays byte for byte.
TEST(StoreInit, DamagedPageIsNamedAndTheFileLeftAsItIs) {
    // Each case picks one page of a filled store and how much of it to overwrite. Whole-page
    // damage destroys the page header too; cell damage leaves the header intact, so the fault lies
    // only in the content.
    struct Case {
        const char* name;
        const char* table; // whose page is damaged
        bool lastPage;     // the table's last page, else its root
        bool firstCell;    // only the start of the page's first cell, else the whole page
    };
    const Case cases[] = {
        {"connection profiles, whole page", "NetworkConnProfileTable", false, false},
        {"contacts, a cell's sizes", "AddressBookTable", false, true},
        {"messages, a leaf page", "SMSTable", true, false},
        {"messages, a cell's sizes", "SMSTable", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        {
            Tavi5900DB db;
            ASSERT_EQ(db.Init(), 0);
            path = db.FilePath();
            // The contact gives the address book's root page a cell that can be damaged.
            _NPhoneBook entry{};
            SetField(entry.Name, "Kim");
            SetField(entry.PhoneNum, "01011112222");
            ASSERT_EQ(db.SaveAddressBook(&entry, 1), 0);
            // One transaction around the 2000 inserts avoids a commit for each. The messages are
            // written last and need many pages, which is why the file's last page is taken as one
            // of theirs.
            db.Exec("begin");
            for (int i = 0; i < 2000; ++i)
                ASSERT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "0101234567",
                                     "A message of an ordinary length, a few words.", 0, i, 4098, 1,
                                     0, 0),
                          0);
            db.Exec("commit");
        }
        // The page number comes from SQLite: either the count of pages, which is also the number
        // of the last one, or the table's root page.
        const int page = std::stoi(Query(
            path, c.lastPage ? "pragma page_count"
                             : std::string("select rootpage from sqlite_master where name='") +
                                   c.table + "'")[0][0]);
        std::string bytes = ReadFile(path);
        ASSERT_GE(bytes.size(), static_cast<std::size_t>(page) * 4096);
        // Page numbers start at 1, so page 3 begins at byte 8192.
        const std::size_t start = static_cast<std::size_t>(page - 1) * 4096;
        // Bytes 5-6 of a leaf page's header: where its cells begin.
        const std::size_t cells = static_cast<unsigned char>(bytes[start + 5]) * 256u +
                                  static_cast<unsigned char>(bytes[start + 6]);
        // Four bytes cover the start of the cell, where its sizes stand; 4096 bytes cover the
        // page.
        std::fill_n(bytes.begin() + static_cast<long>(c.firstCell ? start + cells : start),
                    c.firstCell ? 4 : 4096, '\xa5');
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the store opens the file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

        plat::MessageBoxRecorder boxes;
        Tavi5900DB db;
        EXPECT_EQ(db.Init(), -1);
        ASSERT_EQ(boxes.Count(), 1u);
        const std::string text = boxes.Calls()[0].text;
        EXPECT_NE(text.find("The message store is damaged"), std::string::npos) << text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "1", "x", 0, 0, 4098, 1, 0, 1), -1);
        db.Close();
        // Compared with the damaged bytes, not the good ones: neither Init nor the refused save
        // may repair or alter anything.
        EXPECT_EQ(ReadFile(path), bytes);
        for (const auto& e :
             std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
            EXPECT_EQ(e.path().filename(), "VeltraAdd.rdb") << "no journal or other file left";
        // All cases use the same path, so the damaged file has to go before the next case builds a
        // new store.
        std::filesystem::remove(path);
    }
}

// SQLite cannot open a folder as a database file. Init must report this with one box and leave the
// folder in place.
TEST(StoreInit, DatabaseThatCannotBeOpenedFails) {
    // A folder where the file should be.
    std::filesystem::create_directories(ExpectedPath());
    plat::MessageBoxRecorder boxes;
    Tavi5900DB db;
    EXPECT_EQ(db.Init(), -1);
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(ExpectedPath()));
}

TEST(StoreInit, StatementsAfterCloseReopenTheSameFileOnly) {
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    const std::string path = db.FilePath();
    db.Close();
    db.Close(); // second call does nothing
    EXPECT_EQ(db.m_pDB, nullptr);

    // A message arriving after Close goes to the same file.
    EXPECT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "0101234567", "late", 0, 1, 4098, 1, 0, 1), 0);
    // The save had to open the connection again by itself, which the pointer shows.
    EXPECT_NE(db.m_pDB, nullptr);
    EXPECT_EQ(Query(path, "select Content from SMSTable"), Rows{{"late"}});
    db.Close();

    // Once the file is gone, nothing is created in its place.
    std::filesystem::remove(path);
    plat::MessageBoxRecorder boxes;
    // A count of 0 is also the normal answer for no new messages; here only the box count reveals
    // the failed reopen.
    EXPECT_EQ(db.CountNewSMS(), 0);
    EXPECT_EQ(db.SaveSMS(2, "2026-01-01 10:00:00", "1", "x", 0, 1, 4098, 1, 0, 1), -1);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(boxes.Count(), 2u); // one per failed reopen
}

TEST(StoreInit, SelectCountLeavesTheCountOnNoRowOrError) {
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    int n = 42;
    // SMSTable is empty, so this query yields no row and the result is 100. A count(*) query
    // yields a row even for an empty table, and then the number is written.
    EXPECT_EQ(db.SelectCount("select SNo from SMSTable", &n), 100);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(db.SelectCount("select count(*) from NoSuchTable", &n), -1);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(db.SelectCount("select count(*) from NetworkConnProfileTable", &n), 0);
    EXPECT_EQ(n, 1);
    // The bound form: a value never becomes SQL.
    EXPECT_EQ(db.SelectCount("select count(*) from NetworkConnProfileTable where ProfileName=?", &n,
                             {"x' or '1'='1"}),
              0);
    // No profile has this text as its name, so the count is 0. Pasted into the statement between
    // quotes, the same text would make the condition true for the one row and give 1.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(db.Exec("select count(*) from NoSuchTable"), -1);
    EXPECT_EQ(db.Exec("delete from SMSTable where SNo=?", {1, 2}), -1); // wrong value count
}

// A child process saves messages without end and reports each through a pipe until it is killed.
// Every message it reported must then be in the file, in order.
TEST(StoreInit, KilledWriterLosesNothingCommitted) {
    std::string path;
    {
        // The scope closes this store before the fork, because an SQLite connection must not be
        // carried into a child process.
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
        path = db.FilePath();
    }
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        Tavi5900DB db;
        // The child leaves through _exit, which skips the exit handlers and buffered output it
        // inherited from the test program. The codes 1 to 3 tell which step failed.
        if (db.Init() != 0) ::_exit(1);
        for (int i = 0;; ++i) {
            CString text;
            text.Format("message %d with some text to make the page fill up a bit", i);
            if (db.SaveSMS(2, "2026-01-01 10:00:00", "0101234567", text, 0, i, 4098, 1, 0, 1) != 0)
                ::_exit(2);
            // The number is sent only after the save has returned 0, so a number the parent reads
            // stands for a finished save.
            if (::write(fds[1], &i, sizeof i) != sizeof i) ::_exit(3);
        }
    }
    ::close(fds[1]);
    int last = -1, v = 0;
    // The loop ends at number 100 or when the pipe closes. The parent closed its own write end
    // first; otherwise this read would wait forever if the child ended early.
    while (last < 100 && ::read(fds[0], &v, sizeof v) == sizeof v)
        last = v;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    // Checked only after the child is reaped and the pipe closed, since a failed ASSERT leaves the
    // test at once.
    ASSERT_GE(last, 100);

    Tavi5900DB db; // rolls back whatever the killed writer left half done
    ASSERT_EQ(db.Init(), 0);
    EXPECT_EQ(Query(path, "pragma integrity_check"), Rows{{"ok"}});
    Rows ids = Query(path, "select MsgID from SMSTable order by SNo");
    // Numbers start at 0, so last = 100 means at least 101 rows. There may be more, because the
    // child can save further messages before the signal reaches it.
    ASSERT_GE(ids.size(), static_cast<std::size_t>(last + 1));
    for (int i = 0; i <= last; ++i)
        EXPECT_EQ(ids[i][0], std::to_string(i));
}

// A reopen that fails on a worker thread shows its box without holding the store's lock,
// so the user-interface thread's statements do not wait for the user.
TEST(StoreInit, FailedReopenBoxDoesNotHoldTheLock) {
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    db.Close();
    std::filesystem::remove(db.FilePath());

    std::promise<void> uiDone;
    // The box's callback waits on this future, which is set once the main thread's statement has
    // returned.
    std::shared_future<void> uiDoneF = uiDone.get_future().share();
    std::atomic<bool> uiRanDuringBox{false};
    std::promise<void> boxShown;
    plat::MessageBoxRecorder boxes;
    std::atomic<int> calls{0};
    // The callback runs in place of the box. The first call comes from the worker, because the
    // main thread waits for boxShown before it runs its statement. Later calls must return early,
    // since setting boxShown twice would throw.
    boxes.answer = [&](const plat::MessageBoxCall&) {
        if (calls++ != 0) return IDOK; // the user-interface thread's own failed reopen
        boxShown.set_value();
        // If the store held its lock during the box, the main thread's statement could not finish,
        // the wait would run out after three seconds and the flag would stay false. The limit
        // turns a deadlock into a failed check.
        uiRanDuringBox = uiDoneF.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        return IDOK;
    };
    std::thread worker(
        [&] { db.SaveSMS(2, "2026-01-01 10:00:00", "1", "x", 0, 1, 4098, 1, 0, 1); });
    // Waiting here makes sure the worker is inside its box when the next statement starts.
    boxShown.get_future().wait();
    db.ResetNewSMSFlags(); // a user-interface statement while the box shows
    uiDone.set_value();
    // The join comes before the flag is read and before the locals used by the worker and the
    // callback go out of scope.
    worker.join();
    EXPECT_TRUE(uiRanDuringBox);
}

// What the store writes into the HTML command log and shows in message boxes.
#include "engine/tests/store_test_util.h"

#include "engine/HtmlLog.h"

#include "plat/files.h"
#include "plat/machine.h"
#include "plat/msgbox.h"

using namespace storetest;

namespace {

// The HTML log opened for one test; Text() closes it and returns the page.
class LogPage {
public:
    // Creation must return 1 here. An EXPECT in a constructor records a failure but cannot stop
    // the test.
    LogPage() { EXPECT_EQ(g_HtmlLog.Create(), 1); }
    ~LogPage() { g_HtmlLog.Close(); }
    // The path is taken while the log is still open, and the log is closed before the file is read
    // so that the page is complete. The destructor then calls Close a second time.
    std::string Text() {
        const std::string path = plat::ToHostPath(g_HtmlLog.GetPath().GetString());
        g_HtmlLog.Close();
        return ReadFile(path);
    }
};

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

// The first store creates the tables and closes at the end of its scope; the second finds them
// there, which gives the single "already exists" line. CountNewSMS after Close forces the
// reconnect line. The page is read before the second store's destructor runs, so exactly two
// closes are counted.
TEST(StoreLog, StartsCloseReconnectAndFailures) {
    LogPage log;
    {
        Tavi5900DB db;
        ASSERT_EQ(db.Init(), 0);
    }
    Tavi5900DB db;
    ASSERT_EQ(db.Init(), 0);
    EXPECT_EQ(db.SelectSMS(4, "Nobody"), 100);
    EXPECT_EQ(db.Exec("select * from NoSuchTable"), -1);
    db.Close();
    EXPECT_EQ(db.CountNewSMS(), 0);
    const std::string text = log.Text();

    EXPECT_EQ(Occurrences(text, "<br> table already exists<br>"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "<B>DB</b> : [SMSTable.cpp,"), 1u);
    EXPECT_EQ(Occurrences(text, "<br> No Data<br>"), 1u);
    EXPECT_EQ(Occurrences(text, "<B>DB</b> : [Tavi5900DB.cpp,"), 4u)
        << text; // exists, error, 2 closes
    EXPECT_EQ(Occurrences(text, "<br> no such table: NoSuchTable<br>"), 1u);
    EXPECT_EQ(Occurrences(text, "<br> DB Close<br>"), 2u);
    // The search is case-sensitive: the lower-case tag keeps the reconnect line out of the four
    // counted above.
    EXPECT_EQ(Occurrences(text, "<b>DB</b> : [Tavi5900DB.cpp,"), 1u);
    EXPECT_EQ(Occurrences(text, "<br> Reconnect DB<br>"), 1u);
    EXPECT_EQ(text.find("velocity"), std::string::npos) << "the access word never reaches the log";
}

TEST(StoreLog, FileThatIsNotADatabaseGivesTwoLinesAndABox) {
    const std::string path = plat::MachinePath("appdata") + "/VELTRA ZEVEDEZ/Kevlon/VeltraAdd.rdb";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(4096, 'x');
    }
    LogPage log;
    plat::MessageBoxRecorder boxes;
    Tavi5900DB db;
    EXPECT_EQ(db.Init(), -1);
    const std::string text = log.Text();
    // The same SQLite message is logged in two forms. The text before it tells them apart, so each
    // search matches once.
    EXPECT_EQ(Occurrences(text, "<B> DB</b> : file is not a database<br>"), 1u) << text;
    EXPECT_EQ(Occurrences(text, "]<br> file is not a database<br>"), 1u) << text;
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "The message store is damaged:\n" + path +
                                         "\n(file is not a database)\n\nKevlon leaves the file "
                                         "as it is. Restore it from a copy, or move it away to "
                                         "start a new store.");
    // The mask keeps only the button bits, so an icon flag in the type does not matter here.
    EXPECT_EQ(boxes.Calls()[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_EQ(ReadFile(path), std::string(4096, 'x'));
}

// The HTML command log.
#include "engine/HtmlLog.h"

#include "plat/files.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Checks the HTML command log by reading back the file it leaves: its name, header, time stamps,
// escaping, length limit and closing trailer. A test creates the log, writes entries, closes it
// and compares the file's bytes, mostly against text built by hand. The fixture sets the clock to
// 14:25:01.007 on 1 March 2008, which makes file names and stamps predictable. The last two tests
// run without that clock, so the one with concurrent writers matches its stamps by pattern.
std::string LogFolder() {
    return plat::FromHostPath(plat::SpecialFolder(CSIDL_APPDATA)) + "\\VELTRA ZEVEDEZ\\Kevlon";
}

// Binary mode keeps each \r\n as written, which the exact comparisons depend on. A file that
// cannot be opened gives an empty string and no error.
std::string ReadAll(const std::string& windowsPath) {
    std::ifstream in(plat::ToHostPath(windowsPath), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class HtmlLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        SYSTEMTIME st{};
        st.wYear = 2008;
        st.wMonth = 3;
        st.wDay = 1;
        st.wHour = 14;
        st.wMinute = 25;
        st.wSecond = 1;
        // One digit on purpose: the stamp prints milliseconds without padding, so 7 appears as
        // "14:25:01.7" and not as ".007".
        st.wMilliseconds = 7;
        clock->SetLocalTime(st);
    }
    // The path goes into the header unescaped, and the header has no time stamp.
    std::string Header(const std::string& path) {
        return "<html><body><font size=5><b>AT Command Log File : <font color=#ff0000>" + path +
               "</font></b></font><br><hr>\n";
    }
    plat::ScopedTestClock clock;
};

TEST_F(HtmlLogTest, FileNameHeaderEntriesAndTrailer) {
    CQXHtmlLog log;
    ASSERT_EQ(log.Create(), 1);
    const std::string path = LogFolder() + "\\Log_20080301142501.html";
    EXPECT_EQ(std::string(log.GetPath()), path);
    EXPECT_EQ(log.Create(), 0); // one file per run; the open one stays

    // A line break in the text gets a <br> after it, and the entry then ends with its own
    // "\n<br>". This one therefore closes with "\r\n<br>\n<br>".
    log.Write("<font color=#ff0000><b>Write</b></font> : %s", "AT*KVT*LEVEL=0\r\n");
    clock->Advance(1093); // 14:25:02.100
    log.Write("<font color=darkorange><b>DIALUP</b></font> : START<br>");
    log.Write("<B>DB</b> : [%s,%d]<br> %s<br>", "Store.cpp", 120, "no such table");
    log.Close();
    // The second Close must not add another trailer, and the Write after it must leave no trace:
    // the expected text ends in a single "</body></html>".
    log.Close();
    log.Write("dropped after close");

    const std::string expected =
        Header(path) + "<font color=#0000FF><b>14:25:01.7 : </b></font>"
                       "<font color=#ff0000><b>Write</b></font> : AT*KVT*LEVEL=0\r\n<br>\n<br>"
                       "<font color=#0000FF><b>14:25:02.100 : </b></font>"
                       "<font color=darkorange><b>DIALUP</b></font> : START<br>\n<br>"
                       "<font color=#0000FF><b>14:25:02.100 : </b></font>"
                       "<B>DB</b> : [Store.cpp,120]<br> no such table<br>\n<br>"
                       "</body></html>\n";
    EXPECT_EQ(ReadAll(path), expected);

    // Readable by the user only.
    struct stat st {};
    ASSERT_EQ(::stat(plat::ToHostPath(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HtmlLogTest, PayloadIsEscapedMarkupIsNot) {
    CQXHtmlLog log;
    ASSERT_EQ(log.Create(), 1);
    log.Write("<font color=#009900><b>Read</b></font> : <br>%s",
              "*KVT*NEWMSG:1,x,<script>alert(\"&\")</script>\r\nOK\r\n");
    // For "%5s" the "<" first becomes the four characters "&lt;" and then gets one space of
    // padding. The %lld value does not fit in 32 bits, so reading it at the wrong size would show
    // here. 2.25 is an exact tie and prints as 2.2.
    log.Write("%s|%5s|%-4s|%d|%u|%x|%ld|%lld|%hu|%.1f|%%|%03d", "<a", "<", "ab", -3, 4u, 255u,
              123456789L, -9876543210LL, static_cast<unsigned short>(65535), 2.25, 7);
    const std::string path = std::string(log.GetPath());
    log.Close();
    const std::string body = ReadAll(path);
    EXPECT_NE(body.find("<font color=#009900><b>Read</b></font> : <br>*KVT*NEWMSG:1,x,"
                        "&lt;script&gt;alert(&quot;&amp;&quot;)&lt;/script&gt;\r\n<br>OK\r\n<br>"
                        "\n<br>"),
              std::string::npos)
        << body;
    // A width counts the escaped text.
    EXPECT_NE(body.find("&lt;a| &lt;|ab  |-3|4|ff|123456789|-9876543210|65535|2.2|%|007\n<br>"),
              std::string::npos)
        << body;
    EXPECT_EQ(body.find("<script>"), std::string::npos);
}

// The entries of the writers' own formats, byte for byte: markup as written, payload escaped
// (& < > "), everything else of the payload (%, quotes ', double-byte text) as it came.
TEST_F(HtmlLogTest, WritersEntriesAreExactForEveryKindOfPayload) {
    // Each round is 9 characters and grows to 24 when escaped, so 4500 become 12000. Even the DB
    // entry, which carries the text twice, stays below the 65535 limit and must come out uncut.
    const std::string longText = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "a<b>&\"c%d";
        return s;
    }();
    const std::string longEscaped = [] {
        std::string s;
        for (int i = 0; i < 500; ++i)
            s += "a&lt;b&gt;&amp;&quot;c%d";
        return s;
    }();
    struct Case {
        std::string payload;
        std::string shown;
    };
    // Text that is already escaped is escaped again, so "&amp;" shows as "&amp;amp;". Percent
    // signs in a payload are not read as conversions, because the payload is an argument and never
    // the format.
    const std::vector<Case> cases = {
        {"AT+CSQ\r\n", "AT+CSQ\r\n<br>"},
        {"", ""},
        {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
        {"a & b && c", "a &amp; b &amp;&amp; c"},
        {"&amp;&lt;", "&amp;amp;&amp;lt;"},
        {"\"quoted\" 'single'", "&quot;quoted&quot; 'single'"},
        {"100% %s %d %% %n", "100% %s %d %% %n"},
        {"\xB0\xA1\xB3\xAA<", "\xB0\xA1\xB3\xAA&lt;"},
        {"+CMGL: 1\r\n<a>\r\nOK\r\n", "+CMGL: 1\r\n<br>&lt;a&gt;\r\n<br>OK\r\n<br>"},
        {longText, longEscaped},
    };
    CQXHtmlLog log;
    ASSERT_EQ(log.Create(), 1);
    const std::string path = std::string(log.GetPath());
    // Measured while the log is still open, so this works only because Create has already put the
    // whole header on disk.
    const std::size_t headerSize = ReadAll(path).size();
    std::string expected;
    const std::string stamp = "<font color=#0000FF><b>14:25:01.7 : </b></font>";
    for (const Case& c : cases) {
        log.Write("<font color=#ff0000><b>Write</b></font> : %s", c.payload.c_str());
        // The payload is passed twice around a number, which shows that escaping one argument does
        // not disturb those after it.
        log.Write("<B>DB</b> : [%s,%d]<br> %s<br>", c.payload.c_str(), -120, c.payload.c_str());
        log.Write("<font color=darkorange><b>DIALUP</b></font> : %s<br>", c.payload.c_str());
        expected += stamp + "<font color=#ff0000><b>Write</b></font> : " + c.shown + "\n<br>";
        expected += stamp + "<B>DB</b> : [" + c.shown + ",-120]<br> " + c.shown + "<br>\n<br>";
        expected +=
            stamp + "<font color=darkorange><b>DIALUP</b></font> : " + c.shown + "<br>\n<br>";
    }
    log.Write("<b>%s</b> %d|%u|%x|%ld|%lld|%hu|%.1f|%%|%03d", "n<", -3, 4u, 255u, 123456789L,
              -9876543210LL, static_cast<unsigned short>(65535), 2.25, 7);
    expected += stamp + "<b>n&lt;</b> -3|4|ff|123456789|-9876543210|65535|2.2|%|007\n<br>";
    log.Close();
    EXPECT_EQ(ReadAll(path).substr(headerSize), expected + "</body></html>\n");
}

TEST_F(HtmlLogTest, SecondStartInTheSameSecondKeepsTheFirstLog) {
    CQXHtmlLog first;
    ASSERT_EQ(first.Create(), 1);
    first.Write("first run");
    first.Close();
    CQXHtmlLog second;
    ASSERT_EQ(second.Create(), 1);
    // The clock has not moved, so both logs want the same name; the second takes the suffix _1 and
    // does not overwrite or append.
    EXPECT_EQ(std::string(second.GetPath()), LogFolder() + "\\Log_20080301142501_1.html");
    second.Close();
    const std::string one = ReadAll(LogFolder() + "\\Log_20080301142501.html");
    EXPECT_NE(one.find("first run"), std::string::npos);
    EXPECT_NE(one.find("</body></html>\n"), std::string::npos);
}

TEST_F(HtmlLogTest, CreateFailureShowsABoxAndDropsEntries) {
    // A file where the log folder should be.
    const std::string appData = plat::SpecialFolder(CSIDL_APPDATA);
    // A plain file with the folder's name keeps the directory from being made. It has to be in
    // place before Create runs.
    std::ofstream(appData + "/VELTRA ZEVEDEZ") << "in the way";
    plat::MessageBoxRecorder boxes;
    CQXHtmlLog log;
    EXPECT_EQ(log.Create(), 0);
    ASSERT_EQ(boxes.Count(), 1u);
    const auto call = boxes.Calls()[0];
    EXPECT_EQ(call.text, LogFolder() + "\\Log_20080301142501.html Log not created!!");
    // The mask leaves only the button bits, so an icon flag would not fail the check.
    EXPECT_EQ(call.type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
    EXPECT_EQ(log.m_pFile.load(), nullptr);
    // Without a file, Write and Close must both do nothing.
    log.Write("dropped %s", "entry");
    log.Close();
    EXPECT_EQ(ReadAll(appData + "/VELTRA ZEVEDEZ"), "in the way");
}

TEST_F(HtmlLogTest, LongEntryIsCutAtTheFormattingLimit) {
    CQXHtmlLog log;
    ASSERT_EQ(log.Create(), 1);
    const std::string path = std::string(log.GetPath());
    const std::size_t headerSize = ReadAll(path).size();
    // 65534 letters then an escaped character that would not fit whole.
    log.Write("%s", (std::string(65533, 'a') + "<b").c_str());
    log.Close();
    std::string body = ReadAll(path).substr(headerSize);
    const std::string stamp = "<font color=#0000FF><b>14:25:01.7 : </b></font>";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(body.rfind(stamp, 0), 0u);
    body = body.substr(stamp.size());
    const std::string tail = "\n<br></body></html>\n";
    // Keeps the unsigned subtraction below from wrapping round when the body is too short.
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // After 65533 letters two places are left, too few for the four characters of "&lt;". The "b"
    // behind it would fit but is dropped as well: the cut ends the text. The stamp is not counted
    // in the limit, and the entry's end and the trailer still follow.
    EXPECT_EQ(body.size() - tail.size(), 65533u); // "&lt;" did not fit in 65535
}

TEST(HtmlLog, MakeDirsCreatesEveryMissingFolder) {
    const std::string base = plat::FromHostPath(plat::MachinePath("mk"));
    EXPECT_NE(MakeDirs((base + "\\a\\b\\c").c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(plat::ToHostPath(base + "\\a\\b\\c")));
    EXPECT_EQ(MakeDirs((base + "\\a\\b\\c").c_str()), 0); // all there: 0, nothing changes
    // Only the last level is missing here; one new folder is enough for a result other than 0.
    EXPECT_NE(MakeDirs((base + "\\a\\d").c_str()), 0);
}

TEST(HtmlLog, ConcurrentWritersKeepEntriesWhole) {
    CQXHtmlLog log;
    ASSERT_EQ(log.Create(), 1);
    const std::string path = std::string(log.GetPath());
    constexpr int kThreads = 4, kEntries = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Each thread repeats its own letter 50 times and puts i on both lines, so text from
            // two entries mixed together breaks the pattern below.
            for (int i = 0; i < kEntries; ++i)
                log.Write("<b>T%d</b> : %s-%d\nsecond line %d", t, std::string(50, 'a' + t).c_str(),
                          i, i);
        });
    }
    for (auto& th : threads)
        th.join();
    // Closing comes after the joins because a Write to a closed log is dropped, which would lower
    // the count.
    log.Close();

    // Split at the time stamps: every piece is exactly one whole entry.
    const std::string body = ReadAll(path);
    const std::string stamp = "<font color=#0000FF><b>";
    // \2{49} demands 49 more of the captured letter and \3 the same number on the second line. The
    // line break in the format gets its <br> just like one in an argument. The optional trailer is
    // there for the last piece.
    const std::regex entry("\\d\\d:\\d\\d:\\d\\d\\.\\d+ : </b></font><b>T(\\d)</b> : "
                           "([a-d])\\2{49}-(\\d+)\n<br>second line \\3\n<br>(</body></html>\n)?");
    // Starting at the first stamp skips the header.
    std::size_t pos = body.find(stamp);
    ASSERT_NE(pos, std::string::npos);
    int count = 0;
    while (pos != std::string::npos) {
        std::size_t next = body.find(stamp, pos + stamp.size());
        const std::string piece =
            body.substr(pos + stamp.size(),
                        (next == std::string::npos ? body.size() : next) - pos - stamp.size());
        EXPECT_TRUE(std::regex_match(piece, entry)) << piece;
        ++count;
        pos = next;
    }
    // 4 threads with 300 entries each give 1200; a lost entry would lower the count even if all
    // the others are whole.
    EXPECT_EQ(count, kThreads * kEntries);
}

} // namespace

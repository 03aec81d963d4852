// Pure rules of the contact windows: card index choice, number kinds, number filter, group
// lists, card text checks and the comma-separated line format.
#include "contacts/ContactRules.h"
#include "contacts/PhoneBookSync.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

void FillCard(std::initializer_list<int> indexes) {
    g_UimPhoneBookList.RemoveAll();
    for (int i : indexes) {
        __PhoneBook e;
        e.nIndex = i;
        e.strName.Format("n%d", i);
        g_UimPhoneBookList.AddTail(e);
    }
}

struct IndexCase {
    std::initializer_list<int> card;
    int addIndex;  // the add dialog: lowest free from 0
    int syncIndex; // the synchronisation walk: never 0
};

TEST(ContactRules, FreeCardIndexOfBothRules) {
    const IndexCase cases[] = {
        {{0, 1, 2}, 3, 4}, {{0, 1, 3}, 2, 2}, {{1, 2, 3}, 0, 4},
        {{1, 2, 5}, 0, 3}, {{2, 3}, 0, 1},    {{}, 0, 1},
    };
    for (const IndexCase& c : cases) {
        FillCard(c.card);
        EXPECT_EQ(contacts::LowestFreeCardIndex(g_UimPhoneBookList), c.addIndex);
        EXPECT_EQ(PhoneBookSync::FreeCardIndex(nullptr), c.syncIndex);
    }
    // The walk inserts the new entry before the one after the gap.
    FillCard({1, 2, 5});
    POSITION before = nullptr;
    EXPECT_EQ(PhoneBookSync::FreeCardIndex(&before), 3);
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(g_UimPhoneBookList.GetAt(before).nIndex, 5);
    g_UimPhoneBookList.RemoveAll();
}

TEST(ContactRules, PhoneTypeOfNumbers) {
    struct {
        const char* number;
        const char* home;
        int editor;
        int fromCard;
    } cases[] = {
        {"0111234567", "", 1, 0}, {"9913", "", 1, 1},        {"0161", "", 1, 0}, {"0191", "", 1, 0},
        {"0201234", "", 0, 0},    {"0201234", "5513", 0, 1}, {"", "", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contacts::PhoneTypeOfNumber(c.number), c.editor) << c.number;
        EXPECT_EQ(contacts::PhoneTypeOfCardEntry(c.number, c.home), c.fromCard) << c.number;
    }
}

TEST(ContactRules, NumberFilterTakesOneOffenderAtATime) {
    // The filter removes every copy of the first offending byte, once per change.
    CString s = "010-1234 5678";
    int passes = 0;
    while (char c = contacts::FirstBadNumberChar(s)) {
        s.Remove(c);
        ++passes;
    }
    EXPECT_EQ(s, "01012345678");
    EXPECT_EQ(passes, 2);
    EXPECT_EQ(contacts::FirstBadNumberChar("+821012345678"), 0);
}

TEST(ContactRules, GroupListsAndBlanks) {
    EXPECT_TRUE(contacts::GroupListHas("Kids", "Kids"));
    EXPECT_TRUE(contacts::GroupListHas("A;Kids", "Kids"));
    EXPECT_TRUE(contacts::GroupListHas("Kids;", "Kids"));
    EXPECT_FALSE(contacts::GroupListHas("kids", "Kids"));
    EXPECT_FALSE(contacts::GroupListHas("", "Kids"));
    EXPECT_FALSE(contacts::GroupListHas("Kidsx", "Kids"));
    EXPECT_EQ(contacts::TrimBlanks("  Kim Lee \t "), "Kim Lee \t");
    EXPECT_EQ(contacts::TrimWhite(" Kim \t\r\n"), " Kim");
}

TEST(ContactRules, CardTextChecks) {
    EXPECT_TRUE(contacts::IsCardSafeName("\xb1\xe8\xc3\xb6\xbc\xf6")); // Hangul
    EXPECT_FALSE(contacts::IsCardSafeName("Kim,Lee"));
    EXPECT_FALSE(contacts::IsCardSafeName("Kim\r\nAT*KVT*DELALLMT"));
    EXPECT_FALSE(contacts::IsCardSafeName(CString(std::string(31, 'a').c_str())));
    EXPECT_TRUE(contacts::IsCardSafeNumber("+82 10-1234-5678"));
    EXPECT_FALSE(contacts::IsCardSafeNumber("0101234;AT"));
    EXPECT_FALSE(contacts::IsCardSafeNumber("012345678901234567890"));
}

TEST(ContactRules, CsvFieldsRoundTrip) {
    const std::vector<std::string> values = {
        "Kim", "", "a,b", "say \"hi\"", " ", "\xc8\xab\xb1\xe6\xb5\xbf", "two\r\nlines", "\"",
    };
    std::string line;
    for (std::size_t i = 0; i < values.size(); ++i)
        line += (i ? "," : "") + contacts::CsvField(values[i]);
    std::vector<std::string> back;
    ASSERT_TRUE(contacts::SplitCsvLine(line, back));
    EXPECT_EQ(back, values);

    struct {
        const char* line;
        bool ok;
        std::size_t fields;
    } cases[] = {
        {"a,,b", true, 3}, {",", true, 2},         {"", true, 1},
        {"\"a", false, 0}, {"\"a\"b,c", false, 0}, {"a\"b", false, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> f;
        EXPECT_EQ(contacts::SplitCsvLine(c.line, f), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(f.size(), c.fields) << c.line;
        }
    }
}

TEST(ContactRules, CsvRecordsEndAtLineEnds) {
    std::string text = "h\r\nx,\"q\r\nr\"\nlast";
    std::size_t pos = 0;
    std::string rec;
    std::vector<std::string> got;
    while (contacts::NextCsvRecord(text, pos, rec))
        got.push_back(rec);
    EXPECT_EQ(got, (std::vector<std::string>{"h", "x,\"q\r\nr\"", "last"}));
}

TEST(ContactRules, ContactFileReadsTheOlderFormAndWhatTheExportWrites) {
    const std::string header = contacts::kCsvHeader;
    std::vector<contacts::CsvContact> read;
    contacts::CsvFault fault;
    // LF line ends, a comment, a blank line, fewer fields, a blank for an empty value.
    ASSERT_TRUE(contacts::ParseContactFile(
        header + "\n# family\n\nAnn,0101\nBob,+82 10 555, ,1,,,,,,,,,\"two, three\",Work;Golf\n",
        read, fault));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].nLine, 4);
    EXPECT_EQ(read[0].f, (std::vector<std::string>{"Ann", "0101", "", "", "", "", "", "", "", "",
                                                   "", "", "", ""}));
    EXPECT_EQ(read[1].nLine, 5);
    EXPECT_EQ(read[1].f[contacts::kUserId], "");
    EXPECT_EQ(read[1].f[contacts::kNote], "two, three");
    EXPECT_EQ(contacts::SplitGroupNames(read[1].f[contacts::kGroup]),
              (std::vector<std::string>{"Work", "Golf"}));

    // Written as the export writes them, they read back the same.
    std::string again = header + "\r\n";
    for (const contacts::CsvContact& c : read)
        again += contacts::CsvLine(c.f) + "\r\n";
    EXPECT_EQ(again.substr(header.size() + 2, 21), "Ann,0101, , , , , , ,");
    std::vector<contacts::CsvContact> back;
    ASSERT_TRUE(contacts::ParseContactFile(again, back, fault));
    ASSERT_EQ(back.size(), read.size());
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_EQ(back[i].f, read[i].f);

    // A name that begins with '#' is quoted, or the line would come back as a comment.
    EXPECT_EQ(contacts::CsvLine({"#1 Kim", "0101", "#x"}), "\"#1 Kim\",0101,#x");
    ASSERT_TRUE(contacts::ParseContactFile(
        header + "\r\n" + contacts::CsvLine({"#1 Kim", "0101"}) + "\r\n", back, fault));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].f[contacts::kName], "#1 Kim");

    EXPECT_FALSE(contacts::ParseContactFile(header + "\r\n,0101\r\n", back, fault));
    EXPECT_EQ(fault.nLine, 2);
    EXPECT_STREQ(fault.pszWhy, "the name or the number is missing");
    EXPECT_TRUE(back.empty());
}

} // namespace

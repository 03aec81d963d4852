// Text rules of the AT exchange: block search, field splitting, cleaning, masking, checks.
#include "engine/AtText.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace at;

namespace {

std::vector<std::string> Parse(std::string_view prefix, std::string_view text, int nMax,
                               bool* okOut = nullptr) {
    std::vector<std::string> f{"untouched"};
    bool ok = false;
    ParseFields(prefix, text, nMax, f, ok);
    if (okOut) *okOut = ok;
    return f;
}

} // namespace

TEST(AtTextBlock, FirstFinalResultAfterThePrefixEndsTheBlock) {
    struct Case {
        const char* buf;
        const char* prefix;
        int result;
        const char* block;
    } cases[] = {
        {"AT\r\r\nOK\r\n", "AT", 1, "AT\r\r\nOK\r\n"},
        {"junk AT*KVT*LEVEL=0\r\n\r\n*KVT*LEVEL:1,-75\r\n\r\nOK\r\nrest", "AT*KVT*LEVEL", 1,
         "AT*KVT*LEVEL=0\r\n\r\n*KVT*LEVEL:1,-75\r\n\r\nOK\r\n"},
        // A refused command stays refused although a later OK is already there.
        {"AT*QX*PBW=1,a,1\r\n\r\nERROR\r\nAT\r\n\r\nOK\r\n", "AT*QX*PBW", -1,
         "AT*QX*PBW=1,a,1\r\n\r\nERROR\r\n"},
        // Plain substrings: MTCNT is not found inside NEWMTCNT.
        {"AT*KVT*NEWMTCNT\r\n\r\nOK\r\nAT*KVT*MTCNT\r\n\r\n*KVT*MTCNT:3,0\r\n\r\nOK\r\n",
         "AT*KVT*MTCNT", 1, "AT*KVT*MTCNT\r\n\r\n*KVT*MTCNT:3,0\r\n\r\nOK\r\n"},
    };
    for (const auto& c : cases) {
        BlockMatch m = FindBlock(c.buf, c.prefix);
        ASSERT_TRUE(m.found) << c.buf;
        EXPECT_EQ(m.result, c.result) << c.buf;
        EXPECT_EQ(std::string(c.buf).substr(m.begin, m.end - m.begin), c.block);
    }
    EXPECT_FALSE(FindBlock("AT*KVT*LEVEL=0\r\n\r\n*KVT*LEVEL:1,", "AT*KVT*LEVEL").found);
    EXPECT_FALSE(FindBlock("AT*KVT*DELALLMT\r\n\r\nOK\r\n", "AT*KVT*DELMT").found);
    EXPECT_FALSE(FindBlock("AT*KVT*READNEWMT=0\r\n\r\nOK\r\n", "AT*KVT*READMT").found);
    EXPECT_FALSE(FindBlock("OK\r\n", "").found);
}

TEST(AtTextBlock, ReportBlockNeedsItsOwnOk) {
    std::string buf = "\r\n*KVT*NEWMSG:1,2,3\r\nhel";
    EXPECT_FALSE(FindReportBlock(buf, "*KVT*NEWMSG:").found);
    buf += "lo\r\nOK\r\n";
    BlockMatch m = FindReportBlock(buf, "*KVT*NEWMSG:");
    ASSERT_TRUE(m.found);
    EXPECT_EQ(buf.substr(m.begin, m.end - m.begin), "*KVT*NEWMSG:1,2,3\r\nhello\r\nOK\r\n");
}

// Any sender writes a message's text: whatever it holds, only the modem's own reports are
// cut, never a name inside a text being read, inside an arriving message's own report, or
// inside an echoed command.
TEST(AtTextBlock, AMessagesTextIsNeverTakenForAReport) {
    const std::string forged[] = {
        "*KVT*NEWMSG:0,20261218120000,01099998888,4098,1,FORGED",
        "*KVT*MEMCHECK:FULL",
        "*KVT*PONG",
    };
    // The three as the whole text, after a line break of either kind, and followed by one.
    std::vector<std::string> texts;
    for (const auto& f : forged)
        for (const char* before : {"", "hi ", "hi\r\n", "hi\n", "\r\n"})
            for (const char* after : {"", "\r\n", "\n"})
                texts.push_back(before + f + after);
    const char* kHead = "0,20261201093000,01012345678,4098,1,";
    const char* reports[] = {"*KVT*MEMCHECK", "*KVT*PONG", "*KVT*NEWMSG:", "*KVT*REMSG:"};
    const std::string real = "\r\n*KVT*MEMCHECK:50\r\nOK\r\n";
    for (const auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        struct Frame {
            std::string buf;
            std::string own; // the one report the buffer holds, if any
        } frames[] = {
            {"AT*KVT*READMT=0\r\n\r\n*KVT*READMT:" + (kHead + text) + "\r\nOK\r\n", ""},
            {"AT*KVT*READNEWMT=0\r\n\r\n*KVT*READNEWMT:" + (kHead + text) + "\r\nOK\r\n", ""},
            // Still arriving: its final result has not come yet.
            {"AT*KVT*READMT=0\r\n\r\n*KVT*READMT:" + (kHead + text), ""},
            {"\r\n*KVT*NEWMSG:" + (kHead + text) + "\r\nOK\r\n", "*KVT*NEWMSG:"},
            {"AT*KVT*PRIMO=1,0101,0,4098,1," + at::SanitizeText(text) + "\r\n\r\nOK\r\n", ""},
        };
        for (const auto& f : frames) {
            SCOPED_TRACE(testing::PrintToString(f.buf));
            for (const char* prefix : reports) {
                BlockMatch m = FindReportBlock(f.buf, prefix);
                if (f.own == prefix) {
                    ASSERT_TRUE(m.found);
                    EXPECT_EQ(m.begin, 2u);
                    EXPECT_EQ(m.end, f.buf.size()) << "cut inside its own text";
                } else {
                    EXPECT_FALSE(m.found) << prefix;
                }
            }
            // The modem's own report behind a whole reply still counts.
            if (f.buf.ends_with("OK\r\n")) {
                std::string more = f.buf + real;
                BlockMatch m = FindReportBlock(more, "*KVT*MEMCHECK");
                ASSERT_TRUE(m.found);
                EXPECT_EQ(more.substr(m.begin, m.end - m.begin), real.substr(2));
            }
        }
    }
    // Reports where the modem starts them: at the start, after a line end, after an echo.
    for (const std::string buf :
         {"*KVT*PONG\r\nOK\r\n", "\r\n*KVT*PONG\r\nOK\r\n", "x\r\n*KVT*PONG\r\nOK\r\n",
          "AT\r\r\n*KVT*PONG\r\nOK\r\n", "AT*KVT*MTCNT\r\n\r\n*KVT*PONG\r\nOK\r\n"}) {
        BlockMatch m = FindReportBlock(buf, "*KVT*PONG");
        ASSERT_TRUE(m.found) << testing::PrintToString(buf);
        EXPECT_EQ(buf.substr(m.begin), "*KVT*PONG\r\nOK\r\n");
        EXPECT_EQ(FindReportStart(buf, "*KVT*PONG"), m.begin);
    }
    // Nor is the enable reply's text inside a message.
    EXPECT_EQ(FindReportStart("AT*KVT*READMT=0\r\n\r\n*KVT*READMT:0,1,2,4098,1,a\r\n"
                              "*KVT*NEWMSG:4098,4097\r\nOK\r\n",
                              "*KVT*NEWMSG:4098,4097"),
              std::string_view::npos);
    // A name in the middle of a line is no report; nor is one behind an echo still arriving.
    EXPECT_FALSE(FindReportBlock("x*KVT*PONG\r\nOK\r\n", "*KVT*PONG").found);
    EXPECT_FALSE(FindReportBlock("AT*KVT*PRIMO=1,2\n*KVT*PONG\r\nOK\r\n", "*KVT*PONG").found);
}

TEST(AtTextBlock, EchoLineIsDropped) {
    EXPECT_EQ(DropEcho("AT*QX*HWVER?\r\r\n*QX*HWVER:1\r\n\r\nOK\r\n"), "*QX*HWVER:1\r\n\r\nOK\r\n");
    EXPECT_EQ(DropEcho("no line end"), "no line end");
    // Echo line, one reply line and the final result: reply, empty line, OK after trims.
    EXPECT_EQ(TrimRight(TrimLeft(DropEcho("AT+GMR\r\n\r\nVER 1\r\n\r\nOK\r\n"))),
              "VER 1\r\n\r\nOK");
}

TEST(AtTextParse, FieldsOfTheFirstLineOrTheRestOfTheText) {
    const char* report = "*KVT*NEWMSG: 3,20260101120000,0101234,4098,1,Hi, there\r\nOK";
    auto six = Parse("*KVT*NEWMSG:", report, 6);
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[0], " 3");
    EXPECT_EQ(six[5], "Hi, there\r\nOK");
    auto all = Parse("*KVT*NEWMSG:", report, 0);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[6], " there");

    EXPECT_EQ(Parse("*X", "*X:a,,b", 0), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(Parse("*X", "*X:a,", 0), (std::vector<std::string>{"a"}));
    EXPECT_EQ(Parse("*X", "*X:a\nb,c", 0), (std::vector<std::string>{"ab", "c"}));
    EXPECT_TRUE(Parse("*X", "no prefix here", 0).empty());
    EXPECT_TRUE(Parse("*X", "*X without colon", 0).empty());
    // An empty text leaves the previous fields.
    EXPECT_EQ(Parse("*X", "", 0), (std::vector<std::string>{"untouched"}));
    bool ok = false;
    Parse("*X", "  *X:1\r\n\r\nOK  ", 0, &ok);
    EXPECT_TRUE(ok);
    Parse("*X", "*X:1", 0, &ok);
    EXPECT_FALSE(ok);
}

TEST(AtTextParse, NumbersSkipLeadingSpaceAndStopAtTheFirstOtherCharacter) {
    EXPECT_EQ(ToInt(" 42"), 42);
    EXPECT_EQ(ToInt("-75dBm"), -75);
    EXPECT_EQ(ToInt(""), 0);
    EXPECT_EQ(ToInt("x1"), 0);
    EXPECT_EQ(ToInt("99999999999"), 0x7FFFFFFF);
}

TEST(AtTextSanitize, LineEndsBecomeLfAndControlBytesGo) {
    EXPECT_EQ(SanitizeText("a\r\nb\rc\nd"), "a\nb\nc\nd");
    EXPECT_EQ(SanitizeText("a\x07"
                           "b\x1b"
                           "c\td"),
              "abc\td");
    EXPECT_EQ(SanitizeText("\xc7\xd1\xb1\xdb"), "\xc7\xd1\xb1\xdb"); // CP949 passes
    EXPECT_EQ(SanitizeText("\r\r\n"), "\n\n");
}

TEST(AtTextField, CopyIsBoundedAndKeepsDoubleByteCharactersWhole) {
    char f[5];
    CopyField(f, sizeof(f), "123456789");
    EXPECT_STREQ(f, "1234");
    CopyField(f, sizeof(f), "ab\xc7\xd1\xb1\xdb");
    EXPECT_STREQ(f, "ab\xc7\xd1");
    CopyField(f, sizeof(f), "abc\xc7\xd1");
    EXPECT_STREQ(f, "abc");
    CopyField(f, sizeof(f), "");
    EXPECT_STREQ(f, "");
}

TEST(AtTextMask, CodesAreMaskedAlsoWhenSplitAcrossChunks) {
    EXPECT_EQ(MaskCodes("AT*QX*PUKCODE=12345678,4321\r\n", {"12345678", "4321"}),
              "AT*QX*PUKCODE=********,****\r\n");

    StreamMasker m;
    EXPECT_EQ(m.Mask("1234"), "1234"); // nothing to hide
    m.SetCodes({"4711"});
    std::string joined;
    for (const char* chunk : {"AT*QX*PINCODE=4", "7", "11\r", "\r\n*QX*PINCODE:1\r\n"})
        joined += m.Mask(chunk);
    EXPECT_EQ(joined.find("4711"), std::string::npos);
    EXPECT_NE(joined.find("AT*QX*PINCODE=****"), std::string::npos);
    m.Clear();
    EXPECT_EQ(m.Mask("4711"), "4711");
}

TEST(AtTextCheck, OutsideTextForCommandFields) {
    std::string n;
    EXPECT_TRUE(CleanNumber("010-1234 5678", n));
    EXPECT_EQ(n, "01012345678");
    EXPECT_TRUE(CleanNumber("+8210*#", n));
    for (const char* bad : {"123,1,4097,3,x", "12\r\nAT", "", " - ", "12a"})
        EXPECT_FALSE(CleanNumber(bad, n)) << bad;
    EXPECT_TRUE(IsDigits("0000"));
    EXPECT_FALSE(IsDigits("12 34"));
    EXPECT_FALSE(IsDigits(""));
    EXPECT_TRUE(IsSignedNumber("-2"));
    EXPECT_TRUE(IsPlainField("Kim Minsu"));
    EXPECT_FALSE(IsPlainField("Smith, J"));
    EXPECT_FALSE(IsPlainField("a\rb"));
}

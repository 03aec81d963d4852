// Replies to records: real replies as the modem sends them, and odd ones.
#include "engine/AtReplies.h"

#include <gtest/gtest.h>

#include <climits>

using namespace at;

// Fields are placed by position and converted one by one, so a bad one never shifts its
// neighbours: in "x,1,,-2,7" the x and the gap become 0 while 1, -2 and 7 keep their places.
TEST(AtReplies, CardStatus) {
    struct Case {
        const char* reply;
        // std::array compares whole with ==, so one check per case covers all seven values.
        std::array<int, 7> fields;
    } cases[] = {
        {"*QX*UIMSTATUS:1,1,3,50,10,0,0\r\n\r\nOK", {1, 1, 3, 50, 10, 0, 0}},
        {"*QX*UIMSTATUS: 1, 0, 3, 0, 10, 0, 0\r\n\r\nOK", {1, 0, 3, 0, 10, 0, 0}}, // not ready
        {"*QX*UIMSTATUS:0\r\n\r\nOK", {0, 0, 0, 0, 0, 0, 0}},          // short: the rest reads 0
        {"*QX*UIMSTATUS:x,1,,-2,7\r\n\r\nOK", {0, 1, 0, -2, 7, 0, 0}}, // no digits read 0
        {"\r\nOK", {0, 0, 0, 0, 0, 0, 0}},                             // no status at all
        {"", {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseCardStatus(c.reply).fields, c.fields) << c.reply;
}

// Each reply goes through both parsers because they keep different things. "01012345678" is
// 1012345678 as a number but keeps its leading zero as text, so a value used as digits has to be
// read as text.
TEST(AtReplies, CountsAndFirstFields) {
    struct Case {
        // The prefix may carry the colon or leave it out: "*KVT*ADDMT:" finds 4 just as
        // "*KVT*MTCNT" finds 3.
        const char* prefix;
        const char* reply;
        // Too large a value stops at INT_MAX instead of wrapping: 99999999999 gives 2147483647.
        int number;
        const char* text;
    } cases[] = {
        {"*KVT*MTCNT", "*KVT*MTCNT:3,50\r\n\r\nOK", 3, "3"},
        {"*KVT*MTCNT", "*KVT*MTCNT:2147483647\r\n\r\nOK", INT_MAX, "2147483647"},
        {"*KVT*MTCNT", "*KVT*MTCNT:99999999999\r\n\r\nOK", INT_MAX, "99999999999"},
        {"*QX*PBMS", "*QX*PBMS:-5\r\n\r\nOK", -5, "-5"},
        {"*KVT*NOTI", "*KVT*NOTI: 1\r\n\r\nOK", 1, " 1"}, // " 1" is not "1"
        {"*KVT*DIAL", "*KVT*DIAL:01012345678\r\n\r\nOK", 1012345678, "01012345678"},
        {"*KVT*ADDMT:", "*KVT*ADDMT:4\r\n\r\nOK", 4, "4"},
        {"*KVT*MTCNT", "ERROR", 0, ""},
        {"*KVT*MTCNT", "*KVT*MTCNT\r\n\r\nOK", 0, ""}, // no colon
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseFirstNumber(c.prefix, c.reply), c.number) << c.reply;
        EXPECT_EQ(ParseFirstText(c.prefix, c.reply), c.text) << c.reply;
    }
    EXPECT_EQ(ParseNewMessageCounts("*KVT*NEWMTCNT:2,1\r\n\r\nOK").nNew, 2);
    EXPECT_EQ(ParseNewMessageCounts("*KVT*NEWMTCNT:2,1\r\n\r\nOK").nFull, 1);
    // With the second field missing, nFull reads 0, the same as a reported 0.
    EXPECT_EQ(ParseNewMessageCounts("*KVT*NEWMTCNT:0\r\n\r\nOK").nFull, 0);
    EXPECT_EQ(ParseMessageAck("*KVT*MOACK:12,0\r\n\r\nOK").msgId, 12);
    EXPECT_EQ(ParseMessageAck("*KVT*MOACK:12,3\r\n\r\nOK").cause, 3);
}

// Clamps to 0..255, so 256 gives 255 and -1 gives 0. A garbled count can parse as INT_MAX, and a
// loop over it would otherwise run two billion times.
TEST(AtReplies, CardRecordCountStaysWithinACard) {
    const std::pair<int, int> cases[] = {{0, 0},         {3, 3},  {255, 255},  {256, 255},
                                         {INT_MAX, 255}, {-1, 0}, {INT_MIN, 0}};
    for (auto [in, out] : cases)
        EXPECT_EQ(CardRecordCount(in), out) << in;
}

// The first five commas split the fields and everything after the fifth is text, which is why "a,
// b" survives. A record cut short still yields its index (7 in the short case), so a valid msgId
// alone does not prove a whole record.
TEST(AtReplies, CardMessage) {
    struct Case {
        const char* prefix;
        const char* reply;
        CardMessage want;
    } cases[] = {
        {"*KVT*READMT",
         "*KVT*READMT:2,20260103100000,0103000,4098,3,newest\r\nOK",
         {2, "20260103100000", "0103000", 4098, 3, "newest"}},
        // The text keeps its commas and line ends; the number loses its leading blank.
        {"*KVT*READMT",
         "*KVT*READMT:1,20260102090000, 0102000,4097,2,a, b\r\nc\r\nOK",
         {1, "20260102090000", "0102000", 4097, 2, "a, b\nc"}},
        {"*KVT*NEWMSG:",
         "*KVT*NEWMSG: 1,20260101000000, 0105,4097,2,one\r\nOK",
         {1, "20260101000000", "0105", 4097, 2, "one"}},
        // Control bytes go; CP949 bytes stay.
        {"*KVT*READNEWMT",
         "*KVT*READNEWMT:0,2026,010,1,1,\x01\xc7\xd1\xb1\xdb\r\nOK",
         {0, "2026", "010", 1, 1, "\xc7\xd1\xb1\xdb"}},
        // Only the last four bytes of the block go: a blank line before OK stays as LF.
        {"*KVT*READMT", "*KVT*READMT:3,2026,010,1,1,x\r\n\r\nOK", {3, "2026", "010", 1, 1, "x\n"}},
        // A short reply: the line end inside a field goes, the final result joins it.
        {"*KVT*READMT", "*KVT*READMT:7,2026\r\nOK", {7, "2026OK", "", 0, 0, ""}},
        {"*KVT*READMT", "\r\nOK", {}},
    };
    for (const auto& c : cases) {
        // Parsed once and compared field by field, so a failure names the field that differs.
        const CardMessage m = ParseCardMessage(c.prefix, c.reply);
        EXPECT_EQ(m.msgId, c.want.msgId) << c.reply;
        EXPECT_EQ(m.stamp, c.want.stamp) << c.reply;
        EXPECT_EQ(m.number, c.want.number) << c.reply;
        EXPECT_EQ(m.tid, c.want.tid) << c.reply;
        EXPECT_EQ(m.priority, c.want.priority) << c.reply;
        EXPECT_EQ(m.text, c.want.text) << c.reply;
    }
}

// Blanks are dropped only after the name: "Kim  " becomes "Kim", while the number stays " 0101",
// unlike a card message's number.
TEST(AtReplies, PhoneBookSlot) {
    struct Case {
        const char* reply;
        // "ERROR" gives empty as false with index 0, so a false empty alone does not mean that a
        // slot was read.
        PhoneBookSlot want;
    } cases[] = {
        {"*QX*PBR:0,Kim  , 0101\r\n\r\nOK", {false, 0, "Kim", " 0101"}},
        {"*QX*PBR:1,NONE\r\n\r\nOK", {true, 1, "", ""}},
        {"*QX*PBR:2,\xb1\xe8\xc3\xb6\xbc\xf6,0202\r\n\r\nOK",
         {false, 2, "\xb1\xe8\xc3\xb6\xbc\xf6", "0202"}},
        {"*QX*PBR:3,Lee\r\n\r\nOK", {false, 3, "Lee", ""}},     // no number
        {"*QX*PBR:4, NONE\r\n\r\nOK", {false, 4, " NONE", ""}}, // only "NONE" is empty
        {"ERROR", {false, 0, "", ""}},
    };
    for (const auto& c : cases) {
        const PhoneBookSlot s = ParsePhoneBookSlot(c.reply);
        EXPECT_EQ(s.empty, c.want.empty) << c.reply;
        EXPECT_EQ(s.index, c.want.index) << c.reply;
        EXPECT_EQ(s.name, c.want.name) << c.reply;
        EXPECT_EQ(s.number, c.want.number) << c.reply;
    }
}

// The level is the second field. Real levels here are negative, which leaves 0 free to mean that
// none could be read.
TEST(AtReplies, SignalAndVersions) {
    const std::pair<const char*, int> levels[] = {
        {"*KVT*LEVEL:0,-70\r\n\r\nOK", -70},
        {"*KVT*LEVEL: 0, -106\r\n\r\nOK", -106},
        {"*KVT*LEVEL:0\r\n\r\nOK", 0}, // no level: no signal
        {"*KVT*LEVEL:0,abc\r\n\r\nOK", 0},
    };
    for (auto [reply, dbm] : levels)
        EXPECT_EQ(ParseSignalDbm(reply), dbm) << reply;

    // The cut is by length, not by content: the echo and its line ends take 10 bytes and "+GMR" 4,
    // so the result starts at the colon and still ends with the OK.
    EXPECT_EQ(ParseFirmwareVersion("AT+GMR\r\n\r\n+GMR:KV-2.1.07\r\n\r\nOK"),
              std::string("AT+GMR\r\n\r\n+GMR:KV-2.1.07\r\n\r\nOK").substr(14));
    EXPECT_EQ(ParseFirmwareVersion("AT+GMR\r\n\r\nOK"), ""); // 14 bytes or fewer: none
    // Unlike the firmware version, this one starts after the colon and stops at the line end,
    // keeping inner blanks.
    EXPECT_EQ(ParseHardwareVersion("*QX*HWVER:QLM-8620 REV 1.0\r\n\r\nOK"), "QLM-8620 REV 1.0");
    EXPECT_EQ(ParseHardwareVersion("*QX*HWVER\r\n\r\nOK"), "");
    // The item's name counts as the first field, so 10021 is the third; ParseNvNumber takes its 7
    // from the second.
    EXPECT_EQ(ParsePrlId("*QX*NVGET:PRL_ID,0,10021\r\n\r\nOK"), "10021");
    EXPECT_EQ(ParsePrlId("*QX*NVGET:PRL_ID\r\n\r\nOK"), "");
    EXPECT_EQ(ParseNvNumber("*QX*NVGET:SPARE2,7\r\n\r\nOK"), 7);
}

// Part length, part count and cut, message ids and cause texts of outgoing messages.
#include "engine/GlobalConfig.h"
#include "messages/SmsRules.h"

#include <gtest/gtest.h>

#include <string>

// The count rounds up to whole parts of 160 bytes but is at least one, so an empty text still
// makes one message. 161 bytes need two parts, 321 need three.
TEST(SmsRules, PartCountOfATextLength) {
    struct Case {
        int bytes, parts;
    } cases[] = {{0, 1}, {1, 1}, {160, 1}, {161, 2}, {320, 2}, {321, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(SmsPartCount(c.bytes), c.parts) << c.bytes;
}

TEST(SmsRules, PartsArePlainByteSlices) {
    const std::string text = std::string(160, 'a') + "b";
    EXPECT_EQ(SmsPart(text.c_str(), 0).Str(), std::string(160, 'a'));
    EXPECT_EQ(SmsPart(text.c_str(), 1).Str(), "b");
    // Part 2 would start at byte 320, past the end of the 161 bytes, and gives an empty string
    // instead of reading on.
    EXPECT_EQ(SmsPart(text.c_str(), 2).Str(), "");
    // A double-byte character may be split between two parts.
    const std::string hangul = std::string(159, 'a') + "\xc7\xd1";
    EXPECT_EQ(SmsPart(hangul.c_str(), 0).Str(), std::string(159, 'a') + "\xc7");
    EXPECT_EQ(SmsPart(hangul.c_str(), 1).Str(), "\xd1");
    // The third argument replaces the part length: part 1 of length 4 starts at byte 4, which
    // leaves "ef".
    EXPECT_EQ(SmsPart("abcdef", 1, 4).Str(), "ef"); // 200-byte mode takes the same path
}

TEST(SmsRules, CarriageReturnsAreRemovedBeforeCounting) {
    EXPECT_EQ(StripCR("a\r\nb\r").Str(), "a\nb");
    EXPECT_EQ(StripCR("\xB5\r").Str(), "\xB5"); // a lone lead byte does not hide the CR
    EXPECT_EQ(CutBytes("abcdef", 4).Str(), "abcd");
    EXPECT_EQ(CutBytes("ab", 4).Str(), "ab");
}

// Known codes are not one unbroken range: -2 has a text while -1 does not, so a lower bound alone
// cannot decide. Other codes are shown with their number.
TEST(SmsRules, CauseTextsNeverReadOutsideTheTable) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {{0, "General problem"},
                 {1, "Success"},
                 {2, "Unkown Destination Address"},
                 {3, "Origination denied"},
                 {4, "Sms is not supported"},
                 {-2, "Cancelled"},
                 {5, "Unknown cause (5)"},
                 {7, "Unknown cause (7)"},
                 {-1, "Unknown cause (-1)"}};
    for (const Case& c : cases)
        EXPECT_EQ(SmsCauseText(c.code).Str(), c.text) << c.code;
}

// The call returns the current counter and then advances it. The counter is global configuration,
// so the test sets its start value first. After 65535 it wraps to 0, which is therefore a valid
// id.
TEST(SmsRules, MessageIdsAdvanceAndWrap) {
    g_Config.m_wMsgID = 1;
    EXPECT_EQ(TakeMessageId(), 1);
    EXPECT_EQ(TakeMessageId(), 2);
    g_Config.m_wMsgID = 65535;
    EXPECT_EQ(TakeMessageId(), 65535);
    EXPECT_EQ(TakeMessageId(), 0);
}

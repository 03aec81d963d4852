// Common list view rules: the state column table, images, the lock band, the row sort
// and the recipient texts.
#include "ui/CommonListRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace commonlist;

// Memory type 0 gives image 10 and "U" even for a read message. For type 2 in memory 1, the read
// flag picks "R" or "U" and the message id the icon: read gives 18 for id 3 and 17 for id 0,
// unread gives 20 for id 3 and 19 for id -1.
TEST(CommonListRules, MessageStateTable) {
    struct Case {
        int mem, type, ack, msgId, read, image;
        const char* letter;
    };
    const Case cases[] = {
        {0, 2, 0, 5, 1, 10, "U"},  {1, 1, 0, 0, 0, 15, "P"}, {1, 1, 1, 0, 0, 16, "P"},
        {1, 2, 0, 3, 1, 18, "R"},  {1, 2, 0, 3, 0, 20, "U"}, {1, 2, 0, 0, 1, 17, "R"},
        {1, 2, 0, -1, 0, 19, "U"},
    };
    for (const Case& c : cases) {
        __SMS sms{};
        sms.MemType = c.mem;
        sms.Type = c.type;
        sms.DeliveryAck = c.ack;
        sms.MsgID = c.msgId;
        sms.bReaded = c.read;
        StateCell s = SmsState(sms);
        EXPECT_EQ(s.image, c.image);
        EXPECT_STREQ(s.letter, c.letter);
    }
    EXPECT_STREQ(PriorityText(2), "Urgent");
    EXPECT_STREQ(PriorityText(4), "");
    // A text that is null, empty or without leading digits counts as 0, and 0 maps to the fallback
    // image 21. Other values pass through unchecked, even negative or huge ones.
    EXPECT_EQ(ContactImage("0"), 21);
    EXPECT_EQ(ContactImage("x"), 21);
    EXPECT_EQ(ContactImage(""), 21);
    EXPECT_EQ(ContactImage("5"), 5);
    EXPECT_EQ(ContactImage(nullptr), 21);
    // Read as atoi reads: what follows the digits, blanks before them, a sign.
    EXPECT_EQ(ContactImage("12"), 12);
    EXPECT_EQ(ContactImage("0012"), 12);
    EXPECT_EQ(ContactImage("7x"), 7);
    EXPECT_EQ(ContactImage(" 8"), 8);
    EXPECT_EQ(ContactImage("-3"), -3);
    EXPECT_EQ(ContactImage("1234567890"), 1234567890);
}

TEST(CommonListRules, LockBandAroundLockedDividers) {
    // The dividers lie at 20, 150, 270 and 380, the zero-width columns repeating 380. A band
    // reaches half the header height to each side, ends excluded: with height 32 the divider at 20
    // blocks 5 to 35.
    std::vector<int> widths = {20, 130, 120, 110, 0, 0, 0};
    std::vector<unsigned> locked = {0, 4, 5, 6};
    EXPECT_TRUE(IsPointSizable(widths, locked, 10, 32)) << "x below 15 is free";
    EXPECT_TRUE(IsPointSizable(widths, locked, 4, 32));
    EXPECT_FALSE(IsPointSizable(widths, locked, 15, 32));
    EXPECT_FALSE(IsPointSizable(widths, locked, 35, 32));
    EXPECT_TRUE(IsPointSizable(widths, locked, 36, 32));
    EXPECT_TRUE(IsPointSizable(widths, locked, 150, 32)) << "column 1 is not locked";
    EXPECT_FALSE(IsPointSizable(widths, locked, 380, 32)) << "hidden locked columns at 380";
    // The band itself reaches below 15; only the hit test lets those points through.
    EXPECT_TRUE(OnLockedDivider(widths, locked, 10, 32));
    EXPECT_FALSE(OnLockedDivider(widths, locked, 4, 32));
    EXPECT_FALSE(OnLockedDivider(widths, locked, 10, 32 - 22)) << "half of 10 is 5: band 15..25";
}

TEST(CommonListRules, SortIsByteWiseAndKeepsEqualRows) {
    std::vector<std::string> keys = {"a", "B"};
    std::vector<int> ids = {0, 1};
    // SortRows moves the keys itself and reports each exchange through the callback, so the rows
    // follow only if the callback mirrors it. The ids stand in for those rows.
    auto swapper = [&](int i, int j) {
        std::swap(ids[static_cast<std::size_t>(i)], ids[static_cast<std::size_t>(j)]);
    };
    // A last index of -1 means up to the final row. Bytes decide, so "B" (0x42) comes before "a"
    // (0x61).
    EXPECT_TRUE(SortRows(keys, true, 0, -1, swapper));
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a"}));
    EXPECT_EQ(ids, (std::vector<int>{1, 0}));

    keys = {"x", "x"};
    ids = {0, 1};
    SortRows(keys, true, 0, -1, swapper);
    EXPECT_EQ(ids, (std::vector<int>{0, 1})) << "equal texts are not swapped";

    keys = {"d", "a", "c", "b", "e"};
    SortRows(keys, false, 0, -1, [](int, int) {});
    EXPECT_EQ(keys, (std::vector<std::string>{"e", "d", "c", "b", "a"}));
    std::vector<std::string> one = {"z"};
    // Fewer than two rows leave nothing to sort, and that is reported as FALSE.
    EXPECT_FALSE(SortRows(one, true, 0, -1, [](int, int) {}));
}

TEST(CommonListRules, TextComparisonByCharacterCodes) {
    struct Case {
        const char *a, *b;
        bool fold;
        int sign;
    };
    const Case cases[] = {
        {"a", "B", false, 1},
        {"a", "B", true, -1},
        {"abc", "ABC", true, 0},
        {"ab", "abc", false, -1},
        {"z", "\xB0\xA1", false, -1},      // ASCII before a double-byte character
        {"\xB0\x61", "\xB0\x41", true, 1}, // a trail byte is no letter: never folded
        {"\xB1\xE8", "\xB0\xA1", false, 1},
        {"", "", true, 0},
    };
    for (const Case& c : cases) {
        // The code page tells which bytes open a double-byte character; without it the second byte
        // 0x61 would be folded like the letter "a".
        int r = CompareText(c.a, c.b, c.fold, 949);
        // Reduces the result to -1, 0 or 1, since only its sign matters.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b << " fold " << c.fold;
    }
}

TEST(CommonListRules, SortStaysCorrectOnLongRuns) {
    // Many rows, many equal texts and already ordered runs: a full order, no deep recursion.
    std::vector<std::string> keys;
    // Row 8 becomes "18" and row 10001 becomes "50". The second half holds just seven different
    // texts, repeated in a cycle.
    for (int i = 0; i < 20000; ++i)
        keys.push_back(std::to_string(i % 7) + std::to_string(i < 10000 ? i : 0));
    std::vector<std::string> want = keys;
    std::sort(want.begin(), want.end());
    EXPECT_TRUE(SortRows(keys, true, 0, -1, [](int, int) {}));
    EXPECT_EQ(keys, want);
}

TEST(CommonListRules, RecipientsTrimAndFallBackToTheNumber) {
    // Each recipient is followed by a semicolon, the last one too, while the single form below has
    // none.
    EXPECT_EQ(JoinRecipients({{"Ann  ", "010"}, {"", "011"}, {"Bo ", "012"}}), "Ann;011;Bo;");
    EXPECT_EQ(SingleRecipient("Kim   ", "010"), "Kim");
    EXPECT_EQ(SingleRecipient("", "0105551234"), "0105551234");
}

} // namespace

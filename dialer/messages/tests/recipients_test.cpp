// Recipient resolution of the compose window: groups, PC contacts, card entries and
// typed numbers, with the questions asked on conflicts.
#include "messages/tests/msg_fixture.h"

using namespace msgtest;

namespace {

// The book is laid out so that a name meets one way of resolving: a group, a PC contact, a card
// entry, or a name held in two places. Kim and "Same" mix dashed and plain spellings, so the
// results also show that dashes are dropped. No test here creates the dialog's window; resolving
// works on the books alone.
class Recipients : public MsgTest {
protected:
    void SetUp() override {
        MsgTest::SetUp();
        AddGroup("Family");
        AddGroup("Empty");
        AddContact("Kim", "010-1111-2222", "Family");
        AddContact("Lee", "01033334444", "Family");
        AddContact("Park", "01055556666", "Family;Work"); // several groups: no whole match
        AddContact("Same", "0107777");
        AddContact("Both", "0108888");
        AddCardEntry("Both", "0109999");
        AddCardEntry("Same", "010-7777");
        AddCardEntry("Family", "0100000");
        AddCardEntry("Card only", "0101212");
        AddContact("\xc8\xab\xb1\xe6\xb5\xbf", "0103030"); // a Hangul name
    }
    CString Resolve(const char* text) { return dlg.ResolveRecipients(text); }
    CSendMT dlg{nullptr};
};

} // namespace

// An entry that resolves to nothing adds neither a number nor a separator, so "nobody" and the
// memberless group "Empty" both give an empty string. "Work" does too: it occurs only inside
// Park's "Family;Work", which is compared as a whole.
TEST_F(Recipients, NamesNumbersAndSeparators) {
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"kim;LEE", "01011112222;01033334444;"},
        {"KiM", "01011112222;"},
        {"kim; lee", "01011112222;"}, // entries are not trimmed: " lee" is dropped
        {";;0101234;;", "0101234;"},
        {"010-123-4567", "0101234567;"},
        {"+82 10 1234", "+82 10 1234;"}, // the send refuses what is not a number
        {"nobody", ""},
        {"card only", "0101212;"},
        {"\xc8\xab\xb1\xe6\xb5\xbf", "0103030;"},
        {"Empty", ""},
        {"Work", ""},
        {"0101;0101", "0101;0101;"}, // duplicates are kept
        {"kim;family", "01011112222;"
                       "01011112222;01033334444;"},
    };
    boxes.Answer(IDOK); // the group question of "family" (a card entry too)
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.text).Str(), c.result) << c.text;
}

// The card holds "010-7777" and the PC "0107777". They count as equal once the dash is gone, so
// the number is given once and without a question.
TEST_F(Recipients, EqualNumbersInBothBooksAskNothing) {
    EXPECT_EQ(Resolve("same").Str(), "0107777;");
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(Recipients, ConflictsAskTheUser) {
    // OK takes the PC side (the contact or the group), Cancel takes the card entry.
    boxes.Answer(IDOK);
    EXPECT_EQ(Resolve("both").Str(), "0108888;");
    boxes.Answer(IDCANCEL);
    EXPECT_EQ(Resolve("both").Str(), "0109999;");
    boxes.Answer(IDCANCEL);
    EXPECT_EQ(Resolve("family").Str(), "0100000;");
    boxes.Answer(IDOK);
    EXPECT_EQ(Resolve("family").Str(), "01011112222;01033334444;");
    auto calls = boxes.Calls();
    ASSERT_EQ(calls.size(), 4u);
    // rfind(..., 0) == 0 is a prefix test, so the wording after the two entries is left open.
    // Names appear in capitals although they were typed in small letters.
    EXPECT_EQ(calls[0].text.rfind(" PC : BOTH [0108888]\n\nUIM : BOTH [0109999]", 0), 0u);
    EXPECT_EQ(calls[2].text.rfind("GROUP NAME : FAMILY\n\nUIM : FAMILY [0100000]", 0), 0u);
    EXPECT_EQ(calls[2].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
}

// The empty result covers the whole list: Kim and Lee, who resolve without a question, are dropped
// along with "both".
TEST_F(Recipients, ChoosingTheCardWhileUnpluggedGivesNothing) {
    host.m_bUnplugged = 1;
    boxes.Answer(IDCANCEL);
    EXPECT_EQ(Resolve("kim;both;lee").Str(), "");
    boxes.Answer(IDCANCEL);
    EXPECT_EQ(Resolve("family").Str(), "");
}

TEST_F(Recipients, DigitTest) {
    // An empty string passes, so a caller that needs a number must test for emptiness separately.
    EXPECT_EQ(CSendMT::IsAllDigits(""), 1);
    EXPECT_EQ(CSendMT::IsAllDigits("0123"), 1);
    EXPECT_EQ(CSendMT::IsAllDigits("01-2"), 0);
    // TakeToken shortens the list it is given, removing the token and its separator. The last
    // token needs no closing semicolon, and an empty list marks the end.
    CString list = "a;b";
    EXPECT_EQ(CSendMT::TakeToken(list).Str(), "a");
    EXPECT_EQ(CSendMT::TakeToken(list).Str(), "b");
    EXPECT_TRUE(list.IsEmpty());
}

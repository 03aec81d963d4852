/*
 * Pins down what CString promises its callers, one group of operations per test. Lengths and
 * offsets are in bytes, while searching, case changes, replacing, reversing and trimming go
 * character by character, so the second byte of a double-byte character never matches as a letter
 * or separator. Which bytes pair up depends on the machine's code page, which one test switches to
 * 1252 to show that existing strings follow it. Out-of-range positions are clipped or answered
 * with -1 or an empty result. The string loader is global state, and the test that installs one
 * removes it again before it ends.
 */
#include "plat/classlib.h"
#include "plat/machine.h"
#include "plat/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Two Hangul syllables in CP949; the second byte of the first one (0xD1) and the
// trail bytes of others may look like anything to a byte-wise routine.
const char kHangul[] = "\xc7\xd1\xb1\xdb";
// A syllable whose trail byte is the ASCII letter 'a' (0x61).
const char kTrailA[] = "\xb0\x61";

// A length argument is only an upper bound: five bytes of "ab\0cd" still give "ab", because the
// text ends at the first zero byte.
TEST(CStringTest, ConstructionStopsAtZeroByte) {
    EXPECT_EQ(CString("ab\0cd", 5), "ab");
    EXPECT_EQ(CString("abcdef", 3), "abc");
    EXPECT_EQ(CString(static_cast<const char*>(nullptr)), "");
    EXPECT_EQ(CString('x', 3), "xxx");
    EXPECT_EQ(CString('x', 0), "");
    EXPECT_EQ(CString(std::string_view("ab\0c", 4)), "ab");
    CString s = std::string("std");
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_TRUE(CString().IsEmpty());
}

TEST(CStringTest, ConcatenationAndComparison) {
    CString a("ab");
    EXPECT_EQ(a + "c", "abc");
    EXPECT_EQ("c" + a, "cab");
    EXPECT_EQ(a + 'c', "abc");
    EXPECT_EQ('c' + a, "cab");
    EXPECT_EQ(a + a, "abab");
    a += 'x';
    a += "yz";
    a += CString("!");
    EXPECT_EQ(a, "abxyz!");
    EXPECT_TRUE(CString("a") < CString("b"));
    EXPECT_TRUE(CString("ab") > "a");
    EXPECT_TRUE("a" <= CString("a"));
    EXPECT_TRUE(CString("A") != "a");
    // Byte order: a high byte sorts after ASCII.
    EXPECT_GT(CString(kHangul).Compare("z"), 0);
    EXPECT_LT(CString("abc").Compare("abd"), 0);
    EXPECT_EQ(CString("abc").Compare("abc"), 0);
    EXPECT_EQ(a[0], 'a');
    EXPECT_EQ(a[static_cast<size_t>(1)], 'b');
    EXPECT_EQ(a.GetAt(100), '\0');
}

TEST(CStringTest, CompareNoCaseIsDoubleByteAware) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"Hello", "hELLO", 0},
        {"abc", "ABD", -1},
        {"_", "a", 1}, // folded to upper case: '_' (0x5F) > 'A'
        {kHangul, kHangul, 0},
        // Trail byte 'a' must not match 'A' as if it were a letter.
        {"\xb0\x61", "\xb0\x41", 1},
        {"\xc7\xd1X", "\xc7\xd1x", 0},
    };
    for (const auto& c : cases) {
        int r = CString(c.a).CompareNoCase(c.b);
        // Only the sign of the result matters, so it is reduced to -1, 0 or 1 before the check.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

TEST(CStringTest, MakeUpperLeavesTrailBytes) {
    CString s = CString("ab") + kTrailA + "cd" + kHangul;
    s.MakeUpper();
    // The 0x61 after 0xB0 belongs to a pair and must survive both conversions, while the plain
    // letters on either side change.
    EXPECT_EQ(s, CString("AB") + kTrailA + "CD" + kHangul);
    s.MakeLower();
    EXPECT_EQ(s, CString("ab") + kTrailA + "cd" + kHangul);
    CString r = CString("x") + kHangul;
    // Reversal swaps whole characters: x, C7 D1, B1 DB becomes B1 DB, C7 D1, x. Reversing bytes
    // would put trail bytes in front of their lead bytes.
    r.MakeReverse();
    EXPECT_EQ(r, CString("\xb1\xdb\xc7\xd1") + "x");
}

TEST(CStringTest, FollowsTheMachineCodePage) {
    CString s = CString(kTrailA) + "a";
    // The bytes are B0 61 61. While 0xB0 counts as a lead byte, the first 0x61 is its trail byte,
    // so the match is at offset 2.
    EXPECT_EQ(s.Find('a'), 2);
    ASSERT_TRUE(plat::WriteMachineSettings("codepage=1252\n"));
    // A single-byte code page has no lead bytes: the 'a' after 0xB0 is a letter.
    EXPECT_EQ(s.Find('a'), 1);
    CString u(s);
    // The literal is split because A is a hex digit and would otherwise be read as part of the
    // \xb0 escape.
    EXPECT_EQ(u.MakeUpper(), "\xb0"
                             "AA");
}

TEST(CStringTest, ExtractionCountsBytes) {
    CString h(kHangul);
    EXPECT_EQ(h.GetLength(), 4);
    // Offsets are bytes, so a caller must keep them on character boundaries: the second syllable
    // begins at 2, not at 1.
    EXPECT_EQ(h.Mid(2), "\xb1\xdb");
    EXPECT_EQ(h.Left(2), "\xc7\xd1");
    CString s("Hello");
    EXPECT_EQ(s.Mid(1, 3), "ell");
    EXPECT_EQ(s.Mid(3, 100), "lo");
    EXPECT_EQ(s.Mid(10), "");
    // A negative start is moved to 0 and the count stays as given, so two bytes come back, not
    // none.
    EXPECT_EQ(s.Mid(-2, 2), "He");
    EXPECT_EQ(s.Left(-1), "");
    EXPECT_EQ(s.Right(2), "lo");
    EXPECT_EQ(s.Right(9), "Hello");
    EXPECT_EQ(CString("123abc").SpanIncluding("0123456789"), "123");
    EXPECT_EQ(CString("abc,def").SpanExcluding(",;"), "abc");
    EXPECT_EQ(CString("abcdef").SpanExcluding(",;"), "abcdef");
}

TEST(CStringTest, FindSkipsTrailBytes) {
    // Bytes by offset: B0 at 0, its trail byte at 1, a at 2, a comma at 3, b at 4, a comma at 5
    // and c at 6.
    CString s = CString(kTrailA) + "a,b,c";
    EXPECT_EQ(s.Find('a'), 2);
    EXPECT_EQ(s.Find("a,"), 2);
    EXPECT_EQ(s.Find(','), 3);
    EXPECT_EQ(s.Find(',', 4), 5);
    EXPECT_EQ(s.Find(',', 100), -1);
    EXPECT_EQ(s.Find("zz"), -1);
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.ReverseFind(','), 5);
    EXPECT_EQ(s.ReverseFind('q'), -1);
    // The earliest position in the text wins, not the order in the set: b at 4 comes before c at
    // 6.
    EXPECT_EQ(s.FindOneOf("cb"), 4);
    EXPECT_EQ(CString("\r\nOK\r\n").Find("\r\nOK\r\n"), 0);
}

TEST(CStringTest, ReplaceAndRemoveReportCounts) {
    // Matches are taken left to right without overlap, and inserted text is not searched again. So
    // "aaaa" with "aa" to "a" gives two replacements and "aa", and putting "\n<br>" for "\n" ends
    // after one. An empty search text matches nothing.
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* result;
    } cases[] = {
        {"a\r\nb\r\n", "\r\n", "\n", 2, "a\nb\n"},
        {"a\nb", "\n", "\n<br>", 1, "a\n<br>b"},
        {"aaaa", "aa", "a", 2, "aa"},
        {"abc", "", "x", 0, "abc"},
        {"abc", "zz", "x", 0, "abc"},
        {"xax", "x", "", 2, "a"},
        {"\xb0\x61"
         "a",
         "a", "b", 1,
         "\xb0\x61"
         "b"},
    };
    for (const auto& c : cases) {
        CString s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count) << c.text;
        EXPECT_EQ(s, c.result) << c.text;
    }
    CString p("010-1234-5678");
    EXPECT_EQ(p.Remove('-'), 2);
    EXPECT_EQ(p, "01012345678");
    CString q("a.b.c");
    EXPECT_EQ(q.Replace('.', '/'), 2);
    EXPECT_EQ(q, "a/b/c");
}

// A lead byte that no trail byte follows is a character of its own, as CharNextA takes it:
// the byte after it is not swallowed.
TEST(CStringTest, LoneLeadByteIsOneCharacter) {
    CString r("\xB5\r");
    EXPECT_EQ(r.Remove('\r'), 1);
    EXPECT_EQ(r, "\xB5");
    CString end("a\xB5");
    EXPECT_EQ(end.Remove('a'), 1);
    EXPECT_EQ(end, "\xB5");
    EXPECT_EQ(CString("\xB5,x").Find(','), 1);
    EXPECT_EQ(CString("\xB5\r\n").Replace("\r\n", "\n"), 1);
    CString t("\xB5 ");
    t.TrimRight();
    EXPECT_EQ(t, "\xB5");
    EXPECT_EQ(CString("\xB5;b").SpanExcluding(";"), "\xB5");
    const char* s = "\xB5\r";
    EXPECT_EQ(CharNextA(s), s + 1);
    EXPECT_EQ(CharPrevA(s, s + 1), s);
    // A lead byte with its trail byte stays one character.
    CString pair("\xB5\xA1\r");
    // 0xA1 occurs here only as a trail byte, so removing it as a character finds nothing and the
    // pair stays intact.
    EXPECT_EQ(pair.Remove('\xA1'), 0);
    EXPECT_EQ(pair.Remove('\r'), 1);
}

// Insert and Delete both return the new length. Positions past the end are clipped: Insert at 100
// appends, Delete(5, 10) takes the one byte left, and Delete(10, 1) takes nothing.
TEST(CStringTest, InsertDelete) {
    CString s("ace");
    EXPECT_EQ(s.Insert(1, 'b'), 4);
    EXPECT_EQ(s.Insert(3, "d"), 5);
    EXPECT_EQ(s, "abcde");
    EXPECT_EQ(s.Insert(100, "!"), 6);
    EXPECT_EQ(s.Delete(5, 10), 5);
    EXPECT_EQ(s.Delete(0), 4);
    EXPECT_EQ(s, "bcde");
    EXPECT_EQ(s.Delete(10, 1), 4);
}

TEST(CStringTest, TrimWhiteSpaceSetAndTargets) {
    CString s(" \t\n\v\f\rtext \t\n\v\f\r");
    s.Trim();
    EXPECT_EQ(s, "text");
    CString l("  x  ");
    l.TrimLeft();
    EXPECT_EQ(l, "x  ");
    l.TrimRight();
    EXPECT_EQ(l, "x");
    CString c("--a-b--");
    c.Trim('-');
    EXPECT_EQ(c, "a-b");
    CString set("\r\n\r\nOK\r\n");
    // The argument is a set of characters, so both leading line ends go, while the one after the
    // text stays.
    set.TrimLeft("\r\n");
    EXPECT_EQ(set, "OK\r\n");
    // Double-byte characters before the trimmed run stay whole.
    CString h = CString(kHangul) + " ";
    h.TrimRight();
    EXPECT_EQ(h, kHangul);
    CString empty("   ");
    empty.Trim();
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(CStringTest, FormatEdgeCases) {
    CString s;
    s.Format("%d-%s-%c-%05.1f", -7, "x", 'y', 3.14159);
    EXPECT_EQ(s, "-7-x-y-003.1");
    s.Format("%s", "");
    EXPECT_TRUE(s.IsEmpty());
    // The result is 1000 bytes plus two brackets, so formatting has to size its storage to the
    // output.
    std::string big(1000, 'q');
    s.Format("<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 1002);
    s.Format("%%%u", 5u);
    EXPECT_EQ(s, "%5");
    s.AppendFormat("[%02d]", 3);
    EXPECT_EQ(s, "%5[03]");
    s.Format("%s", kHangul);
    EXPECT_EQ(s, kHangul);
}

TEST(CStringTest, GetBufferReleaseBuffer) {
    CString s("abc");
    char* p = s.GetBuffer(10);
    std::strcpy(p, "hello");
    // Without a length, ReleaseBuffer takes it from the first zero byte, which strcpy wrote at
    // offset 5.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "hello");
    EXPECT_EQ(s.GetLength(), 5);

    // The old text is still in the buffer, so changing p[2] of "hello" and releasing with length 3
    // leaves "heX".
    p = s.GetBuffer(3);
    p[2] = 'X';
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, "heX");

    // The length is set at once here, so the string can be read before any release.
    p = s.GetBufferSetLength(2);
    p[0] = 'z';
    EXPECT_EQ(s, "ze");
    EXPECT_EQ(s.GetLength(), 2);
    s.ReleaseBufferSetLength(1);
    EXPECT_EQ(s, "z");
}

TEST(CStringTest, TokenizeAndStream) {
    CString s("a, b,,c");
    int pos = 0;
    std::vector<std::string> tokens;
    // pos becomes -1 only on the call that finds no token, not on the one that returns "c", so the
    // loop tests pos and not the text. Runs of separators are skipped together, so the empty field
    // between two commas gives no token.
    for (CString t = s.Tokenize(", ", pos); pos != -1; t = s.Tokenize(", ", pos))
        tokens.push_back(t.GetString());
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    std::ostringstream os;
    os << CString("out");
    EXPECT_EQ(os.str(), "out");
    EXPECT_EQ(std::hash<CString>()(CString("k")), std::hash<std::string>()("k"));
}

TEST(CStringTest, LoadStringThroughLoader) {
    CString s("old");
    plat::SetStringLoader(nullptr);
    EXPECT_FALSE(s.LoadString(5));
    plat::SetStringLoader([](UINT id, CString& out) {
        if (id != 7) return false;
        out = "seven";
        return true;
    });
    EXPECT_FALSE(s.LoadString(5));
    EXPECT_EQ(s, "old");
    EXPECT_TRUE(s.LoadString(7));
    EXPECT_EQ(s, "seven");
    // Otherwise the loader would stay installed for whichever test runs next in the process.
    plat::SetStringLoader(nullptr);
}

} // namespace

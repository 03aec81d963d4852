#include "engine/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> AllTokens(CStringTokenizer& t) {
    std::vector<std::string> out;
    while (t.HasMoreTokens())
        out.push_back(t.NextToken().GetString());
    return out;
}

TEST(StringTokenizerTest, SplitsAtWholeDelimiterText) {
    struct Case {
        const char* text;
        const char* delim;
        std::vector<std::string> tokens;
    } cases[] = {
        // The delimiter is ", " as a whole: a lone comma does not split.
        {"a, b,c", ", ", {"a", "b,c"}},
        // A leading delimiter gives an empty first token.
        {"::x::y", "::", {"", "x", "y"}},
        // A trailing delimiter gives no empty last token.
        {"x::y::", "::", {"x", "y"}},
        {"", ",", {}},
        {"abc", ",", {"abc"}},
        {",,", ",", {"", ""}},
        {"\xc7\xd1,\xb1\xdb", ",", {"\xc7\xd1", "\xb1\xdb"}},
    };
    for (const auto& c : cases) {
        CStringTokenizer t(c.text, c.delim);
        EXPECT_EQ(t.CountTokens(), static_cast<int>(c.tokens.size())) << c.text;
        EXPECT_EQ(t.GetText(), c.text);
        EXPECT_EQ(AllTokens(t), c.tokens) << c.text;
        EXPECT_FALSE(t.HasMoreTokens());
    }
}

TEST(StringTokenizerTest, TokenAtAndIndexOfRestoreText) {
    CStringTokenizer t("one;two;three", ";");
    struct Case {
        int n;
        const char* token;
    } cases[] = {{0, "one"}, {2, "three"}, {5, "three"}, {-1, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(t.TokenAt(c.n), c.token) << c.n;
        EXPECT_EQ(t.GetText(), "one;two;three");
    }
    EXPECT_EQ(t.IndexOfToken("two"), 1);
    EXPECT_EQ(t.IndexOfToken("TWO"), -1); // case counts
    EXPECT_EQ(t.IndexOfToken("four"), -1);
    EXPECT_EQ(t.GetText(), "one;two;three");

    // The forms with their own text and delimiter put both stored texts back.
    EXPECT_EQ(t.IndexOfToken("a--b--c", "--", "c"), 2);
    EXPECT_EQ(t.TokenAt("a--b--c", "--", 1), "b");
    EXPECT_EQ(t.NextToken(), "one");
    EXPECT_EQ(t.GetText(), "two;three");

    // Taking with another delimiter once, then with the stored one.
    EXPECT_EQ(t.NextToken("o;"), "tw");
    EXPECT_EQ(t.NextToken(), "three");

    CStringTokenizer empty;
    EXPECT_EQ(empty.IndexOfToken(""), -1);
    EXPECT_EQ(empty.TokenAt(0), "");
    EXPECT_EQ(empty.CountTokens(), 0);
    empty.SetString("x", "");
    EXPECT_EQ(empty.NextToken(), "x");
}

} // namespace

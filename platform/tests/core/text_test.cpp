/*
 * Checks the conversions between the ANSI code page, UTF-8 and UTF-16, and the string calls that
 * must treat a double-byte character as one unit. The code page is CP949 unless the machine
 * settings name another, so the byte strings are read as CP949 except in the test that selects
 * 1252. A trail byte can equal an ASCII letter, which is why casing, comparing and stepping are
 * tried on such pairs.
 */
#include "plat/machine.h"
#include "plat/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {
// "한글 Text" in CP949 and UTF-8.
const std::string kAnsi = "\xC7\xD1\xB1\xDB Text";
const std::string kUtf8 = "\xED\x95\x9C\xEA\xB8\x80 Text";
} // namespace

TEST(Text, AnsiIsCp949ByDefault) {
    EXPECT_EQ(GetACP(), 949u);
    EXPECT_EQ(plat::AnsiCharsetName(), "CP949");
    EXPECT_TRUE(IsDBCSLeadByte(0xC7));
    EXPECT_FALSE(IsDBCSLeadByte('A'));
    // A set high bit is not enough: CP949 lead bytes start at 0x81.
    EXPECT_FALSE(IsDBCSLeadByte(0x80));
}

TEST(Text, Cp949Utf8RoundTripOfHangul) {
    EXPECT_EQ(plat::AnsiToUtf8(kAnsi), kUtf8);
    EXPECT_EQ(plat::Utf8ToAnsi(kUtf8), kAnsi);
    // Every Hangul syllable survives the trip and takes two bytes.
    std::string all;
    // The step of 97 picks 116 syllables across the range: 348 bytes in UTF-8 and 232 in CP949,
    // the ratio of 3 to 2 checked below.
    for (char32_t c = 0xAC00; c <= 0xD7A3; c += 97) {
        // Builds the three-byte UTF-8 form by hand, so the input does not depend on the code under
        // test. U+AC00 becomes EA B0 80.
        all += static_cast<char>(0xE0 | (c >> 12));
        all += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        all += static_cast<char>(0x80 | (c & 0x3F));
    }
    const std::string ansi = plat::Utf8ToAnsi(all);
    EXPECT_EQ(ansi.size() * 3, all.size() * 2);
    EXPECT_EQ(plat::AnsiToUtf8(ansi), all);
    // What the code page lacks becomes '?'; a broken pair becomes U+FFFD.
    EXPECT_EQ(plat::Utf8ToAnsi("\xF0\x9F\x98\x80!"), "?!");
    EXPECT_EQ(plat::AnsiToUtf8("A\xC7"), "A\xEF\xBF\xBD");
}

TEST(Text, WideConversionsCountAndFill) {
    // A null buffer of size 0 asks for the needed length, and -1 means up to and including the
    // terminator.
    const int need = MultiByteToWideChar(CP_ACP, 0, kAnsi.c_str(), -1, nullptr, 0);
    EXPECT_EQ(need, 8); // 2 syllables, space, 4 letters, terminator
    WCHAR wide[16];
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, kAnsi.c_str(), -1, wide, 16), 8);
    EXPECT_EQ(wide[0], 0xD55C);
    EXPECT_EQ(wide[1], 0xAE00);
    EXPECT_EQ(wide[7], 0);
    // This call and the next fail while pointing at wide, which is converted back afterwards, so
    // they must not spoil its text.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, kAnsi.c_str(), -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, "\xC7", 1, wide, 16), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

    char back[32];
    // Two pairs, a space, four letters and the terminator make 10 bytes.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof(back), nullptr, nullptr), 10);
    EXPECT_EQ(std::string(back), kAnsi);
    // With an explicit length of 7 no terminator is converted or written, so the string below is
    // built from a byte count.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, 7, back, sizeof(back), nullptr, nullptr),
              static_cast<int>(kUtf8.size()));
    EXPECT_EQ(std::string(back, kUtf8.size()), kUtf8);
    // The two surrogates are one character and give one '?', so the result is 3 bytes with the
    // terminator, not 4.
    const WCHAR smile[] = {0xD83D, 0xDE00, 'x', 0};
    BOOL usedDefault = FALSE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, smile, -1, back, sizeof(back), nullptr, &usedDefault),
              3);
    EXPECT_STREQ(back, "?x");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(plat::WideToAnsi(plat::AnsiToWide(kAnsi)), kAnsi);
}

TEST(Text, UpperCasingLeavesTrailBytesAlone) {
    // Trail bytes of CP949 pairs may fall in a..z: "\xB0\x61" is a Hangul syllable.
    char text[] = "ab\xB0\x61\xB0\x7A-cd\xC7\xD1z";
    // 0x61 and 0x7A after 0xB0 belong to pairs and stay, while the final z follows a complete pair
    // and is a letter of its own.
    CharUpperA(text);
    EXPECT_STREQ(text, "AB\xB0\x61\xB0\x7A-CD\xC7\xD1Z");
    char lower[] = "AB\xB0\x41Q";
    CharLowerA(lower);
    EXPECT_STREQ(lower, "ab\xB0\x41q");
    char buf[] = "xy\xB0\x61zz";
    // The length counts bytes: x, y and one pair make 4, so the last two letters are left as they
    // are.
    EXPECT_EQ(CharUpperBuffA(buf, 4), 4u);
    EXPECT_STREQ(buf, "XY\xB0\x61zz");
    // A lead byte at the end of the text stands alone.
    char dangling[] = "a\xB0";
    CharUpperA(dangling);
    EXPECT_STREQ(dangling, "A\xB0");
    // One character by value.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(
                  CharUpperA(reinterpret_cast<LPSTR>(static_cast<std::uintptr_t>('q')))),
              static_cast<std::uintptr_t>('Q'));
    EXPECT_EQ(plat::UpperAnsi("k\xB0\x61"), "K\xB0\x61");
}

TEST(Text, CaseInsensitiveCompareAndCharNext) {
    EXPECT_EQ(plat::CompareNoCaseAnsi("KYT_1x_usbmodem", "kyt_1X_USBMODEM"), 0);
    EXPECT_NE(plat::CompareNoCaseAnsi("\xB0\x61", "\xB0\x41"), 0); // different syllables
    EXPECT_LT(plat::CompareNoCaseAnsi("abc", "ABD"), 0);
    EXPECT_EQ(lstrcmpiA("Modem", "MODEM"), 0);
    // The results are exactly 1 and -1, and 'o' (0x6F) ranks above 'O' (0x4F).
    EXPECT_EQ(lstrcmpA("Modem", "MODEM"), 1);
    EXPECT_EQ(lstrcmpA("a", "b"), -1);
    // The literal is split because a hex escape would otherwise take the 'a' as another digit.
    const char* s = "\xC7\xD1"
                    "a";
    EXPECT_EQ(CharNextA(s), s + 2);
    EXPECT_EQ(CharNextA(s + 2), s + 3);
    EXPECT_EQ(CharNextA(s + 3), s + 3);
    // Stepping back needs the start of the text, since a byte alone does not show whether it is a
    // trail byte.
    EXPECT_EQ(CharPrevA(s, s + 3), s + 2);
    EXPECT_EQ(CharPrevA(s, s + 2), s);
    char dst[4];
    // The size includes the terminator, so 4 leaves room for three characters.
    lstrcpynA(dst, "abcdef", sizeof(dst));
    EXPECT_STREQ(dst, "abc");
    EXPECT_EQ(lstrlenA(nullptr), 0);
}

TEST(Text, MachineSettingNamesAnotherCodePage) {
    // The settings text may hold comment lines and spaces around the equals sign.
    ASSERT_TRUE(plat::WriteMachineSettings("# test machine\ncodepage = 1252\n"));
    EXPECT_EQ(GetACP(), 1252u);
    // Code page 1252 has no double-byte characters, so 0xC7 is a letter by itself.
    EXPECT_FALSE(IsDBCSLeadByte(0xC7));
    EXPECT_EQ(plat::AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
}

TEST(Text, MultibyteComparisonsCountCharacters) {
    auto u = [](const char* s) { return reinterpret_cast<const unsigned char*>(s); };
    EXPECT_EQ(_mbscmp(u("abc"), u("abc")), 0);
    EXPECT_LT(_mbscmp(u("ABC"), u("abc")), 0);
    EXPECT_EQ(_mbsicmp(u("ABC"), u("abc")), 0);
    // The trail byte 0x61 of a pair is not the letter 'a'.
    EXPECT_NE(_mbsicmp(u("\xB0\x61"), u("\xB0\x41")), 0);
    // A double-byte character sorts after every single byte.
    EXPECT_GT(_mbscmp(u("\xB0\xA1"), u("\xFF")), 0);
    // When one text is the beginning of the other, the shorter sorts first.
    EXPECT_LT(_mbsicmp(u("x"), u("xa")), 0);
}

/*
 * Checks the modem's command parsing from raw text up: chunks are cut into lines, a line is split
 * into name, operator and arguments, the arguments into fields, and fields are read as numbers or
 * dial numbers. Each step is tested apart from the others, mostly by tables whose rows pair an
 * input with its full expected result. A failing row is named by its input, or by its first chunk
 * for the line cutter.
 */
#include "sim/at_parse.h"

#include <gtest/gtest.h>

namespace {

using sim::AtCommand;

TEST(LineAssembler, CutsLinesAsTheModemReadsThem) {
    struct Case {
        std::vector<std::string> chunks;
        std::vector<std::string> lines;
        std::string pending;
    };
    // CR ends a line. An LF is dropped where a line would start and kept within one, so the LF
    // between a and b stays. Text without its CR stays pending, like AT+C.
    const Case cases[] = {
        {{"AT\r\n"}, {"AT"}, ""},
        {{"AT\r"}, {"AT"}, ""},
        {{"AT*KVT*LEV", "EL=0\r", "\n"}, {"AT*KVT*LEVEL=0"}, ""},
        {{"AT\r", "\nATE1\r\n"}, {"AT", "ATE1"}, ""}, // LF after CR in the next chunk
        {{"AT*KVT*ADDMT=1,2,3,4,1,hi\r\n\r\n"}, {"AT*KVT*ADDMT=1,2,3,4,1,hi"}, ""}, // empty line
        {{"\r\n\r\n\n\nAT\r\n"}, {"AT"}, ""}, // leading empties and LFs
        {{"AT*KVT*PRIMO=1,2,0,4098,1,a\nb\r\n"},
         {"AT*KVT*PRIMO=1,2,0,4098,1,a\nb"},
         ""}, // LF inside
        {{"AT\rAT+GMR\r\nAT+C"}, {"AT", "AT+GMR"}, "AT+C"},
        {{"AT\r\n\nX\r"}, {"AT", "X"}, ""},
    };
    for (const auto& c : cases) {
        // The assembler keeps unfinished text between chunks, so each row needs a fresh one.
        sim::LineAssembler a;
        std::vector<std::string> got;
        for (const auto& chunk : c.chunks)
            for (auto& l : a.Feed(chunk))
                got.push_back(l);
        EXPECT_EQ(got, c.lines) << c.chunks[0];
        EXPECT_EQ(a.Pending(), c.pending) << c.chunks[0];
    }
}

TEST(ParseCommandLine, SplitsNameOperatorAndArguments) {
    struct Case {
        const char* line;
        std::optional<AtCommand> cmd;
    };
    // The first = or ? is the operator and later ones belong to the arguments. The name is put in
    // capitals while the arguments keep their case. ATE takes its digit without an operator, so op
    // stays 0.
    const Case cases[] = {
        {"AT", AtCommand{"AT", 0, ""}},
        {"at", AtCommand{"AT", 0, ""}},
        {"ATE1", AtCommand{"ATE", 0, "1"}},
        {"ATe0", AtCommand{"ATE", 0, "0"}},
        {"AT+CTA=0", AtCommand{"AT+CTA", '=', "0"}},
        {"AT+GMR", AtCommand{"AT+GMR", 0, ""}},
        {"AT*QX*HWVER?", AtCommand{"AT*QX*HWVER", '?', ""}},
        {"AT*KVT*READMT=3", AtCommand{"AT*KVT*READMT", '=', "3"}},
        {"AT*kvt*noti=SMS_LOCK", AtCommand{"AT*KVT*NOTI", '=', "SMS_LOCK"}},
        {"AT*KVT*PRIMO=7,0101,0,4098,1,x=y?z",
         AtCommand{"AT*KVT*PRIMO", '=', "7,0101,0,4098,1,x=y?z"}},
        {"AT*QX*NVGET=PRL_ID,0", AtCommand{"AT*QX*NVGET", '=', "PRL_ID,0"}},
        {"A", std::nullopt},
        {"HELLO", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::ParseCommandLine(c.line), c.cmd) << c.line;
}

TEST(SplitFields, LastFieldTakesTheRestWhenBounded) {
    struct Case {
        const char* args;
        size_t max;
        std::vector<std::string> fields;
    };
    // A max of 0 means no limit. With 6, the sixth field takes the rest, so message text keeps its
    // commas. Empty input gives no fields, but a lone comma gives two empty ones.
    const Case cases[] = {
        {"", 0, {}},
        {"5", 0, {"5"}},
        {"a,b,c", 0, {"a", "b", "c"}},
        {"a,,c", 0, {"a", "", "c"}},
        {"a,b,", 0, {"a", "b", ""}},
        {",", 0, {"", ""}},
        {"1,2,3,4,5,text, with, commas", 6, {"1", "2", "3", "4", "5", "text, with, commas"}},
        {"1,2", 6, {"1", "2"}},
        {"1,2,3,4,5,", 6, {"1", "2", "3", "4", "5", ""}},
        {"a,b,c", 1, {"a,b,c"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::SplitFields(c.args, c.max), c.fields) << c.args;
}

TEST(ParseNumber, AcceptsOnlyWholeDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    // A leading space or sign is accepted, a trailing space is not. 2147483647 still fits;
    // 99999999999 gives no value instead of a wrapped one.
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {" 7", 7},
        {"-2", -2},
        {"+3", 3},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"1a", std::nullopt},
        {"1 ", std::nullopt},
        {"99999999999", std::nullopt},
        {"2147483647", 2147483647},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim::ParseNumber(c.text), c.value) << c.text;
}

TEST(NumberChecks, DigitsAndDialNumbers) {
    EXPECT_TRUE(sim::IsDigits("0123"));
    EXPECT_FALSE(sim::IsDigits(""));
    EXPECT_FALSE(sim::IsDigits("12a"));
    EXPECT_TRUE(sim::IsDialNumber("+821012345678"));
    EXPECT_TRUE(sim::IsDialNumber("#777"));
    EXPECT_FALSE(sim::IsDialNumber("+"));
    EXPECT_FALSE(sim::IsDialNumber("010 1234"));
    EXPECT_FALSE(sim::IsDialNumber("1+2"));
}

} // namespace

// The interrupt pipe's SERIAL_STATE notification, parsed on its own.
#include "driver/src/kyt_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds raw packets to ParseSerialState and compares its verdict and the line bits it stores. Each
// row of the table is one packet, and its name is printed when a check fails.
struct Case {
    const char* name;
    std::vector<UCHAR> bytes;
    bool parsed;
    ULONG lines;
};

TEST(SerialState, NotificationsAndOddPackets) {
    // A packet parses if it has at least 10 bytes, starts with A1 20 and gives 2 as its length in
    // byte 6. Byte 8 then holds carrier in bit 0 and data set ready in bit 1. 0x7C has neither
    // bit, so it parses to 0.
    const Case cases[] = {
        {"carrier and data set ready",
         {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x03, 0},
         true,
         SERIAL_MSR_DCD | SERIAL_MSR_DSR},
        {"carrier only", {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x01, 0}, true, SERIAL_MSR_DCD},
        {"data set ready only", {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x02, 0}, true, SERIAL_MSR_DSR},
        {"lines down; ring and errors ignored", {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x7C, 0}, true, 0},
        {"longer packet",
         {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x01, 0, 0xFF, 0xFF},
         true,
         SERIAL_MSR_DCD},
        {"short packet", {0xA1, 0x20, 0, 0, 0, 0, 2, 0, 0x03}, false, 0},
        {"other request type", {0x21, 0x20, 0, 0, 0, 0, 2, 0, 0x03, 0}, false, 0},
        {"other notification", {0xA1, 0x2A, 0, 0, 0, 0, 2, 0, 0x03, 0}, false, 0},
        {"other length", {0xA1, 0x20, 0, 0, 0, 0, 1, 0, 0x03, 0}, false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        // A marker no row expects, so a write on a rejected packet shows.
        ULONG lines = 0xDEAD;
        const BOOLEAN ok =
            ParseSerialState(c.bytes.data(), static_cast<ULONG>(c.bytes.size()), &lines);
        EXPECT_EQ(ok != FALSE, c.parsed) << c.name;
        if (c.parsed) {
            EXPECT_EQ(lines, c.lines) << c.name;
        } else {
            EXPECT_EQ(lines, 0xDEADu) << c.name; // untouched
        }
    }
    EXPECT_FALSE(ParseSerialState(nullptr, 10, nullptr));
}

} // namespace

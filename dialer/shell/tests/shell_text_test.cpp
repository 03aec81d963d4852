// The main window's pure pieces: clock and time texts, placement, edge snapping and the
// queued-send summary.
#include "shell/ShellText.h"

#include <gtest/gtest.h>

namespace {

// The functions are called directly with plain values, without a window or a fixture, and mostly
// run through tables of cases. Text results are compared whole, including the blank that ends the
// clock and duration texts. The placement and snapping functions also change what they are passed,
// so those tests build fresh inputs for each row and check them after the call.
TEST(ShellText, ClockIsTwelveHourDayThenMonth) {
    // Midnight stays hour 0 ("0:30am") while noon is 12 ("12:30pm"). The hour has no leading zero;
    // minutes, day and month have two digits.
    struct Case {
        int h, m, day, mon;
        const char* text;
    } const cases[] = {
        {0, 30, 5, 3, "0:30am 05/03 "},    {12, 30, 24, 12, "12:30pm 24/12 "},
        {12, 5, 24, 12, "12:05pm 24/12 "}, {23, 59, 31, 1, "11:59pm 31/01 "},
        {9, 7, 1, 10, "9:07am 01/10 "},
    };
    for (const Case& c : cases) {
        std::tm t{};
        t.tm_hour = c.h;
        t.tm_min = c.m;
        t.tm_mday = c.day;
        t.tm_mon = c.mon - 1;
        EXPECT_EQ(FormatClock(&t), c.text);
    }
    // A null time gives a fixed text instead of a crash.
    EXPECT_EQ(FormatClock(nullptr), "-1:-1am 00/00 ");
}

TEST(ShellText, ElapsedAndDurationTexts) {
    EXPECT_EQ(FormatElapsed(0, 1, 59), "00:01:59 ");
    EXPECT_EQ(FormatElapsed(1, 0, 0), "01:00:00 ");
    // Milliseconds are cut off, not rounded: 59999 is still 59 seconds.
    EXPECT_EQ(FormatDuration(59999), "00:00:59 ");
    EXPECT_EQ(FormatDuration(27ull * 3600000 + 61000), "03:01:01 ");
    EXPECT_EQ(FormatDuration(3ull * 1000000000), "17:20:00 "); // beyond 32 bits of ms
}

TEST(ShellText, ReceivedDateIsAlwaysTheStoreForm) {
    EXPECT_EQ(ReceivedTimeText("20080305091507", 0), "2008-03-05 09:15:07");
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    // -1 lets mktime work out daylight saving itself, so the local time comes back unchanged.
    t.tm_isdst = -1;
    std::time_t when = std::mktime(&t);
    // Stamps of 13, 15 and 0 characters aren't the 14-digit form, so the time passed as second
    // argument is used.
    for (const char* stamp : {"2008030509150", "200803050915070", ""})
        EXPECT_EQ(ReceivedTimeText(stamp, when), "2026-01-02 03:04:05") << stamp;
}

TEST(ShellText, StartPlacement) {
    struct Case {
        const char* name;
        int top, x, y, first;
        int wantX, wantY, savedX, savedY;
        BOOL centre;
    } const cases[] = {
        {"first start is centred", 0, 100, 100, 1, 1024 / 2 - 110, 768 / 2 - 157, 100, 100, TRUE},
        {"no saved place: right edge", 0, -1, -1, 0, 1280 - 220, 0, 1280 - 220, 0, FALSE},
        {"topmost with y 0", 1, 30, 0, 0, 30, 400, 30, 400, FALSE},
        {"saved place", 0, 40, 50, 0, 40, 50, 40, 50, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call writes the place and the cleared first-start flag back through these variables,
        // hence copies of the constant row.
        int x = c.x, y = c.y, first = c.first;
        // 1280 serves the right edge (1280 - 220 = 1060), while 1024 and 768 serve the centring
        // (402, 227). A centred first start leaves the saved place at 100, 100.
        MainPlacement p = ComputeMainPlacement(c.top, x, y, first, 1280, 1024, 768);
        EXPECT_EQ(p.x, c.wantX);
        EXPECT_EQ(p.y, c.wantY);
        EXPECT_EQ(x, c.savedX);
        EXPECT_EQ(y, c.savedY);
        EXPECT_EQ(p.bCentre, c.centre);
        EXPECT_EQ(first, 0);
    }
}

TEST(ShellText, SnappingToTheWorkAreaAndTheTaskbar) {
    const CRect work(0, 0, 1280, 984), last(0, 0, 220, 314);
    const CRect bottomBar(0, 984, 1280, 1024), noBar(0, 0, 0, 0);
    // The top edge pulls from 14 above but not from 15. With the taskbar at 984 a window 314 high
    // rests at y 670, so 682 snaps back to it.
    struct Case {
        const char* name;
        int x, y;
        CRect bar;
        int wantX, wantY;
    } const cases[] = {
        {"left edge", 12, 300, noBar, 0, 300},
        {"right edge", 1280 - 220 + 10, 300, noBar, 1280 - 220, 300},
        {"top edge, asymmetric", 500, -14, noBar, 500, 0},
        {"too far above", 500, -15, noBar, 500, -15},
        {"taskbar top", 500, 984 - 314 + 12, bottomBar, 500, 984 - 314},
        {"free", 500, 300, noBar, 500, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WINDOWPOS pos{};
        pos.x = c.x;
        pos.y = c.y;
        pos.cx = 220;
        pos.cy = 314;
        SnapWindowPos(pos, work, last, c.bar);
        EXPECT_EQ(pos.x, c.wantX);
        EXPECT_EQ(pos.y, c.wantY);
    }
    WINDOWPOS still{};
    still.x = 3;
    // At x 3 the left edge would pull the window to 0, but SWP_NOMOVE means the position isn't in
    // use and must stay untouched.
    still.flags = SWP_NOMOVE;
    SnapWindowPos(still, work, last, noBar);
    EXPECT_EQ(still.x, 3);
}

TEST(ShellText, QueuedSendSummary) {
    EXPECT_EQ(
        QueuedSendSummary(3, 2, 1, FALSE, "General problem"),
        "Total : 3 SMS, 2 SMS Successful, 1 SMS Failed\n\nFailed cause code : General problem");
    // The cancelled count is what remains of the total: 4 - 1 - 0 = 3. Without a failure no cause
    // line is added.
    EXPECT_EQ(QueuedSendSummary(4, 1, 0, TRUE, ""),
              "Total : 4 SMS, 1 SMS Successful, 0 SMS Failed, 3 SMS Canceled");
    EXPECT_EQ(QueuedSendSummary(1, 1, 0, FALSE, ""),
              "Total : 1 SMS, 1 SMS Successful, 0 SMS Failed");
}

} // namespace

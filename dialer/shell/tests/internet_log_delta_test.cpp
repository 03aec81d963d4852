// The day's usage kept from a connection's running counts: a day without a row takes them as
// they are, then each call adds what grew since the last one.
#include "shell/ZendalDlg.h"
#include "shell/unused/ZendalDlgHelpers.h"

#include "engine/StoreRecords.h"
#include "plat/ui/ui_app.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(InternetLogDelta, ANewDayTakesTheCountsThenOnlyTheirGrowthIsAdded) {
    plat::EnsureUiApplication();
    CZendalDlg dlg;
    ASSERT_EQ(dlg.m_DB.Init(), 0);
    const int today = IlogDayKey(std::time(nullptr));
    const int yesterday = IlogDayKey(std::time(nullptr) - 36 * 3600);
    ASSERT_EQ(dlg.m_DB.AddInternetLogUsage(yesterday, 7, 8, 9), 0);
    // The counts of an earlier call of this process are forgotten with today's row.
    UpdateInternetLogDelta(dlg, 0, 0, 0);
    ASSERT_EQ(dlg.m_DB.Exec("delete from InternetLog where Today=?", {today}), 0);

    struct Step {
        int ms, rx, tx;
        __IlogInfo row; // today's row after the call: UseTime, Rx, Tx, Total
    };
    const Step steps[] = {
        {60000, 1000, 200, {0, 0, 60000, 1000, 200, 1200}}, // no row today: as they are
        {90000, 1500, 200, {0, 0, 90000, 1500, 200, 1700}}, // bytes grew
        {95000, 1500, 200, {0, 0, 95000, 1500, 200, 1700}}, // the time alone
        {10000, 300, 100, {0, 0, 105000, 1800, 300, 2100}}, // a new connection's counts
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        EXPECT_EQ(UpdateInternetLogDelta(dlg, s.ms, s.rx, s.tx), 0);
        __IlogInfo row{};
        ASSERT_EQ(
            dlg.m_DB.SelectInternetLogRow("select * from InternetLog where Today=?", &row, {today}),
            0);
        EXPECT_EQ(row.UseTime, s.row.UseTime);
        EXPECT_EQ(row.Rx, s.row.Rx);
        EXPECT_EQ(row.Tx, s.row.Tx);
        EXPECT_EQ(row.Total, s.row.Total);
    }
    __IlogInfo old{};
    ASSERT_EQ(
        dlg.m_DB.SelectInternetLogRow("select * from InternetLog where Today=?", &old, {yesterday}),
        0);
    EXPECT_EQ(old.UseTime, 7);
    EXPECT_EQ(old.Total, 17);
    int rows = 0;
    ASSERT_EQ(dlg.m_DB.SelectCount("select count(*) from InternetLog", &rows), 0);
    EXPECT_EQ(rows, 2);
}

} // namespace

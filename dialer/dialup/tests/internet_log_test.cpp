// The usage log over the store's InternetLog rows: opening period, formats, totals,
// search, sorting, a year of daily rows, and its picture.
#include "dialup/InternetLogDlg.h"
#include "dialup/tests/dialup_fixture.h"
#include "res/resource_dialup.h"

#include "plat/test_clock.h"
#include "plat/ui/ui_app.h"

#include <QFontInfo>
#include <QWidget>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using dialuptest::DialupUiTest;

SYSTEMTIME Local(int y, int m, int d, int h = 12) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    t.wHour = static_cast<WORD>(h);
    return t;
}

long long Key(int y, int m, int d) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return IlogDayKey(std::mktime(&t));
}

class InternetLog : public DialupUiTest {
protected:
    void SetUp() override {
        // A fixed zone, so that day keys and dates do not depend on the machine.
        const char* tz = std::getenv("TZ");
        oldTz_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "KST-9", 1);
        tzset();
        DialupUiTest::SetUp();
    }
    void TearDown() override {
        if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
        DialupUiTest::TearDown();
        if (hadTz_)
            setenv("TZ", oldTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void Row(long long key, long long useMs, long long rx, long long tx, long long total = -1) {
        ASSERT_EQ(db_.Exec("insert into InternetLog (Today,UseTime,Rx,Tx,Total) values (?,?,?,?,?)",
                           {key, useMs, rx, tx, total < 0 ? rx + tx : total}),
                  0);
    }
    void Open(const SYSTEMTIME& now) {
        clock_->SetLocalTime(now);
        ASSERT_TRUE(dlg_.Create(CInternetLogDlg::IDD, &host_.wnd));
    }
    std::vector<std::string> Column(int col) {
        std::vector<std::string> v;
        for (int i = 0; i < dlg_.m_List.GetItemCount(); ++i)
            v.push_back(dlg_.m_List.GetItemText(i, col).GetString());
        return v;
    }
    void Pick(CComboBox& cb, int index) { cb.SetCurSel(index); }
    void PickYear(CComboBox& cb, int year) { cb.SetCurSel(year - 2007); }
    void Search() {
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ILOG_SEARCH, BN_CLICKED),
                         reinterpret_cast<LPARAM>(dlg_.GetDlgItem(IDC_ILOG_SEARCH)->GetSafeHwnd()));
    }
    void HeaderClick(int col, int button = 0) {
        NMHEADERA nm{};
        nm.hdr.hwndFrom = dlg_.m_List.GetHeaderCtrl()->GetSafeHwnd();
        nm.hdr.idFrom = 0;
        nm.hdr.code = HDN_ITEMCLICK;
        nm.iItem = col;
        nm.iButton = button;
        dlg_.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    }

    plat::ScopedTestClock clock_;
    CInternetLogDlg dlg_;
    std::string oldTz_;
    bool hadTz_ = false;
};

TEST_F(InternetLog, OpensOnTheCurrentMonthWithTodaysTotalsAndFormats) {
    Row(Key(2028, 1, 31), 1000, 1024, 0);                // last month: not listed
    Row(Key(2028, 2, 1), 3723450, 1048576, 2048, 999);   // stored Total ignored in the list
    Row(Key(2028, 2, 15), 90000000, 5 * 1024 * 1024, 0); // today; 25 hours
    Row(Key(2028, 2, 29), 10, 512, 512);                 // leap day
    Row(Key(2028, 3, 1), 10, 1, 1);                      // next month: not listed
    Open(Local(2028, 2, 15));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2028.02.01", "2028.02.15", "2028.02.29"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{" 1: 2: 3.45", "25: 0: 0.00", " 0: 0: 0.01"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"1024.000", "5120.000", "0.500"}));
    EXPECT_EQ(Column(4), (std::vector<std::string>{"1026.000", "5120.000", "1.000"}));

    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_GROUP), "  2028.2.15  ");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_GROUP), "  2028.2  ");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_TIME), "25 Hour 0 Min 0.00 Sec");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_RX_KB), "5120.0 KBytes");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_RX_MB), "5.1 MBytes");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_TX_KB), "0.0 KBytes");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TIME), "26 Hour 2 Min 3.46 Sec");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_RX_KB), "6144.5 KBytes");
    // The period's total sums the stored Total column.
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TOTAL_KB), "5122.0 KBytes");

    // Date pickers: from the same day of the previous month to today, years from 2007.
    EXPECT_EQ(dlg_.m_cbFromMonth.GetCurSel(), 0);
    EXPECT_EQ(dlg_.m_cbToMonth.GetCurSel(), 1);
    EXPECT_EQ(dlg_.m_cbFromDay.GetCurSel(), 14);
    EXPECT_EQ(dlg_.m_cbFromYear.GetCount(), 2028 - 2007 + 1);
    EXPECT_EQ(dlg_.m_cbToYear.GetCurSel(), 2028 - 2007);
    CRect rc;
    dlg_.GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 585);
    EXPECT_EQ(rc.Height(), 490);
}

TEST_F(InternetLog, OpeningMonthEdges) {
    struct Case {
        SYSTEMTIME now;
        int fromMonthIndex;
        std::vector<std::string> listed;
    };
    Row(Key(2027, 2, 28), 10, 1, 1);
    Row(Key(2027, 3, 1), 10, 1, 1);
    Row(Key(2027, 1, 31), 10, 1, 1);
    const Case cases[] = {
        {Local(2027, 2, 10), 0, {"2027.02.28"}}, // no leap day: ends on the 28th
        {Local(2027, 1, 5), 0, {"2027.01.31"}},  // January: the from-month is January too
        {Local(2027, 3, 31), 1, {"2027.03.01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed.front());
        Open(c.now);
        EXPECT_EQ(Column(0), c.listed);
        EXPECT_EQ(dlg_.m_cbFromMonth.GetCurSel(), c.fromMonthIndex);
        dlg_.DestroyWindow();
    }
}

TEST_F(InternetLog, NoRowsAtOpeningLeavesTheTextsEmptyWithoutAMessage) {
    Open(Local(2028, 5, 5));
    EXPECT_EQ(dlg_.m_List.GetItemCount(), 0);
    for (int id = IDC_ILOG_TODAY_TIME; id <= IDC_ILOG_PERIOD_TOTAL_MB; ++id)
        EXPECT_EQ(Text(&dlg_, id), "") << id;
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(InternetLog, SearchPeriodsAndTheirErrors) {
    Row(Key(2027, 12, 31), 100000, 2048, 1024);
    Row(Key(2028, 1, 2), 200000, 4096, 0);
    Open(Local(2028, 1, 20));
    const CString todayTime = Text(&dlg_, IDC_ILOG_TODAY_TIME);

    // To before from: refused, nothing changes.
    PickYear(dlg_.m_cbFromYear, 2028);
    Pick(dlg_.m_cbFromMonth, 0);
    Pick(dlg_.m_cbFromDay, 10);
    PickYear(dlg_.m_cbToYear, 2028);
    Pick(dlg_.m_cbToMonth, 0);
    Pick(dlg_.m_cbToDay, 1);
    Search();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Calls()[0].text, "Search Period Error");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_GROUP), "  2028.1  ");
    EXPECT_EQ(dlg_.m_List.GetItemCount(), 1);

    // Across the year end.
    PickYear(dlg_.m_cbFromYear, 2027);
    Pick(dlg_.m_cbFromMonth, 11);
    Pick(dlg_.m_cbFromDay, 30);
    Search();
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_GROUP), " 2027.12.31  ~  2028. 1. 2 ");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2027.12.31", "2028.01.02"}));
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TIME), "0 Hour 5 Min 0.00 Sec");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_RX_KB), "6.0 KBytes");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_TIME), todayTime); // a search leaves today alone

    // A single day without rows: zeros and "No Data".
    PickYear(dlg_.m_cbFromYear, 2028);
    Pick(dlg_.m_cbFromMonth, 0);
    Pick(dlg_.m_cbFromDay, 2);
    Pick(dlg_.m_cbToDay, 2);
    Search();
    EXPECT_EQ(boxes_.Calls().back().text, "No Data");
    EXPECT_EQ(dlg_.m_List.GetItemCount(), 0);
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TIME), "0 Hour 0 Min 0 Sec");
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TOTAL_MB), "0.0 MBytes");

    // A day past the month's end rolls into the next month: 2028-02-31 is March 2.
    Row(Key(2028, 3, 2), 10, 1, 1);
    Pick(dlg_.m_cbFromMonth, 1);
    Pick(dlg_.m_cbFromDay, 30);
    Pick(dlg_.m_cbToMonth, 2);
    Pick(dlg_.m_cbToDay, 1);
    Search();
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2028.03.02"}));

    // A picker without a chosen item is not a period.
    const size_t before = boxes_.Count();
    dlg_.m_cbToDay.SetCurSel(-1);
    Search();
    EXPECT_EQ(boxes_.Count(), before + 1);
    EXPECT_EQ(boxes_.Calls().back().text, "Search Period Error");
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2028.03.02"}));
}

TEST_F(InternetLog, HeaderClicksSortByColumn) {
    Row(Key(2028, 4, 1), 10, 9 * 1024, 1);
    Row(Key(2028, 4, 2), 10, 10 * 1024, 1); // "10.000" sorts after "9.000" only as a number
    Row(Key(2028, 4, 3), 10, 1 * 1024, 1);
    Open(Local(2028, 4, 20));
    HeaderClick(2);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"1.000", "9.000", "10.000"}));
    HeaderClick(2);
    EXPECT_EQ(Column(2), (std::vector<std::string>{"10.000", "9.000", "1.000"}));
    HeaderClick(2, 1); // the right button does nothing
    EXPECT_EQ(Column(2), (std::vector<std::string>{"10.000", "9.000", "1.000"}));
    HeaderClick(0);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"2028.04.01", "2028.04.02", "2028.04.03"}));
    EXPECT_EQ(dlg_.m_nSortColumn, 0);
    EXPECT_TRUE(dlg_.m_bSortAscending);
}

TEST_F(InternetLog, AYearOfDailyRowsAndTotalsBeyondFourGigabytes) {
    long long rx = 0, tx = 0, hundredths = 0;
    ASSERT_EQ(db_.Exec("begin"), 0);
    for (int day = 0; day < 366; ++day) {
        std::tm t{};
        t.tm_year = 2028 - 1900;
        t.tm_mday = 1 + day;
        t.tm_hour = 12;
        t.tm_isdst = -1;
        const long long r = 2000000000LL - day, x = 1000 + day;
        Row(IlogDayKey(std::mktime(&t)), 3600000 + day * 10, r, x);
        rx += r;
        tx += x;
        hundredths += (3600000 + day * 10) / 10;
    }
    ASSERT_EQ(db_.Exec("commit"), 0);
    Open(Local(2028, 12, 31));
    EXPECT_EQ(dlg_.m_List.GetItemCount(), 31);
    Pick(dlg_.m_cbFromMonth, 0);
    Pick(dlg_.m_cbFromDay, 0);
    Search();
    EXPECT_EQ(dlg_.m_List.GetItemCount(), 366);
    CString want;
    want.Format("%.1f KBytes", rx / 1024.0);
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_RX_KB), want); // 732 GB: no 32-bit wrap
    want.Format("%.1f MBytes", tx / 1024.0 / 1000.0);
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TX_MB), want);
    want.Format("%lld Hour %lld Min %lld.%02lld Sec", hundredths / 360000, hundredths / 6000 % 60,
                hundredths / 100 % 60, hundredths % 100);
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_PERIOD_TIME), want);
    EXPECT_EQ(Text(&dlg_, IDC_ILOG_TODAY_TIME), "1 Hour 0 Min 3.65 Sec");
}

TEST_F(InternetLog, Screenshot) {
    Row(Key(2028, 6, 1), 3723450, 1048576, 204800);
    Row(Key(2028, 6, 14), 600000, 30000000, 2000000);
    Open(Local(2028, 6, 14));
    QImage img = Shot(dlg_.GetSafeHwnd(), "internet_log");
    ASSERT_FALSE(img.isNull());
    EXPECT_EQ(img.width(), 585);
    EXPECT_EQ(img.height(), 490);
    // The skin's grey body behind the labels, and its dark title strip.
    EXPECT_EQ(QColor(img.pixel(5, 300)), QColor(216, 216, 216));
    // Nothing runs past the window: the second disclaimer ends above the bottom edge.
    CRect disclaimer, window;
    dlg_.GetWindowRect(&window);
    dlg_.GetDlgItem(IDC_ILOG_LIST)->GetWindowRect(&disclaimer);
    EXPECT_LT(disclaimer.bottom, window.bottom - 60);
    EXPECT_LT(QColor(img.pixel(300, 4)).lightness(), 120);
    // The strip carries the window's name in white, as the other windows' title bands do.
    int white = 0;
    for (int y = 6; y < 18; ++y)
        for (int x = 22; x < 120; ++x)
            white += img.pixel(x, y) == qRgb(255, 255, 255);
    EXPECT_GT(white, 40);
    // Its texts are in the sans-serif face of the other windows, not a serif stand-in.
    QWidget* label = plat::WidgetOf(dlg_.GetDlgItem(IDC_ILOG_LABEL_RX)->GetSafeHwnd());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(QFontInfo(label->font()).family(), QFontInfo(QFont("Sans Serif")).family());
    // In that face the list still shows its five columns whole, beside a vertical scroll bar.
    CRect client;
    dlg_.m_List.GetClientRect(&client);
    int columns = 0;
    for (int i = 0; i < 5; ++i)
        columns += dlg_.m_List.GetColumnWidth(i);
    EXPECT_LE(columns, client.Width() - GetSystemMetrics(SM_CXVSCROLL));
}

} // namespace

/*
 * Lists internet use per day for a period, with the totals of the period and of today. Opening the
 * dialog and pressing Search follow the same path: two dates become day keys, the store puts the
 * matching rows into the global g_IlogInfoList, and each row is scaled, added to the list control
 * and summed. The sums are formatted into string members, which UpdateData(FALSE) then puts on
 * screen. The global list is emptied before and after each query, so no rows carry over between
 * uses. Today's figures are filled in at opening only.
 */
#include "dialup/InternetLogDlg.h"

#include "engine/Tavi5900DB.h"
#include "res/resource_dialup.h"
#include "ui/CommonList.h"
#include "ui/SkinDraw.h"

#include "plat/msgbox.h"

#include <cstdlib>
#include <ctime>

namespace {

const COLORREF kBackColor = RGB(0xD8, 0xD8, 0xD8);
// "닫  기" ("Close") in the ANSI code page.
const char kCloseCaption[] = "\xB4\xDD  \xB1\xE2";
constexpr int kFirstYear = 2007;

// Seconds of local midnight of a calendar date; a day beyond the month's end rolls over
// into the next month, as the system's time conversion does. -1 for a date it cannot take.
long long DayKey(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    // Lets the system decide whether summer time applies on that date, so the result is local
    // midnight in both halves of the year.
    t.tm_isdst = -1;
    const std::time_t k = std::mktime(&t);
    return k == static_cast<std::time_t>(-1) ? -1 : static_cast<long long>(k);
}

// The month must be 1 to 12, as it indexes the table. 2024 and 2000 are leap years; 1900 is not,
// being divisible by 100 but not by 400.
int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Hundredths of a second as "%d Hour %d Min %d.%02d Sec".
CString TimeText(long long t) {
    // For t = 384523: 384523 / 360000 = 1 hour, 64 % 60 = 4 minutes, 3845 % 60 = 5 seconds and 23
    // hundredths, giving "1 Hour 4 Min 5.23 Sec". Hours are not wrapped into days.
    CString s;
    s.Format("%lld Hour %lld Min %lld.%02lld Sec", t / 360000, t / 6000 % 60, t / 100 % 60,
             t % 100);
    return s;
}

CString KBytes(long long bytes) {
    CString s;
    // One decimal, so 1536 bytes read "1.5 KBytes".
    s.Format("%.1f KBytes", static_cast<double>(bytes) / 1024.0);
    return s;
}

CString MBytes(long long bytes) {
    CString s;
    s.Format("%.1f MBytes", static_cast<double>(bytes) / 1024.0 / 1000.0);
    return s;
}

// Running sums over the rows of one query, starting at zero; time is in hundredths of a second,
// the unit TimeText expects, and the rest is in bytes.
struct Totals {
    long long hundredths = 0, rx = 0, tx = 0, total = 0;
};

} // namespace

// The dialog's own close button and WM_CLOSE share OnClose, so both clean up alike. Id 0 in the
// notify entry is that of the header control inside the list.
BEGIN_MESSAGE_MAP(CInternetLogDlg, CDialogEx)
ON_BN_CLICKED(IDC_ILOG_SEARCH, OnBnClickedSearch)
ON_NOTIFY(HDN_ITEMCLICK, 0, OnHeaderItemClick)
ON_WM_CLOSE()
ON_COMMAND(IDC_ILOG_CLOSE, OnClose)
ON_WM_PAINT()
ON_WM_CTLCOLOR()
ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CInternetLogDlg::CInternetLogDlg(CWnd* pParent)
    : CDialogEx(IDD, pParent), m_nSortColumn(-1), m_bSortAscending(TRUE) {}

CInternetLogDlg::~CInternetLogDlg() = default;

void CInternetLogDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ILOG_TO_DAY, m_cbToDay);
    DDX_Control(pDX, IDC_ILOG_TO_MONTH, m_cbToMonth);
    DDX_Control(pDX, IDC_ILOG_TO_YEAR, m_cbToYear);
    DDX_Control(pDX, IDC_ILOG_FROM_DAY, m_cbFromDay);
    DDX_Control(pDX, IDC_ILOG_FROM_MONTH, m_cbFromMonth);
    DDX_Control(pDX, IDC_ILOG_FROM_YEAR, m_cbFromYear);
    DDX_Control(pDX, IDC_ILOG_LIST, m_List);
    DDX_Text(pDX, IDC_ILOG_TODAY_TIME, m_strTodayTime);
    DDX_Text(pDX, IDC_ILOG_TODAY_RX_KB, m_strTodayRxKB);
    DDX_Text(pDX, IDC_ILOG_TODAY_TX_KB, m_strTodayTxKB);
    DDX_Text(pDX, IDC_ILOG_TODAY_TOTAL_KB, m_strTodayTotalKB);
    DDX_Text(pDX, IDC_ILOG_TODAY_RX_MB, m_strTodayRxMB);
    DDX_Text(pDX, IDC_ILOG_TODAY_TX_MB, m_strTodayTxMB);
    DDX_Text(pDX, IDC_ILOG_TODAY_TOTAL_MB, m_strTodayTotalMB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_TIME, m_strPeriodTime);
    DDX_Text(pDX, IDC_ILOG_PERIOD_RX_KB, m_strPeriodRxKB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_TX_KB, m_strPeriodTxKB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_TOTAL_KB, m_strPeriodTotalKB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_RX_MB, m_strPeriodRxMB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_TX_MB, m_strPeriodTxMB);
    DDX_Text(pDX, IDC_ILOG_PERIOD_TOTAL_MB, m_strPeriodTotalMB);
}

BOOL CInternetLogDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_brBack.CreateSolidBrush(kBackColor);
    m_btnClose.Create(kCloseCaption, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(567, 5, 580, 18),
                      this, IDC_ILOG_CLOSE);
    m_btnClose.LoadBitmaps(21211, 250, 21211, 21211);

    m_List.SetExtendedStyle(m_List.GetExtendedStyle() | LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
    // The order matters elsewhere: AddLogRow writes by these column numbers, and OnHeaderItemClick
    // treats columns from 2 on as a group of their own.
    const char* headings[] = {"Date", "Time", "Rx(Kbytes)", "Tx(Kbytes)", "Total(Kbytes)"};
    for (int i = 0; i < 5; ++i)
        m_List.InsertColumn(i, headings[i], LVCFMT_RIGHT, 100);

    // Today: the store's day key of now, and its calendar date.
    const CTime now = CTime::GetCurrentTime();
    const std::time_t tNow = now.GetTime();
    // Kept for comparison with the Today field of the rows, to pick out today's row in the loop
    // below.
    const long long todayKey = IlogDayKey(tNow);
    std::tm today{};
    localtime_r(&tNow, &today);
    const int year = today.tm_year + 1900, month = today.tm_mon + 1, day = today.tm_mday;
    CString caption;
    caption.Format("  %d.%d.%d  ", year, month, day);
    SetDlgItemText(IDC_ILOG_TODAY_GROUP, caption);
    caption.Format("  %d.%d  ", year, month);
    SetDlgItemText(IDC_ILOG_PERIOD_GROUP, caption);

    // The date pickers: months, days and the years from 2007; a period from the same day
    // of the previous month (January: of this month) to today.
    CString item;
    for (CComboBox* pCombo : {&m_cbFromMonth, &m_cbToMonth}) {
        // A combo that already has items is left as it is, so the numbers are not added twice.
        if (pCombo->GetCount() > 0) continue;
        for (int m = 1; m <= 12; ++m) {
            item.Format("%d", m);
            pCombo->AddString(item);
        }
    }
    for (CComboBox* pCombo : {&m_cbFromDay, &m_cbToDay}) {
        if (pCombo->GetCount() > 0) continue;
        for (int d = 1; d <= 31; ++d) {
            item.Format("%d", d);
            pCombo->AddString(item);
        }
    }
    // Indexes start at 0, so the previous month is month - 2: in March (3) index 1 selects
    // February.
    m_cbFromMonth.SetCurSel(month == 1 ? 0 : month - 2);
    // The day may not exist in that month. 31 February is accepted by Search, and DayKey turns it
    // into 3 March, or 2 March in a leap year.
    m_cbFromDay.SetCurSel(day - 1);
    m_cbToMonth.SetCurSel(month - 1);
    m_cbToDay.SetCurSel(day - 1);
    for (int y = kFirstYear; y <= year; ++y) {
        item.Format("%d", y);
        m_cbFromYear.AddString(item);
        m_cbToYear.AddString(item);
    }
    // The years run without gaps from 2007, so the distance is the index: 2010 is item 3.
    m_cbFromYear.SetCurSel(year - kFirstYear);
    m_cbToYear.SetCurSel(year - kFirstYear);

    // The opening view: this whole month.
    const long long fromKey = DayKey(year, month, 1);
    const long long toKey = DayKey(year, month, DaysInMonth(year, month));
    m_List.DeleteAllItems();
    g_IlogInfoList.RemoveAll();
    // Without a store or without rows, the list stays empty and the total texts are not set here.
    if (g_pMainStoreDB && g_pMainStoreDB->SelectInternetLogDays(fromKey, toKey) != DB_NO_ROW) {
        Totals sum;
        int i = 0;
        for (POSITION pos = g_IlogInfoList.GetHeadPosition(); pos; ++i) {
            // A copy, so the division below does not change the stored list.
            __IlogInfo row = g_IlogInfoList.GetNext(pos);
            // Brings the time to hundredths before it is shown or summed. As each row is cut
            // first, the total matches the rows: two times of 1239 give 123 + 123 = 246, not 247.
            row.UseTime /= 10;
            AddLogRow(i, &row);
            if (row.Today == todayKey) {
                m_strTodayTime = TimeText(row.UseTime);
                m_strTodayRxKB = KBytes(row.Rx);
                m_strTodayTxKB = KBytes(row.Tx);
                m_strTodayTotalKB = KBytes(row.Total);
                m_strTodayRxMB = MBytes(row.Rx);
                m_strTodayTxMB = MBytes(row.Tx);
                m_strTodayTotalMB = MBytes(row.Total);
            }
            sum.hundredths += row.UseTime;
            sum.rx += row.Rx;
            sum.tx += row.Tx;
            sum.total += row.Total;
        }
        SetPeriodTexts(sum.hundredths, sum.rx, sum.tx, sum.total);
    }
    g_IlogInfoList.RemoveAll();
    // The texts above are only members until this call moves them into the controls.
    UpdateData(FALSE);
    SetWindowPos(nullptr, 0, 0, 585, 490, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

// Expects UseTime already divided down to hundredths, as both callers do, and Rx and Tx in bytes.
int CInternetLogDlg::AddLogRow(int nItem, const __IlogInfo* pRow) {
    const std::time_t key = pRow->Today;
    std::tm local{};
    char date[32] = "";
    // If the key cannot be converted, the row still goes in with an empty date.
    if (localtime_r(&key, &local)) std::strftime(date, sizeof(date), "%Y.%m.%d", &local);
    const long long t = pRow->UseTime;
    CString text;
    // The index returned is used for the other columns, since a sorting list may place the row
    // elsewhere than asked.
    const int row = m_List.InsertItem(nItem, date);
    // Padded with spaces to two places: 384523 becomes " 1: 4: 5.23".
    text.Format("%2lld:%2lld:%2lld.%02lld", t / 360000, t / 6000 % 60, t / 100 % 60, t % 100);
    m_List.SetItemText(row, 1, text);
    const double rx = pRow->Rx / 1024.0, tx = pRow->Tx / 1024.0;
    text.Format("%.3f", rx);
    m_List.SetItemText(row, 2, text);
    text.Format("%.3f", tx);
    m_List.SetItemText(row, 3, text);
    // Adds the unrounded values, so the last digit can differ from the sum of the two columns
    // shown: 13 bytes each way read 0.013 and 0.013, but 0.025 in total.
    text.Format("%.3f", rx + tx);
    m_List.SetItemText(row, 4, text);
    return 1;
}

void CInternetLogDlg::OnBnClickedSearch() {
    // The order year, month, day, twice over, is what the i % 3 test below and the v indexes in
    // the DayKey calls depend on.
    CComboBox* pickers[] = {&m_cbFromYear, &m_cbFromMonth, &m_cbFromDay,
                            &m_cbToYear,   &m_cbToMonth,   &m_cbToDay};
    int v[6];
    for (int i = 0; i < 6; ++i) {
        const int sel = pickers[i]->GetCurSel();
        if (sel == CB_ERR) {
            // A date typed into a picker's edit field, or none chosen: not a period.
            AfxMessageBox("Search Period Error", MB_OK);
            return;
        }
        // Years are read from the item text; months and days follow from the index, item 0 being
        // 1.
        if (i % 3 == 0) {
            CString text;
            pickers[i]->GetLBText(sel, text);
            v[i] = std::atoi(text);
        } else {
            v[i] = sel + 1;
        }
    }
    const long long fromKey = DayKey(v[0], v[1], v[2]);
    const long long toKey = DayKey(v[3], v[4], v[5]);
    // Rejects dates that cannot be converted and a period that ends before it starts. Equal keys
    // pass, so a single day can be searched.
    if (fromKey < 0 || toKey < 0 || toKey < fromKey) {
        AfxMessageBox("Search Period Error", MB_OK);
        return;
    }
    CString caption;
    caption.Format(" %d.%2d.%2d  ~  %d.%2d.%2d ", v[0], v[1], v[2], v[3], v[4], v[5]);
    SetDlgItemText(IDC_ILOG_PERIOD_GROUP, caption);

    m_List.DeleteAllItems();
    g_IlogInfoList.RemoveAll();
    const int r =
        g_pMainStoreDB ? g_pMainStoreDB->SelectInternetLogDays(fromKey, toKey) : DB_NO_ROW;
    if (r == DB_NO_ROW) {
        m_strPeriodTime.Format("%d Hour %d Min %d Sec", 0, 0, 0);
        m_strPeriodRxKB = m_strPeriodTxKB = m_strPeriodTotalKB = KBytes(0);
        m_strPeriodRxMB = m_strPeriodTxMB = m_strPeriodTotalMB = MBytes(0);
        // Shows the zeros before the message box opens, so the old totals are not left standing
        // behind it.
        UpdateData(FALSE);
        g_IlogInfoList.RemoveAll();
        AfxMessageBox("No Data", MB_OK);
        return;
    }
    Totals sum;
    int i = 0;
    for (POSITION pos = g_IlogInfoList.GetHeadPosition(); pos; ++i) {
        __IlogInfo row = g_IlogInfoList.GetNext(pos);
        row.UseTime /= 10;
        AddLogRow(i, &row);
        sum.hundredths += row.UseTime;
        sum.rx += row.Rx;
        sum.tx += row.Tx;
        sum.total += row.Total;
    }
    SetPeriodTexts(sum.hundredths, sum.rx, sum.tx, sum.total);
    UpdateData(FALSE);
    g_IlogInfoList.RemoveAll();
}

// Fills the members only; the caller has to follow with UpdateData(FALSE) for the texts to appear.
void CInternetLogDlg::SetPeriodTexts(long long hundredths, long long rx, long long tx,
                                     long long total) {
    m_strPeriodTime = TimeText(hundredths);
    m_strPeriodRxKB = KBytes(rx);
    m_strPeriodTxKB = KBytes(tx);
    m_strPeriodTotalKB = KBytes(total);
    m_strPeriodRxMB = MBytes(rx);
    m_strPeriodTxMB = MBytes(tx);
    m_strPeriodTotalMB = MBytes(total);
}

void CInternetLogDlg::OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    const auto* pHeader = reinterpret_cast<NMHEADER*>(pNMHDR);
    // Button 0 is the left one; clicks with others do not sort.
    if (pHeader->iButton != 0) return;
    // A second click on the same column reverses the order, and another column starts ascending.
    // The initial column of -1 matches none, so the first click sorts ascending.
    if (pHeader->iItem == m_nSortColumn)
        m_bSortAscending = !m_bSortAscending;
    else
        m_bSortAscending = TRUE;
    m_nSortColumn = pHeader->iItem;
    // The flag is true for the three Kbytes columns and false for date and time. Dates are written
    // year first with leading zeros, so their text order is also their order in time.
    CSortClass sorter(&m_List, m_nSortColumn, m_nSortColumn >= 2);
    sorter.Sort(m_bSortAscending != FALSE);
}

void CInternetLogDlg::OnClose() {
    // The brush is created in OnInitDialog and handed out by OnCtlColor until the dialog closes.
    m_brBack.DeleteObject();
    CDialogEx::OnCancel();
    CDialogEx::RemoveOpenWindow(this);
}

void CInternetLogDlg::OnPaint() {
    // Needed even though the picture covers everything: constructing it validates the area,
    // without which Windows would keep sending WM_PAINT.
    CPaintDC dc(this);
    CRect rc(0, 0, 584, 490);
    DrawBitmap(&dc, IDB_INTERNET_LOG_BACK, rc, CPoint(0, 0), SRCCOPY);
}

HBRUSH CInternetLogDlg::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    HBRUSH hbr = CDialogEx::OnCtlColor(pDC, pWnd, nCtlColor);
    // The list and the six date pickers keep the standard brush; the rest gets the grey of the
    // background for both text and surface.
    switch (pWnd->GetDlgCtrlID()) {
    case IDC_ILOG_LIST:
    case IDC_ILOG_FROM_YEAR:
    case IDC_ILOG_FROM_MONTH:
    case IDC_ILOG_FROM_DAY:
    case IDC_ILOG_TO_YEAR:
    case IDC_ILOG_TO_MONTH:
    case IDC_ILOG_TO_DAY:
        return hbr;
    default:
        pDC->SetBkColor(kBackColor);
        return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
    }
}

LRESULT CInternetLogDlg::OnNcHitTest(CPoint point) {
    LRESULT hit = CDialogEx::OnNcHitTest(point);
    // Turns a press on the bare background into a press on a title bar, so the dialog can be
    // dragged from there.
    return hit == HTCLIENT ? HTCAPTION : hit;
}

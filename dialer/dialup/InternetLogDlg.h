// The usage log: data-session time and bytes per day, today's and a period's totals.
#pragma once

#include "engine/StoreRecords.h"
#include "ui/DialogEx.h"

#include "plat/window_classes.h"

#include <cstdint>

class CInternetLogDlg : public CDialogEx {
public:
    explicit CInternetLogDlg(CWnd* pParent = nullptr);
    ~CInternetLogDlg() override;

    enum { IDD = 492 };

    CComboBox m_cbToDay;     // 2081
    CComboBox m_cbToMonth;   // 2080
    CComboBox m_cbToYear;    // 2045
    CComboBox m_cbFromDay;   // 2079
    CComboBox m_cbFromMonth; // 2078
    CComboBox m_cbFromYear;  // 2044
    CListCtrl m_List;        // 2096
    // Texts of the statics 2082 to 2095.
    CString m_strTodayTime, m_strTodayRxKB, m_strTodayTxKB, m_strTodayTotalKB;
    CString m_strTodayRxMB, m_strTodayTxMB, m_strTodayTotalMB;
    CString m_strPeriodTime, m_strPeriodRxKB, m_strPeriodTxKB, m_strPeriodTotalKB;
    CString m_strPeriodRxMB, m_strPeriodTxMB, m_strPeriodTotalMB;
    int m_nSortColumn;
    BOOL m_bSortAscending;
    CBrush m_brBack;
    CBitmapButton m_btnClose;

    BOOL OnInitDialog() override;
    int AddLogRow(int nItem, const __IlogInfo* pRow);
    // The totals of the listed days (usage time in hundredths of a second, bytes).
    void SetPeriodTexts(long long hundredths, long long rx, long long tx, long long total);

    afx_msg void OnBnClickedSearch();
    afx_msg void OnHeaderItemClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnClose();
    afx_msg void OnPaint();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg LRESULT OnNcHitTest(CPoint point);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};

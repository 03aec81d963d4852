// The dial pad, the call history and the transparent edit. The modem has no voice path:
// nothing in the program creates the pad or the edit, and only the pad opens the history.
#pragma once
#include "plat/classlib.h"
#include "plat/window_classes.h"

// One call-history entry.
struct __CallLog {
    int nType = 0;       // 1 incoming, 2 outgoing, 3 missed
    CString strNumber;   // an entry without a number is not listed
    CString strDateTime; // 14 digits: yyyyMMddhhmmss
    CString strColumn3;
};

// The call history; nothing in the program adds to it.
extern CList<__CallLog> g_CallLogList;

// Status-area prompts of the pad on the main window.
void ResetPadDisplay();
void ShowPadDisplay();
// The history's date column: "yyyy.MM.dd hh:mm" from the 14 stored digits.
CString CallLogDateText(const CString& strDateTime);

class CDialDlg : public CDialog {
public:
    explicit CDialDlg(CWnd* pParent = nullptr);
    ~CDialDlg() override;
    CDialDlg(const CDialDlg&) = delete;
    CDialDlg& operator=(const CDialDlg&) = delete;

    // Modeless creation from the pad's template.
    BOOL Create(CWnd* pParent);
    // The base's creation from a template id, kept reachable beside the one above.
    BOOL Create(UINT nIDTemplate, CWnd* pParent) override {
        return CDialog::Create(nIDTemplate, pParent);
    }

    CBitmapButton m_btnDigit[12];
    CBitmapButton m_btnCall, m_btnEnd, m_btnBack, m_btnCallLog, m_btnAddrBook;
    CBitmapButton m_btnClose;
    CString m_strNumber;
    HICON m_hIcon = nullptr;

    // Elapsed call time (timer 1001) and end-of-call blink (timer 1002), shared by all pads.
    static inline int s_nSec = 0, s_nMin = 0, s_nHour = 0;
    static inline CString s_strElapsed;
    static inline int s_nBlinkCount = 0;
    static inline BOOL s_bBlinkPhase = FALSE;

    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnKey(UINT nID);
    afx_msg void OnCall();
    afx_msg void OnEnd();
    afx_msg void OnBackspace();
    afx_msg void OnCallLog();
    afx_msg void OnAddressBook();
    afx_msg void OnSpare(UINT nID);
    afx_msg void OnExit();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()

private:
    // Appends one key's character to the main window's second status line.
    void AppendKey(char ch);
};

class CallLogDlg : public CDialog {
public:
    explicit CallLogDlg(CWnd* pParent = nullptr);
    ~CallLogDlg() override;

    CListCtrl m_List;
    int m_nSortColumn = -1;
    BYTE m_bSortAscending = 1;

    BOOL OnInitDialog() override;
    void FillList(int nType);
    void AddRow(const __CallLog& rec, int nPos);

    afx_msg void OnIncoming();
    afx_msg void OnOutgoing();
    afx_msg void OnMissed();
    afx_msg void OnDeleteAll();
    afx_msg void OnColumnClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnHeaderDblClick(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnDblClkList(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnPaint();
    // Sorts on column nColumn as a header click does (reverses a repeated column).
    void SortOn(int nColumn);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    DECLARE_MESSAGE_MAP()
};

// An edit drawn over the skin: no background of its own unless m_crBack is a colour.
class CEditTrans : public CEdit {
public:
    CEditTrans();
    ~CEditTrans() override;

    COLORREF m_crText = 0;
    COLORREF m_crBack = 0xFFFFFFFF; // no colour: transparent
    CBrush m_brBack;

    afx_msg HBRUSH CtlColor(CDC* pDC, UINT nCtlColor);
    afx_msg void RedrawBackground();
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);

protected:
    DECLARE_MESSAGE_MAP()
};

// The message box: the sent and received messages of the PC store and the messages of the
// card, one folder at a time; open, search, delete, and copy or move between PC and card.
#pragma once
#include "engine/StoreRecords.h"
#include "messages/ViewMsgDlg.h"
#include "plat/window_classes.h"
#include "ui/CommonList.h"
#include "ui/DialogEx.h"
#include "ui/SmallControls.h"

#include <vector>

// 1 once the card's messages have been read into g_UimSmsList; the card folder reads the
// card only while it is 0. Whatever changes the card clears it: an unplug, an arrival, a copy
// or move to the card, a send that took messages off it, a delete whose outcome is unknown;
// so does a read that left a message out.
extern int g_bUimSmsRead;
// The name other parts know the flag by.
inline int& g_bUimSmsLoaded = g_bUimSmsRead;

class CChildDlg : public CDialogEx {
public:
    explicit CChildDlg(CWnd* pParent = nullptr);
    ~CChildDlg() override;

    // Creates the box modeless from its template with pParent as parent.
    virtual BOOL Create(CWnd* pParent);
    // The base's creation from a template id, kept reachable beside the one above.
    BOOL Create(UINT nIDTemplate, CWnd* pParent) override {
        return CDialogEx::Create(nIDTemplate, pParent);
    }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Shows or hides the box's list and buttons and repaints the box.
    void ShowControls(int nCmdShow);
    // Empties the list and loads folder nFolder: 1 sent, 2 PC received, 3 card.
    void LoadMessages(int nFolder);
    // Adds the rows of a search: nField 0 name, 1 number, 2 text.
    void SearchMessages(int nFolder, int nField, CString strKeyword);
    void DeleteFoundMessages();
    void EnableControls(BOOL bEnable);
    void ClearRowChecks();
    // True while the viewer runs over the box.
    BOOL ViewerRunning() const { return m_Viewer.m_hWnd != nullptr; }
    // Selects only the row of the message the viewer shows; false when it is not listed.
    BOOL SelectViewedRow();
    // The active folder: 1 sent, 2 PC received, 3 card.
    int ActiveFolder();

    // Timers: the slide beside the main window (StartSlide) and the delayed reload of the
    // received folder.
    static constexpr UINT kSlideTimer = 1;
    static constexpr UINT kReloadTimer = 100;
    static constexpr int kSlideSteps = 25;

    // ---- members the opener sets
    int m_nMsgBoxType = 0; // 0 tree box, 1 sent box, 2 received box
    int m_bOpenOnTop = 1;  // 0: open behind the most recently opened dialog
    int m_nSlideWidth = 0;
    int m_nSlideHeight = 0;
    int m_nSlideStep = 0; // step of the slide the timer runs
    CString m_strTitle;

    // ---- state
    int m_nFoundCount = 0;
    int m_bRefreshPending = 0;
    int m_bViewerOpen = 0;
    CString m_strViewedKey; // columns 7 and 9 of the row the viewer shows

    CBitmapButton m_btnClose;
    CFont m_font;
    CBrush m_brGray;
    CButton m_btnFolder[3];
    CButton m_chkSelectAll;
    CCommonList m_List;
    CComboBox m_comboField;
    CStatic m_stSelectAll;
    CEdit m_editKeyword;
    CBitmapButton m_btnFind;
    CBitmapButton m_btnAction[2];
    CBitmapButton m_btnCopy;
    CBitmapButton m_btnDeleteAll;
    CToolTipCtrl m_ToolTip;
    CViewMsgDlg m_Viewer;

    afx_msg void OnBnClickedFind();
    afx_msg void OnBnClickedOutbox();
    afx_msg void OnBnClickedInbox();
    afx_msg void OnBnClickedUimBox();
    afx_msg void OnBnClickedView();
    afx_msg void OnBnClickedDelete();
    afx_msg void OnBnClickedDeleteAll();
    afx_msg void OnBnClickedMoveTo();
    afx_msg void OnBnClickedCopyTo();
    afx_msg void OnBnClickedClose();
    afx_msg LRESULT OnRefreshMsgBox(WPARAM wParam, LPARAM lParam);
    afx_msg void OnClose();
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnDestroy();
    afx_msg void OnTimer(UINT_PTR nIDEvent);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void CreateBitmapButton(CBitmapButton& btn, UINT nID, LPCSTR pszText, const RECT& rc, UINT b1,
                            UINT b2, UINT b3, UINT b4, LPCSTR pszTip);
    void SelectFolderTab(int nFolder);
    void SetCopyMoveBitmaps(BOOL bCardFolder);
    // Reads the card into g_UimSmsList when the cache is not valid; FALSE when the card
    // could not be read (the cache stays as it was and stays invalid).
    BOOL EnsureCardRead();
    void EnablePopup(BOOL bEnable);
    void CopyOrMove(BOOL bMove);
    DECLARE_MESSAGE_MAP()
};

// The new-message popup: who sent the newest message, when, how many received messages
// are unseen, and how full the card's message store is. One popup lives for the whole run;
// the main window creates it hidden and refreshes it with WM_SHOW_NEWMSG. It deletes
// itself when its window ends.
#pragma once
#include "plat/window_classes.h"

#include <mutex>

class CReceiveMO : public CDialog {
public:
    explicit CReceiveMO(CWnd* pParent = nullptr);
    ~CReceiveMO() override;

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnCancel() override; // Escape does nothing
    void OnOK() override;     // Enter does nothing

    // Thread-safe hand-over from any thread (the serial reader): the texts are kept under a
    // lock and taken over on the user-interface thread by the next refresh, which this posts
    // (lParam 1 also shows the popup). Never blocks on the window.
    void PostNewMessage(const CString& strSender, const CString& strContent, const CString& strTime,
                        LPARAM lShow);
    void PostMemoryReport(const CString& strMemState, const CString& strTime, LPARAM lShow);

    // Texts of the newest message; written on the user-interface thread only (other threads
    // use the Post functions above).
    CString m_strContent;
    CString m_strSender;
    CString m_strTime;
    CString m_strMemState; // "FULL", a fill level, or empty; shown by one refresh only
    CWnd* m_pChildWnd = nullptr;
    int m_nNewCount = 0;

    CBitmapButton m_btnAction[3];
    CBitmapButton m_btnFrame[2];
    CToolTipCtrl m_ToolTip;
    CBrush m_brLabel;

    afx_msg LRESULT OnShowNewMsg(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnCloseChild(WPARAM wParam, LPARAM lParam);
    afx_msg void OnBnClickedMsgBox();
    afx_msg void OnBnClickedClose();
    afx_msg void OnMinimize();
    afx_msg void OnClose();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnPaint();
    afx_msg void OnDestroy();
    // Bound to nothing: reply and forward through the main window's modeless compose window.
    void OnReply();
    void OnForward();

    // The memory line for a report ("Message Box FULL", "Message Box 80%").
    static CString MemoryLine(const CString& strMemState);

protected:
    void PostNcDestroy() override;
    void TakePending();
    void OpenCompose(BOOL bWithRecipient);

    std::mutex m_pendingLock;
    bool m_bPendingMessage = false;
    bool m_bPendingMemory = false;
    CString m_strPendingSender, m_strPendingContent, m_strPendingTime, m_strPendingMemState;

    DECLARE_MESSAGE_MAP()
};

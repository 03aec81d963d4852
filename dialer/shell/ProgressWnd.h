// A popup progress window: a text line, a bar whose percentage shows in the caption, and a
// Cancel button; it can run modally over the application's windows while the caller keeps
// working and pumps. Nothing in the dialer constructs it.
#pragma once

#include "plat/window_classes.h"

class CProgressWnd : public CWnd {
public:
    CProgressWnd();
    CProgressWnd(CWnd* pParent, LPCSTR pszTitle, BOOL bSmooth = FALSE);
    ~CProgressWnd() override;

    BOOL CreatePopup(CWnd* pParent, LPCSTR pszTitle, BOOL bSmooth = FALSE);
    BOOL DestroyWindow() override;
    // Disables the highest enabled window above this one until the window goes.
    BOOL BeginModal(LPCSTR pszTitle = "Progress", BOOL bSmooth = FALSE);
    int SetRange(int nLower, int nUpper, int nStep = 1);
    int SetStep(int nStep);
    BOOL SetText(LPCSTR fmt, ...);
    int SetPos(int nPos);
    int OffsetPos(int nOffset);
    int StepIt();
    void Clear();
    void Show();
    void Hide();
    // Runs the messages waiting; Esc (with bCancelOnEsc) or a click on Cancel cancels.
    void PeekAndPump(BOOL bCancelOnEsc = TRUE);
    BOOL Cancelled() const { return m_bCancelled; }

    CWnd* m_pDisabledWnd = nullptr;
    int m_nPos = 0;
    int m_nPercent = 0;
    int m_nStep = 1;
    int m_nUpper = 100;
    int m_nLower = 0;
    int m_nTextLines = 4;
    BOOL m_bCancelled = FALSE;
    BOOL m_bModal = FALSE;
    BOOL m_bKeepPosition = FALSE;
    CStatic m_wndText;
    CProgressCtrl m_wndProgress;
    CButton m_wndCancel;
    CString m_strTitle = "Progress";
    CString m_strCancel = " Cancel ";
    CFont m_font;

protected:
    void Init();
    void LayoutControls(int nTextLines, int nWidth);
    void SavePosition();
    void LoadPosition();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnCancelButton();
    DECLARE_MESSAGE_MAP()
};

// The caption's percentage of nPos in [nLower, nUpper], rounded half up; 0 when the range
// is empty or reversed.
int ProgressPercent(int nPos, int nLower, int nUpper);

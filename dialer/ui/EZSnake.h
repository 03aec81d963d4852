// The progress window of long AT batches (CEZSnakeWnd) and its moving-block indicator
// (CEZSnakeCtrl, also the main window's start-up indicator).
#pragma once

#include "engine/AtCommand.h"
#include "plat/window_classes.h"

#include <map>
#include <memory>
#include <vector>

class CEZSnakeCtrl : public CWnd {
public:
    CEZSnakeCtrl();
    ~CEZSnakeCtrl() override;

    void SetBodyLength(int n) { m_nBodyLength = n; }
    void SetRange(int n) { m_nRange = n; }
    void SetStep(int n) { m_nStep = n; }
    void SetBackColor(COLORREF cr) { m_crBack = cr; }
    void SetBodyColors(COLORREF crTail, COLORREF crHead);
    int GetBodyLength() const { return m_nBodyLength; }
    int GetRange() const { return m_nRange; }
    int GetStep() const { return m_nStep; }
    COLORREF GetBackColor() const { return m_crBack; }
    int GetHead() const { return m_nHead; }
    int GetTail() const { return m_nTail; }
    BOOL IsReverse() const { return m_bReverse; }

    int Advance();
    int Restart();

    // Window class of the indicator: a plain child class whose painting is its own.
    static LPCSTR ClassName();

    // Body band i of n over body.left..body.right (pure; used by the painting).
    struct Band {
        CRect rc;
        COLORREF color;
    };
    static std::vector<Band> ComputeBands(const CRect& body, COLORREF crLeft, COLORREF crRight);

    afx_msg void OnPaint();

protected:
    void AdvanceHead();
    void AdvanceTail();
    void PaintBody(CDC* pDC, const CRect& body);
    // The brush of a colour, made on its first fill and kept while the control lives.
    CBrush& BrushOf(COLORREF cr);

    int m_bEndPause = 0;
    int m_bReverse = 0;
    int m_nStep = 1;
    int m_nHead = 0;
    int m_nTail = 0;
    int m_nBodyLength = 40;
    int m_nRange = 100;
    COLORREF m_crBack = RGB(255, 255, 255);
    COLORREF m_crHead = RGB(0, 255, 255);
    COLORREF m_crTail = RGB(255, 0, 0);
    COLORREF m_crLeft = RGB(255, 0, 0);
    COLORREF m_crRight = RGB(0, 255, 255);
    std::map<COLORREF, std::unique_ptr<CBrush>> m_brushes;

    DECLARE_MESSAGE_MAP()
};

class CEZSnakeWnd : public CWnd, public IProgressStep {
public:
    CEZSnakeWnd(); // publishes the object without a window
    CEZSnakeWnd(CWnd* pParent, LPCSTR pszTitle, BOOL bCancelButton);
    ~CEZSnakeWnd() override;
    CEZSnakeWnd(const CEZSnakeWnd&) = delete;
    CEZSnakeWnd& operator=(const CEZSnakeWnd&) = delete;

    BOOL BeginModal(LPCSTR pszTitle);
    int SetText(LPCSTR pszFormat, ...);
    int StepIt() override;
    int Show();
    void Hide();
    void Clear();
    void EnableCancel(BOOL bEnable);
    void SetBarSettings(int nBodyLength, int nRange, int nStep);
    void SetBodyLength(int n) { m_wndBar.SetBodyLength(n); }
    void SetRange(int n) { m_wndBar.SetRange(n); }
    void SetStep(int n) { m_wndBar.SetStep(n); }
    BOOL DestroyWindow() override;

    int m_bCancelled = 0;
    int m_nTextLines = 1;
    CWnd m_wndText;
    CEZSnakeCtrl m_wndBar;
    CWnd m_wndCancel;
    CString m_strTitle;
    CString m_strCancel = " Cancel ";
    CFont m_font;
    CBrush m_brBack;
    int m_bCancelButton = 0;

    afx_msg HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    afx_msg void OnCancelButton();

protected:
    BOOL CreatePopup(CWnd* pParent, LPCSTR pszTitle);
    void LayoutControls(int nLines, int nWidth);
    void PeekAndPump();
    void Publish();

    DECLARE_MESSAGE_MAP()
};

// The progress window the AT layer steps now (the innermost one alive), or NULL.
CEZSnakeWnd* CurrentProgressWnd();

// Dialog bases of the dialer's windows: CDialogEx keeps every open dialog in
// g_OpenWindowList and decides, when one closes, which window stays enabled;
// CResizingDialog keeps a minimum size, draws a size grip, is dragged by its body,
// restores a saved size and moves registered controls.
#pragma once

#include "engine/WindowMessages.h"

#include "plat/window_classes.h"

// Dialogs of the CDialogEx kind whose window exists, in OnInitDialog order. UI thread only.
extern CPtrList g_OpenWindowList;

class CDialogEx : public CDialog {
public:
    CDialogEx(UINT nIDTemplate, CWnd* pParent);
    ~CDialogEx() override;

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    static void RemoveOpenWindow(CWnd* pDlg);
    void CancelDialog();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    DECLARE_MESSAGE_MAP()
};

// Cancels every listed dialog, head to tail, over a snapshot of the list, then empties it.
void CancelOpenDialogs();

class CResizingDialog : public CDialog {
public:
    CResizingDialog(UINT nIDTemplate, CWnd* pParent);
    ~CResizingDialog() override;

    void AnchorControl(WORD nID, WORD nFlags);
    virtual void GetIdString(CString& strId);
    BOOL OnInitDialog() override;

    int m_bRestoreSize = 1;
    int m_bSizeGrip = 1;
    int m_nMinTrackCx = 0;
    int m_nMinTrackCy = 0;
    int m_nLastCx = 0;
    int m_nLastCy = 0;
    CArray<DWORD, DWORD> m_Anchors;
    UINT m_nTemplateId;
    CRect m_rcSizeGrip;

    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnPaint();
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* lpMMI);
    afx_msg void OnDestroy();

protected:
    DECLARE_MESSAGE_MAP()
};

// Anchor flags of CResizingDialog::AnchorControl.
enum : WORD {
    ANCHOR_MOVE_X = 1,
    ANCHOR_MOVE_Y = 2,
    ANCHOR_SIZE_X = 4,
    ANCHOR_SIZE_Y = 8,
};

// The application profile as CResizingDialog reads it: a REG_DWORD of HKCU
// "Software\DIVEZUZOVOZED\Kevlon\<section>", nDefault when there is none.
int GetProfileIntValue(LPCSTR pszSection, LPCSTR pszEntry, int nDefault);

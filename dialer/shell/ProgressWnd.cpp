// The percentage progress window.
#include "shell/ProgressWnd.h"

#include "shell/MyReg.h"
#include "ui/DialogEx.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// The message map below names the Cancel button by the literal 10, so this id and that entry must
// change together.
constexpr UINT kCancelId = 10;
constexpr UINT kTextId = 11;
constexpr UINT kProgressId = 12;
// Used twice: as the first window width and as the width of the text area. LayoutControls adds a
// margin of 10 on each side, so the final client area is 410 wide.
constexpr int kWidth = 390;
constexpr int kHeight = 130;
constexpr const char* kClassName = "KevlonProgressWnd";

} // namespace

BEGIN_MESSAGE_MAP(CProgressWnd, CWnd)
ON_WM_ERASEBKGND()
ON_BN_CLICKED(10, OnCancelButton)
END_MESSAGE_MAP()

int ProgressPercent(int nPos, int nLower, int nUpper) {
    // Also keeps the division below from meeting a zero span.
    if (nUpper <= nLower) return 0;
    // The subtraction runs in double, so a range close to the limits of int cannot overflow.
    double percent =
        (static_cast<double>(nPos) - nLower) * 100.0 / (static_cast<double>(nUpper) - nLower);
    // Position 2 of 0 to 3 gives 66.67 and so 67. Nothing is clamped: 150 in 0 to 100 gives 150.
    // floor, unlike a bare cast, rounds positions below the range the same way as those inside it.
    return static_cast<int>(std::floor(percent + 0.5));
}

CProgressWnd::CProgressWnd() {
    Init();
}

CProgressWnd::CProgressWnd(CWnd* pParent, LPCSTR pszTitle, BOOL bSmooth) {
    Init();
    // SetPos builds the caption from m_strTitle, so the title is kept here as well as handed to
    // the window.
    m_strTitle = pszTitle ? pszTitle : "";
    CreatePopup(pParent, pszTitle, bSmooth);
}

CProgressWnd::~CProgressWnd() {
    // Inside the destructor the virtual call still reaches this class's DestroyWindow, which saves
    // the position and enables the disabled window again. The base destructor could no longer get
    // there.
    if (m_hWnd) DestroyWindow();
}

void CProgressWnd::Init() {
    m_pDisabledWnd = nullptr;
    m_nPos = m_nPercent = m_nLower = 0;
    m_nStep = 1;
    m_nUpper = 100;
    m_nTextLines = 4;
    m_bCancelled = m_bModal = m_bKeepPosition = FALSE;
    m_strTitle = "Progress";
    m_strCancel = " Cancel ";
}

// Builds the window hidden: font first, then the frame, then three children at a placeholder size.
// LayoutControls measures with the font and gives everything its real size, after which the window
// is placed and shown, so the user doesn't see it being arranged.
BOOL CProgressWnd::CreatePopup(CWnd* pParent, LPCSTR pszTitle, BOOL bSmooth) {
    WNDCLASSA wc{};
    // The class may remain from an earlier window, and registering the same name twice fails.
    if (!::GetClassInfoA(nullptr, kClassName, &wc)) {
        wc = WNDCLASSA{};
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_APPSTARTING);
        wc.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
        wc.lpszClassName = kClassName;
        if (!::RegisterClassA(&wc)) return FALSE;
    }
    NONCLIENTMETRICSA ncm{};
    // Windows checks this size and refuses the call when it isn't set.
    ncm.cbSize = sizeof ncm;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // Frees the font of an earlier CreatePopup, since a CFont has to be empty before it takes a
    // new handle.
    m_font.DeleteObject();
    m_font.CreateFontIndirect(&ncm.lfMessageFont);

    if (!pParent) pParent = AfxGetMainWnd();
    if (!CreateEx(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kClassName, pszTitle ? pszTitle : "",
                  WS_POPUP | WS_CAPTION, 0, 0, kWidth, kHeight,
                  pParent ? pParent->GetSafeHwnd() : nullptr, nullptr))
        return FALSE;
    CRect tiny(0, 0, 10, 10);
    if (!m_wndText.Create("", WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFTNOWORDWRAP, tiny, this,
                          kTextId))
        return FALSE;
    if (!m_wndProgress.Create(WS_CHILD | WS_VISIBLE | (bSmooth ? PBS_SMOOTH : 0), tiny, this,
                              kProgressId))
        return FALSE;
    if (!m_wndCancel.Create(m_strCancel, WS_CHILD | WS_VISIBLE | WS_TABSTOP, tiny, this, kCancelId))
        return FALSE;
    m_wndText.SetFont(m_font, TRUE);
    m_wndCancel.SetFont(m_font, TRUE);
    LayoutControls(m_nTextLines, kWidth);
    // Init leaves m_bKeepPosition off, so a caller who wants the kept place has to set it between
    // the default constructor and CreatePopup or BeginModal.
    if (m_bKeepPosition)
        LoadPosition();
    else
        CenterWindow();
    Show();
    return TRUE;
}

// Text on top (nTextLines lines of the font), the Cancel button right-aligned below it and
// the bar to its left; the window keeps its place and takes the size around them.
void CProgressWnd::LayoutControls(int nTextLines, int nWidth) {
    const int cxEdge = ::GetSystemMetrics(SM_CXEDGE), cyEdge = ::GetSystemMetrics(SM_CYEDGE);
    CRect text(10, 10, 10 + nWidth, 10);
    CSize button;
    {
        CClientDC dc(this);
        CFont* old = dc.SelectObject(&m_font);
        CString probe = "M";
        // Four lines make the probe "M\nM\nM\nM". DT_CALCRECT only measures it, which yields the
        // text height in the current font.
        for (int i = 1; i < nTextLines; ++i)
            probe += "\nM";
        CRect calc(0, 0, nWidth, 0);
        dc.DrawText(probe, &calc, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP);
        text.bottom = text.top + calc.Height();
        CString label = m_strCancel + "  ";
        button = dc.GetTextExtent(label, label.GetLength());
        dc.SelectObject(old);
    }
    // With a label of 60 by 13 and edges of 2, the button is 68 by 19. If the text is 52 high, the
    // button spans x 332 to 400 and y 72 to 91, the bar x 10 to 322 and y 74 to 89, and the client
    // area is 410 by 101.
    const int bw = button.cx + 4 * cxEdge, bh = button.cy + 3 * cyEdge;
    CRect rcButton(text.right - bw, text.bottom + 10, text.right, text.bottom + 10 + bh);
    CRect rcBar(text.left, rcButton.top + cyEdge, rcButton.left - 10, rcButton.bottom - cyEdge);

    CRect client(0, 0, text.Width() + 20, text.Height() + bh + 30);
    ::AdjustWindowRectEx(&client, GetStyle(), FALSE, GetExStyle());
    CRect win;
    GetWindowRect(&win);
    MoveWindow(win.left, win.top, client.Width(), client.Height(), TRUE);
    m_wndProgress.MoveWindow(&rcBar, TRUE);
    m_wndCancel.MoveWindow(&rcButton, TRUE);
    m_wndText.MoveWindow(&text, TRUE);
}

// Runs no message loop of its own: it returns at once, and the caller keeps the window alive by
// calling PeekAndPump between pieces of work. If the window already exists, the title and bar
// style passed here are not used.
BOOL CProgressWnd::BeginModal(LPCSTR pszTitle, BOOL bSmooth) {
    if (!m_hWnd && !CreatePopup(AfxGetMainWnd(), pszTitle, bSmooth)) return FALSE;
    CWnd* top = this;
    // The climb stops at the first disabled window. When the direct owner is already disabled, top
    // stays this window, nothing is recorded, and DestroyWindow leaves the owner disabled.
    for (CWnd* up = top->GetParent(); up && up->IsWindowEnabled(); up = up->GetParent())
        top = up;
    if (top != this) {
        top->EnableWindow(FALSE);
        m_pDisabledWnd = top;
    }
    EnableWindow(TRUE);
    m_bModal = TRUE;
    return TRUE;
}

BOOL CProgressWnd::DestroyWindow() {
    // Must come before the base call, while there is still a window rectangle to read.
    if (m_bKeepPosition && m_hWnd) SavePosition();
    if (m_bModal) {
        m_bModal = FALSE;
        // The owner is enabled before this window goes, so Windows can activate it; otherwise the
        // activation could pass to another program.
        if (m_pDisabledWnd && m_pDisabledWnd->GetSafeHwnd()) m_pDisabledWnd->EnableWindow(TRUE);
        m_pDisabledWnd = nullptr;
    }
    return CWnd::DestroyWindow();
}

int CProgressWnd::SetRange(int nLower, int nUpper, int nStep) {
    if (!m_hWnd) return 0;
    // The 32-bit message avoids the 16-bit limits of PBM_SETRANGE. The bounds are also kept in the
    // fields, because SetPos computes the percentage from them.
    m_wndProgress.SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower),
                              static_cast<LPARAM>(nUpper));
    m_nLower = nLower;
    m_nUpper = nUpper;
    m_nStep = nStep;
    // PBM_SETSTEP answers with the former step, which becomes the result.
    return static_cast<int>(m_wndProgress.SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0));
}

int CProgressWnd::SetStep(int nStep) {
    int old = m_nStep;
    m_nStep = nStep;
    if (!m_hWnd) return old;
    return static_cast<int>(m_wndProgress.SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep), 0));
}

BOOL CProgressWnd::SetText(LPCSTR fmt, ...) {
    if (!m_hWnd) return FALSE;
    char buf[512];
    va_list args;
    va_start(args, fmt);
    // Text beyond 511 characters is cut off and the buffer stays terminated. fmt is a printf
    // format, so a literal percent sign has to be doubled.
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    m_wndText.SetWindowText(buf);
    return TRUE;
}

// Moves the bar and shows the percentage in the caption when it changed; the previous
// position.
int CProgressWnd::SetPos(int nPos) {
    if (!m_hWnd) return m_nPos;
    Show();
    m_nPos = nPos;
    int percent = ProgressPercent(nPos, m_nLower, m_nUpper);
    // The caption is rewritten only when the whole number changes: in 0 to 1000, positions 100 to
    // 104 all show 10% and 105 turns it to 11%.
    if (percent != m_nPercent) {
        m_nPercent = percent;
        CString caption;
        caption.Format("%s [%d%%]", static_cast<LPCSTR>(m_strTitle), percent);
        SetWindowText(caption);
    }
    return static_cast<int>(m_wndProgress.SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0));
}

int CProgressWnd::OffsetPos(int nOffset) {
    if (!m_hWnd) return m_nPos;
    Show();
    return SetPos(m_nPos + nOffset);
}

int CProgressWnd::StepIt() {
    if (!m_hWnd) return m_nPos;
    Show();
    // Adds the step itself instead of sending PBM_STEPIT, so the caption and m_nPos follow the
    // bar.
    return SetPos(m_nPos + m_nStep);
}

void CProgressWnd::Clear() {
    if (!m_hWnd) return;
    m_wndText.SetWindowText("");
    SetPos(0);
    // Without this reset PeekAndPump would skip its loop after an earlier cancel.
    m_bCancelled = FALSE;
    m_nPos = 0;
    UpdateWindow();
}

void CProgressWnd::Show() {
    if (!m_hWnd || IsWindowVisible()) return;
    ModifyStyle(0, WS_VISIBLE);
    // Shows the window without activating it, so the user's current window keeps the focus.
    ShowWindow(SW_SHOWNA);
    // Paints at once, since a busy caller may not reach a message loop for a while.
    RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
}

void CProgressWnd::Hide() {
    if (!m_hWnd || !IsWindowVisible()) return;
    ShowWindow(SW_HIDE);
    ModifyStyle(WS_VISIBLE, 0);
}

void CProgressWnd::PeekAndPump(BOOL bCancelOnEsc) {
    // A modal window takes the focus back on each call, so that the Esc key reaches this thread's
    // queue.
    if (m_bModal && m_hWnd && ::GetFocus() != m_hWnd) SetFocus();
    MSG msg;
    // The message is only looked at here; AfxPumpMessage below removes and dispatches it.
    while (!m_bCancelled && ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        if (bCancelOnEsc && msg.message == WM_CHAR && msg.wParam == VK_ESCAPE) OnCancelButton();
        if (m_bModal && msg.message == WM_LBUTTONUP && m_wndCancel.GetSafeHwnd()) {
            CRect rc;
            m_wndCancel.GetWindowRect(&rc);
            // The coordinates are relative to whichever window got the click, so they go to screen
            // coordinates before the comparison with the button.
            POINT pt{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            ::ClientToScreen(msg.hwnd, &pt);
            if (rc.PtInRect(pt)) OnCancelButton();
        }
        // FALSE means WM_QUIT was taken from the queue. It is posted again so that the outer
        // message loop ends too.
        if (!AfxPumpMessage()) {
            ::PostQuitMessage(0);
            return;
        }
    }
}

// Only flags the cancel and hides the window; the working caller has to test Cancelled() and stop.
// The close is posted, not sent, so the window isn't torn down inside its own handler.
void CProgressWnd::OnCancelButton() {
    if (m_bKeepPosition) SavePosition();
    m_bCancelled = TRUE;
    Hide();
    if (m_bModal) PostMessage(WM_CLOSE);
    if (CWnd* main = AfxGetMainWnd(); main && main->GetSafeHwnd()) main->SetForegroundWindow();
}

BOOL CProgressWnd::OnEraseBkgnd(CDC* pDC) {
    CRect clip;
    GetClientRect(&clip);
    pDC->FillRect(&clip, CBrush::FromHandle(::GetSysColorBrush(COLOR_BTNFACE)));
    return TRUE;
}

// The window's top-left corner, as "X" and "Y" of the profile section "Settings".
void CProgressWnd::SavePosition() {
    CRect rc;
    GetWindowRect(&rc);
    // With an application object the values go through its profile; without one they are written
    // straight to the registry.
    if (CWinApp* app = AfxGetApp()) {
        app->WriteProfileInt("Settings", "X", rc.left);
        app->WriteProfileInt("Settings", "Y", rc.top);
        return;
    }
    CMyReg reg;
    if (!reg.Open(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon\\Settings", TRUE)) return;
    DWORD x = static_cast<DWORD>(rc.left), y = static_cast<DWORD>(rc.top);
    RegSetValueExA(reg.GetHandle(), "X", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&x), sizeof x);
    RegSetValueExA(reg.GetHandle(), "Y", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&y), sizeof y);
}

// Back at the kept place when it is on the screen, else centred.
void CProgressWnd::LoadPosition() {
    int x = GetProfileIntValue("Settings", "X", -1);
    int y = GetProfileIntValue("Settings", "Y", -1);
    // A missing value reads as -1 and fails the test. The metrics cover the primary screen: at a
    // width of 1920, x = 1919 is accepted and 1920 centres the window, as does a negative place on
    // a screen to the left.
    if (x >= 0 && x < ::GetSystemMetrics(SM_CXSCREEN) && y >= 0 &&
        y < ::GetSystemMetrics(SM_CYSCREEN))
        SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    else
        CenterWindow();
}

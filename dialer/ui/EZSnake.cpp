// Progress window and its snake indicator.
#include "ui/EZSnake.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// kTextId lets OnCtlColor pick out the text control, and kCancelId ties the button to
// OnCancelButton through the message map.
constexpr int kTextId = 11;
constexpr int kBarId = 12;
constexpr int kCancelId = 10;
// Used for the class brush, the control brush and the text background alike; if they differed, the
// text would stand in a box of another shade.
constexpr COLORREF kPopupBack = RGB(216, 216, 216);
constexpr const char* kPopupClass = "KevEZSnakeWnd";

// Progress windows alive, oldest first. The AT layer always steps the newest; when it
// goes, the one it covered becomes current again (a nested handler's window must not
// leave the outer batch without one).
std::vector<CEZSnakeWnd*>& ProgressStack() {
    // Built on first use, so it exists before any window can publish itself, whatever the order of
    // static initialisation.
    static std::vector<CEZSnakeWnd*> stack;
    return stack;
}

// Must follow every change of the stack, or g_pProgressWnd would keep pointing at a window that is
// gone. The cast matters because IProgressStep is a second base of CEZSnakeWnd and may lie at
// another address than the object.
void SyncPublished() {
    auto& s = ProgressStack();
    g_pProgressWnd = s.empty() ? nullptr : static_cast<IProgressStep*>(s.back());
}

} // namespace

CEZSnakeWnd* CurrentProgressWnd() {
    auto& s = ProgressStack();
    return s.empty() ? nullptr : s.back();
}

// ---- CEZSnakeCtrl --------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEZSnakeCtrl, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CEZSnakeCtrl::CEZSnakeCtrl() = default;

LPCSTR CEZSnakeCtrl::ClassName() {
    static const char* const kName = "KevEZSnakeCtrl";
    WNDCLASSA wc{};
    // Registers the class on the first call only, since a second registration under the same name
    // would fail.
    if (!::GetClassInfoA(nullptr, kName, &wc)) {
        wc = WNDCLASSA{};
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        wc.lpszClassName = kName;
        ::RegisterClassA(&wc);
    }
    return kName;
}
CEZSnakeCtrl::~CEZSnakeCtrl() = default;

// Sets the left and right colours for forward movement, tail on the left and head on the right;
// Advance swaps them at each turn.
void CEZSnakeCtrl::SetBodyColors(COLORREF crTail, COLORREF crHead) {
    m_crTail = m_crLeft = crTail;
    m_crHead = m_crRight = crHead;
}

// Clamps at the end it runs towards: with range 100 and step 5, a head at 98 goes to 100, not 103.
void CEZSnakeCtrl::AdvanceHead() {
    if (!m_bReverse)
        m_nHead = (m_nHead + m_nStep < m_nRange) ? m_nHead + m_nStep : m_nRange;
    else
        m_nHead = (m_nHead - m_nStep > 0) ? m_nHead - m_nStep : 0;
}

void CEZSnakeCtrl::AdvanceTail() {
    // While the head travels, the tail waits until the body has its full length. During the end
    // pause this test is skipped, so the tail can close up on a resting head.
    if (!m_bEndPause) {
        if (!m_bReverse && m_nHead < m_nBodyLength) return;
        if (m_bReverse && m_nRange - m_nHead < m_nBodyLength) return;
    }
    if (!m_bReverse)
        m_nTail = (m_nTail + m_nStep < m_nRange) ? m_nTail + m_nStep : m_nRange;
    else
        m_nTail = (m_nTail - m_nStep > 0) ? m_nTail - m_nStep : 0;
}

// One step: the head runs ahead, the tail follows once the body is long enough; at an end
// the head rests one step, the tail catches up, and the direction turns.
int CEZSnakeCtrl::Advance() {
    // With range 100, step 5 and body length 100, the head reaches 100 on the 20th call, and the
    // tail moves to 5 in that same call. The 21st call only sets the pause, 19 more bring the tail
    // to 100, and the next one turns the snake with the head at 95.
    if (!m_bReverse) {
        if (m_nHead < m_nRange) {
            AdvanceHead();
            AdvanceTail();
        } else {
            m_nHead = m_nRange;
            // The first call at the end only raises the flag; it also marks the phase in which the
            // tail closes up.
            if (!m_bEndPause) {
                m_bEndPause = 1;
                return m_nRange;
            }
            if (m_nTail < m_nRange) {
                AdvanceTail();
            } else {
                m_nTail = m_nRange;
                // The tail has arrived, so the direction turns. The flag must drop here, or the
                // tail would follow at once on the way back instead of waiting for the body
                // length.
                m_bEndPause = 0;
                m_bReverse = 1;
                m_nHead = m_nRange - m_nStep;
                // The head now leads on the left, so the colours change sides and the head keeps
                // its own.
                m_crLeft = m_crHead;
                m_crRight = m_crTail;
            }
        }
        return m_nHead;
    }
    // The way back mirrors the branch above, with 0 as the end and the turn restoring the forward
    // colours.
    if (m_nHead > 0) {
        AdvanceHead();
        AdvanceTail();
    } else {
        m_nHead = 0;
        if (!m_bEndPause) {
            m_bEndPause = 1;
            return 0;
        }
        if (m_nTail > 0) {
            AdvanceTail();
        } else {
            m_bEndPause = 0;
            m_nTail = 0;
            m_nHead = m_nStep;
            m_bReverse = 0;
            m_crLeft = m_crTail;
            m_crRight = m_crHead;
        }
    }
    return m_nHead;
}

int CEZSnakeCtrl::Restart() {
    m_bReverse = 0;
    m_nHead = 0;
    m_nTail = 0;
    return 0;
}

// Splits the body into one band per colour step, counted on the channel that differs most. From
// grey 223 to grey 180 this gives 43 bands; over 330 pixels the first covers 0 to 7 and the second
// 7 to 15, with greys 223 and 222. The last is 181, so crRight itself is not reached.
std::vector<CEZSnakeCtrl::Band> CEZSnakeCtrl::ComputeBands(const CRect& body, COLORREF crLeft,
                                                           COLORREF crRight) {
    std::vector<Band> bands;
    int dR = GetRValue(crRight) - GetRValue(crLeft);
    int dG = GetGValue(crRight) - GetGValue(crLeft);
    int dB = GetBValue(crRight) - GetBValue(crLeft);
    int n = std::max({std::abs(dR), std::abs(dG), std::abs(dB)});
    // Equal end colours leave no step to draw, and n is the divisor of everything below.
    if (n == 0) return bands;
    float w = static_cast<float>(std::abs(body.right - body.left)) / static_cast<float>(n);
    for (int i = 0; i < n; ++i) {
        CRect rc(static_cast<int>(static_cast<float>(body.left) + static_cast<float>(i) * w),
                 body.top, body.left + static_cast<int>(static_cast<float>(i + 1) * w),
                 body.bottom);
        // Stops if float rounding pushes a band over the edge of the body.
        if (rc.left < body.left || rc.right > body.right) break;
        BYTE r = static_cast<BYTE>(GetRValue(crLeft) + i * dR / n);
        BYTE g = static_cast<BYTE>(GetGValue(crLeft) + i * dG / n);
        BYTE b = static_cast<BYTE>(GetBValue(crLeft) + i * dB / n);
        bands.push_back({rc, RGB(r, g, b)});
    }
    return bands;
}

// The reference stays valid while further colours are added, because each brush is a heap object
// of its own and the map does not move it.
CBrush& CEZSnakeCtrl::BrushOf(COLORREF cr) {
    auto& brush = m_brushes[cr];
    if (!brush) brush = std::make_unique<CBrush>(cr);
    return *brush;
}

void CEZSnakeCtrl::PaintBody(CDC* pDC, const CRect& body) {
    for (const Band& band : ComputeBands(body, m_crLeft, m_crRight))
        pDC->FillRect(&band.rc, &BrushOf(band.color));
}

// Paints on a context of its own (not between BeginPaint and EndPaint), then validates.
void CEZSnakeCtrl::OnPaint() {
    CRect c;
    GetClientRect(&c);
    {
        // The inner block releases the context before the window is validated.
        CClientDC dc(this);
        // Positions are scaled from the range to the client width: at range 100 and 300 pixels,
        // tail 20 and head 60 give a body from 60 to 180. A range of 0 counts as 1 to avoid
        // dividing by zero.
        float range = m_nRange ? static_cast<float>(m_nRange) : 1.0f;
        int xTail =
            static_cast<int>(static_cast<float>(m_nTail) / range * static_cast<float>(c.right));
        int xHead =
            static_cast<int>(static_cast<float>(m_nHead) / range * static_cast<float>(c.right));
        // On the way back the head is left of the tail, so the two change places to keep left at
        // or below right.
        int left = m_bReverse ? xHead : xTail;
        int right = m_bReverse ? xTail : xHead;
        PaintBody(&dc, CRect(left, c.top, right, c.bottom));
        CBrush& back = BrushOf(m_crBack);
        CRect a(c.left, c.top, left, c.bottom), b(right, c.top, c.right, c.bottom);
        dc.FillRect(&a, &back);
        dc.FillRect(&b, &back);
    }
    // Without BeginPaint nothing else clears the update region, and WM_PAINT would keep coming.
    ValidateRect(nullptr);
}

// ---- CEZSnakeWnd -----------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEZSnakeWnd, CWnd)
ON_WM_CTLCOLOR()
ON_BN_CLICKED(kCancelId, OnCancelButton)
END_MESSAGE_MAP()

void CEZSnakeWnd::Publish() {
    ProgressStack().push_back(this);
    SyncPublished();
}

// With no window behind it, StepIt returns -1 and SetText and Show return 0.
CEZSnakeWnd::CEZSnakeWnd() {
    Publish();
}

CEZSnakeWnd::CEZSnakeWnd(CWnd* pParent, LPCSTR pszTitle, BOOL bCancelButton)
    : m_strTitle(pszTitle ? pszTitle : ""), m_bCancelButton(bCancelButton) {
    // Published before the window is made, so this object is already the current one while
    // CreatePopup runs.
    Publish();
    CreatePopup(pParent, pszTitle);
}

CEZSnakeWnd::~CEZSnakeWnd() {
    auto& s = ProgressStack();
    // Removes the object wherever it lies in the stack, so windows need not end in reverse order
    // of creation.
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    // The covered window is current again before DestroyWindow sends its messages.
    SyncPublished();
    if (m_hWnd) DestroyWindow();
}

BOOL CEZSnakeWnd::DestroyWindow() {
    return CWnd::DestroyWindow();
}

BOOL CEZSnakeWnd::CreatePopup(CWnd* pParent, LPCSTR pszTitle) {
    // OnCtlColor returns this brush, so it must exist before the child controls are painted.
    m_brBack.CreateSolidBrush(kPopupBack);

    // The class lives as long as the process, so its background is a brush of its own.
    static HBRUSH classBrush = ::CreateSolidBrush(kPopupBack);
    WNDCLASSA wc{};
    if (!::GetClassInfoA(nullptr, kPopupClass, &wc)) {
        wc = WNDCLASSA{};
        wc.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hCursor = ::LoadCursorA(nullptr, IDC_APPSTARTING);
        wc.hbrBackground = classBrush;
        wc.lpszClassName = kPopupClass;
        if (!::RegisterClassA(&wc)) return FALSE;
    }

    NONCLIENTMETRICSA ncm{};
    // The system call checks cbSize and fails without it.
    ncm.cbSize = sizeof ncm;
    ::SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    m_font.CreateFontIndirect(&ncm.lfMessageFont);

    if (!pParent) pParent = AfxGetMainWnd();
    // Created without WS_VISIBLE and with a provisional size, so the popup appears only after it
    // has been laid out and centred.
    if (!CreateEx(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kPopupClass, pszTitle ? pszTitle : "",
                  WS_POPUP | WS_CAPTION, 0, 0, 330, m_bCancelButton ? 330 : 130,
                  pParent ? pParent->GetSafeHwnd() : nullptr, nullptr))
        return FALSE;

    if (!m_wndText.Create("STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX,
                          CRect(0, 0, 10, 10), this, kTextId))
        return FALSE;
    if (!m_wndBar.Create(CEZSnakeCtrl::ClassName(), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 10, 10),
                         this, kBarId))
        return FALSE;
    m_wndBar.SetBackColor(RGB(178, 178, 178));
    m_wndBar.SetBodyColors(RGB(223, 223, 223), RGB(180, 180, 180));
    // Body length equal to the range makes the tail wait until the head has reached the end: the
    // bar fills completely, then empties.
    m_wndBar.SetBodyLength(100);
    m_wndBar.SetRange(100);
    m_wndBar.SetStep(5);

    if (m_bCancelButton) {
        if (!m_wndCancel.Create("BUTTON", m_strCancel, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                CRect(0, 0, 10, 10), this, kCancelId))
            return FALSE;
        m_wndCancel.SetFont(m_font, TRUE);
    }
    m_wndText.SetFont(m_font, TRUE);
    // Needs the font and the child windows made above; centring comes after it because it sets the
    // final size.
    LayoutControls(m_nTextLines, 330);
    CenterWindow();
    Show();
    return TRUE;
}

// Stacks the text, the bar and the optional button, and sizes the window around them. With nWidth
// 330 the text runs from 10 to 340 and the client area is 350 wide.
void CEZSnakeWnd::LayoutControls(int nLines, int nWidth) {
    int cyEdge = ::GetSystemMetrics(SM_CYEDGE);
    int cxEdge = ::GetSystemMetrics(SM_CXEDGE);
    CRect t(10, 10, nWidth - 20, 120);
    CSize button;
    {
        CClientDC dc(this);
        // The text must be measured in the popup's font, not in the context's default one.
        CFont* old = dc.SelectObject(&m_font);
        CString probe = "M";
        for (int i = 1; i < nLines; ++i)
            probe += "\nM";
        // Only measures: DT_CALCRECT sets the height for nLines lines but also shrinks the width
        // to one letter, which the next line undoes.
        dc.DrawText(probe, &t, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP);
        t.right = t.left + nWidth;
        CString cancel = m_strCancel + "  ";
        button = dc.GetTextExtent(cancel, cancel.GetLength());
        dc.SelectObject(old);
    }
    int bw = button.cx + 4 * cxEdge;
    // The bar's row takes its height from the cancel label, even when there is no button.
    int bh = button.cy + 3 * cyEdge;
    CRect b(t.right - bw, t.bottom + 10, t.right, t.bottom + 10 + bh);
    CRect r(t.left, b.top + cyEdge, t.right, b.bottom - cyEdge);

    // The 30 extra pixels are three gaps of 10: above the text, between text and bar, and below
    // the bar.
    CRect client(0, 0, t.Width() + 20, t.Height() + bh + 30);
    ::AdjustWindowRectEx(&client, GetStyle(), FALSE, GetExStyle());
    CRect win;
    GetWindowRect(&win);
    int w = client.Width();
    int h = client.Height();
    if (m_bCancelButton && m_wndCancel.GetSafeHwnd()) {
        m_wndCancel.MoveWindow(w / 2 - 50, r.bottom + 10, 100, 30, TRUE);
        h += 35;
    }
    MoveWindow(win.left, win.top, w, h, TRUE);
    m_wndBar.MoveWindow(&r, TRUE);
    m_wndText.MoveWindow(&t, TRUE);
}

BOOL CEZSnakeWnd::BeginModal(LPCSTR) {
    return TRUE;
}

// Takes a printf format, so a literal percent sign must be doubled. Text beyond 511 characters is
// cut off.
int CEZSnakeWnd::SetText(LPCSTR pszFormat, ...) {
    if (!m_hWnd) return 0;
    char buf[512];
    va_list args;
    va_start(args, pszFormat);
    std::vsnprintf(buf, sizeof buf, pszFormat, args);
    va_end(args);
    m_wndText.SetWindowText(buf);
    return 1;
}

int CEZSnakeWnd::Show() {
    if (!m_hWnd) return 0;
    if (IsWindowVisible()) return 1;
    ModifyStyle(0, WS_VISIBLE);
    // Shows the popup without activating it, so the keyboard focus stays where it was.
    ShowWindow(SW_SHOWNA);
    // Paints at once instead of waiting for the message loop, which a long batch may not reach
    // soon.
    RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_UPDATENOW | RDW_ERASE | RDW_INVALIDATE);
    return 1;
}

// Lasts only until the next StepIt, which shows the popup again.
void CEZSnakeWnd::Hide() {
    if (!m_hWnd || !IsWindowVisible()) return;
    ShowWindow(SW_HIDE);
    ModifyStyle(WS_VISIBLE, 0);
}

void CEZSnakeWnd::Clear() {
    if (!m_hWnd) return;
    m_wndText.SetWindowText("");
    m_wndBar.Restart();
    UpdateWindow();
}

void CEZSnakeWnd::EnableCancel(BOOL bEnable) {
    if (m_bCancelButton && m_wndCancel.GetSafeHwnd())
        m_wndCancel.EnableWindow(bEnable ? TRUE : FALSE);
}

void CEZSnakeWnd::SetBarSettings(int nBodyLength, int nRange, int nStep) {
    m_wndBar.SetBodyLength(nBodyLength);
    m_wndBar.SetRange(nRange);
    m_wndBar.SetStep(nStep);
}

// One step of an AT wait: show the popup again, move the snake, dispatch what waits.
int CEZSnakeWnd::StepIt() {
    if (!m_hWnd) return -1;
    Show();
    m_wndBar.Advance();
    // Must come before the pump, which then dispatches the paint message that shows the new
    // position.
    if (m_wndBar.GetSafeHwnd()) m_wndBar.InvalidateRect(nullptr, TRUE);
    // Handlers run in here, so m_bCancelled may have changed when StepIt returns.
    PeekAndPump();
    return 1;
}

void CEZSnakeWnd::PeekAndPump() {
    MSG msg;
    // The message is only looked at; AfxPumpMessage takes it off the queue and dispatches it.
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
        // FALSE means WM_QUIT was taken off the queue. It is posted again for the outer loop, and
        // this loop must end or it would fetch it again without end.
        if (!AfxPumpMessage()) {
            ::PostQuitMessage(0);
            break;
        }
    }
}

HBRUSH CEZSnakeWnd::OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor) {
    CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
    if (pWnd && pWnd->GetDlgCtrlID() == kTextId) pDC->SetBkColor(kPopupBack);
    // The brush stays owned by m_brBack; the one from the base class is dropped.
    return static_cast<HBRUSH>(m_brBack.GetSafeHandle());
}

void CEZSnakeWnd::OnCancelButton() {
    // Stops nothing by itself: it blocks a second click and leaves a flag for the running code to
    // read. No method of this class clears the flag.
    m_wndCancel.EnableWindow(FALSE);
    m_bCancelled = 1;
}

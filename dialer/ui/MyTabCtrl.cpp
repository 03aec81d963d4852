// The settings dialog's tab control and its pages.
#include "ui/MyTabCtrl.h"

#include "res/resource.h"

namespace {

constexpr UINT kPageTemplates[4] = {IDD_TAB_WINDOW, IDD_TAB_NETWORK, IDD_TAB_INFO, IDD_TAB_PIN};

} // namespace

BEGIN_MESSAGE_MAP(CMyTabCtrl, CTabCtrl)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMyTabCtrl::CMyTabCtrl(const PageFactory& factory) {
    for (int i = 0; i < m_nPageCount; ++i)
        m_pPages[i] = factory ? factory(i) : new CDialog();
}

CMyTabCtrl::~CMyTabCtrl() {
    for (CDialog*& page : m_pPages) {
        delete page;
        page = nullptr;
    }
}

UINT CMyTabCtrl::PageTemplate(int page) {
    return page >= 0 && page < 4 ? kPageTemplates[page] : 0;
}

// Creates the page windows from their templates (resource module of the moment) as
// children of the tab control; page 0 is the one shown.
void CMyTabCtrl::CreatePages() {
    m_nCurPage = 0;
    for (int i = 0; i < m_nPageCount; ++i)
        if (m_pPages[i] && !m_pPages[i]->GetSafeHwnd()) m_pPages[i]->Create(PageTemplate(i), this);
    for (int i = 0; i < m_nPageCount; ++i)
        if (m_pPages[i] && m_pPages[i]->GetSafeHwnd())
            m_pPages[i]->ShowWindow(i == 0 ? SW_SHOW : SW_HIDE);
    PlacePages();
}

// Puts every page in the area under the tab row, once: from tab 0's rectangle I and the
// client rectangle C, at (I.left, I.bottom + 1), C.right - I.left - 1 wide and
// C.bottom - I.bottom - 2 high. Only the current page is shown.
void CMyTabCtrl::PlacePages() {
    CRect client;
    GetClientRect(&client);
    CRect item(0, 0, 0, 0);
    GetItemRect(0, &item);
    int x = item.left;
    int y = item.bottom + 1;
    int cx = client.right - item.left - 1;
    int cy = client.bottom - item.bottom - 2;
    for (int i = 0; i < m_nPageCount; ++i) {
        HWND page = m_pPages[i] ? m_pPages[i]->GetSafeHwnd() : nullptr;
        if (!page) continue;
        if (i == m_nCurPage)
            ::SetWindowPos(page, HWND_TOP, x, y, cx, cy, SWP_SHOWWINDOW);
        else
            ::SetWindowPos(page, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_HIDEWINDOW);
    }
}

// After the default handling has selected the clicked tab: when the focus tab is not the
// page shown, hide that page and show and focus the page of the tab. Keys that change
// the tab do not come here, so they leave the page as it is.
void CMyTabCtrl::OnLButtonDown(UINT flags, CPoint point) {
    CTabCtrl::OnLButtonDown(flags, point);
    if (!::IsWindow(m_hWnd)) return;
    int focus = GetCurFocus();
    if (focus == m_nCurPage || focus < 0 || focus >= m_nPageCount) return;
    CDialog* next = m_pPages[focus];
    if (!next || !next->GetSafeHwnd()) return;
    if (CDialog* cur = m_pPages[m_nCurPage]; cur && cur->GetSafeHwnd())
        ::SetWindowPos(cur->m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
    m_nCurPage = focus;
    ::SetWindowPos(next->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    next->SetFocus();
}

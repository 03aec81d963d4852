// The class library's GDI objects and device contexts.
#include "plat/ui/gdi_classes.h"

#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/cwnd.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {
// Wrapper objects handed out by FromHandle for handles nobody wrapped; they live as long as
// the process, one per handle, and never delete the handle.
template <class T, class H> T* Temporary(H h) {
    if (!h) return nullptr;
    static std::mutex mu;
    static auto* map = new std::map<H, std::unique_ptr<T>>;
    std::lock_guard lk(mu);
    auto& slot = (*map)[h];
    if (!slot) {
        slot = std::make_unique<T>();
        if constexpr (std::is_same_v<T, CDC>)
            slot->m_hDC = h;
        else
            slot->m_hObject = h;
    }
    if constexpr (std::is_same_v<T, CDC>)
        slot->m_hDC = h;
    else
        slot->m_hObject = h;
    return slot.get();
}
} // namespace

CPen* CPen::FromHandle(HPEN h) {
    return Temporary<CPen>(h);
}
CBrush* CBrush::FromHandle(HBRUSH h) {
    return Temporary<CBrush>(h);
}
CFont* CFont::FromHandle(HFONT h) {
    return Temporary<CFont>(h);
}
CBitmap* CBitmap::FromHandle(HBITMAP h) {
    return Temporary<CBitmap>(h);
}
CDC* CDC::FromHandle(HDC h) {
    return Temporary<CDC>(h);
}

// The window layer hands these to message-map handlers of WM_CTLCOLOR and WM_ERASEBKGND.
CDC* KevDcObjectFor(HDC h) {
    return CDC::FromHandle(h);
}

CDC::~CDC() = default;

CGdiObject* CDC::SelectStockObject(int index) {
    HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(index));
    switch (::GetObjectType(old)) {
    case 1:
        return CPen::FromHandle(static_cast<HPEN>(old));
    case 2:
        return CBrush::FromHandle(static_cast<HBRUSH>(old));
    case 6:
        return CFont::FromHandle(static_cast<HFONT>(old));
    default:
        return nullptr;
    }
}

void CDC::FillSolidRect(LPCRECT rc, COLORREF c) {
    COLORREF old = ::SetBkColor(m_hDC, c);
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, rc, b);
    ::DeleteObject(b);
    ::SetBkColor(m_hDC, old);
}

void CDC::Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br) {
    int x = rc->left, y = rc->top, w = rc->right - rc->left, h = rc->bottom - rc->top;
    FillSolidRect(x, y, w - 1, 1, tl);
    FillSolidRect(x, y, 1, h - 1, tl);
    FillSolidRect(x + w - 1, y, 1, h, br);
    FillSolidRect(x, y + h - 1, w, 1, br);
}

void CDC::DrawDragRect(LPCRECT rc, SIZE size, LPCRECT last, SIZE lastSize) {
    auto band = [this](LPCRECT r, SIZE s) {
        if (!r) return;
        CRect a(*r);
        RECT edges[4] = {{a.left, a.top, a.right, a.top + s.cy},
                         {a.left, a.bottom - s.cy, a.right, a.bottom},
                         {a.left, a.top + s.cy, a.left + s.cx, a.bottom - s.cy},
                         {a.right - s.cx, a.top + s.cy, a.right, a.bottom - s.cy}};
        for (auto& e : edges)
            ::InvertRect(m_hDC, &e);
    };
    band(last, lastSize); // erase the old band
    band(rc, size);
}

CSize CDC::GetTextExtent(LPCSTR text) const {
    return GetTextExtent(text, static_cast<int>(std::strlen(text)));
}

BOOL CFont::CreatePointFont(int tenths, LPCSTR face, CDC*) {
    LOGFONTA lf{};
    lf.lfHeight = -MulDiv(tenths, 96, 720);
    lf.lfWeight = FW_NORMAL;
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
    return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}
CPaintDC::~CPaintDC() {
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
    Detach();
}
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(m_hWnd));
}
CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    Detach();
}

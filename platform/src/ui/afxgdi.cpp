// The class library's GDI objects and device contexts.
#include "plat/ui/gdi_classes.h"

#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/cwnd.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {
// Wrapper objects handed out by FromHandle for handles nobody wrapped, one per handle; they
// never delete the handle. As the class library's temporary objects they stay valid while
// their handle lives: the wrappers of handles freed meanwhile are dropped whenever the map
// has doubled since the last sweep.
template <class T, class H> struct TempMap {
    // Guards both map and sweepAt; Temporary and CountOf hold it for as long as they touch either.
    std::mutex mu;
    std::map<H, std::unique_ptr<T>> map;
    std::size_t sweepAt = kMinSweep;
    static constexpr std::size_t kMinSweep = 64;
};
template <class T, class H> TempMap<T, H>& Temps() {
    // Created on first use and never destroyed, so wrappers can still be reached while other
    // static objects are torn down at exit. Each pair of T and H gets its own map.
    static auto* t = new TempMap<T, H>;
    return *t;
}

template <class T, class H> bool Alive(H h) {
    if constexpr (std::is_same_v<T, CDC>)
        return plat::ui::DcAlive(h);
    else
        return plat::ui::GetGdi(h) != nullptr;
}

template <class T, class H> T* Temporary(H h) {
    if (!h) return nullptr;
    auto& t = Temps<T, H>();
    std::lock_guard lk(t.mu);
    // The sweep runs before the lookup, so it cannot remove the entry about to be returned. If 40
    // of 64 wrappers survive, the next sweep waits for max(64, 80) = 80 entries; if 10 survive, it
    // waits for 64.
    if (t.map.size() >= t.sweepAt) {
        std::erase_if(t.map, [](const auto& e) { return !Alive<T>(e.first); });
        t.sweepAt = std::max(TempMap<T, H>::kMinSweep, t.map.size() * 2);
    }
    auto& slot = t.map[h];
    if (!slot) slot = std::make_unique<T>();
    // Written on each call, so a reused wrapper refers to h again even if its member was changed
    // since the last lookup.
    if constexpr (std::is_same_v<T, CDC>)
        slot->m_hDC = h;
    else
        slot->m_hObject = h;
    return slot.get();
}

template <class T, class H> std::size_t CountOf() {
    auto& t = Temps<T, H>();
    std::lock_guard lk(t.mu);
    return t.map.size();
}
} // namespace

std::size_t plat::ui::TemporaryWrapperCount() {
    // Each map is locked in turn, so the sum is no snapshot while other threads add wrappers.
    return CountOf<CPen, HPEN>() + CountOf<CBrush, HBRUSH>() + CountOf<CFont, HFONT>() +
           CountOf<CBitmap, HBITMAP>() + CountOf<CDC, HDC>();
}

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
    // The kind of the object that was replaced picks the wrapper: 1 is a pen, 2 a brush, 6 a font.
    // The result is a temporary wrapper that does not own the handle, and any other kind gives
    // null.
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
    // The background colour is changed for the fill only and put back at the end, so the caller's
    // text drawing keeps its own.
    COLORREF old = ::SetBkColor(m_hDC, c);
    HBRUSH b = ::CreateSolidBrush(c);
    ::FillRect(m_hDC, rc, b);
    ::DeleteObject(b);
    ::SetBkColor(m_hDC, old);
}

void CDC::Draw3dRect(LPCRECT rc, COLORREF tl, COLORREF br) {
    // For a 10 by 5 rectangle at 0,0 the tl strips cover x 0 to 8 of the top row and y 0 to 3 of
    // the left column. The br strips then take the whole of column 9 and row 4, so the top right
    // and bottom left corners get br.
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
        // The side strips start below the top strip and stop above the bottom one. A corner
        // covered by two strips would be inverted twice and vanish.
        RECT edges[4] = {{a.left, a.top, a.right, a.top + s.cy},
                         {a.left, a.bottom - s.cy, a.right, a.bottom},
                         {a.left, a.top + s.cy, a.left + s.cx, a.bottom - s.cy},
                         {a.right - s.cx, a.top + s.cy, a.right, a.bottom - s.cy}};
        for (auto& e : edges)
            ::InvertRect(m_hDC, &e);
    };
    // Inverting the same pixels again restores them, so last and lastSize must be exactly what the
    // previous call drew; null skips the band.
    band(last, lastSize); // erase the old band
    band(rc, size);
}

CSize CDC::GetTextExtent(LPCSTR text) const {
    return GetTextExtent(text, static_cast<int>(std::strlen(text)));
}

BOOL CFont::CreatePointFont(int tenths, LPCSTR face, CDC*) {
    LOGFONTA lf{};
    // Tenths of a point become pixels at a fixed 96 per inch, whatever the device context: 120
    // gives 120 * 96 / 720 = 16. The minus sign asks for character height, not cell height.
    lf.lfHeight = -MulDiv(tenths, 96, 720);
    lf.lfWeight = FW_NORMAL;
    // At most LF_FACESIZE - 1 bytes are copied into the zeroed structure, so a long name is cut
    // but still terminated.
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
    // EndPaint needs the same window and the m_ps that BeginPaint filled. Detach comes last
    // because the handle is still needed to decide on the call.
    if (m_hDC) ::EndPaint(m_hWnd, &m_ps);
    Detach();
}
CClientDC::CClientDC(CWnd* wnd) : m_hWnd(wnd ? wnd->m_hWnd : nullptr) {
    Attach(::GetDC(m_hWnd));
}
CClientDC::~CClientDC() {
    // Pairs with the GetDC of the constructor, hence the window handle kept in m_hWnd, which does
    // not depend on the CWnd still existing.
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    Detach();
}

// The class library's GDI objects and device contexts.
#pragma once

#include "plat/ui/gdi.h"
#include "plat/ui/point_rect.h"
#include "plat/ui/resources.h"

#include <utility>

// Wraps GDI handles in C++ objects that own them. A pen, brush, font, bitmap or region comes from
// a Win32 create or load call whose result goes through CGdiObject::Attach into m_hObject, and the
// base destructor deletes it. CDC holds a device context under the same one-handle rule and hands
// it to the GDI drawing functions. The usual order is to select an object, draw, select the old
// one back and only then let the new one go, because GDI does not delete an object that is still
// selected.
class CWnd;

class CGdiObject {
public:
    CGdiObject() = default;
    virtual ~CGdiObject() { DeleteObject(); }
    // Two copies would both delete the same handle, so copying is off; pass objects by pointer or
    // reference.
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ m_hObject = nullptr;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    // Takes ownership of h, but does not replace a handle already held: that call, like one with a
    // null h, returns FALSE and changes nothing. The create and load methods of the derived
    // classes end here, so empty a used object with DeleteObject or Detach before creating into it
    // again.
    BOOL Attach(HGDIOBJ h) {
        if (m_hObject || !h) return FALSE;
        m_hObject = h;
        return TRUE;
    }
    HGDIOBJ Detach() { return std::exchange(m_hObject, nullptr); }
    // Detach empties m_hObject before GDI is called, so even a failed delete leaves the object
    // empty and the destructor does not try the same handle twice.
    BOOL DeleteObject() {
        if (!m_hObject) return FALSE;
        return ::DeleteObject(Detach());
    }
    int GetObject(int size, LPVOID out) const { return ::GetObjectA(m_hObject, size, out); }
    BOOL CreateStockObject(int index) { return Attach(::GetStockObject(index)); }
};

class CPen : public CGdiObject {
public:
    CPen() = default;
    CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
    BOOL CreatePen(int style, int width, COLORREF color) {
        return Attach(::CreatePen(style, width, color));
    }
    operator HPEN() const { return static_cast<HPEN>(m_hObject); }
    static CPen* FromHandle(HPEN h);
};

class CBrush : public CGdiObject {
public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH h);
};

class CFont : public CGdiObject {
public:
    BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
    BOOL CreatePointFont(int tenthsOfPoint, LPCSTR face, class CDC* dc = nullptr);
    // A positive h asks for a cell height, a negative one for a character height. esc and orient
    // count tenths of a degree, so 900 is a quarter turn.
    BOOL CreateFont(int h, int w, int esc, int orient, int weight, BYTE italic, BYTE underline,
                    BYTE strike, BYTE charSet, BYTE outPrec, BYTE clipPrec, BYTE quality,
                    BYTE pitch, LPCSTR face) {
        return Attach(::CreateFontA(h, w, esc, orient, weight, italic, underline, strike, charSet,
                                    outPrec, clipPrec, quality, pitch, face));
    }
    int GetLogFont(LOGFONTA* lf) const { return GetObject(sizeof(LOGFONTA), lf); }
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT h);
};

class CBitmap : public CGdiObject {
public:
    BOOL LoadBitmap(UINT id) {
        return Attach(::LoadBitmapA(AfxFindResourceHandle(MAKEINTRESOURCE(id), RT_BITMAP),
                                    MAKEINTRESOURCE(id)));
    }
    BOOL LoadBitmap(LPCSTR name) {
        return Attach(::LoadBitmapA(AfxFindResourceHandle(name, RT_BITMAP), name));
    }
    // Pass the DC that is drawn to in the end, not a fresh memory DC: that one holds a 1x1
    // monochrome bitmap, so a bitmap compatible with it is monochrome too.
    BOOL CreateCompatibleBitmap(class CDC* dc, int w, int h);
    // GDI reads each row of bits padded to 16 bits: 17 pixels at 1 bpp need 3 bytes and so take 4.
    BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
        return Attach(::CreateBitmap(w, h, planes, bpp, bits));
    }
    int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
    operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
    static CBitmap* FromHandle(HBITMAP h);
};

class CRgn : public CGdiObject {
public:
    BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
    BOOL CreateRectRgnIndirect(LPCRECT rc) { return Attach(::CreateRectRgnIndirect(rc)); }
    BOOL CreateEllipticRgn(int l, int t, int r, int b) {
        return Attach(::CreateEllipticRgn(l, t, r, b));
    }
    // GDI writes the result into an existing region, so this object must already hold one, for
    // instance an empty one from CreateRectRgn(0, 0, 0, 0). a must not be null; b may be, as
    // RGN_COPY uses a alone.
    int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
        return ::CombineRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(a->m_hObject),
                            b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
    }
    BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
    operator HRGN() const { return static_cast<HRGN>(m_hObject); }
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    HDC m_hDC = nullptr;
    operator HDC() const { return m_hDC; }
    HDC GetSafeHdc() const { return m_hDC; }
    static CDC* FromHandle(HDC h);
    BOOL Attach(HDC h) {
        if (m_hDC || !h) return FALSE;
        m_hDC = h;
        return TRUE;
    }
    HDC Detach() { return std::exchange(m_hDC, nullptr); }
    // A null dc gives a memory DC compatible with the screen. Its first bitmap is a single pixel,
    // so select a real one before drawing.
    BOOL CreateCompatibleDC(CDC* dc) {
        return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr));
    }
    BOOL DeleteDC() {
        if (!m_hDC) return FALSE;
        return ::DeleteDC(Detach());
    }

    // Returns the pen that was selected before. Keep it and select it back before p is destroyed.
    CPen* SelectObject(CPen* p) {
        return CPen::FromHandle(
            static_cast<HPEN>(::SelectObject(m_hDC, p ? p->m_hObject : nullptr)));
    }
    CBrush* SelectObject(CBrush* b) {
        return CBrush::FromHandle(
            static_cast<HBRUSH>(::SelectObject(m_hDC, b ? b->m_hObject : nullptr)));
    }
    CFont* SelectObject(CFont* f) {
        return CFont::FromHandle(
            static_cast<HFONT>(::SelectObject(m_hDC, f ? f->m_hObject : nullptr)));
    }
    CBitmap* SelectObject(CBitmap* b) {
        return CBitmap::FromHandle(
            static_cast<HBITMAP>(::SelectObject(m_hDC, b ? b->m_hObject : nullptr)));
    }
    HGDIOBJ SelectObject(HGDIOBJ h) { return ::SelectObject(m_hDC, h); }
    CGdiObject* SelectStockObject(int index);
    int SaveDC() { return ::SaveDC(m_hDC); }
    // saved is the number SaveDC returned, or -1 for the latest state; states saved after it are
    // dropped as well.
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }

    COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
    COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
    COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
    COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    int GetBkMode() const { return ::GetBkMode(m_hDC); }

    CPoint MoveTo(int x, int y) {
        // Starts at zero so that a failed move returns (0, 0) rather than stray values.
        POINT old{};
        ::MoveToEx(m_hDC, x, y, &old);
        return old;
    }
    CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
    BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
    BOOL Rectangle(LPCRECT rc) {
        return ::Rectangle(m_hDC, rc->left, rc->top, rc->right, rc->bottom);
    }
    BOOL Ellipse(LPCRECT rc) { return ::Ellipse(m_hDC, rc->left, rc->top, rc->right, rc->bottom); }
    void FillRect(LPCRECT rc, CBrush* b) {
        ::FillRect(m_hDC, rc, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr);
    }
    void FillSolidRect(LPCRECT rc, COLORREF c);
    void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
        // GDI fills leave out the right and bottom edges, so x 10 and w 20 give right 30 and fill
        // columns 10 to 29.
        CRect r(x, y, x + w, y + h);
        FillSolidRect(&r, c);
    }
    // Unlike FillRect, this reads b without a test, so b must not be null.
    void FrameRect(LPCRECT rc, CBrush* b) {
        ::FrameRect(m_hDC, rc, static_cast<HBRUSH>(b->m_hObject));
    }
    void Draw3dRect(LPCRECT rc, COLORREF topLeft, COLORREF bottomRight);
    void DrawFocusRect(LPCRECT rc) { ::DrawFocusRect(m_hDC, rc); }
    // XOR rubber band: drawing the same rectangle again removes it.
    void DrawDragRect(LPCRECT rc, SIZE size, LPCRECT last, SIZE lastSize);
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }
    BOOL DrawFrameControl(LPRECT rc, UINT type, UINT state) {
        return ::DrawFrameControl(m_hDC, rc, type, state);
    }
    BOOL BitBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, DWORD rop) {
        return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, rop);
    }
    BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int sx, int sy, int sw, int sh,
                    DWORD rop) {
        return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, sx, sy, sw, sh, rop);
    }
    BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
    COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
    COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
    BOOL TextOut(int x, int y, LPCSTR text, int len) { return ::TextOutA(m_hDC, x, y, text, len); }
    BOOL TextOut(int x, int y, LPCSTR text) { return ::TextOutA(m_hDC, x, y, text, -1); }
    int DrawText(LPCSTR text, int len, LPRECT rc, UINT format) {
        return ::DrawTextA(m_hDC, text, len, rc, format);
    }
    int DrawText(LPCSTR text, LPRECT rc, UINT format) {
        return ::DrawTextA(m_hDC, text, -1, rc, format);
    }
    CSize GetTextExtent(LPCSTR text, int len) const {
        SIZE s{};
        ::GetTextExtentPoint32A(m_hDC, text, len, &s);
        return s;
    }
    CSize GetTextExtent(LPCSTR text) const;
    BOOL GetTextMetrics(TEXTMETRICA* tm) const { return ::GetTextMetricsA(m_hDC, tm); }
    // GDI works with a copy of the region, so rgn may be deleted afterwards. A null rgn removes
    // the clipping.
    int SelectClipRgn(CRgn* rgn) {
        return ::SelectClipRgn(m_hDC, rgn ? static_cast<HRGN>(rgn->m_hObject) : nullptr);
    }
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    // BeginPaint fills a PAINTSTRUCT and EndPaint wants the same one back, so it lives as long as
    // the object.
    PAINTSTRUCT m_ps{};
    HWND m_hWnd = nullptr;
};

class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;
    HWND m_hWnd = nullptr;
};

class CWindowDC : public CClientDC {
public:
    explicit CWindowDC(CWnd* wnd) : CClientDC(wnd) {}
};

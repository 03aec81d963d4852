// CPoint, CSize, CRect of the class library.
#pragma once

#include "plat/win_types.h"

#include <algorithm>

// Adds constructors, comparison and arithmetic to the plain SIZE, POINT and RECT structures,
// adding no fields of their own. Sizes serve as offsets: a point plus or minus a size is a point,
// and the difference of two points is a size. Rectangles are built from these and hand their
// corners back as points. Right and bottom edges lie outside the rectangle, so width is simply
// right minus left.
class CSize : public SIZE {
public:
    CSize() : SIZE{0, 0} {}
    CSize(int x, int y) : SIZE{x, y} {}
    CSize(SIZE s) : SIZE(s) {}
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
    bool operator!=(const SIZE& o) const { return !(*this == o); }
};

class CPoint : public POINT {
public:
    CPoint() : POINT{0, 0} {}
    CPoint(int x, int y) : POINT{x, y} {}
    CPoint(POINT p) : POINT(p) {}
    // Unpacks x from the low word and y from the high word. The casts to short keep the sign: a
    // low word of 0xFFFF gives x = -1, not 65535.
    explicit CPoint(LPARAM lp)
        : POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))} {}
    void Offset(int dx, int dy) {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    bool operator!=(const POINT& o) const { return !(*this == o); }
    CPoint operator+(const SIZE& s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(const SIZE& s) const { return CPoint(x - s.cx, y - s.cy); }
    CSize operator-(const POINT& p) const { return CSize(x - p.x, y - p.y); }
    CPoint& operator+=(const SIZE& s) {
        x += s.cx;
        y += s.cy;
        return *this;
    }
};

class CRect : public RECT {
public:
    CRect() : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
    CRect(const RECT& r) : RECT(r) {}
    // Dereferences r at once, so it must not be null.
    CRect(const RECT* r) : RECT(*r) {}
    CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
    CRect(POINT a, POINT b) : RECT{a.x, a.y, b.x, b.y} {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Views left and top in place as a point, so writing through the reference moves that corner.
    // This relies on CPoint having no fields beyond x and y.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // Integer division rounds toward zero: edges 0 and 5 give 2, edges -5 and 0 give -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // Inverted rectangles count as empty too, not just those of zero width or height.
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    bool IsRectNull() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
    bool PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) {
        left = l;
        top = t;
        right = r;
        bottom = b;
    }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
    void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
    void InflateRect(int dx, int dy) {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) {
        left += l;
        top += t;
        right -= r;
        bottom -= b;
    }
    // Swaps inverted edges, which IsRectEmpty and PtInRect would otherwise treat as holding
    // nothing.
    void NormalizeRect() {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Each edge is computed from the same edge of a and b alone, so either may point to this
    // rectangle. Edges 0..10 and 5..20 give 5..10.
    bool IntersectRect(const RECT* a, const RECT* b) {
        left = std::max(a->left, b->left);
        top = std::max(a->top, b->top);
        right = std::min(a->right, b->right);
        bottom = std::min(a->bottom, b->bottom);
        // Rectangles that only touch, such as 0..10 and 10..20, do not intersect; the result
        // becomes all zeros.
        if (IsRectEmpty()) {
            SetRectEmpty();
            return false;
        }
        return true;
    }
    // The smallest rectangle holding both; an empty one adds nothing.
    bool UnionRect(const RECT* a, const RECT* b) {
        const bool aEmpty = a->right <= a->left || a->bottom <= a->top;
        const bool bEmpty = b->right <= b->left || b->bottom <= b->top;
        if (aEmpty || bEmpty) {
            // When both are empty this picks b, which is then zeroed, and the result is false.
            const RECT keep = aEmpty ? *b : *a;
            *static_cast<RECT*>(this) = keep;
            if (IsRectEmpty()) SetRectEmpty();
            return !IsRectEmpty();
        }
        left = std::min(a->left, b->left);
        top = std::min(a->top, b->top);
        right = std::max(a->right, b->right);
        bottom = std::max(a->bottom, b->bottom);
        return !IsRectEmpty();
    }
    bool operator==(const RECT& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const RECT& o) const { return !(*this == o); }
    // Points at this object itself, so a function filling an LPRECT writes straight into it.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

// Skin painting helpers.
#include "ui/SkinDraw.h"

namespace {

// Memory context compatible with the target (the screen when there is none) holding
// bitmap id; everything is released when it goes.
struct LoadedBitmap {
    CDC mem;
    CBitmap bitmap;
    CBitmap* old = nullptr;
    LoadedBitmap(CDC* pDC, UINT nId) {
        mem.CreateCompatibleDC(pDC);
        // Only the low 16 bits count as the resource id.
        bitmap.LoadBitmap(nId & 0xFFFF);
        if (bitmap.GetSafeHandle()) old = mem.SelectObject(&bitmap);
    }
    // The bitmap is taken out of the context first, because GDI does not delete a bitmap that is
    // still selected.
    ~LoadedBitmap() {
        if (old) mem.SelectObject(old);
        bitmap.DeleteObject();
        mem.DeleteDC();
    }
};

} // namespace

void DrawBitmap(CDC* pDC, UINT nBitmapId, CRect& rcDest, CPoint ptSrc, DWORD dwRop) {
    if (!pDC) return;
    LoadedBitmap src(pDC, nBitmapId);
    if (!src.bitmap.GetSafeHandle()) return; // a missing bitmap paints nothing
    // Copies pixel for pixel: the size comes from rcDest alone, and ptSrc is the top left corner
    // within the bitmap.
    pDC->BitBlt(rcDest.left, rcDest.top, rcDest.Width(), rcDest.Height(), &src.mem, ptSrc.x,
                ptSrc.y, dwRop);
}

void DrawBitmapStretch(CDC* pDC, UINT nBitmapId, CRect& rcDest, CRect& rcSrc, DWORD dwRop) {
    if (!pDC) return;
    LoadedBitmap src(pDC, nBitmapId);
    if (!src.bitmap.GetSafeHandle()) return;
    pDC->StretchBlt(rcDest.left, rcDest.top, rcDest.Width(), rcDest.Height(), &src.mem, rcSrc.left,
                    rcSrc.top, rcSrc.Width(), rcSrc.Height(), dwRop);
}

// The mask method: pixels of crTransparent keep what the target shows.
void DrawTransparentBitmap(CDC* pDC, UINT nBitmapId, int x, int y, COLORREF crTransparent) {
    if (!pDC) return;
    LoadedBitmap a(pDC, nBitmapId);
    if (!a.bitmap.GetSafeHandle()) return;
    BITMAP bm{};
    a.bitmap.GetBitmap(&bm);
    int w = bm.bmWidth, h = bm.bmHeight;

    CDC back, object, work, save;
    back.CreateCompatibleDC(pDC);
    object.CreateCompatibleDC(pDC);
    work.CreateCompatibleDC(pDC);
    save.CreateCompatibleDC(pDC);
    CBitmap bmBack, bmObject, bmWork, bmSave;
    bmBack.CreateBitmap(w, h, 1, 1, nullptr);
    bmObject.CreateBitmap(w, h, 1, 1, nullptr);
    bmWork.CreateCompatibleBitmap(pDC, w, h);
    bmSave.CreateCompatibleBitmap(pDC, w, h);
    CBitmap* oldBack = back.SelectObject(&bmBack);
    CBitmap* oldObject = object.SelectObject(&bmObject);
    CBitmap* oldWork = work.SelectObject(&bmWork);
    CBitmap* oldSave = save.SelectObject(&bmSave);

    // Keeps the untouched pixels, since the masking below changes the loaded bitmap.
    save.BitBlt(0, 0, w, h, &a.mem, 0, 0, SRCCOPY);
    COLORREF oldBk = a.mem.SetBkColor(crTransparent);
    // Copying colour to monochrome turns pixels of the source's background colour into 1 and all
    // others into 0, so this mask marks the transparent pixels.
    object.BitBlt(0, 0, w, h, &a.mem, 0, 0, SRCCOPY);
    // Must be restored before the mask is copied back: monochrome to colour paints 1 bits in the
    // destination's background colour, and the AND needs white there.
    a.mem.SetBkColor(oldBk);
    back.BitBlt(0, 0, w, h, &object, 0, 0, NOTSRCCOPY);
    work.BitBlt(0, 0, w, h, pDC, x, y, SRCCOPY);
    // Blackens the target copy where the bitmap is opaque; the next line blackens the bitmap where
    // it is transparent. The OR then joins them: a transparent pixel is target OR 0, an opaque one
    // 0 OR bitmap.
    work.BitBlt(0, 0, w, h, &object, 0, 0, SRCAND);
    a.mem.BitBlt(0, 0, w, h, &back, 0, 0, SRCAND);
    work.BitBlt(0, 0, w, h, &a.mem, 0, 0, SRCPAINT);
    // The target is written once, with the finished picture, so no intermediate stage shows.
    pDC->BitBlt(x, y, w, h, &work, 0, 0, SRCCOPY);
    a.mem.BitBlt(0, 0, w, h, &save, 0, 0, SRCCOPY);

    // The bitmaps are destroyed before the contexts, in reverse order of declaration, so they must
    // be deselected here.
    back.SelectObject(oldBack);
    object.SelectObject(oldObject);
    work.SelectObject(oldWork);
    save.SelectObject(oldSave);
}

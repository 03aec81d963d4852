// Skin painting: copy a bitmap of the language module into a device context. The bitmap
// is loaded afresh on each call and freed before returning.
#pragma once

#include "plat/window_classes.h"

void DrawBitmap(CDC* pDC, UINT nBitmapId, CRect& rcDest, CPoint ptSrc, DWORD dwRop);
void DrawBitmapStretch(CDC* pDC, UINT nBitmapId, CRect& rcDest, CRect& rcSrc, DWORD dwRop);
void DrawTransparentBitmap(CDC* pDC, UINT nBitmapId, int x, int y, COLORREF crTransparent);

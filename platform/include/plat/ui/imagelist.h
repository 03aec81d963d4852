// Image lists: fixed-size images (icons and bitmaps scaled to the list's size) by index.
#pragma once

#include "plat/ui/gdi.h"

#include <utility>

#define ILC_MASK 0x00000001
#define ILC_COLOR 0x00000000
#define ILC_COLOR4 0x00000004
#define ILC_COLOR8 0x00000008
#define ILC_COLOR16 0x00000010
#define ILC_COLOR24 0x00000018
#define ILC_COLOR32 0x00000020
#define ILD_NORMAL 0x00000000
#define ILD_TRANSPARENT 0x00000001
#define ILD_SELECTED 0x00000004

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
#define ImageList_AddIcon(list, icon) ImageList_ReplaceIcon(list, -1, icon)
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT flags);

// Dragging an image: one drag at a time per process, on the user-interface thread. The
// image shows, slightly see-through, in a small frameless top-level window of its own that
// follows the points given (relative to the lock window's upper-left corner; the desktop
// or NULL: screen points), hot spot under the point, and never takes the mouse or focus.
BOOL ImageList_BeginDrag(HIMAGELIST track, int index, int dxHotspot, int dyHotspot);
BOOL ImageList_DragEnter(HWND lock, int x, int y);
BOOL ImageList_DragMove(int x, int y);
BOOL ImageList_DragShowNolock(BOOL show);
BOOL ImageList_DragLeave(HWND lock);
void ImageList_EndDrag();
// The image list of the drag in progress (its image 0 is the drag image) or NULL; *pt the
// last point given (lock-window relative), *hotspot the hot spot.
HIMAGELIST ImageList_GetDragImage(POINT* pt, POINT* hotspot);

class CImageList {
public:
    CImageList() = default;
    ~CImageList() { DeleteImageList(); }
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
        m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
        return m_hImageList != nullptr;
    }
    BOOL DeleteImageList() {
        if (!m_hImageList) return FALSE;
        return ImageList_Destroy(std::exchange(m_hImageList, nullptr));
    }
    HIMAGELIST Detach() { return std::exchange(m_hImageList, nullptr); }
    int Add(HICON icon) { return ImageList_ReplaceIcon(m_hImageList, -1, icon); }
    // A bitmap whose pixels of maskColor become transparent.
    int Add(HBITMAP bitmap, COLORREF maskColor) {
        return ImageList_AddMasked(m_hImageList, bitmap, maskColor);
    }
    int Replace(int index, HICON icon) { return ImageList_ReplaceIcon(m_hImageList, index, icon); }
    BOOL Remove(int index) { return ImageList_Remove(m_hImageList, index); }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL Draw(HDC dc, int index, POINT pt, UINT style) {
        return ImageList_Draw(m_hImageList, index, dc, pt.x, pt.y, style);
    }
    HICON ExtractIcon(int index) { return ImageList_GetIcon(m_hImageList, index, ILD_NORMAL); }

    // Dragging (see ImageList_BeginDrag); the window forms take a window handle.
    BOOL BeginDrag(int index, POINT hotspot) {
        return ImageList_BeginDrag(m_hImageList, index, hotspot.x, hotspot.y);
    }
    static BOOL DragEnter(HWND lock, POINT pt) { return ImageList_DragEnter(lock, pt.x, pt.y); }
    static BOOL DragMove(POINT pt) { return ImageList_DragMove(pt.x, pt.y); }
    static BOOL DragShowNolock(BOOL show) { return ImageList_DragShowNolock(show); }
    static BOOL DragLeave(HWND lock) { return ImageList_DragLeave(lock); }
    static void EndDrag() { ImageList_EndDrag(); }
};

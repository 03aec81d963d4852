// The picture of the selected rows of a list view that a drag carries.
#include "contacts/RowsDragImage.h"

#include <algorithm>
#include <vector>

CImageList* CreateRowsDragImage(CListCtrl& list, POINT* pOrigin) {
    // The selected rows on the page, each drawn as the list draws its own drag picture, on
    // one black band of their union; green would be transparent.
    const int nTop = list.GetTopIndex();
    const int nEnd = std::min(list.GetItemCount(), nTop + list.GetCountPerPage());
    CRect rcUnion(0, 0, 0, 0);
    std::vector<int> rows;
    for (int i = std::max(0, nTop); i < nEnd; ++i) {
        if (!(list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED)) continue;
        CRect rc;
        if (!list.GetItemRect(i, &rc, LVIR_BOUNDS)) continue;
        rcUnion.UnionRect(&rcUnion, &rc);
        rows.push_back(i);
    }
    // No selected row on the page (scrolled away): no picture to drag.
    if (rows.empty() || rcUnion.IsRectEmpty()) return nullptr;

    CClientDC dcList(&list);
    CDC dcMem;
    CBitmap bmp;
    if (!dcMem.CreateCompatibleDC(&dcList) ||
        !bmp.CreateCompatibleBitmap(&dcList, rcUnion.Width(), rcUnion.Height()))
        return nullptr;
    CBitmap* pOld = dcMem.SelectObject(&bmp);
    dcMem.FillSolidRect(0, 0, rcUnion.Width(), rcUnion.Height(), RGB(0, 0, 0));
    for (int i : rows) {
        POINT ptRow{};
        CImageList* pRow = list.CreateDragImage(i, &ptRow);
        if (!pRow) continue;
        pRow->Draw(dcMem.GetSafeHdc(), 0, POINT{ptRow.x - rcUnion.left, ptRow.y - rcUnion.top},
                   ILD_TRANSPARENT);
        delete pRow;
    }
    dcMem.SelectObject(pOld);

    auto* pImage = new CImageList;
    if (!pImage->Create(rcUnion.Width(), rcUnion.Height(), ILC_COLOR24 | ILC_MASK, 0, 1) ||
        pImage->Add(static_cast<HBITMAP>(bmp.GetSafeHandle()), RGB(0, 255, 0)) < 0) {
        delete pImage;
        return nullptr;
    }
    if (pOrigin) *pOrigin = POINT{rcUnion.left, rcUnion.top};
    return pImage;
}

void StartRowsDrag(CWnd* pOwner, CListCtrl& list, CImageList* pImage, POINT origin,
                   POINT ptAction) {
    pImage->BeginDrag(0, POINT{ptAction.x - origin.x, ptAction.y - origin.y});
    CPoint ptScreen(ptAction);
    list.ClientToScreen(&ptScreen);
    CImageList::DragEnter(::GetDesktopWindow(), ptScreen);
    pOwner->SetCapture();
}

void FollowRowsDrag(CWnd* pOwner, CPoint point, HWND hListA, HWND hListB, HCURSOR hArrow,
                    HCURSOR hNoDrop) {
    CPoint pt = point;
    pOwner->ClientToScreen(&pt);
    CImageList::DragMove(pt);
    HWND hOver = ::WindowFromPoint(pt);
    ::SetCursor(hOver == hListA || hOver == hListB ? hArrow : hNoDrop);
}

HWND EndRowsDrag(CWnd* pOwner, CPoint point, CImageList*& pImage) {
    ::ReleaseCapture();
    CImageList::DragLeave(::GetDesktopWindow());
    CImageList::EndDrag();
    CPoint pt = point;
    pOwner->ClientToScreen(&pt);
    delete pImage;
    pImage = nullptr;
    return ::WindowFromPoint(pt);
}

// The picture of the selected rows of a list view that a drag carries.
#pragma once

#include "plat/window_classes.h"

// A new image list (the caller deletes it) whose image 0 shows the selected rows on the
// list's page, each as the list draws its own drag picture, on a black band of their
// union rectangle; *pOrigin takes the band's upper-left client point. NULL when no
// selected row is on the page.
CImageList* CreateRowsDragImage(CListCtrl& list, POINT* pOrigin);

// The steps of a drag of rows between two lists of a dialog (pOwner), the picture made by
// the caller (pImage, with its band origin). Start: the picture hangs where it was grabbed
// (the hot spot is the press point in it), shown on the desktop, the mouse captured.
void StartRowsDrag(CWnd* pOwner, CListCtrl& list, CImageList* pImage, POINT origin, POINT ptAction);
// Follows the mouse (a client point of pOwner); the arrow over either list, no-drop
// elsewhere.
void FollowRowsDrag(CWnd* pOwner, CPoint point, HWND hListA, HWND hListB, HCURSOR hArrow,
                    HCURSOR hNoDrop);
// Ends the drag: capture released, picture gone and deleted (pImage set to NULL); gives
// the window under the point.
HWND EndRowsDrag(CWnd* pOwner, CPoint point, CImageList*& pImage);

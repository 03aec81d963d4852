// The picture of the selected rows of a list view that a drag carries.
#pragma once

#include "plat/window_classes.h"

// A new image list (the caller deletes it) whose image 0 shows the selected rows on the
// list's page, each as the list draws its own drag picture, on a black band of their
// union rectangle; *pOrigin takes the band's upper-left client point. NULL when no
// selected row is on the page.
CImageList* CreateRowsDragImage(CListCtrl& list, POINT* pOrigin);

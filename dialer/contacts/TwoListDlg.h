// A dialog whose two list views trade rows by drag and drop: the drag in progress, its three
// mouse handlers and the copy of rows from one list to the other. The dialog maps the
// handlers it wants and says what a drop does.
#pragma once

#include "ui/DialogEx.h"

#include "plat/window_classes.h"

class CTwoListDlg : public CDialogEx {
public:
    // listA (control nIdA) and listB are members of the dialog; only kept here.
    CTwoListDlg(UINT nIDTemplate, CWnd* pParent, CListCtrl& listA, UINT nIdA, CListCtrl& listB);
    ~CTwoListDlg() override;

    // LVN_BEGINDRAG of either list: a drag of its selected rows, when it has some.
    afx_msg void OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    // Ends a drag; rows dropped on the other list go to DropRows.
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    // A drag of rows between the two lists is in progress.
    BOOL IsDragging() const { return m_pDragImage != nullptr; }

    // Clears the selection of to and puts the selected rows of from (three columns) at its
    // top, selected: with bMove every one, leaving from; else only the first, copied.
    static void CopySelectedRows(CListCtrl& from, CListCtrl& to, BOOL bMove);

protected:
    // The picture of the selected rows of list that the drag carries.
    CImageList* CreateDragImage(CListCtrl& list, POINT* pOrigin);
    // Rows of from were dropped on to.
    virtual void DropRows(CListCtrl& from, CListCtrl& to) = 0;
    // The cursors of a drag: an arrow over either list, no-drop elsewhere.
    void LoadDragCursors();

    CImageList* m_pDragImage;
    CListCtrl* m_pDragList;
    HCURSOR m_hArrow;
    HCURSOR m_hNoDrop;

    DECLARE_MESSAGE_MAP()

private:
    CListCtrl& m_listA;
    UINT m_nIdA;
    CListCtrl& m_listB;
};

// The drag of rows between the two lists of a dialog.
#include "contacts/TwoListDlg.h"

#include "contacts/RowsDragImage.h"

// Carries a row drag through its mouse messages, from list notification to drop. OnBeginDrag picks
// the source list and builds the picture, OnMouseMove follows the pointer, and OnLButtonUp tears
// the drag down before handing the two lists to DropRows. A non-null m_pDragImage marks the drag
// in progress, and the destructor frees a picture still held.
BEGIN_MESSAGE_MAP(CTwoListDlg, CDialogEx)
END_MESSAGE_MAP()

CTwoListDlg::CTwoListDlg(UINT nIDTemplate, CWnd* pParent, CListCtrl& listA, UINT nIdA,
                         CListCtrl& listB)
    : CDialogEx(nIDTemplate, pParent), m_pDragImage(nullptr), m_pDragList(nullptr),
      m_hArrow(nullptr), m_hNoDrop(nullptr), m_listA(listA), m_nIdA(nIdA), m_listB(listB) {}

CTwoListDlg::~CTwoListDlg() {
    // A drag cut short (the dialog ended with the button still down) takes its picture along.
    if (m_pDragImage) {
        CImageList::EndDrag();
        delete m_pDragImage;
    }
}

void CTwoListDlg::LoadDragCursors() {
    m_hArrow = ::LoadCursorA(nullptr, IDC_ARROW);
    m_hNoDrop = ::LoadCursorA(nullptr, IDC_NO);
}

CImageList* CTwoListDlg::CreateDragImage(CListCtrl& list, POINT* pOrigin) {
    return CreateRowsDragImage(list, pOrigin);
}

void CTwoListDlg::OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult) {
    *pResult = 0;
    auto* pView = reinterpret_cast<NMLISTVIEW*>(pNMHDR);
    // An id other than m_nIdA counts as list B, so handlers should be mapped for these two lists
    // alone.
    CListCtrl& list = pNMHDR->idFrom == m_nIdA ? m_listA : m_listB;
    if (list.GetSelectedCount() == 0 || m_pDragImage) return;
    POINT origin{};
    CImageList* pImage = CreateDragImage(list, &origin);
    if (!pImage) return;
    m_pDragImage = pImage;
    m_pDragList = &list;
    StartRowsDrag(this, list, m_pDragImage, origin, pView->ptAction);
}

void CTwoListDlg::OnMouseMove(UINT nFlags, CPoint point) {
    if (m_pDragImage)
        FollowRowsDrag(this, point, m_listA.m_hWnd, m_listB.m_hWnd, m_hArrow, m_hNoDrop);
    CDialogEx::OnMouseMove(nFlags, point);
}

void CTwoListDlg::OnLButtonUp(UINT nFlags, CPoint point) {
    if (m_pDragImage) {
        // EndRowsDrag deletes the picture and nulls m_pDragImage, so IsDragging() is already false
        // when DropRows runs.
        HWND hOver = EndRowsDrag(this, point, m_pDragImage);
        CListCtrl* pFrom = m_pDragList;
        m_pDragList = nullptr;
        if (pFrom == &m_listA && hOver == m_listB.m_hWnd)
            DropRows(m_listA, m_listB);
        else if (pFrom == &m_listB && hOver == m_listA.m_hWnd)
            DropRows(m_listB, m_listA);
    }
    CDialogEx::OnLButtonUp(nFlags, point);
}

void CTwoListDlg::CopySelectedRows(CListCtrl& from, CListCtrl& to, BOOL bMove) {
    for (int i = 0; i < to.GetItemCount(); ++i)
        to.SetItemState(i, 0, LVIS_SELECTED);
    int nRow;
    // The search restarts at -1 since each deletion shifts the rows below it. DeleteItem also ends
    // the loop by using up the selection. Inserting at 0 reverses an unsorted target: A then B
    // arrive as B, A.
    while ((nRow = from.GetNextItem(-1, LVNI_SELECTED)) >= 0) {
        int n = to.InsertItem(0, from.GetItemText(nRow, 0));
        to.SetItemText(n, 1, from.GetItemText(nRow, 1));
        to.SetItemText(n, 2, from.GetItemText(nRow, 2));
        to.SetItemState(n, LVIS_SELECTED, LVIS_SELECTED);
        if (!bMove) break;
        from.DeleteItem(nRow);
    }
}

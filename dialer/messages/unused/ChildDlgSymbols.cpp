// The symbol grid of the message box: one page of the special-character table on 40
// buttons, paged forward and back; a click posts the chosen symbol's command to the parent.
#include "messages/MsgTables.h"
#include "messages/unused/ChildDlgPages.h"

void CChildDlgPages::ShowSymbolGrid(int nCmdShow) {
    for (CBitmapButton& b : m_btnSymbol)
        if (b.m_hWnd) b.ShowWindow(nCmdShow);
    if (m_btnPrevPage.m_hWnd) m_btnPrevPage.ShowWindow(nCmdShow);
    if (m_btnNextPage.m_hWnd) m_btnNextPage.ShowWindow(nCmdShow);
    if (m_hWnd) Invalidate(TRUE);
}

void CChildDlgPages::FillSymbolPage() {
    for (int row = 0; row < kSymbolRows; ++row)
        for (int col = 0; col < kSymbolColumns; ++col) {
            CBitmapButton& b = m_btnSymbol[row * kSymbolColumns + col];
            if (b.m_hWnd)
                b.SetWindowText(g_strSpecialChars[m_nSymbolPage * kSymbolsPerPage +
                                                  row * kSymbolColumns + col]);
        }
}

void CChildDlgPages::PrevSymbolPage() {
    if (m_nSymbolPage <= 0) return;
    --m_nSymbolPage;
    FillSymbolPage();
}

void CChildDlgPages::NextSymbolPage() {
    if (m_nSymbolPage >= kSymbolPages - 1) return;
    ++m_nSymbolPage;
    FillSymbolPage();
}

void CChildDlgPages::OnSymbolClicked() {
    m_strSymbol.Empty();
    for (CBitmapButton& b : m_btnSymbol)
        if (b.m_hWnd && (b.GetState() & (BST_PUSHED | BST_FOCUS | BST_CHECKED)) == BST_FOCUS) {
            b.GetWindowText(m_strSymbol);
            break;
        }
    if (CWnd* pParent = GetParent()) pParent->PostMessage(WM_COMMAND, 1048, 0);
}

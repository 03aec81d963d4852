// Texts of the language module by number, and placing a dialog control.
#include "engine/ResString.h"

#include "plat/window_classes.h"

namespace {
// The previous text stays per thread: a worker's load never changes what the user
// interface thread gets back for a missing id, and no buffer is shared.
thread_local CString t_strLastResString;
} // namespace

CString LoadResString(UINT nID) {
    CString text;
    if (text.LoadString(nID)) t_strLastResString = text;
    return t_strLastResString;
}

BOOL MoveDlgItem(HWND hDlg, int nID, int x, int y, int cx, int cy) {
    HWND hItem = ::GetDlgItem(hDlg, nID);
    if (!hItem) return FALSE;
    return ::MoveWindow(hItem, x, y, cx, cy, TRUE);
}

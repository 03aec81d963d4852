// Texts of the language module by number, and placing a dialog control.
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

// String nID of the current resource module. When the module lacks it, the text this
// thread loaded last is returned again (empty when there was none).
CString LoadResString(UINT nID);

// Moves and sizes control nID of dialog hDlg to (x, y, cx, cy) in the dialog's client
// coordinates, repainting it. FALSE when the dialog has no such control.
BOOL MoveDlgItem(HWND hDlg, int nID, int x, int y, int cx, int cy);

// Dialogs from the templates of a resource module: modal (DialogBoxParamA: the owner is
// disabled for the run; loops nest; EndDialog also ends a dialog whose loop is not the
// innermost, that loop ending when control returns to it) and modeless (CreateDialogParamA).
// Dialog units convert to pixels with the template's font.
#pragma once

#include "plat/ui/controls.h"
#include "plat/ui/resources.h"

#include <functional>

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param);
inline INT_PTR DialogBoxA(HINSTANCE inst, LPCSTR templateName, HWND owner, DLGPROC proc) {
    return DialogBoxParamA(inst, templateName, owner, proc, 0);
}
HWND CreateDialogParamA(HINSTANCE inst, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param);
inline HWND CreateDialogA(HINSTANCE inst, LPCSTR templateName, HWND parent, DLGPROC proc) {
    return CreateDialogParamA(inst, templateName, parent, proc, 0);
}
BOOL EndDialog(HWND dlg, INT_PTR result);
BOOL IsDialogMessageA(HWND dlg, LPMSG msg);
#define IsDialogMessage IsDialogMessageA
LRESULT DefDlgProcA(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);
UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int max);
BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text);
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
BOOL CheckRadioButton(HWND dlg, int first, int last, int check);
LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL MapDialogRect(HWND dlg, LPRECT rect);
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
#define WM_NEXTDLGCTL 0x0028

namespace plat {
// Runs fn(hwnd) once for the next window the calling thread creates, right after the
// window exists and before WM_NCCREATE (the class library attaches its objects there).
void HookNextWindowCreate(std::function<void(HWND)> fn);
// The class library's dialogs: create from a template without a dialog procedure, and
// run the modal loop of a dialog (preTranslate sees each message first; true = eaten).
// The loop destroys the dialog at its end unless destroy is false.
HWND CreateDialogFromTemplate(HINSTANCE inst, LPCSTR templateName, HWND parent, bool modal);
INT_PTR RunModalLoop(HWND dlg, HWND owner, const std::function<bool(MSG&)>& preTranslate,
                     bool destroy = true);
bool DialogEnded(HWND dlg);
// True while a modal dialog or box of the calling thread other than except runs with wnd in
// its owner chain (wnd waits for it, so stays disabled).
bool ModalRunsOver(HWND wnd, HWND except = nullptr);
} // namespace plat

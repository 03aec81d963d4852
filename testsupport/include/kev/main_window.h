// The program's main window as window tests stand it in: a visible dialog-class popup
// titled "Kevlon" at the screen's origin, published as the application's main window.
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

namespace kev {

// Starts the window layer, creates wnd as the main window (cx by cy) and publishes it.
inline BOOL CreateMainWindow(CWnd& wnd, int cx = 400, int cy = 300) {
    plat::EnsureUiApplication();
    if (!wnd.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr))
        return FALSE;
    AfxSetMainWnd(&wnd);
    return TRUE;
}

// Withdraws wnd as the main window and destroys it.
inline void DestroyMainWindow(CWnd& wnd) {
    AfxSetMainWnd(nullptr);
    wnd.DestroyWindow();
}

} // namespace kev

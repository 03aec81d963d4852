// The top-level window that control tests put their controls in.
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <set>
#include <string>

namespace kev {

// Registers the window class `cls` with `proc`, once per process: the class table outlives
// a test. False when the class cannot be registered.
inline bool RegisterTestClass(const char* cls, WNDPROC proc = DefWindowProcA) {
    static std::set<std::string> registered;
    if (registered.count(cls)) return true;
    WNDCLASSA wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    if (!RegisterClassA(&wc)) return false;
    registered.insert(cls);
    return true;
}

// Starts the window layer, registers `cls` and creates a visible popup of cx by cy at the
// screen's origin. Null when the class or the window cannot be made.
inline HWND CreateParentWindow(const char* cls, WNDPROC proc = DefWindowProcA, int cx = 400,
                               int cy = 300) {
    plat::EnsureUiApplication();
    if (!RegisterTestClass(cls, proc)) return nullptr;
    return CreateWindowExA(0, cls, "p", WS_POPUP | WS_VISIBLE, 0, 0, cx, cy, nullptr, nullptr,
                           nullptr, nullptr);
}

} // namespace kev

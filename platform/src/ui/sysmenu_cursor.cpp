// System menus of top-level windows and the cursor set by a window answering WM_SETCURSOR.
#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/menus.h"
#include "plat/ui/messages.h"
#include "plat/ui/window.h"

#include <QCursor>
#include <QPixmap>

#include <map>
#include <mutex>

namespace plat::ui {

namespace {

// Keeps one system menu per window, made at the first request, and carries the cursor chosen
// during a WM_SETCURSOR exchange to the Qt widget. FaceMouse puts that message between
// BeginCursorQuery and EndCursorQuery; a SetCursor call made in between on the same thread is
// noted in thread-local state, and the last one goes to the widget. The menus and the current
// cursor are shared by all threads under g_lock, while the query state needs no lock.
std::mutex g_lock;
std::map<HWND, HMENU> g_systemMenus;
HCURSOR g_cursor = nullptr;
thread_local int t_query = 0;
thread_local HCURSOR t_queried = nullptr;

HMENU StandardSystemMenu() {
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
    AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
    AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    return m;
}

} // namespace

void BeginCursorQuery() {
    // Only the outermost query clears the noted cursor, so a nested one does not lose what was set
    // before it.
    if (t_query++ == 0) t_queried = nullptr;
}

void EndCursorQuery(QWidget* face, bool windowSetIt) {
    if (--t_query > 0 || !face) return;
    // A window that answered zero gets the widget's inherited cursor back, even if it called
    // SetCursor on the way.
    HCURSOR c = windowSetIt ? t_queried : nullptr;
    auto obj = c ? GetGdi(c) : nullptr;
    if (!obj) {
        face->unsetCursor();
    } else if (!obj->image.isNull()) {
        face->setCursor(QCursor(QPixmap::fromImage(obj->image), 0, 0));
    } else {
        face->setCursor(QCursor(obj->shape));
    }
}

} // namespace plat::ui

using namespace plat::ui;

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
    if (!IsWindow(hwnd) || (GetWindowLongA(hwnd, GWL_STYLE) & WS_SYSMENU) == 0) return nullptr;
    std::lock_guard<std::mutex> g(g_lock);
    // Menus of windows that are gone are dropped here.
    for (auto it = g_systemMenus.begin(); it != g_systemMenus.end();) {
        if (!IsWindow(it->first)) {
            DestroyMenu(it->second);
            it = g_systemMenus.erase(it);
        } else {
            ++it;
        }
    }
    auto it = g_systemMenus.find(hwnd);
    if (revert) {
        if (it != g_systemMenus.end()) {
            DestroyMenu(it->second);
            g_systemMenus.erase(it);
        }
        // Reverting only drops the stored menu; the next call without revert builds a fresh one.
        return nullptr;
    }
    if (it != g_systemMenus.end()) return it->second;
    return g_systemMenus[hwnd] = StandardSystemMenu();
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> g(g_lock);
    HCURSOR previous = g_cursor;
    g_cursor = cursor;
    if (t_query > 0) t_queried = cursor;
    return previous;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_cursor;
}

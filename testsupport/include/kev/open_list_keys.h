// A key pressed in a combo's open list, as a person presses it, inside a running dialog.
#pragma once

#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>

#include <functional>

namespace kev {

// Drops the list of combo, moves its highlight to row, presses key (Qt::Key_Escape or
// Qt::Key_Return) in it, and runs then once every message the key queued has been handled
// (a message posted after them).
inline void KeyInOpenList(HWND combo, int row, int key, std::function<void()> then) {
    static std::function<void()> s_then;
    static const char* kCls = "KevOpenListProbe";
    RegisterTestClass(kCls, [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (m == WM_USER + 77) {
            auto fn = std::move(s_then);
            s_then = nullptr;
            DestroyWindow(h);
            if (fn) fn();
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    });
    SendMessageA(combo, CB_SHOWDROPDOWN, TRUE, 0);
    auto* q = plat::WidgetOf(combo)->findChild<QComboBox*>();
    QAbstractItemView* view = q->view();
    view->setCurrentIndex(view->model()->index(row, 0));
    const QString text = key == Qt::Key_Return ? "\r" : "\x1b";
    // As the toolkit delivers a key: its shortcut check first, then the press.
    QKeyEvent over(QEvent::ShortcutOverride, key, Qt::NoModifier, text);
    over.ignore();
    QApplication::sendEvent(view, &over);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(view, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(view, &release);
    s_then = std::move(then);
    HWND probe =
        CreateWindowExA(0, kCls, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(probe, WM_USER + 77, 0, 0);
}

} // namespace kev

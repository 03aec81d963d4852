// Window state: visibility, enabling, position and z-order, activation, focus and
// capture; window text; geometry and coordinates; painting requests.
#include "platform/src/ui/window_table.h"

#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_face.h"
#include "platform/src/ui/window_order.h"

#include "plat/clock.h"
#include "plat/ui/gdi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>

using namespace plat::ui;

// ---- state -------------------------------------------------------------------------------

BOOL IsWindowVisible(HWND hwnd) {
    // The answer covers the whole parent chain: one hidden ancestor makes every window below it
    // count as hidden, even when its own WS_VISIBLE bit is set.
    if (hwnd == kDesktop) return TRUE;
    std::lock_guard lk(WmLock());
    while (hwnd) {
        auto it = T().wins.find(hwnd);
        if (it == T().wins.end()) return FALSE;
        if (!(it->second->style & WS_VISIBLE)) return FALSE;
        // Only a child goes on to its parent. For a top-level window the walk ends here, so a
        // hidden owner makes no difference.
        hwnd = (it->second->style & WS_CHILD) ? it->second->parent : nullptr;
    }
    return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    // Only the window's own bit is read; a disabled parent does not make its children report
    // disabled.
    std::lock_guard lk(WmLock());
    return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    if (!parent || !hwnd) return FALSE;
    std::lock_guard lk(WmLock());
    auto it = T().wins.find(hwnd);
    // The climb goes through parents, not owners, and never compares hwnd itself. That is why
    // callers that clear the focus test q->focus == hwnd beside IsChild.
    while (it != T().wins.end() && (it->second->style & WS_CHILD)) {
        HWND p = it->second->parent;
        if (p == parent) return TRUE;
        it = T().wins.find(p);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    // Reads the flag that ShowWindow and FaceMinimized keep; the face itself is not asked, so any
    // thread may call this.
    auto w = GetWin(hwnd);
    return w && w->minimized;
}
BOOL IsZoomed(HWND hwnd) {
    auto w = GetWin(hwnd);
    return w && w->maximized;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    // The rest touches the face and the queue, so a call from another thread is run again on the
    // window's own thread and its result passed back.
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(EnableWindow(hwnd, enable)); }));
    bool wasDisabled;
    {
        std::lock_guard lk(WmLock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // The result is the earlier disabled state, not success. Enabling an enabled window compares
    // false with false and disabling a disabled one true with true: both leave here without a
    // message or a new order.
    if (wasDisabled == !enable) return wasDisabled;
    if (HasFaceThread(w)) w->face->setEnabled(enable != FALSE);
    // Enabling passes giveBack, so a dialog whose inner box has just ended comes to the front and
    // takes the activation. Disabling passes false: the window is then treated like one that just
    // rose, and a modal window waiting over it goes above it again.
    if (HasFaceThread(w) && !(w->style & WS_CHILD) && IsWindowVisible(hwnd))
        ArrangeWindowOrder(hwnd, enable != FALSE);
    // A disabled window may not keep the keyboard or the mouse, nor may the focus stay on one of
    // its children. Both are taken away before WM_ENABLE, so the handler already finds them gone.
    if (!enable) {
        auto q = w->queue;
        if (q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus)))
            SetFocusInternal(q, nullptr, false);
        if (q->capture == hwnd) ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }));
    bool wasVisible;
    {
        std::lock_guard lk(WmLock());
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    bool show = cmd != SW_HIDE;
    // Sent before the style bit changes, so the handler still sees the old visibility, and only
    // when the visibility really flips.
    if (show != wasVisible) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The WM_SHOWWINDOW handler may have destroyed the window; the face must not be touched then.
    if (!IsWindow(hwnd)) return wasVisible;
    {
        std::lock_guard lk(WmLock());
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    bool activate = show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                    cmd != SW_SHOWMINNOACTIVE && !(w->style & WS_CHILD) &&
                    !(w->exStyle & WS_EX_NOACTIVATE);
    bool wasMin = w->minimized;
    // The minimised flag is worked out anew from each command, while the maximised one stays until
    // SW_RESTORE or SW_SHOWNORMAL. Maximise, minimise, then SW_SHOW: minimized becomes false,
    // maximized is still true, and the face opens maximised.
    w->minimized = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
    if (cmd == SW_MAXIMIZE) w->maximized = true;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->maximized = false;
    if (HasFaceThread(w)) {
        QWidget* f = w->face;
        // A window shown disabled or blocked by a box opens behind the modal window: the
        // desktop does not activate it, which would raise it.
        QWidget* qtModal = QApplication::activeModalWidget();
        const bool blocked =
            (w->style & WS_DISABLED) || (qtModal && qtModal != f && !qtModal->isAncestorOf(f));
        const bool faceActivates = activate && !blocked;
        // Qt reads this attribute when the widget is shown, so it has to be set before any of the
        // show calls below. It is written on each call, or an earlier show without activation
        // would still hold for this one.
        f->setAttribute(Qt::WA_ShowWithoutActivating, !faceActivates);
        if (!show) {
            f->hide();
        } else if (w->minimized && !(w->style & WS_CHILD)) {
            f->showMinimized();
        } else if (w->maximized && !(w->style & WS_CHILD)) {
            f->showMaximized();
        } else {
            // show() alone keeps a minimised or maximised state left on the face, so that state is
            // cleared first.
            if (!(w->style & WS_CHILD) &&
                (f->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
                f->showNormal();
            if (!(w->style & WS_CHILD)) ArrangeWindowOrder(); // its place before it maps
            f->show();
            if (!(w->style & WS_CHILD)) {
                if (QGuiApplication::platformName() != "offscreen") f->raise();
                if (faceActivates) f->activateWindow();
            }
        }
    }
    if (!show) {
        auto q = w->queue;
        if (q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus)))
            SetFocusInternal(q, nullptr, false);
        // The model forgets the hidden window here, so the next SetActiveWindow finds no old
        // window and sends no WA_INACTIVE for it.
        if (q->active == hwnd) q->active = nullptr;
    } else if (activate) {
        std::lock_guard lk(WmLock());
        PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
        w->queue->active = hwnd;
    }
    // The earlier call set the place before mapping; this one follows the raise. With hwnd passed,
    // a waiting modal window goes back over what was just shown; after a hide there is nothing to
    // go over, so the order is only applied again.
    if (!(w->style & WS_CHILD) && HasFaceThread(w)) ArrangeWindowOrder(show ? hwnd : nullptr);
    if (w->minimized != wasMin) SendSizeMove(hwnd, false, true);
    return wasVisible;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(RunOnOwner(hwnd, [=] {
            return static_cast<LRESULT>(SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags));
        }));
    bool moved = false, sized = false;
    {
        std::lock_guard lk(WmLock());
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE) && (r.left != x || r.top != y)) {
            // The far edges move by the difference while left and top still hold the old values;
            // set first, they would make the difference zero. {10,20,110,70} moved to 30,25
            // becomes {30,25,130,75}, still 100 by 50.
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
            moved = true;
        }
        if (!(flags & SWP_NOSIZE) && (r.right - r.left != cx || r.bottom - r.top != cy)) {
            // The size counts from the corner that may just have moved, and a negative width or
            // height is stored as 0, so right never falls left of left.
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
            sized = true;
        }
        w->rect = r;
    }
    // The rectangle is already stored, so when the face reports the same geometry back,
    // FaceGeometryChanged finds no difference and sends no second set of messages.
    if (moved || sized) ApplyGeometry(w);
    if (!(flags & SWP_NOZORDER)) {
        bool top = !(w->style & WS_CHILD);
        bool flagsChanged = false;
        {
            std::lock_guard lk(WmLock());
            // The topmost bit is settled before the list is touched, because PlaceTopLevel is
            // given that bit. HWND_TOP leaves it as it is.
            if (insertAfter == HWND_TOPMOST && !(w->exStyle & WS_EX_TOPMOST)) {
                w->exStyle |= WS_EX_TOPMOST;
                flagsChanged = true;
            } else if (insertAfter == HWND_NOTOPMOST && (w->exStyle & WS_EX_TOPMOST)) {
                w->exStyle &= ~WS_EX_TOPMOST;
                flagsChanged = true;
            }
            if (top) {
                // The front of the list is the top of the stack. Putting A behind B turns {A,B,C}
                // into {B,A,C}. An insertAfter that is no special value and not in the list leaves
                // the order alone.
                auto& v = T().topLevels;
                if (insertAfter == HWND_BOTTOM) {
                    std::erase(v, hwnd);
                    v.push_back(hwnd);
                } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
                           insertAfter == HWND_NOTOPMOST) {
                    PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
                } else if (std::find(v.begin(), v.end(), insertAfter) != v.end()) {
                    std::erase(v, hwnd);
                    v.insert(std::find(v.begin(), v.end(), insertAfter) + 1, hwnd);
                }
            } else if (w->parent) {
                // The count test comes first because operator[] on the map would add an empty
                // entry for a parent that is no longer there.
                auto pw = T().wins.count(w->parent) ? T().wins[w->parent] : nullptr;
                if (pw) {
                    // Siblings are kept top first as well. Whatever is neither HWND_BOTTOM nor a
                    // sibling, HWND_TOP included, puts the child at the front.
                    auto& v = pw->children;
                    std::erase(v, hwnd);
                    if (insertAfter == HWND_BOTTOM)
                        v.push_back(hwnd);
                    else if (std::find(v.begin(), v.end(), insertAfter) != v.end())
                        v.insert(std::find(v.begin(), v.end(), insertAfter) + 1, hwnd);
                    else
                        v.insert(v.begin(), hwnd);
                }
            }
        }
        if (flagsChanged) SyncFaceFlags(w);
        if (HasFaceThread(w)) {
            if (insertAfter == HWND_BOTTOM)
                w->face->lower();
            else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
                     insertAfter == HWND_NOTOPMOST)
                w->face->raise();
            // A window sent to the bottom or not visible has not risen over anything, so nullptr
            // is passed and the waiting modal window is neither raised nor activated on its
            // account.
            if (top)
                ArrangeWindowOrder(insertAfter != HWND_BOTTOM && IsWindowVisible(hwnd) ? hwnd
                                                                                       : nullptr);
        }
    }
    // Showing comes after the new rectangle and place are set, so the window does not appear at
    // its old position first.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved || sized) {
        // Filled from the stored rectangle, not from the arguments: under SWP_NOSIZE or SWP_NOMOVE
        // the caller's numbers mean nothing, and the handler still gets the real ones.
        WINDOWPOS wp{hwnd,
                     insertAfter,
                     w->rect.left,
                     w->rect.top,
                     w->rect.right - w->rect.left,
                     w->rect.bottom - w->rect.top,
                     flags};
        SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        SendSizeMove(hwnd, moved, sized);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    // SWP_NOZORDER is what makes the nullptr harmless; without it the value would be read as
    // HWND_TOP and the window would rise.
    BOOL ok = SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return ok;
}

BOOL BringWindowToTop(HWND hwnd) {
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    // TRUE means the handle was valid, not that the window ended in front: the order is arranged
    // again on the way, which can put a waiting modal window back above it.
    BringWindowToTop(hwnd);
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow() {
    // Takes the UI thread's queue whatever thread asks, while GetActiveWindow answers for the
    // calling thread's own queue.
    auto q = UiQueue();
    return q ? q->active : nullptr;
}

HWND GetActiveWindow() {
    return CurrentQueue()->active;
}

HWND SetActiveWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    if (!OnOwnerThread(w))
        return reinterpret_cast<HWND>(
            RunOnOwner(hwnd, [=] { return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd)); }));
    auto q = w->queue;
    // Activation belongs to top-level windows, so a child's handle activates its root.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    HWND old = q->active;
    // Nothing happens for a root already active in the model, not even on the desktop.
    // BringBackWaitingModal and FaceActivated therefore activate the face themselves where that
    // matters.
    if (old == root) return old;
    // Set before the messages, so handlers see the new state. When the desktop then reports the
    // change, FaceActivated finds the root already active and the old window no longer so, and
    // sends neither message twice.
    q->active = root;
    if (old && IsWindow(old))
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
    SendMessageA(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // Looked up again because either WM_ACTIVATE handler may have destroyed the root.
    auto rw = GetWin(root);
    if (rw && HasFaceThread(rw)) {
        // A window a box blocks is not activated on the desktop, which would raise it over
        // the box.
        QWidget* qtModal = QApplication::activeModalWidget();
        QWidget* f = rw->face;
        if (!qtModal || qtModal == f || qtModal->isAncestorOf(f)) f->activateWindow();
        ArrangeWindowOrder(root);
    }
    return old;
}

HWND SetFocus(HWND hwnd) {
    auto q = CurrentQueue();
    if (hwnd) {
        auto w = GetWin(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (!OnOwnerThread(w))
            return reinterpret_cast<HWND>(
                RunOnOwner(hwnd, [=] { return reinterpret_cast<LRESULT>(SetFocus(hwnd)); }));
    }
    HWND old = q->focus;
    // A null hwnd passes the checks above and clears the focus of the calling thread's queue.
    SetFocusInternal(q, hwnd, false);
    return old;
}

HWND GetFocus() {
    return CurrentQueue()->focus;
}

namespace plat::ui {
// The face saw Qt focus arrive on a window: keep the model and send the messages.
void FaceGotFocus(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return;
    // The true tells that the focus came from Qt; SetFocus, EnableWindow and ShowWindow pass false
    // for a change made by the program.
    SetFocusInternal(w->queue, hwnd, true);
}
// The visible, enabled top-level window nearest the top that hwnd owns, directly or through
// other owned windows: the modal dialog or box that disabled it. nullptr when none.
static HWND EnabledPopupOf(HWND hwnd) {
    std::lock_guard lk(WmLock());
    // The list runs from the top down, so the first match is the nearest to the top. With a box
    // owned by dialog D and D owned by hwnd, the box's walk passes D, reaches hwnd, and the box is
    // returned.
    for (HWND h : T().topLevels) {
        auto it = T().wins.find(h);
        if (h == hwnd || it == T().wins.end()) continue;
        if (!(it->second->style & WS_VISIBLE) || (it->second->style & WS_DISABLED)) continue;
        HWND o = it->second->owner;
        // The limit ends the walk should the owners form a loop.
        for (int depth = 0; o && depth < 32; ++depth) {
            if (o == hwnd) return h;
            auto oi = T().wins.find(o);
            o = oi == T().wins.end() ? nullptr : oi->second->owner;
        }
    }
    return nullptr;
}
void FaceActivated(HWND hwnd, bool active) {
    auto w = GetWin(hwnd);
    if (!w) return;
    auto q = w->queue;
    if (active) {
        // A disabled window takes no activation: the modal window waiting for an answer
        // goes above it again and keeps the keyboard, else the popup that disabled it.
        if (!IsWindowEnabled(hwnd)) {
            // False means that no modal window waits or that hwnd is one of its own; only then is
            // an owned popup looked for.
            if (BringBackWaitingModal(hwnd)) return;
            if (HWND popup = EnabledPopupOf(hwnd)) {
                auto pw = GetWin(popup);
                // SetActiveWindow returns at once for a popup the model already holds as active,
                // yet the desktop has just activated another window, so the face is activated
                // directly in that case.
                if (q->active != popup)
                    SetActiveWindow(popup);
                else if (pw && HasFaceThread(pw))
                    pw->face->activateWindow();
                return;
            }
            return;
        }
        // Raised by the desktop (a click): the modal window waiting for an answer goes above
        // it again unless it is one of its own.
        ArrangeWindowOrder(hwnd);
        // Already active means the program made the change through SetActiveWindow or ShowWindow
        // and the desktop is only confirming it. The handle is tested before any state is written.
        if (q->active == hwnd || !IsWindow(hwnd)) return;
        HWND old = q->active;
        q->active = hwnd;
        {
            std::lock_guard lk(WmLock());
            // The desktop has raised the window, so the model's list follows, within the topmost
            // or the ordinary group.
            PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
        }
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    } else if (q->active == hwnd) {
        SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    }
}
// The face was moved or resized by the desktop or the person.
void FaceGeometryChanged(HWND hwnd, const QRect& g) {
    auto w = GetWin(hwnd);
    if (!w) return;
    bool moved, sized;
    {
        std::lock_guard lk(WmLock());
        // Right and bottom lie one past the last pixel: x 10 and width 100 give right 110, where
        // QRect::right() would give 109.
        RECT r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        // Both comparisons need the old rectangle, so they come before it is overwritten.
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
    }
    if (moved || sized) SendSizeMove(hwnd, moved, sized);
}
void FaceMinimized(HWND hwnd, bool minimized, bool maximized) {
    auto w = GetWin(hwnd);
    // ShowWindow sets both flags before it calls the face, so the face's report of that same
    // change ends here and the size message goes out only once.
    if (!w || (w->minimized == minimized && w->maximized == maximized)) return;
    w->minimized = minimized;
    w->maximized = maximized;
    SendSizeMove(hwnd, false, true);
}
} // namespace plat::ui

HWND SetCapture(HWND hwnd) {
    auto q = CurrentQueue();
    HWND old = q->capture;
    auto w = GetWin(hwnd);
    // An unknown handle leaves the present capture as it is.
    if (!w) return old;
    // Stored before WM_CAPTURECHANGED goes out, so the window losing the mouse already sees the
    // new holder from GetCapture.
    q->capture = hwnd;
    if (old && old != hwnd && IsWindow(old))
        SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    if (HasFaceThread(w)) w->face->grabMouse();
    return old;
}

BOOL ReleaseCapture() {
    auto q = CurrentQueue();
    HWND old = q->capture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds no holder and
    // the calls do not go round in a circle.
    q->capture = nullptr;
    if (old) {
        auto w = GetWin(old);
        if (w && HasFaceThread(w)) w->face->releaseMouse();
        if (IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    return CurrentQueue()->capture;
}

// ---- text --------------------------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text goes through the window procedure, so a control can act on it. A null pointer is
    // replaced, so that the handler is not handed one.
    return static_cast<BOOL>(
        SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int max) {
    auto w = GetWin(hwnd);
    if (!w || !buf || max <= 0) {
        if (buf && max > 0) buf[0] = 0;
        return 0;
    }
    // On its own thread the window answers WM_GETTEXT itself. From another thread the stored text
    // is copied under the lock instead, without waiting for the owner.
    if (OnOwnerThread(w))
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max),
                                             reinterpret_cast<LPARAM>(buf)));
    std::lock_guard lk(WmLock());
    // One place is kept for the terminator: 8 characters with max 5 give n = 4, and buf[4] gets
    // the zero. The result does not count the terminator.
    int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
    std::memcpy(buf, w->text.data(), static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}

int GetWindowTextLengthA(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    // Same split as in GetWindowTextA. A buffer for the text needs one more than this length.
    if (OnOwnerThread(w)) return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard lk(WmLock());
    return static_cast<int>(w->text.size());
}

// ---- geometry ----------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (hwnd == kDesktop) {
        *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRect(w);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    RECT r;
    // Frames lie outside the window's rectangle, so the client area is all of it, moved to the
    // origin: {100,50,400,250} gives {0,0,300,200}.
    if (!GetWindowRect(hwnd, &r)) return FALSE;
    *rect = {0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    // The client origin is the window's own top left corner: in a window at 100,50 the point 5,7
    // becomes 105,57.
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    pt->x -= r.left;
    pt->y -= r.top;
    return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    // A null window stands for the screen, whose origin is 0,0. An unknown handle comes to the
    // same, since GetWindowRect leaves the rectangle untouched when it fails.
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    if (from) GetWindowRect(from, &a);
    if (to) GetWindowRect(to, &b);
    // From a window at 100,50 to one at 30,20 the shift is 70,30, so the point 5,5 becomes 75,35.
    LONG dx = a.left - b.left, dy = a.top - b.top;
    for (UINT i = 0; i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    // The shift is packed with dx in the low word and dy in the high one, each cut to 16 bits. Two
    // windows with the same origin return 0, which is no failure here.
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// The desktop draws frames and captions outside the window's rectangle: nothing to add.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
    return rect ? TRUE : FALSE;
}
BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL) {
    return rect ? TRUE : FALSE;
}

// ---- painting requests ---------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    // A guarded pointer, because a queued update can run after the face is gone; the test inside
    // the lambda then drops it.
    QPointer<QWidget> face = w->face;
    if (!face) return TRUE;
    QRect qr =
        rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
             : QRect();
    auto apply = [face, qr] {
        if (!face) return;
        // The default QRect made for a null rect is the mark for the whole face.
        if (qr.isNull())
            face->update();
        else
            face->update(qr);
    };
    // Widgets may only be touched on the UI thread. Other threads queue the update and return
    // before it has been made.
    if (plat::IsUiThread())
        apply();
    else
        QMetaObject::invokeMethod(face.data(), apply, Qt::QueuedConnection);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    // Qt keeps its own record of what needs painting, so nothing is taken out of it; the result
    // only says whether the handle is known.
    return IsWindow(hwnd);
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(UpdateWindow(hwnd)); }));
    // repaint() paints within this call, where update() would wait for the event loop.
    if (HasFaceThread(w) && w->face->isVisible()) w->face->repaint();
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    if (!hwnd) return FALSE;
    // Marking comes before painting. The region parameter is not used; only rect narrows the area.
    if (flags & (RDW_INVALIDATE | RDW_ERASE | RDW_FRAME))
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
    return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL) {
    auto w = GetWin(hwnd);
    // The alert works on a widget, so it is made only on the window's own thread. The result tells
    // whether the handle is known, not whether anything flashed.
    if (w && HasFaceThread(w) && OnOwnerThread(w)) QApplication::alert(w->face);
    return w ? TRUE : FALSE;
}

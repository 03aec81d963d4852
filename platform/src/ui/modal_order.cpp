// The order of modal windows: a modal window stays above the windows it disables, a topmost
// one among them included, and a disabled window that shows while a modal window runs opens
// behind it.
#include "platform/src/ui/window_table.h"

#include <QApplication>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace plat::ui {

namespace {

thread_local std::vector<HWND> t_modals; // running modal dialogs, outermost first

bool IsTopmostShown(HWND h) {
    auto w = GetWin(h);
    if (!w) return false;
    std::lock_guard lk(WmLock());
    return (w->style & WS_VISIBLE) && (w->exStyle & WS_EX_TOPMOST) && !(w->style & WS_CHILD);
}

// Makes a modal face stay on top for as long as it lives, without showing it again.
void StayOnTop(QWidget* face) {
    if (!face) return;
    if (face->isVisible() && face->windowHandle()) {
        QWindow* wh = face->windowHandle();
        if (!(wh->flags() & Qt::WindowStaysOnTopHint))
            wh->setFlags(wh->flags() | Qt::WindowStaysOnTopHint);
    } else if (!(face->windowFlags() & Qt::WindowStaysOnTopHint)) {
        face->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
}

// Blocked by a modal window: disabled, or outside the modal widget of the toolkit. (A window
// whose owner is disabled is not disabled itself.)
bool Blocked(HWND h) {
    if (!IsWindowEnabled(h)) return true;
    QWidget* modal = QApplication::activeModalWidget();
    QWidget* face = WidgetOf(h);
    return modal && face && modal != face && !modal->isAncestorOf(face);
}

} // namespace

void NoteModalLoop(HWND dlg, bool running) {
    if (running)
        t_modals.push_back(dlg);
    else
        t_modals.erase(std::remove(t_modals.begin(), t_modals.end(), dlg), t_modals.end());
}

bool TopmostWindowShown() {
    std::vector<HWND> tops;
    {
        std::lock_guard lk(WmLock());
        tops = T().topLevels;
    }
    return std::any_of(tops.begin(), tops.end(), IsTopmostShown);
}

void PrepareModalFace(QWidget* face) {
    if (TopmostWindowShown()) StayOnTop(face);
}

void KeepAboveOwner(QWidget* face, HWND owner) {
    QWidget* of = owner ? WidgetOf(GetAncestor(owner, GA_ROOT)) : nullptr;
    if (!face || !of || !face->isWindow()) return;
    // The desktop keeps a window above the one it is transient for, whatever the focus.
    face->winId();
    of->winId();
    QWindow* wh = face->windowHandle();
    QWindow* oh = of->window()->windowHandle();
    if (wh && oh && wh != oh && wh->transientParent() != oh) wh->setTransientParent(oh);
}

void KeepModalsAbove(HWND shown) {
    QWidget* qtModal = QApplication::activeModalWidget();
    if (t_modals.empty() && !qtModal) return;
    if (std::find(t_modals.begin(), t_modals.end(), shown) != t_modals.end()) return;
    if (!Blocked(shown)) return;
    const bool topmost = IsTopmostShown(shown);
    // Only the innermost modal window goes above: it is the one waiting for an answer, and it
    // covers the modal windows it disables. An outer one made topmost here would stay so for
    // its whole life (the main dialog for the program's) and cover every later window.
    if (qtModal) {
        if (qtModal == WidgetOf(shown)) return;
        if (topmost) StayOnTop(qtModal);
        qtModal->raise();
        qtModal->activateWindow();
        return;
    }
    HWND d = t_modals.back();
    auto w = GetWin(d);
    if (!w || !IsWindowVisible(d)) return;
    {
        std::lock_guard lk(WmLock());
        PlaceTopLevel(d, topmost || (w->exStyle & WS_EX_TOPMOST));
    }
    if (!HasFaceThread(w)) return;
    if (topmost) StayOnTop(w->face);
    w->face->raise();
}

} // namespace plat::ui

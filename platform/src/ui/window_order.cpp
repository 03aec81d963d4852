// The order of top-level windows: the model (ArrangeOrder) and the one place that applies it
// to the faces, so to the desktop's stacking.
#include "platform/src/ui/window_order.h"

#include "plat/ui/dialogs.h"
#include "platform/src/ui/window_table.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace plat::ui {

namespace {

constexpr int kMaxChain = 64; // owner chains longer than this are cut (a loop)

const OrderNode* Find(const std::vector<OrderNode>& nodes, HWND h) {
    for (const auto& n : nodes)
        if (n.hwnd == h) return &n;
    return nullptr;
}

// True when of is h or in h's owner chain.
bool InChain(const std::vector<OrderNode>& nodes, HWND h, HWND of) {
    for (int i = 0; h && i < kMaxChain; ++i) {
        if (h == of) return true;
        const OrderNode* n = Find(nodes, h);
        h = n ? n->owner : nullptr;
    }
    return false;
}

// A running modal window waits for an answer when it blocks something: a box, a dialog
// whose run disables its owner, or one run inside another's run. The program's own main
// dialog, the outermost run, blocks nothing.
bool Waits(const OrderNode& n) {
    return n.modal > 1 || (n.modal > 0 && (n.owner || n.box));
}

bool Above(const std::vector<OrderNode>& nodes, const OrderNode& n, HWND lifted) {
    const OrderNode* at = &n;
    for (int i = 0; at && i < kMaxChain; ++i) {
        if (!at->visible) return false;
        if (at->topmost || at->hwnd == lifted) return true;
        at = at->owner ? Find(nodes, at->owner) : nullptr;
    }
    return false;
}

} // namespace

HWND InnermostEnabledModal(const std::vector<OrderNode>& nodes) {
    const OrderNode* inner = nullptr;
    for (const auto& n : nodes)
        if (Waits(n) && n.visible && n.enabled && (!inner || n.modal > inner->modal)) inner = &n;
    return inner ? inner->hwnd : nullptr;
}

std::vector<OrderPlace> ArrangeOrder(const std::vector<OrderNode>& nodes) {
    // The innermost modal window goes on top while a topmost window not its own is up.
    HWND inner = InnermostEnabledModal(nodes);
    HWND lifted = nullptr;
    if (inner)
        for (const auto& n : nodes)
            if (n.visible && n.topmost && !n.tool && !InChain(nodes, n.hwnd, inner)) lifted = inner;
    std::vector<OrderPlace> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) {
        OrderPlace p;
        p.hwnd = n.hwnd;
        p.transientFor = n.owner && Find(nodes, n.owner) ? n.owner : nullptr;
        p.above = Above(nodes, n, lifted);
        p.yields = lifted && p.above && n.visible && !n.tool && !InChain(nodes, n.hwnd, lifted) &&
                   !InChain(nodes, lifted, n.hwnd);
        out.push_back(p);
    }
    return out;
}

HWND ModalOwnerAmong(const std::vector<OrderNode>& nodes, HWND owner) {
    const OrderNode* o = Find(nodes, owner);
    if (!o || o->enabled) return owner;
    const OrderNode* best = nullptr;
    for (const auto& n : nodes)
        if (n.modal && n.visible && n.hwnd != owner && InChain(nodes, n.hwnd, owner) &&
            (!best || n.modal > best->modal))
            best = &n;
    return best ? best->hwnd : owner;
}

namespace {

struct ModalRun {
    HWND hwnd = nullptr;
    QPointer<QWidget> face; // a box's toolkit face; null for a dialog (its window's face)
    bool box = false;
    bool topmost = false;
};
thread_local std::vector<ModalRun> t_modals; // outermost first

struct Gathered {
    std::vector<OrderNode> nodes;
    std::vector<QPointer<QWidget>> faces; // beside the nodes
    std::vector<std::string> titles;
};

Gathered Gather() {
    Gathered g;
    std::vector<HWND> tops;
    {
        std::lock_guard lk(WmLock());
        tops = T().topLevels;
    }
    QWidget* qtModal = QApplication::activeModalWidget();
    for (HWND h : tops) {
        auto w = GetWin(h);
        if (!w || !HasFaceThread(w)) continue;
        OrderNode n;
        n.hwnd = h;
        QPointer<QWidget> face = w->face;
        auto run = std::find_if(t_modals.begin(), t_modals.end(),
                                [h](const ModalRun& m) { return m.hwnd == h; });
        {
            std::lock_guard lk(WmLock());
            n.owner = w->owner;
            n.visible = (w->style & WS_VISIBLE) != 0;
            n.enabled = !(w->style & WS_DISABLED);
            n.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
            n.tool = (w->exStyle & WS_EX_TOOLWINDOW) != 0;
            g.titles.push_back(w->text);
        }
        if (run != t_modals.end()) {
            n.modal = static_cast<int>(run - t_modals.begin()) + 1;
            if (run->box) {
                n.box = true;
                face = run->face;
                n.visible = face != nullptr; // shown for as long as it runs
                n.enabled = true;
                n.topmost = run->topmost;
            }
        }
        if (face && qtModal && qtModal != face && !qtModal->isAncestorOf(face)) n.enabled = false;
        g.nodes.push_back(n);
        g.faces.push_back(face);
    }
    return g;
}

void Apply(QWidget* f, QWidget* ownerFace, bool above, bool visible) {
    if (!f || !f->isWindow()) return;
    if (visible && ownerFace && ownerFace->window() != f) {
        // The desktop keeps a window above the one it is transient for, whatever the focus.
        f->winId();
        ownerFace->window()->winId();
        QWindow* wh = f->windowHandle();
        QWindow* oh = ownerFace->window()->windowHandle();
        if (wh && oh && wh->transientParent() != oh) wh->setTransientParent(oh);
    }
    const Qt::WindowFlags fl = f->windowFlags();
    if (bool(fl & Qt::WindowStaysOnTopHint) != above)
        f->overrideWindowFlags(fl ^ Qt::WindowStaysOnTopHint); // no new native window
    if (QWindow* wh = f->windowHandle())
        if (bool(wh->flags() & Qt::WindowStaysOnTopHint) != above)
            wh->setFlags(wh->flags() ^ Qt::WindowStaysOnTopHint);
}

int t_arranging = 0;

// Sees a running box minimised by the desktop (with its owner) and arranges the order again.
class MinimiseWatch : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::WindowStateChange) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->isMinimized()) QTimer::singleShot(0, w, [] { ArrangeWindowOrder(); });
        }
        return QObject::eventFilter(o, e);
    }
};
thread_local MinimiseWatch t_minimiseWatch;

} // namespace

void NoteModalLoop(HWND dlg, bool running) {
    std::erase_if(t_modals, [dlg](const ModalRun& m) { return m.hwnd == dlg; });
    if (running) t_modals.push_back({dlg, nullptr, false, false});
    ArrangeWindowOrder();
}

void NoteModalBox(HWND handle, QWidget* face, bool topmost, bool running) {
    std::erase_if(t_modals, [handle](const ModalRun& m) { return m.hwnd == handle; });
    if (running) t_modals.push_back({handle, face, true, topmost});
    if (face) {
        if (running)
            face->installEventFilter(&t_minimiseWatch);
        else
            face->removeEventFilter(&t_minimiseWatch);
    }
    ArrangeWindowOrder(running ? nullptr : handle);
}

bool ModalRunning(HWND dlg) {
    return std::any_of(t_modals.begin(), t_modals.end(),
                       [dlg](const ModalRun& m) { return m.hwnd == dlg; });
}

} // namespace plat::ui

bool plat::ModalRunsOver(HWND wnd, HWND except) {
    using namespace plat::ui;
    if (!wnd) return false;
    for (const ModalRun& m : t_modals) {
        if (m.hwnd == wnd || m.hwnd == except) continue;
        HWND h = m.hwnd;
        for (int i = 0; h && i < kMaxChain; ++i) {
            auto w = GetWin(h);
            if (!w) break;
            std::lock_guard lk(WmLock());
            h = w->owner;
            if (h == wnd) return true;
        }
    }
    return false;
}

namespace plat::ui {

HWND ModalOwnerFor(HWND owner) {
    if (!owner) return owner;
    return ModalOwnerAmong(Gather().nodes, owner);
}

void ArrangeWindowOrder(HWND shown, bool giveBack) {
    if (!plat::IsUiThread() || t_arranging) return;
    ++t_arranging;
    Gathered g = Gather();
    const auto places = ArrangeOrder(g.nodes);
    auto faceOf = [&](HWND h) -> QWidget* {
        for (size_t i = 0; i < g.nodes.size(); ++i)
            if (g.nodes[i].hwnd == h) return g.faces[i];
        return nullptr;
    };
    for (size_t i = 0; i < places.size(); ++i)
        Apply(g.faces[i], faceOf(places[i].transientFor), places[i].above, g.nodes[i].visible);
    // A window that showed or rose over the modal window waiting for an answer goes behind
    // it again, unless it is one of its own.
    const HWND inner = InnermostEnabledModal(g.nodes);
    // The window waiting for an answer stays on the desktop: the desktop minimises it with
    // its owner, and an owner that then hides (to the tray) never brings it back.
    if (const OrderNode* in = inner ? Find(g.nodes, inner) : nullptr) {
        const OrderNode* o = in->owner ? Find(g.nodes, in->owner) : nullptr;
        if (QWidget* f = faceOf(inner); f && f->isMinimized() && (!o || !o->visible)) {
            f->showNormal();
            f->raise();
            f->activateWindow();
        }
    }
    const OrderNode* sn = shown ? Find(g.nodes, shown) : nullptr;
    const bool over =
        sn && !sn->tool && shown != inner && !InChain(g.nodes, shown, inner) && !giveBack;
    if (inner && (over || (giveBack && shown == inner))) {
        if (QWidget* f = faceOf(inner); f && f->isVisible()) {
            // The windows it was lifted over go down first, the highest first, so that they
            // keep their order among themselves.
            for (size_t i = 0; i < places.size(); ++i)
                if (places[i].yields && g.faces[i] && g.faces[i]->isVisible()) g.faces[i]->lower();
            {
                std::lock_guard lk(WmLock());
                PlaceTopLevel(inner, Above(g.nodes, *Find(g.nodes, inner), inner));
            }
            f->raise();
            if (giveBack || QApplication::activeModalWidget() == f) f->activateWindow();
        }
    }
    --t_arranging;
}

HWND WaitingModal() {
    if (!plat::IsUiThread()) return nullptr;
    return InnermostEnabledModal(Gather().nodes);
}

bool BringBackWaitingModal(HWND pressed) {
    if (!plat::IsUiThread() || t_arranging || !pressed) return false;
    Gathered g = Gather();
    const HWND inner = InnermostEnabledModal(g.nodes);
    if (!inner || pressed == inner || InChain(g.nodes, pressed, inner)) return false;
    ArrangeWindowOrder(pressed);
    const OrderNode* in = Find(g.nodes, inner);
    for (size_t i = 0; i < g.nodes.size(); ++i)
        if (g.nodes[i].hwnd == inner && g.faces[i] && g.faces[i]->isVisible()) {
            if (!in->box) SetActiveWindow(inner);
            g.faces[i]->activateWindow();
        }
    return true;
}

namespace {

// The desktop raises a window at a press on it, and maps a new window on top of its layer
// after the program placed it; the toolkit drops the press when a box blocks the window, so
// the box would stay under it.
class BlockedPressWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || !message) return false;
        // An X button press (type 4, its window at byte 12) or a map (type 19, at byte 8).
        const auto* bytes = static_cast<const unsigned char*>(message);
        const int kind = bytes[0] & 0x7f;
        if (kind != 4 && kind != 19) return false;
        std::uint32_t xid;
        std::memcpy(&xid, bytes + (kind == 4 ? 12 : 8), sizeof xid);
        QWidget* modal = QApplication::activeModalWidget();
        QWidget* hit = QWidget::find(static_cast<WId>(xid));
        if (!modal || !hit) return false;
        QWidget* top = hit->window();
        if (top == modal || modal->isAncestorOf(top)) return false;
        if (HWND h = plat::WindowOfWidget(top))
            QTimer::singleShot(0, top, [h] {
                if (IsWindow(h)) BringBackWaitingModal(h);
            });
        return false;
    }
};

} // namespace

void WatchBlockedPresses() {
    static BlockedPressWatch* watch = nullptr;
    if (watch || !qApp) return;
    watch = new BlockedPressWatch;
    qApp->installNativeEventFilter(watch);
}

std::string DescribeWindowOrder() {
    Gathered g = Gather();
    const auto places = ArrangeOrder(g.nodes);
    const HWND inner = InnermostEnabledModal(g.nodes);
    auto nativeId = [&](HWND h) -> unsigned long long {
        for (size_t i = 0; i < g.nodes.size(); ++i)
            if (g.nodes[i].hwnd == h && g.faces[i]) {
                // The native window there is now (a change of flags makes a new one).
                QWindow* wh = g.faces[i]->windowHandle();
                return wh && wh->handle() ? static_cast<unsigned long long>(wh->winId()) : 0;
            }
        return 0;
    };
    std::string out;
    for (size_t i = 0; i < g.nodes.size(); ++i) {
        const OrderNode& n = g.nodes[i];
        if (!n.visible) continue;
        char line[160];
        std::snprintf(line, sizeof line,
                      "%llu %p owner=%llu modal=%d enabled=%d topmost=%d "
                      "above=%d inner=%d ",
                      nativeId(n.hwnd), static_cast<void*>(n.hwnd), nativeId(n.owner), n.modal,
                      n.enabled ? 1 : 0, n.topmost ? 1 : 0, places[i].above ? 1 : 0,
                      n.hwnd == inner ? 1 : 0);
        out += line;
        out += g.titles[i];
        out += '\n';
    }
    return out;
}

} // namespace plat::ui

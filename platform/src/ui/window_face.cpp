// The QWidget face of a window: turns Qt's input, focus, geometry and close events into
// window messages, and applies the window's model (flags, geometry, title) to the widget.
#include "platform/src/ui/window_face.h"

#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_order.h"

#include "plat/text.h"
#include "plat/ui/resources.h"

#include "plat/clock.h"
#include "plat/whole_file.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QWindow>

#if defined(__SANITIZE_THREAD__)
#define KEV_TSAN_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KEV_TSAN_BUILD 1
#endif
#endif
#ifdef KEV_TSAN_BUILD
#include <latch>
#include <memory>

// The sanitizer's runtime: the calling thread's memory accesses and synchronisation are
// ignored from each begin until its end.
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
extern "C" void AnnotateIgnoreSyncBegin(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
#endif

#include <cstdlib>

namespace plat::ui {

thread_local PaintContext* g_paint = nullptr;

namespace {

std::vector<QPointer<QWidget>>& Retired() {
    static auto* v = new std::vector<QPointer<QWidget>>;
    return *v;
}

// Manual move loop (when the desktop cannot move the window for us, e.g. offscreen).
struct DragState {
    HWND target = nullptr;
    QPoint startGlobal;
    POINT startPos{};
};
thread_local DragState t_drag;
// The left button is down on one of this thread's windows (the press came, its release not).
thread_local bool t_leftHeld = false;

WPARAM KeyFlags(Qt::MouseButtons b, Qt::KeyboardModifiers m) {
    WPARAM f = 0;
    if (b & Qt::LeftButton) f |= MK_LBUTTON;
    if (b & Qt::RightButton) f |= MK_RBUTTON;
    if (b & Qt::MiddleButton) f |= MK_MBUTTON;
    if (m & Qt::ShiftModifier) f |= MK_SHIFT;
    if (m & Qt::ControlModifier) f |= MK_CONTROL;
    return f;
}

} // namespace

// Text meets Qt here: the process's ANSI code page <-> Unicode.
QString ToQ(const std::string& ansi) {
    return QString::fromStdString(plat::AnsiToUtf8(ansi));
}

std::string FromQ(const QString& s) {
    return plat::Utf8ToAnsi(s.toStdString());
}

WPARAM VirtualKeyOf(const QKeyEvent* e) {
    int k = e->key();
    bool keypad = e->modifiers() & Qt::KeypadModifier;
    if (keypad && k >= Qt::Key_0 && k <= Qt::Key_9) return VK_NUMPAD0 + (k - Qt::Key_0);
    if (keypad && k == Qt::Key_Asterisk) return VK_MULTIPLY;
    if (keypad && k == Qt::Key_Plus) return VK_ADD;
    if (keypad && k == Qt::Key_Minus) return VK_SUBTRACT;
    if (keypad && k == Qt::Key_Slash) return VK_DIVIDE;
    if (keypad && k == Qt::Key_Period) return VK_DECIMAL;
    if (k >= Qt::Key_A && k <= Qt::Key_Z) return 'A' + (k - Qt::Key_A);
    if (k >= Qt::Key_0 && k <= Qt::Key_9) return '0' + (k - Qt::Key_0);
    if (k >= Qt::Key_F1 && k <= Qt::Key_F12) return VK_F1 + (k - Qt::Key_F1);
    switch (k) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Pause:
        return VK_PAUSE;
    case Qt::Key_CapsLock:
        return VK_CAPITAL;
    case Qt::Key_Hangul:
        return VK_HANGUL;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    case Qt::Key_Asterisk:
        return VK_MULTIPLY;
    case Qt::Key_NumLock:
        return VK_NUMLOCK;
    default:
        return 0;
    }
}

POINT GlobalPoint(const QMouseEvent* e) {
    QPoint g = e->globalPosition().toPoint();
    return {g.x(), g.y()};
}

// --- events -> messages ---------------------------------------------------------------

bool FaceMouse(QWidget* face, HWND hwnd, QMouseEvent* e) {
    auto w = GetWin(hwnd);
    if (!w) return false;
    POINT sp = GlobalPoint(e);
    WPARAM flags = KeyFlags(e->buttons(), e->modifiers());
    auto type = e->type();
    if (e->button() == Qt::LeftButton) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            t_leftHeld = true;
        else if (type == QEvent::MouseButtonRelease)
            t_leftHeld = false;
    }

    if (type == QEvent::MouseMove && t_drag.target) {
        if (!(e->buttons() & Qt::LeftButton)) {
            HWND t = t_drag.target;
            t_drag.target = nullptr;
            SendMessageA(t, WM_EXITSIZEMOVE, 0, 0);
            return true;
        }
        QPoint d = e->globalPosition().toPoint() - t_drag.startGlobal;
        SetWindowPos(t_drag.target, nullptr, t_drag.startPos.x + d.x(), t_drag.startPos.y + d.y(),
                     0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return true;
    }
    if (type == QEvent::MouseButtonRelease && t_drag.target && e->button() == Qt::LeftButton) {
        HWND t = t_drag.target;
        t_drag.target = nullptr;
        SendMessageA(t, WM_EXITSIZEMOVE, 0, 0);
        return true;
    }

    // A disabled window takes no mouse input: no click, no drag by its background. The
    // desktop raised it at the press; the modal window it waits for comes back above it.
    if (GetCapture() != hwnd &&
        (!IsWindowEnabled(hwnd) || !IsWindowEnabled(GetAncestor(hwnd, GA_ROOT)))) {
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            BringBackWaitingModal(GetAncestor(hwnd, GA_ROOT));
        return true;
    }

    POINT cp = sp;
    ScreenToClient(hwnd, &cp);
    LPARAM clientLp = MAKELPARAM(cp.x, cp.y);
    LPARAM screenLp = MAKELPARAM(sp.x, sp.y);
    bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
    LRESULT ht = HTCLIENT;
    if (press || type == QEvent::MouseMove) {
        if (GetCapture() != hwnd) ht = SendMessageA(hwnd, WM_NCHITTEST, 0, screenLp);
        if (!IsWindow(hwnd)) return true;
        if (ht == HTTRANSPARENT) return false; // the parent takes it
        UINT mouseMsg = type == QEvent::MouseMove        ? WM_MOUSEMOVE
                        : e->button() == Qt::RightButton ? WM_RBUTTONDOWN
                                                         : WM_LBUTTONDOWN;
        plat::ui::BeginCursorQuery();
        const bool set = SendMessageA(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                                      MAKELPARAM(ht, mouseMsg)) != 0;
        if (!IsWindow(hwnd)) return true;
        plat::ui::EndCursorQuery(face, set);
    }
    bool dbl = type == QEvent::MouseButtonDblClick && (w->cls->wc.style & CS_DBLCLKS);
    UINT msg = 0;
    WPARAM wp = flags;
    LPARAM lp = clientLp;
    if (ht == HTCLIENT || GetCapture() == hwnd) {
        switch (type) {
        case QEvent::MouseMove:
            msg = WM_MOUSEMOVE;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            msg = e->button() == Qt::RightButton    ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN)
                  : e->button() == Qt::MiddleButton ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN)
                                                    : (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN);
            break;
        case QEvent::MouseButtonRelease:
            msg = e->button() == Qt::RightButton    ? WM_RBUTTONUP
                  : e->button() == Qt::MiddleButton ? WM_MBUTTONUP
                                                    : WM_LBUTTONUP;
            break;
        default:
            return false;
        }
    } else {
        if (ht == HTNOWHERE || ht == HTERROR) return true; // a press there does nothing
        wp = static_cast<WPARAM>(ht);
        lp = screenLp;
        bool ncDbl = type == QEvent::MouseButtonDblClick;
        switch (type) {
        case QEvent::MouseMove:
            msg = WM_NCMOUSEMOVE;
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            msg = e->button() == Qt::RightButton ? WM_NCRBUTTONDOWN
                                                 : (ncDbl ? WM_NCLBUTTONDBLCLK : WM_NCLBUTTONDOWN);
            break;
        case QEvent::MouseButtonRelease:
            msg = e->button() == Qt::RightButton ? WM_NCRBUTTONUP : WM_NCLBUTTONUP;
            break;
        default:
            return false;
        }
    }
    PostMessageA(hwnd, msg, wp, lp);
    (void)face;
    return true;
}

bool FaceKey(HWND hwnd, QKeyEvent* e) {
    WPARAM vk = VirtualKeyOf(e);
    bool down = e->type() == QEvent::KeyPress;
    bool alt = e->modifiers() & Qt::AltModifier;
    if (!vk && e->text().isEmpty()) return false;
    NoteKeyState(static_cast<int>(vk), down);
    LPARAM lp =
        1 | (e->isAutoRepeat() ? (1L << 30) : 0) | (down ? 0 : (3L << 30)) | (alt ? (1L << 29) : 0);
    UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    if (down) {
        QString t = e->text();
        std::string bytes;
        if (!t.isEmpty() && !(e->modifiers() & Qt::ControlModifier) && t.at(0).isPrint())
            bytes = FromQ(t);
        else if (vk == VK_RETURN)
            bytes = "\r";
        else if (vk == VK_BACK)
            bytes = "\b";
        else if (vk == VK_ESCAPE)
            bytes = "\x1b";
        else if (vk == VK_TAB)
            bytes = "\t";
        NoteKeyText(hwnd, vk, bytes);
    }
    PostMessageA(hwnd, msg, vk, lp);
    return true;
}

// --- WindowFace --------------------------------------------------------------------------

WindowFace::WindowFace(HWND hwnd, QWidget* parent) : QWidget(parent), hwnd_(hwnd) {
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

bool HandleFaceEvent(QWidget* face, HWND hwnd, QEvent* e) {
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return FaceMouse(face, hwnd, static_cast<QMouseEvent*>(e));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return FaceKey(hwnd, static_cast<QKeyEvent*>(e));
    case QEvent::FocusIn:
        FaceGotFocus(hwnd);
        return false;
    case QEvent::WindowActivate:
        if (face->isWindow()) FaceActivated(hwnd, true);
        return false;
    case QEvent::WindowDeactivate:
        if (face->isWindow()) FaceActivated(hwnd, false);
        return false;
    case QEvent::Close: {
        e->ignore();
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return true;
    }
    case QEvent::Move:
    case QEvent::Resize:
        if (!g_applyingGeometry && IsWindow(hwnd)) {
            QRect g = face->geometry();
            if (face->isWindow()) g.moveTopLeft(face->pos());
            FaceGeometryChanged(hwnd, g);
        }
        return false;
    case QEvent::WindowStateChange:
        if (face->isWindow())
            FaceMinimized(hwnd, face->windowState() & Qt::WindowMinimized,
                          face->windowState() & Qt::WindowMaximized);
        return false;
    default:
        return false;
    }
}

bool WindowFace::event(QEvent* e) {
    if (!IsWindow(hwnd_)) {
        if (e->type() == QEvent::Close) {
            e->ignore();
            return true;
        }
        return QWidget::event(e);
    }
    if (e->type() == QEvent::Paint) return QWidget::event(e);
    if (HandleFaceEvent(this, hwnd_, e)) return true;
    return QWidget::event(e);
}

// Background (WM_ERASEBKGND), then what GetDC drew, then WM_PAINT on top.
void WindowFace::paintEvent(QPaintEvent* e) {
    if (!IsWindow(hwnd_)) return;
    HWND h = hwnd_;
    PaintContext ctx{this, e, false};
    {
        QPainter painter(this);
        HDC dc = PaintDcFor(h, &painter);
        ctx.erased = SendMessageA(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
        FreeDc(dc);
        if (QImage* canvas = IsWindow(h) ? CanvasOf(h) : nullptr) painter.drawImage(0, 0, *canvas);
    }
    PaintContext* old = g_paint;
    g_paint = &ctx;
    if (IsWindow(h)) SendMessageA(h, WM_PAINT, 0, 0);
    g_paint = old;
}

QWidget* CreateDefaultFace(HWND hwnd, QWidget* parentFace) {
    return new WindowFace(hwnd, parentFace);
}

int CaptionRoom(const QString& title) {
    if (title.isEmpty()) return 0;
    // Desktops draw titles in a bold face a little larger than the program's; the frame
    // holds an icon and up to three buttons beside the title, with margins.
    QFont f = QApplication::font();
    f.setBold(true);
    if (f.pixelSize() > 0)
        f.setPixelSize(f.pixelSize() + 2);
    else
        f.setPointSizeF(f.pointSizeF() + 1.5);
    constexpr int kFrameButtons = 4 * 24 + 32;
    return QFontMetrics(f).horizontalAdvance(title) + kFrameButtons;
}

void FaceTextChanged(QWidget* face, const std::string& text) {
    if (!face) return;
    if (auto* hooks = dynamic_cast<FaceHooks*>(face)) hooks->TextChanged(text);
    if (face->isWindow()) face->setWindowTitle(ToQ(text));
}

void SyncFaceGeometry(const std::shared_ptr<Window>& w) {
    QPointer<QWidget> f = w->face;
    if (!f) return;
    RECT r;
    {
        std::lock_guard lk(WmLock());
        r = w->rect;
    }
    bool old = g_applyingGeometry;
    g_applyingGeometry = true;
    f->setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
    g_applyingGeometry = old;
}

void SyncFaceFlags(const std::shared_ptr<Window>& w) {
    QPointer<QWidget> f = w->face;
    if (!f) return;
    DWORD style, ex;
    {
        std::lock_guard lk(WmLock());
        style = w->style;
        ex = w->exStyle;
    }
    if (style & WS_CHILD) return;
    Qt::WindowFlags fl = (ex & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    if ((style & WS_CAPTION) != WS_CAPTION) {
        fl |= Qt::FramelessWindowHint;
    } else {
        fl |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (style & WS_SYSMENU) fl |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (style & WS_MINIMIZEBOX) fl |= Qt::WindowMinimizeButtonHint;
        if (style & WS_MAXIMIZEBOX) fl |= Qt::WindowMaximizeButtonHint;
    }
    // The above state is the window order's (window_order.cpp).
    fl |= f->windowFlags() & Qt::WindowStaysOnTopHint;
    if (f->windowFlags() == fl) return ArrangeWindowOrder();
    bool vis = f->isVisible();
    bool old = g_applyingGeometry;
    g_applyingGeometry = true;
    f->setWindowFlags(fl);
    if (vis) f->show();
    g_applyingGeometry = old;
    ArrangeWindowOrder();
}

void RetireFace(QWidget* face) {
    if (!face) return;
    face->hide();
    Retired().push_back(face);
}

void FlushRetiredFaces() {
    auto& v = Retired();
    if (v.empty()) return;
    std::vector<QPointer<QWidget>> list;
    list.swap(v);
    for (auto& p : list)
        if (p) delete p.data();
}

void StartMoveLoop(HWND hwnd, POINT screenPt, bool byPress) {
    auto w = GetWin(hwnd);
    if (!w) return;
    SendMessageA(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // A move by a press ends at its release: one already released moves nothing, and the
    // move is ours, as the desktop's own move would miss a release that came before it.
    if (byPress && !t_leftHeld) {
        SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
        return;
    }
    if (!byPress && w->face && w->face->isWindow() &&
        QGuiApplication::platformName() != "offscreen" &&
        QGuiApplication::platformName() != "minimal") {
        if (QWindow* wh = w->face->windowHandle(); wh && wh->startSystemMove()) {
            SendMessageA(hwnd, WM_EXITSIZEMOVE, 0, 0);
            return;
        }
    }
    std::lock_guard lk(WmLock());
    t_drag.target = hwnd;
    t_drag.startGlobal = QPoint(screenPt.x, screenPt.y);
    t_drag.startPos = {w->rect.left, w->rect.top};
}

} // namespace plat::ui

namespace plat {

namespace {

// A quit of Qt's own is one of the roads to the end.
class UiApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        if (receiver == this && e->type() == QEvent::Quit) RecordEnd("QCoreApplication::quit");
        return QApplication::notify(receiver, e);
    }
};

#ifdef KEV_TSAN_BUILD
// Qt's global thread pool runs only Qt's own work (it converts and scales images in parallel
// for this thread's painting) and orders it with locks inside Qt's libraries, which are not
// built with the thread sanitizer and so cannot be seen by it. The pool's threads are made
// before anything runs on them, each ignored by the sanitizer until it finishes, and kept
// for the whole run, so that no thread of the pool comes without the mark.
void IgnoreQtPoolThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    const int n = pool->maxThreadCount();
    auto all = std::make_shared<std::latch>(n + 1);
    for (int i = 0; i < n; ++i)
        pool->start([all] {
            __tsan_ignore_thread_begin();
            QThread* self = QThread::currentThread();
            QObject::connect(
                self, &QThread::finished, self, [] { __tsan_ignore_thread_end(); },
                Qt::DirectConnection);
            all->arrive_and_wait(); // each task on a thread of its own
        });
    // Not the pool's own wait for its tasks: that ends its threads.
    all->arrive_and_wait();
}
#endif

} // namespace

void EnsureUiApplication() {
    if (!QCoreApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
            !std::getenv("WAYLAND_DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char arg0[] = "kevlon";
        static char* argv[] = {arg0, nullptr};
        new UiApplication(argc, argv); // lives for the process
        QApplication::setQuitOnLastWindowClosed(false);
#ifdef KEV_TSAN_BUILD
        IgnoreQtPoolThreads();
#endif
    }
    if (QThread::currentThread() == qApp->thread()) ui::AttachUiThread();
    ui::InstallMessageBoxPresenter();
    InstallDeviceBroadcasts();
    plat::InstallResourceLoaders();
    ui::RegisterBasicControls();
    ui::RegisterDialogClass();
    if (IsUiThread()) ui::InstallKeyRouting();
    if (IsUiThread()) ui::WatchBlockedPresses();
}

bool IsUiThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

QWidget* WidgetOf(HWND hwnd) {
    auto w = ui::GetWin(hwnd);
    return w ? w->face.data() : nullptr;
}

bool GrabWindowToPng(HWND hwnd, const std::string& path) {
    QWidget* w = WidgetOf(hwnd);
    if (!w || !IsUiThread()) return false;
    QPixmap shot = w->grab();
    // A drag image over the window is part of what the user sees there.
    QImage drag;
    POINT at{};
    if (ui::ShownDragImage(&drag, &at)) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        QPainter p(&shot);
        p.drawImage(at.x - r.left, at.y - r.top, drag);
    }
    // Written whole: a link at the path is replaced, not followed.
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    return shot.save(&buf, "PNG") &&
           plat::WriteWholeFile(path, std::string_view(png.constData(), png.size()),
                                plat::UmaskedFileMode());
}

HWND WindowOfWidget(const QWidget* w) {
    while (w) {
        QVariant v = w->property("plat_hwnd");
        if (v.isValid()) return reinterpret_cast<HWND>(v.toULongLong());
        w = w->parentWidget();
    }
    return nullptr;
}

} // namespace plat

// Under the leak checker: the system's font configuration library keeps caches for the
// process's lifetime, and the message-bus library a buffer of the desktop's bus connection (the
// tray icon on a real desktop); the checker reports them as leaks; they are not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}

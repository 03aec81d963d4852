// Progress bar, tooltip and date-time picker.
#include "platform/src/ui/controls_internal.h"

#include "plat/sysinfo.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace plat::ui {

namespace {

// Three controls are built here as Qt widgets driven by window messages: a progress bar, a tooltip
// and a date-time picker. RegisterMiscControls ties each window class to a procedure and to a Make
// instance that builds its face widget. The procedure fetches the face with FaceAs and turns
// messages into calls on it; messages that need the face go to DefWindowProcA while there is none.
// The state lives in the face, while style bits are read from the window when needed. The tooltip
// and the picker report back through WM_NOTIFY.
DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
}

// The send is synchronous, so n may be the header of a larger structure on the caller's stack, as
// in DateFace::Edited. Without a live parent nothing is sent and the result is 0.
LRESULT SendNotify(HWND from, NMHDR* n, UINT code, UINT_PTR id) {
    n->hwndFrom = from;
    n->idFrom = id;
    n->code = code;
    HWND p = GetParent(from);
    return p && IsWindow(p) ? SendMessageA(p, WM_NOTIFY, n->idFrom, reinterpret_cast<LPARAM>(n))
                            : 0;
}

// ======================================================================== progress bar
// Keeps a position inside a range; PBS_SMOOTH fills continuously, else in blocks.
class ProgressFace : public QWidget, public FaceHooks {
public:
    ProgressFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {}

    // The limits are ordered before clamping because std::clamp needs low <= high, and a range may
    // be set reversed. The return value is the position before the call: in 0..100 at 90, a delta
    // of 20 stops at 100 and returns 90.
    int SetPos(int p) {
        int old = pos_;
        pos_ = std::clamp(p, std::min(low_, high_), std::max(low_, high_));
        if (pos_ != old) update();
        return old;
    }
    // The old limits go back packed as two 16-bit words, so just the low half of each survives in
    // the result. The position is clamped again to fit the new range. The explicit update() is
    // needed because SetPos repaints only on a changed position, while the filled share also
    // depends on the limits.
    LRESULT SetRange(int low, int high) {
        LRESULT old = MAKELONG(static_cast<WORD>(low_), static_cast<WORD>(high_));
        low_ = low;
        high_ = high;
        SetPos(pos_);
        update();
        return old;
    }
    int StepIt() {
        int old = pos_;
        long long next = static_cast<long long>(pos_) + step_;
        // Sums are 64-bit so that extreme positions and limits can't overflow. In 0..100 with step
        // 10, 95 gives 105 and wraps to 5, while 90 gives exactly 100 and stays there. A negative
        // step from 5 gives -5 and wraps to 95. An empty or reversed range skips the wrap and
        // leaves SetPos to clamp.
        long long span = static_cast<long long>(high_) - low_;
        // Past the end the bar starts over from the beginning.
        if (span > 0 && (next > high_ || next < low_))
            next = low_ + ((next - low_) % span + span) % span;
        SetPos(static_cast<int>(next));
        return old;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QPalette& pal = palette();
        QRect r = rect();
        p.fillRect(r, pal.color(QPalette::Window));
        p.setPen(pal.color(QPalette::Mid));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        QRect in = r.adjusted(2, 2, -2, -2);
        long long span = static_cast<long long>(high_) - low_;
        // An empty or reversed range shows just background and frame; this also keeps the division
        // below from dividing by zero.
        if (span <= 0 || in.width() <= 0) return;
        // Multiplying before dividing keeps the precision: range 0..200, position 50 and inner
        // width 120 give 50 * 120 / 200 = 30 pixels.
        int fill = static_cast<int>((static_cast<long long>(pos_) - low_) * in.width() / span);
        QColor bar = barColor_.isValid() ? barColor_ : pal.color(QPalette::Highlight);
        if (StyleOf(hwnd_) & PBS_SMOOTH) {
            p.fillRect(QRect(in.left(), in.top(), fill, in.height()), bar);
            return;
        }
        // An inner height of 12 gives blocks 8 wide with a gap of 2. A fill of 25 then draws them
        // at 0, 10 and 20, the last one cut to 5 so that the bar ends at the true position.
        int block = std::max(4, in.height() * 2 / 3);
        for (int x = 0; x < fill; x += block + 2)
            p.fillRect(QRect(in.left() + x, in.top(), std::min(block, fill - x), in.height()), bar);
    }

public:
    HWND hwnd_;
    int low_ = 0;
    int high_ = 100;
    int pos_ = 0;
    int step_ = 10;
    // An invalid colour means that none was set: painting uses the palette's highlight, and
    // PBM_SETBARCOLOR reports CLR_DEFAULT as the old colour.
    QColor barColor_;
};

LRESULT ProgressProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<ProgressFace>(h);
    if (!f) return DefWindowProcA(h, m, w, l);
    switch (m) {
    case PBM_SETRANGE:
        // Each word is sign-extended through short, so a limit of -10 arrives as -10 and not as
        // 65526.
        return f->SetRange(static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l)));
    case PBM_SETRANGE32:
        return f->SetRange(static_cast<int>(w), static_cast<int>(l));
    case PBM_GETRANGE:
        if (auto* r = reinterpret_cast<PBRANGE*>(l)) *r = PBRANGE{f->low_, f->high_};
        // A nonzero w asks for the low limit, zero for the high one; the structure behind l is
        // optional and gets both.
        return w ? f->low_ : f->high_;
    case PBM_SETPOS:
        return f->SetPos(static_cast<int>(w));
    case PBM_DELTAPOS:
        return f->SetPos(f->pos_ + static_cast<int>(w));
    case PBM_GETPOS:
        return f->pos_;
    case PBM_SETSTEP:
        return std::exchange(f->step_, static_cast<int>(w));
    case PBM_STEPIT:
        return f->StepIt();
    case PBM_SETBARCOLOR: {
        COLORREF old = f->barColor_.isValid()
                           ? RGB(f->barColor_.red(), f->barColor_.green(), f->barColor_.blue())
                           : static_cast<COLORREF>(CLR_DEFAULT);
        auto c = static_cast<COLORREF>(l);
        f->barColor_ = c == static_cast<COLORREF>(CLR_DEFAULT)
                           ? QColor()
                           : QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        f->update();
        return static_cast<LRESULT>(old);
    }
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

// ======================================================================== tooltip
// Tools are windows (TTF_IDISHWND) or rectangles of a window. The tip learns where the
// mouse is from relayed messages and from the mouse events of the application's widgets;
// it shows after the initial delay over a tool and hides when the mouse leaves it, a
// button is pressed, or the show time runs out.
constexpr UINT_PTR kShowTimer = 1;
// Ends the show time. Both timers belong to the tip's own window and are told apart in TipProc by
// these ids.
constexpr UINT_PTR kPopTimer = 2;
constexpr int kDefaultInitial = 500;

// A tool is identified by hwnd and id together. With TTF_IDISHWND the id is itself the handle of
// the tool's window, and hwnd is the window that gets the notifications.
struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    // The text has one source at a time, chosen by TakeText: asked for on demand (callback), a
    // string resource (resId in hinst), or this copy.
    std::string text;
    bool callback = false;
    UINT resId = 0;
    LPARAM param = 0;
};

// Tools sit in a vector, and shown_, pending_ and suppressed_ are indexes into it, or -1 for none.
// A tool under the mouse becomes pending while kShowTimer runs, then shown while kPopTimer runs,
// then hidden. Code that removes a tool must correct all three indexes, as Del does.
class TipFace : public QLabel, public FaceHooks {
public:
    TipFace(HWND h, QWidget* parent) : QLabel(parent), hwnd_(h) {
        setTextFormat(Qt::PlainText);
        setAttribute(Qt::WA_ShowWithoutActivating);
        // The tip must not take mouse events itself, or appearing near the pointer would disturb
        // the tracking of the tool below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setMargin(3);
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(255, 255, 225));
        pal.setColor(QPalette::WindowText, Qt::black);
        setPalette(pal);
        setFrameStyle(QFrame::Box | QFrame::Plain);
        // Filtering on the application object lets eventFilter see the events of all its widgets;
        // Qt drops the filter when this object is destroyed.
        if (qApp) qApp->installEventFilter(this);
    }

    int FindTool(HWND hwnd, UINT_PTR id) const {
        for (size_t i = 0; i < tools_.size(); ++i)
            if (tools_[i].hwnd == hwnd && tools_[i].id == id) return static_cast<int>(i);
        return -1;
    }
    // Callers check this before reading any field. The smallest accepted size has no lParam, which
    // is why param is copied only after a second check against TTTOOLINFOA_V2_SIZE.
    static bool SizeOk(const TOOLINFOA* ti) { return ti && ti->cbSize >= TTTOOLINFOA_V1_SIZE; }
    // The callback marker and resource ids are not real string addresses, so both are sorted out
    // before the pointer is read as text. A real string is copied, so the caller's buffer isn't
    // needed afterwards. A null pointer leaves the text empty, and Show then displays nothing.
    void TakeText(Tool& t, const TOOLINFOA* ti) {
        t.callback = ti->lpszText == LPSTR_TEXTCALLBACKA;
        t.text.clear();
        t.resId = 0;
        t.hinst = ti->hinst;
        if (t.callback) return;
        if (ti->lpszText && IS_INTRESOURCE(ti->lpszText))
            t.resId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(ti->lpszText));
        else if (ti->lpszText)
            t.text = ti->lpszText;
    }
    // Adding a tool that exists already gives it the new text, rectangle and flags.
    bool Add(const TOOLINFOA* ti) {
        // A null or too small structure is refused with false, which becomes the answer to
        // TTM_ADDTOOLA.
        if (!SizeOk(ti)) return false;
        if (int i = FindTool(ti->hwnd, ti->uId); i >= 0) {
            Tool& t = tools_[static_cast<size_t>(i)];
            t.flags = ti->uFlags;
            t.rect = ti->rect;
            if (ti->cbSize >= TTTOOLINFOA_V2_SIZE) t.param = ti->lParam;
            TakeText(t, ti);
            if (shown_ == i) {
                shown_ = -1;
                Show(i);
            }
            return true;
        }
        Tool t;
        t.flags = ti->uFlags;
        t.hwnd = ti->hwnd;
        t.id = ti->uId;
        t.rect = ti->rect;
        if (ti->cbSize >= TTTOOLINFOA_V2_SIZE) t.param = ti->lParam;
        TakeText(t, ti);
        tools_.push_back(t);
        return true;
    }
    void Del(const TOOLINFOA* ti) {
        if (!SizeOk(ti)) return;
        int i = FindTool(ti->hwnd, ti->uId);
        if (i < 0) return;
        // Hiding comes before the erase, while the indexes still fit the vector, and stops the
        // timers that refer to this tool.
        if (shown_ == i || pending_ == i) Hide();
        tools_.erase(tools_.begin() + i);
        // Later tools move down by one. Deleting tool 1 turns an index of 3 into 2 and 1 into -1,
        // and leaves 0 and -1 alone.
        auto fix = [i](int& k) { k = k == i ? -1 : k > i ? k - 1 : k; };
        fix(shown_);
        fix(pending_);
        fix(suppressed_);
    }
    // The text is resolved on each call, so a callback tool can give a different text every time
    // it is shown. The order is resource, stored text, then a TTN_GETDISPINFOA request to the
    // tool's hwnd.
    std::string TextOf(int i) {
        Tool& t = tools_[static_cast<size_t>(i)];
        if (t.resId) {
            char buf[1024];
            int n = LoadStringA(t.hinst, t.resId, buf, sizeof buf);
            // A failed load counts as length 0 and gives an empty string, which keeps the tip
            // hidden.
            return std::string(buf, static_cast<size_t>(std::max(n, 0)));
        }
        if (!t.callback) return t.text;
        NMTTDISPINFOA di{};
        di.uFlags = t.flags;
        di.lParam = t.param;
        di.hdr.hwndFrom = hwnd_;
        di.hdr.idFrom = t.id;
        di.hdr.code = TTN_GETDISPINFOA;
        HWND to = t.hwnd;
        if (to && IsWindow(to)) SendMessageA(to, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
        // The receiver may answer with a resource id, a string pointer or the szText buffer. If it
        // sets none of them, the zeroed structure gives an empty text.
        if (di.lpszText && IS_INTRESOURCE(di.lpszText)) {
            char buf[1024];
            int n =
                LoadStringA(di.hinst, static_cast<UINT>(reinterpret_cast<ULONG_PTR>(di.lpszText)),
                            buf, sizeof buf);
            return std::string(buf, static_cast<size_t>(std::max(n, 0)));
        }
        if (di.lpszText && di.lpszText != LPSTR_TEXTCALLBACKA) return di.lpszText;
        // The receiver may have filled the buffer to its last byte, so the end is forced before it
        // is read as a string.
        di.szText[sizeof di.szText - 1] = 0;
        return di.szText;
    }

    // The tool under a point of a window (client coordinates), or -1.
    int ToolAt(HWND w, POINT pt) const {
        // Where tools overlap, the one added first wins. Window tools match anywhere in their
        // window; rectangles leave out their right and bottom edges, so 0..10 takes in 9 but not
        // 10.
        for (size_t i = 0; i < tools_.size(); ++i) {
            const Tool& t = tools_[i];
            if (t.flags & TTF_IDISHWND) {
                if (reinterpret_cast<HWND>(t.id) == w) return static_cast<int>(i);
            } else if (t.hwnd == w && pt.x >= t.rect.left && pt.x < t.rect.right &&
                       pt.y >= t.rect.top && pt.y < t.rect.bottom) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    bool IsToolWindow(HWND w) const {
        for (const Tool& t : tools_)
            if ((t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) == w : t.hwnd == w)
                return true;
        return false;
    }

    // The mouse moved to a point of a window (or a button went down there).
    void Mouse(HWND w, POINT client, bool press) {
        if (!active_) return;
        int i = ToolAt(w, client);
        POINT screen = client;
        ClientToScreen(w, &screen);
        // Show has no mouse position of its own and places the tip by this screen point.
        last_ = screen;
        // Pressing a button also bars this tool from showing again while the mouse stays on it. A
        // press beside all tools stores -1, which lifts the bar.
        if (press) {
            Hide();
            suppressed_ = i;
            return;
        }
        if (i < 0) {
            suppressed_ = -1;
            if (shown_ >= 0 || pending_ >= 0) Hide();
            return;
        }
        // Further moves over the same tool must not restart the timer, so the delay counts from
        // entering the tool and not from the last move.
        if (i == suppressed_ || i == shown_ || i == pending_) return;
        // Read before Hide clears shown_. Going straight from a visible tip to another tool uses
        // the shorter reshow delay.
        bool wasShown = shown_ >= 0;
        Hide();
        pending_ = i;
        SetTimer(hwnd_, kShowTimer,
                 static_cast<UINT>(wasShown ? Delay(TTDT_RESHOW) : Delay(TTDT_INITIAL)), nullptr);
    }
    // A leave event names just a window, so the window of the current tool is worked out first:
    // its id under TTF_IDISHWND, else its hwnd. Leaving any other window changes nothing.
    void Left(HWND w) {
        if (pending_ < 0 && shown_ < 0) return;
        int cur = shown_ >= 0 ? shown_ : pending_;
        const Tool& t = tools_[static_cast<size_t>(cur)];
        HWND tw = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) : t.hwnd;
        if (tw == w) {
            Hide();
            suppressed_ = -1;
        }
    }
    void Relay(const MSG* m) {
        if (!m || !IsWindow(m->hwnd)) return;
        switch (m->message) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            // Button releases count as plain moves; only the three button-down messages pass press
            // as true.
            Mouse(m->hwnd, POINT{GET_X_LPARAM(m->lParam), GET_Y_LPARAM(m->lParam)},
                  m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN ||
                      m->message == WM_MBUTTONDOWN);
            break;
        default:
            break;
        }
    }
    void Show(int i) {
        // Window timers repeat until killed, so the show timer is stopped as soon as it has done
        // its work.
        KillTimer(hwnd_, kShowTimer);
        pending_ = -1;
        std::string text = TextOf(i);
        if (text.empty() || !IsWindow(hwnd_)) return;
        shown_ = i;
        QString q = ToQ(text);
        // Doubled ampersands are parked as a control character while single ones are removed, then
        // come back as one: "Save && &Quit" becomes "Save & Quit". TTS_NOPREFIX leaves the text as
        // it is.
        if (!(StyleOf(hwnd_) & TTS_NOPREFIX))
            q.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
                .remove('&')
                .replace('\x01', '&');
        setText(q);
        // A positive maximum width turns on wrapping. Otherwise the limit is lifted explicitly,
        // since the label may still carry one from an earlier showing.
        setWordWrap(maxWidth_ > 0);
        if (maxWidth_ > 0)
            setMaximumWidth(maxWidth_);
        else
            setMaximumWidth(QWIDGETSIZE_MAX);
        // Measured only after text, wrapping and width limit are set, because the hint depends on
        // all three.
        QSize s = sizeHint();
        if (maxWidth_ > 0) s.setWidth(std::min(s.width(), maxWidth_));
        // Placed 20 pixels below the last mouse point so that the pointer doesn't cover the text.
        // SWP_NOACTIVATE leaves the active window as it is.
        SetWindowPos(hwnd_, HWND_TOPMOST, last_.x, last_.y + 20, s.width(), s.height(),
                     SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // TTN_SHOW goes to the window stored in the tool, not to the tip's parent, so SendNotify
        // isn't used here.
        NMHDR n{};
        n.hwndFrom = hwnd_;
        n.idFrom = tools_[static_cast<size_t>(i)].id;
        n.code = TTN_SHOW;
        if (IsWindow(tools_[static_cast<size_t>(i)].hwnd))
            SendMessageA(tools_[static_cast<size_t>(i)].hwnd, WM_NOTIFY, n.idFrom,
                         reinterpret_cast<LPARAM>(&n));
        SetTimer(hwnd_, kPopTimer, static_cast<UINT>(Delay(TTDT_AUTOPOP)), nullptr);
    }
    // Also cancels a tip that is still waiting for its delay, and may be called when nothing is
    // shown. suppressed_ is left to the callers, which differ in whether the tool may show again.
    void Hide() {
        KillTimer(hwnd_, kShowTimer);
        KillTimer(hwnd_, kPopTimer);
        pending_ = -1;
        if (shown_ >= 0) {
            shown_ = -1;
            ShowWindow(hwnd_, SW_HIDE);
        }
    }
    // A negative entry means that the time is derived from the initial delay. With nothing set,
    // 500 ms gives 5000 ms of show time and 100 ms for reshowing; an initial 200 gives 2000 and
    // 40.
    int Delay(int which) const {
        int initial = delays_[TTDT_INITIAL] >= 0 ? delays_[TTDT_INITIAL] : kDefaultInitial;
        switch (which) {
        case TTDT_INITIAL:
            return initial;
        case TTDT_AUTOPOP:
            return delays_[TTDT_AUTOPOP] >= 0 ? delays_[TTDT_AUTOPOP] : initial * 10;
        case TTDT_RESHOW:
            return delays_[TTDT_RESHOW] >= 0 ? delays_[TTDT_RESHOW] : initial / 5;
        default:
            return initial;
        }
    }
    // TTDT_AUTOMATIC sets the initial delay and returns the other two to derived values. The other
    // kinds serve directly as indexes into delays_, and larger values are ignored to stay inside
    // the array. A negative time restores the derived or default one.
    void SetDelay(WPARAM which, int ms) {
        if (which == TTDT_AUTOMATIC) {
            delays_[TTDT_INITIAL] = ms;
            delays_[TTDT_AUTOPOP] = delays_[TTDT_RESHOW] = -1;
        } else if (which <= TTDT_INITIAL) {
            delays_[which] = ms;
        }
    }

protected:
    // Mouse events of every widget of the application: the tools need not be windows that
    // turn their input into messages.
    bool eventFilter(QObject* o, QEvent* e) override {
        // All paths return false: the filter just watches, and the widgets still get their events.
        auto t = e->type();
        if (!active_ || tools_.empty() || !o->isWidgetType() || !IsWindow(hwnd_) ||
            (t != QEvent::MouseMove && t != QEvent::MouseButtonPress && t != QEvent::Leave))
            return false;
        auto* w = static_cast<QWidget*>(o);
        HWND h = plat::WindowOfWidget(w);
        if (!h || h == hwnd_ || !IsWindow(h)) return false;
        if (t == QEvent::Leave) {
            // A window may hold nested widgets. Going from the face's edge into one of them, or
            // between them, isn't leaving the window unless the face itself reports it.
            if (w == plat::WidgetOf(h)) Left(h);
            return false;
        }
        QWidget* face = plat::WidgetOf(h);
        if (!face) return false;
        // The event may come from a nested widget with its own origin, so the point goes through
        // global coordinates to the face, whose coordinates the tool rectangles are compared with.
        QPoint p = face->mapFromGlobal(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        Mouse(h, POINT{p.x(), p.y()}, t == QEvent::MouseButtonPress);
        return false;
    }

public:
    HWND hwnd_;
    std::vector<Tool> tools_;
    bool active_ = true;
    int shown_ = -1;
    int pending_ = -1;
    // The tool that must not show again for now, after a button press or after its show time ran
    // out; moving off it or onto another tool resets or replaces this.
    int suppressed_ = -1;
    int maxWidth_ = -1;
    int delays_[4] = {-1, -1, -1, -1};
    POINT last_{};
};

LRESULT TipProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<TipFace>(h);
    if (m == WM_NCHITTEST) return HTTRANSPARENT;
    if (!f) return DefWindowProcA(h, m, w, l);
    auto* ti = reinterpret_cast<TOOLINFOA*>(l);
    switch (m) {
    case WM_CREATE: {
        // Always a top-most tool window without a frame.
        auto ex = static_cast<DWORD>(GetWindowLongPtrA(h, GWL_EXSTYLE));
        if ((ex & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST)) != (WS_EX_TOOLWINDOW | WS_EX_TOPMOST))
            SetWindowLongPtrA(h, GWL_EXSTYLE,
                              static_cast<LONG_PTR>(ex | WS_EX_TOOLWINDOW | WS_EX_TOPMOST));
        return 0;
    }
    case WM_TIMER:
        if (w == kShowTimer && f->pending_ >= 0)
            f->Show(f->pending_);
        else if (w == kPopTimer) {
            // Kept first because Hide resets shown_.
            int cur = f->shown_;
            f->Hide();
            f->suppressed_ = cur; // not again until the mouse leaves the tool
        } else
            KillTimer(h, w);
        return 0;
    case TTM_ACTIVATE:
        // While inactive, Mouse and eventFilter return at once; the tools stay registered for a
        // later activation.
        f->active_ = w != 0;
        if (!f->active_) f->Hide();
        return 0;
    case TTM_ADDTOOLA:
        return f->Add(ti);
    case TTM_DELTOOLA:
        f->Del(ti);
        return 0;
    case TTM_RELAYEVENT:
        f->Relay(reinterpret_cast<const MSG*>(l));
        return 0;
    case TTM_GETTOOLCOUNT:
        return static_cast<LRESULT>(f->tools_.size());
    case TTM_NEWTOOLRECTA: {
        int i = TipFace::SizeOk(ti) ? f->FindTool(ti->hwnd, ti->uId) : -1;
        if (i >= 0) f->tools_[static_cast<size_t>(i)].rect = ti->rect;
        return 0;
    }
    case TTM_UPDATETIPTEXTA: {
        int i = TipFace::SizeOk(ti) ? f->FindTool(ti->hwnd, ti->uId) : -1;
        if (i < 0) return 0;
        f->TakeText(f->tools_[static_cast<size_t>(i)], ti);
        if (f->shown_ == i) {
            f->shown_ = -1;
            f->Show(i);
        }
        return 0;
    }
    case TTM_GETTOOLINFOA:
    case TTM_SETTOOLINFOA: {
        int i = TipFace::SizeOk(ti) ? f->FindTool(ti->hwnd, ti->uId) : -1;
        if (i < 0) return FALSE;
        Tool& t = f->tools_[static_cast<size_t>(i)];
        if (m == TTM_SETTOOLINFOA) {
            t.flags = ti->uFlags;
            t.rect = ti->rect;
            f->TakeText(t, ti);
            if (ti->cbSize >= TTTOOLINFOA_V2_SIZE) t.param = ti->lParam;
            return TRUE;
        }
        ti->uFlags = t.flags;
        ti->rect = t.rect;
        ti->hinst = t.hinst;
        if (ti->cbSize >= TTTOOLINFOA_V2_SIZE) ti->lParam = t.param;
        if (t.callback)
            ti->lpszText = LPSTR_TEXTCALLBACKA;
        else if (t.resId)
            ti->lpszText = MAKEINTRESOURCEA(t.resId);
        else if (ti->lpszText && !IS_INTRESOURCE(ti->lpszText)) {
            // The message carries no buffer size, so at most 79 characters and the terminator are
            // written, 80 bytes in all.
            size_t n = std::min<size_t>(t.text.size(), 79);
            std::memcpy(ti->lpszText, t.text.data(), n);
            ti->lpszText[n] = 0;
        }
        return TRUE;
    }
    case TTM_GETTEXTA: {
        int i = TipFace::SizeOk(ti) ? f->FindTool(ti->hwnd, ti->uId) : -1;
        if (!ti || !ti->lpszText || IS_INTRESOURCE(ti->lpszText) ||
            ti->lpszText == LPSTR_TEXTCALLBACKA)
            return 0;
        std::string s = i >= 0 ? f->TextOf(i) : std::string();
        // w counts the terminator: 10 allows 9 characters, and 0 stands for a buffer of 80. The
        // result is the number of characters copied without the terminator.
        size_t max = w ? static_cast<size_t>(w) : 80;
        size_t n = std::min(s.size(), max - 1);
        std::memcpy(ti->lpszText, s.data(), n);
        ti->lpszText[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case TTM_SETMAXTIPWIDTH:
        // Returns the former width. A visible tip keeps its size until Show runs again.
        return std::exchange(f->maxWidth_, static_cast<int>(l));
    case TTM_GETMAXTIPWIDTH:
        return f->maxWidth_;
    case TTM_SETDELAYTIME:
        // Read as a signed word so that a negative time reaches SetDelay as negative.
        f->SetDelay(w, static_cast<short>(LOWORD(l)));
        return 0;
    case TTM_GETDELAYTIME:
        return f->Delay(static_cast<int>(w));
    case TTM_POP:
        f->Hide();
        return 0;
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

// ======================================================================== date-time picker
// A QDateTimeEdit showing the sections of the format; the value is a whole SYSTEMTIME,
// so a date picker keeps the time of day it was given, and a time picker its date.
bool ValidTime(const SYSTEMTIME& st) {
    // The day is checked against its month and year, so 30 February fails. The year 1601 matches
    // the minimum date set on the edit. wDayOfWeek isn't checked, since Set works it out anew.
    return st.wMonth >= 1 && st.wMonth <= 12 && QDate::isValid(st.wYear, st.wMonth, st.wDay) &&
           st.wYear >= 1601 && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// The picture format of the platform ("yyyy'-'MM", "tt" for AM/PM) in Qt's terms.
QString QtFormat(const std::string& f) {
    // The format is read in runs of one repeated letter, with quoted parts copied whole: "hh:mm
    // tt" becomes "hh:mm AP", and "yyyy'-'MM" comes out unchanged.
    QString out;
    for (size_t i = 0; i < f.size();) {
        char c = f[i];
        if (c == '\'') {
            size_t j = f.find('\'', i + 1);
            // A quote that is never closed runs to the end of the format and is closed in the
            // output.
            if (j == std::string::npos) j = f.size();
            out += '\'' + ToQ(f.substr(i + 1, j - i - 1)) + '\'';
            i = j + 1;
            continue;
        }
        size_t n = 1;
        while (i + n < f.size() && f[i + n] == c)
            ++n;
        switch (c) {
        case 't':
            out += n >= 2 ? QStringLiteral("AP") : QStringLiteral("A");
            break;
        case 'g':
            break; // eras are not shown
        case 'y':
            // Qt has just two-digit and four-digit years, so "y" becomes "yy" and "yyy" becomes
            // "yyyy".
            out += n >= 3 ? QStringLiteral("yyyy") : QStringLiteral("yy");
            break;
        case 'M':
        case 'd':
        case 'h':
        case 'H':
        case 'm':
        case 's':
            out += QString(static_cast<int>(std::min<size_t>(n, 4)), QChar(c));
            break;
        default:
            out += ToQ(f.substr(i, n));
            break;
        }
        i += n;
    }
    return out;
}

// value_ holds the date and time, and edit_ shows and edits part of it. Push carries the value
// into the edit, and Edited carries user changes back and tells the parent. quiet_ separates the
// two directions, so a value set by Push isn't reported as an edit.
class DateFace : public QWidget, public FaceHooks {
public:
    DateFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        edit_ = new QDateTimeEdit(this);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(edit_);
        // The edit does the real input, so focus given to the face is passed on to it.
        setFocusProxy(edit_);
        edit_->setFocusPolicy(Qt::StrongFocus);
        // Qt's own default minimum is in 1752, which would shut out earlier dates that ValidTime
        // accepts.
        edit_->setMinimumDate(QDate(1601, 1, 1));
        edit_->installEventFilter(this);
        ApplyStyle();
        GetLocalTime(&value_);
        Push();
        QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, edit_,
                         [this](const QDateTime& dt) { Edited(dt); });
    }
    void ApplyStyle() {
        DWORD st = StyleOf(hwnd_);
        // DTS_TIMEFORMAT has more than one bit and shares one with DTS_UPDOWN, so the whole
        // pattern is compared. Testing for any bit would take a date picker with up-down buttons
        // for a time picker.
        bool time = (st & DTS_TIMEFORMAT) == DTS_TIMEFORMAT;
        edit_->setCalendarPopup(!(st & DTS_UPDOWN) && !time);
        // A format set by the program goes before the ones that the style bits select.
        if (!format_.isEmpty())
            edit_->setDisplayFormat(format_);
        else if (time)
            edit_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        else if (st & DTS_LONGDATEFORMAT)
            edit_->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
        else
            edit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        Push();
    }
    void SetFormat(const char* f) {
        // A null format drops the custom one and brings back the format given by the style.
        format_ = f ? QtFormat(f) : QString();
        ApplyStyle();
    }
    // A counter rather than a flag lets calls nest. Milliseconds aren't handed to the edit and
    // remain in value_ only.
    void Push() {
        quiet_++;
        edit_->setDateTime(QDateTime(QDate(value_.wYear, value_.wMonth, value_.wDay),
                                     QTime(value_.wHour, value_.wMinute, value_.wSecond)));
        quiet_--;
    }
    bool Set(const SYSTEMTIME& st) {
        if (!ValidTime(st)) return false;
        value_ = st;
        // The caller's day of the week is ignored. Qt counts Monday as 1 to Sunday as 7, and the
        // remainder turns Sunday into the 0 that SYSTEMTIME uses.
        value_.wDayOfWeek = static_cast<WORD>(QDate(st.wYear, st.wMonth, st.wDay).dayOfWeek() % 7);
        Push();
        return true;
    }
    // The user changed the shown sections: take those, keep the rest.
    void Edited(const QDateTime& dt) {
        if (quiet_) return;
        auto sec = edit_->displayedSections();
        SYSTEMTIME st = value_;
        if (sec & QDateTimeEdit::YearSection) st.wYear = static_cast<WORD>(dt.date().year());
        if (sec & QDateTimeEdit::MonthSection) st.wMonth = static_cast<WORD>(dt.date().month());
        if (sec & QDateTimeEdit::DaySection) st.wDay = static_cast<WORD>(dt.date().day());
        // With only year and month shown, going from 31 January to February would give 31
        // February. The edit has already moved its own date to a day that exists, such as the
        // 28th, so that day is taken.
        if (!QDate::isValid(st.wYear, st.wMonth, st.wDay))
            st.wDay = static_cast<WORD>(dt.date().day());
        if (sec & (QDateTimeEdit::HourSection | QDateTimeEdit::AmPmSection))
            st.wHour = static_cast<WORD>(dt.time().hour());
        if (sec & QDateTimeEdit::MinuteSection) st.wMinute = static_cast<WORD>(dt.time().minute());
        if (sec & QDateTimeEdit::SecondSection) st.wSecond = static_cast<WORD>(dt.time().second());
        if (!ValidTime(st)) return;
        st.wDayOfWeek = static_cast<WORD>(QDate(st.wYear, st.wMonth, st.wDay).dayOfWeek() % 7);
        // No message is sent when nothing has changed. Comparing bytes works because SYSTEMTIME is
        // eight WORDs without padding.
        if (std::memcmp(&st, &value_, sizeof st) == 0) return;
        // Stored before notifying, so a handler that sends DTM_GETSYSTEMTIME already reads the new
        // value.
        value_ = st;
        NMDATETIMECHANGE nm{};
        nm.dwFlags = GDT_VALID;
        nm.st = value_;
        SendNotify(hwnd_, &nm.nmhdr, DTN_DATETIMECHANGE,
                   static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_)));
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        // The edit receives the real focus, so its focus event is what tells the window side that
        // this control has it.
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        return false;
    }

public:
    HWND hwnd_;
    QDateTimeEdit* edit_;
    SYSTEMTIME value_{};
    QString format_;
    int quiet_ = 0;
};

LRESULT DateProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP: {
        MSG x{h, m, w, l, 0, {}};
        // Keys go on to the native widget and are answered here with 0, so DefWindowProcA doesn't
        // see them.
        DeliverNativeKey(h, x);
        return 0;
    }
    case WM_GETDLGCODE:
        // Tells a dialog to leave arrow keys and characters to the picker instead of using them
        // for navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    auto* f = FaceAs<DateFace>(h);
    if (!f) return DefWindowProcA(h, m, w, l);
    switch (m) {
    case DTM_GETSYSTEMTIME:
        if (!l) return GDT_ERROR;
        *reinterpret_cast<SYSTEMTIME*>(l) = f->value_;
        return GDT_VALID;
    case DTM_SETSYSTEMTIME:
        // Just GDT_VALID with a time is accepted; anything else returns FALSE and keeps the
        // present value.
        if (w != GDT_VALID || !l) return FALSE;
        return f->Set(*reinterpret_cast<const SYSTEMTIME*>(l));
    case DTM_SETFORMATA:
        f->SetFormat(reinterpret_cast<const char*>(l));
        return TRUE;
    case WM_STYLECHANGED:
        f->ApplyStyle();
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

// Gives each face class a plain function of one signature, whose address can be passed at
// registration.
template <class F> QWidget* Make(HWND h, QWidget* parent) {
    return new F(h, parent);
}

} // namespace

// Keeps no done flag itself; RegisterMoreControls sees to it that this runs once.
void RegisterMiscControls() {
    RegisterSystemClass(PROGRESS_CLASSA, ProgressProc, 0, 0, &Make<ProgressFace>);
    RegisterSystemClass(TOOLTIPS_CLASSA, TipProc, 0, 0, &Make<TipFace>);
    RegisterSystemClass(DATETIMEPICK_CLASSA, DateProc, CS_DBLCLKS, 0, &Make<DateFace>);
}

} // namespace plat::ui

// The Button control: push buttons, check boxes, radio buttons, group boxes and owner-drawn
// buttons.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"
#include "platform/src/ui/gdi_internal.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleHints>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace plat::ui::basic {

namespace {

// An owner-drawn button: Qt keeps its pressed state and clicks; the parent paints it
// (WM_DRAWITEM) on the painter of the paint in progress.
class OwnerDrawButton : public QAbstractButton {
public:
    // Fills its window whatever its size (the layout would keep a button's first height).
    OwnerDrawButton(HWND h, QWidget* parent) : QAbstractButton(parent), hwnd_(h) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    }
    QSize sizeHint() const override { return size(); }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // A double click taken as a fresh press also comes through here, so the next interval is
        // measured from that press.
        if (e->button() == Qt::LeftButton) lastPress_ = e->timestamp();
        QAbstractButton::mousePressEvent(e);
    }
    // The second press of a double click is no click of its own: the parent hears
    // BN_DOUBLECLICKED instead. A double click whose first press went elsewhere (the window
    // closed by that press uncovered this button) is a press of its own.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QAbstractButton::mouseDoubleClickEvent(e);
        const auto interval =
            static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        // An empty lastPress_ means no left press has landed here yet. With an interval of 400 ms
        // and a press at 1000, a double click at 1300 is notified as one, while one at 1500 goes
        // to mousePressEvent and can end in a click.
        if (!lastPress_ || e->timestamp() - *lastPress_ > interval) return mousePressEvent(e);
        // The base class is left out on purpose: it would put the button down, and the release
        // would then emit a second clicked.
        e->accept();
        Notify(hwnd_, BN_DOUBLECLICKED);
    }
    void paintEvent(QPaintEvent*) override {
        HWND h = hwnd_;
        HWND parent = GetParent(h);
        if (!parent || !IsWindow(parent)) return;
        UINT state = 0;
        if (isDown()) state |= ODS_SELECTED;
        if (GetFocus() == h) state |= ODS_FOCUS;
        if (!IsWindowEnabled(h)) state |= ODS_DISABLED;
        // only the pressed or the focus state changed since the last paint: say which
        UINT changed = painted_ ? state ^ lastState_ : 0;
        // The XOR keeps just the bits that differ. Going from focused to focused and pressed
        // leaves ODS_SELECTED, hence ODA_SELECT. Two bits changing together, a change of
        // ODS_DISABLED, or a repaint with the same state match neither test and ask for the whole
        // button.
        UINT action = changed == ODS_SELECTED ? ODA_SELECT
                      : changed == ODS_FOCUS  ? ODA_FOCUS
                                              : ODA_DRAWENTIRE;
        painted_ = true;
        lastState_ = state;
        QPainter painter(this);
        // The DC draws through the painter on this stack frame, so it is freed below while the
        // painter is still alive.
        HDC dc = PaintDcFor(h, &painter);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = action;
        dis.itemState = state;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = {0, 0, width(), height()};
        // The send is synchronous, which is what lets dis and the DC live on the stack: the parent
        // has finished drawing when the call returns.
        SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        FreeDc(dc);
    }

private:
    HWND hwnd_;
    bool painted_ = false;
    UINT lastState_ = 0;
    std::optional<quint64> lastPress_; // the time of the last left press on this button
};

// A group frame: an etched rectangle whose top line runs through the middle of its title, so
// that what a template places below the title clears the line.
class GroupFrame : public QWidget {
public:
    explicit GroupFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void SetTitle(const QString& t) {
        title_ = t;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFontMetrics fm(font());
        const int top = fm.height() / 2, w = width(), h = height();
        // Below this size the two offset rectangles have no room under the title line, so nothing
        // is drawn.
        if (w < 4 || h <= top + 2) return;
        // the top line leaves a gap for the title; the frame shows through nowhere else
        const int x = 6;
        // The gap is the title plus 2 pixels on each side, capped so that 6 pixels of line remain
        // at both ends. In a frame 100 wide, a title of 60 gives a gap of 64, and a title of 120
        // is held to 88.
        const int tw = title_.isEmpty() ? 0 : std::min(fm.horizontalAdvance(title_) + 4, w - 2 * x);
        // Draws one rectangle shifted by d to the right and down. For a width of 100 the right
        // edge is at 98 with d = 0 and at 99, the last column, with d = 1.
        auto frame = [&](int d, const QColor& c) {
            p.setPen(c);
            const int r = w - 2 + d, b = h - 2 + d, t = top + d;
            p.drawLine(d, t, d, b);
            p.drawLine(d, b, r, b);
            p.drawLine(r, t, r, b);
            if (tw) {
                p.drawLine(d, t, x, t);
                p.drawLine(x + tw, t, r, t);
            } else {
                p.drawLine(d, t, r, t);
            }
        };
        // The light rectangle goes first so that the darker one covers it where the two cross.
        frame(1, palette().color(QPalette::Light)); // the etch
        frame(0, palette().color(QPalette::Mid));
        if (!tw) return;
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::WindowText));
        // The text starts 2 pixels into the gap and is 4 narrower than it, matching the 4 added to
        // tw.
        p.drawText(QRect(x + 2, 0, tw - 4, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, title_);
    }

private:
    QString title_;
};

// Wraps the Qt widget that stands for one Button window. Exactly one of button_ and group_ is set,
// chosen from the style at construction. ButtonProc drives it by messages, Qt drives it through
// the clicked signal and the event filter, and check_ holds the check state that both sides agree
// on.
class ButtonFace : public QWidget, public FaceHooks {
public:
    ButtonFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        DWORD type = StyleOf(h) & BS_TYPEMASK;
        switch (type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE: {
            auto* c = new QCheckBox(this);
            c->setTristate(type == BS_3STATE || type == BS_AUTO3STATE);
            button_ = c;
            break;
        }
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            auto* r = new QRadioButton(this);
            // Qt's own exclusivity works among children of one parent, but here each radio button
            // sits alone in its face. CheckInGroup does the grouping across windows instead.
            r->setAutoExclusive(false);
            button_ = r;
            break;
        }
        case BS_GROUPBOX:
            group_ = new GroupFrame(this);
            lay->addWidget(group_);
            break;
        case BS_OWNERDRAW:
            button_ = new OwnerDrawButton(h, this);
            break;
        default: {
            auto* p = new QPushButton(this);
            p->setDefault(type == BS_DEFPUSHBUTTON);
            // With auto-default on, Qt would make a push button the default when it takes the
            // focus; here the default follows the style and BM_SETSTYLE alone.
            p->setAutoDefault(false);
            button_ = p;
            break;
        }
        }
        if (button_) {
            lay->addWidget(button_);
            button_->setFocusPolicy((StyleOf(h) & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            // Qt has already toggled a check box or radio button when this signal arrives; Clicked
            // then puts the widget in line with check_.
            QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { Clicked(); });
            button_->installEventFilter(this);
        }
        if (group_) setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void TextChanged(const std::string& text) override {
        // An owner-drawn button gets no text in Qt, since its parent does the painting.
        if (button_ && !ownerDrawn()) button_->setText(QtPrefix(text));
        if (group_) group_->SetTitle(Unprefix(text, false));
    }
    int Check() const { return check_; }
    void SetCheck(int c) {
        // The value is kept even for kinds with no mark to show, so BM_GETCHECK returns what was
        // set. Setting the Qt state does not emit clicked, so this cannot loop back into Clicked.
        check_ = c;
        if (auto* cb = qobject_cast<QCheckBox*>(button_))
            cb->setCheckState(c == BST_CHECKED         ? Qt::Checked
                              : c == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                       : Qt::Unchecked);
        else if (auto* rb = qobject_cast<QRadioButton*>(button_))
            rb->setChecked(c == BST_CHECKED);
    }
    void SetDefault(bool d) {
        if (auto* p = qobject_cast<QPushButton*>(button_)) p->setDefault(d);
    }
    void Clicked() {
        HWND h = hwnd_;
        // The type is read again here because BM_SETSTYLE may have changed it since construction.
        // The three-state step runs 0, 1, 2, 0: unchecked, checked, indeterminate. Qt's own cycle
        // puts the partial state second, so the SetCheck call also corrects what Qt has just
        // shown.
        DWORD type = StyleOf(h) & BS_TYPEMASK;
        // Only the automatic kinds change their state themselves.
        if (type == BS_AUTOCHECKBOX)
            SetCheck(check_ == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
        else if (type == BS_AUTO3STATE)
            SetCheck((check_ + 1) % 3);
        else if (type == BS_AUTORADIOBUTTON)
            CheckInGroup(h);
        else
            SetCheck(check_); // a manual box keeps what the program set
        // Sent after the state is settled, so a parent that asks for BM_GETCHECK in its handler
        // gets the new value.
        Notify(h, BN_CLICKED);
    }
    static void CheckInGroup(HWND h) {
        HWND parent = GetParent(h);
        // the group: from the last WS_GROUP at or before h up to the next WS_GROUP
        std::vector<HWND> sib;
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            sib.push_back(c);
        // For siblings A (WS_GROUP), B, C, D (WS_GROUP) and h = C, first walks back to A and last
        // stops at D. C is then checked, A and B are cleared, and D is left alone.
        auto it = std::find(sib.begin(), sib.end(), h);
        if (it == sib.end()) return;
        auto first = it;
        while (first != sib.begin() && !(StyleOf(*first) & WS_GROUP))
            --first;
        // Starts past h, so that a WS_GROUP on h itself opens the group rather than ending it.
        auto last = it + 1;
        while (last != sib.end() && !(StyleOf(*last) & WS_GROUP))
            ++last;
        for (auto p = first; p != last; ++p) {
            DWORD t = StyleOf(*p) & BS_TYPEMASK;
            if (t == BS_AUTORADIOBUTTON || t == BS_RADIOBUTTON)
                SendMessageA(*p, BM_SETCHECK, *p == h ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    QAbstractButton* button() { return button_; }
    bool ownerDrawn() const { return dynamic_cast<OwnerDrawButton*>(button_) != nullptr; }
    void Repaint() {
        if (button_) button_->update();
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        if (e->type() == QEvent::FocusOut) FaceFocus(hwnd_, false);
        // False lets the event go on to the button, which still needs it for its own focus
        // handling.
        return false;
    }

private:
    HWND hwnd_;
    QAbstractButton* button_ = nullptr;
    GroupFrame* group_ = nullptr;
    // A BST_ value; this, not the Qt widget, is what BM_GETCHECK reports.
    int check_ = BST_UNCHECKED;
};

// The face can be null, so the cases test f and fall back to a neutral answer. Cases that break,
// such as the focus messages, still get the default handling at the end.
LRESULT ButtonProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<ButtonFace>(h);
    switch (m) {
    case BM_GETCHECK:
        return f ? f->Check() : 0;
    case BM_SETCHECK:
        if (f) f->SetCheck(static_cast<int>(w));
        return 0;
    case BM_GETSTATE:
        // The check state sits in the low bits and the flags are added to it: a checked button
        // that is held down and has the focus gives 1 | 4 | 8 = 13.
        return (f ? f->Check() | (f->button() && f->button()->isDown() ? BST_PUSHED : 0) : 0) |
               (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
        // Changes the pressed look only; no click comes of it.
        if (f && f->button()) f->button()->setDown(w != 0);
        return 0;
    case BM_CLICK:
        // A disabled button ignores the message. Calling Clicked directly gives the same state
        // change and notification as a mouse click.
        if (IsWindowEnabled(h)) {
            if (f)
                f->Clicked();
            else
                Notify(h, BN_CLICKED);
        }
        return 0;
    case BM_SETSTYLE: {
        // Only the type bits are taken from w, so WS_ bits and the other button flags survive. The
        // Qt widget made at construction stays the same; of its properties just the default mark
        // follows.
        DWORD st = (StyleOf(h) & ~BS_TYPEMASK) | (static_cast<DWORD>(w) & BS_TYPEMASK);
        SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG_PTR>(st));
        if (f) f->SetDefault((w & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        if (f && l) f->Repaint();
        return 0;
    }
    case BM_SETIMAGE: {
        // The former handle goes back to the caller and is not freed here. The property is set
        // even without a face, so BM_GETIMAGE still answers.
        HANDLE old = GetPropA(h, "plat.image");
        SetPropA(h, "plat.image", reinterpret_cast<HANDLE>(l));
        if (f && f->button() && !f->ownerDrawn()) {
            auto o = GetGdi(reinterpret_cast<HGDIOBJ>(l));
            if (o && !o->image.isNull()) {
                f->button()->setIcon(QIcon(QPixmap::fromImage(o->image)));
                // The icon takes the picture's own size; otherwise Qt would fit it to the style's
                // icon size.
                f->button()->setIconSize(o->image.size());
            } else {
                f->button()->setIcon(QIcon());
            }
            // a picture button (BS_BITMAP / BS_ICON) shows the picture in place of its text
            DWORD st = StyleOf(h);
            if (st & (BS_BITMAP | BS_ICON))
                f->button()->setText(o && !o->image.isNull() ? QString() : ToQ(GetText(h)));
        }
        return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE:
        return reinterpret_cast<LRESULT>(GetPropA(h, "plat.image"));
    case WM_GETDLGCODE: {
        DWORD t = StyleOf(h) & BS_TYPEMASK;
        // These codes tell a dialog which buttons can take or lose the default mark, and which are
        // radio buttons. An owner-drawn button counts as a push button, and a group box as static
        // text.
        if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (t == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
        // The focus is part of the state handed to WM_DRAWITEM, so the parent has to draw again.
        // The other kinds get their focus look from Qt.
        if (f && f->ownerDrawn()) f->Repaint();
        Notify(h, BN_SETFOCUS);
        break;
    case WM_KILLFOCUS:
        if (f && f->ownerDrawn()) f->Repaint();
        Notify(h, BN_KILLFOCUS);
        break;
    case WM_ENABLE:
        if (f) f->Repaint();
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

} // namespace

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterButtonControl() {
    RegisterSystemClass("Button", basic::ButtonProc, CS_DBLCLKS, 0,
                        &basic::Make<basic::ButtonFace>);
}

} // namespace plat::ui

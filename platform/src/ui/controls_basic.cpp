// The standard controls on Qt widgets: Button, Static, Edit, ComboBox, ListBox. Each has a
// class procedure (the messages of the control) and a face (the Qt widget). Input goes
// to the Qt widget natively; the face turns its signals into the notifications the parent
// expects (WM_COMMAND with BN_/EN_/CBN_/LBN_ codes).
#include "controls_internal.h"

#include "gdi_internal.h"
#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"

#include <QMouseEvent>
#include <QPainter>

#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <optional>

namespace plat::ui {

namespace {

bool KeyMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return false;
    MSG x{};
    x.hwnd = h;
    x.message = m;
    x.wParam = w;
    x.lParam = l;
    DeliverNativeKey(h, x);
    return true;
}

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
}

std::string GetText(HWND h) {
    int n = GetWindowTextLengthA(h);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

// Byte offsets of the ANSI text at each character of a Qt text (size + 1 entries). The
// program counts in bytes of its code page, and a multi-line text's "\n" as "\r\n".
std::vector<int> ByteOffsets(const QString& s, bool crlf) {
    std::vector<int> at(static_cast<size_t>(s.size()) + 1, 0);
    int bytes = 0;
    for (int i = 0; i < s.size();) {
        int n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        int b = crlf && s[i] == '\n' ? 2 : static_cast<int>(FromQ(s.mid(i, n)).size());
        for (int k = 0; k < n; ++k)
            at[static_cast<size_t>(i + k)] = bytes;
        bytes += b;
        i += n;
    }
    at.back() = bytes;
    return at;
}
int ByteOf(const QString& s, int charIndex, bool crlf) {
    auto at = ByteOffsets(s, crlf);
    return at[static_cast<size_t>(std::clamp<int>(charIndex, 0, static_cast<int>(s.size())))];
}
// The character at a byte offset (an offset inside a character or past the end rounds to
// the character's start or the end).
int CharOf(const QString& s, int byteOffset, bool crlf) {
    auto at = ByteOffsets(s, crlf);
    if (byteOffset < 0 || byteOffset >= at.back()) return static_cast<int>(s.size());
    auto it = std::upper_bound(at.begin(), at.end(), byteOffset);
    return static_cast<int>(it - at.begin()) - 1;
}

void Notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent && IsWindow(parent))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code),
                     reinterpret_cast<LPARAM>(h));
}

QString Unprefix(const std::string& text, bool noPrefix) {
    QString s = ToQ(text);
    if (noPrefix) return s;
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

QString QtPrefix(const std::string& text) {
    return ToQ(text);
} // Qt buttons use '&' the same way

// ---------------------------------------------------------------- Button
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
        if (!lastPress_ || e->timestamp() - *lastPress_ > interval) return mousePressEvent(e);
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
        UINT action = changed == ODS_SELECTED ? ODA_SELECT
                      : changed == ODS_FOCUS  ? ODA_FOCUS
                                              : ODA_DRAWENTIRE;
        painted_ = true;
        lastState_ = state;
        QPainter painter(this);
        HDC dc = PaintDcFor(h, &painter);
        DRAWITEMSTRUCT dis{};
        dis.CtlType = ODT_BUTTON;
        dis.CtlID = static_cast<UINT>(GetDlgCtrlID(h));
        dis.itemAction = action;
        dis.itemState = state;
        dis.hwndItem = h;
        dis.hDC = dc;
        dis.rcItem = {0, 0, width(), height()};
        SendMessageA(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
        FreeDc(dc);
    }

private:
    HWND hwnd_;
    bool painted_ = false;
    UINT lastState_ = 0;
    std::optional<quint64> lastPress_; // the time of the last left press on this button
};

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
            r->setAutoExclusive(false);
            button_ = r;
            break;
        }
        case BS_GROUPBOX:
            group_ = new QGroupBox(this);
            group_->setAttribute(Qt::WA_TransparentForMouseEvents);
            lay->addWidget(group_);
            break;
        case BS_OWNERDRAW:
            button_ = new OwnerDrawButton(h, this);
            break;
        default: {
            auto* p = new QPushButton(this);
            p->setDefault(type == BS_DEFPUSHBUTTON);
            p->setAutoDefault(false);
            button_ = p;
            break;
        }
        }
        if (button_) {
            lay->addWidget(button_);
            button_->setFocusPolicy((StyleOf(h) & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus);
            QObject::connect(button_, &QAbstractButton::clicked, button_, [this] { Clicked(); });
            button_->installEventFilter(this);
        }
        if (group_) setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void TextChanged(const std::string& text) override {
        if (button_ && !ownerDrawn()) button_->setText(QtPrefix(text));
        if (group_) group_->setTitle(Unprefix(text, false));
    }
    int Check() const { return check_; }
    void SetCheck(int c) {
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
        Notify(h, BN_CLICKED);
    }
    static void CheckInGroup(HWND h) {
        HWND parent = GetParent(h);
        // the group: from the last WS_GROUP at or before h up to the next WS_GROUP
        std::vector<HWND> sib;
        for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            sib.push_back(c);
        auto it = std::find(sib.begin(), sib.end(), h);
        if (it == sib.end()) return;
        auto first = it;
        while (first != sib.begin() && !(StyleOf(*first) & WS_GROUP))
            --first;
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
        return false;
    }

private:
    HWND hwnd_;
    QAbstractButton* button_ = nullptr;
    QGroupBox* group_ = nullptr;
    int check_ = BST_UNCHECKED;
};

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
        return (f ? f->Check() | (f->button() && f->button()->isDown() ? BST_PUSHED : 0) : 0) |
               (GetFocus() == h ? BST_FOCUS : 0);
    case BM_SETSTATE:
        if (f && f->button()) f->button()->setDown(w != 0);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(h)) {
            if (f)
                f->Clicked();
            else
                Notify(h, BN_CLICKED);
        }
        return 0;
    case BM_SETSTYLE: {
        DWORD st = (StyleOf(h) & ~BS_TYPEMASK) | (static_cast<DWORD>(w) & BS_TYPEMASK);
        SetWindowLongPtrA(h, GWL_STYLE, static_cast<LONG_PTR>(st));
        if (f) f->SetDefault((w & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        if (f && l) f->Repaint();
        return 0;
    }
    case BM_SETIMAGE: {
        HANDLE old = GetPropA(h, "plat.image");
        SetPropA(h, "plat.image", reinterpret_cast<HANDLE>(l));
        if (f && f->button() && !f->ownerDrawn()) {
            auto o = GetGdi(reinterpret_cast<HGDIOBJ>(l));
            if (o && !o->image.isNull()) {
                f->button()->setIcon(QIcon(QPixmap::fromImage(o->image)));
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
        if (t == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (t == BS_PUSHBUTTON || t == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (t == BS_GROUPBOX) return DLGC_STATIC;
        return DLGC_BUTTON;
    }
    case WM_SETFOCUS:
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

// ---------------------------------------------------------------- Static
class StaticFace : public QLabel, public FaceHooks {
public:
    StaticFace(HWND h, QWidget* parent) : QLabel(parent), hwnd_(h) {
        DWORD st = StyleOf(h);
        DWORD type = st & SS_TYPEMASK;
        setAlignment(type == SS_CENTER  ? Qt::AlignHCenter | Qt::AlignTop
                     : type == SS_RIGHT ? Qt::AlignRight | Qt::AlignTop
                                        : Qt::AlignLeft | Qt::AlignTop);
        if (st & SS_CENTERIMAGE) setAlignment(alignment() | Qt::AlignVCenter);
        setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        if (type == SS_ETCHEDHORZ || type == SS_ETCHEDFRAME || type == SS_BLACKFRAME ||
            type == SS_GRAYFRAME)
            setFrameStyle(QFrame::Box | QFrame::Sunken);
        if (st & SS_SUNKEN) setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (!(st & SS_NOTIFY)) setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void TextChanged(const std::string& text) override {
        DWORD type = StyleOf(hwnd_) & SS_TYPEMASK;
        if (type == SS_ICON || type == SS_BITMAP) return;
        setText(Unprefix(text, StyleOf(hwnd_) & SS_NOPREFIX));
    }
    void SetImage(HGDIOBJ img) {
        auto o = GetGdi(img);
        if (o && !o->image.isNull())
            setPixmap(QPixmap::fromImage(o->image));
        else
            clear();
    }

protected:
    // Before drawing, the static asks its parent for colours (WM_CTLCOLORSTATIC): the brush
    // returned fills the background unless hollow; the DC's text colour colours the text.
    void paintEvent(QPaintEvent* e) override {
        HWND h = hwnd_;
        HWND parent = GetParent(h);
        QColor text = palette().color(QPalette::WindowText);
        if (parent && IsWindow(parent)) {
            QPainter painter(this);
            HDC dc = PaintDcFor(h, &painter);
            ::SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            ::SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            auto brush = reinterpret_cast<HBRUSH>(SendMessageA(parent, WM_CTLCOLORSTATIC,
                                                               reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(h)));
            if (!IsWindow(h)) {
                FreeDc(dc);
                return;
            }
            if (auto o = GetGdi(brush); o && o->kind == GdiObj::Brush && !o->hollow)
                painter.fillRect(rect(), o->color);
            COLORREF c = ::GetTextColor(dc);
            text = QColor(GetRValue(c), GetGValue(c), GetBValue(c));
            FreeDc(dc);
        }
        QPalette pal = palette();
        if (pal.color(QPalette::WindowText) != text) {
            pal.setColor(QPalette::WindowText, text);
            setPalette(pal);
        }
        QLabel::paintEvent(e);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (StyleOf(hwnd_) & SS_NOTIFY) Notify(hwnd_, STN_CLICKED);
        QLabel::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        if (StyleOf(hwnd_) & SS_NOTIFY) Notify(hwnd_, STN_DBLCLK);
        QLabel::mouseDoubleClickEvent(e);
    }

private:
    HWND hwnd_;
};

LRESULT StaticProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<StaticFace>(h);
    switch (m) {
    case STM_SETIMAGE:
    case STM_SETICON: {
        HANDLE old = GetPropA(h, "plat.image");
        HANDLE img = reinterpret_cast<HANDLE>(m == STM_SETICON ? static_cast<LPARAM>(w) : l);
        SetPropA(h, "plat.image", img);
        if (f) f->SetImage(img);
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(GetPropA(h, "plat.image"));
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        return (StyleOf(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---------------------------------------------------------------- Edit
// A multi-line edit takes plain text only from the clipboard or a drop, and nothing when
// there is none.
class PlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData* md) const override { return md && md->hasText(); }
    void insertFromMimeData(const QMimeData* md) override {
        if (md && md->hasText()) insertPlainText(md->text());
    }
};

class EditFace : public QWidget, public FaceHooks {
public:
    EditFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        DWORD st = StyleOf(h);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        if (st & ES_MULTILINE) {
            multi_ = new PlainTextEdit(this);
            multi_->setReadOnly(st & ES_READONLY);
            multi_->setFrameStyle((st & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
            if (!(st & ES_AUTOHSCROLL)) multi_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            // Scroll bars only where the style asks for them.
            multi_->setVerticalScrollBarPolicy((st & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                 : Qt::ScrollBarAlwaysOff);
            multi_->setHorizontalScrollBarPolicy((st & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                   : Qt::ScrollBarAlwaysOff);
            lay->addWidget(multi_);
            QObject::connect(multi_, &QPlainTextEdit::textChanged, multi_, [this] { Changed(); });
            multi_->installEventFilter(this);
        } else {
            line_ = new QLineEdit(this);
            line_->setReadOnly(st & ES_READONLY);
            line_->setFrame(st & WS_BORDER);
            if (st & ES_PASSWORD) {
                line_->setEchoMode(QLineEdit::Password);
                passwordChar_ = '*';
            }
            line_->setAlignment((st & ES_CENTER)  ? Qt::AlignHCenter
                                : (st & ES_RIGHT) ? Qt::AlignRight
                                                  : Qt::AlignLeft);
            lay->addWidget(line_);
            QObject::connect(line_, &QLineEdit::textChanged, line_, [this] { Changed(); });
            line_->installEventFilter(this);
        }
        setFocusProxy(line_ ? static_cast<QWidget*>(line_) : multi_);
    }
    QString Text() const { return line_ ? line_->text() : multi_->toPlainText(); }
    void SetTextQ(const QString& s) {
        if (line_)
            line_->setText(s);
        else {
            QString t = s;
            t.replace("\r\n", "\n");
            multi_->setPlainText(t);
        }
    }
    void TextChanged(const std::string& text) override {
        if (applying_) return;
        programmatic_ = true; // the limit holds for typing only, as on the platform
        SetTextQ(ToQ(text));
        programmatic_ = false;
    }
    // The limit counts bytes of the ANSI code page, as the program's fields do.
    void Changed() {
        if (!programmatic_ && !applying_ && KeepToCodePage()) return;
        QString now = Text();
        if (!programmatic_ && limit_ > 0 && Bytes(now) > limit_) {
            // Of what came in (typed, pasted, dropped), what fits stays.
            QString fitted;
            int caret = 0;
            if (Fit(now, fitted, caret)) {
                SetTextQ(fitted); // taken as a change of its own
                SetSelChars(caret, caret);
                Notify(hwnd_, EN_MAXTEXT);
                return;
            }
            applying_ = true;
            SetTextQ(accepted_);
            applying_ = false;
            Notify(hwnd_, EN_MAXTEXT);
            return;
        }
        accepted_ = now;
        std::string bytes = FromQ(multi_ ? QString(now).replace("\n", "\r\n") : now);
        applying_ = true;
        SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(bytes.c_str())); // model only
        applying_ = false;
        modified_ = true;
        Notify(hwnd_, EN_UPDATE);
        Notify(hwnd_, EN_CHANGE);
    }
    static int Bytes(const QString& s) { return static_cast<int>(FromQ(s).size()); }
    // The accepted text with the longest start of what was inserted into it that keeps
    // within the limit (whole characters); false when nothing fits.
    bool Fit(const QString& now, QString& fitted, int& caret) const {
        const QString& old = accepted_;
        qsizetype p = 0, s = 0;
        while (p < old.size() && p < now.size() && old[p] == now[p])
            ++p;
        while (s < old.size() - p && s < now.size() - p &&
               old[old.size() - 1 - s] == now[now.size() - 1 - s])
            ++s;
        if (p > 0 && now[p - 1].isHighSurrogate()) --p;
        if (s > 0 && now[now.size() - s].isLowSurrogate()) --s;
        const QString head = now.left(p), tail = now.right(s);
        const QString in = now.mid(p, now.size() - p - s);
        const int room = limit_ - Bytes(head) - Bytes(tail);
        int used = 0;
        qsizetype take = 0;
        while (take < in.size()) {
            const qsizetype n = in[take].isHighSurrogate() && take + 1 < in.size() ? 2 : 1;
            const int b = Bytes(in.mid(take, n));
            if (used + b > room) break;
            used += b;
            take += n;
        }
        if (take == 0) return false;
        fitted = head + in.left(take) + tail;
        caret = static_cast<int>(p + take);
        return true;
    }
    // What the user typed or pasted becomes what the ANSI code page holds: a character it
    // cannot hold shows as the '?' that the program gets. True when the text was changed
    // (which ran Changed again with the held text).
    bool KeepToCodePage() {
        const QString now = Text();
        const QString held = ToQ(FromQ(now));
        if (held == now) return false;
        int a = 0, b = 0;
        Sel(a, b);
        const int caret = static_cast<int>(ToQ(FromQ(now.left(b))).size());
        SetTextQ(held);
        const int at = std::min(caret, static_cast<int>(Text().size()));
        SetSelChars(at, at);
        return true;
    }
    void SetLimit(int n) { limit_ = n; }
    int Limit() const { return limit_; }
    bool Multi() const { return multi_ != nullptr; }
    // Selection as character indices of Text().
    void Sel(int& a, int& b) const {
        if (line_) {
            a = line_->hasSelectedText() ? line_->selectionStart() : line_->cursorPosition();
            b = line_->hasSelectedText() ? line_->selectionEnd() : a;
        } else {
            QTextCursor c = multi_->textCursor();
            a = c.selectionStart();
            b = c.selectionEnd();
        }
    }
    void SetSelChars(int anchor, int caret) {
        if (line_) {
            line_->setSelection(anchor, caret - anchor);
        } else {
            QTextCursor c(multi_->document());
            c.setPosition(anchor);
            c.setPosition(caret, QTextCursor::KeepAnchor);
            multi_->setTextCursor(c);
        }
    }
    void Deselect() {
        if (line_)
            line_->deselect();
        else {
            QTextCursor c = multi_->textCursor();
            c.clearSelection();
            multi_->setTextCursor(c);
        }
    }
    // The text of a line, and the character index where it starts (-1: no such line).
    QString Line(int line, int* start = nullptr) const {
        if (line_) {
            if (start) *start = line <= 0 ? 0 : -1;
            return line <= 0 ? line_->text() : QString();
        }
        QTextBlock b = multi_->document()->findBlockByNumber(line);
        if (start) *start = b.isValid() ? b.position() : -1;
        return b.isValid() ? b.text() : QString();
    }
    int LineOfChar(int index) const {
        if (line_) return 0;
        QTextBlock b = multi_->document()->findBlock(index);
        return b.isValid() ? b.blockNumber() : multi_->document()->blockCount() - 1;
    }
    int CaretLine() const { return line_ ? 0 : multi_->textCursor().blockNumber(); }
    char passwordChar_ = 0;
    bool applying_ = false;
    bool programmatic_ = false;
    bool modified_ = false;
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* multi_ = nullptr;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        if (e->type() == QEvent::FocusOut) FaceFocus(hwnd_, false);
        return false;
    }

private:
    HWND hwnd_;
    int limit_ = 0;
    QString accepted_;
};

LRESULT EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<EditFace>(h);
    switch (m) {
    case WM_SETTEXT:
        if (f && f->applying_) return DefWindowProcA(h, m, w, l);
        DefWindowProcA(h, m, w, l);
        if (f) f->modified_ = false;
        return TRUE;
    case EM_LIMITTEXT:
        if (f) f->SetLimit(static_cast<int>(w));
        return 0;
    case EM_GETLIMITTEXT:
        return f ? f->Limit() : 0;
    case EM_SETREADONLY:
        if (f && f->line_) f->line_->setReadOnly(w != 0);
        if (f && f->multi_) f->multi_->setReadOnly(w != 0);
        SetWindowLongPtrA(
            h, GWL_STYLE,
            static_cast<LONG_PTR>(w ? (StyleOf(h) | ES_READONLY) : (StyleOf(h) & ~ES_READONLY)));
        return TRUE;
    // Positions are byte offsets: -1 as start deselects, -1 as end means the end.
    case EM_SETSEL:
        if (f) {
            int a = static_cast<int>(static_cast<LONG>(w)),
                b = static_cast<int>(static_cast<LONG>(l));
            if (a < 0) {
                f->Deselect();
                return 0;
            }
            QString t = f->Text();
            f->SetSelChars(CharOf(t, a, f->Multi()),
                           b < 0 ? static_cast<int>(t.size()) : CharOf(t, b, f->Multi()));
        }
        return 0;
    case EM_GETSEL: {
        int a = 0, b = 0;
        if (f) {
            f->Sel(a, b);
            QString t = f->Text();
            a = ByteOf(t, a, f->Multi());
            b = ByteOf(t, b, f->Multi());
        }
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
        return MAKELRESULT(a, b);
    }
    case EM_REPLACESEL:
        if (f && l) {
            QString t = ToQ(reinterpret_cast<const char*>(l));
            if (f->line_) f->line_->insert(t);
            if (f->multi_) f->multi_->insertPlainText(t.replace("\r\n", "\n"));
        }
        return 0;
    case EM_SCROLLCARET:
        if (f && f->multi_) f->multi_->ensureCursorVisible();
        return TRUE;
    case EM_LINEINDEX: {
        if (!f) return -1;
        int line = static_cast<int>(static_cast<LONG>(w));
        if (line < 0) line = f->CaretLine();
        int start = -1;
        f->Line(line, &start);
        return start < 0 ? -1 : ByteOf(f->Text(), start, f->Multi());
    }
    case EM_LINEFROMCHAR: {
        if (!f) return 0;
        int at = static_cast<int>(static_cast<LONG>(w));
        if (at < 0) return f->CaretLine();
        return f->LineOfChar(CharOf(f->Text(), at, f->Multi()));
    }
    case EM_LINELENGTH: {
        if (!f) return 0;
        int at = static_cast<int>(static_cast<LONG>(w));
        int line = at < 0 ? f->CaretLine() : f->LineOfChar(CharOf(f->Text(), at, f->Multi()));
        return static_cast<LRESULT>(FromQ(f->Line(line)).size());
    }
    case EM_GETLINE: {
        // the buffer's first WORD holds its size; the line is copied without a zero
        if (!f || !l) return 0;
        auto* buf = reinterpret_cast<char*>(l);
        WORD max = 0;
        std::memcpy(&max, buf, sizeof max);
        int start = -1;
        std::string line = FromQ(f->Line(static_cast<int>(w), &start));
        if (start < 0) return 0;
        size_t n = std::min<size_t>(line.size(), max);
        std::memcpy(buf, line.data(), n);
        return static_cast<LRESULT>(n);
    }
    case WM_CUT:
    case WM_PASTE:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
        if (!f || (StyleOf(h) & ES_READONLY)) return FALSE;
        if (f->line_) {
            if (m == WM_CUT)
                f->line_->cut();
            else if (m == WM_PASTE)
                f->line_->paste();
            else if (m == WM_CLEAR)
                f->line_->del();
            else
                f->line_->undo();
        } else {
            if (m == WM_CUT)
                f->multi_->cut();
            else if (m == WM_PASTE)
                f->multi_->paste();
            else if (m == WM_CLEAR)
                f->multi_->textCursor().removeSelectedText();
            else
                f->multi_->undo();
        }
        return TRUE;
    case WM_COPY:
        if (f && f->line_ && f->line_->echoMode() == QLineEdit::Normal) f->line_->copy();
        if (f && f->multi_) f->multi_->copy();
        return 0;
    case EM_CANUNDO:
        if (!f) return FALSE;
        return f->line_ ? f->line_->isUndoAvailable() : f->multi_->document()->isUndoAvailable();
    case EM_EMPTYUNDOBUFFER:
        if (f && f->multi_) f->multi_->document()->clearUndoRedoStacks();
        if (f && f->line_) {
            f->programmatic_ = true;
            f->line_->setText(f->line_->text()); // setting the text drops the undo history
            f->programmatic_ = false;
        }
        return 0;
    case EM_GETPASSWORDCHAR:
        return f ? static_cast<BYTE>(f->passwordChar_) : 0;
    case EM_GETMODIFY:
        return f && f->modified_;
    case EM_SETMODIFY:
        if (f) f->modified_ = w != 0;
        return 0;
    case EM_GETLINECOUNT:
        return f && f->multi_ ? f->multi_->document()->blockCount() : 1;
    case EM_SETPASSWORDCHAR:
        if (f && f->line_) {
            f->passwordChar_ = static_cast<char>(w);
            f->line_->setEchoMode(w ? QLineEdit::Password : QLineEdit::Normal);
            SetWindowLongPtrA(h, GWL_STYLE,
                              static_cast<LONG_PTR>(w ? (StyleOf(h) | ES_PASSWORD)
                                                      : (StyleOf(h) & ~ES_PASSWORD)));
        }
        return 0;
    case WM_GETDLGCODE: {
        LRESULT c = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        if ((StyleOf(h) & ES_MULTILINE) && (StyleOf(h) & ES_WANTRETURN)) c |= DLGC_WANTALLKEYS;
        return c;
    }
    case WM_SETFOCUS:
        Notify(h, EN_SETFOCUS);
        break;
    case WM_KILLFOCUS:
        Notify(h, EN_KILLFOCUS);
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

// ---------------------------------------------------------------- ComboBox and ListBox
struct Item {
    std::string text;
    LPARAM data = 0;
};

class ListModelFace : public QWidget {
public:
    ListModelFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {}
    std::vector<Item> items;
    bool sorted = false;
    virtual void Rebuild() = 0;
    // Item `at` was inserted into `items`: the Qt face gets it (by default from a rebuild).
    virtual void InsertRow(int /*at*/) { Rebuild(); }
    virtual int Cur() const = 0;
    virtual void SetCur(int i) = 0;
    // The selected item moved to i (or, -1, was deleted).
    virtual void Reselect(int i) { SetCur(i); }
    int Insert(int at, const std::string& text) {
        if (sorted && at < 0) {
            at = 0;
            while (at < static_cast<int>(items.size()) &&
                   strcasecmp(items[static_cast<size_t>(at)].text.c_str(), text.c_str()) <= 0)
                ++at;
        }
        if (at < 0 || at > static_cast<int>(items.size())) at = static_cast<int>(items.size());
        items.insert(items.begin() + at, Item{text, 0});
        InsertRow(at);
        return at;
    }
    int Find(int after, const char* s, bool exact) const {
        int n = static_cast<int>(items.size());
        size_t len = std::strlen(s);
        for (int k = 1; k <= n; ++k) {
            int i = (after + k) % n;
            if (i < 0) i += n;
            const auto& t = items[static_cast<size_t>(i)].text;
            if (exact ? strcasecmp(t.c_str(), s) == 0 : strncasecmp(t.c_str(), s, len) == 0)
                return i;
        }
        return -1;
    }
    HWND hwnd_;
    bool rebuilding_ = false;
};

// Tells the parent when the list drops down and closes up.
class NotifyingCombo : public QComboBox {
public:
    NotifyingCombo(HWND h, QWidget* parent) : QComboBox(parent), hwnd_(h) {}
    void showPopup() override {
        Notify(hwnd_, CBN_DROPDOWN);
        QComboBox::showPopup();
        dropped_ = true;
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (!dropped_) return;
        dropped_ = false;
        Notify(hwnd_, CBN_CLOSEUP);
    }
    bool dropped_ = false;

private:
    HWND hwnd_;
};

class ComboFace : public ListModelFace, public FaceHooks {
public:
    ComboFace(HWND h, QWidget* parent) : ListModelFace(h, parent) {
        DWORD st = StyleOf(h);
        sorted = st & CBS_SORT;
        combo_ = new NotifyingCombo(h, this);
        combo_->setEditable((st & 3) != CBS_DROPDOWNLIST);
        combo_->setInsertPolicy(QComboBox::NoInsert);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(combo_);
        lay->addStretch();
        setFocusProxy(combo_);
        QObject::connect(combo_, &QComboBox::activated, combo_, [this](int i) {
            if (rebuilding_) return;
            std::string t = i >= 0 && i < static_cast<int>(items.size())
                                ? items[static_cast<size_t>(i)].text
                                : "";
            SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
            Notify(hwnd_, CBN_SELCHANGE);
            Notify(hwnd_, CBN_SELENDOK);
        });
        if (combo_->lineEdit())
            QObject::connect(
                combo_->lineEdit(), &QLineEdit::textEdited, combo_, [this](const QString& s) {
                    std::string t = FromQ(s);
                    if (limit_ > 0 &&
                        static_cast<int>(t.size()) > limit_) { // typing past the limit
                        combo_->lineEdit()->setText(ToQ(GetText(hwnd_)));
                        return;
                    }
                    editing_ = true;
                    SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
                    editing_ = false;
                    Notify(hwnd_, CBN_EDITUPDATE);
                    Notify(hwnd_, CBN_EDITCHANGE);
                });
    }
    void Rebuild() override {
        rebuilding_ = true;
        int cur = combo_->currentIndex();
        QString edit = combo_->isEditable() ? combo_->currentText() : QString();
        combo_->clear();
        for (auto& it : items)
            combo_->addItem(ToQ(it.text));
        combo_->setCurrentIndex(cur < static_cast<int>(items.size()) ? cur : -1);
        if (combo_->isEditable()) combo_->setEditText(edit);
        rebuilding_ = false;
    }
    // One item joins the Qt combo; the current index and the edit text end as a rebuild
    // leaves them, without adding every item again.
    void InsertRow(int at) override {
        rebuilding_ = true;
        int cur = combo_->currentIndex();
        QString edit = combo_->isEditable() ? combo_->currentText() : QString();
        combo_->insertItem(at, ToQ(items[static_cast<size_t>(at)].text));
        combo_->setCurrentIndex(cur);
        if (combo_->isEditable()) combo_->setEditText(edit);
        rebuilding_ = false;
    }
    int Cur() const override { return combo_->currentIndex(); }
    void SetCur(int i) override {
        rebuilding_ = true;
        combo_->setCurrentIndex(i);
        rebuilding_ = false;
        std::string t =
            i >= 0 && i < static_cast<int>(items.size()) ? items[static_cast<size_t>(i)].text : "";
        editing_ = true;
        SendMessageA(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
        editing_ = false;
    }
    void TextChanged(const std::string& text) override {
        if (editing_ || !combo_->isEditable()) return;
        combo_->setEditText(ToQ(text));
    }
    // An editable combo keeps what its field shows; a list shows its selected item.
    void Reselect(int i) override {
        if (!combo_->isEditable()) return SetCur(i);
        rebuilding_ = true;
        QString edit = combo_->currentText();
        combo_->setCurrentIndex(i);
        combo_->setEditText(edit);
        rebuilding_ = false;
    }
    NotifyingCombo* combo_;
    bool editing_ = false;
    int limit_ = 0;
};

class ListBoxFace : public ListModelFace {
public:
    ListBoxFace(HWND h, QWidget* parent) : ListModelFace(h, parent) {
        DWORD st = StyleOf(h);
        sorted = st & LBS_SORT;
        list_ = new QListWidget(this);
        list_->setSelectionMode((st & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL))
                                    ? QAbstractItemView::ExtendedSelection
                                    : QAbstractItemView::SingleSelection);
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(list_);
        setFocusProxy(list_);
        QObject::connect(list_, &QListWidget::itemSelectionChanged, list_, [this] {
            if (!rebuilding_ && (StyleOf(hwnd_) & LBS_NOTIFY)) Notify(hwnd_, LBN_SELCHANGE);
        });
        QObject::connect(list_, &QListWidget::itemDoubleClicked, list_, [this] {
            if (StyleOf(hwnd_) & LBS_NOTIFY) Notify(hwnd_, LBN_DBLCLK);
        });
    }
    void Rebuild() override {
        rebuilding_ = true;
        int cur = list_->currentRow();
        list_->clear();
        for (auto& it : items)
            list_->addItem(ToQ(it.text));
        if (cur < static_cast<int>(items.size())) list_->setCurrentRow(cur);
        rebuilding_ = false;
    }
    int Cur() const override {
        return list_->currentItem() && list_->currentItem()->isSelected() ? list_->currentRow()
                                                                          : -1;
    }
    void SetCur(int i) override {
        rebuilding_ = true;
        if (i < 0)
            list_->clearSelection();
        else
            list_->setCurrentRow(i);
        rebuilding_ = false;
    }
    QListWidget* list_;
};

// Messages common to both lists; cb = combo box numbering, else list box.
LRESULT ListMessage(ListModelFace* f, bool cb, UINT m, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    const LRESULT err = cb ? CB_ERR : LB_ERR;
    auto idx = static_cast<int>(w);
    auto valid = [&] { return f && idx >= 0 && idx < static_cast<int>(f->items.size()); };
    UINT k = cb ? m : m; // message values differ; map list box ones onto combo ones
    if (!cb) {
        switch (m) {
        case LB_ADDSTRING:
            k = CB_ADDSTRING;
            break;
        case LB_INSERTSTRING:
            k = CB_INSERTSTRING;
            break;
        case LB_DELETESTRING:
            k = CB_DELETESTRING;
            break;
        case LB_RESETCONTENT:
            k = CB_RESETCONTENT;
            break;
        case LB_GETCOUNT:
            k = CB_GETCOUNT;
            break;
        case LB_GETCURSEL:
            k = CB_GETCURSEL;
            break;
        case LB_SETCURSEL:
            k = CB_SETCURSEL;
            break;
        case LB_GETTEXT:
            k = CB_GETLBTEXT;
            break;
        case LB_GETTEXTLEN:
            k = CB_GETLBTEXTLEN;
            break;
        case LB_GETITEMDATA:
            k = CB_GETITEMDATA;
            break;
        case LB_SETITEMDATA:
            k = CB_SETITEMDATA;
            break;
        case LB_FINDSTRING:
            k = CB_FINDSTRING;
            break;
        case LB_FINDSTRINGEXACT:
            k = CB_FINDSTRINGEXACT;
            break;
        default:
            k = 0;
            break;
        }
    }
    if (!f) {
        handled = k != 0;
        return err;
    }
    switch (k) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (!l) return err;
        int cur = f->Cur();
        int at = f->Insert(k == CB_ADDSTRING ? -1
                           : idx < 0         ? static_cast<int>(f->items.size())
                                             : idx,
                           reinterpret_cast<const char*>(l));
        if (cur >= 0 && at <= cur) f->Reselect(cur + 1); // the selection stays on its item
        return at;
    }
    case CB_DELETESTRING: {
        if (!valid()) return err;
        int cur = f->Cur();
        f->items.erase(f->items.begin() + idx);
        f->Rebuild();
        if (cur == idx)
            f->Reselect(-1);
        else if (cur > idx)
            f->Reselect(cur - 1);
        return static_cast<LRESULT>(f->items.size());
    }
    case CB_RESETCONTENT:
        f->items.clear();
        f->Rebuild();
        return 0;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(f->items.size());
    case CB_GETCURSEL:
        return f->Cur();
    case CB_SETCURSEL:
        if (!valid()) {
            f->SetCur(-1);
            return err;
        }
        f->SetCur(idx);
        return idx;
    case CB_GETLBTEXT:
        if (!valid() || !l) return err;
        std::memcpy(reinterpret_cast<char*>(l), f->items[static_cast<size_t>(idx)].text.c_str(),
                    f->items[static_cast<size_t>(idx)].text.size() + 1);
        return static_cast<LRESULT>(f->items[static_cast<size_t>(idx)].text.size());
    case CB_GETLBTEXTLEN:
        return valid() ? static_cast<LRESULT>(f->items[static_cast<size_t>(idx)].text.size()) : err;
    case CB_GETITEMDATA:
        return valid() ? f->items[static_cast<size_t>(idx)].data : err;
    case CB_SETITEMDATA:
        if (!valid()) return err;
        f->items[static_cast<size_t>(idx)].data = l;
        return TRUE;
    case CB_FINDSTRING:
        return l ? f->Find(idx, reinterpret_cast<const char*>(l), false) : err;
    case CB_FINDSTRINGEXACT:
        return l ? f->Find(idx, reinterpret_cast<const char*>(l), true) : err;
    case CB_SELECTSTRING: {
        int i = l ? f->Find(idx, reinterpret_cast<const char*>(l), false) : -1;
        if (i >= 0) f->SetCur(i);
        return i >= 0 ? i : err;
    }
    default:
        handled = false;
        return 0;
    }
}

LRESULT ComboProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<ComboFace>(h);
    if (m == CB_RESETCONTENT && f && !f->combo_->isEditable()) // nothing left to show
        DefWindowProcA(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    bool handled;
    LRESULT r = ListMessage(f, true, m, w, l, handled);
    if (handled) return r;
    switch (m) {
    case CB_LIMITTEXT:
        if (f) f->limit_ = static_cast<int>(w);
        return TRUE;
    case CB_GETEDITSEL: {
        int a = 0, b = 0;
        if (f && f->combo_->lineEdit()) {
            QLineEdit* e = f->combo_->lineEdit();
            a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            b = e->hasSelectedText() ? e->selectionEnd() : a;
            a = ByteOf(e->text(), a, false);
            b = ByteOf(e->text(), b, false);
        }
        if (w) *reinterpret_cast<DWORD*>(w) = static_cast<DWORD>(a);
        if (l) *reinterpret_cast<DWORD*>(l) = static_cast<DWORD>(b);
        return MAKELRESULT(a, b);
    }
    case CB_SETEDITSEL: {
        if (!f || !f->combo_->lineEdit()) return CB_ERR;
        QLineEdit* e = f->combo_->lineEdit();
        int a = static_cast<short>(LOWORD(l)), b = static_cast<short>(HIWORD(l));
        if (a < 0) {
            e->deselect();
            return TRUE;
        }
        QString t = e->text();
        int ca = CharOf(t, a, false), cb = b < 0 ? static_cast<int>(t.size()) : CharOf(t, b, false);
        e->setSelection(ca, cb - ca);
        return TRUE;
    }
    case CB_SHOWDROPDOWN:
        if (f) {
            if (w)
                f->combo_->showPopup();
            else
                f->combo_->hidePopup();
        }
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return f && f->combo_->dropped_;
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
        Notify(h, CBN_SETFOCUS);
        break;
    case WM_KILLFOCUS:
        Notify(h, CBN_KILLFOCUS);
        break;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

LRESULT ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<ListBoxFace>(h);
    bool handled;
    LRESULT r = ListMessage(f, false, m, w, l, handled);
    if (handled) return r;
    switch (m) {
    case LB_GETSELCOUNT:
        return f ? static_cast<LRESULT>(f->list_->selectedItems().size()) : 0;
    case LB_GETSEL:
        return f && f->list_->item(static_cast<int>(w))
                   ? f->list_->item(static_cast<int>(w))->isSelected()
                   : 0;
    case LB_SETSEL:
        if (f) {
            if (static_cast<int>(l) < 0) {
                for (int i = 0; i < f->list_->count(); ++i)
                    f->list_->item(i)->setSelected(w != 0);
            } else if (auto* it = f->list_->item(static_cast<int>(l))) {
                it->setSelected(w != 0);
            }
        }
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

template <class F> QWidget* Make(HWND h, QWidget* parent) {
    return new F(h, parent);
}

} // namespace

void RegisterBasicControls() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterSystemClass("Button", ButtonProc, CS_DBLCLKS, 0, &Make<ButtonFace>);
    RegisterSystemClass("Static", StaticProc, 0, 0, &Make<StaticFace>);
    RegisterSystemClass("Edit", EditProc, CS_DBLCLKS, 0, &Make<EditFace>);
    RegisterSystemClass("ComboBox", ComboProc, CS_DBLCLKS, 0, &Make<ComboFace>);
    RegisterSystemClass("ListBox", ListBoxProc, CS_DBLCLKS, 0, &Make<ListBoxFace>);
    RegisterCommonControls();
    RegisterMoreControls();
}

} // namespace plat::ui

// The Static control: texts, icons, bitmaps, frames and rectangles.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"
#include "platform/src/ui/gdi_internal.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <string>

namespace plat::ui::basic {

namespace {

// Shows texts, pictures and frames with a QLabel and serves the control's messages in StaticProc.
// Text comes in through TextChanged and pictures through STM_SETIMAGE or STM_SETICON, whose handle
// is kept as a window property and can be read back even without a face. Alignment, wrapping and
// frame are taken from the style once, at construction, while painting asks the parent for colours
// each time. SS_NOTIFY decides whether the control takes the mouse and reports clicks or lets them
// through.
class StaticFace : public QLabel, public FaceHooks {
public:
    StaticFace(HWND h, QWidget* parent) : QLabel(parent), hwnd_(h) {
        DWORD st = StyleOf(h);
        // The types are numbers and not single bits, so they are masked out and compared whole.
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
        // A QLabel holds either text or a pixmap, so setting the text here would remove the
        // picture.
        if (type == SS_ICON || type == SS_BITMAP) return;
        setText(Unprefix(text, StyleOf(hwnd_) & SS_NOPREFIX));
    }
    void SetImage(HGDIOBJ img) {
        // An unknown handle or an empty image clears the label. The pixmap is made now, so later
        // changes to the GDI object don't appear by themselves.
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
        // A local copy, because the parent's handler may destroy this window during the message,
        // and the check after it must not read a member.
        HWND h = hwnd_;
        HWND parent = GetParent(h);
        QColor text = palette().color(QPalette::WindowText);
        if (parent && IsWindow(parent)) {
            // Lives only in this block: it must end before QLabel::paintEvent opens its own
            // painter on the same widget.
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
        // Setting a palette asks for another repaint, so doing it without a difference would make
        // painting repeat endlessly.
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
        // The icon message carries its handle in w, the image message in l.
        HANDLE img = reinterpret_cast<HANDLE>(m == STM_SETICON ? static_cast<LPARAM>(w) : l);
        SetPropA(h, "plat.image", img);
        if (f) f->SetImage(img);
        // The caller gets the previous handle back; neither the old nor the new one is freed here.
        return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
        return reinterpret_cast<LRESULT>(GetPropA(h, "plat.image"));
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_NCHITTEST:
        // Without SS_NOTIFY the hit test lets the mouse through to what lies below, in line with
        // the widget attribute set in the constructor.
        return (StyleOf(h) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

} // namespace

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterStaticControl() {
    RegisterSystemClass("Static", basic::StaticProc, 0, 0, &basic::Make<basic::StaticFace>);
}

} // namespace plat::ui

// The ComboBox control: a drop-down list, with or without an edit field.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"
#include "platform/src/ui/gdi_internal.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

namespace plat::ui::basic {

namespace {

// Tells the parent when the list drops down and closes up.
class NotifyingCombo : public QComboBox {
public:
    NotifyingCombo(HWND h, QWidget* parent) : QComboBox(parent), hwnd_(h) {}
    void showPopup() override {
        Notify(hwnd_, CBN_DROPDOWN);
        QComboBox::showPopup();
        dropped_ = true;
        // The list also closes by itself (Escape in it).
        if (QWidget* list = view()->window(); list != window()) list->installEventFilter(this);
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        ClosedUp();
    }
    bool dropped_ = false;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Hide && o == view()->window()) ClosedUp();
        return QComboBox::eventFilter(o, e);
    }
    void ClosedUp() {
        if (!dropped_) return;
        dropped_ = false;
        Notify(hwnd_, CBN_CLOSEUP);
    }
    // A font that comes before the combo was first shown: the toolkit would build the
    // drop-down (a window with its own item view) only to hand it the font, and measure
    // the combo anew. The drop-down, built when first needed, takes the combo's font then,
    // and the first show measures the combo anew anyway, so only a font that comes later
    // goes the toolkit's way.
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::FontChange && !shown_ && !isEditable() &&
            sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow && !HasDropDown()) {
            QWidget::changeEvent(e);
            return;
        }
        QComboBox::changeEvent(e);
    }
    void showEvent(QShowEvent* e) override {
        shown_ = true;
        QComboBox::showEvent(e);
    }

private:
    bool HasDropDown() const {
        for (const QObject* c : children())
            if (c->isWidgetType() && static_cast<const QWidget*>(c)->isWindow()) return true;
        return false;
    }
    HWND hwnd_;
    bool shown_ = false;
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
        // The combo (or its field) taking the keyboard is the focus window.
        combo_->installEventFilter(this);
        if (combo_->lineEdit()) combo_->lineEdit()->installEventFilter(this);
        QObject::connect(combo_, &QComboBox::activated, combo_, [this](int i) {
            if (rebuilding_) return;
            // The toolkit tells one choice in the list twice (at the key's shortcut check and
            // when the list closes); the parent hears of it once.
            if (choosing_) return;
            choosing_ = true;
            QTimer::singleShot(0, combo_, [this] { choosing_ = false; });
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
    bool choosing_ = false;
    int limit_ = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        return false;
    }
};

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

} // namespace

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterComboBoxControl() {
    RegisterSystemClass("ComboBox", basic::ComboProc, CS_DBLCLKS, 0,
                        &basic::Make<basic::ComboFace>);
}

} // namespace plat::ui

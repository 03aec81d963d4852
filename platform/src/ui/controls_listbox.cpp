// The ListBox control.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "plat/ui/resources.h"
#include "platform/src/ui/gdi_internal.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace plat::ui::basic {

namespace {

// Keeps a list box's rows in a QListWidget and answers the messages sent to it. Each message goes
// to KeyMessage first, then to ListMessage, and the switch sees just what both leave over, mainly
// the multiple-selection messages. The widget is a copy of the `items` table, filled anew by
// Rebuild. Rebuild and SetCur raise rebuilding_ while they work, so the selection signals they
// cause send no LBN_SELCHANGE.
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
        // Read before clear(), which drops the current row.
        int cur = list_->currentRow();
        list_->clear();
        for (auto& it : items)
            list_->addItem(ToQ(it.text));
        // With row 4 current and three items left, 4 < 3 fails and no row is restored; -1 passes
        // and leaves none current.
        if (cur < static_cast<int>(items.size())) list_->setCurrentRow(cur);
        rebuilding_ = false;
    }
    int Cur() const override {
        // Qt can keep a current row that is not selected, as after SetCur(-1), so the row counts
        // only while selected.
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

LRESULT ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (KeyMessage(h, m, w, l)) return 0;
    auto* f = FaceAs<ListBoxFace>(h);
    // Has no initial value: ListMessage must set it on every path, a null face included.
    bool handled;
    LRESULT r = ListMessage(f, false, m, w, l, handled);
    if (handled) return r;
    switch (m) {
    case LB_GETSELCOUNT:
        return f ? static_cast<LRESULT>(f->list_->selectedItems().size()) : 0;
    case LB_GETSEL:
        // item() gives null for a row out of range, which answers 0.
        return f && f->list_->item(static_cast<int>(w))
                   ? f->list_->item(static_cast<int>(w))->isSelected()
                   : 0;
    case LB_SETSEL:
        if (f) {
            // A negative row, such as -1, applies the state in w to every row.
            if (static_cast<int>(l) < 0) {
                for (int i = 0; i < f->list_->count(); ++i)
                    f->list_->item(i)->setSelected(w != 0);
            } else if (auto* it = f->list_->item(static_cast<int>(l))) {
                it->setSelected(w != 0);
            }
        }
        return 0;
    case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move the focus away.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

} // namespace

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterListBoxControl() {
    RegisterSystemClass("ListBox", basic::ListBoxProc, CS_DBLCLKS, 0,
                        &basic::Make<basic::ListBoxFace>);
}

} // namespace plat::ui

// The list view (report mode) on a QTreeView, with its header as a child window of its
// own (id 0, made while the list view is created). The item table here is the truth; the
// view shows it through a model that reads the table (no Qt object per row). Notifications
// go to the parent as WM_NOTIFY; header notifications pass through the list view to its
// parent. The header window decides about the mouse over the Qt header (hit test, cursor,
// double click); divider drags are done here, so a zero-width column can be dragged open
// like any other.
// Cells are converted when Qt asks for them (only rows being drawn or measured), so filling
// thousands of rows costs little more than the table itself.
#include "platform/src/ui/controls_internal.h"
#include "platform/src/ui/controls_listview_model.h"

#include "plat/ui/gdi.h"
#include "plat/ui/listview_tab.h"
#include "platform/src/ui/gdi_internal.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <strings.h>
#include <utility>
#include <vector>

namespace plat::ui {

namespace {

using listview::CellStore;
using listview::CellText;
using listview::LvColumn;
using listview::LvItem;
using listview::LvModel;

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
}

LRESULT SendNotify(HWND from, HWND to, NMHDR* n, UINT code) {
    n->hwndFrom = from;
    n->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
    n->code = code;
    if (!to || !IsWindow(to)) return 0;
    return SendMessageA(to, WM_NOTIFY, n->idFrom, reinterpret_cast<LPARAM>(n));
}

// Copies text into a caller buffer of max bytes (always terminated); returns bytes copied.
int CopyOut(const std::string& s, LPSTR buf, int max) {
    if (!buf || max <= 0) return 0;
    size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
    std::memcpy(buf, s.data(), n);
    buf[n] = 0;
    return static_cast<int>(n);
}

QImage ImageOf(HIMAGELIST list, int index) {
    if (!list || index < 0) return {};
    return ImageListImage(list, index);
}

class ListViewFace;
class LvTree : public QTreeView {
public:
    LvTree(ListViewFace* f, QWidget* parent) : QTreeView(parent), face_(f) {}

protected:
    bool viewportEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    ListViewFace* face_;
    bool afterDouble_ = false;
    // A left press on a row that may become a drag: the row and the press point (viewport).
    int pressRow_ = -1;
    QPoint pressAt_;
    bool dragged_ = false; // a drag began; the release of its press reports nothing
};

class ListViewFace : public QWidget, public FaceHooks {
public:
    ~ListViewFace() override {
        delete std::exchange(tree_, nullptr);
        delete std::exchange(model_, nullptr);
    }
    ListViewFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        tree_ = new LvTree(this, this);
        model_ = new LvModel(items_, shown_, cols_, nullptr);
        tree_->setModel(model_);
        tree_->setRootIsDecorated(false);
        tree_->setUniformRowHeights(true);
        tree_->setItemsExpandable(false);
        tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
        tree_->header()->setStretchLastSection(false);
        tree_->header()->setSectionsMovable(false);
        tree_->header()->setMinimumSectionSize(0); // zero-width columns are allowed
        tree_->header()->setSectionResizeMode(
            QHeaderView::Fixed); // dividers are dragged by the face
        tree_->setSortingEnabled(false);
        ApplyStyle();
        auto* lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(tree_);
        setFocusProxy(tree_);
        QObject::connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, tree_,
                         [this] { PullSelection(); });
        QObject::connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, tree_,
                         [this] { PullSelection(); });
        QObject::connect(tree_->header(), &QHeaderView::sectionClicked, tree_,
                         [this](int col) { ColumnClicked(col); });
        tree_->header()->viewport()->installEventFilter(this);
        tree_->installEventFilter(this);
    }

    void ApplyStyle() {
        DWORD st = StyleOf(hwnd_);
        tree_->setSelectionMode((st & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                     : QAbstractItemView::ExtendedSelection);
        tree_->setHeaderHidden(st & LVS_NOCOLUMNHEADER);
        tree_->header()->setSectionsClickable(!(st & LVS_NOSORTHEADER));
    }

    // ---- columns
    int InsertColumn(int at, const LVCOLUMNA* c) {
        if (!c) return -1;
        at = std::clamp(at, 0, static_cast<int>(cols_.size()));
        LvColumn col;
        if ((c->mask & LVCF_TEXT) && c->pszText) col.text = c->pszText;
        if (c->mask & LVCF_FMT) col.fmt = c->fmt;
        // Widths live in the Qt header; keep them across the column count change.
        std::vector<int> widths;
        for (int i = 0; i < ColumnCount(); ++i)
            widths.push_back(tree_->header()->sectionSize(i));
        widths.insert(widths.begin() + at, (c->mask & LVCF_WIDTH) ? std::max(0, c->cx) : 100);
        syncing_++;
        const int n = ColumnCount();
        model_->beginInsertColumns(QModelIndex(), n, n);
        cols_.insert(cols_.begin() + at, col);
        for (auto& it : items_)
            if (it.count > at)
                WriteCells(it, it.count + 1, [&](int k) {
                    return k < at ? it.Cell(k) : k == at ? std::string_view() : it.Cell(k - 1);
                });
        TidyCells();
        model_->endInsertColumns();
        syncing_--;
        RebuildColumns(widths);
        return at;
    }
    bool DeleteColumn(int at) {
        if (at < 0 || at >= static_cast<int>(cols_.size())) return false;
        std::vector<int> widths;
        for (int i = 0; i < ColumnCount(); ++i)
            if (i != at) widths.push_back(tree_->header()->sectionSize(i));
        syncing_++;
        const int n = ColumnCount() - 1;
        model_->beginRemoveColumns(QModelIndex(), n, n);
        cols_.erase(cols_.begin() + at);
        for (auto& it : items_)
            if (it.count > at)
                WriteCells(it, it.count - 1, [&](int k) { return it.Cell(k < at ? k : k + 1); });
        TidyCells();
        model_->endRemoveColumns();
        syncing_--;
        RebuildColumns(widths);
        return true;
    }
    // The columns changed (their count grew or shrank by the last): every column shows its
    // label and takes its width, every row its cells again.
    void RebuildColumns(const std::vector<int>& widths) {
        syncing_++;
        if (ColumnCount() > 0) emit model_->headerDataChanged(Qt::Horizontal, 0, ColumnCount() - 1);
        for (size_t i = 0; i < cols_.size() && i < widths.size(); ++i)
            tree_->header()->resizeSection(static_cast<int>(i), widths[i]);
        for (int i = 0; i < static_cast<int>(items_.size()); ++i)
            Render(i);
        tree_->viewport()->update(); // the rows show their texts in the new columns
        syncing_--;
    }
    int ColumnWidth(int col) const {
        if (col < 0 || col >= static_cast<int>(cols_.size())) return 0;
        return tree_->header()->sectionSize(col);
    }
    bool SetColumnWidth(int col, int cx) {
        if (col < 0 || col >= static_cast<int>(cols_.size())) return false;
        if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER)
            tree_->resizeColumnToContents(col);
        else
            tree_->header()->resizeSection(col, std::max(0, cx));
        return true;
    }
    int ColumnCount() const { return static_cast<int>(cols_.size()); }
    const LvColumn* Column(int i) const {
        return i >= 0 && i < ColumnCount() ? &cols_[static_cast<size_t>(i)] : nullptr;
    }

    // ---- items
    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }
    LvItem& At(int i) { return items_[static_cast<size_t>(i)]; }

    // Row `it` holds n cells anew, cell k from text(k) (which may read its old cells: they
    // stay where they are until TidyCells).
    template <class F> void WriteCells(LvItem& it, int n, F text) {
        std::size_t bytes = 0;
        for (int k = 0; k < n; ++k)
            bytes += text(k).size() + 1;
        char* run = bytes > 0 ? cells_.Take(bytes) : nullptr;
        char* p = run;
        for (int k = 0; k < n; ++k) {
            const std::string_view t = text(k);
            if (!t.empty()) std::memcpy(p, t.data(), t.size());
            p += t.size();
            *p++ = 0;
        }
        if (it.bytes > 0) cells_.Drop(it.bytes);
        it.cells = run;
        it.bytes = static_cast<std::uint32_t>(bytes);
        it.count = n;
    }
    // Once the dead runs outweigh the live ones, the live ones move to fresh blocks.
    void TidyCells() {
        if (!cells_.Crowded()) return;
        CellStore fresh;
        for (auto& it : items_)
            if (it.bytes > 0) {
                char* run = fresh.Take(it.bytes);
                std::memcpy(run, it.cells, it.bytes);
                it.cells = run;
            }
        cells_ = std::move(fresh);
    }

    int Insert(const LVITEMA* in) {
        if (!in || in->iSubItem != 0) return -1;
        int at = std::clamp(in->iItem, 0, Count());
        DWORD st = StyleOf(hwnd_);
        if ((st & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) && (in->mask & LVIF_TEXT) &&
            in->pszText) {
            // Sorted lists place a new row by its text, case-insensitively.
            bool desc = st & LVS_SORTDESCENDING;
            at = 0;
            while (at < Count()) {
                int c = strcasecmp(Text(at, 0).c_str(), in->pszText);
                if (desc ? c < 0 : c > 0) break;
                ++at;
            }
        }
        LvItem it;
        if ((in->mask & LVIF_TEXT) && in->pszText)
            WriteCells(it, 1, [&](int) { return std::string_view(in->pszText); });
        if (in->mask & LVIF_IMAGE) it.image = in->iImage;
        if (in->mask & LVIF_PARAM) it.data = in->lParam;
        UINT state = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
        it.state = state & ~(LVIS_SELECTED | LVIS_FOCUSED);
        const bool append = at == Count() && !(state & (LVIS_SELECTED | LVIS_FOCUSED));
        if (append) {
            // A row added at the end is filled before it joins the view, and the rows join
            // in one go (Flush) before anything reads or shows the view.
            items_.push_back(std::move(it));
            PostFlush();
        } else {
            Flush();
            syncing_++;
            model_->beginInsertRows(QModelIndex(), at, at);
            items_.insert(items_.begin() + at, std::move(it));
            ++shown_;
            model_->endInsertRows();
            syncing_--;
        }
        Render(at);
        if (state & (LVIS_SELECTED | LVIS_FOCUSED))
            SetState(at, state, LVIS_SELECTED | LVIS_FOCUSED);
        return at;
    }
    // Room for more elements of v, grown geometrically so that batch after batch moves the
    // rows only a few times.
    template <class V> static void ReserveFor(V& v, std::size_t more) {
        const std::size_t need = v.size() + more;
        if (need > v.capacity()) v.reserve(std::max(need, 2 * v.capacity()));
    }
    // Rows appended behind the last row, each with its picture and texts; they join the
    // view together, as rows added at the end one by one do.
    int Append(const LVAPPENDROWS& in) {
        if (in.cRows <= 0 || in.cTexts < 0 || (in.cTexts && !in.ppszTexts)) return 0;
        // Texts beyond the columns have no cell to go to (a list without columns keeps one).
        const int cells = std::min(in.cTexts, std::max(ColumnCount(), 1));
        ReserveFor(items_, static_cast<std::size_t>(in.cRows));
        // The picture of a fresh row is worked out once per image in the batch.
        std::map<int, QIcon> icons;
        // A row's texts are measured once (WriteCells reads each text twice).
        std::vector<std::string_view> views(static_cast<std::size_t>(cells));
        for (int k = 0; k < in.cRows; ++k) {
            LvItem& it = items_.emplace_back();
            if (in.piImages) it.image = in.piImages[k];
            const char* const* texts = in.ppszTexts + static_cast<std::ptrdiff_t>(k) * in.cTexts;
            int last = cells;
            while (last > 0 && !texts[last - 1])
                --last;
            for (int c = 0; c < last; ++c)
                views[static_cast<std::size_t>(c)] =
                    texts[c] ? std::string_view(texts[c]) : std::string_view();
            WriteCells(it, last, [&](int c) { return views[static_cast<std::size_t>(c)]; });
            if (ColumnCount() > 0) {
                auto icon = icons.find(it.image);
                if (icon == icons.end()) icon = icons.emplace(it.image, RowIcon(0, it.image)).first;
                it.icon = icon->second;
                it.hasIcon = true;
            }
        }
        PostFlush();
        return in.cRows;
    }
    // The rows added at the end join the view when the message loop runs next, unless
    // something reads or shows the view before.
    void PostFlush() {
        if (shown_ == Count() || std::exchange(flushPosted_, true)) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                flushPosted_ = false;
                Flush();
            },
            Qt::QueuedConnection);
    }
    // Rows added at the end that have not joined the Qt view yet join it now.
    void Flush() {
        if (shown_ >= Count() || !tree_) return;
        syncing_++;
        model_->beginInsertRows(QModelIndex(), shown_, Count() - 1);
        shown_ = Count();
        model_->endInsertRows();
        syncing_--;
    }
    bool Set(const LVITEMA* in) {
        if (!in || !Valid(in->iItem)) return false;
        if (in->mask & LVIF_STATE) Flush();
        LvItem& it = At(in->iItem);
        if (in->mask & LVIF_TEXT) {
            if (!SetText(in->iItem, in->iSubItem, in->pszText)) return false;
        }
        if (in->iSubItem == 0) {
            if (in->mask & LVIF_IMAGE) it.image = in->iImage;
            if (in->mask & LVIF_PARAM) it.data = in->lParam;
        }
        Render(in->iItem);
        if (in->mask & LVIF_STATE) SetState(in->iItem, in->state, in->stateMask);
        return true;
    }
    bool Get(LVITEMA* out) {
        if (!out || !Valid(out->iItem)) return false;
        LvItem& it = At(out->iItem);
        if (out->mask & LVIF_TEXT)
            CopyOut(Text(out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
        if (out->mask & LVIF_IMAGE) out->iImage = it.image;
        if (out->mask & LVIF_PARAM) out->lParam = it.data;
        if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
        return true;
    }
    std::string Text(int i, int sub) {
        if (!Valid(i)) return {};
        return std::string(At(i).Cell(sub));
    }
    bool SetText(int i, int sub, const char* s) {
        const char* text = s ? s : "";
        if (!StoreTexts(i, sub, &text, 1)) return false;
        RenderTexts(i);
        return true;
    }
    // Cells first.. of row i from n texts (a null text leaves its cell); the row is redrawn
    // once. False when a text had no cell to go to.
    bool SetRowTexts(int i, int first, const char* const* texts, int n) {
        bool any = false;
        const bool all = StoreTexts(i, first, texts, n, &any);
        if (any) RenderTexts(i);
        return all;
    }
    // Whether cell sub of row i can hold a text: a list without columns keeps one.
    bool HasCell(int i, int sub) const {
        return Valid(i) && sub >= 0 && (sub == 0 || sub < ColumnCount());
    }
    // Stores n texts in cells first.. of row i (a null text leaves its cell); *any tells
    // whether one was stored. False when a text had no cell to go to.
    bool StoreTexts(int i, int first, const char* const* texts, int n, bool* any = nullptr) {
        bool all = true, some = false;
        for (int k = 0; k < n; ++k) {
            if (!texts[k]) continue;
            if (HasCell(i, first + k))
                some = true;
            else
                all = false;
        }
        if (any) *any = some;
        if (!Valid(i) || first < 0) return all;
        // The cells grow once, up to the last text that has a cell to go to.
        int last = std::min(first + n, std::max(ColumnCount(), 1));
        while (last > first && !texts[last - first - 1])
            --last;
        LvItem& it = At(i);
        if (!some && it.count >= last) return all;
        WriteCells(it, std::max(it.count, last), [&](int c) {
            const int k = c - first;
            if (k >= 0 && k < n && texts[k] && HasCell(i, c)) return std::string_view(texts[k]);
            return it.Cell(c);
        });
        TidyCells();
        return all;
    }
    bool Delete(int i) {
        if (!Valid(i)) return false;
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.lParam = At(i).data;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, LVN_DELETEITEM);
        if (!Valid(i)) return false; // the handler changed the list
        Flush();
        syncing_++;
        model_->beginRemoveRows(QModelIndex(), i, i);
        WriteCells(At(i), 0, [](int) { return std::string_view(); });
        items_.erase(items_.begin() + i);
        --shown_;
        model_->endRemoveRows();
        syncing_--;
        TidyCells();
        return true;
    }
    void DeleteAll() {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, LVN_DELETEALLITEMS);
        syncing_++;
        tree_->selectionModel()->clear();
        model_->beginResetModel();
        items_.clear();
        cells_ = CellStore();
        shown_ = 0;
        model_->endResetModel();
        syncing_--;
    }

    // The row shows its item's texts as they are now.
    void RenderTexts(int i) {
        if (i < shown_) model_->RowChanged(i);
    }
    // Row i shows its picture as its state and image are now.
    void Render(int i) {
        if (!Valid(i) || ColumnCount() == 0) return;
        LvItem& it = At(i);
        const QIcon icon = RowIcon(it.state, it.image);
        if (it.hasIcon && icon.cacheKey() == it.icon.cacheKey()) return;
        it.icon = icon;
        it.hasIcon = true;
        if (i < shown_) model_->RowChanged(i);
    }
    // The picture of a row with this state and image: its state image and small image side
    // by side. Rows with the same pictures share one icon; a null icon for none.
    QIcon RowIcon(UINT state, int image) {
        QImage stateImg =
            ImageOf(stateList_, static_cast<int>((state & LVIS_STATEIMAGEMASK) >> 12) - 1);
        QImage smallImg = ImageOf(smallList_, image);
        if (stateImg.isNull() && smallImg.isNull()) return {};
        const std::pair<qint64, qint64> key{stateImg.cacheKey(), smallImg.cacheKey()};
        auto cached = icons_.find(key);
        if (cached == icons_.end()) {
            int w = stateImg.width() + smallImg.width(),
                hgt = std::max(stateImg.height(), smallImg.height());
            QImage both(w, hgt, QImage::Format_ARGB32);
            both.fill(Qt::transparent);
            {
                QPainter p(&both);
                if (!stateImg.isNull()) p.drawImage(0, 0, stateImg);
                if (!smallImg.isNull()) p.drawImage(stateImg.width(), 0, smallImg);
            }
            tree_->setIconSize(QSize(std::max(tree_->iconSize().width(), w),
                                     std::max(tree_->iconSize().height(), hgt)));
            if (icons_.size() > 256) icons_.clear(); // pictures of image lists long gone
            cached = icons_.emplace(key, QIcon(QPixmap::fromImage(both))).first;
        }
        return cached->second;
    }

    // ---- state and selection
    void Changed(int i, UINT oldState, UINT newState) {
        if (oldState == newState) return;
        NMLISTVIEW nm{};
        nm.iItem = i;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.uChanged = LVIF_STATE;
        nm.lParam = Valid(i) ? At(i).data : 0;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, LVN_ITEMCHANGED);
    }
    // Sets state bits of one item (i >= 0) or all (i == -1). Keeps one focused item and,
    // with LVS_SINGLESEL, one selected item.
    bool SetState(int i, UINT state, UINT mask) {
        if (i == -1) {
            for (int k = 0; k < Count(); ++k)
                SetState(k, state, mask & ~LVIS_FOCUSED);
            return true;
        }
        if (!Valid(i)) return false;
        bool single = StyleOf(hwnd_) & LVS_SINGLESEL;
        UINT old = At(i).state;
        UINT now = (old & ~mask) | (state & mask);
        if ((now & LVIS_FOCUSED) && !(old & LVIS_FOCUSED))
            for (int k = 0; k < Count(); ++k)
                if (k != i && (At(k).state & LVIS_FOCUSED)) Apply(k, At(k).state & ~LVIS_FOCUSED);
        if (single && (now & LVIS_SELECTED) && !(old & LVIS_SELECTED))
            for (int k = 0; k < Count(); ++k)
                if (k != i && (At(k).state & LVIS_SELECTED)) Apply(k, At(k).state & ~LVIS_SELECTED);
        if (Valid(i)) Apply(i, now);
        return true;
    }
    void Apply(int i, UINT now) {
        UINT old = At(i).state;
        if (old == now) return;
        At(i).state = now;
        PushSelection(i);
        if ((old ^ now) & LVIS_STATEIMAGEMASK) Render(i);
        Changed(i, old, now);
    }
    void PushSelection(int i) {
        if (i < 0 || i >= shown_) return;
        syncing_++;
        UINT s = At(i).state;
        QItemSelectionModel* sel = tree_->selectionModel();
        const QModelIndex row = model_->index(i, 0);
        sel->select(row, ((s & LVIS_SELECTED) ? QItemSelectionModel::Select
                                              : QItemSelectionModel::Deselect) |
                             QItemSelectionModel::Rows);
        if (s & LVIS_FOCUSED) sel->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        syncing_--;
    }
    // The user changed the selection in Qt: bring the table in line and notify.
    void PullSelection() {
        if (syncing_) return;
        QItemSelectionModel* sel = tree_->selectionModel();
        const QModelIndex cur = sel->currentIndex();
        for (int i = 0; i < Count(); ++i) {
            if (i >= shown_) continue;
            UINT old = At(i).state;
            UINT now = old & ~(LVIS_SELECTED | LVIS_FOCUSED);
            if (sel->isSelected(model_->index(i, 0))) now |= LVIS_SELECTED;
            if (cur.isValid() && cur.row() == i) now |= LVIS_FOCUSED;
            if (now != old) {
                At(i).state = now;
                Changed(i, old, now);
            }
            if (!Valid(i)) break;
        }
    }
    int Next(int start, UINT flags) {
        for (int i = std::max(start + 1, 0); i < Count(); ++i) {
            UINT s = At(i).state;
            if ((flags & LVNI_SELECTED) && !(s & LVIS_SELECTED)) continue;
            if ((flags & LVNI_FOCUSED) && !(s & LVIS_FOCUSED)) continue;
            return i;
        }
        return -1;
    }
    int SelectedCount() const {
        return static_cast<int>(std::count_if(
            items_.begin(), items_.end(), [](const auto& it) { return it.state & LVIS_SELECTED; }));
    }
    bool Sort(PFNLVCOMPARE cmp, LPARAM sortParam) {
        if (!cmp) return false;
        // A stable merge sort: a comparer that is not a strict order cannot break it.
        std::vector<int> order(items_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<int>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return cmp(At(a).data, At(b).data, sortParam) < 0; });
        return ApplyOrder(0, order);
    }
    // Rows first..first+n-1 take the rows that were at first+order[k]: the item table and
    // the Qt rows move in one go (texts, pictures, data and state go with their row).
    bool ApplyOrder(int first, const std::vector<int>& order) {
        const int n = static_cast<int>(order.size());
        if (first < 0 || n > Count() - first) return false;
        std::vector<char> seen(order.size(), 0);
        for (int from : order) {
            if (from < 0 || from >= n || seen[static_cast<std::size_t>(from)]) return false;
            seen[static_cast<std::size_t>(from)] = 1;
        }
        Flush();
        std::vector<LvItem> moved;
        moved.reserve(order.size());
        for (int from : order)
            moved.push_back(std::move(items_[static_cast<std::size_t>(first + from)]));
        for (int k = 0; k < n; ++k)
            items_[static_cast<std::size_t>(first + k)] =
                std::move(moved[static_cast<std::size_t>(k)]);
        // The view's selection starts afresh from the table's; what the view keeps of rows
        // (the current row, the mouse's row) moves with them.
        syncing_++;
        tree_->selectionModel()->clear();
        emit model_->layoutAboutToBeChanged();
        std::vector<int> to(order.size());
        for (int k = 0; k < n; ++k)
            to[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = k;
        const QModelIndexList was = model_->persistentIndexList();
        QModelIndexList now;
        now.reserve(was.size());
        for (const QModelIndex& x : was) {
            const int r = x.row();
            now << model_->index(
                r >= first && r < first + n ? first + to[static_cast<std::size_t>(r - first)] : r,
                x.column());
        }
        model_->changePersistentIndexList(was, now);
        emit model_->layoutChanged();
        for (int i = 0; i < Count(); ++i)
            if (At(i).state & (LVIS_SELECTED | LVIS_FOCUSED)) PushSelection(i);
        syncing_--;
        return true;
    }
    int HitTest(LVHITTESTINFO* hi) {
        if (!hi) return -1;
        QPoint p = tree_->viewport()->mapFrom(this, QPoint(hi->pt.x, hi->pt.y));
        const QModelIndex at =
            tree_->viewport()->rect().contains(p) ? tree_->indexAt(p) : QModelIndex();
        const bool row = at.isValid();
        hi->iItem = row ? at.row() : -1;
        hi->iSubItem = row ? std::max(0, tree_->columnAt(p.x())) : 0;
        hi->flags = row ? LVHT_ONITEMLABEL : LVHT_NOWHERE;
        return hi->iItem;
    }
    // Rectangle of a part of row i in client points (LVIR_*; code in r->left on the way in).
    bool ItemRect(int i, RECT* r) {
        if (!r || !Valid(i)) return false;
        if (i >= shown_) return false;
        const UINT code = static_cast<UINT>(r->left);
        QRect q = RowRect(i);
        if (code == LVIR_ICON || code == LVIR_LABEL) {
            QRect cell = tree_->visualRect(model_->index(i, 0));
            const int iconW = RowHasPicture(i) ? tree_->iconSize().width() + 4 : 0;
            q = code == LVIR_ICON ? QRect(cell.left(), cell.top(), iconW, cell.height())
                                  : cell.adjusted(iconW, 0, 0, 0);
        }
        q.translate(tree_->viewport()->mapTo(this, QPoint(0, 0)));
        *r = RECT{q.left(), q.top(), q.left() + q.width(), q.top() + q.height()};
        return true;
    }
    // Row i across its columns in viewport points: from the first column shown to the last.
    QRect RowRect(int i) const {
        const QHeaderView* hv = tree_->header();
        const int first = hv->logicalIndexAt(-hv->offset());
        const int last = hv->logicalIndexAt(hv->length() - hv->offset() - 1);
        return tree_->visualRect(model_->index(i, first)) |
               tree_->visualRect(model_->index(i, last));
    }
    bool RowHasPicture(int i) {
        return !ImageOf(smallList_, At(i).image).isNull() ||
               !ImageOf(stateList_, static_cast<int>((At(i).state & LVIS_STATEIMAGEMASK) >> 12) - 1)
                    .isNull();
    }
    int TopIndex() {
        const QModelIndex at = tree_->indexAt(QPoint(1, 1));
        return at.isValid() ? at.row() : 0;
    }
    int RowHeight() {
        const int h = Count() > 0 ? tree_->sizeHintForRow(0) : -1;
        return h > 0 ? h : tree_->fontMetrics().height() + 4;
    }
    int CountPerPage() { return std::max(0, tree_->viewport()->height() / RowHeight()); }
    // The picture of row i as a drag shows it: its small icon and first-column text on the
    // list's background, the size of the first cell; *origin its upper-left client point.
    HIMAGELIST CreateDragImage(int i, POINT* origin) {
        if (!Valid(i) || ColumnCount() == 0) return nullptr;
        RECT bounds{LVIR_BOUNDS, 0, 0, 0};
        if (!ItemRect(i, &bounds)) return nullptr;
        const int w = std::max(1, ColumnWidth(0)), h = std::max(1, RowHeight());
        QImage img(w, h, QImage::Format_ARGB32);
        img.fill(tree_->palette().color(QPalette::Base));
        {
            QPainter p(&img);
            int x = 2;
            QImage pic = ImageOf(smallList_, At(i).image);
            if (!pic.isNull()) {
                p.drawImage(x, (h - pic.height()) / 2, pic);
                x += pic.width() + 2;
            }
            p.setFont(tree_->font());
            p.setPen(tree_->palette().color(QPalette::Text));
            QRect textRect(x, 0, std::max(0, w - x - 2), h);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                       tree_->fontMetrics().elidedText(CellText(Text(i, 0)), Qt::ElideRight,
                                                       textRect.width()));
        }
        HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, 1, 1);
        if (!list) return nullptr;
        ImageListAddImage(list, img);
        if (origin) *origin = POINT{bounds.left, bounds.top};
        return list;
    }
    // The left button went down on row and moved beyond the drag distance from pressAt
    // (viewport points): the parent hears of a drag.
    void BeginDrag(int row, QPoint pressAt) {
        if (!Valid(row)) return;
        NMLISTVIEW nm{};
        nm.iItem = row;
        QPoint pt = tree_->viewport()->mapTo(this, pressAt);
        nm.ptAction = POINT{pt.x(), pt.y()};
        nm.lParam = At(row).data;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, LVN_BEGINDRAG);
    }
    void EnsureVisible(int i) {
        if (i >= 0 && i < shown_) tree_->scrollTo(model_->index(i, 0));
    }
    HIMAGELIST SetImageList(int which, HIMAGELIST l) {
        HIMAGELIST old = nullptr;
        if (which == LVSIL_SMALL || which == LVSIL_NORMAL)
            old = std::exchange(smallList_, l);
        else if (which == LVSIL_STATE)
            old = std::exchange(stateList_, l);
        else
            return nullptr;
        for (int i = 0; i < Count(); ++i)
            Render(i);
        return old;
    }
    DWORD SetExStyle(DWORD mask, DWORD style) {
        DWORD old = exStyle_;
        if (!mask) mask = 0xFFFFFFFF;
        exStyle_ = (exStyle_ & ~mask) | (style & mask);
        tree_->setAllColumnsShowFocus(exStyle_ & LVS_EX_FULLROWSELECT);
        tree_->setStyleSheet((exStyle_ & LVS_EX_GRIDLINES)
                                 ? QStringLiteral("QTreeView::item { border-right: 1px solid "
                                                  "#d0d0d0; border-bottom: 1px solid #d0d0d0; }")
                                 : QString());
        return old;
    }
    DWORD ExStyle() const { return exStyle_; }

    HWND Header() {
        if (!header_ || !IsWindow(header_)) {
            header_ = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD, 0, 0, 0, 0, hwnd_, nullptr,
                                      nullptr, nullptr);
            // Hidden for good: made while the list is hidden, its face would show with the
            // list and take the clicks over the Qt header and the top of the first row.
            if (header_) ShowWindow(header_, SW_HIDE);
        }
        return header_;
    }
    // Keeps the header window over the Qt header, moved left by the horizontal scroll, so
    // that its client x is the position along the columns (the sum of widths before it).
    void SyncHeaderWindow() {
        HWND hdr = Header();
        if (!hdr) return;
        QHeaderView* hv = tree_->header();
        QPoint tl = hv->viewport()->mapTo(this, QPoint(0, 0));
        RECT want{tl.x() - hv->offset(), tl.y(), 0, 0};
        want.right = want.left + std::max(hv->length(), hv->viewport()->width() + hv->offset());
        want.bottom = want.top + (hv->isHidden() ? 0 : hv->height());
        if (std::memcmp(&want, &headerRect_, sizeof want) == 0) return;
        headerRect_ = want;
        SetWindowPos(hdr, nullptr, want.left, want.top, want.right - want.left,
                     want.bottom - want.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // ---- mouse
    void Mouse(QMouseEvent* e, UINT code) {
        const QModelIndex at = tree_->indexAt(e->position().toPoint());
        const bool row = at.isValid();
        NMITEMACTIVATE nm{};
        nm.iItem = row ? at.row() : -1;
        nm.iSubItem = row ? tree_->columnAt(e->position().toPoint().x()) : 0;
        QPoint pt = tree_->viewport()->mapTo(this, e->position().toPoint());
        nm.ptAction = POINT{pt.x(), pt.y()};
        nm.lParam = Valid(nm.iItem) ? At(nm.iItem).data : 0;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, code);
    }
    void ColumnClicked(int col) {
        NMHEADERA hn{};
        hn.iItem = col;
        hn.iButton = 0;
        HWND hdr = Header();
        SendNotify(hdr, hwnd_, &hn.hdr, HDN_ITEMCLICK);
    }
    // Default handling of a header item click: the list view reports a column click.
    void ColumnClickNotify(int col) {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        nm.iSubItem = col;
        SendNotify(hwnd_, GetParent(hwnd_), &nm.hdr, LVN_COLUMNCLICK);
    }
    // The divider at a header viewport position: the last column whose right edge is near
    // x (so of several zero-width columns at one edge the last one opens), or -1.
    int DividerAt(int x) const {
        QHeaderView* hv = tree_->header();
        for (int c = ColumnCount() - 1; c >= 0; --c) {
            int edge = hv->sectionViewportPosition(c) + hv->sectionSize(c);
            if (std::abs(x - edge) <= kDividerHalfWidth) return c;
        }
        return -1;
    }
    // Sends a header notification about column col with its current width.
    LRESULT HeaderTrackNotify(int col, UINT code) {
        NMHEADERA hn{};
        hn.iItem = col;
        HDITEMA hi{};
        hi.mask = HDI_WIDTH;
        hi.cxy = ColumnWidth(col);
        hn.pitem = &hi;
        return SendNotify(Header(), hwnd_, &hn.hdr, code);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == tree_) {
            if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
            return false;
        }
        auto t = e->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonDblClick &&
            t != QEvent::MouseButtonRelease && t != QEvent::MouseMove)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        HWND hdr = Header();
        if (!hdr) return false;
        SyncHeaderWindow();
        QHeaderView* hv = tree_->header();
        const int x = static_cast<int>(me->position().x()),
                  y = static_cast<int>(me->position().y());
        const int hx = x + hv->offset(); // header window client x
        lastHeaderX_ = x;

        // A divider drag in progress owns the mouse until the button comes up.
        if (trackCol_ >= 0) {
            if (t == QEvent::MouseMove) {
                SetColumnWidth(trackCol_, std::max(0, trackWidth_ + x - trackX_));
                HeaderTrackNotify(trackCol_, HDN_TRACK);
            } else if (t == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
                int col = std::exchange(trackCol_, -1);
                HeaderTrackNotify(col, HDN_ENDTRACK);
            }
            return true;
        }
        // A press the Qt header took (an item click) ends with its release wherever it is.
        if (qtPressed_ && (t == QEvent::MouseMove || t == QEvent::MouseButtonRelease)) {
            if (t == QEvent::MouseButtonRelease) qtPressed_ = false;
            return false;
        }

        // The header window decides first, as a subclass of it may: HTNOWHERE means no
        // drag and no click there.
        POINT sp{hx, y};
        ClientToScreen(hdr, &sp);
        LRESULT hit = SendMessageA(hdr, WM_NCHITTEST, 0, MAKELPARAM(sp.x, sp.y));
        if (!IsWindow(hwnd_)) return true;
        if (t == QEvent::MouseMove) {
            // The cursor is the header window's business (its default shows the sizing
            // cursor over a divider; a subclass that answers TRUE leaves it as it is).
            SendMessageA(hdr, WM_SETCURSOR, reinterpret_cast<WPARAM>(hdr),
                         MAKELPARAM(hit, WM_MOUSEMOVE));
            return true;
        }
        if (hit == HTNOWHERE) return true;
        if (me->button() != Qt::LeftButton) return false;
        if (t == QEvent::MouseButtonDblClick) {
            // Default handling (HeaderProc) sizes the column to its contents.
            SendMessageA(hdr, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(hx, y));
            return true;
        }
        if (t == QEvent::MouseButtonRelease) return false;
        int col = DividerAt(x);
        if (col < 0) {
            qtPressed_ = true;
            return false;
        }
        // A nonzero answer to HDN_BEGINTRACK refuses the resize.
        if (HeaderTrackNotify(col, HDN_BEGINTRACK) != 0 || !IsWindow(hwnd_)) return true;
        trackCol_ = col;
        trackX_ = x;
        trackWidth_ = ColumnWidth(col);
        return true;
    }

public:
    // Default double click of the header at header client x: a divider sizes its column
    // to the contents, an item reports HDN_ITEMDBLCLICK.
    void HeaderDoubleClick(int hx) {
        int x = hx - tree_->header()->offset();
        int col = DividerAt(x);
        NMHEADERA hn{};
        if (col >= 0) {
            hn.iItem = col;
            if (!SendNotify(Header(), hwnd_, &hn.hdr, HDN_DIVIDERDBLCLICK))
                tree_->resizeColumnToContents(col);
            return;
        }
        hn.iItem = tree_->header()->logicalIndexAt(x);
        if (hn.iItem >= 0) SendNotify(Header(), hwnd_, &hn.hdr, HDN_ITEMDBLCLICK);
    }
    // Default cursor of the header: sizing over a divider, the arrow elsewhere.
    void HeaderCursor() {
        QWidget* vp = tree_->header()->viewport();
        if (DividerAt(lastHeaderX_) >= 0)
            vp->setCursor(Qt::SplitHCursor);
        else
            vp->unsetCursor();
    }

    static constexpr int kDividerHalfWidth = 4;
    HWND hwnd_;
    LvTree* tree_;
    HWND header_ = nullptr;
    RECT headerRect_{-1, -1, -1, -1};
    CellStore cells_;           // the items' cells
    std::vector<LvItem> items_; // by row
    std::vector<LvColumn> cols_;
    HIMAGELIST smallList_ = nullptr;
    HIMAGELIST stateList_ = nullptr;
    DWORD exStyle_ = 0;
    int syncing_ = 0;
    int lastHeaderX_ = -1;
    int trackCol_ = -1; // column whose divider is being dragged
    int trackX_ = 0;
    int trackWidth_ = 0;
    bool qtPressed_ = false;
    LvModel* model_ = nullptr;
    int shown_ = 0;            // the first rows, which joined the view; the rest wait to join
    bool flushPosted_ = false; // the rows waiting will join when the message loop runs next
    std::map<std::pair<qint64, qint64>, QIcon> icons_;
};

// Rows still waiting to join the view join before Qt shows it or hands it input.
bool LvTree::viewportEvent(QEvent* e) {
    face_->Flush();
    return QTreeView::viewportEvent(e);
}
bool LvTree::event(QEvent* e) {
    face_->Flush();
    return QTreeView::event(e);
}

void LvTree::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // A right press on an unselected row selects it alone; on a selected row it keeps
        // the selection as it is.
        const QModelIndex at = indexAt(e->position().toPoint());
        if (at.isValid()) {
            const QModelIndex row = at.sibling(at.row(), 0);
            if (!selectionModel()->isSelected(row))
                selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
            else
                selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        }
        return;
    }
    QTreeView::mousePressEvent(e);
    if (e->button() == Qt::LeftButton) {
        const QModelIndex at = indexAt(e->position().toPoint());
        pressRow_ = at.isValid() ? at.row() : -1;
        pressAt_ = e->position().toPoint();
        dragged_ = false;
    }
}
void LvTree::mouseMoveEvent(QMouseEvent* e) {
    if (dragged_ && (e->buttons() & Qt::LeftButton)) return; // the drag has the mouse
    dragged_ = dragged_ && (e->buttons() & Qt::LeftButton);
    if (pressRow_ < 0) {
        QTreeView::mouseMoveEvent(e);
        return;
    }
    // A press on a row selects no more rows as the mouse moves: it is a drag once the mouse
    // leaves the drag distance.
    if (!(e->buttons() & Qt::LeftButton)) {
        pressRow_ = -1;
        return;
    }
    const QPoint d = e->position().toPoint() - pressAt_;
    if (std::abs(d.x()) <= GetSystemMetrics(SM_CXDRAG) &&
        std::abs(d.y()) <= GetSystemMetrics(SM_CYDRAG))
        return;
    const int row = std::exchange(pressRow_, -1);
    dragged_ = true;
    face_->BeginDrag(row, pressAt_);
}
void LvTree::mouseReleaseEvent(QMouseEvent* e) {
    pressRow_ = -1;
    if (e->button() == Qt::LeftButton && std::exchange(dragged_, false)) return;
    QTreeView::mouseReleaseEvent(e);
    // The release that ends a double click reports nothing of its own.
    if (std::exchange(afterDouble_, false)) return;
    if (e->button() == Qt::LeftButton)
        face_->Mouse(e, NM_CLICK);
    else if (e->button() == Qt::RightButton)
        face_->Mouse(e, NM_RCLICK);
}
void LvTree::mouseDoubleClickEvent(QMouseEvent* e) {
    QTreeView::mouseDoubleClickEvent(e);
    afterDouble_ = true;
    if (e->button() == Qt::LeftButton)
        face_->Mouse(e, NM_DBLCLK);
    else if (e->button() == Qt::RightButton)
        face_->Mouse(e, NM_RDBLCLK);
}

LRESULT ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<ListViewFace>(h);
    auto idx = static_cast<int>(w);
    switch (m) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        NMLVKEYDOWN nk{};
        nk.wVKey = static_cast<WORD>(w);
        SendNotify(h, GetParent(h), &nk.hdr, LVN_KEYDOWN);
        MSG x{h, m, w, l, 0, {}};
        DeliverNativeKey(h, x);
        return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        MSG x{h, m, w, l, 0, {}};
        DeliverNativeKey(h, x);
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_CREATE:
        // The header (child 0) exists once the default creation is done.
        if (f) f->SyncHeaderWindow();
        break;
    case WM_NOTIFY: {
        // Header notifications go on to the list view's parent; its answer is the header's.
        auto* n = reinterpret_cast<NMHDR*>(l);
        if (f && n && n->hwndFrom == f->header_) {
            LRESULT r = SendMessageA(GetParent(h), WM_NOTIFY, n->idFrom, l);
            if (n->code == HDN_ITEMCLICK && IsWindow(h))
                if (auto* again = FaceAs<ListViewFace>(h))
                    again->ColumnClickNotify(reinterpret_cast<NMHEADERA*>(l)->iItem);
            return r;
        }
        break;
    }
    case WM_STYLECHANGED:
        if (f) f->ApplyStyle();
        break;
    default:
        break;
    }
    if (!f || m < LVM_FIRST || m >= LVM_FIRST + 0x100) return DefWindowProcA(h, m, w, l);
    switch (m) {
    case LVM_INSERTITEMA:
    case LVM_SETITEMA:
    case LVM_SETITEMTEXTA:
    case LVM_SETROWTEXTS:
    case LVM_APPENDROWS:
    case LVM_GETITEMA:
    case LVM_GETITEMTEXTA:
    case LVM_GETITEMCOUNT:
        break; // they work on the item table and on rows still waiting to join
    default:
        f->Flush();
        break;
    }
    switch (m) {
    case LVM_INSERTCOLUMNA:
        return f->InsertColumn(idx, reinterpret_cast<const LVCOLUMNA*>(l));
    case LVM_DELETECOLUMN:
        return f->DeleteColumn(idx);
    case LVM_GETCOLUMNWIDTH:
        return f->ColumnWidth(idx);
    case LVM_SETCOLUMNWIDTH:
        return f->SetColumnWidth(idx, static_cast<int>(static_cast<short>(LOWORD(l))));
    case LVM_INSERTITEMA:
        return f->Insert(reinterpret_cast<const LVITEMA*>(l));
    case LVM_SETITEMA:
        return f->Set(reinterpret_cast<const LVITEMA*>(l));
    case LVM_GETITEMA:
        return f->Get(reinterpret_cast<LVITEMA*>(l));
    case LVM_SETITEMTEXTA: {
        auto* it = reinterpret_cast<const LVITEMA*>(l);
        return it && f->SetText(idx, it->iSubItem, it->pszText);
    }
    case LVM_SETROWTEXTS: {
        auto* r = reinterpret_cast<const LVROWTEXTS*>(l);
        if (!r || r->cTexts < 0 || (r->cTexts && !r->ppszTexts)) return FALSE;
        return f->SetRowTexts(idx, r->iFirstSubItem, r->ppszTexts, r->cTexts);
    }
    case LVM_APPENDROWS: {
        auto* rows = reinterpret_cast<const LVAPPENDROWS*>(l);
        return rows ? f->Append(*rows) : 0;
    }
    case LVM_GETITEMTEXTA: {
        auto* it = reinterpret_cast<LVITEMA*>(l);
        if (!it) return 0;
        return CopyOut(f->Text(idx, it->iSubItem), it->pszText, it->cchTextMax);
    }
    case LVM_DELETEITEM:
        return f->Delete(idx);
    case LVM_DELETEALLITEMS:
        f->DeleteAll();
        return TRUE;
    case LVM_GETITEMCOUNT:
        return f->Count();
    case LVM_SETITEMSTATE: {
        auto* it = reinterpret_cast<const LVITEMA*>(l);
        return it && f->SetState(idx, it->state, it->stateMask);
    }
    case LVM_GETITEMSTATE:
        return f->Valid(idx) ? static_cast<LRESULT>(f->At(idx).state & static_cast<UINT>(l)) : 0;
    case LVM_GETNEXTITEM:
        return f->Next(idx, static_cast<UINT>(l));
    case LVM_GETSELECTEDCOUNT:
        return f->SelectedCount();
    case LVM_SORTITEMS:
        return f->Sort(reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w));
    case LVM_APPLYORDER: {
        auto* order = reinterpret_cast<const std::vector<int>*>(l);
        return order && f->ApplyOrder(idx, *order);
    }
    case LVM_GETITEMRECT:
        return f->ItemRect(idx, reinterpret_cast<RECT*>(l));
    case LVM_GETTOPINDEX:
        return f->TopIndex();
    case LVM_GETCOUNTPERPAGE:
        return f->CountPerPage();
    case LVM_CREATEDRAGIMAGE:
        return reinterpret_cast<LRESULT>(f->CreateDragImage(idx, reinterpret_cast<POINT*>(l)));
    case LVM_ENSUREVISIBLE:
        f->EnsureVisible(idx);
        return f->Valid(idx);
    case LVM_SETIMAGELIST:
        return reinterpret_cast<LRESULT>(f->SetImageList(idx, reinterpret_cast<HIMAGELIST>(l)));
    case LVM_SETEXTENDEDLISTVIEWSTYLE:
        return f->SetExStyle(static_cast<DWORD>(w), static_cast<DWORD>(l));
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return f->ExStyle();
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST:
        return f->HitTest(reinterpret_cast<LVHITTESTINFO*>(l));
    case LVM_GETHEADER:
        return reinterpret_cast<LRESULT>(f->Header());
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

// The header window: its items are the list view's columns. Hidden; the list view draws it.
LRESULT HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<ListViewFace>(GetParent(h));
    switch (m) {
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_SETCURSOR:
        if (f && LOWORD(l) == HTCLIENT) {
            f->HeaderCursor();
            return TRUE;
        }
        break;
    case WM_LBUTTONDBLCLK:
        if (f) f->HeaderDoubleClick(static_cast<int>(static_cast<short>(LOWORD(l))));
        return 0;
    case HDM_GETITEMCOUNT:
        return f ? f->ColumnCount() : -1;
    case HDM_GETITEMA: {
        auto* hi = reinterpret_cast<HDITEMA*>(l);
        const LvColumn* c = f ? f->Column(static_cast<int>(w)) : nullptr;
        if (!hi || !c) return FALSE;
        if (hi->mask & HDI_WIDTH) hi->cxy = f->ColumnWidth(static_cast<int>(w));
        if (hi->mask & HDI_TEXT) CopyOut(c->text, hi->pszText, hi->cchTextMax);
        if (hi->mask & HDI_FORMAT) hi->fmt = (c->fmt & 3) | HDF_STRING;
        return TRUE;
    }
    case HDM_SETITEMA: {
        auto* hi = reinterpret_cast<const HDITEMA*>(l);
        if (!hi || !f || !f->Column(static_cast<int>(w))) return FALSE;
        if (hi->mask & HDI_WIDTH) f->SetColumnWidth(static_cast<int>(w), hi->cxy);
        if ((hi->mask & HDI_TEXT) && hi->pszText) {
            f->cols_[w].text = hi->pszText;
            emit f->model_->headerDataChanged(Qt::Horizontal, static_cast<int>(w),
                                              static_cast<int>(w));
        }
        return TRUE;
    }
    default:
        break;
    }
    return DefWindowProcA(h, m, w, l);
}

template <class F> QWidget* Make(HWND h, QWidget* parent) {
    return new F(h, parent);
}

} // namespace

void RegisterListView() {
    RegisterSystemClass(WC_LISTVIEWA, ListViewProc, CS_DBLCLKS, 0, &Make<ListViewFace>);
    RegisterSystemClass(WC_HEADERA, HeaderProc, CS_DBLCLKS, 0, nullptr);
}

} // namespace plat::ui

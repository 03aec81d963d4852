// The tree view, drawn by itself on a window face. Items live in a table keyed by their
// handle (handles are never reused, so a stale one finds nothing). The caret is the item
// the user moves with the mouse and keys; TVIS_SELECTED is a plain state bit that the
// caret move sets and clears, and that an owner may set on any number of items.
// Mouse and key input arrives as window messages, so a subclass sees it first and may
// leave parts of it to this default handling.
#include "platform/src/ui/controls_internal.h"

#include "plat/kernel.h"
#include "plat/ui/gdi.h"
#include "plat/ui/imagelist.h"
#include "plat/ui/list_tab_classes.h"
#include "plat/ui/listview_tab.h"
#include "platform/src/ui/gdi_internal.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>
#include <unordered_map>

// Run-time class of the tree control (classes over it name theirs after it).
IMPLEMENT_DYNAMIC(CTreeCtrl, CObject)

namespace plat::ui {

namespace {

constexpr int kCheckBox = 16; // width of the state icon column
constexpr int kHLine = 10;    // pixels of a horizontal line scroll

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
}

UINT ScrollInfoMessage() {
    // Registered once and kept. GetScrollInfo sends this message to whatever window it is given,
    // so the number must not clash with another control's private messages.
    static UINT m = RegisterWindowMessageA("plat.tree.scrollinfo");
    return m;
}

// Gives a null image for a missing list or an index out of range, which Paint tests before it
// draws. Items may therefore carry any image index.
QImage ImageOf(HIMAGELIST list, int index) {
    if (!list || index < 0 || index >= ImageList_GetImageCount(list)) return {};
    HICON icon = ImageList_GetIcon(list, index, ILD_NORMAL);
    if (!icon) return {};
    QImage img;
    if (auto o = GetGdi(icon)) img = o->image;
    // The icon was made for this call and has to be destroyed here. The QImage taken from it stays
    // valid because it shares the pixel data by reference count.
    DestroyIcon(icon);
    return img;
}

// Nodes are owned by the table in TreeFace; parent and kids are plain pointers between them. Code
// that sends a notification must keep the id rather than the pointer, since a handler may delete
// the node.
struct TvNode {
    UINT_PTR id = 0;
    TvNode* parent = nullptr;
    std::vector<TvNode*> kids;
    std::string text;
    int image = 0;
    int selImage = 0;
    LPARAM param = 0;
    UINT state = 0;
    bool childrenSet = false; // TVIF_CHILDREN given: cChildren decides the button
    int cChildren = 0;
    mutable int textWidth = -1; // measured once per text, font and boldness
};

// The program gets the id dressed up as a handle, not the node's address.
HTREEITEM Handle(const TvNode* n) {
    return n ? reinterpret_cast<HTREEITEM>(n->id) : nullptr;
}

// Geometry of one visible row, in client coordinates.
struct RowGeom {
    int top = 0;
    int buttonLeft = 0; // the column left of the item that holds its button
    int itemLeft = 0;   // state icon, then image, then label
    // Stays -1 when the tree has no such column, and HitTest and Paint then skip it.
    int stateLeft = -1;
    int imageLeft = -1;
    int labelLeft = 0;
    int labelRight = 0;
    bool button = false;
};

class TreeFace;

class TreeBar : public QScrollBar {
public:
    TreeBar(Qt::Orientation o, TreeFace* f);
};

class TreeFace : public WindowFace {
public:
    TreeFace(HWND h, QWidget* parent) : WindowFace(h, parent) {
        setFocusPolicy(Qt::StrongFocus);
        // Paint fills the whole background itself, so Qt need not do it first.
        setAutoFillBackground(false);
        vbar_ = new TreeBar(Qt::Vertical, this);
        hbar_ = new TreeBar(Qt::Horizontal, this);
        vbar_->hide();
        hbar_->hide();
        QObject::connect(vbar_, &QScrollBar::valueChanged, vbar_, [this](int v) {
            // A move of the bar by the user becomes a scroll message, so it takes the same way
            // through the window procedure as one sent by a program. While LayoutBars sets the
            // bar, syncing_ is nonzero and nothing is sent.
            if (!syncing_) SendMessageA(hwnd(), WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, v), 0);
        });
        QObject::connect(hbar_, &QScrollBar::valueChanged, hbar_, [this](int v) {
            if (!syncing_) SendMessageA(hwnd(), WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, v), 0);
        });
    }

    // ---- items
    TvNode* Find(HTREEITEM h) {
        // The handle is only compared as a number and not dereferenced, so a stale or invented one
        // gives nullptr instead of a bad access.
        if (!h) return nullptr;
        auto it = nodes_.find(reinterpret_cast<UINT_PTR>(h));
        return it == nodes_.end() ? nullptr : it->second.get();
    }
    // Ids start at 0x100, so 0 finds nothing. That lets caret_ and drop_ use 0 for none.
    TvNode* FindId(UINT_PTR id) {
        auto it = nodes_.find(id);
        return it == nodes_.end() ? nullptr : it->second.get();
    }
    bool IsRootHandle(HTREEITEM h) const { return !h || h == TVI_ROOT; }
    // An owner can set cChildren on an item without children to get a button, and then add the
    // children when TVN_ITEMEXPANDING arrives.
    bool HasChildren(const TvNode* n) const {
        return n->childrenSet ? n->cChildren != 0 : !n->kids.empty();
    }
    bool Expanded(const TvNode* n) const { return n->state & TVIS_EXPANDED; }
    // Counts the ancestors below root_, so top-level items have depth 0.
    int Depth(const TvNode* n) const {
        int d = 0;
        for (TvNode* p = n->parent; p && p != &root_; p = p->parent)
            ++d;
        return d;
    }
    // An item is not its own ancestor, and a null n gives false, so the result of FindId can be
    // passed straight in.
    bool IsAncestor(const TvNode* a, const TvNode* n) const {
        for (TvNode* p = n ? n->parent : nullptr; p; p = p->parent)
            if (p == a) return true;
        return false;
    }
    // Searches the siblings one by one. The item must have a parent, so root_ may not be passed.
    int SiblingIndex(const TvNode* n) const {
        auto& v = n->parent->kids;
        return static_cast<int>(std::find(v.begin(), v.end(), n) - v.begin());
    }

    HTREEITEM Insert(const TVINSERTSTRUCTA* in) {
        if (!in) return nullptr;
        // A null parent handle means the root, like TVI_ROOT. A stale one makes the insert fail
        // rather than putting the item at the top level.
        TvNode* parent = IsRootHandle(in->hParent) ? &root_ : Find(in->hParent);
        if (!parent) return nullptr;
        const TVITEMA& it = in->item;
        auto node = std::make_unique<TvNode>();
        TvNode* n = node.get();
        n->id = nextId_++;
        n->parent = parent;
        // LPSTR_TEXTCALLBACKA is a marker and not a string, so it must not be read as text. Such
        // an item keeps an empty label.
        if ((it.mask & TVIF_TEXT) && it.pszText && it.pszText != LPSTR_TEXTCALLBACKA)
            n->text = it.pszText;
        if (it.mask & TVIF_IMAGE) n->image = it.iImage;
        if (it.mask & TVIF_SELECTEDIMAGE) n->selImage = it.iSelectedImage;
        if (it.mask & TVIF_PARAM) n->param = it.lParam;
        // Only the bits named in stateMask count. TVIS_EXPANDEDONCE is kept out so that the first
        // expansion still reaches the parent.
        if (it.mask & TVIF_STATE) n->state = it.state & it.stateMask & ~TVIS_EXPANDEDONCE;
        if (it.mask & TVIF_CHILDREN) {
            n->childrenSet = true;
            n->cChildren = it.cChildren;
        }
        // State image 1 is the unticked box. Index 0 means no state image, and Paint would draw no
        // box for it.
        if ((StyleOf(hwnd()) & TVS_CHECKBOXES) && !(n->state & TVIS_STATEIMAGEMASK))
            n->state |= INDEXTOSTATEIMAGEMASK(1);
        auto& kids = parent->kids;
        // The end is the default, also when hInsertAfter is not a child of this parent. With
        // children A, B, C and B given, the place is 2, between B and C.
        size_t at = kids.size();
        if (in->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (in->hInsertAfter == TVI_SORT) {
            // After the last sibling whose text does not sort after the new one (ASCII
            // letters compared without case, other bytes as they are).
            at = 0;
            while (at < kids.size() && strcasecmp(kids[at]->text.c_str(), n->text.c_str()) <= 0)
                ++at;
        } else if (in->hInsertAfter && in->hInsertAfter != TVI_LAST) {
            TvNode* after = Find(in->hInsertAfter);
            auto pos = std::find(kids.begin(), kids.end(), after);
            if (pos != kids.end()) at = static_cast<size_t>(pos - kids.begin()) + 1;
        }
        kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), n);
        // Only ownership moves into the table. The node stays at its address, so the pointer
        // already in kids remains valid, also when the table grows.
        nodes_[n->id] = std::move(node);
        Changed();
        return Handle(n);
    }

    // Children come before their parent, so Delete can reach n->parent for each item it frees. The
    // root is left out because it is not in the table.
    void CollectPostOrder(TvNode* n, std::vector<UINT_PTR>& out) {
        for (TvNode* k : n->kids)
            CollectPostOrder(k, out);
        if (n != &root_) out.push_back(n->id);
    }
    // Deletes an item with its children (or every item for the root), telling the parent
    // of each one. A caret inside moves to a neighbour.
    bool Delete(HTREEITEM h) {
        TvNode* top = IsRootHandle(h) ? &root_ : Find(h);
        if (!top) return false;
        bool all = top == &root_;
        std::vector<UINT_PTR> ids;
        CollectPostOrder(top, ids);
        // The item that inherits the caret is chosen while the branch still has its place: the
        // next sibling, else the previous one, else the parent. With siblings A, B, C and the
        // caret in C, that is B. It stays 0 if the whole tree goes.
        UINT_PTR next = 0;
        TvNode* caret = FindId(caret_);
        if (caret && (caret == top || IsAncestor(top, caret)) && top != &root_) {
            auto& sib = top->parent->kids;
            int i = SiblingIndex(top);
            if (i + 1 < static_cast<int>(sib.size()))
                next = sib[static_cast<size_t>(i) + 1]->id;
            else if (i > 0)
                next = sib[static_cast<size_t>(i) - 1]->id;
            else if (top->parent != &root_)
                next = top->parent->id;
        }
        // Everyone is notified before anything is freed, so a handler can still query the items
        // and release what lParam refers to. The loop holds ids because a handler may delete items
        // itself.
        for (UINT_PTR id : ids) {
            TvNode* n = FindId(id);
            if (!n) continue;
            NMTREEVIEWA nm{};
            nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
            nm.itemOld.hItem = Handle(n);
            nm.itemOld.lParam = n->param;
            Notify(&nm.hdr, TVN_DELETEITEMA);
        }
        // The handlers may have changed the branch: take it as it is now.
        ids.clear();
        // If a handler already deleted the branch, Find gives nothing, the list stays empty and
        // the loop below does no work.
        if (TvNode* now = all ? &root_ : Find(h)) CollectPostOrder(now, ids);
        bool caretGone = false;
        for (UINT_PTR id : ids) {
            TvNode* n = FindId(id);
            if (!n) continue;
            auto& sib = n->parent->kids;
            sib.erase(std::remove(sib.begin(), sib.end(), n), sib.end());
            if (caret_ == id) {
                caret_ = 0;
                caretGone = true;
            }
            if (drop_ == id) drop_ = 0;
            nodes_.erase(id);
        }
        // Until this call rows_ and rowOf_ may hold pointers to freed nodes. It has to come before
        // SelectCaret, which looks up rows.
        Changed();
        if (caretGone) {
            // The chosen neighbour may have been deleted by a handler too. Then the tree has no
            // caret, and the parent gets TVN_SELCHANGED with both items empty.
            TvNode* n = FindId(next);
            if (n) {
                SelectCaret(n, TVC_UNKNOWN);
            } else {
                NMTREEVIEWA nm{};
                nm.action = TVC_UNKNOWN;
                Notify(&nm.hdr, TVN_SELCHANGEDA);
            }
        }
        return true;
    }

    // ---- the visible rows
    const std::vector<TvNode*>& Rows() {
        // The list is rebuilt on first use after a structural change, so a run of changes costs
        // nothing extra here. The returned reference shows new contents after the next rebuild, so
        // loops that notify must not rely on it.
        if (rowsDirty_) {
            rows_.clear();
            rowOf_.clear();
            AddRows(&root_);
            rowsDirty_ = false;
        }
        return rows_;
    }
    // Goes depth first and enters only expanded items. With A expanded over a1 and a2, followed by
    // B, the rows are A, a1, a2, B, and B gets row 3.
    void AddRows(TvNode* n) {
        for (TvNode* k : n->kids) {
            rowOf_[k] = static_cast<int>(rows_.size());
            rows_.push_back(k);
            if (Expanded(k)) AddRows(k);
        }
    }
    // Gives -1 for an item hidden under a collapsed ancestor. An item merely scrolled out of view
    // still has a row.
    int RowOf(TvNode* n) {
        Rows();
        auto it = rowOf_.find(n);
        return it == rowOf_.end() ? -1 : it->second;
    }

    // ---- geometry
    int ItemHeight() const {
        // A height set by the program wins. Otherwise font and image both count: a font 15 high
        // with images of 16 gives max(17, 18) = 18, and images of 32 give 34.
        if (itemHeight_ > 0) return itemHeight_;
        int h = QFontMetrics(font()).height() + 2;
        int cx = 0, cy = 0;
        if (normal_ && ImageList_GetIconSize(normal_, &cx, &cy)) h = std::max(h, cy + 2);
        return std::max(h, 18);
    }
    int ImageWidth() const {
        int cx = 0, cy = 0;
        return normal_ && ImageList_GetIconSize(normal_, &cx, &cy) ? cx : 0;
    }
    bool HasStateIcons() const { return (StyleOf(hwnd()) & TVS_CHECKBOXES) || stateList_; }
    int ViewWidth() const {
        return std::max(0, width() - (vbar_->isVisible() ? vbar_->width() : 0));
    }
    int ViewHeight() const {
        return std::max(0, height() - (hbar_->isVisible() ? hbar_->height() : 0));
    }
    // Counts whole rows only, so 100 pixels at 18 each hold 5. The minimum of 1 keeps paging and
    // scrolling moving in a very low window.
    int RowsThatFit() const { return std::max(1, ViewHeight() / ItemHeight()); }
    int TextWidth(const TvNode* n) const {
        // A width of -1 means not measured. Code that changes the text, the font or the bold bit
        // has to set it back to -1, as SetItem and WM_SETFONT do.
        if (n->textWidth < 0) {
            QFont f = font();
            if (n->state & TVIS_BOLD) f.setBold(true);
            n->textWidth = QFontMetrics(f).horizontalAdvance(ToQ(n->text));
        }
        return n->textWidth;
    }
    // Columns are laid out from left to right. At depth 1 with root lines, an indent of 19 and no
    // scrolling, the button column starts at 19 and the item at 38. With check boxes and images 16
    // wide, the state icon is at 38, the image at 54 and the label at 73.
    RowGeom Geom(TvNode* n, int row) const {
        RowGeom g;
        DWORD st = StyleOf(hwnd());
        int d = Depth(n);
        bool rootLines = st & TVS_LINESATROOT;
        g.top = (row - vpos_) * ItemHeight();
        g.itemLeft = (d + (rootLines ? 1 : 0)) * indent_ - hpos_;
        g.buttonLeft = g.itemLeft - indent_;
        // A top-level item has a column for its button only when root lines are on.
        g.button = (st & TVS_HASBUTTONS) && HasChildren(n) && (d > 0 || rootLines);
        int x = g.itemLeft;
        if (HasStateIcons()) {
            g.stateLeft = x;
            x += kCheckBox;
        }
        if (normal_) {
            g.imageLeft = x;
            x += ImageWidth() + 3;
        }
        g.labelLeft = x;
        // The 6 pixels are a margin of 3 on either side of the text, which Paint takes off again
        // when it draws the label.
        g.labelRight = x + TextWidth(n) + 6;
        return g;
    }
    // Covers all rows, not just those in view. Adding hpos_ cancels the scroll offset inside Geom,
    // so the result does not depend on the scroll position.
    int ContentWidth() {
        int w = 0;
        for (TvNode* n : Rows())
            w = std::max(w, Geom(n, 0).labelRight + hpos_);
        return w;
    }

    bool ItemRect(RECT* r, bool textOnly) {
        if (!r) return false;
        HTREEITEM h;
        // The caller passes the item handle in the first bytes of the rectangle that receives the
        // answer. It is copied out before *r is overwritten, and memcpy avoids reading a RECT
        // through a pointer of another type.
        std::memcpy(&h, r, sizeof h);
        TvNode* n = Find(h);
        int row = n ? RowOf(n) : -1;
        // An item under a collapsed parent has no rectangle. One scrolled out of view does get
        // one, with coordinates outside the client area.
        if (row < 0) return false;
        RowGeom g = Geom(n, row);
        int bottom = g.top + ItemHeight();
        if (textOnly)
            *r = RECT{g.labelLeft, g.top, g.labelRight, bottom};
        else
            *r = RECT{0, g.top, ViewWidth(), bottom};
        return true;
    }

    HTREEITEM HitTest(TVHITTESTINFO* hi) {
        if (!hi) return nullptr;
        int x = hi->pt.x, y = hi->pt.y;
        hi->hItem = nullptr;
        hi->flags = 0;
        // Outside the view the flags may combine, such as TVHT_TOLEFT with TVHT_ABOVE, and no item
        // is returned.
        if (x < 0)
            hi->flags |= TVHT_TOLEFT;
        else if (x >= ViewWidth())
            hi->flags |= TVHT_TORIGHT;
        if (y < 0)
            hi->flags |= TVHT_ABOVE;
        else if (y >= ViewHeight())
            hi->flags |= TVHT_BELOW;
        if (hi->flags) return nullptr;
        // y is known to be zero or more here. With vpos_ 10 and rows of 18, y = 40 gives 10 + 2 =
        // row 12.
        int row = vpos_ + y / ItemHeight();
        const auto& rows = Rows();
        if (row >= static_cast<int>(rows.size())) {
            hi->flags = TVHT_NOWHERE;
            return nullptr;
        }
        TvNode* n = rows[static_cast<size_t>(row)];
        RowGeom g = Geom(n, row);
        hi->hItem = Handle(n);
        // The tests run from left to right, and each relies on the ones before it having failed.
        // The button column of an item without a button counts as indent.
        if (x < g.buttonLeft)
            hi->flags = TVHT_ONITEMINDENT;
        else if (x < g.itemLeft)
            hi->flags = g.button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
        else if (g.stateLeft >= 0 && x < g.stateLeft + kCheckBox)
            hi->flags = TVHT_ONITEMSTATEICON;
        else if (g.imageLeft >= 0 && x < g.labelLeft)
            hi->flags = TVHT_ONITEMICON;
        else if (x < g.labelRight)
            hi->flags = TVHT_ONITEMLABEL;
        else
            hi->flags = TVHT_ONITEMRIGHT;
        return hi->hItem;
    }

    // ---- scrolling
    int MaxV() { return std::max(0, static_cast<int>(Rows().size()) - RowsThatFit()); }
    int MaxH() { return std::max(0, ContentWidth() - ViewWidth()); }
    // All vertical moves end here, so callers may pass positions outside the range. Nothing is
    // repainted if the clamped position is the current one.
    void SetV(int v) {
        v = std::clamp(v, 0, MaxV());
        if (v != vpos_) {
            vpos_ = v;
            Changed(false);
        }
    }
    void SetH(int v) {
        v = std::clamp(v, 0, MaxH());
        if (v != hpos_) {
            hpos_ = v;
            Changed(false);
        }
    }
    void Scroll(bool vertical, UINT code, int thumb) {
        int pos = vertical ? vpos_ : hpos_;
        // Vertical positions count rows, horizontal ones count pixels. A page leaves one row, or
        // kHLine pixels, of the old view on screen: where 10 rows fit, it moves by 9.
        int line = vertical ? 1 : kHLine;
        int page = vertical ? std::max(1, RowsThatFit() - 1) : std::max(1, ViewWidth() - kHLine);
        switch (code) {
        case SB_LINEUP:
            pos -= line;
            break;
        case SB_LINEDOWN:
            pos += line;
            break;
        case SB_PAGEUP:
            pos -= page;
            break;
        case SB_PAGEDOWN:
            pos += page;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            pos = thumb;
            break;
        case SB_TOP:
            pos = 0;
            break;
        case SB_BOTTOM:
            pos = vertical ? MaxV() : MaxH();
            break;
        // Other codes, such as SB_ENDSCROLL, must leave the position as it is.
        default:
            return;
        }
        vertical ? SetV(pos) : SetH(pos);
    }
    bool ScrollInfo(int bar, SCROLLINFO* si) {
        if (!si || (bar != SB_VERT && bar != SB_HORZ)) return false;
        bool v = bar == SB_VERT;
        si->nMin = 0;
        // nMax is the last row or pixel and not the last scroll position. With 50 rows of which 10
        // fit, nMax is 49 and nPage 10, and the highest position is 49 - 10 + 1 = 40, the same as
        // MaxV.
        si->nMax =
            v ? std::max(0, static_cast<int>(Rows().size()) - 1) : std::max(0, ContentWidth() - 1);
        si->nPage = static_cast<UINT>(v ? RowsThatFit() : ViewWidth());
        si->nPos = v ? vpos_ : hpos_;
        si->nTrackPos = si->nPos;
        return true;
    }
    void EnsureVisible(TvNode* n) {
        // An item under a collapsed ancestor has no row, so its ancestors are opened first.
        for (TvNode* p = n->parent; p && p != &root_; p = p->parent)
            if (!Expanded(p)) Expand(p, TVE_EXPAND, false);
        if (!FindId(n->id)) return;
        int row = RowOf(n);
        if (row < 0) return;
        // Scrolls no further than needed: an item above the view becomes its first row, one below
        // becomes its last. With vpos_ 0 and 10 rows fitting, row 15 gives 15 - 10 + 1 = 6, which
        // shows rows 6 to 15.
        if (row < vpos_)
            SetV(row);
        else if (row >= vpos_ + RowsThatFit())
            SetV(row - RowsThatFit() + 1);
    }

    // ---- notifications
    LRESULT Notify(NMHDR* n, UINT code) {
        // The parent's handler runs inside this call and may change the tree or destroy the
        // window. That is why callers look their items up again by id and some test IsWindow
        // afterwards.
        n->hwndFrom = hwnd();
        n->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd()));
        n->code = code;
        HWND p = GetParent(hwnd());
        return p && IsWindow(p) ? SendMessageA(p, WM_NOTIFY, n->idFrom, reinterpret_cast<LPARAM>(n))
                                : 0;
    }
    void Fill(TVITEMA& it, TvNode* n) {
        it = TVITEMA{};
        // Without an item the record stays zeroed, which tells the parent that there was no old or
        // no new caret.
        if (!n) return;
        it.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        it.hItem = Handle(n);
        it.state = n->state;
        it.stateMask = 0xFFFF;
        it.lParam = n->param;
    }

    // Moves the caret (nullptr: no caret), asking the parent first.
    bool SelectCaret(TvNode* n, UINT action) {
        UINT_PTR oldId = caret_, newId = n ? n->id : 0;
        // Choosing the caret item again only scrolls it into view; the parent hears nothing.
        if (oldId == newId) {
            if (n) EnsureVisible(n);
            return true;
        }
        NMTREEVIEWA nm{};
        nm.action = action;
        Fill(nm.itemOld, FindId(oldId));
        Fill(nm.itemNew, n);
        if (Notify(&nm.hdr, TVN_SELCHANGINGA)) return false;
        // The handler may have deleted the target while it was being asked, so it is looked up
        // again. A caret move to nothing has newId 0 and passes.
        n = FindId(newId);
        if (newId && !n) return false;
        // Uses caret_ and not oldId, because the handler may have moved the caret in the meantime.
        // Otherwise that other item would stay marked as selected.
        if (TvNode* o = FindId(caret_)) o->state &= ~TVIS_SELECTED;
        if (n) n->state |= TVIS_SELECTED;
        // Set before TVN_SELCHANGED is sent, so a handler asking for the caret gets the new item.
        caret_ = newId;
        Changed(false);
        if (n) EnsureVisible(n);
        NMTREEVIEWA done{};
        done.action = action;
        Fill(done.itemOld, FindId(oldId));
        // If the old item no longer exists, the parent still gets its handle to compare with, but
        // no lParam or state.
        if (!FindId(oldId)) done.itemOld.hItem = reinterpret_cast<HTREEITEM>(oldId);
        Fill(done.itemNew, FindId(newId));
        Notify(&done.hdr, TVN_SELCHANGEDA);
        return true;
    }

    // Expands or collapses. The parent hears of it when the user asks, and for a message
    // only until the item has been expanded once.
    bool Expand(TvNode* n, UINT action, bool byUser) {
        if (!n) return false;
        UINT code = action & TVE_ACTIONMASK;
        // The toggle is turned into a plain action first, so the tests below and the parent see
        // only expand or collapse.
        if (code == TVE_TOGGLE) code = Expanded(n) ? TVE_COLLAPSE : TVE_EXPAND;
        if (code != TVE_EXPAND && code != TVE_COLLAPSE) return false;
        bool reset = code == TVE_COLLAPSE && (action & TVE_COLLAPSERESET);
        // Expanding an open item reports success without notifying, while an item without children
        // reports failure.
        if (code == TVE_EXPAND && (Expanded(n) || !HasChildren(n))) return Expanded(n);
        // A collapse with reset goes on even for a closed item, because its children still have to
        // be deleted.
        if (code == TVE_COLLAPSE && !Expanded(n) && !reset) return false;
        bool notify = byUser || !(n->state & TVIS_EXPANDEDONCE);
        UINT notifyAction = (action & ~TVE_ACTIONMASK) | code;
        UINT_PTR id = n->id;
        if (notify) {
            NMTREEVIEWA nm{};
            nm.action = notifyAction;
            Fill(nm.itemNew, n);
            if (Notify(&nm.hdr, TVN_ITEMEXPANDINGA)) return false;
            // The handler often adds the children at this point, and it may also delete the item,
            // so the pointer is fetched anew.
            n = FindId(id);
            if (!n) return false;
        }
        if (code == TVE_EXPAND) {
            n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
        } else {
            n->state &= ~TVIS_EXPANDED;
            // With the bit cleared, the next expansion by message notifies again, and the owner
            // can supply the children afresh.
            if (reset) n->state &= ~TVIS_EXPANDEDONCE;
        }
        Changed();
        if (reset) {
            // Delete edits n->kids and runs handlers, so the loop works on a copy of the ids. An
            // id that has already gone makes Delete return false and does no harm.
            std::vector<UINT_PTR> kids;
            for (TvNode* k : n->kids)
                kids.push_back(k->id);
            for (UINT_PTR k : kids)
                Delete(reinterpret_cast<HTREEITEM>(k));
            n = FindId(id);
            if (!n) return true;
        }
        // A caret hidden by the collapse moves to the collapsed item.
        if (code == TVE_COLLAPSE && IsAncestor(n, FindId(caret_))) SelectCaret(n, TVC_UNKNOWN);
        SetV(vpos_);
        SetH(hpos_);
        // The caret move above may have run handlers that deleted the item. Then TVN_ITEMEXPANDED
        // is left out.
        n = FindId(id);
        if (notify && n) {
            NMTREEVIEWA nm{};
            nm.action = notifyAction;
            Fill(nm.itemNew, n);
            Notify(&nm.hdr, TVN_ITEMEXPANDEDA);
        }
        return true;
    }
    void ExpandAll(TvNode* n) {
        UINT_PTR id = n->id;
        // Counts as a request by the user, so each level notifies the parent. The children are
        // collected only afterwards, which includes those a handler added during the expansion.
        Expand(n, TVE_EXPAND, true);
        n = FindId(id);
        if (!n) return;
        std::vector<UINT_PTR> kids;
        for (TvNode* k : n->kids)
            kids.push_back(k->id);
        for (UINT_PTR k : kids)
            if (TvNode* c = FindId(k)) ExpandAll(c);
    }

    void ToggleCheck(TvNode* n) {
        // The state image index sits in bits 12 to 15. Index 2 is ticked and becomes 1; anything
        // else becomes 2. A state of 0x1000 thus turns into 0x2000. The parent is not notified.
        UINT img = (n->state & TVIS_STATEIMAGEMASK) >> 12;
        img = img == 2 ? 1 : 2;
        n->state = (n->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(img);
        Changed(false);
    }

    // ---- item records
    bool GetItem(TVITEMA* it) {
        if (!it) return false;
        TvNode* n = Find(it->hItem);
        if (!n) return false;
        // A label that is too long is cut to cchTextMax - 1 bytes and terminated.
        if ((it->mask & TVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
            size_t k = std::min(n->text.size(), static_cast<size_t>(it->cchTextMax - 1));
            std::memcpy(it->pszText, n->text.data(), k);
            it->pszText[k] = 0;
        }
        if (it->mask & TVIF_IMAGE) it->iImage = n->image;
        if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = n->selImage;
        if (it->mask & TVIF_PARAM) it->lParam = n->param;
        // A stateMask of 0 is taken to mean all the lower 16 bits.
        if (it->mask & TVIF_STATE) it->state = n->state & (it->stateMask ? it->stateMask : 0xFFFFu);
        // Reports 1 or 0 even if the owner stored another value in cChildren.
        if (it->mask & TVIF_CHILDREN) it->cChildren = HasChildren(n) ? 1 : 0;
        return true;
    }
    bool SetItem(const TVITEMA* it) {
        if (!it) return false;
        TvNode* n = Find(it->hItem);
        if (!n) return false;
        if ((it->mask & TVIF_TEXT) && it->pszText && it->pszText != LPSTR_TEXTCALLBACKA)
            n->text = it->pszText;
        // A state change may switch the bold bit, which alters the width just as new text does.
        if (it->mask & (TVIF_TEXT | TVIF_STATE)) n->textWidth = -1;
        if (it->mask & TVIF_IMAGE) n->image = it->iImage;
        if (it->mask & TVIF_SELECTEDIMAGE) n->selImage = it->iSelectedImage;
        if (it->mask & TVIF_PARAM) n->param = it->lParam;
        if (it->mask & TVIF_CHILDREN) {
            n->childrenSet = true;
            n->cChildren = it->cChildren;
        }
        if (it->mask & TVIF_STATE) {
            UINT mask = it->stateMask;
            // Bits outside the mask survive: a state of 0x1002 with mask 0xF000 and new bits
            // 0x2000 becomes 0x2002. Changing TVIS_SELECTED this way does not move the caret.
            n->state = (n->state & ~mask) | (it->state & mask);
            // Setting TVIS_EXPANDED directly opens or closes the item without the expand
            // notifications. The caret still may not stay inside a closed branch, so it moves up
            // to this item.
            if (mask & TVIS_EXPANDED) {
                if (TvNode* c = FindId(caret_); c && !Expanded(n) && IsAncestor(n, c))
                    SelectCaret(n, TVC_UNKNOWN);
            }
        }
        Changed();
        return true;
    }

    HTREEITEM Next(UINT code, HTREEITEM h) {
        TvNode* n = Find(h);
        const auto& rows = Rows();
        // These codes are answered before the handle is checked, because they work with a null
        // one. Those in the second switch need an existing item.
        switch (code) {
        case TVGN_ROOT:
            return root_.kids.empty() ? nullptr : Handle(root_.kids.front());
        case TVGN_CARET:
            return Handle(FindId(caret_));
        case TVGN_DROPHILITE:
            return Handle(FindId(drop_));
        case TVGN_FIRSTVISIBLE:
            return vpos_ < static_cast<int>(rows.size()) ? Handle(rows[static_cast<size_t>(vpos_)])
                                                         : nullptr;
        // This is the last row of the expanded tree, which may lie far below the window, whereas
        // TVGN_FIRSTVISIBLE is the top row in view.
        case TVGN_LASTVISIBLE:
            return rows.empty() ? nullptr : Handle(rows.back());
        case TVGN_CHILD: {
            TvNode* p = IsRootHandle(h) ? &root_ : n;
            return p && !p->kids.empty() ? Handle(p->kids.front()) : nullptr;
        }
        default:
            break;
        }
        if (!n) return nullptr;
        switch (code) {
        case TVGN_NEXT: {
            int i = SiblingIndex(n);
            return i + 1 < static_cast<int>(n->parent->kids.size())
                       ? Handle(n->parent->kids[static_cast<size_t>(i) + 1])
                       : nullptr;
        }
        case TVGN_PREVIOUS: {
            int i = SiblingIndex(n);
            return i > 0 ? Handle(n->parent->kids[static_cast<size_t>(i) - 1]) : nullptr;
        }
        case TVGN_PARENT:
            return n->parent == &root_ ? nullptr : Handle(n->parent);
        // The next row in the expanded tree, which may be a child, a sibling or an ancestor's
        // sibling, in view or not.
        case TVGN_NEXTVISIBLE: {
            int r = RowOf(n);
            return r >= 0 && r + 1 < static_cast<int>(rows.size())
                       ? Handle(rows[static_cast<size_t>(r) + 1])
                       : nullptr;
        }
        case TVGN_PREVIOUSVISIBLE: {
            int r = RowOf(n);
            return r > 0 ? Handle(rows[static_cast<size_t>(r) - 1]) : nullptr;
        }
        default:
            return nullptr;
        }
    }

    bool Select(UINT code, HTREEITEM h) {
        TvNode* n = Find(h);
        // A null handle is valid and clears the caret or the drop highlight. A stale one is
        // refused, so it cannot clear anything by accident.
        if (h && !n) return false;
        switch (code) {
        case TVGN_CARET:
            return SelectCaret(n, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
            // At most one item is the drop target, so the old one loses its bit before the new one
            // gets it.
            if (TvNode* o = FindId(drop_)) o->state &= ~TVIS_DROPHILITED;
            drop_ = n ? n->id : 0;
            if (n) n->state |= TVIS_DROPHILITED;
            Changed(false);
            return true;
        case TVGN_FIRSTVISIBLE:
            if (!n) return false;
            // Opens the ancestors first, so that the item has a row to scroll to. Near the end of
            // the tree SetV clamps, and the item then stands below the top.
            EnsureVisible(n);
            if (FindId(n->id)) SetV(RowOf(n));
            return true;
        default:
            return false;
        }
    }

    // ---- input
    struct Press {
        bool active = false;
        bool left = true;
        // 0 when the press did not hit an item. An id is kept because the item may be deleted
        // before the button comes up.
        UINT_PTR item = 0;
        // The caret moves when the button is released and not when it is pressed, so starting a
        // drag leaves it in place.
        bool select = false;
        POINT pt{};
    };

    void ButtonDown(bool left, WPARAM, POINT pt) {
        if (GetFocus() != hwnd()) SetFocus(hwnd());
        TVHITTESTINFO hi{};
        hi.pt = pt;
        TvNode* n = Find(HitTest(&hi));
        press_ = Press{};
        if (left && n && (hi.flags & TVHT_ONITEMBUTTON)) {
            UINT_PTR id = n->id;
            Expand(n, TVE_TOGGLE, true);
            // The expand notifications may have destroyed the window, and nothing of the tree may
            // be touched after that.
            if (!IsWindow(hwnd())) return;
            n = FindId(id);
            hi.flags = 0; // the release still reports a click, and moves nothing
        }
        if (left && n && (hi.flags & TVHT_ONITEMSTATEICON) && (StyleOf(hwnd()) & TVS_CHECKBOXES)) {
            ToggleCheck(n);
            n = nullptr; // a click on the check box leaves the caret where it is
        }
        // With TVS_FULLROWSELECT the whole row counts as the item, including the space beside its
        // label.
        bool onItem = n && ((hi.flags & TVHT_ONITEM) || (StyleOf(hwnd()) & TVS_FULLROWSELECT));
        press_.active = true;
        press_.left = left;
        press_.item = onItem ? n->id : 0;
        press_.select = onItem && left;
        press_.pt = pt;
        // Without the capture, a release outside the window would not arrive and the press would
        // stay active.
        SetCapture(hwnd());
    }
    void MouseMove(POINT pt) {
        if (!press_.active) return;
        // Small movements still count as part of a click: with a drag size of 4, moving by 4
        // pixels changes nothing and moving by 5 starts a drag.
        if (std::abs(pt.x - press_.pt.x) <= GetSystemMetrics(SM_CXDRAG) &&
            std::abs(pt.y - press_.pt.y) <= GetSystemMetrics(SM_CYDRAG))
            return;
        Press p = press_;
        // Cleared before the capture is released, since that brings WM_CAPTURECHANGED. The copy in
        // p lives on, and the later button release finds no active press and reports no click.
        press_ = Press{};
        if (GetCapture() == hwnd()) ReleaseCapture();
        TvNode* n = FindId(p.item);
        if (!n || (StyleOf(hwnd()) & TVS_DISABLEDRAGDROP)) return;
        NMTREEVIEWA nm{};
        Fill(nm.itemNew, n);
        // The parent gets the point where the button went down, not the one where the threshold
        // was crossed.
        nm.ptDrag = p.pt;
        Notify(&nm.hdr, p.left ? TVN_BEGINDRAGA : TVN_BEGINRDRAGA);
    }
    void ButtonUp(bool left, POINT pt) {
        // Ignores a release whose press was used up by a drag or a double click, or that belongs
        // to the other button.
        if (!press_.active || press_.left != left) return;
        Press p = press_;
        press_ = Press{};
        if (GetCapture() == hwnd()) ReleaseCapture();
        // The caret moves before NM_CLICK is sent, so a click handler already sees the new item.
        if (p.select)
            if (TvNode* n = FindId(p.item)) SelectCaret(n, TVC_BYMOUSE);
        NMHDR nm{};
        if (!IsWindow(hwnd())) return;
        LRESULT r = Notify(&nm, left ? NM_CLICK : NM_RCLICK);
        // A nonzero answer to NM_RCLICK means that the parent dealt with the click. Otherwise
        // WM_CONTEXTMENU follows, which carries screen coordinates.
        if (!left && !r && IsWindow(hwnd())) {
            POINT sp = pt;
            ClientToScreen(hwnd(), &sp);
            SendMessageA(hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd()),
                         MAKELPARAM(sp.x, sp.y));
        }
    }
    void DoubleClick(bool left, POINT pt) {
        // The release after a double click finds no active press, so it does not add another
        // NM_CLICK.
        press_ = Press{};
        TVHITTESTINFO hi{};
        hi.pt = pt;
        TvNode* n = Find(HitTest(&hi));
        // The second press on a button toggles again, so two quick clicks behave like two slow
        // ones.
        if (left && n && (hi.flags & TVHT_ONITEMBUTTON)) {
            Expand(n, TVE_TOGGLE, true);
            return;
        }
        UINT_PTR id = n ? n->id : 0;
        NMHDR nm{};
        LRESULT r = Notify(&nm, left ? NM_DBLCLK : NM_RDBLCLK);
        // The parent can keep the item from toggling by answering nonzero. The item is found again
        // by id, as the handler may have deleted it.
        if (left && !r && (hi.flags & (TVHT_ONITEMICON | TVHT_ONITEMLABEL)))
            if (TvNode* again = FindId(id)) Expand(again, TVE_TOGGLE, true);
    }
    void Key(WPARAM vk) {
        // The parent hears of each key before it acts, so the rows and the caret are read only
        // after its handler has run.
        NMTVKEYDOWN nk{};
        nk.wVKey = static_cast<WORD>(vk);
        Notify(&nk.hdr, TVN_KEYDOWN);
        if (!IsWindow(hwnd())) return;
        const auto& rows = Rows();
        if (rows.empty()) return;
        TvNode* cur = FindId(caret_);
        int row = cur ? RowOf(cur) : -1;
        int last = static_cast<int>(rows.size()) - 1;
        auto go = [&](int r) {
            // Moves past either end stop at the first or last row: Up on row 0 gives -1, which
            // becomes 0. Without a caret the movement keys except End go to row 0.
            r = std::clamp(r, 0, last);
            SelectCaret(Rows()[static_cast<size_t>(r)], TVC_BYKEYBOARD);
        };
        switch (vk) {
        case VK_UP:
            go(row < 0 ? 0 : row - 1);
            break;
        case VK_DOWN:
            go(row < 0 ? 0 : row + 1);
            break;
        case VK_HOME:
            go(0);
            break;
        case VK_END:
            go(last);
            break;
        case VK_PRIOR:
            go(row < 0 ? 0 : row - std::max(1, RowsThatFit() - 1));
            break;
        case VK_NEXT:
            go(row < 0 ? 0 : row + std::max(1, RowsThatFit() - 1));
            break;
        case VK_LEFT:
            // Left closes an open item first and goes to the parent on the next press. At the top
            // level a closed item stays where it is.
            if (!cur)
                go(0);
            else if (Expanded(cur) && HasChildren(cur))
                Expand(cur, TVE_COLLAPSE, true);
            else if (cur->parent != &root_)
                SelectCaret(cur->parent, TVC_BYKEYBOARD);
            break;
        case VK_RIGHT:
            if (!cur)
                go(0);
            else if (HasChildren(cur) && !Expanded(cur))
                Expand(cur, TVE_EXPAND, true);
            else if (Expanded(cur) && !cur->kids.empty())
                SelectCaret(cur->kids.front(), TVC_BYKEYBOARD);
            break;
        case VK_ADD:
            if (cur) Expand(cur, TVE_EXPAND, true);
            break;
        case VK_SUBTRACT:
            if (cur) Expand(cur, TVE_COLLAPSE, true);
            break;
        case VK_MULTIPLY:
            if (cur) ExpandAll(cur);
            break;
        case VK_SPACE:
            if (cur && (StyleOf(hwnd()) & TVS_CHECKBOXES)) ToggleCheck(cur);
            break;
        case VK_RETURN: {
            NMHDR nm{};
            Notify(&nm, NM_RETURN);
            break;
        }
        default:
            break;
        }
    }

    // Typing moves the caret to the next visible item whose text starts with what was
    // typed; a pause of a second starts a new search.
    void TypeAhead(char c) {
        // Enter, Tab, Escape and other control characters arrive as WM_CHAR too and must not
        // become part of the search text.
        if (static_cast<unsigned char>(c) < 0x20) return;
        DWORD now = GetTickCount();
        // The unsigned difference stays correct when the tick counter wraps around to 0.
        bool again = !typed_.empty() && now - typedAt_ <= 1000;
        typedAt_ = now;
        if (!again) typed_.clear();
        typed_ += c;
        const auto& rows = Rows();
        if (rows.empty()) return;
        int n = static_cast<int>(rows.size());
        TvNode* cur = FindId(caret_);
        int start = cur ? RowOf(cur) : -1;
        // A longer prefix may still match the caret item itself.
        bool sameChar =
            typed_.size() > 1 && typed_.find_first_not_of(typed_[0]) == std::string::npos;
        // Repeating one letter steps through the items that start with it: "a" typed twice
        // searches for "a" from the row after the caret. For "ab" the search starts at the caret
        // row, so an item that already fits keeps the caret.
        int from = (again && !sameChar) ? std::max(start, 0) : start + 1;
        std::string want = sameChar ? typed_.substr(0, 1) : typed_;
        for (int k = 0; k < n; ++k) {
            // Wraps past the last row and tries each row once: with 5 rows and from = 4 the order
            // is 4, 0, 1, 2, 3.
            TvNode* r = rows[static_cast<size_t>((from + k) % n)];
            if (strncasecmp(r->text.c_str(), want.c_str(), want.size()) == 0) {
                SelectCaret(r, TVC_BYKEYBOARD);
                return;
            }
        }
    }

    // ---- drawing
    void Paint() {
        // Qt allows painting on a widget only during its paint event, so nothing is drawn unless
        // g_paint names this widget.
        if (!g_paint || g_paint->widget != this) return;
        QPainter p(this);
        const QPalette& pal = palette();
        p.fillRect(QRect(0, 0, ViewWidth(), ViewHeight()), pal.color(QPalette::Base));
        // Fills the square in the corner that neither scroll bar covers.
        if (hbar_->isVisible() && vbar_->isVisible())
            p.fillRect(QRect(ViewWidth(), ViewHeight(), vbar_->width(), hbar_->height()),
                       pal.color(QPalette::Window));
        p.setClipRect(QRect(0, 0, ViewWidth(), ViewHeight()));
        DWORD st = StyleOf(hwnd());
        bool focused = GetFocus() == hwnd();
        const auto& rows = Rows();
        int ih = ItemHeight();
        // One row more than fits, for the part of a row showing at the bottom edge: 100 pixels at
        // 18 each need 6 rows.
        int last = std::min(static_cast<int>(rows.size()), vpos_ + RowsThatFit() + 1);
        for (int r = vpos_; r < last; ++r) {
            TvNode* n = rows[static_cast<size_t>(r)];
            RowGeom g = Geom(n, r);
            int mid = g.top + ih / 2;
            bool sel = n->state & (TVIS_SELECTED | TVIS_DROPHILITED);
            // Without focus the selection is drawn in the muted button colour, but a drop target
            // is highlighted either way, since the focus may be elsewhere during a drag.
            bool hot = sel && (focused || (n->state & TVIS_DROPHILITED));
            QRect label(g.labelLeft, g.top, g.labelRight - g.labelLeft, ih);
            if (sel) {
                QRect back = (st & TVS_FULLROWSELECT) ? QRect(0, g.top, ViewWidth(), ih) : label;
                p.fillRect(back, pal.color(hot ? QPalette::Highlight : QPalette::Button));
            }
            if (st & TVS_HASLINES) DrawLines(p, n, g, ih);
            // Drawn after the lines so that the box covers their crossing. With buttonLeft 0 and
            // an indent of 19 it starts at 9 - 4 = 5, centred on the line at 9.
            if (g.button) {
                QRect box(g.buttonLeft + indent_ / 2 - 4, mid - 4, 8, 8);
                p.setPen(pal.color(QPalette::Mid));
                p.setBrush(pal.color(QPalette::Base));
                p.drawRect(box);
                p.setPen(pal.color(QPalette::Text));
                p.drawLine(box.left() + 2, mid, box.right() - 2, mid);
                if (!Expanded(n))
                    p.drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
            }
            UINT stateImg = (n->state & TVIS_STATEIMAGEMASK) >> 12;
            if (g.stateLeft >= 0 && stateImg) {
                // The state index is used directly as the list index, so image 0 of the state list
                // is not shown. Without a usable image, check boxes are drawn by hand below.
                QImage img = ImageOf(stateList_, static_cast<int>(stateImg));
                if (!img.isNull()) {
                    p.drawImage(g.stateLeft, mid - img.height() / 2, img);
                } else if (st & TVS_CHECKBOXES) {
                    QRect box(g.stateLeft + 1, mid - 6, 12, 12);
                    p.setPen(pal.color(QPalette::Text));
                    p.setBrush(pal.color(QPalette::Base));
                    p.drawRect(box);
                    if (stateImg == 2) {
                        QPen pen(pal.color(QPalette::Text), 2);
                        p.setPen(pen);
                        p.drawLine(box.left() + 3, mid, box.left() + 5, mid + 3);
                        p.drawLine(box.left() + 5, mid + 3, box.right() - 2, mid - 3);
                    }
                }
            }
            if (g.imageLeft >= 0) {
                // The selected image follows TVIS_SELECTED only; a drop highlight does not switch
                // it.
                QImage img = ImageOf(normal_, (n->state & TVIS_SELECTED) ? n->selImage : n->image);
                if (!img.isNull()) p.drawImage(g.imageLeft, mid - img.height() / 2, img);
            }
            QColor text = pal.color(hot ? QPalette::HighlightedText : QPalette::Text);
            QFont f = font();
            if (n->state & TVIS_BOLD) f.setBold(true);
            p.setFont(f);
            p.setPen(text);
            p.drawText(label.adjusted(3, 0, -3, 0),
                       Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ToQ(n->text));
            if (focused && n->id == caret_) {
                QPen dots(pal.color(QPalette::Text));
                dots.setStyle(Qt::DotLine);
                p.setPen(dots);
                p.setBrush(Qt::NoBrush);
                // drawRect puts its right and bottom edges one pixel beyond the given size, so the
                // frame is made smaller to stay inside the label.
                p.drawRect(label.adjusted(0, 0, -1, -1));
            }
        }
        // An owner inverts pixels through GetDC (a drag band drawn twice to erase it): the
        // canvas holds those inversions, applied here on top of the items.
        if (QImage* canvas = CanvasOf(hwnd())) {
            p.setClipping(false);
            // XOR leaves the picture alone where the canvas is zero and flips the bits set in it.
            // Clipping is off so that inversions anywhere in the window show.
            p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p.drawImage(0, 0, *canvas);
        }
    }
    void DrawLines(QPainter& p, TvNode* n, const RowGeom& g, int ih) {
        bool rootLines = StyleOf(hwnd()) & TVS_LINESATROOT;
        // Without root lines a top-level item has no column to draw in.
        if (Depth(n) == 0 && !rootLines) return;
        QPen pen(palette().color(QPalette::Mid));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        int cx = g.buttonLeft + indent_ / 2, mid = g.top + ih / 2;
        bool hasNext = SiblingIndex(n) + 1 < static_cast<int>(n->parent->kids.size());
        // A child joins its parent above even if it is the first one. Only the first top-level
        // item has nothing above it, so its line starts in the middle of the row; the last
        // sibling's line ends there.
        bool hasPrev = n->parent != &root_ || SiblingIndex(n) > 0;
        p.drawLine(cx, hasPrev ? g.top : mid, cx, hasNext ? g.top + ih : mid);
        p.drawLine(cx, mid, g.itemLeft, mid);
        // Lines of the ancestors that have siblings below.
        int x = cx;
        // Each ancestor's column lies one indent further left. An ancestor that was the last of
        // its siblings leaves its column blank.
        for (TvNode* a = n->parent; a && a != &root_; a = a->parent) {
            x -= indent_;
            if (Depth(a) == 0 && !rootLines) break;
            if (SiblingIndex(a) + 1 < static_cast<int>(a->parent->kids.size()))
                p.drawLine(x, g.top, x, g.top + ih);
        }
    }

    // Something changed: fix the scroll bars and repaint.
    void Changed(bool structure = true) {
        // Passing false is enough when only state, caret or scroll position changed. Adding,
        // deleting, opening or closing items needs true, or stale rows would be used.
        if (structure) rowsDirty_ = true;
        LayoutBars();
        update();
    }
    void LayoutBars() {
        // Keeps the method from running inside itself if changing the bars leads back here.
        if (inLayout_) return;
        inLayout_ = true;
        // Setting range and value below makes the bars signal valueChanged, which must not come
        // back as scroll messages.
        syncing_++;
        int sb = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        int rows = static_cast<int>(Rows().size());
        bool needV = false, needH = false;
        // Each bar takes room from the other, hence two passes. In a window 200 wide with bars of
        // 15 and content of 190, the first pass finds only the vertical bar needed; the second
        // sees 185 left and adds the horizontal one.
        for (int pass = 0; pass < 2; ++pass) {
            int vh = height() - (needH ? sb : 0);
            int vw = width() - (needV ? sb : 0);
            needV = rows * ItemHeight() > vh;
            needH = ContentWidth() > vw;
        }
        vbar_->setVisible(needV && width() > sb);
        hbar_->setVisible(needH && height() > sb);
        vbar_->setGeometry(width() - sb, 0, sb, height() - (hbar_->isVisible() ? sb : 0));
        hbar_->setGeometry(0, height() - sb, width() - (vbar_->isVisible() ? sb : 0), sb);
        // The limits depend on which bars are visible, so the positions are clamped only after
        // that is settled. This also pulls the view back when rows have disappeared.
        vpos_ = std::clamp(vpos_, 0, MaxV());
        hpos_ = std::clamp(hpos_, 0, MaxH());
        // The range must be set before the value, because QScrollBar cuts a value to its current
        // range.
        vbar_->setRange(0, MaxV());
        vbar_->setPageStep(RowsThatFit());
        vbar_->setValue(vpos_);
        hbar_->setRange(0, MaxH());
        hbar_->setPageStep(std::max(1, ViewWidth()));
        hbar_->setSingleStep(kHLine);
        hbar_->setValue(hpos_);
        syncing_--;
        inLayout_ = false;
    }

protected:
    void wheelEvent(QWheelEvent* e) override {
        int steps = e->angleDelta().y() / 40; // three lines a notch
        // Sent as messages so that a subclass sees wheel scrolling too. A turn of 120 gives three
        // of them, and remainders below 40 are dropped.
        for (int i = 0; i < std::abs(steps); ++i)
            SendMessageA(hwnd(), WM_VSCROLL, steps > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
        e->accept();
    }

public:
    // Parent of the top-level items. It has id 0, is not in nodes_ and has no row.
    TvNode root_;
    // Owns every item, so erasing an entry frees the node. It must be taken out of its parent's
    // kids first.
    std::unordered_map<UINT_PTR, std::unique_ptr<TvNode>> nodes_;
    UINT_PTR nextId_ = 0x100;
    UINT_PTR caret_ = 0;
    UINT_PTR drop_ = 0;
    // Plain pointers into nodes_, to be trusted only while rowsDirty_ is false; Rows() is the way
    // to get at them.
    std::vector<TvNode*> rows_;
    std::unordered_map<TvNode*, int> rowOf_;
    bool rowsDirty_ = true;
    // Counted in rows, whereas hpos_ is in pixels.
    int vpos_ = 0;
    int hpos_ = 0;
    int indent_ = 19;
    // A value of -1 lets ItemHeight work the height out from font and images.
    int itemHeight_ = -1;
    // Neither image list is owned: replacing one returns the old handle to the caller, and nothing
    // here destroys it.
    HIMAGELIST normal_ = nullptr;
    HIMAGELIST stateList_ = nullptr;
    Press press_;
    std::string typed_;
    DWORD typedAt_ = 0;
    TreeBar* vbar_ = nullptr;
    TreeBar* hbar_ = nullptr;
    int syncing_ = 0;
    bool inLayout_ = false;
};

// Defined after TreeFace because passing f as a QWidget needs the complete class. Without a focus
// policy, a click on the bar leaves the keyboard with the tree.
TreeBar::TreeBar(Qt::Orientation o, TreeFace* f) : QScrollBar(o, f) {
    setFocusPolicy(Qt::NoFocus);
}

POINT PointOf(LPARAM l) {
    return POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
}

LRESULT TreeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<TreeFace>(h);
    if (!f) return DefWindowProcA(h, m, w, l);
    if (m == ScrollInfoMessage())
        return f->ScrollInfo(static_cast<int>(w), reinterpret_cast<SCROLLINFO*>(l));
    switch (m) {
    case WM_PAINT:
        f->Paint();
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased, since Paint fills it anyway and a separate erase could
        // flicker.
        return 1;
    case WM_GETDLGCODE:
        // Besides the arrows, the tree needs characters for TypeAhead, which a dialog would
        // otherwise take as shortcuts.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SIZE:
    case WM_STYLECHANGED:
        f->Changed();
        return 0;
    case WM_SETFONT: {
        // The default handling comes first, so that the widths dropped below are measured again
        // with the new font.
        LRESULT r = DefWindowProcA(h, m, w, l);
        for (auto& [id, n] : f->nodes_)
            n->textWidth = -1;
        f->Changed();
        return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
        // The selection colour and the dotted frame depend on the focus, so the tree is repainted
        // either way.
        f->update();
        NMHDR nm{};
        f->Notify(&nm, m == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
        return 0;
    }
    case WM_LBUTTONDOWN:
        f->ButtonDown(true, w, PointOf(l));
        return 0;
    case WM_RBUTTONDOWN:
        f->ButtonDown(false, w, PointOf(l));
        return 0;
    case WM_MOUSEMOVE:
        f->MouseMove(PointOf(l));
        return 0;
    case WM_LBUTTONUP:
        f->ButtonUp(true, PointOf(l));
        return 0;
    case WM_RBUTTONUP:
        f->ButtonUp(false, PointOf(l));
        return 0;
    case WM_LBUTTONDBLCLK:
        f->DoubleClick(true, PointOf(l));
        return 0;
    case WM_RBUTTONDBLCLK:
        f->DoubleClick(false, PointOf(l));
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the press. If the tree itself takes it, as
        // in ButtonDown, the press has to survive.
        if (reinterpret_cast<HWND>(l) != h) f->press_ = TreeFace::Press{};
        return 0;
    case WM_KEYDOWN:
        f->Key(w);
        return 0;
    case WM_CHAR:
        f->TypeAhead(static_cast<char>(w));
        return 0;
    case WM_VSCROLL:
        f->Scroll(true, LOWORD(w), HIWORD(w));
        return 0;
    case WM_HSCROLL:
        f->Scroll(false, LOWORD(w), HIWORD(w));
        return 0;
    case TVM_INSERTITEMA:
        return reinterpret_cast<LRESULT>(f->Insert(reinterpret_cast<const TVINSERTSTRUCTA*>(l)));
    case TVM_DELETEITEM:
        return f->Delete(reinterpret_cast<HTREEITEM>(l));
    case TVM_EXPAND:
        return f->Expand(f->Find(reinterpret_cast<HTREEITEM>(l)), static_cast<UINT>(w), false);
    case TVM_GETITEMRECT:
        return f->ItemRect(reinterpret_cast<RECT*>(l), w != 0);
    case TVM_GETCOUNT:
        // Counts all items, also those under collapsed parents; root_ is not in the table and so
        // is not included.
        return static_cast<LRESULT>(f->nodes_.size());
    case TVM_GETVISIBLECOUNT:
        return f->RowsThatFit();
    case TVM_GETINDENT:
        return f->indent_;
    case TVM_SETINDENT:
        // The minimum of 8 leaves room for the button box, which is 8 pixels wide.
        f->indent_ = std::max(static_cast<int>(w), 8);
        f->Changed();
        return 0;
    case TVM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(w == TVSIL_STATE    ? f->stateList_
                                         : w == TVSIL_NORMAL ? f->normal_
                                                             : nullptr);
    case TVM_SETIMAGELIST: {
        HIMAGELIST* slot = w == TVSIL_STATE    ? &f->stateList_
                           : w == TVSIL_NORMAL ? &f->normal_
                                               : nullptr;
        // Kinds other than normal and state have no slot: nothing changes and the answer is 0.
        if (!slot) return 0;
        HIMAGELIST old = std::exchange(*slot, reinterpret_cast<HIMAGELIST>(l));
        f->Changed();
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(
            f->Next(static_cast<UINT>(w), reinterpret_cast<HTREEITEM>(l)));
    case TVM_SELECTITEM:
        return f->Select(static_cast<UINT>(w), reinterpret_cast<HTREEITEM>(l));
    case TVM_GETITEMA:
        return f->GetItem(reinterpret_cast<TVITEMA*>(l));
    case TVM_SETITEMA:
        return f->SetItem(reinterpret_cast<const TVITEMA*>(l));
    case TVM_GETITEMSTATE: {
        TvNode* n = f->Find(reinterpret_cast<HTREEITEM>(w));
        return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(l)) : 0;
    }
    case TVM_HITTEST:
        return reinterpret_cast<LRESULT>(f->HitTest(reinterpret_cast<TVHITTESTINFO*>(l)));
    case TVM_ENSUREVISIBLE: {
        TvNode* n = f->Find(reinterpret_cast<HTREEITEM>(l));
        if (!n) return FALSE;
        f->EnsureVisible(n);
        return TRUE;
    }
    case TVM_GETITEMHEIGHT:
        return f->ItemHeight();
    case TVM_SETITEMHEIGHT: {
        int old = f->ItemHeight();
        // LOWORD is unsigned, so the cast to short is needed to recognise -1: 0xFFFF returns to
        // the automatic height. Zero and other negative values become 1, and 24 stays 24.
        f->itemHeight_ = static_cast<short>(LOWORD(w)) == -1
                             ? -1
                             : std::max(1, static_cast<int>(static_cast<short>(LOWORD(w))));
        f->Changed();
        return old;
    }
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

QWidget* MakeTree(HWND h, QWidget* parent) {
    return new TreeFace(h, parent);
}

} // namespace

void RegisterTreeView() {
    // CS_DBLCLKS is required for the double-click messages that TreeProc passes to DoubleClick.
    RegisterSystemClass(WC_TREEVIEWA, TreeProc, CS_DBLCLKS, 0, &MakeTree);
}

} // namespace plat::ui

using namespace plat::ui;

// Scroll positions of the windows that scroll themselves; other windows have none.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info || !IsWindow(hwnd)) return FALSE;
    SCROLLINFO si{};
    // The window fills a local record, and zero means that it has no such bar. In that case the
    // caller's structure is left untouched.
    if (!SendMessageA(hwnd, ScrollInfoMessage(), static_cast<WPARAM>(bar),
                      reinterpret_cast<LPARAM>(&si)))
        return FALSE;
    // An empty fMask is treated as a request for everything. Otherwise fields not asked for keep
    // the caller's values.
    UINT mask = info->fMask ? info->fMask : SIF_ALL;
    if (mask & SIF_RANGE) info->nMin = si.nMin, info->nMax = si.nMax;
    if (mask & SIF_PAGE) info->nPage = si.nPage;
    if (mask & SIF_POS) info->nPos = si.nPos;
    if (mask & SIF_TRACKPOS) info->nTrackPos = si.nTrackPos;
    return TRUE;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    // 0 may mean the start of the range or a window without scroll positions; GetScrollInfo tells
    // the two apart.
    return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE;
    BOOL ok = GetScrollInfo(hwnd, bar, &si);
    // Either pointer may be null. On failure both results are set to 0, so the caller does not
    // read leftovers.
    if (minPos) *minPos = ok ? si.nMin : 0;
    if (maxPos) *maxPos = ok ? si.nMax : 0;
    return ok;
}

// The tab control on a QTabBar. A change the user asks for (mouse or keys) is offered to
// the parent first (TCN_SELCHANGING, nonzero refuses), then reported (TCN_SELCHANGE).
// TCM_SETCURSEL changes the selection silently. Mouse presses on the bar reach the window
// as WM_LBUTTONDOWN through the queue; its default handling selects the tab under the
// point, which then is also the focus tab (TCM_GETCURFOCUS).
#include "platform/src/ui/controls_internal.h"

#include "plat/ui/listview_tab.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTabBar>

#include <algorithm>
#include <cstring>

namespace plat::ui {

namespace {

// One record per tab of the QTabBar, held in the same order, so a single index addresses both.
struct TabItem {
    std::string text;
    int image = -1;
    LPARAM param = 0;
};

class TabFace;

class TabBar : public QTabBar {
public:
    TabBar(TabFace* f, QWidget* parent) : QTabBar(parent), face_(f) {}

protected:
    // None of the mouse and key overrides calls the QTabBar version, so Qt does not select a tab
    // by itself and cannot get past the question to the parent.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    // Left empty so that turning the wheel over the tabs does not change the selection, as QTabBar
    // would do.
    void wheelEvent(QWheelEvent*) override {}

private:
    TabFace* face_;
};

class TabFace : public QWidget, public FaceHooks {
public:
    TabFace(HWND h, QWidget* parent) : QWidget(parent), hwnd_(h) {
        bar_ = new TabBar(this, this);
        bar_->setDrawBase(true);
        bar_->setExpanding(false);
        bar_->setUsesScrollButtons(true);
        bar_->setFocusPolicy(Qt::StrongFocus);
        // Focus given to the face lands on the bar, where the keys are handled. The event filter
        // is needed for that reason: the bar, not the face, receives FocusIn.
        setFocusProxy(bar_);
        bar_->installEventFilter(this);
    }

    int Count() const { return static_cast<int>(items_.size()); }
    bool Valid(int i) const { return i >= 0 && i < Count(); }

    // Returns the index the tab really got, or -1. An index past the end appends: with 3 tabs, 10
    // becomes 3. Fields whose mask bit is missing keep the defaults of TabItem.
    int Insert(int at, const TCITEMA* in) {
        if (!in || at < 0) return -1;
        at = std::min(at, Count());
        TabItem it;
        if ((in->mask & TCIF_TEXT) && in->pszText) it.text = in->pszText;
        if (in->mask & TCIF_IMAGE) it.image = in->iImage;
        if (in->mask & TCIF_PARAM) it.param = in->lParam;
        items_.insert(items_.begin() + at, it);
        quiet_++;
        // With tab 2 selected, an insert at 1 moves cur_ to 3, while an insert at 3 leaves it at
        // 2. A cur_ of -1 becomes 0 wherever the new tab went.
        int cur = cur_;
        bar_->insertTab(at, ToQ(it.text));
        LayoutBar();
        // The first tab becomes the selection; others keep the selected item selected.
        if (cur < 0)
            cur_ = 0;
        else if (at <= cur)
            cur_ = cur + 1;
        // QTabBar adjusts its own current index on an insert, so it is set to cur_ again once cur_
        // is right.
        bar_->setCurrentIndex(cur_);
        quiet_--;
        return at;
    }
    // Deleting a tab in front of the selected one shifts the selection with it: with tab 2
    // selected, deleting tab 0 makes cur_ 1. The parent is not notified.
    bool Delete(int i) {
        if (!Valid(i)) return false;
        items_.erase(items_.begin() + i);
        quiet_++;
        bar_->removeTab(i);
        LayoutBar();
        if (i == cur_)
            cur_ = -1; // no selection until the program sets one
        else if (i < cur_)
            --cur_;
        if (cur_ >= 0) bar_->setCurrentIndex(cur_);
        quiet_--;
        return true;
    }
    void DeleteAll() {
        items_.clear();
        quiet_++;
        while (bar_->count())
            bar_->removeTab(0);
        LayoutBar();
        quiet_--;
        cur_ = -1;
    }
    int Cur() const { return cur_; }
    // Returns the index selected before, which is -1 when there was none. An invalid index also
    // returns -1 and leaves the selection alone.
    int SetCur(int i) {
        if (!Valid(i)) return -1;
        int old = cur_;
        cur_ = i;
        quiet_++;
        bar_->setCurrentIndex(i);
        quiet_--;
        return old;
    }
    // A change asked for by the user.
    void UserSelect(int i) {
        // Callers pass unchecked indexes, such as -1 or Count(), and rely on this test to drop
        // them. Choosing the current tab again notifies nobody.
        if (!Valid(i) || i == cur_) return;
        NMHDR n{};
        if (Notify(&n, TCN_SELCHANGING)) return;
        // The parent's handler may have deleted tabs during TCN_SELCHANGING, so the index is
        // checked a second time.
        if (!Valid(i)) return;
        // The selection changes before TCN_SELCHANGE goes out, so a handler that asks for
        // TCM_GETCURSEL gets the new tab.
        SetCur(i);
        NMHDR n2{};
        Notify(&n2, TCN_SELCHANGE);
    }
    // Fills in the header and sends it synchronously. Without a parent the answer is 0, which
    // UserSelect takes as consent.
    LRESULT Notify(NMHDR* n, UINT code) {
        n->hwndFrom = hwnd_;
        n->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd_));
        n->code = code;
        HWND p = GetParent(hwnd_);
        return p && IsWindow(p) ? SendMessageA(p, WM_NOTIFY, n->idFrom, reinterpret_cast<LPARAM>(n))
                                : 0;
    }
    // The tab under a point of the control's client area, or -1.
    int TabAt(int x, int y) const {
        // The bar reports tabs in its own coordinates, so its position in the face is subtracted
        // first. Points below the tab row give -1.
        QPoint p = QPoint(x, y) - bar_->pos();
        if (!bar_->rect().contains(p)) return -1;
        return bar_->tabAt(p);
    }
    bool ItemRect(int i, RECT* r) const {
        if (!Valid(i) || !r) return false;
        // QRect::right() is the last pixel inside, whereas RECT.right is the first one outside,
        // hence the + 1 below: a tab at 0 that is 50 wide has right() 49 and gets right 50.
        QRect q = bar_->tabRect(i).translated(bar_->pos());
        *r = RECT{q.left(), q.top(), q.right() + 1, q.bottom() + 1};
        return true;
    }
    // Display area <-> window rectangle: the tab row sits on top, a thin frame around.
    void Adjust(bool larger, RECT* r) const {
        if (!r) return;
        // With a row 24 high, the window rectangle {0, 0, 200, 100} becomes the display area {2,
        // 26, 198, 98}, and larger turns that back again.
        int top = std::max(bar_->sizeHint().height(), 20);
        const int frame = 2;
        if (larger) {
            r->left -= frame;
            r->right += frame;
            r->bottom += frame;
            r->top -= top + frame;
        } else {
            r->left += frame;
            r->right -= frame;
            r->bottom -= frame;
            r->top += top + frame;
            // A window too small for row and frame gets an empty area instead of an inverted one:
            // {0, 0, 200, 20} with a row of 24 gives top 26 and bottom 18, so bottom is raised to
            // 26.
            if (r->bottom < r->top) r->bottom = r->top;
            if (r->right < r->left) r->right = r->left;
        }
    }
    bool GetItem(int i, TCITEMA* out) const {
        if (!Valid(i) || !out) return false;
        const TabItem& it = items_[static_cast<size_t>(i)];
        // The text is cut to the caller's buffer and always terminated: "abcdef" with cchTextMax 4
        // comes back as "abc". The test for a positive size keeps cchTextMax - 1 from going
        // negative and turning into a huge size_t.
        if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
            size_t n = std::min(it.text.size(), static_cast<size_t>(out->cchTextMax - 1));
            std::memcpy(out->pszText, it.text.data(), n);
            out->pszText[n] = 0;
        }
        if (out->mask & TCIF_IMAGE) out->iImage = it.image;
        if (out->mask & TCIF_PARAM) out->lParam = it.param;
        return true;
    }
    // Changes only the fields named in the mask. New text also lays the bar out again, because its
    // size hint depends on its tabs.
    bool SetItem(int i, const TCITEMA* in) {
        if (!Valid(i) || !in) return false;
        TabItem& it = items_[static_cast<size_t>(i)];
        if ((in->mask & TCIF_TEXT) && in->pszText) {
            it.text = in->pszText;
            bar_->setTabText(i, ToQ(it.text));
            LayoutBar();
        }
        if (in->mask & TCIF_IMAGE) it.image = in->iImage;
        if (in->mask & TCIF_PARAM) it.param = in->lParam;
        return true;
    }

    // The tab row across the top, as high as its tabs want (also while hidden).
    void LayoutBar() { bar_->setGeometry(0, 0, width(), bar_->sizeHint().height()); }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        LayoutBar();
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        LayoutBar();
    }
    bool eventFilter(QObject*, QEvent* e) override {
        // The bar holds the Qt focus for the whole control, so its FocusIn is passed on as focus
        // for the window. Returning false lets the bar process the event as well.
        if (e->type() == QEvent::FocusIn) FaceFocus(hwnd_, true);
        return false;
    }

public:
    HWND hwnd_;
    TabBar* bar_;
    std::vector<TabItem> items_;
    // Either -1 or a valid index into items_. Insert and Delete keep it on the same tab when
    // positions shift.
    int cur_ = -1;
    int quiet_ = 0;
    // Held but not owned: setting another list hands this one back, and nothing here destroys it.
    HIMAGELIST images_ = nullptr;
};

// Presses become window messages (a subclass of the control sees them first); the
// selection happens in the default handling of WM_LBUTTONDOWN.
void TabBar::mousePressEvent(QMouseEvent* e) {
    HandleFaceEvent(face_, face_->hwnd_, e);
}
void TabBar::mouseDoubleClickEvent(QMouseEvent* e) {
    HandleFaceEvent(face_, face_->hwnd_, e);
}
void TabBar::mouseReleaseEvent(QMouseEvent* e) {
    HandleFaceEvent(face_, face_->hwnd_, e);
}

void TabBar::keyPressEvent(QKeyEvent* e) {
    int cur = face_->Cur();
    int n = face_->Count();
    // A target of -1 means no move, and UserSelect ignores it. The arrows stop at the ends, while
    // Ctrl+Tab wraps around.
    int to = -1;
    switch (e->key()) {
    case Qt::Key_Left:
        to = cur > 0 ? cur - 1 : -1;
        break;
    case Qt::Key_Right:
        to = cur + 1 < n ? cur + 1 : -1;
        break;
    case Qt::Key_Home:
        to = n > 0 ? 0 : -1;
        break;
    case Qt::Key_End:
        to = n - 1;
        break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab without Ctrl is left unhandled, so it can still move the focus out of the control.
        if (!(e->modifiers() & Qt::ControlModifier)) {
            e->ignore();
            return;
        }
        // The test avoids a modulo by zero. With 4 tabs, going back from tab 0 gives (0 - 1 + 4) %
        // 4 = 3, and going forward from tab 3 gives 4 % 4 = 0.
        if (n > 0)
            to =
                ((e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier)) ? cur - 1 + n
                                                                                       : cur + 1) %
                n;
        break;
    default:
        e->ignore();
        return;
    }
    face_->UserSelect(to);
}

LRESULT TabProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* f = FaceAs<TabFace>(h);
    auto idx = static_cast<int>(w);
    switch (m) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        NMHDR n{};
        if (f) f->Notify(&n, TCN_KEYDOWN);
        [[fallthrough]];
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
        MSG x{h, m, w, l, 0, {}};
        // The arrows are handled here only if DeliverNativeKey returned false, so one press does
        // not move the selection twice.
        if (!DeliverNativeKey(h, x) && f && (m == WM_KEYDOWN)) {
            // Sent rather than typed: act on the arrows directly.
            if (w == VK_LEFT)
                f->UserSelect(f->Cur() - 1);
            else if (w == VK_RIGHT)
                f->UserSelect(f->Cur() + 1);
            else if (w == VK_HOME)
                f->UserSelect(0);
            else if (w == VK_END)
                f->UserSelect(f->Count() - 1);
        }
        return 0;
    }
    case WM_GETDLGCODE:
        // Tells a dialog to leave the arrow keys to this control instead of moving the focus with
        // them.
        return DLGC_WANTARROWS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The clicked tab becomes the selected and the focus tab.
        if (!f) return 0;
        int i = f->TabAt(GET_X_LPARAM(l), GET_Y_LPARAM(l));
        if (i >= 0) f->UserSelect(i);
        return 0;
    }
    default:
        break;
    }
    if (!f) return DefWindowProcA(h, m, w, l);
    switch (m) {
    case TCM_INSERTITEMA:
        return f->Insert(idx, reinterpret_cast<const TCITEMA*>(l));
    case TCM_DELETEITEM:
        return f->Delete(idx);
    case TCM_DELETEALLITEMS:
        f->DeleteAll();
        return TRUE;
    case TCM_GETITEMCOUNT:
        return f->Count();
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS:
        return f->Cur();
    case TCM_SETCURFOCUS:
        // Goes through UserSelect, so the parent is asked and may refuse, unlike with
        // TCM_SETCURSEL below.
        f->UserSelect(idx);
        return 0;
    case TCM_SETCURSEL:
        return f->SetCur(idx);
    case TCM_GETITEMRECT:
        return f->ItemRect(idx, reinterpret_cast<RECT*>(l));
    case TCM_ADJUSTRECT:
        f->Adjust(w != 0, reinterpret_cast<RECT*>(l));
        return 0;
    case TCM_GETITEMA:
        return f->GetItem(idx, reinterpret_cast<TCITEMA*>(l));
    case TCM_SETITEMA:
        return f->SetItem(idx, reinterpret_cast<const TCITEMA*>(l));
    case TCM_SETIMAGELIST:
        return reinterpret_cast<LRESULT>(
            std::exchange(f->images_, reinterpret_cast<HIMAGELIST>(l)));
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

QWidget* MakeTab(HWND h, QWidget* parent) {
    return new TabFace(h, parent);
}

} // namespace

void RegisterTabControl() {
    // CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which TabProc treats like
    // a first press.
    RegisterSystemClass(WC_TABCONTROLA, TabProc, CS_DBLCLKS, 0, &MakeTab);
}

} // namespace plat::ui

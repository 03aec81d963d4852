// Dragging rows out of a list view: the begin-drag notice after the drag distance, the
// picture of a row, the image-list drag window that follows the points it is given, and
// a drop that the capturing parent sees over the window under the point.
#include "kev/list_view_rows.h"
#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTreeView>

#include <vector>

namespace {

struct DragNote {
    UINT code;
    int item;
    POINT pt;
};

// What the parent saw; the parent drags as a dialog does: picture, capture, move, drop.
struct ParentLog {
    std::vector<DragNote> notes;
    std::vector<POINT> moves; // screen points of WM_MOUSEMOVE while dragging
    HWND dropOn = nullptr;
    int drops = 0;
    HIMAGELIST picture = nullptr;
    POINT pictureOrigin{};
    bool dragging = false;
    bool passive = false; // only note what comes
};
ParentLog g_log;

LRESULT CALLBACK DragParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    switch (m) {
    case WM_NOTIFY: {
        auto* n = reinterpret_cast<NMHDR*>(l);
        if (n->code == LVN_BEGINDRAG || n->code == NM_CLICK) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
            g_log.notes.push_back({n->code, lv->iItem, lv->ptAction});
        }
        if (n->code == LVN_BEGINDRAG && !g_log.passive) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(l);
            g_log.picture = reinterpret_cast<HIMAGELIST>(
                SendMessageA(n->hwndFrom, LVM_CREATEDRAGIMAGE, static_cast<WPARAM>(lv->iItem),
                             reinterpret_cast<LPARAM>(&g_log.pictureOrigin)));
            ImageList_BeginDrag(g_log.picture, 0, lv->ptAction.x - g_log.pictureOrigin.x,
                                lv->ptAction.y - g_log.pictureOrigin.y);
            POINT sp = lv->ptAction;
            ClientToScreen(n->hwndFrom, &sp);
            ImageList_DragEnter(GetDesktopWindow(), sp.x, sp.y);
            SetCapture(h);
            g_log.dragging = true;
        }
        return 0;
    }
    case WM_MOUSEMOVE:
        if (g_log.dragging) {
            POINT sp{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ClientToScreen(h, &sp);
            ImageList_DragMove(sp.x, sp.y);
            g_log.moves.push_back(sp);
        }
        return 0;
    case WM_LBUTTONUP:
        if (g_log.dragging) {
            g_log.dragging = false;
            ReleaseCapture();
            ImageList_DragLeave(GetDesktopWindow());
            ImageList_EndDrag();
            POINT sp{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            ClientToScreen(h, &sp);
            g_log.dropOn = WindowFromPoint(sp);
            ++g_log.drops;
        }
        return 0;
    default:
        return DefWindowProcA(h, m, w, l);
    }
}

// The drag window of the image list, when there is one.
QWidget* DragWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("plat_drag_image")) return w;
    return nullptr;
}

class ListViewDrag : public ::testing::Test {
protected:
    void SetUp() override {
        g_log = ParentLog{};
        parent_ = kev::CreateParentWindow("KevLvDragParent", DragParentProc, 400, 240);
        ASSERT_TRUE(parent_);
        from_.Attach(MakeList(0, 101));
        to_.Attach(MakeList(200, 102));
        for (const char* name : {"Ann", "Bob", "Cid", "Dan"})
            from_.InsertItem(from_.GetItemCount(), name);
        plat::PumpPendingMessages();
        tree_ = kev::ListViewTree(from_);
        ASSERT_TRUE(tree_);
    }
    void TearDown() override {
        if (g_log.picture) ImageList_Destroy(g_log.picture);
        ImageList_EndDrag();
        from_.Detach();
        to_.Detach();
        if (IsWindow(parent_)) DestroyWindow(parent_);
        plat::PumpPendingMessages();
    }
    HWND MakeList(int x, int id) {
        HWND h = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, x, 0, 180,
                                 200, parent_, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                                 nullptr, nullptr);
        CListCtrl list;
        list.Attach(h);
        list.InsertColumn(0, "Name", LVCFMT_LEFT, 120);
        list.Detach();
        return h;
    }
    // Screen point of the middle of row i of the source list.
    QPoint RowPoint(int i) {
        QRect r = kev::ShownRowRect(tree_, i);
        return tree_->viewport()->mapToGlobal(r.center());
    }
    // A mouse event as the window system delivers it: to the widget holding the mouse
    // grab, else to the widget under the point (here: the source list's rows).
    void Mouse(QEvent::Type t, QPoint global, Qt::MouseButton b, Qt::MouseButtons held) {
        QWidget* target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : tree_->viewport();
        QMouseEvent e(t, QPointF(target->mapFromGlobal(global)), QPointF(global), b, held,
                      Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
        plat::PumpPendingMessages();
    }
    std::vector<DragNote> Notes(UINT code) {
        std::vector<DragNote> out;
        for (auto& n : g_log.notes)
            if (n.code == code) out.push_back(n);
        return out;
    }
    HWND parent_ = nullptr;
    CListCtrl from_, to_;
    QTreeView* tree_ = nullptr;
};

TEST_F(ListViewDrag, BeginDragComesOnlyBeyondTheDragDistanceAndKeepsTheSelection) {
    g_log.passive = true; // the parent takes no capture here: only the notices count
    // Two rows selected; a press on one of them keeps both for the drag.
    from_.SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    from_.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
    const QPoint press = RowPoint(1);
    Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    const int near = GetSystemMetrics(SM_CXDRAG);
    Mouse(QEvent::MouseMove, press + QPoint(near, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(Notes(LVN_BEGINDRAG).empty());
    Mouse(QEvent::MouseMove, press + QPoint(0, near + 1), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, press + QPoint(0, near + 30), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(Notes(LVN_BEGINDRAG).size(), 1u); // once per press
    const DragNote n = Notes(LVN_BEGINDRAG)[0];
    EXPECT_EQ(n.item, 1);
    POINT client{press.x(), press.y()};
    ScreenToClient(from_, &client);
    EXPECT_EQ(n.pt.x, client.x);
    EXPECT_EQ(n.pt.y, client.y);
    // Moving with the button down selected nothing more and nothing less.
    EXPECT_EQ(from_.GetSelectedCount(), 2u);
    EXPECT_EQ(from_.GetNextItem(-1, LVNI_SELECTED), 1);
    // The release of a drag is no click.
    Mouse(QEvent::MouseButtonRelease, press + QPoint(0, near + 30), Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(Notes(NM_CLICK).empty());
    EXPECT_EQ(from_.GetSelectedCount(), 2u);
    // A plain click still is one.
    Mouse(QEvent::MouseButtonPress, RowPoint(3), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, RowPoint(3), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(Notes(NM_CLICK).size(), 1u);
    EXPECT_EQ(Notes(LVN_BEGINDRAG).size(), 1u);
}

TEST_F(ListViewDrag, RowGeometryAndPicture) {
    RECT r0{LVIR_BOUNDS, 0, 0, 0}, r1{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(from_.GetItemRect(0, &r0, LVIR_BOUNDS));
    ASSERT_TRUE(from_.GetItemRect(1, &r1, LVIR_BOUNDS));
    EXPECT_EQ(r1.top, r0.bottom); // rows follow each other
    EXPECT_GT(r0.top, 0);         // below the header
    // The band of several rows grows from an empty rectangle, which adds nothing to it.
    CRect band(0, 0, 0, 0);
    EXPECT_TRUE(band.UnionRect(&band, &r1));
    EXPECT_TRUE(band == r1);
    band.UnionRect(&band, &r0);
    EXPECT_EQ(band.top, r0.top);
    EXPECT_EQ(band.bottom, r1.bottom);
    EXPECT_FALSE(from_.GetItemRect(9, &r0, LVIR_BOUNDS));
    EXPECT_EQ(from_.GetTopIndex(), 0);
    const int perPage = from_.GetCountPerPage();
    EXPECT_GT(perPage, 4);
    EXPECT_LT(perPage, 200 / (r0.bottom - r0.top) + 1);

    POINT origin{};
    CImageList* pic = from_.CreateDragImage(1, &origin);
    ASSERT_TRUE(pic);
    EXPECT_EQ(origin.x, r1.left);
    EXPECT_EQ(origin.y, r1.top);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(*pic, &cx, &cy);
    EXPECT_EQ(cx, 120); // the first column
    EXPECT_EQ(cy, r1.bottom - r1.top);
    EXPECT_EQ(pic->GetImageCount(), 1);
    delete pic;
    EXPECT_EQ(from_.CreateDragImage(7, &origin), nullptr);
}

TEST_F(ListViewDrag, TheImageFollowsAndTheDropReachesTheWindowUnderThePoint) {
    const QPoint press = RowPoint(0);
    Mouse(QEvent::MouseButtonPress, press, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, press + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    ASSERT_TRUE(g_log.dragging);
    ASSERT_EQ(GetCapture(), parent_);
    POINT hot{}, at{};
    ASSERT_TRUE(ImageList_GetDragImage(&at, &hot));
    EXPECT_EQ(at.x, press.x()); // entered at the press point
    POINT listOrigin{0, 0};
    ClientToScreen(from_, &listOrigin);
    EXPECT_EQ(hot.x, press.x() - listOrigin.x - g_log.pictureOrigin.x);
    EXPECT_EQ(hot.y, press.y() - listOrigin.y - g_log.pictureOrigin.y);
    QWidget* win = DragWindow();
    ASSERT_TRUE(win);
    EXPECT_TRUE(win->isVisible());

    // Over the other list: the moves reach the capturing parent, the picture follows.
    RECT target{};
    GetWindowRect(to_, &target);
    const QPoint over(target.left + 60, target.top + 80);
    Mouse(QEvent::MouseMove, over, Qt::NoButton, Qt::LeftButton);
    ASSERT_FALSE(g_log.moves.empty());
    EXPECT_EQ(g_log.moves.back().x, over.x());
    EXPECT_EQ(g_log.moves.back().y, over.y());
    ASSERT_TRUE(ImageList_GetDragImage(&at, nullptr));
    EXPECT_EQ(at.x, over.x());
    EXPECT_EQ(at.y, over.y());
    EXPECT_EQ(win->pos(), QPoint(over.x() - hot.x, over.y() - hot.y));
    // Hidden and shown again without ending the drag.
    ImageList_DragShowNolock(FALSE);
    EXPECT_FALSE(win->isVisible());
    ImageList_DragShowNolock(TRUE);
    EXPECT_TRUE(win->isVisible());

    Mouse(QEvent::MouseButtonRelease, over, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(g_log.drops, 1);
    EXPECT_EQ(g_log.dropOn, static_cast<HWND>(to_));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(DragWindow(), nullptr);
}

} // namespace

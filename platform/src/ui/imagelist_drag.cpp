// Dragging an image of an image list: the picture shows, slightly see-through, in a small
// frameless top-level window that follows the points the caller gives. Input and focus pass through
// it, so the windows under it keep getting the mouse, and WindowFromPoint never finds it.
#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/imagelist.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <memory>

namespace {

class DragImageWindow : public QWidget {
public:
    explicit DragImageWindow(const QImage& image)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                               Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus),
          image_(image) {
        setObjectName(QStringLiteral("plat_drag_image"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
        resize(image.size());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawImage(0, 0, image_);
    }

private:
    QImage image_;
};

// The picture shows as a ghost, so that the user still sees where it would drop.
constexpr double kGhostOpacity = 0.7;
QImage Ghost(const QImage& image) {
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setOpacity(kGhostOpacity);
    p.drawImage(0, 0, image);
    return out;
}

// The drag in progress (user-interface thread only).
struct DragState {
    HIMAGELIST list = nullptr; // our own copy of the dragged image, as image 0
    QImage image;              // as shown
    POINT hotspot{};
    HWND lock = nullptr;
    bool entered = false; // between DragEnter and DragLeave
    bool shown = false;
    POINT pt{}; // last point, relative to the lock window
    QPointer<DragImageWindow> window;
};
std::unique_ptr<DragState>& Drag() {
    static auto* d = new std::unique_ptr<DragState>;
    return *d;
}

// Screen point of the lock window's upper-left corner.
POINT LockOrigin(HWND lock) {
    if (!lock || lock == GetDesktopWindow()) return {0, 0};
    RECT r{};
    GetWindowRect(lock, &r);
    return {r.left, r.top};
}

void Place(DragState& d) {
    if (!d.window) return;
    POINT o = LockOrigin(d.lock);
    d.window->move(o.x + d.pt.x - d.hotspot.x, o.y + d.pt.y - d.hotspot.y);
    const bool visible = d.entered && d.shown;
    if (visible == d.window->isVisible()) return;
    d.window->setVisible(visible);
    if (visible) d.window->raise();
}

} // namespace

BOOL ImageList_BeginDrag(HIMAGELIST track, int index, int dxHotspot, int dyHotspot) {
    if (!plat::IsUiThread()) return FALSE;
    QImage img = plat::ui::ImageListImage(track, index);
    if (img.isNull()) return FALSE;
    ImageList_EndDrag();
    auto d = std::make_unique<DragState>();
    d->image = Ghost(img);
    d->hotspot = {dxHotspot, dyHotspot};
    d->list = ImageList_Create(img.width(), img.height(), ILC_COLOR32 | ILC_MASK, 1, 1);
    plat::ui::ImageListAddImage(d->list, img);
    d->window = new DragImageWindow(d->image);
    Drag() = std::move(d);
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    auto& d = Drag();
    if (!d) return FALSE;
    d->lock = lock;
    d->pt = {x, y};
    d->entered = true;
    d->shown = true;
    Place(*d);
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    auto& d = Drag();
    if (!d) return FALSE;
    d->pt = {x, y};
    Place(*d);
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    auto& d = Drag();
    if (!d) return FALSE;
    d->shown = show != FALSE;
    Place(*d);
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    auto& d = Drag();
    if (!d) return FALSE;
    d->entered = false;
    Place(*d);
    return TRUE;
}

void ImageList_EndDrag() {
    auto& d = Drag();
    if (!d) return;
    std::unique_ptr<DragState> old = std::move(d);
    if (old->window) delete old->window.data();
    ImageList_Destroy(old->list);
}

HIMAGELIST ImageList_GetDragImage(POINT* pt, POINT* hotspot) {
    auto& d = Drag();
    if (!d) return nullptr;
    if (pt) *pt = d->pt;
    if (hotspot) *hotspot = d->hotspot;
    return d->list;
}

namespace plat::ui {

bool ShownDragImage(QImage* image, POINT* screenTopLeft) {
    auto& d = Drag();
    if (!d || !d->entered || !d->shown) return false;
    POINT o = LockOrigin(d->lock);
    if (image) *image = d->image;
    if (screenTopLeft)
        *screenTopLeft = {o.x + d->pt.x - d->hotspot.x, o.y + d->pt.y - d->hotspot.y};
    return true;
}

} // namespace plat::ui

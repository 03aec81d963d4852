// Image lists.
#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/imagelist.h"

#include <QPainter>

namespace {

// One list: its fixed image size and its images, whose position in the vector is the index callers
// use. Each image goes through Fit before it is stored.
struct ImageList {
    int cx, cy;
    std::vector<QImage> images;
};
// Guards both the table and g_next. It is not recursive, so a function holding it must not call
// another that locks it.
std::mutex g_mu;
// Allocated once and never freed, so the table outlives static destruction. Call with g_mu held.
std::map<HIMAGELIST, std::unique_ptr<ImageList>>& Lists() {
    static auto* m = new std::map<HIMAGELIST, std::unique_ptr<ImageList>>;
    return *m;
}
// Next handle value. Destroyed lists don't give theirs back, so a stale handle doesn't soon come
// to name a newer list.
std::uintptr_t g_next = 0x6C000000;

// The pointer is good only while g_mu stays held, since ImageList_Destroy frees the list.
ImageList* Get(HIMAGELIST h) {
    auto it = Lists().find(h);
    return it == Lists().end() ? nullptr : it->second.get();
}
// Stretches to exactly cx by cy without keeping proportions.
QImage Fit(const QImage& img, int cx, int cy) {
    if (img.width() == cx && img.height() == cy) return img.convertToFormat(QImage::Format_ARGB32);
    return img.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32);
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    // Refusing sizes below 1 also keeps the division by cx in ImageList_Add from dividing by zero.
    if (cx <= 0 || cy <= 0) return nullptr;
    std::lock_guard lk(g_mu);
    auto h = reinterpret_cast<HIMAGELIST>(g_next);
    g_next += 8;
    Lists()[h] = std::make_unique<ImageList>(ImageList{cx, cy, {}});
    return h;
}
namespace plat::ui {
std::size_t ImageListCount() {
    std::lock_guard lk(g_mu);
    return Lists().size();
}
} // namespace plat::ui
BOOL ImageList_Destroy(HIMAGELIST list) {
    std::lock_guard lk(g_mu);
    return Lists().erase(list) ? TRUE : FALSE;
}
// A bitmap holds as many images as its width allows, side by side.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP) {
    auto o = plat::ui::GetGdi(image);
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l || !o) return -1;
    int first = static_cast<int>(l->images.size());
    // With cx 16, a bitmap 70 wide gives 4 images and its last 6 columns are dropped; one 10 wide
    // still gives 1.
    int n = std::max(1, o->image.width() / l->cx);
    for (int i = 0; i < n; ++i)
        l->images.push_back(
            Fit(o->image.copy(i * l->cx, 0, l->cx, o->image.height()), l->cx, l->cy));
    return first;
}
// Makes pixels of the mask colour transparent, then adds the result through a temporary bitmap
// handle. g_mu isn't held here because ImageList_Add locks it.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF mask) {
    auto o = plat::ui::GetGdi(image);
    if (!o) return -1;
    QImage img = o->image.convertToFormat(QImage::Format_ARGB32);
    // COLORREF keeps red in its low byte, QRgb in its third: 0x0000FF becomes 0xFFFF0000. The
    // comparison below leaves alpha out.
    QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF)) img.setPixel(x, y, 0);
    auto tmp = std::make_shared<plat::ui::GdiObj>();
    tmp->image = img;
    HGDIOBJ h = plat::ui::NewGdi(tmp);
    int r = ImageList_Add(list, static_cast<HBITMAP>(h), nullptr);
    plat::ui::DeleteGdi(h);
    return r;
}
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    auto o = plat::ui::GetGdi(icon);
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l || !o) return -1;
    QImage img = Fit(o->image, l->cx, l->cy);
    // A negative index appends; one at or past the end fails.
    if (index < 0) {
        l->images.push_back(img);
        return static_cast<int>(l->images.size()) - 1;
    }
    if (index >= static_cast<int>(l->images.size())) return -1;
    l->images[static_cast<size_t>(index)] = img;
    return index;
}
BOOL ImageList_Remove(HIMAGELIST list, int index) {
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l) return FALSE;
    // A negative index empties the list, and succeeds even if it was empty already.
    if (index < 0) {
        l->images.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(l->images.size())) return FALSE;
    // Later images move down by one index.
    l->images.erase(l->images.begin() + index);
    return TRUE;
}
int ImageList_GetImageCount(HIMAGELIST list) {
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    return l ? static_cast<int>(l->images.size()) : 0;
}
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l) return FALSE;
    if (cx) *cx = l->cx;
    if (cy) *cy = l->cy;
    return TRUE;
}
HICON ImageList_GetIcon(HIMAGELIST list, int index, UINT) {
    QImage img;
    {
        std::lock_guard lk(g_mu);
        ImageList* l = Get(list);
        if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return nullptr;
        // The copy shares pixels by reference count, so it stays valid after unlocking even if the
        // list changes or goes.
        img = l->images[static_cast<size_t>(index)];
    }
    auto o = std::make_shared<plat::ui::GdiObj>();
    o->kind = plat::ui::GdiObj::Icon;
    o->image = img;
    return static_cast<HICON>(plat::ui::NewGdi(o));
}
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
    // The temporary icon is destroyed whether or not drawing succeeds.
    HICON icon = ImageList_GetIcon(list, index, 0);
    if (!icon) return FALSE;
    BOOL ok = DrawIcon(dc, x, y, icon);
    DestroyIcon(icon);
    return ok;
}

namespace plat::ui {

QImage ImageListImage(HIMAGELIST list, int index) {
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return {};
    return l->images[static_cast<std::size_t>(index)];
}

int ImageListAddImage(HIMAGELIST list, const QImage& image) {
    std::lock_guard lk(g_mu);
    ImageList* l = Get(list);
    if (!l || image.isNull()) return -1;
    l->images.push_back(Fit(image, l->cx, l->cy));
    return static_cast<int>(l->images.size()) - 1;
}

} // namespace plat::ui

// GDI on QPainter: device contexts, drawing, text, bitmaps and BitBlt, regions.
#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_face.h"

#include "plat/kernel.h"
#include "plat/ui/gdi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>

#include <cstring>

namespace plat::ui {

namespace {

// Carries out GDI calls with QPainter. A DC handle is a number that leads through a locked table
// to a record of selected objects, colours and position, and P finds or opens the painter for that
// record when something is drawn. Memory DCs paint on their bitmap, DCs from BeginPaint on the
// widget being painted, and other window DCs on a canvas image per window that ReleaseDC asks the
// window to show. Pens, brushes, fonts and bitmaps are objects in the shared GDI table; regions
// keep their area in a map of their own under g_rgnMu.
struct Dc {
    enum Kind { Paint, Window, Memory } kind = Memory;
    HWND hwnd = nullptr;
    QPainter* borrowed = nullptr;  // the paint event's painter
    std::unique_ptr<QPainter> own; // window canvas or memory bitmap
    // Null means nothing was selected yet, and the drawing helpers then use a stock object.
    HGDIOBJ bitmap = nullptr, brush = nullptr, pen = nullptr, font = nullptr,
            defaultBitmap = nullptr;
    // Black text on an opaque white background until the program sets other values.
    COLORREF text = 0, bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    POINT pos{0, 0};
    std::shared_ptr<GdiObj> bitmapObj; // keeps the selected bitmap alive
    // Points into the map of canvases, which owns the image. Entries of a std::map keep their
    // address when others are added, so it stays good until DropCanvas removes this window's
    // entry.
    QImage* canvas = nullptr;          // window canvas
};

// Guards the table of DCs and the next handle value.
std::mutex g_dcMu;
std::map<std::uintptr_t, std::shared_ptr<Dc>>& Dcs() {
    static auto* m = new std::map<std::uintptr_t, std::shared_ptr<Dc>>;
    return *m;
}
// Grows by 8 for each DC and no value is used again, so a stale handle finds nothing instead of
// somebody else's DC.
std::uintptr_t g_nextDc = 0x68000000;
// Has no lock of its own: GetDC and DropCanvas touch it on the UI thread only.
std::map<HWND, QImage>& Canvases() {
    static auto* m = new std::map<HWND, QImage>;
    return *m;
}

HDC NewDc(std::shared_ptr<Dc> dc) {
    std::lock_guard lk(g_dcMu);
    std::uintptr_t v = g_nextDc;
    g_nextDc += 8;
    Dcs()[v] = std::move(dc);
    return reinterpret_cast<HDC>(v);
}
// The returned pointer keeps the DC's record alive even if the handle is freed meanwhile.
std::shared_ptr<Dc> GetDcObj(HDC h) {
    std::lock_guard lk(g_dcMu);
    auto it = Dcs().find(reinterpret_cast<std::uintptr_t>(h));
    return it == Dcs().end() ? nullptr : it->second;
}

// A COLORREF keeps red in its lowest byte, the reverse of Qt's packed colours, so the channels are
// passed one by one.
QColor Q(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF C(const QColor& q) {
    return RGB(q.red(), q.green(), q.blue());
}

HGDIOBJ Stock(int index);

// The painter of a DC, created on first use; nullptr when the DC has nothing to draw on.
QPainter* P(Dc& dc) {
    // A painter lent by a paint event comes first.
    if (dc.borrowed) return dc.borrowed;
    // An open painter is used again, so a clip set by one call still holds in the next.
    if (dc.own && dc.own->isActive()) return dc.own.get();
    QPaintDevice* dev = nullptr;
    if (dc.kind == Dc::Memory && dc.bitmapObj) dev = &dc.bitmapObj->image;
    if (dc.kind == Dc::Window && dc.canvas) dev = dc.canvas;
    // A null image cannot be painted on; callers take the null result as failure.
    if (!dev || static_cast<QImage*>(dev)->isNull()) return nullptr;
    dc.own = std::make_unique<QPainter>(dev);
    return dc.own.get();
}
// Frees the image for reading or for another painter. The clip goes with the painter, while pen,
// brush, font and colours live in the record and are applied again by the next drawing call.
void EndPainter(Dc& dc) {
    if (dc.own && dc.own->isActive()) dc.own->end();
}

QFont FontOf(Dc& dc) {
    auto f = GetGdi(dc.font ? dc.font : Stock(DEFAULT_GUI_FONT));
    // A font handle that was deleted while selected gives Qt's default font.
    return f ? f->font : QFont();
}
void ApplyPen(Dc& dc, QPainter* p) {
    auto o = GetGdi(dc.pen ? dc.pen : Stock(BLACK_PEN));
    // A hollow pen and one that was deleted while selected both draw no outline.
    if (!o || o->hollow) {
        p->setPen(Qt::NoPen);
        return;
    }
    QPen pen(Q(C(o->color)));
    // GDI draws a pen of width 0 one pixel wide.
    pen.setWidth(std::max(1, o->penWidth));
    pen.setStyle(o->penStyle == PS_DASH      ? Qt::DashLine
                 : o->penStyle == PS_DOT     ? Qt::DotLine
                 : o->penStyle == PS_DASHDOT ? Qt::DashDotLine
                                             : Qt::SolidLine);
    p->setPen(pen);
}
void ApplyBrush(Dc& dc, QPainter* p) {
    // With nothing selected shapes are filled white; a hollow or deleted brush leaves them
    // unfilled.
    auto o = GetGdi(dc.brush ? dc.brush : Stock(WHITE_BRUSH));
    if (!o || o->hollow)
        p->setBrush(Qt::NoBrush);
    else
        p->setBrush(o->color);
}

std::shared_ptr<GdiObj> Make(GdiObj::Kind k) {
    auto o = std::make_shared<GdiObj>();
    o->kind = k;
    return o;
}

// Makes each stock object on first request and hands out the same handle from then on; an unknown
// index gives null and is not remembered.
HGDIOBJ Stock(int index) {
    static std::mutex mu;
    static std::map<int, HGDIOBJ> made;
    std::lock_guard lk(mu);
    if (auto it = made.find(index); it != made.end()) return it->second;
    std::shared_ptr<GdiObj> o;
    switch (index) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
        o = Make(GdiObj::Brush);
        // Indexed by the constant itself, as WHITE_BRUSH to NULL_BRUSH are 0 to 5: GRAY_BRUSH is 2
        // and gives 128. The last entry only fills the place of the hollow brush.
        static const int gray[] = {255, 192, 128, 64, 0, 0};
        o->color = QColor(gray[index], gray[index], gray[index]);
        o->hollow = index == NULL_BRUSH;
        break;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
        o = Make(GdiObj::Pen);
        o->color = index == WHITE_PEN ? Qt::white : Qt::black;
        o->hollow = index == NULL_PEN;
        break;
    case ANSI_VAR_FONT:
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
        o = Make(GdiObj::Font);
        // Without an application there is no interface font to ask for, and the plain font made
        // then is the one that stays in the cache.
        QFont f = QApplication::instance() ? QApplication::font() : QFont();
        f.setPixelSize(index == SYSTEM_FONT ? 16 : 12);
        o->font = f;
        break;
    }
    default:
        return nullptr;
    }
    // Set before the object gets its handle, so it is never seen in the table as an ordinary one.
    o->stock = true;
    return made[index] = NewGdi(o);
}

// A negative length means the text ends at its zero byte; otherwise exactly len bytes are taken
// and no terminator is needed.
QString TextQ(LPCSTR text, int len) {
    if (!text) return {};
    std::string s = len < 0 ? std::string(text) : std::string(text, static_cast<size_t>(len));
    return ToQ(s);
}

} // namespace

// Paint of the face in progress: BeginPaint hands out a DC on its painter.
HDC PaintDcFor(HWND hwnd, QPainter* painter) {
    auto dc = std::make_shared<Dc>();
    dc->kind = Dc::Paint;
    dc->hwnd = hwnd;
    // Lent only. Callers that created the painter also put it into own, so that it is deleted with
    // the DC.
    dc->borrowed = painter;
    if (QWidget* w = plat::WidgetOf(hwnd)) {
        auto fo = std::make_shared<GdiObj>();
        fo->kind = GdiObj::Font;
        fo->font = w->font();
        (void)fo; // the window's font is selected by the program itself
    }
    return NewDc(dc);
}
bool DcAlive(HDC h) {
    return GetDcObj(h) != nullptr;
}
// Takes the DC out of the table under the lock and ends its painter afterwards. A handle that is
// not in the table is ignored.
void FreeDc(HDC h) {
    std::shared_ptr<Dc> dc;
    {
        std::lock_guard lk(g_dcMu);
        auto it = Dcs().find(reinterpret_cast<std::uintptr_t>(h));
        if (it == Dcs().end()) return;
        dc = it->second;
        Dcs().erase(it);
    }
    EndPainter(*dc);
}
// The canvas that GetDC draws on, shown under the window's painting.
QImage* CanvasOf(HWND hwnd) {
    // Null until GetDC has made a canvas for this window.
    auto it = Canvases().find(hwnd);
    return it == Canvases().end() ? nullptr : &it->second;
}
void DropCanvas(HWND hwnd) {
    // The map is not locked, so a call from another thread leaves it alone.
    if (plat::IsUiThread()) Canvases().erase(hwnd);
}

} // namespace plat::ui

using namespace plat::ui;

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
    if (!ps || !IsWindow(hwnd)) return nullptr;
    *ps = PAINTSTRUCT{};
    // Only the window whose paint event is running can be painted directly; another window gets
    // its canvas.
    if (g_paint && plat::WindowOfWidget(g_paint->widget) == hwnd) {
        auto* painter = new QPainter(g_paint->widget);
        QRect r = g_paint->event->rect();
        // QRect's right and bottom name the last pixel inside, RECT's the first one outside: left
        // 10 and width 50 give right() 59 and rcPaint.right 60.
        ps->rcPaint = {r.left(), r.top(), r.right() + 1, r.bottom() + 1};
        // Tells the program that the background still has to be erased.
        ps->fErase = !g_paint->erased;
        ps->hdc = PaintDcFor(hwnd, painter);
        // The DC now owns the painter and also lends it, so P returns it and it is deleted when
        // the DC goes.
        if (auto dc = GetDcObj(ps->hdc)) dc->own.reset(painter), dc->borrowed = painter;
        return ps->hdc;
    }
    // outside a paint event: draw on the canvas
    ps->hdc = GetDC(hwnd);
    // Without a paint event there is no damaged area, so the whole client area is reported.
    GetClientRect(hwnd, &ps->rcPaint);
    return ps->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
    if (!ps) return FALSE;
    auto dc = GetDcObj(ps->hdc);
    // A canvas DC goes through ReleaseDC, which asks for the repaint that shows the drawing.
    if (dc && dc->kind == Dc::Window) return ReleaseDC(hwnd, ps->hdc);
    if (dc) {
        // The loan ends first; FreeDc then ends the DC's own painter, which must not stay open on
        // the widget after its paint event.
        dc->borrowed = nullptr;
        FreeDc(ps->hdc);
    }
    return TRUE;
}

HDC GetDC(HWND hwnd) {
    // Inside the window's own paint the drawing goes on the window with that paint, as
    // BeginPaint's does: it shows now and asks for no further paint. (While BeginPaint's
    // painter is open, the window takes no second one: the canvas serves.)
    if (hwnd && g_paint && plat::IsUiThread() && plat::WindowOfWidget(g_paint->widget) == hwnd &&
        !g_paint->widget->paintingActive()) {
        auto* painter = new QPainter(g_paint->widget);
        HDC h = PaintDcFor(hwnd, painter);
        // The DC keeps kind Paint, so ReleaseDC asks for no update and painting does not set off
        // more painting.
        if (auto dc = GetDcObj(h)) dc->own.reset(painter);
        return h;
    }
    auto dc = std::make_shared<Dc>();
    dc->kind = Dc::Window;
    dc->hwnd = hwnd;
    // A null window or another thread gets a DC without a canvas: text can be measured with it,
    // but drawing calls find no painter.
    if (hwnd && plat::IsUiThread()) {
        RECT r;
        GetClientRect(hwnd, &r);
        QImage& c = Canvases()[hwnd];
        // At least 1 by 1, because an image without area would be null and could not be drawn on.
        QSize want(std::max<LONG>(1, r.right), std::max<LONG>(1, r.bottom));
        // After a resize the old drawing is kept at the top left and the new part starts
        // transparent, so the window's own painting shows through.
        if (c.size() != want) {
            QImage n(want, QImage::Format_ARGB32_Premultiplied);
            n.fill(Qt::transparent);
            // The temporary painter ends with this statement, before the image is assigned below.
            if (!c.isNull()) QPainter(&n).drawImage(0, 0, c);
            c = n;
        }
        dc->canvas = &c;
    }
    return NewDc(dc);
}
HDC GetWindowDC(HWND hwnd) {
    return GetDC(hwnd);
}

int ReleaseDC(HWND hwnd, HDC h) {
    auto dc = GetDcObj(h);
    if (!dc) return 0;
    // What was drawn on the canvas shows with the window's next paint.
    const bool drew = dc->kind == Dc::Window && dc->own && dc->own->isActive();
    FreeDc(h);
    if (drew && hwnd) {
        if (QWidget* w = plat::WidgetOf(hwnd)) w->update();
    }
    return 1;
}

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<Dc>();
    dc->kind = Dc::Memory;
    // a new memory DC holds a 1x1 bitmap until one is selected
    auto o = std::make_shared<GdiObj>();
    o->kind = GdiObj::Bitmap;
    o->image = QImage(1, 1, QImage::Format_RGB32);
    o->image.fill(Qt::white);
    // This first bitmap has no handle and lives only as long as the DC refers to it.
    dc->bitmapObj = o;
    return NewDc(dc);
}
// A bitmap selected into the DC is not deleted with it; its handle still holds it.
BOOL DeleteDC(HDC h) {
    if (!GetDcObj(h)) return FALSE;
    FreeDc(h);
    return TRUE;
}
HWND WindowFromDC(HDC h) {
    auto dc = GetDcObj(h);
    return dc ? dc->hwnd : nullptr;
}
int SaveDC(HDC h) {
    auto dc = GetDcObj(h);
    if (QPainter* p = dc ? P(*dc) : nullptr) p->save();
    return 1;
}
BOOL RestoreDC(HDC h, int) {
    auto dc = GetDcObj(h);
    if (QPainter* p = dc ? P(*dc) : nullptr) p->restore();
    return TRUE;
}

// Stores the object for later drawing calls and returns the one it replaces, so the caller can
// select that back. Where none was selected before, a stock object is returned.
HGDIOBJ SelectObject(HDC h, HGDIOBJ obj) {
    auto dc = GetDcObj(h);
    auto o = GetGdi(obj);
    if (!dc || !o) return nullptr;
    HGDIOBJ old = nullptr;
    switch (o->kind) {
    case GdiObj::Bitmap:
        // Only a memory DC draws on a bitmap of its own; the others are bound to a window.
        if (dc->kind != Dc::Memory) return nullptr;
        // The open painter belongs to the old bitmap; P opens a new one on the new bitmap when
        // needed.
        EndPainter(*dc);
        // The DC's first bitmap has no handle to return, so the first selection gives null
        // although it succeeds.
        old = dc->bitmap ? dc->bitmap : reinterpret_cast<HGDIOBJ>(1); // the DC's own first bitmap
        dc->bitmap = obj;
        dc->bitmapObj = o;
        return old == reinterpret_cast<HGDIOBJ>(1) ? nullptr : old;
    case GdiObj::Brush:
        old = dc->brush ? dc->brush : Stock(WHITE_BRUSH);
        dc->brush = obj;
        return old;
    case GdiObj::Pen:
        old = dc->pen ? dc->pen : Stock(BLACK_PEN);
        dc->pen = obj;
        return old;
    case GdiObj::Font:
        old = dc->font ? dc->font : Stock(SYSTEM_FONT);
        dc->font = obj;
        return old;
    case GdiObj::Region:
        // A region is not kept in the DC but copied into the painter's clip, and the result is the
        // region's kind instead of an old handle.
        SelectClipRgn(h, static_cast<HRGN>(obj));
        return reinterpret_cast<HGDIOBJ>(SIMPLEREGION);
    default:
        return nullptr;
    }
}

namespace {
void DropRegion(HGDIOBJ h);
}
BOOL DeleteObject(HGDIOBJ obj) {
    // Fetched before the deletion, because its kind is needed afterwards to clear the region's
    // area from the second table.
    auto o = GetGdi(obj);
    if (!DeleteGdi(obj)) return FALSE;
    if (o->kind == GdiObj::Region && !o->stock) DropRegion(obj);
    return TRUE;
}
BOOL DestroyIcon(HICON icon) {
    return DeleteGdi(icon) ? TRUE : FALSE;
}
DWORD GetGuiResources(HANDLE process, DWORD flags) {
    // Answers only for this process and only for GDI objects; other requests fail with 0 and a
    // last error.
    if (process != GetCurrentProcess() || flags != GR_GDIOBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // An image list holds its pictures in one bitmap.
    return static_cast<DWORD>(GdiObjectCount() + ImageListCount());
}
HGDIOBJ GetStockObject(int index) {
    return Stock(index);
}

DWORD GetObjectType(HGDIOBJ obj) {
    auto o = GetGdi(obj);
    if (!o) return 0;
    // The bare numbers are the values of wingdi's OBJ_PEN, OBJ_BRUSH, OBJ_FONT and OBJ_REGION.
    switch (o->kind) {
    case GdiObj::Pen:
        return 1;
    case GdiObj::Brush:
        return 2;
    case GdiObj::Font:
        return 6;
    case GdiObj::Bitmap:
        return OBJ_BITMAP;
    case GdiObj::Region:
        return 8;
    default:
        return 0;
    }
}

// With a null buffer it returns the size the caller must provide. For bitmaps and fonts a buffer
// that is too small gives 0 and nothing is written.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
    auto o = GetGdi(obj);
    if (!o) return 0;
    if (o->kind == GdiObj::Bitmap || o->kind == GdiObj::Icon) {
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP b{};
        b.bmWidth = o->image.width();
        b.bmHeight = o->image.height();
        b.bmPlanes = 1;
        // Bitmaps made here hold 4 bytes per pixel, whatever depth was asked for: a width of 10
        // gives rows of 40 bytes.
        b.bmBitsPixel = 32;
        b.bmWidthBytes = b.bmWidth * 4;
        std::memcpy(out, &b, sizeof b);
        return sizeof b;
    }
    if (o->kind == GdiObj::Font) {
        if (!out) return sizeof(LOGFONTA);
        if (size < static_cast<int>(sizeof(LOGFONTA))) return 0;
        LOGFONTA lf{};
        // Negative means character height, which CreateFontIndirectA takes as pixels unchanged, so
        // a font made from this answer has the same size.
        lf.lfHeight = -o->font.pixelSize();
        lf.lfWeight = o->font.weight();
        lf.lfItalic = o->font.italic();
        lf.lfUnderline = o->font.underline();
        std::string face = FromQ(o->font.family());
        // The structure starts zeroed and one byte less is copied, so a long name is cut but still
        // terminated.
        std::strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        std::memcpy(out, &lf, sizeof lf);
        return sizeof lf;
    }
    if (o->kind == GdiObj::Brush) {
        if (!out) return sizeof(LOGBRUSH);
        LOGBRUSH lb{o->hollow ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID),
                    RGB(o->color.red(), o->color.green(), o->color.blue()), 0};
        // Copies as much as fits into the caller's buffer but reports the full size.
        std::memcpy(out, &lb, std::min<size_t>(sizeof lb, static_cast<size_t>(size)));
        return sizeof lb;
    }
    return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto o = Make(GdiObj::Brush);
    o->color = Q(color);
    return static_cast<HBRUSH>(NewGdi(o));
}
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    auto o = Make(GdiObj::Brush);
    o->color = Q(lb->lbColor);
    // Every style other than BS_NULL becomes a solid brush of the given colour.
    o->hollow = lb->lbStyle == BS_NULL;
    return static_cast<HBRUSH>(NewGdi(o));
}
HPEN CreatePen(int style, int width, COLORREF color) {
    auto o = Make(GdiObj::Pen);
    o->color = Q(color);
    // Kept as given; ApplyPen turns it into a Qt style when drawing and uses a solid line for
    // those it does not know.
    o->penStyle = style;
    o->penWidth = width;
    o->hollow = style == PS_NULL;
    return static_cast<HPEN>(NewGdi(o));
}
HFONT CreateFontIndirectA(const LOGFONTA* lf) {
    if (!lf) return nullptr;
    auto o = Make(GdiObj::Font);
    // The name may fill the whole array without a zero byte, so its length is bounded.
    QFont f(lf->lfFaceName[0]
                ? ToQ(std::string(lf->lfFaceName, ::strnlen(lf->lfFaceName, LF_FACESIZE)))
                : QString());
    // Examples: -12 gives 12 pixels, 16 gives 14, and 0 takes the default of 12. A height of 1
    // would come out as 0 and is raised to 1 below.
    int h = lf->lfHeight;
    // negative: character height; positive: cell height (about 1/8 more than the character)
    int px = h < 0 ? -h : (h > 0 ? h * 7 / 8 : 12);
    f.setPixelSize(std::max(1, px));
    // A weight of 0 means no preference and leaves Qt's normal weight.
    if (lf->lfWeight)
        f.setWeight(static_cast<QFont::Weight>(std::clamp<int>(lf->lfWeight, 100, 900)));
    f.setItalic(lf->lfItalic);
    f.setUnderline(lf->lfUnderline);
    f.setStrikeOut(lf->lfStrikeOut);
    o->font = f;
    return static_cast<HFONT>(NewGdi(o));
}
HFONT CreateFontA(int height, int width, int esc, int orient, int weight, DWORD italic,
                  DWORD underline, DWORD strike, DWORD charSet, DWORD outPrec, DWORD clipPrec,
                  DWORD quality, DWORD pitch, LPCSTR face) {
    LOGFONTA lf{height,
                width,
                esc,
                orient,
                weight,
                static_cast<BYTE>(italic),
                static_cast<BYTE>(underline),
                static_cast<BYTE>(strike),
                static_cast<BYTE>(charSet),
                static_cast<BYTE>(outPrec),
                static_cast<BYTE>(clipPrec),
                static_cast<BYTE>(quality),
                static_cast<BYTE>(pitch),
                {}};
    // The array was zeroed above, so a name cut at this length still ends in a zero byte.
    if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return CreateFontIndirectA(&lf);
}
HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
    // An empty or negative size gives null, which CreateBitmap passes on.
    if (width <= 0 || height <= 0) return nullptr;
    auto o = Make(GdiObj::Bitmap);
    o->image = QImage(width, height, QImage::Format_RGB32);
    o->image.fill(Qt::black);
    return static_cast<HBITMAP>(NewGdi(o));
}
HBITMAP CreateBitmap(int width, int height, UINT, UINT bpp, const void* bits) {
    HBITMAP b = CreateCompatibleBitmap(nullptr, width, height);
    auto o = GetGdi(b);
    // Bits of another depth are not copied and the bitmap stays black. At 32 bits the caller's
    // rows and the image's rows are both width * 4 bytes, so a single copy covers the whole
    // picture.
    if (o && bits && bpp == 32)
        std::memcpy(o->image.bits(), bits, static_cast<size_t>(width) * height * 4);
    return b;
}

COLORREF SetTextColor(HDC h, COLORREF c) {
    auto dc = GetDcObj(h);
    if (!dc) return CLR_INVALID;
    // Only remembered here; the text calls give it to the painter when they draw, so it can be set
    // before there is anything to draw on.
    return std::exchange(dc->text, c);
}
COLORREF GetTextColor(HDC h) {
    auto dc = GetDcObj(h);
    return dc ? dc->text : CLR_INVALID;
}
COLORREF SetBkColor(HDC h, COLORREF c) {
    auto dc = GetDcObj(h);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->bk, c);
}
COLORREF GetBkColor(HDC h) {
    auto dc = GetDcObj(h);
    return dc ? dc->bk : CLR_INVALID;
}
int SetBkMode(HDC h, int mode) {
    auto dc = GetDcObj(h);
    if (!dc) return 0;
    return std::exchange(dc->bkMode, mode);
}
int GetBkMode(HDC h) {
    auto dc = GetDcObj(h);
    return dc ? dc->bkMode : 0;
}

// The position belongs to the DC and needs no painter; LineTo starts from it.
BOOL MoveToEx(HDC h, int x, int y, LPPOINT old) {
    auto dc = GetDcObj(h);
    if (!dc) return FALSE;
    if (old) *old = dc->pos;
    dc->pos = {x, y};
    return TRUE;
}
BOOL LineTo(HDC h, int x, int y) {
    auto dc = GetDcObj(h);
    if (!dc) return FALSE;
    if (QPainter* p = P(*dc)) {
        ApplyPen(*dc, p);
        p->drawLine(dc->pos.x, dc->pos.y, x, y);
    }
    // Moves on even when nothing could be drawn, so a chain of lines keeps its shape.
    dc->pos = {x, y};
    return TRUE;
}
BOOL Rectangle(HDC h, int l, int t, int r, int b) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return FALSE;
    ApplyPen(*dc, p);
    ApplyBrush(*dc, p);
    // GDI leaves out the right and bottom edge, while Qt's outline lies one pixel beyond the given
    // width. For l = 0 and r = 10 a width of 9 puts the outline on pixels 0 and 9.
    p->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    return TRUE;
}
BOOL Ellipse(HDC h, int l, int t, int r, int b) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return FALSE;
    ApplyPen(*dc, p);
    ApplyBrush(*dc, p);
    p->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
    return TRUE;
}
BOOL RoundRect(HDC h, int l, int t, int r, int b, int w, int hh) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return FALSE;
    ApplyPen(*dc, p);
    ApplyBrush(*dc, p);
    // GDI gives the full width and height of the corner ellipse, Qt wants radii, hence the halves.
    p->drawRoundedRect(QRect(l, t, r - l - 1, b - t - 1), w / 2.0, hh / 2.0);
    return TRUE;
}
int FillRect(HDC h, const RECT* rc, HBRUSH brush) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p || !rc) return 0;
    // a colour index + 1 stands for the system colour's brush
    auto v = reinterpret_cast<std::uintptr_t>(brush);
    // Values 1 to 31 are read as colour numbers, not handles: COLOR_WINDOW + 1 is 6 and gives the
    // brush of index 5.
    if (v > 0 && v <= 31) brush = GetSysColorBrush(static_cast<int>(v - 1));
    auto o = GetGdi(brush);
    // A hollow or unknown brush paints nothing but still counts as success.
    if (!o || o->hollow) return 1;
    // A fill has no outline, so the plain difference already leaves out the right and bottom edge.
    p->fillRect(QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top), o->color);
    return 1;
}
int FrameRect(HDC h, const RECT* rc, HBRUSH brush) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    auto o = GetGdi(brush);
    if (!p || !rc || !o) return 0;
    // The frame is one pixel wide and takes the brush's colour as its pen.
    p->setPen(o->color);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(rc->left, rc->top, rc->right - rc->left - 1, rc->bottom - rc->top - 1));
    return 1;
}
BOOL InvertRect(HDC h, const RECT* rc) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p || !rc) return FALSE;
    p->save();
    // This mode inverts what is already there and ignores the fill colour, so a second call on the
    // same rectangle restores it. The save and restore keep the mode from reaching later drawing.
    p->setCompositionMode(QPainter::RasterOp_NotDestination);
    p->fillRect(QRect(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top), Qt::black);
    p->restore();
    return TRUE;
}
BOOL DrawFocusRect(HDC h, const RECT* rc) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p || !rc) return FALSE;
    p->save();
    // Drawn by exclusive or, so the same call repeated removes the focus rectangle without a
    // repaint.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white);
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(rc->left, rc->top, rc->right - rc->left - 1, rc->bottom - rc->top - 1));
    p->restore();
    return TRUE;
}
COLORREF SetPixel(HDC h, int x, int y, COLORREF c) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return CLR_INVALID;
    // The pen stays in the painter, but the other drawing calls set their own before they draw.
    p->setPen(Q(c));
    p->drawPoint(x, y);
    return c;
}
COLORREF GetPixel(HDC h, int x, int y) {
    auto dc = GetDcObj(h);
    if (!dc) return CLR_INVALID;
    // The painter is closed before its image is read; the next drawing call opens a new one.
    EndPainter(*dc);
    const QImage* img =
        dc->kind == Dc::Memory && dc->bitmapObj ? &dc->bitmapObj->image : dc->canvas;
    // A DC from a paint event has no image to read and gives CLR_INVALID, as does a point outside.
    if (!img || !img->valid(x, y)) return CLR_INVALID;
    return C(img->pixelColor(x, y));
}

namespace {
// Translates the raster operations that combine source and target; false for one that is not
// listed, which makes the copy fail.
bool RopMode(DWORD rop, QPainter::CompositionMode& mode) {
    switch (rop) {
    case SRCCOPY:
        // Source over instead of a plain replace, so transparent parts of a window canvas leave
        // the target as it is.
        mode = QPainter::CompositionMode_SourceOver;
        return true;
    case SRCPAINT:
        mode = QPainter::RasterOp_SourceOrDestination;
        return true;
    case SRCAND:
        mode = QPainter::RasterOp_SourceAndDestination;
        return true;
    case SRCINVERT:
        mode = QPainter::RasterOp_SourceXorDestination;
        return true;
    case SRCERASE:
        mode = QPainter::RasterOp_SourceAndNotDestination;
        return true;
    case NOTSRCCOPY:
        mode = QPainter::RasterOp_NotSource;
        return true;
    case MERGEPAINT:
        mode = QPainter::RasterOp_NotSourceOrDestination;
        return true;
    default:
        return false;
    }
}
} // namespace

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    auto d = GetDcObj(dst);
    if (!d) return FALSE;
    // These operations use no source, so src may be null for them.
    if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY || rop == DSTINVERT ||
        rop == PATINVERT)
        return PatBlt(dst, x, y, w, h, rop);
    auto s = GetDcObj(src);
    if (!s) return FALSE;
    const QRect from(sx, sy, sw, sh);
    const QImage* source = nullptr;
    if (s->kind == Dc::Memory && s->bitmapObj) {
        // When source and target are the same DC, its painter is the one about to draw and must
        // stay open; the overlap is solved by a copy below.
        if (s.get() != d.get()) EndPainter(*s);
        source = &s->bitmapObj->image;
    } else if (s->canvas) {
        EndPainter(*s);
        source = s->canvas;
    }
    QImage img;
    QPainter* p = nullptr;
    if (source) {
        // Opened before the check, since only the painter tells which image it draws on.
        p = P(*d);
        // The source is read in place, unless the target paints on it or the rectangle
        // reaches beyond it (the part outside comes as black, as a copy gives it).
        if (p && (p->device() == source || !source->rect().contains(from))) {
            img = source->copy(from);
            source = nullptr;
        }
    } else if (s->kind == Dc::Paint) {
        // A window in painting has no image here, so its widget is rendered into one.
        if (QWidget* wdg = plat::WidgetOf(s->hwnd)) img = wdg->grab(from).toImage();
    }
    if (!p) p = P(*d);
    // Fails when the target has nothing to draw on or the source gave no picture.
    if (!p || (!source && img.isNull())) return FALSE;
    QPainter::CompositionMode mode;
    if (!RopMode(rop, mode)) return FALSE;
    p->save();
    p->setCompositionMode(mode);
    // The image in place needs the source rectangle; a copy already begins at its corner and is
    // drawn whole.
    if (source)
        p->drawImage(QRect(x, y, w, h), *source, from);
    else
        p->drawImage(QRect(x, y, w, h), img);
    p->restore();
    return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
    // Equal sizes on both sides, so nothing is scaled.
    return StretchBlt(dst, x, y, w, h, src, sx, sy, w, h, rop);
}

BOOL PatBlt(HDC h, int x, int y, int w, int hh, DWORD rop) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return FALSE;
    QRect r(x, y, w, hh);
    p->save();
    switch (rop) {
    case BLACKNESS:
        p->fillRect(r, Qt::black);
        break;
    case WHITENESS:
        p->fillRect(r, Qt::white);
        break;
    case DSTINVERT:
        p->setCompositionMode(QPainter::RasterOp_NotDestination);
        p->fillRect(r, Qt::black);
        break;
    case PATCOPY:
    case PATINVERT: {
        auto o = GetGdi(dc->brush ? dc->brush : Stock(WHITE_BRUSH));
        // A hollow brush leaves the target untouched and the call still succeeds.
        if (o && !o->hollow) {
            // Exclusive or with the brush colour, so the same call again restores the old pixels.
            if (rop == PATINVERT) p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            p->fillRect(r, o->color);
        }
        break;
    }
    default:
        // Balances the save above before leaving on an unknown operation.
        p->restore();
        return FALSE;
    }
    p->restore();
    return TRUE;
}

BOOL TextOutA(HDC h, int x, int y, LPCSTR text, int len) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p || !text) return FALSE;
    QString s = TextQ(text, len);
    p->setFont(FontOf(*dc));
    QFontMetrics fm(p->font());
    // In opaque mode the whole text cell is filled first, at the full font height.
    if (dc->bkMode == OPAQUE)
        p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), Q(dc->bk));
    p->setPen(Q(dc->text));
    // GDI's y is the top of the text, Qt's is the baseline: y = 10 with an ascent of 11 draws at
    // 21.
    p->drawText(x, y + fm.ascent(), s);
    return TRUE;
}

// Draws text in a rectangle and returns its height, or only measures it with DT_CALCRECT, which
// needs no painter.
int DrawTextA(HDC h, LPCSTR text, int len, LPRECT rc, UINT format) {
    auto dc = GetDcObj(h);
    if (!dc || !text || !rc) return 0;
    QString s = TextQ(text, len);
    if (!(format & DT_NOPREFIX)) {
        QString t;
        for (int i = 0; i < s.size(); ++i) {
            // The sign is dropped and the character after it kept: "&File" becomes "File" and
            // "A&&B" becomes "A&B". One at the very end stays.
            if (s[i] == '&' && i + 1 < s.size()) ++i;
            t += s[i];
        }
        s = t;
    }
    QFont font = FontOf(*dc);
    QFontMetrics fm(font);
    int flags = 0;
    flags |= (format & DT_CENTER)  ? Qt::AlignHCenter
             : (format & DT_RIGHT) ? Qt::AlignRight
                                   : Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= (format & DT_VCENTER)  ? Qt::AlignVCenter
                 : (format & DT_BOTTOM) ? Qt::AlignBottom
                                        : Qt::AlignTop;
        // One line only, so line breaks turn into spaces.
        s.replace('\n', ' ');
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    QRect box(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    if (format & DT_CALCRECT) {
        // Measures in a practically unlimited box; only with word breaks does the caller's width
        // count. Alignment is left out, as it would just move the text about in that box.
        QRect b = fm.boundingRect(
            QRect(rc->left, rc->top, (format & DT_WORDBREAK) ? box.width() : 100000, 100000),
            flags & ~(Qt::AlignHCenter | Qt::AlignRight | Qt::AlignVCenter | Qt::AlignBottom), s);
        // The top left corner stays where it is; only right and bottom are written.
        rc->right = rc->left + b.width();
        rc->bottom = rc->top + b.height();
        return b.height();
    }
    QPainter* p = P(*dc);
    if (!p) return 0;
    p->save();
    p->setFont(font);
    // Intersected with the clip already set, so text cannot leave a region the program selected.
    if (!(format & DT_NOCLIP)) p->setClipRect(box, Qt::IntersectClip);
    // Shortened only for drawing, after the measuring branch, which therefore reports the full
    // text.
    if (format & DT_END_ELLIPSIS) s = fm.elidedText(s, Qt::ElideRight, box.width());
    QRect used = fm.boundingRect(box, flags, s);
    // Fills behind the text only, not the whole rectangle.
    if (dc->bkMode == OPAQUE) p->fillRect(used, Q(dc->bk));
    p->setPen(Q(dc->text));
    p->drawText(box, flags, s);
    p->restore();
    return used.height();
}

BOOL GetTextExtentPoint32A(HDC h, LPCSTR text, int len, SIZE* size) {
    auto dc = GetDcObj(h);
    if (!dc || !size) return FALSE;
    // Needs only the font, so it also works on a DC with nothing to draw on. The height is that of
    // the font even for an empty text.
    QFontMetrics fm(FontOf(*dc));
    QString s = TextQ(text, len);
    size->cx = fm.horizontalAdvance(s);
    size->cy = fm.height();
    return TRUE;
}

BOOL GetTextMetricsA(HDC h, TEXTMETRICA* tm) {
    auto dc = GetDcObj(h);
    if (!dc || !tm) return FALSE;
    QFontMetrics fm(FontOf(*dc));
    *tm = TEXTMETRICA{};
    tm->tmHeight = fm.height();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    tm->tmExternalLeading = fm.leading();
    tm->tmAveCharWidth = fm.averageCharWidth();
    tm->tmMaxCharWidth = fm.maxWidth();
    tm->tmWeight = FontOf(*dc).weight();
    // Reported for every font alike.
    tm->tmCharSet = HANGUL_CHARSET;
    return TRUE;
}

// Draws the size grip and a plain button face; other types return FALSE and draw nothing.
BOOL DrawFrameControl(HDC h, LPRECT rc, UINT type, UINT state) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p || !rc) return FALSE;
    QRect r(rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top);
    if (type == DFC_SCROLL && (state & DFCS_SCROLLSIZEGRIP)) {
        // the size grip: three diagonal ridges in the bottom right corner
        p->save();
        for (int i = 0; i < 3; ++i) {
            // Distance of the ridge from the corner: 4, 8 and 12 pixels. Each ridge is a white
            // line with two grey ones beside it, on the side nearer the corner.
            int o = 4 + i * 4;
            p->setPen(QColor(255, 255, 255));
            p->drawLine(r.right() - o, r.bottom(), r.right(), r.bottom() - o);
            p->setPen(QColor(128, 128, 128));
            p->drawLine(r.right() - o + 1, r.bottom(), r.right(), r.bottom() - o + 1);
            p->drawLine(r.right() - o + 2, r.bottom(), r.right(), r.bottom() - o + 2);
        }
        p->restore();
        return TRUE;
    }
    if (type == DFC_BUTTON) {
        p->fillRect(r, QColor(236, 233, 216));
        // A pressed button has a dark edge in place of the light one.
        p->setPen((state & DFCS_PUSHED) ? QColor(128, 128, 128) : QColor(255, 255, 255));
        p->drawRect(r.adjusted(0, 0, -1, -1));
        return TRUE;
    }
    return FALSE;
}

BOOL DrawIcon(HDC h, int x, int y, HICON icon) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    auto o = GetGdi(icon);
    if (!p || !o) return FALSE;
    // Drawn at the image's own size, without scaling.
    p->drawImage(x, y, o->image);
    return TRUE;
}

// A fixed set of colours that does not follow the desktop's theme; indexes that are not listed
// give light grey.
DWORD GetSysColor(int index) {
    switch (index) {
    case COLOR_WINDOW:
    case COLOR_HIGHLIGHTTEXT:
    case COLOR_BTNHIGHLIGHT:
        return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_WINDOWFRAME:
    case COLOR_INFOTEXT:
        return RGB(0, 0, 0);
    case COLOR_BTNFACE:
    case COLOR_MENU:
        return RGB(240, 240, 240);
    case COLOR_BTNSHADOW:
        return RGB(160, 160, 160);
    case COLOR_GRAYTEXT:
        return RGB(109, 109, 109);
    case COLOR_3DDKSHADOW:
        return RGB(105, 105, 105);
    case COLOR_3DLIGHT:
        return RGB(227, 227, 227);
    case COLOR_HIGHLIGHT:
        return RGB(0, 120, 215);
    case COLOR_INFOBK:
        return RGB(255, 255, 225);
    case COLOR_ACTIVECAPTION:
        return RGB(153, 180, 209);
    default:
        return RGB(192, 192, 192);
    }
}
// Makes one brush per index and returns the same handle each time, so callers share it and need
// not delete it.
HBRUSH GetSysColorBrush(int index) {
    static std::mutex mu;
    static std::map<int, HBRUSH> made;
    std::lock_guard lk(mu);
    if (auto it = made.find(index); it != made.end()) return it->second;
    auto o = Make(GdiObj::Brush);
    o->color = Q(GetSysColor(index));
    o->stock = true;
    return made[index] = static_cast<HBRUSH>(NewGdi(o));
}

// Regions keep their area in image.
namespace {
// The area of each region by its handle; the object in the GDI table only says that the handle is
// a region.
std::map<HGDIOBJ, QRegion>& Regions() {
    static auto* m = new std::map<HGDIOBJ, QRegion>;
    return *m;
}
std::mutex g_rgnMu;
HRGN NewRegion(const QRegion& r) {
    // The handle is made first and the lock taken afterwards, just for the map.
    HRGN h = static_cast<HRGN>(NewGdi(Make(GdiObj::Region)));
    std::lock_guard lk(g_rgnMu);
    Regions()[h] = r;
    return h;
}
// Returns a pointer into the map, so the caller must hold g_rgnMu for as long as it uses it;
// DropRegion could otherwise erase the entry.
QRegion* RegionOf(HRGN h) {
    auto o = GetGdi(h);
    if (!o || o->kind != GdiObj::Region) return nullptr;
    auto it = Regions().find(h);
    return it == Regions().end() ? nullptr : &it->second;
}
void DropRegion(HGDIOBJ h) {
    std::lock_guard lk(g_rgnMu);
    Regions().erase(h);
}
int Complexity(const QRegion& r) {
    return r.isEmpty() ? NULLREGION : r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
} // namespace

std::size_t plat::ui::RegionCount() {
    std::lock_guard lk(g_rgnMu);
    return Regions().size();
}

HRGN CreateRectRgn(int l, int t, int r, int b) {
    // Qt takes a width and height: edges 10 and 30 give a width of 20, with the right edge left
    // out.
    return NewRegion(QRegion(l, t, r - l, b - t));
}
HRGN CreateRectRgnIndirect(const RECT* rc) {
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}
HRGN CreateEllipticRgn(int l, int t, int r, int b) {
    return NewRegion(QRegion(l, t, r - l, b - t, QRegion::Ellipse));
}
// Stores the combination in dst, which must already be a region and may also be one of the
// sources, as the result is complete before it is assigned. The return value tells whether it is
// empty, one rectangle or more, and 0 means failure.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    // Taken once for all three lookups, because their pointers are used together.
    std::lock_guard lk(g_rgnMu);
    QRegion* d = RegionOf(dst);
    QRegion* ra = RegionOf(a);
    QRegion* rb = b ? RegionOf(b) : nullptr;
    // The second region is needed for every mode but RGN_COPY.
    if (!d || !ra || (mode != RGN_COPY && !rb)) return 0;
    switch (mode) {
    case RGN_AND:
        *d = ra->intersected(*rb);
        break;
    case RGN_OR:
        *d = ra->united(*rb);
        break;
    case RGN_XOR:
        *d = ra->xored(*rb);
        break;
    case RGN_DIFF:
        *d = ra->subtracted(*rb);
        break;
    default:
        *d = *ra;
        break;
    }
    return Complexity(*d);
}
BOOL PtInRegion(HRGN rgn, int x, int y) {
    std::lock_guard lk(g_rgnMu);
    QRegion* r = RegionOf(rgn);
    return r && r->contains(QPoint(x, y));
}
int GetRgnBox(HRGN rgn, LPRECT rc) {
    std::lock_guard lk(g_rgnMu);
    QRegion* r = RegionOf(rgn);
    if (!r || !rc) return 0;
    // The far edges are computed from the width and height, since QRect's own right and bottom lie
    // one pixel short of what RECT means.
    QRect b = r->boundingRect();
    *rc = {b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    return Complexity(*r);
}
// The window takes the region: its face keeps a copy as its mask and the handle goes.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL) {
    QWidget* w = plat::WidgetOf(hwnd);
    // Without a window the region is not taken, and the handle stays with the caller.
    if (!w) return 0;
    {
        std::lock_guard lk(g_rgnMu);
        // A null or unknown region removes the mask, so the window is a full rectangle again.
        if (QRegion* r = rgn ? RegionOf(rgn) : nullptr)
            w->setMask(*r);
        else
            w->clearMask();
    }
    // Done outside the block above: DeleteObject takes g_rgnMu itself through DropRegion, and the
    // mutex cannot be locked twice by one thread.
    if (rgn) DeleteObject(rgn);
    return 1;
}
int SelectClipRgn(HDC h, HRGN rgn) {
    auto dc = GetDcObj(h);
    QPainter* p = dc ? P(*dc) : nullptr;
    if (!p) return 0;
    std::lock_guard lk(g_rgnMu);
    // The painter gets its own copy, so the program may delete the region right away. A null
    // region switches clipping off.
    if (QRegion* r = rgn ? RegionOf(rgn) : nullptr)
        p->setClipRegion(*r);
    else
        p->setClipping(false);
    return SIMPLEREGION;
}
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
    RECT box;
    // Without a usable region the whole window is repainted; otherwise the region's bounding box
    // is, which may cover more than the region.
    if (!rgn || !GetRgnBox(rgn, &box)) return InvalidateRect(hwnd, nullptr, erase);
    return InvalidateRect(hwnd, &box, erase);
}

// Multiplies in 64 bits, so the product cannot overflow, and rounds halves away from zero. For 7 *
// 3 / 2, 21 plus 1 is 22 and gives 11; for -7 it gives -11. A zero denominator returns -1.
int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    long long v = static_cast<long long>(number) * numerator;
    long long half = (denominator < 0 ? -denominator : denominator) / 2;
    v += ((v < 0) != (denominator < 0)) ? -half : half;
    return static_cast<int>(v / denominator);
}

BOOL SystemParametersInfoA(UINT action, UINT, PVOID data, UINT) {
    if (action == SPI_GETNONCLIENTMETRICS && data) {
        auto* m = static_cast<NONCLIENTMETRICSA*>(data);
        // Kept across the clearing below, which would wipe the size the caller filled in.
        UINT size = m->cbSize;
        *m = NONCLIENTMETRICSA{};
        m->cbSize = size;
        m->iBorderWidth = 1;
        m->iScrollWidth = m->iScrollHeight = 17;
        m->iCaptionWidth = m->iCaptionHeight = 23;
        m->iMenuHeight = 20;
        for (LOGFONTA* lf : {&m->lfCaptionFont, &m->lfSmCaptionFont, &m->lfMenuFont,
                             &m->lfStatusFont, &m->lfMessageFont}) {
            // Negative means character height: 12 pixels, the size of the stock interface font.
            lf->lfHeight = -12;
            lf->lfWeight = FW_NORMAL;
            lf->lfCharSet = DEFAULT_CHARSET;
            std::string face =
                QApplication::instance() ? FromQ(QApplication::font().family()) : "Sans";
            std::strncpy(lf->lfFaceName, face.c_str(), LF_FACESIZE - 1);
        }
        return TRUE;
    }
    // No room is set aside for panels; the work area is the full screen.
    if (action == SPI_GETWORKAREA && data) {
        *static_cast<RECT*>(data) = {0, 0, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    return FALSE;
}

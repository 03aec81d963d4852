// GDI objects and menus behind their handles.
#pragma once

#include <QWidget>

#include "platform/src/ui/wm_internal.h"

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <span>

namespace plat::ui {

struct GdiObj {
    enum Kind { Bitmap, Brush, Pen, Font, Region, Icon, Cursor } kind = Bitmap;
    QImage image;        // bitmaps, icons
    QColor color;        // brushes, pens
    bool hollow = false; // NULL_BRUSH / NULL_PEN
    int penStyle = 0;
    int penWidth = 1;
    QFont font;
    Qt::CursorShape shape = Qt::ArrowCursor;
    bool stock = false; // never deleted
};

HGDIOBJ NewGdi(std::shared_ptr<GdiObj> obj);
std::shared_ptr<GdiObj> GetGdi(HGDIOBJ h);
bool DeleteGdi(HGDIOBJ h);
// Objects in the table, shared ones included.
std::size_t GdiObjectCount();
// Image lists not yet destroyed.
std::size_t ImageListCount();

struct MenuItem {
    UINT flags = 0;
    UINT_PTR id = 0;
    std::string text;
    HMENU sub = nullptr;
};
struct MenuObj {
    std::vector<MenuItem> items;
    bool popup = false;
};
HMENU NewMenu(std::shared_ptr<MenuObj> m);
std::shared_ptr<MenuObj> GetMenuObj(HMENU h);
bool DeleteMenuObj(HMENU h);

// Resource data of a module: nullptr when absent.
const std::span<const std::uint8_t>* FindResourceData(HMODULE module, LPCSTR name, LPCSTR type);

// Image index of an image list as it is stored (shared, not copied: its cacheKey stays the
// same until the image is replaced); null when there is none.
QImage ImageListImage(HIMAGELIST list, int index);
// Appends an image (scaled to the list's size); its index or -1.
int ImageListAddImage(HIMAGELIST list, const QImage& image);
// The drag image while it shows (imagelist_drag.cpp) and its upper-left screen point.
bool ShownDragImage(QImage* image, POINT* screenTopLeft);

// Cursor of a window answering WM_SETCURSOR: what SetCursor chose meanwhile is shown over
// face when the window said it set one, else the arrow.
void BeginCursorQuery();
void EndCursorQuery(QWidget* face, bool windowSetIt);

// Device contexts and canvases of windows (gdi.cpp).
// A device context drawing with painter on hwnd's face (inside a paint).
HDC PaintDcFor(HWND hwnd, QPainter* painter);
void FreeDc(HDC h);
// Whether a device context is open.
bool DcAlive(HDC h);
// The wrapper objects that FromHandle keeps for handles nobody wrapped (afxgdi.cpp).
std::size_t TemporaryWrapperCount();
// The wrappers CMenu::FromHandle keeps for menus nobody wrapped (cwnd.cpp).
std::size_t TemporaryMenuCount();
// Regions whose areas are kept (gdi.cpp).
std::size_t RegionCount();
// What GetDC drew on a window outside its paints; null when nothing was.
QImage* CanvasOf(HWND hwnd);
void DropCanvas(HWND hwnd);
// Sets the font of a window's face (resources.cpp).
void ApplyFont(HWND hwnd, HFONT font);
// Bytes of the decoded pictures a module keeps for its next loads (resources.cpp): at most
// kDecodedPictureBudget, or one picture larger than that.
inline constexpr std::size_t kDecodedPictureBudget = 3u << 20;
std::size_t DecodedPictureBytes(HMODULE module);

} // namespace plat::ui

// The class library's device-context object for a handle, handed to message-map handlers
// of WM_CTLCOLOR and WM_ERASEBKGND (afxgdi.cpp).
class CDC;
CDC* KevDcObjectFor(HDC h);

// GDI: memory DCs and bitmaps with BitBlt raster operations, brushes incl. hollow, text
// measuring, painting a window in WM_PAINT and through GetDC, regions.
#include "plat/machine.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

namespace {

// Draws through the GDI calls and MFC wrappers, then reads back pixels, sizes and region kinds to
// check the result. The fixture makes sure the UI application exists before a test body runs.
// Memory DC tests read pixels with GetPixel, while window tests register a class with one of the
// window procedures here, grab the widget into an image and probe points inside and outside the
// drawn rectangles. Two globals link procedures to tests: a paint counter that the procedure
// raises and the test reads, and a brush that the test sets and the procedure hands out.
class Gdi : public ::testing::Test {
protected:
    void SetUp() override { plat::EnsureUiApplication(); }
};

TEST_F(Gdi, MemoryDcBitBltRasterOperations) {
    CDC a, b;
    ASSERT_TRUE(a.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(b.CreateCompatibleDC(nullptr));
    CBitmap ba, bb;
    ASSERT_TRUE(ba.CreateCompatibleBitmap(&a, 20, 10));
    ASSERT_TRUE(bb.CreateCompatibleBitmap(&b, 20, 10));
    CBitmap* oldA = a.SelectObject(&ba);
    CBitmap* oldB = b.SelectObject(&bb);
    a.FillSolidRect(0, 0, 20, 10, RGB(0xF0, 0x0F, 0x33));
    b.FillSolidRect(0, 0, 20, 10, RGB(0x0F, 0xFF, 0x11));
    EXPECT_EQ(a.GetPixel(3, 3), RGB(0xF0, 0x0F, 0x33));

    // Expected colours are the bitwise result per channel of source F0 0F 33 and destination 0F FF
    // 11. For SRCINVERT, F0^0F = FF, 0F^FF = F0 and 33^11 = 22; NOTSRCCOPY ignores the destination
    // and gives 0F F0 CC.
    struct Case {
        DWORD rop;
        COLORREF want;
    } cases[] = {
        {SRCCOPY, RGB(0xF0, 0x0F, 0x33)},    {SRCPAINT, RGB(0xFF, 0xFF, 0x33)},
        {SRCAND, RGB(0x00, 0x0F, 0x11)},     {SRCINVERT, RGB(0xFF, 0xF0, 0x22)},
        {NOTSRCCOPY, RGB(0x0F, 0xF0, 0xCC)},
    };
    for (auto& c : cases) {
        // The previous blit changed the destination, so it is refilled; otherwise the operations
        // that combine both colours would start from the wrong one.
        b.FillSolidRect(0, 0, 20, 10, RGB(0x0F, 0xFF, 0x11));
        EXPECT_TRUE(b.BitBlt(0, 0, 20, 10, &a, 0, 0, c.rop));
        EXPECT_EQ(b.GetPixel(5, 5), c.want) << std::hex << c.rop;
    }
    EXPECT_TRUE(b.PatBlt(0, 0, 5, 5, BLACKNESS));
    EXPECT_EQ(b.GetPixel(1, 1), RGB(0, 0, 0));

    // a hollow brush paints nothing
    CRect r(0, 0, 20, 10);
    b.FillSolidRect(&r, RGB(1, 2, 3));
    ::FillRect(b, &r, static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(b.GetPixel(4, 4), RGB(1, 2, 3));

    BITMAP bm{};
    EXPECT_EQ(ba.GetBitmap(&bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 20);
    EXPECT_EQ(bm.bmHeight, 10);
    // The bitmaps are declared after the DCs and so destroyed before them; putting the old ones
    // back ensures neither is still selected when it is deleted.
    a.SelectObject(oldA);
    b.SelectObject(oldB);
}

TEST_F(Gdi, TextMeasuringWithHangul) {
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CFont f;
    LOGFONTA lf{};
    // A negative height asks for a character height of 12, not a cell height.
    lf.lfHeight = -12;
    f.CreateFontIndirect(&lf);
    dc.SelectObject(&f);
    CRect one(0, 0, 0, 0), three(0, 0, 0, 0);
    // DT_CALCRECT only grows the rectangle to fit the text and draws nothing, so both start empty.
    dc.DrawText("M", &one, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP);
    dc.DrawText("M\nM\nM", &three, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP);
    EXPECT_GT(one.Height(), 0);
    // Three lines must be about three times as tall as one; two pixels of slack are allowed.
    EXPECT_GE(three.Height(), 3 * one.Height() - 2);
    CSize hangul = dc.GetTextExtent("\xc7\xd1\xb1\xdb"); // two syllables
    CSize ascii = dc.GetTextExtent("ab");
    EXPECT_GT(hangul.cx, 0);
    EXPECT_GT(ascii.cx, 0);
    EXPECT_EQ(MulDiv(2540, 96, 2540), 96);
    // 5 * 3 / 2 is 7.5, which MulDiv rounds to 8 where plain integer division would give 7.
    EXPECT_EQ(MulDiv(5, 3, 2), 8) << "rounded";
}

// Fills a blue square from 10 up to but not including 20 on both axes. BeginPaint and EndPaint
// validate the window, so the handled message can return 0 without being sent again for the same
// area.
LRESULT PaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r{10, 10, 20, 20};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
        FillRect(dc, &r, b);
        DeleteObject(b);
        EndPaint(h, &ps);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST_F(Gdi, WindowPaintsBackgroundCanvasAndWmPaint) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = PaintProc;
    wc.lpszClassName = "KevPaintWnd";
    wc.hbrBackground = CreateSolidBrush(RGB(216, 216, 216));
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "KevPaintWnd", "paint", WS_POPUP | WS_VISIBLE, 0, 0, 60, 40,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    HDC dc = GetDC(h); // drawing outside WM_PAINT stays on the window
    RECT r{40, 5, 50, 15};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &r, red);
    DeleteObject(red);
    ReleaseDC(h, dc);
    // The three probes fall in separate areas: (2, 2) is in neither rectangle, (15, 15) is in the
    // blue one from PaintProc, and (45, 10) is in the red one drawn before the grab, which must
    // survive the painting.
    QImage shot = plat::WidgetOf(h)->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(216, 216, 216)) << "class background";
    EXPECT_EQ(shot.pixelColor(15, 15), QColor(0, 0, 255)) << "WM_PAINT";
    EXPECT_EQ(shot.pixelColor(45, 10), QColor(255, 0, 0)) << "GetDC drawing";
    std::string png = plat::MachinePath("shots") + "/paint.png";
    ASSERT_TRUE(plat::GrabWindowToPng(h, png));
    EXPECT_EQ(QImage(QString::fromStdString(png)).pixelColor(15, 15), QColor(0, 0, 255));
    // A link at the picture's path (KEVLON_SHOT_PNG names any path) is replaced, not followed.
    const std::string victim = plat::MachinePath("elsewhere") + "/victim";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // link is made and the picture is written.
    std::ofstream(victim) << "not yours";
    std::filesystem::create_symlink(victim, plat::MachinePath("shots") + "/linked.png");
    ASSERT_TRUE(plat::GrabWindowToPng(h, plat::MachinePath("shots") + "/linked.png"));
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not yours");
    DestroyWindow(h);
}

// Raised by ClientDcPaintProc on every WM_PAINT; the test compares two readings of it.
int g_clientDcPaints = 0;

// Paints through GetDC, not BeginPaint, then validates (as the start-up indicator does).
LRESULT ClientDcPaintProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_PAINT) {
        ++g_clientDcPaints;
        HDC dc = GetDC(h);
        RECT r{0, 0, 30, 20};
        HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
        FillRect(dc, &r, b);
        DeleteObject(b);
        ReleaseDC(h, dc);
        // Without BeginPaint nothing else here clears the update region, and WM_PAINT would keep
        // coming.
        ValidateRect(h, nullptr);
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

TEST_F(Gdi, ClientDcDrawingInItsOwnPaintShowsAndAsksForNoFurtherPaint) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = ClientDcPaintProc;
    wc.lpszClassName = "KevClientDcPaintWnd";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "KevClientDcPaintWnd", "paint", WS_POPUP | WS_VISIBLE, 0, 0, 30, 20,
                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(h);
    // These rounds let the paints caused by showing the window finish, so the count taken next is
    // a steady baseline for the twenty rounds after it.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        plat::PumpPendingMessages();
    }
    const int settled = g_clientDcPaints;
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        plat::PumpPendingMessages();
    }
    EXPECT_EQ(g_clientDcPaints, settled) << "each paint asked for another";
    EXPECT_EQ(plat::WidgetOf(h)->grab().toImage().pixelColor(5, 5), QColor(0, 128, 0));
    DestroyWindow(h);
}

TEST_F(Gdi, Regions) {
    CRgn a, b, c;
    a.CreateRectRgn(0, 0, 10, 10);
    b.CreateRectRgn(5, 5, 15, 15);
    // CombineRgn writes into an existing region, so the target is first created empty.
    c.CreateRectRgn(0, 0, 0, 0);
    // The squares overlap in 5..10 on both axes, a single rectangle that holds (7, 7) but not (2,
    // 2). Their union is not a rectangle, yet its bounding box reaches 15.
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
    EXPECT_TRUE(c.PtInRegion(7, 7));
    EXPECT_FALSE(c.PtInRegion(2, 2));
    EXPECT_EQ(c.CombineRgn(&a, &b, RGN_OR), COMPLEXREGION);
    RECT box;
    GetRgnBox(c, &box);
    EXPECT_EQ(box.right, 15);
    EXPECT_EQ(c.CombineRgn(&a, &a, RGN_DIFF), NULLREGION);
}

} // namespace

namespace {

HBRUSH g_ctlBrush = nullptr;
// The static's DC arrives in wParam; text colour and background mode set on it apply to the
// label's own drawing, and the returned brush fills behind the text.
LRESULT CtlColorParent(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CTLCOLORSTATIC) {
        SetTextColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
        return reinterpret_cast<LRESULT>(g_ctlBrush);
    }
    return DefWindowProcA(h, m, w, l);
}

// A static asks its parent for its colours: a hollow brush lets the parent's background show
// and the text takes the DC's colour (transparent labels on a skin); a solid brush fills.
TEST_F(Gdi, StaticTakesItsColoursFromTheParent) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CtlColorParent;
    wc.lpszClassName = "KevSkinParent";
    wc.hbrBackground = CreateSolidBrush(RGB(0, 0, 128));
    RegisterClassA(&wc);
    HWND parent = CreateWindowExA(0, "KevSkinParent", "", WS_POPUP | WS_VISIBLE, 0, 0, 120, 40,
                                  nullptr, nullptr, nullptr, nullptr);
    HWND label = CreateWindowExA(0, "Static", "MMMMMMMM", WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0,
                                 120, 40, parent, reinterpret_cast<HMENU>(11), nullptr, nullptr);
    ASSERT_TRUE(label);
    // Counts exact matches only, so blended pixels at the edges of letters belong to neither
    // colour.
    auto count = [&](const QImage& img, QColor c) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += img.pixelColor(x, y) == c;
        return n;
    };
    g_ctlBrush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    QImage hollow = plat::WidgetOf(parent)->grab().toImage();
    // The label covers the whole 120 by 40 parent, so more than 2400 of 4800 pixels in the
    // parent's colour can only have come through the label.
    EXPECT_GT(count(hollow, QColor(0, 0, 128)), 120 * 40 / 2) << "the skin shows through";
    EXPECT_GT(count(hollow, QColor(255, 255, 255)), 0) << "white text";
    g_ctlBrush = CreateSolidBrush(RGB(200, 0, 0));
    // Changing the global does not tell the label anything; invalidating it makes it ask its
    // parent again and receive the solid brush.
    InvalidateRect(label, nullptr, TRUE);
    QImage solid = plat::WidgetOf(parent)->grab().toImage();
    EXPECT_GT(count(solid, QColor(200, 0, 0)), 120 * 40 / 2);
    DeleteObject(g_ctlBrush);
    DestroyWindow(parent);
}

} // namespace

namespace {

TEST_F(Gdi, ImageListScalesIconsAndDraws) {
    CImageList list;
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2));
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    CBitmap big;
    big.CreateCompatibleBitmap(&dc, 32, 32);
    CBitmap* old = dc.SelectObject(&big);
    dc.FillSolidRect(0, 0, 32, 32, RGB(0, 200, 0));
    // The bitmap is taken out of the DC before the image list reads it, since a bitmap should not
    // be selected anywhere while it is added.
    dc.SelectObject(old);
    EXPECT_EQ(ImageList_Add(list, big, nullptr), 0) << "a 32-wide strip holds two 16-wide images";
    EXPECT_EQ(list.GetImageCount(), 2);
    HICON icon = list.ExtractIcon(1);
    BITMAP bm{};
    GetObjectA(icon, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, 16);
    // The list was created with room for two images, so this third one also makes it grow; its
    // index is 2.
    EXPECT_EQ(list.Add(icon), 2);
    CBitmap target;
    target.CreateCompatibleBitmap(&dc, 20, 20);
    dc.SelectObject(&target);
    dc.FillSolidRect(0, 0, 20, 20, RGB(0, 0, 0));
    // A 16-pixel image drawn at (2, 2) covers 2 to 17, so (5, 5) turns green while (19, 19) keeps
    // the black fill.
    EXPECT_TRUE(list.Draw(dc, 2, CPoint(2, 2), ILD_NORMAL));
    EXPECT_EQ(dc.GetPixel(5, 5), RGB(0, 200, 0));
    EXPECT_EQ(dc.GetPixel(19, 19), RGB(0, 0, 0));
    dc.SelectObject(old);
    // ExtractIcon hands the caller an icon of its own, which has to be destroyed separately from
    // the list.
    DestroyIcon(icon);
    // The list holds indices 0 to 2, so drawing index 9 must report failure.
    EXPECT_FALSE(list.Draw(dc, 9, CPoint(0, 0), ILD_NORMAL));
}

} // namespace

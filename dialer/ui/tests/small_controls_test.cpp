// Small controls and skin painting: tray icon tip limit, transparent static colours,
// bitmaps from the module (present, missing, other type), DrawBitmap without leaks.
#include "kev/script_module_test.h"
#include "ui/SkinDraw.h"
#include "ui/SmallControls.h"
#include "ui/tests/ui_fixture.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

using uitest::UiTest;

// A 24-bit BMP file of w x h pixels of one colour.
void WriteBmp(const std::string& path, int w, int h, BYTE r, BYTE g, BYTE b) {
    // Each pixel row of a BMP is padded to a multiple of 4 bytes: 8 pixels take 24 bytes as they
    // are, while 5 would grow from 15 to 16.
    int row = (w * 3 + 3) & ~3;
    // The pixels start at 54, after a 14-byte file header and a 40-byte info header. The zero fill
    // covers the row padding and the header fields not set below, such as compression (none).
    std::vector<std::uint8_t> f(54 + row * h, 0);
    // Stores v with its low byte first, as BMP headers want, whatever the byte order of the host.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, static_cast<std::uint32_t>(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // BMP stores a pixel as blue, green, red. Rows run bottom up, which does not show in a
            // picture of one colour.
            f[54 + y * row + x * 3] = b;
            f[54 + y * row + x * 3 + 1] = g;
            f[54 + y * row + x * 3 + 2] = r;
        }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
}

// Serves the tests from a small resource module: red.bmp is written by PrepareFolder and named in
// kScript, so the two file names must agree. The tests rely on bitmap 352 being 8 x 6 and red, and
// on string 59.
class SmallControls : public kev::ScriptModuleTest<SmallControls> {
public:
    static constexpr const char* kTempPrefix = "kev-uism";
    static constexpr const char* kStem = "s";
    static constexpr const char* kScript =
        "352 BITMAP \"red.bmp\"\nSTRINGTABLE\nBEGIN\n 59 \"KIRO Linvera Dialer\"\nEND\n";
    static void PrepareFolder(const uitest::fs::path& dir) {
        WriteBmp((dir / "red.bmp").string(), 8, 6, 255, 0, 0);
    }

protected:
    // Loads by number look in the MFC resource handle, so it must point at the test module during
    // the test and be cleared again afterwards.
    void SetUp() override { AfxSetResourceHandle(module_); }
    void TearDown() override { AfxSetResourceHandle(nullptr); }
};

TEST_F(SmallControls, TrayTipIsCutAt127AndModifiesFollowTheIcon) {
    CWnd owner;
    owner.CreateEx(0, "#32770", "Kevlon", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
    CTrayIcon tray;
    // Longer than the tip can hold, so that the cut to 127 characters plus a terminator shows.
    std::string tip(200, 't');
    ASSERT_TRUE(tray.Create(&owner, WM_USER + 10, tip.c_str(), nullptr, 128));
    EXPECT_EQ(tray.m_nid.cbSize, 504u);
    auto state = plat::GetTrayIcon(owner.m_hWnd, 128);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->tip.size(), 127u);
    EXPECT_EQ(state->callbackMessage, static_cast<UINT>(WM_USER + 10));
    EXPECT_TRUE(tray.SetTooltipText(59u));
    // The icon is queried again because state was taken before the tip changed.
    EXPECT_EQ(plat::GetTrayIcon(owner.m_hWnd, 128)->tip, "KIRO Linvera Dialer");
    EXPECT_TRUE(tray.RemoveIcon());
    EXPECT_FALSE(plat::GetTrayIcon(owner.m_hWnd, 128).has_value());
    owner.DestroyWindow();
}

TEST_F(SmallControls, TransparentStaticHandsTheHollowBrush) {
    CStaticTrans st;
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    HBRUSH b = st.CtlColor(&dc, 0);
    // Stock objects are shared by the process, so comparing handles is enough to identify the
    // brush.
    EXPECT_EQ(b, static_cast<HBRUSH>(::GetStockObject(NULL_BRUSH)));
    EXPECT_EQ(dc.GetBkMode(), TRANSPARENT);
    EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 0));
    st.SetTextColor(RGB(255, 255, 255)); // the main window's status lines are white
    st.CtlColor(&dc, 0);
    EXPECT_EQ(dc.GetTextColor(), RGB(255, 255, 255));
    st.CtlColor(&dc, 0); // the stock brush is never deleted: still usable
    EXPECT_NE(::GetStockObject(NULL_BRUSH), nullptr);
}

TEST_F(SmallControls, BitmapPictureFromTheModule) {
    CBitmapPicture pic;
    EXPECT_TRUE(pic.LoadFromResource(352, "BMP"));
    EXPECT_EQ(pic.m_nWidth, 8);
    EXPECT_EQ(pic.m_nHeight, 6);
    // Loading into the object that already holds bitmap 352 shows that a failure also drops the
    // earlier picture.
    EXPECT_FALSE(pic.LoadFromResource(999, "BMP"));
    EXPECT_EQ(pic.GetSafeHandle(), nullptr) << "a failed load leaves no bitmap";

    // Created after the failed "BMP" load, so the single box counted below belongs to the "JPG"
    // load.
    plat::MessageBoxRecorder boxes;
    EXPECT_FALSE(pic.LoadFromResource(999, "JPG"));
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "FindResource() Failed\t");
    EXPECT_EQ(boxes.Calls()[0].caption, "CVozidaveBitmap Error");
}

TEST_F(SmallControls, DrawBitmapCopiesAndAMissingIdPaintsNothing) {
    CDC target;
    ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
    CBitmap canvas;
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&target, 20, 20));
    // The old bitmap is put back at the end, because a bitmap should not be destroyed while it is
    // selected into a DC.
    CBitmap* old = target.SelectObject(&canvas);
    CRect all(0, 0, 20, 20);
    target.FillSolidRect(&all, RGB(0, 0, 255));
    // Right and bottom edges are exclusive: pixels 2 to 5 turn red, so (3, 3) is inside and (10,
    // 10) keeps the blue fill.
    CRect dest(2, 2, 6, 6);
    // Repeating the call would pile up GDI objects if each draw kept its DC or bitmap.
    for (int i = 0; i < 200; ++i)
        DrawBitmap(&target, 352, dest, CPoint(0, 0), SRCCOPY);
    EXPECT_EQ(target.GetPixel(3, 3), RGB(255, 0, 0));
    EXPECT_EQ(target.GetPixel(10, 10), RGB(0, 0, 255));
    CRect other(10, 10, 14, 14);
    // The script has no bitmap 4711. Pixel (11, 11) lies inside the rectangle, so any painting
    // there would replace the blue.
    DrawBitmap(&target, 4711, other, CPoint(0, 0), SRCCOPY);
    EXPECT_EQ(target.GetPixel(11, 11), RGB(0, 0, 255));
    target.SelectObject(old);
}

} // namespace

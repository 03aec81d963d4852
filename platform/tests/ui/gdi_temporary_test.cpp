// Temporary GDI objects: the wrappers FromHandle makes for device contexts, objects and
// menus that nobody wrapped are given back once their handles are freed; so is the area of a
// deleted region.
#include "plat/ui/cwnd.h"
#include "plat/ui/gdi_classes.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"
#include "platform/src/ui/gdi_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(GdiTemporary, WrappersOfFreedHandlesAreGivenBack) {
    plat::EnsureUiApplication();
    HWND wnd = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(wnd, nullptr);
    // a device context and a brush that live through the rounds keep their wrappers
    HDC kept = ::GetDC(wnd);
    HBRUSH keptBrush = ::CreateSolidBrush(RGB(1, 2, 3));
    CDC* keptDc = CDC::FromHandle(kept);
    CBrush* keptWrap = CBrush::FromHandle(keptBrush);
    const std::size_t before = plat::ui::TemporaryWrapperCount();
    for (int i = 0; i < 2000; ++i) {
        HDC dc = ::GetDC(wnd);
        CDC* p = CDC::FromHandle(dc);
        ASSERT_EQ(p->GetSafeHdc(), dc);
        HBRUSH b = ::CreateSolidBrush(RGB(i % 256, 0, 0));
        ASSERT_EQ(CBrush::FromHandle(b)->GetSafeHandle(), b);
        ::DeleteObject(b);
        ::ReleaseDC(wnd, dc);
    }
    EXPECT_LT(plat::ui::TemporaryWrapperCount(), before + 300);
    EXPECT_EQ(CDC::FromHandle(kept), keptDc);
    EXPECT_EQ(CBrush::FromHandle(keptBrush), keptWrap);
    ::DeleteObject(keptBrush);
    ::ReleaseDC(wnd, kept);
    ::DestroyWindow(wnd);
}

// A popup menu loaded for each show, its submenu wrapped: the wrappers go with the menus.
TEST(GdiTemporary, WrappersOfDestroyedMenusAreGivenBack) {
    plat::EnsureUiApplication();
    HMENU kept = ::CreatePopupMenu();
    CMenu* keptWrap = CMenu::FromHandle(kept);
    const std::size_t before = plat::ui::TemporaryMenuCount();
    for (int i = 0; i < 2000; ++i) {
        HMENU bar = ::CreateMenu();
        HMENU sub = ::CreatePopupMenu();
        ASSERT_TRUE(::AppendMenuA(sub, MF_STRING, 100, "item"));
        ASSERT_TRUE(::AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "menu"));
        CMenu* p = CMenu::FromHandle(::GetSubMenu(bar, 0));
        ASSERT_EQ(p->GetSafeHmenu(), sub);
        ::DestroyMenu(bar);
    }
    EXPECT_LT(plat::ui::TemporaryMenuCount(), before + 300);
    EXPECT_EQ(CMenu::FromHandle(kept), keptWrap);
    EXPECT_EQ(keptWrap->GetSafeHmenu(), kept);
    ::DestroyMenu(kept);
}

// Regions made and deleted, and one given to a window: none stays behind.
TEST(GdiTemporary, DeletedRegionsLeaveNothing) {
    plat::EnsureUiApplication();
    const std::size_t regions = plat::ui::RegionCount();
    const std::size_t objects = plat::ui::GdiObjectCount();
    HRGN kept = ::CreateRectRgn(0, 0, 5, 5);
    for (int i = 0; i < 500; ++i) {
        HRGN a = ::CreateRectRgn(0, 0, 10 + i, 10);
        HRGN b = ::CreateEllipticRgn(0, 0, 20, 20);
        ASSERT_NE(::CombineRgn(a, a, b, RGN_OR), 0);
        ::DeleteObject(a);
        ::DeleteObject(b);
    }
    HWND wnd = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(wnd, nullptr);
    EXPECT_EQ(::SetWindowRgn(wnd, ::CreateRectRgn(0, 0, 30, 30), TRUE), 1);
    EXPECT_EQ(plat::ui::RegionCount(), regions + 1);
    EXPECT_EQ(plat::ui::GdiObjectCount(), objects + 1);
    RECT box{};
    EXPECT_EQ(::GetRgnBox(kept, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 5);
    ::DeleteObject(kept);
    EXPECT_EQ(plat::ui::RegionCount(), regions);
    ::DestroyWindow(wnd);
}

} // namespace

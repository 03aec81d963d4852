// Temporary GDI objects: the wrappers FromHandle makes for device contexts and objects that
// nobody wrapped are given back once their handles are freed.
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

} // namespace

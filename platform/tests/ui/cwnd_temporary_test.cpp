// Temporary window objects: the map of windows without an object of their own is pruned of
// gone windows without blocking the thread that looks one up.
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CWndTemporary, LookupsAfterManyGoneWindowsDoNotBlock) {
    plat::EnsureUiApplication();
    std::vector<HWND> windows;
    for (int i = 0; i < 300; ++i) {
        HWND h = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(CWnd::FromHandle(h), nullptr);
        windows.push_back(h);
    }
    for (HWND h : windows)
        ::DestroyWindow(h);
    // Past 256 temporary objects the gone ones are dropped on the next lookup.
    HWND live = ::CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    CWnd* p = CWnd::FromHandle(live);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetSafeHwnd(), live);
    ::DestroyWindow(live);
}

} // namespace

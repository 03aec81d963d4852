// The list view's header window is drawn by the list itself: asked for while the list's
// window is still hidden, it stays hidden when the window shows, and the top of the first row
// below the header takes the click.
#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

namespace {

TEST(ListViewHeader, AHeaderAskedForBeforeTheWindowShowsStaysHidden) {
    plat::EnsureUiApplication();
    ASSERT_TRUE(kev::RegisterTestClass("KevLvHeaderParent"));
    // Hidden while its controls are made, as a dialog during its initialisation.
    HWND parent = CreateWindowExA(0, "KevLvHeaderParent", "p", WS_POPUP, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    HWND lv = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 55, 380,
                              225, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(77)),
                              nullptr, nullptr);
    ASSERT_TRUE(lv);
    CListCtrl list;
    list.Attach(lv);
    list.InsertColumn(0, "Name", LVCFMT_LEFT, 200);
    list.InsertItem(0, "first");
    HWND header = list.GetHeaderCtrl()->GetSafeHwnd();
    ASSERT_TRUE(header);
    ShowWindow(parent, SW_SHOW);
    QCoreApplication::processEvents();

    EXPECT_FALSE(IsWindowVisible(header));
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    ASSERT_TRUE(list.GetItemRect(0, &row, LVIR_BOUNDS));
    // Just inside the first row's top, in the parent's points.
    QWidget* at = plat::WidgetOf(parent)->childAt(10 + 60, 55 + row.top + 2);
    ASSERT_NE(at, nullptr);
    EXPECT_NE(plat::WindowOfWidget(at), header);
    EXPECT_FALSE(plat::WidgetOf(header)->isVisible());
    list.Detach();
    DestroyWindow(parent);
}

} // namespace

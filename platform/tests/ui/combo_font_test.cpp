// A combo box given a font shows in it, at the height the font needs, and its drop-down
// list shows the same font, whether the font came before the combo was first shown or
// after.
#include "kev/parent_window.h"
#include "plat/ui/gdi.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QWidget>

namespace {

QComboBox* ComboOf(HWND h) {
    return plat::WidgetOf(h)->findChild<QComboBox*>();
}

HWND MakeCombo(HWND parent, int id) {
    HWND h = CreateWindowExA(0, "ComboBox", "", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 10,
                             10 + 60 * id, 150, 120, parent,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    for (const char* s : {"All", "Family", "Friends"})
        SendMessageA(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageA(h, CB_SETCURSEL, 0, 0);
    return h;
}

TEST(ComboFont, TheFontShowsInTheComboAndItsDropDown) {
    plat::EnsureUiApplication();
    ASSERT_TRUE(kev::RegisterTestClass("KevComboFontParent"));
    // Hidden while the controls are made and given their fonts, as a dialog is.
    HWND parent = CreateWindowExA(0, "KevComboFontParent", "p", WS_POPUP, 0, 0, 400, 300, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
    HFONT big = CreateFontA(-30, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0,
                            "Sans Serif");
    HFONT small = CreateFontA(-9, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0,
                              "Sans Serif");
    HWND plain = MakeCombo(parent, 0);
    HWND early = MakeCombo(parent, 1);
    HWND late = MakeCombo(parent, 2);
    SendMessageA(early, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    ShowWindow(parent, SW_SHOW);
    plat::PumpPendingMessages();
    SendMessageA(late, WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    plat::PumpPendingMessages();

    const int plainHeight = ComboOf(plain)->height();
    for (HWND h : {early, late}) {
        SCOPED_TRACE(h == early ? "font before the first show" : "font after it");
        QComboBox* q = ComboOf(h);
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->font().pixelSize(), 30);
        EXPECT_GT(q->height(), plainHeight + 10);
        EXPECT_EQ(q->height(), q->sizeHint().height());
        SendMessageA(h, CB_SHOWDROPDOWN, TRUE, 0);
        EXPECT_EQ(q->view()->font().pixelSize(), 30);
        SendMessageA(h, CB_SHOWDROPDOWN, FALSE, 0);
    }
    // A later font reaches the drop-down that is already built, and the combo's height.
    SendMessageA(early, WM_SETFONT, reinterpret_cast<WPARAM>(small), FALSE);
    plat::PumpPendingMessages();
    EXPECT_EQ(ComboOf(early)->view()->font().pixelSize(), 9);
    EXPECT_LT(ComboOf(early)->height(), ComboOf(late)->height());
    DestroyWindow(parent);
    DeleteObject(big);
    DeleteObject(small);
}

} // namespace

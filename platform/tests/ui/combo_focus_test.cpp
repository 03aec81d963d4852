// A combo box that takes the keyboard focus (a click on it, its list dropped) is the focus
// window: keys then meant for it are not taken as keys of the control that had the focus
// before.
#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QWidget>

namespace {

TEST(ComboFocus, TheComboTakingTheFocusIsTheFocusWindow) {
    HWND parent = kev::CreateParentWindow("KevComboFocusParent");
    ASSERT_TRUE(parent);
    HWND edit =
        CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 20, parent,
                        reinterpret_cast<HMENU>(static_cast<intptr_t>(1)), nullptr, nullptr);
    for (DWORD kind : {static_cast<DWORD>(CBS_DROPDOWNLIST), static_cast<DWORD>(CBS_DROPDOWN)}) {
        SCOPED_TRACE(kind);
        HWND combo = CreateWindowExA(
            0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | kind, 10, 40, 100, 120, parent,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(2)), nullptr, nullptr);
        ASSERT_TRUE(combo);
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("All"));
        SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("Family"));
        SetFocus(edit);
        ASSERT_EQ(GetFocus(), edit);
        // The toolkit moves the focus into the combo, as a click on it does.
        auto* q = plat::WidgetOf(combo)->findChild<QComboBox*>();
        ASSERT_NE(q, nullptr);
        QWidget* target = q->lineEdit() ? static_cast<QWidget*>(q->lineEdit()) : q;
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(target, &in);
        EXPECT_EQ(GetFocus(), combo);
        DestroyWindow(combo);
    }
    DestroyWindow(parent);
}

} // namespace

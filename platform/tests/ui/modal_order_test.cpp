// The order of modal windows: a modal box stays above every window it blocks, a topmost one
// included, and a window that shows disabled while a modal dialog runs opens behind it; a
// box is found and closed as a window of the dialog class with its caption.
#include "kev/script_module.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

const char* kScript = R"(
1 DIALOGEX 10, 10, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Modal"
BEGIN
    PUSHBUTTON      "Close",2,20,20,50,14
END
)";

class ModalOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "KevOrderWnd";
        RegisterClassA(&wc);
    }
    HWND Top(const char* title, DWORD ex = 0, HWND owner = nullptr) {
        HWND h = CreateWindowExA(ex, "KevOrderWnd", title, WS_POPUP | WS_CAPTION, 20, 20, 100, 80,
                                 owner, nullptr, nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
    }
    static std::vector<HWND> ZOrder() {
        std::vector<HWND> v;
        EnumWindows(
            [](HWND h, LPARAM lp) -> BOOL {
                reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&v));
        return v;
    }
    static bool Above(HWND a, HWND b) {
        auto v = ZOrder();
        auto ia = std::find(v.begin(), v.end(), a), ib = std::find(v.begin(), v.end(), b);
        return ia != v.end() && ib != v.end() && ia < ib;
    }
    static QMessageBox* OpenBox() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
        return nullptr;
    }
    static bool StaysOnTop(QWidget* w) {
        return (w->windowFlags() & Qt::WindowStaysOnTopHint) ||
               (w->windowHandle() && (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint));
    }
    std::vector<HWND> made_;
};

// A window that shows while a modal dialog disables its owner goes behind the dialog.
TEST_F(ModalOrder, DisabledWindowShownDuringAModalDialogOpensBehindIt) {
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND owner = Top("owner");
    ShowWindow(owner, SW_SHOW);
    HWND dlg = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), owner, true);
    ASSERT_NE(dlg, nullptr);
    HWND late = nullptr;
    bool lateAbove = true, dlgAboveLate = false;
    QTimer::singleShot(0, [&] {
        late = Top("late", 0, owner);
        EnableWindow(late, FALSE); // opened disabled, as a window not in front is
        ShowWindow(late, SW_SHOW);
        lateAbove = Above(late, dlg);
        dlgAboveLate = Above(dlg, late);
        EndDialog(dlg, IDCANCEL);
    });
    plat::RunModalLoop(dlg, owner, nullptr);
    EXPECT_FALSE(lateAbove);
    EXPECT_TRUE(dlgAboveLate);

    // Disabled once shown, it goes behind the modal dialog too.
    HWND dlg2 = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), owner, true);
    ASSERT_NE(dlg2, nullptr);
    bool dlg2Above = false;
    QTimer::singleShot(0, [&] {
        EnableWindow(late, TRUE);
        ShowWindow(late, SW_SHOW); // in front while enabled
        EnableWindow(late, FALSE);
        dlg2Above = Above(dlg2, late);
        EndDialog(dlg2, IDCANCEL);
    });
    plat::RunModalLoop(dlg2, owner, nullptr);
    EXPECT_TRUE(dlg2Above);
    FreeLibrary(module);
}

// A box blocks every window: above a topmost window shown before it, and above one that
// shows while it is open.
TEST_F(ModalOrder, BoxStaysAboveTopmostWindowsShownBeforeOrDuringIt) {
    HWND popup = Top("popup", WS_EX_TOPMOST);
    ShowWindow(popup, SW_SHOWNA);
    bool onTop = false;
    QTimer::singleShot(0, [&] {
        if (QMessageBox* box = OpenBox()) {
            onTop = StaysOnTop(box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    EXPECT_EQ(MessageBoxA(nullptr, "before", "Kevlon", MB_OK), IDOK);
    EXPECT_TRUE(onTop) << "a topmost window was up when the box opened";
    ShowWindow(popup, SW_HIDE);

    bool plainBefore = true, onTopAfter = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = OpenBox();
        if (!box) return;
        plainBefore = StaysOnTop(box);
        ShowWindow(popup, SW_SHOWNA); // a new message arrives
        onTopAfter = StaysOnTop(box);
        box->button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(MessageBoxA(nullptr, "during", "Kevlon", MB_OK), IDOK);
    EXPECT_FALSE(plainBefore);
    EXPECT_TRUE(onTopAfter);
}

// Only the modal window waiting for an answer goes above a topmost window that shows; the
// modal dialogs it disables (the program's main dialog among them) are left as they are, or
// they would stay above every window opened later.
TEST_F(ModalOrder, OnlyTheInnermostModalGoesAboveATopmostWindow) {
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND popup = Top("popup", WS_EX_TOPMOST);
    HWND outer = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), nullptr, true);
    ASSERT_NE(outer, nullptr);
    HWND inner = nullptr;
    bool boxOnTop = false, innerOnTop = false, outerOnTop = true, innerLater = false,
         outerLater = true;
    QTimer::singleShot(0, [&] {
        inner = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), outer, true);
        if (!inner) return EndDialog(outer, IDCANCEL), void();
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                QMessageBox* box = OpenBox();
                if (!box) return;
                ShowWindow(popup, SW_SHOWNA); // a message arrives over the box
                boxOnTop = StaysOnTop(box);
                innerOnTop = StaysOnTop(plat::WidgetOf(inner));
                outerOnTop = StaysOnTop(plat::WidgetOf(outer));
                box->button(QMessageBox::Ok)->click();
            });
            MessageBoxA(inner, "no match", "Kevlon", MB_OK);
            // Again with no box: the popup, disabled, shows while the inner dialog runs.
            ShowWindow(popup, SW_HIDE);
            EnableWindow(popup, FALSE);
            ShowWindow(popup, SW_SHOWNA);
            innerLater = StaysOnTop(plat::WidgetOf(inner));
            outerLater = StaysOnTop(plat::WidgetOf(outer));
            EndDialog(inner, IDCANCEL);
        });
        plat::RunModalLoop(inner, outer, nullptr);
        EndDialog(outer, IDCANCEL);
    });
    plat::RunModalLoop(outer, nullptr, nullptr);
    EXPECT_TRUE(boxOnTop);
    EXPECT_FALSE(innerOnTop);
    EXPECT_FALSE(outerOnTop);
    EXPECT_TRUE(innerLater);
    EXPECT_FALSE(outerLater);
    FreeLibrary(module);
}

// A box is a window of the dialog class with its caption; WM_CLOSE closes it as its close
// button does.
TEST_F(ModalOrder, BoxIsADialogClassWindowThatWmCloseCloses) {
    HWND found = nullptr;
    QTimer::singleShot(0, [&] {
        found = FindWindowA("#32770", "Kevlon box");
        if (found) SendMessageA(found, WM_CLOSE, 0, 0);
        if (QMessageBox* box = OpenBox()) box->button(QMessageBox::Ok)->click(); // not closed
    });
    EXPECT_EQ(MessageBoxA(nullptr, "close me", "Kevlon box", MB_OKCANCEL), IDCANCEL);
    EXPECT_NE(found, nullptr);
    EXPECT_FALSE(IsWindow(found)) << "gone with its box";
}

} // namespace

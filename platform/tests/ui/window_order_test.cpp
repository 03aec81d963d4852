// The window order's rules as a table over the model, and the same rules held by real windows:
// a box over a modal dialog belongs to that dialog, and an above state ends with its cause.
#include "platform/src/ui/window_order.h"

#include "kev/script_module.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::ui::OrderNode;

HWND H(int n) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000 + n));
}

// Main window 1 (the program's main dialog, modal 1), popup 2 (topmost), and what a case adds.
struct Case {
    const char* name;
    std::vector<OrderNode> extra;
    std::vector<int> above;                     // windows with the above state
    HWND inner;                                 // innermost enabled modal window
    std::vector<std::pair<int, int>> transient; // window, the one it stays above
};

OrderNode Node(int n, int owner, int modal = 0, bool visible = true, bool enabled = true,
               bool topmost = false, bool box = false) {
    OrderNode o;
    o.hwnd = H(n);
    o.owner = owner ? H(owner) : nullptr;
    o.modal = modal;
    o.visible = visible;
    o.enabled = enabled;
    o.topmost = topmost;
    o.box = box;
    return o;
}

TEST(WindowOrderRules, Table) {
    const OrderNode mainDlg = Node(1, 0, 1);
    const OrderNode popupUp = Node(2, 1, 0, true, true, true);
    const OrderNode popupGone = Node(2, 1, 0, false, true, true);
    const Case cases[] = {
        {"main alone: nothing above, nothing waits", {popupGone}, {}, nullptr, {{2, 1}}},
        {"the popup is above by its own setting", {popupUp}, {2}, nullptr, {{2, 1}}},
        {"a dialog over the main window stays above it",
         {popupGone, Node(3, 1, 2)},
         {},
         H(3),
         {{3, 1}}},
        {"a box made while the popup is up is above it",
         {popupUp, Node(3, 1, 2, true, true, false, true)},
         {2, 3},
         H(3),
         {{3, 1}}},
        {"the popup gone, the box is above no more",
         {popupGone, Node(3, 1, 2, true, true, false, true)},
         {},
         H(3),
         {}},
        {"only the innermost modal goes above: a box over a dialog",
         {popupUp, Node(3, 1, 2, true, false), Node(4, 3, 3, true, true, false, true)},
         {2, 4},
         H(4),
         {{4, 3}, {3, 1}}},
        {"a dialog opened disabled behind another waits for nothing",
         {popupUp, Node(3, 1, 2), Node(4, 1, 3, true, false)},
         {2, 3},
         H(3),
         {{4, 1}}},
        {"the main window's own setting lifts what it owns",
         {Node(1, 0, 1, true, true, true), Node(3, 1, 0)},
         {1, 3},
         nullptr,
         {{3, 1}}},
        {"a window owned by the popup is above with it",
         {popupUp, Node(3, 2, 2)},
         {2, 3},
         H(3),
         {{3, 2}}},
        {"a tooltip lifts nothing",
         {[] {
              OrderNode t = Node(5, 0, 0, true, true, true);
              t.tool = true;
              return t;
          }(),
          Node(3, 1, 2)},
         {5},
         H(3),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<OrderNode> nodes{mainDlg};
        for (const OrderNode& n : c.extra) {
            if (n.hwnd == H(1))
                nodes[0] = n;
            else
                nodes.push_back(n);
        }
        const auto places = plat::ui::ArrangeOrder(nodes);
        ASSERT_EQ(places.size(), nodes.size()) << c.name;
        std::vector<int> above;
        for (const auto& p : places)
            if (p.above)
                above.push_back(
                    static_cast<int>(reinterpret_cast<std::uintptr_t>(p.hwnd) - 0x1000));
        std::sort(above.begin(), above.end());
        EXPECT_EQ(above, c.above) << c.name;
        EXPECT_EQ(plat::ui::InnermostEnabledModal(nodes), c.inner) << c.name;
        for (auto [w, o] : c.transient) {
            for (const auto& p : places) {
                if (p.hwnd != H(w)) continue;
                EXPECT_EQ(p.transientFor, H(o)) << c.name;
            }
        }
    }
}

// A modal window lifted over topmost windows rises only with its owner on the desktop: the
// windows it was lifted over are the ones sent down, and only they.
TEST(WindowOrderRules, WhatALiftedModalWindowRisesOver) {
    const OrderNode mainDlg = Node(1, 0, 1);
    const OrderNode popupUp = Node(2, 1, 0, true, true, true);
    const OrderNode box = Node(3, 1, 2, true, true, false, true);
    OrderNode tip = Node(5, 0, 0, true, true, true);
    tip.tool = true;
    const struct {
        const char* name;
        std::vector<OrderNode> nodes;
        std::vector<int> yields;
    } cases[] = {
        {"a box under the popup: the popup goes down", {mainDlg, popupUp, box}, {2}},
        {"every topmost window not its own goes down",
         {mainDlg, popupUp, box, Node(6, 0, 0, true, true, true)},
         {2, 6}},
        {"the box's own topmost window stays over it",
         {mainDlg, popupUp, box, Node(6, 3, 0, true, true, true)},
         {2}},
        {"a box owned by the popup: its owner is under it already",
         {mainDlg, popupUp, Node(3, 2, 2, true, true, false, true)},
         {}},
        {"nothing topmost up: nothing goes down",
         {mainDlg, Node(2, 1, 0, false, true, true), box},
         {}},
        {"a tooltip lifts nothing and stays", {mainDlg, tip, box}, {}},
        {"nothing waits: the popup stays", {mainDlg, popupUp}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> yields;
        for (const auto& p : plat::ui::ArrangeOrder(c.nodes))
            if (p.yields)
                yields.push_back(
                    static_cast<int>(reinterpret_cast<std::uintptr_t>(p.hwnd) - 0x1000));
        EXPECT_EQ(yields, c.yields) << c.name;
    }
}

TEST(WindowOrderRules, ABoxBelongsToTheModalWindowThatDisablesItsOwner) {
    const std::vector<OrderNode> nodes{Node(1, 0, 1, true, false), Node(3, 1, 2, true, false),
                                       Node(4, 3, 3), Node(5, 0)};
    EXPECT_EQ(plat::ui::ModalOwnerAmong(nodes, H(3)), H(4)) << "the viewer over the box";
    EXPECT_EQ(plat::ui::ModalOwnerAmong(nodes, H(1)), H(4)) << "the innermost of the chain";
    EXPECT_EQ(plat::ui::ModalOwnerAmong(nodes, H(4)), H(4)) << "an enabled owner stays";
    EXPECT_EQ(plat::ui::ModalOwnerAmong(nodes, H(5)), H(5));
}

const char* kScript = R"(
1 DIALOGEX 10, 10, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Modal"
BEGIN
    PUSHBUTTON      "Close",2,20,20,50,14
END
)";

QMessageBox* OpenBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
    return nullptr;
}

bool StaysOnTop(QWidget* w) {
    return w && ((w->windowFlags() & Qt::WindowStaysOnTopHint) ||
                 (w->windowHandle() && (w->windowHandle()->flags() & Qt::WindowStaysOnTopHint)));
}

class WindowOrder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = "KevOrderRuleWnd";
        RegisterClassA(&wc);
    }
    HWND Top(const char* title, DWORD ex = 0, HWND owner = nullptr) {
        HWND h = CreateWindowExA(ex, "KevOrderRuleWnd", title, WS_POPUP | WS_CAPTION, 20, 20, 100,
                                 80, owner, nullptr, nullptr, nullptr);
        made_.push_back(h);
        return h;
    }
    void TearDown() override {
        for (HWND h : made_)
            if (IsWindow(h)) DestroyWindow(h);
    }
    std::vector<HWND> made_;
};

// A box whose owner is disabled by a running dialog belongs to that dialog: it disables the
// dialog, stays above it, and gives the enable back to it, not to the owner.
TEST_F(WindowOrder, ABoxOverAModalDialogGivesTheEnableBackToIt) {
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND owner = Top("owner");
    ShowWindow(owner, SW_SHOW);
    HWND dlg = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), owner, true);
    ASSERT_NE(dlg, nullptr);
    bool dlgDuringBox = true, ownerAfter = true, dlgAfter = false, transient = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            dlgDuringBox = IsWindowEnabled(dlg) != FALSE;
            QMessageBox* box = OpenBox();
            QWidget* df = plat::WidgetOf(dlg);
            transient = box && df && box->windowHandle() &&
                        box->windowHandle()->transientParent() == df->windowHandle();
            if (box) box->button(QMessageBox::Cancel)->click();
        });
        MessageBoxA(owner, "Delete?", "Kevlon", MB_OKCANCEL); // the owner, disabled
        ownerAfter = IsWindowEnabled(owner) != FALSE;
        dlgAfter = IsWindowEnabled(dlg) != FALSE;
        EndDialog(dlg, IDCANCEL);
    });
    plat::RunModalLoop(dlg, owner, nullptr);
    EXPECT_FALSE(dlgDuringBox);
    EXPECT_TRUE(transient);
    EXPECT_FALSE(ownerAfter) << "the dialog still runs over its owner";
    EXPECT_TRUE(dlgAfter);
    EXPECT_TRUE(IsWindowEnabled(owner));
    FreeLibrary(module);
}

// An above state lasts as long as its cause: the box over a popup loses it when the popup
// goes, and no window keeps it after the box.
TEST_F(WindowOrder, AnAboveStateEndsWithItsCause) {
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND popup = Top("popup", WS_EX_TOPMOST);
    HWND mainDlg = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), nullptr, true);
    ASSERT_NE(mainDlg, nullptr);
    bool withPopup = false, afterPopup = true, mainDuring = true;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QMessageBox* box = OpenBox();
            if (!box) return;
            ShowWindow(popup, SW_SHOWNA); // a message arrives
            withPopup = StaysOnTop(box);
            mainDuring = StaysOnTop(plat::WidgetOf(mainDlg));
            ShowWindow(popup, SW_HIDE);
            afterPopup = StaysOnTop(box);
            ShowWindow(popup, SW_SHOWNA);
            box->button(QMessageBox::Ok)->click();
        });
        MessageBoxA(mainDlg, "summary", "Kevlon", MB_OK);
        EndDialog(mainDlg, IDCANCEL);
    });
    plat::RunModalLoop(mainDlg, nullptr, nullptr);
    EXPECT_TRUE(withPopup);
    EXPECT_FALSE(afterPopup);
    EXPECT_FALSE(mainDuring);
    EXPECT_FALSE(StaysOnTop(plat::WidgetOf(mainDlg))) << "the main window keeps no above state";
    EXPECT_TRUE(StaysOnTop(plat::WidgetOf(popup))) << "its own setting";
    SetWindowPos(popup, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(StaysOnTop(plat::WidgetOf(popup)));
    DestroyWindow(mainDlg);
    FreeLibrary(module);
}

// The desktop minimises a box with its owner; the owner then hides to the tray. The box the
// program waits on comes back on its own, where the user can answer it.
TEST_F(WindowOrder, ABoxOverAnOwnerHiddenToTheTrayStaysOnTheDesktop) {
    HWND owner = Top("main");
    ShowWindow(owner, SW_SHOW);
    bool minimisedAfter = true, answered = false;
    QTimer::singleShot(0, [&] {
        QMessageBox* box = OpenBox();
        if (!box) return;
        plat::WidgetOf(owner)->showMinimized();
        box->showMinimized();
        ShowWindow(owner, SW_HIDE); // the main window goes to the tray when minimised
        QTimer::singleShot(0, [&, box] {
            QTimer::singleShot(0, [&, box] {
                minimisedAfter = box->isMinimized();
                answered = true;
                box->button(QMessageBox::Cancel)->click();
            });
        });
    });
    EXPECT_EQ(MessageBoxA(owner, "Import?", "Kevlon", MB_OKCANCEL), IDCANCEL);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(minimisedAfter);
}

// Counts the raises of a window's face.
class RaiseCount : public QObject {
public:
    int raises = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ZOrderChange) ++raises;
        return false;
    }
};

// An X button press on a window, as the desktop delivers it.
void DesktopPress(QWidget* face) {
    unsigned char ev[32] = {4};
    const auto xid = static_cast<std::uint32_t>(face->windowHandle()->winId());
    std::memcpy(ev + 12, &xid, sizeof xid);
    qintptr result = 0;
    QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", ev, &result);
}

void Press(QWidget* face) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(face->mapToGlobal(QPoint(5, 5))),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(face, &e);
}

void Activate(QWidget* face) {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(face, &e);
}

// The desktop raises a window that waits for a modal one at a press or an activation (a
// click however short, on its body or its band); the waiting window comes back above it at
// once and keeps the keyboard. The window waiting is a box (which the toolkit blocks every
// other window for) or a dialog that disabled its owner.
TEST_F(WindowOrder, APressOnAWaitingWindowBringsTheModalWindowBack) {
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND owner = Top("main");
    ShowWindow(owner, SW_SHOW);
    HWND popup = Top("popup", WS_EX_TOPMOST, owner);
    ShowWindow(popup, SW_SHOWNA);
    HWND behind = Top("behind", 0, owner); // opened disabled, waiting for nothing
    EnableWindow(behind, FALSE);
    ShowWindow(behind, SW_SHOWNA);

    // A box over the main window, the popup arrived under it: presses on the popup and on
    // the main window.
    for (HWND pressed : {popup, owner}) {
        SCOPED_TRACE(pressed == popup ? "box, popup pressed" : "box, main window pressed");
        int raises = -1;
        QTimer::singleShot(0, [&] {
            QMessageBox* box = OpenBox();
            if (!box) return;
            // What the box's showing left to do is done first.
            QCoreApplication::sendPostedEvents(nullptr, 0);
            plat::PumpPendingMessages();
            RaiseCount count;
            box->installEventFilter(&count);
            DesktopPress(plat::WidgetOf(pressed));
            QCoreApplication::sendPostedEvents(nullptr, 0);
            plat::PumpPendingMessages();
            raises = count.raises;
            box->removeEventFilter(&count);
            box->button(QMessageBox::Cancel)->click();
        });
        MessageBoxA(owner, "Quit?", "Kevlon", MB_OKCANCEL);
        EXPECT_GE(raises, 1);
    }

    // A dialog disabling the main window: a press on it, and an activation of it or of the
    // window opened disabled behind the dialog.
    struct Step {
        const char* name;
        HWND target;
        bool press;
    };
    const Step steps[] = {{"main window pressed", owner, true},
                          {"main window activated", owner, false},
                          {"window behind activated", behind, false}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.name);
        HWND dlg = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), owner, true);
        ASSERT_NE(dlg, nullptr);
        int raises = -1;
        HWND active = nullptr;
        QTimer::singleShot(0, [&] {
            QWidget* df = plat::WidgetOf(dlg);
            RaiseCount count;
            df->installEventFilter(&count);
            if (st.press)
                Press(plat::WidgetOf(st.target));
            else
                Activate(plat::WidgetOf(st.target));
            plat::PumpPendingMessages();
            raises = count.raises;
            active = GetActiveWindow();
            df->removeEventFilter(&count);
            EndDialog(dlg, IDCANCEL);
        });
        plat::RunModalLoop(dlg, owner, nullptr);
        EXPECT_GE(raises, 1);
        EXPECT_EQ(active, dlg);
    }
    FreeLibrary(module);
}

} // namespace

// Tab control: items, silent TCM_SETCURSEL, user changes offered (TCN_SELCHANGING, which the
// parent may refuse) and reported (TCN_SELCHANGE), keyboard switching, geometry, presses
// delivered as WM_LBUTTONDOWN whose default handling selects the tab.
#include "kev/click_tab.h"
#include "kev/parent_window.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>

#include <vector>

namespace {

struct TabNote {
    UINT code;
    int selAtTime;
};
std::vector<TabNote> g_tabNotes;
bool g_refuse = false;

LRESULT CALLBACK TabParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(l);
        if (n->code == TCN_SELCHANGING || n->code == TCN_SELCHANGE) {
            g_tabNotes.push_back(
                {n->code, static_cast<int>(SendMessageA(n->hwndFrom, TCM_GETCURSEL, 0, 0))});
            if (n->code == TCN_SELCHANGING) return g_refuse ? TRUE : FALSE;
        }
        return 0;
    }
    return DefWindowProcA(h, m, w, l);
}

class Tab : public ::testing::Test {
protected:
    void SetUp() override {
        g_tabNotes.clear();
        g_refuse = false;
        parent_ = kev::CreateParentWindow("KevTabParent", TabParentProc);
        ASSERT_TRUE(parent_);
        HWND h = CreateWindowExA(
            0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 380, 200, parent_,
            reinterpret_cast<HMENU>(static_cast<intptr_t>(5)), nullptr, nullptr);
        ASSERT_TRUE(h);
        tab_.Attach(h);
        for (const char* t : {"Inbox", "Sent", "Drafts"})
            tab_.InsertItem(tab_.GetItemCount(), t);
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        tab_.Detach();
        if (IsWindow(parent_)) DestroyWindow(parent_);
        plat::PumpPendingMessages();
    }
    QTabBar* Bar() { return plat::WidgetOf(tab_.m_hWnd)->findChild<QTabBar*>(); }
    void ClickTab(int i) { ASSERT_TRUE(kev::ClickTab(tab_.m_hWnd, i)); }
    HWND parent_ = nullptr;
    CTabCtrl tab_;
};

TEST_F(Tab, ItemsAndSilentSetCurSel) {
    EXPECT_EQ(tab_.GetItemCount(), 3);
    EXPECT_EQ(tab_.GetCurSel(), 0);
    EXPECT_EQ(tab_.SetCurSel(2), 0);
    EXPECT_EQ(tab_.GetCurSel(), 2);
    EXPECT_EQ(Bar()->currentIndex(), 2);
    EXPECT_EQ(tab_.SetCurSel(7), -1);
    EXPECT_EQ(tab_.GetCurSel(), 2);
    EXPECT_TRUE(g_tabNotes.empty());

    char buf[16];
    TCITEMA it{};
    it.mask = TCIF_TEXT | TCIF_PARAM;
    it.pszText = buf;
    it.cchTextMax = sizeof buf;
    ASSERT_TRUE(tab_.GetItem(1, &it));
    EXPECT_STREQ(buf, "Sent");
    // Deleting before the selection keeps the same tab selected.
    EXPECT_TRUE(tab_.DeleteItem(0));
    EXPECT_EQ(tab_.GetCurSel(), 1);
    EXPECT_FALSE(tab_.DeleteItem(5));
    EXPECT_EQ(tab_.InsertItem(0, "Contacts"), 0);
    EXPECT_EQ(tab_.GetCurSel(), 2);

    RECT r{};
    ASSERT_TRUE(tab_.GetItemRect(0, &r));
    EXPECT_GT(r.right, r.left);
    EXPECT_GT(r.bottom, r.top);
    EXPECT_FALSE(tab_.GetItemRect(9, &r));
    RECT area{0, 0, 380, 200};
    tab_.AdjustRect(FALSE, &area);
    EXPECT_GT(area.top, 0);
    EXPECT_LT(area.bottom, 200);
    tab_.AdjustRect(TRUE, &area);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.right, 380);
    EXPECT_EQ(area.bottom, 200);
}

TEST_F(Tab, UserChangeIsOfferedThenReportedAndCanBeRefused) {
    ClickTab(1);
    ASSERT_EQ(g_tabNotes.size(), 2u);
    EXPECT_EQ(g_tabNotes[0].code, TCN_SELCHANGING);
    EXPECT_EQ(g_tabNotes[0].selAtTime, 0); // still the old tab while being asked
    EXPECT_EQ(g_tabNotes[1].code, TCN_SELCHANGE);
    EXPECT_EQ(g_tabNotes[1].selAtTime, 1);
    EXPECT_EQ(tab_.GetCurSel(), 1);

    g_tabNotes.clear();
    g_refuse = true;
    ClickTab(2);
    ASSERT_EQ(g_tabNotes.size(), 1u);
    EXPECT_EQ(g_tabNotes[0].code, TCN_SELCHANGING);
    EXPECT_EQ(tab_.GetCurSel(), 1);
    EXPECT_EQ(Bar()->currentIndex(), 1);

    // Clicking the selected tab changes nothing.
    g_tabNotes.clear();
    g_refuse = false;
    ClickTab(1);
    EXPECT_TRUE(g_tabNotes.empty());
}

TEST_F(Tab, ArrowKeysSwitchTabs) {
    SendMessageA(tab_.m_hWnd, WM_KEYDOWN, VK_RIGHT, 0);
    EXPECT_EQ(tab_.GetCurSel(), 1);
    SendMessageA(tab_.m_hWnd, WM_KEYDOWN, VK_END, 0);
    EXPECT_EQ(tab_.GetCurSel(), 2);
    SendMessageA(tab_.m_hWnd, WM_KEYDOWN, VK_RIGHT, 0); // at the end: stays
    EXPECT_EQ(tab_.GetCurSel(), 2);
    SendMessageA(tab_.m_hWnd, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(tab_.GetCurSel(), 1);
    EXPECT_EQ(g_tabNotes.size(), 6u); // changing + change for each of the three moves
    // Typed keys reach the bar the same way.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    QCoreApplication::sendEvent(Bar(), &key);
    plat::PumpPendingMessages();
    EXPECT_EQ(tab_.GetCurSel(), 0);
}

// Made hidden with its tabs inserted before it shows (as from a dialog template): once
// shown, the tab row has its height and a press on a tab lands on it.
TEST_F(Tab, TabsInsertedWhileHiddenAreLaidOutWhenShown) {
    HWND host = CreateWindowExA(0, "KevTabParent", "h", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr,
                                nullptr, nullptr);
    HWND h = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE, 0, 0, 280, 150, host,
                             nullptr, nullptr, nullptr);
    CTabCtrl tab;
    tab.Attach(h);
    for (const char* t : {"One", "Two"})
        tab.InsertItem(tab.GetItemCount(), t);
    ShowWindow(host, SW_SHOW);
    plat::PumpPendingMessages();
    QTabBar* bar = plat::WidgetOf(h)->findChild<QTabBar*>();
    RECT r{};
    ASSERT_TRUE(tab.GetItemRect(1, &r));
    EXPECT_GE(bar->height(), r.bottom);
    SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(tab.GetCurSel(), 1);
    // Growing the control keeps the row across its width.
    SetWindowPos(h, nullptr, 0, 0, 290, 160, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bar->width(), 290);
    tab.Detach();
    DestroyWindow(host);
}

// A subclass of the control sees each press as WM_LBUTTONDOWN before the default handling,
// and the tab is selected (and is the focus tab) once that handling has run.
struct PressNote {
    int x, y;
    int selBefore, selAfter, focusAfter;
};
std::vector<PressNote> g_presses;
WNDPROC g_tabSuper = nullptr;

LRESULT CALLBACK TabSubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_LBUTTONDOWN) return CallWindowProcA(g_tabSuper, h, m, w, l);
    PressNote n{GET_X_LPARAM(l), GET_Y_LPARAM(l),
                static_cast<int>(SendMessageA(h, TCM_GETCURSEL, 0, 0)), 0, 0};
    LRESULT r = CallWindowProcA(g_tabSuper, h, m, w, l);
    n.selAfter = static_cast<int>(SendMessageA(h, TCM_GETCURSEL, 0, 0));
    n.focusAfter = static_cast<int>(SendMessageA(h, TCM_GETCURFOCUS, 0, 0));
    g_presses.push_back(n);
    return r;
}

TEST_F(Tab, PressReachesSubclassFirstAndDefaultHandlingSelectsTheTab) {
    g_presses.clear();
    g_tabSuper = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(tab_.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TabSubclassProc)));
    ClickTab(2);
    ASSERT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(g_presses[0].selBefore, 0);
    EXPECT_EQ(g_presses[0].selAfter, 2);
    EXPECT_EQ(g_presses[0].focusAfter, 2);
    // The press point is in the control's client coordinates: inside tab 2's item rectangle.
    RECT r{};
    ASSERT_TRUE(tab_.GetItemRect(2, &r));
    EXPECT_TRUE(CRect(r).PtInRect(POINT{g_presses[0].x, g_presses[0].y}))
        << g_presses[0].x << "," << g_presses[0].y;

    // A press sent by the program at the centre of an item rectangle selects that tab; a
    // press below the tab row changes nothing.
    ASSERT_TRUE(tab_.GetItemRect(1, &r));
    SendMessageA(tab_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON,
                 MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    EXPECT_EQ(tab_.GetCurSel(), 1);
    EXPECT_EQ(tab_.GetCurFocus(), 1);
    SendMessageA(tab_.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.left + 1, r.bottom + 40));
    EXPECT_EQ(tab_.GetCurSel(), 1);
    EXPECT_EQ(g_presses.size(), 3u);
    SetWindowLongPtrA(tab_.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_tabSuper));
}

} // namespace

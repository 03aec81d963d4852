// The main window as a user sees it: its picture, closing, the hidden service key, a second
// start, minimising to the tray.
#include "res/resource_shell.h"
#include "shell/ZendalApp.h"
#include "shell/tests/shell_fixture.h"

#include "engine/ComThread.h"
#include "plat/ui/app_class.h"
#include "plat/ui/menus.h"
#include "plat/ui/screenshot.h"

#include <QImage>
#include <QTimer>

namespace {

using shelltest::ShellTest;

class MainWindow : public ShellTest {
protected:
    void Key(UINT vk) {
        MSG msg{};
        msg.hwnd = dlg->m_hWnd;
        msg.message = WM_KEYDOWN;
        msg.wParam = vk;
        if (!dlg->PreTranslateMessage(&msg)) dlg->SendMessage(WM_KEYDOWN, vk, 0);
        plat::PumpPendingMessages();
    }
};

TEST_F(MainWindow, PictureShowsTheSkinSignalClockAndStatus) {
    StartReady();
    plat::PumpPendingMessages();
    auto dir = shelltest::BinDir().parent_path() / "screenshots";
    std::filesystem::create_directories(dir);
    auto path = (dir / "shell_main_ready.png").string();
    ASSERT_TRUE(plat::GrabWindowToPng(dlg->m_hWnd, path));
    QImage img(QString::fromStdString(path));
    ASSERT_EQ(img.width(), 220);
    ASSERT_EQ(img.height(), 314);
    // Title band of the skin, the dark display panel, five green bars of the signal.
    EXPECT_EQ(img.pixelColor(100, 3).rgb() & 0xFFFFFF, 0x344A70u);
    EXPECT_LT(img.pixelColor(100, 90).lightness(), 40);
    EXPECT_EQ(img.pixelColor(4 + 4 + 4 * 7 + 2, 33 + 16).green(), 220);
    // White status text somewhere on its line.
    bool white = false;
    for (int x = 10; x < 210 && !white; ++x)
        for (int y = 52; y < 70 && !white; ++y)
            white = img.pixelColor(x, y).lightness() > 200;
    EXPECT_TRUE(white);
}

// The initialisation keeps the dial-up service's statistics entry points beside the loaded
// library; the connection list in UTF-16 answers through its kept entry point.
TEST_F(MainWindow, InitialisationKeepsTheDialUpStatisticsEntryPoints) {
    StartReady();
    ASSERT_NE(g_hRasApi, nullptr);
    EXPECT_EQ(g_pfnRasGetConnectionStatistics, &RasGetConnectionStatistics);
    ASSERT_EQ(g_pfnRasEnumConnectionsW, &RasEnumConnectionsW);
    RASCONNW conn{};
    conn.dwSize = sizeof conn;
    DWORD cb = sizeof conn, n = 7;
    EXPECT_EQ(g_pfnRasEnumConnectionsW(&conn, &cb, &n), 0u);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(LoadRasEntryPoints(), TRUE); // again: the same library, nothing told
    for (const auto& c : boxes.Calls())
        EXPECT_NE(c.caption, "Internet Connection Status") << c.text;
}

TEST_F(MainWindow, EnterAndEscNeverCloseAndTheServiceKeyNeedsTheWholeSequence) {
    StartReady();
    int opened = 0;
    struct Case {
        const char* name;
        std::vector<UINT> keys;
        bool opens;
    };
    const std::vector<UINT> code = {'5', '8', '2', '6', '0', '4', '1', '7', '6', '3'};
    auto seq = [&](std::vector<UINT> before, std::vector<UINT> digits, std::vector<UINT> after) {
        before.insert(before.end(), digits.begin(), digits.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    std::vector<UINT> keypad;
    for (UINT d : code)
        keypad.push_back(VK_NUMPAD0 + (d - '0'));
    std::vector<UINT> eleven = code;
    eleven.push_back('1');
    const Case cases[] = {
        {"whole sequence", seq({VK_ESCAPE}, code, {VK_RETURN}), true},
        {"keypad digits", seq({VK_ESCAPE}, keypad, {VK_RETURN}), false},
        {"eleven digits", seq({VK_ESCAPE}, eleven, {VK_RETURN}), false},
        {"no Esc", seq({}, code, {VK_RETURN}), false},
        {"second Esc restarts", seq({VK_ESCAPE, '1', '2', VK_ESCAPE}, code, {VK_RETURN}), true},
        {"other keys between", seq({VK_ESCAPE, 'A'}, code, {VK_SHIFT, VK_RETURN}), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CString before = dlg->m_ServiceKey.Digits();
        int posted = 0;
        for (UINT k : c.keys)
            if (dlg->m_ServiceKey.OnKeyDown(k, g_Config.m_strServiceCode)) ++posted;
        EXPECT_EQ(posted, c.opens ? 1 : 0);
        opened += posted;
        (void)before;
    }
    // Through the window's filter: Esc and Enter reach it, the window stays and the
    // service dialog opens.
    shelltest::DialogDriver driver({{"Hidden Dialog", {}, IDCANCEL}});
    for (UINT k : seq({VK_ESCAPE}, code, {VK_RETURN}))
        Key(k);
    ASSERT_TRUE(PumpFor([&] { return driver.Done() == 1; }));
    EXPECT_TRUE(dlg->IsWindowVisible());
    EXPECT_EQ(dlg->m_bEnded, 0);
    EXPECT_EQ(opened, 3);
}

// Each command of the main window's buttons and menus opens its window over the main
// window; the main window is usable again once it closes.
TEST_F(MainWindow, EachCommandOpensItsWindow) {
    StartReady();
    std::vector<std::string> opened;
    QTimer closer;
    closer.setInterval(1);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        HWND w = ::GetActiveWindow();
        if (!w || w == dlg->m_hWnd || !::IsWindowVisible(w)) return;
        char title[256] = "";
        ::GetWindowTextA(w, title, sizeof title);
        opened.push_back(title);
        ::PostMessageA(w, WM_COMMAND, IDCANCEL, 0);
        ::PostMessageA(w, WM_CLOSE, 0, 0);
    });
    closer.start();
    const struct {
        const char* name;
        UINT command;
        const char* title;
    } commands[] = {
        {"address book", IDC_ZD_ADDRBOOK, "QLM_8620_ADDRESSBOOK"},
        {"settings button", IDC_ZD_SETTINGS, "Kevlon Settings"},
        {"received box", IDC_ZD_RECEIVED, "QLM_8620_MESSAGE_BOX"},
        {"sent box", IDC_ZD_SENT, "QLM_8620_MESSAGE_BOX"},
        {"add contact", ID_ZD_ADD_CONTACT, "Add Contact"},
        {"usage log", ID_ZD_INTERNET_LOG, "Internet Log"},
        {"version", ID_ZD_VERSION, ""}, // the version picture has no caption
        {"version (tray)", ID_ZD_VERSION2, ""},
        {"settings page", ID_ZD_SETTINGS_PAGE, "Kevlon Settings"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        opened.clear();
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), 0);
        plat::PumpPendingMessages();
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.front(), c.title);
        EXPECT_TRUE(dlg->IsWindowEnabled());
    }
}

// Choosing a connection profile in the main window's list makes it the one dialled and
// names it in the tray tip.
TEST_F(MainWindow, TheChosenProfileIsStoredAndNamedInTheTrayTip) {
    StartReady();
    ASSERT_EQ(dlg->m_DB.InsertNetworkConnProfile("Home", "#777", "a", "b"), 0);
    ASSERT_EQ(dlg->m_DB.InsertNetworkConnProfile("Work", "#778", "c", "d"), 0);
    ASSERT_EQ(dlg->m_DB.SetSelectedProfile("Home"), 0);
    dlg->UpdateProfileCombo();
    CString shown;
    dlg->m_cboProfile.GetWindowText(shown);
    EXPECT_EQ(std::string(shown), "Home");
    const int work = dlg->m_cboProfile.FindStringExact(-1, "Work");
    ASSERT_GE(work, 0);
    dlg->m_cboProfile.SetCurSel(work);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ZD_PROFILE, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(dlg->m_cboProfile.m_hWnd));
    CString selected;
    ASSERT_EQ(dlg->m_DB.GetSelectedProfile(selected), 0);
    EXPECT_EQ(std::string(selected), "Work");
    const std::string tip = dlg->m_TrayIcon.m_nid.szTip;
    EXPECT_EQ(tip.substr(tip.size() - 5), "\nWork");
}

TEST_F(MainWindow, ClosingAsksOnceAndSavesThePlace) {
    StartReady();
    answers.insert(answers.begin(), {"Are you sure you want to close", IDCANCEL});
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(dlg->m_bEnded, 0);
    EXPECT_TRUE(BoxShown("Are you sure you want to close the dialer application"));
    answers.front().second = IDOK;
    dlg->MoveWindow(40, 50, 220, 314);
    dlg->SendMessage(WM_CLOSE);
    EXPECT_EQ(dlg->m_bEnded, 1);
    EXPECT_EQ(dlg->m_bClosing, 1);
    const size_t asked = boxes.Count();
    dlg->SendMessage(WM_CLOSE); // a second close while one is under way does nothing
    EXPECT_EQ(boxes.Count(), asked);
    CGlobalConfig saved;
    saved.Load();
    EXPECT_EQ(saved.m_nWinPosCx, 40);
    EXPECT_EQ(saved.m_nWinPosCy, 50);
    EXPECT_EQ(saved.m_nWinWidth, 220);
    EXPECT_EQ(saved.m_nWinHeight, 314);
}

// The desktop session ends (the program got SIGTERM or SIGHUP): no question, the place and
// settings kept, the port let go, the main window ended.
TEST_F(MainWindow, EndOfSessionAsksNothingKeepsThePlaceAndClosesThePort) {
    StartReady();
    ASSERT_TRUE(g_ComThread.IsOpen());
    dlg->MoveWindow(60, 70, 220, 314);
    const size_t before = boxes.Count();
    plat::EndSession();
    EXPECT_EQ(boxes.Count(), before);
    EXPECT_EQ(dlg->m_bEnded, 1);
    EXPECT_FALSE(g_ComThread.IsOpen());
    CGlobalConfig saved;
    saved.Load();
    EXPECT_EQ(saved.m_nWinPosCx, 60);
    EXPECT_EQ(saved.m_nWinPosCy, 70);
}

TEST_F(MainWindow, SecondStartShowsTheFirstWindow) {
    StartReady();
    dlg->ShowWindow(SW_HIDE); // minimised to the tray
    EXPECT_TRUE(ActivateRunningInstance());
    ASSERT_TRUE(PumpFor([&] { return dlg->IsWindowVisible() != FALSE; }));
}

TEST_F(MainWindow, NoRunningDialerNothingToShow) {
    EXPECT_FALSE(ActivateRunningInstance());
}

TEST_F(MainWindow, TrayMenuOffersTheMainWindowsCommands) {
    StartReady();
    answers.insert(answers.begin(), {"Are you sure you want to close", IDCANCEL});
    std::vector<std::string> items;
    std::atomic<bool> tracked{false};
    plat::SetPopupMenuResponder([&](const std::vector<plat::PopupMenuItem>& menu) -> UINT {
        for (const auto& it : menu)
            items.push_back(it.flags & MF_SEPARATOR ? std::string("-") : it.text);
        tracked = true;
        return ID_ZD_CLOSE;
    });
    plat::SimulateTrayMouse(dlg->m_hWnd, 128, WM_RBUTTONUP);
    const bool shown = PumpFor([&] {
        return tracked && BoxShown("Are you sure you want to close the dialer application");
    });
    plat::SetPopupMenuResponder(nullptr);
    ASSERT_TRUE(shown);
    EXPECT_EQ(items, (std::vector<std::string>{"Settings", "Usage log", "Version", "-", "Exit"}));
    EXPECT_EQ(dlg->m_bEnded, 0); // the close question was answered Cancel
}

TEST_F(MainWindow, MinimiseHidesTheWindowAndTheTrayRestoresIt) {
    StartReady();
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ZD_MINIMIZE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(dlg->m_btnMinimize.m_hWnd));
    ASSERT_TRUE(PumpFor([&] { return !dlg->IsWindowVisible(); }));
    auto tray = plat::GetTrayIcon(dlg->m_hWnd, 128);
    ASSERT_TRUE(tray.has_value());
    EXPECT_EQ(tray->tip, "KIRO Linvera Dialer\nKIRO Linvera");
    plat::SimulateTrayMouse(dlg->m_hWnd, 128, WM_LBUTTONDBLCLK);
    ASSERT_TRUE(PumpFor([&] { return dlg->IsWindowVisible() != FALSE; }));
}

// "To tray" hides the window and remembers it; the show request brings it back; the close
// button asks as the window's close does.
TEST_F(MainWindow, ToTrayShowAgainAndTheCloseButton) {
    StartReady();
    g_Config.m_bMinimized = 0;
    dlg->SendMessage(WM_COMMAND, ID_ZD_TO_TRAY, 0);
    ASSERT_TRUE(PumpFor([&] { return !dlg->IsWindowVisible(); }));
    EXPECT_EQ(g_Config.m_bMinimized, 1);
    dlg->SendMessage(WM_SHOW_MAINWND, 0, 0);
    EXPECT_TRUE(dlg->IsWindowVisible());

    answers.insert(answers.begin(), {"Are you sure you want to close", IDCANCEL});
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ZD_CLOSE, BN_CLICKED), 0);
    EXPECT_TRUE(BoxShown("Are you sure you want to close the dialer application"));
    EXPECT_EQ(dlg->m_bEnded, 0);
}

} // namespace

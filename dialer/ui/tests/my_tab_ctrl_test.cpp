// The settings tab control on the language module's settings dialog and page templates.
#include "engine/ResString.h"
#include "kev/click_tab.h"
#include "ui/MyTabCtrl.h"
#include "ui/tests/ui_fixture.h"

#include "res/resource.h"

#include "plat/ui/screenshot.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>

#include <ostream>
#include <vector>

void PrintTo(const CRect& r, std::ostream* os) {
    *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

// Pages made through the factory: they note their showing and their deletion.
struct PageLog {
    std::vector<std::pair<int, bool>> shows;
    std::vector<int> deleted;
};
PageLog g_log;

class LoggingPage : public CDialog {
public:
    explicit LoggingPage(int index) : m_nIndex(index) {}
    ~LoggingPage() override { g_log.deleted.push_back(m_nIndex); }
    int m_nIndex;

protected:
    afx_msg void OnShowWindow(BOOL show, UINT status) {
        g_log.shows.emplace_back(m_nIndex, show != FALSE);
        CDialog::OnShowWindow(show, status);
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(LoggingPage, CDialog)
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

// The settings dialog's part in this: bind the tab control, insert the four tabs, let it
// make its pages.
class SettingHost : public CDialog {
public:
    explicit SettingHost(const CMyTabCtrl::PageFactory& factory = nullptr)
        : CDialog(IDD_SETTING), m_Tab(factory) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        m_Tab.SubclassDlgItem(IDC_SETTING_TAB, this);
        m_Tab.InsertItem(0, LoadResString(IDS_TAB_WINDOW));
        m_Tab.InsertItem(1, LoadResString(IDS_TAB_NETWORK));
        m_Tab.InsertItem(2, LoadResString(IDS_TAB_INFO));
        m_Tab.InsertItem(3, "PIN");
        m_Tab.CreatePages();
        return TRUE;
    }
    CMyTabCtrl m_Tab;
};

class MyTabCtrlTest : public uitest::UiTest {
protected:
    static void SetUpTestSuite() {
        UiTest::SetUpTestSuite();
        lang_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(lang_);
        UiTest::TearDownTestSuite();
    }
    void SetUp() override {
        UiTest::SetUp();
        AfxSetResourceHandle(lang_);
        g_log = {};
    }
    // Opens the settings dialog modeless over the main window.
    void Open(SettingHost& dlg) {
        ASSERT_TRUE(dlg.Create(IDD_SETTING, &main_));
        dlg.ShowWindow(SW_SHOW);
        plat::PumpPendingMessages();
    }
    static QTabBar* Bar(HWND tab) { return plat::WidgetOf(tab)->findChild<QTabBar*>(); }
    // A left click on tab i the way a person makes it: on the bar, through the queue.
    static void ClickTab(HWND tab, int i) { ASSERT_TRUE(kev::ClickTab(tab, i)); }
    // A page's rectangle in the tab control's client coordinates.
    static CRect PageRect(const CMyTabCtrl& tab, int i) {
        CRect r;
        tab.m_pPages[i]->GetWindowRect(&r);
        tab.ScreenToClient(&r);
        return r;
    }
    // Where the pages belong: under tab 0, from its item rectangle and the client rectangle.
    static CRect ExpectedPageRect(const CMyTabCtrl& tab) {
        CRect c, item;
        tab.GetClientRect(&c);
        EXPECT_TRUE(tab.GetItemRect(0, &item));
        return CRect(item.left, item.bottom + 1, item.left + (c.right - item.left - 1),
                     item.bottom + 1 + (c.bottom - item.bottom - 2));
    }
    static std::vector<bool> Visible(const CMyTabCtrl& tab) {
        std::vector<bool> v;
        for (CDialog* p : tab.m_pPages)
            v.push_back(p->IsWindowVisible() != FALSE);
        return v;
    }
    static inline HMODULE lang_ = nullptr;
};

TEST_F(MyTabCtrlTest, SettingsDialogHoldsTheTabsAndPagesPlacedUnderTabZero) {
    SettingHost dlg;
    Open(dlg);
    CMyTabCtrl& tab = dlg.m_Tab;
    ASSERT_EQ(tab.GetItemCount(), 4);
    const char* texts[] = {"Window", "Network", "Info", "PIN"};
    for (int i = 0; i < 4; ++i) {
        char buf[32] = {};
        TCITEMA it{};
        it.mask = TCIF_TEXT;
        it.pszText = buf;
        it.cchTextMax = sizeof buf;
        ASSERT_TRUE(tab.GetItem(i, &it));
        EXPECT_STREQ(buf, texts[i]);
        ASSERT_NE(tab.m_pPages[i]->GetSafeHwnd(), nullptr) << i;
        EXPECT_EQ(::GetParent(tab.m_pPages[i]->m_hWnd), tab.m_hWnd)
            << "pages are children of the tab control";
    }
    EXPECT_EQ(tab.m_nCurPage, 0);
    EXPECT_EQ(tab.m_nPageCount, 4);
    EXPECT_EQ(Visible(tab), (std::vector<bool>{true, false, false, false}));

    CRect want = ExpectedPageRect(tab);
    EXPECT_GT(want.top, 10); // below the tab row
    EXPECT_GT(want.Width(), 100);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PageRect(tab, i), want) << i;

    // Placed once: a later resize of the tab control leaves them where they are.
    CRect tabRect;
    tab.GetWindowRect(&tabRect);
    dlg.ScreenToClient(&tabRect);
    tab.SetWindowPos(nullptr, 0, 0, tabRect.Width() + 40, tabRect.Height() + 30,
                     SWP_NOMOVE | SWP_NOZORDER);
    plat::PumpPendingMessages();
    EXPECT_NE(ExpectedPageRect(tab), want);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(PageRect(tab, i), want) << i;
    ClickTab(tab.m_hWnd, 3);
    EXPECT_EQ(PageRect(tab, 3), want);
    dlg.DestroyWindow();
}

TEST_F(MyTabCtrlTest, MouseClickSwitchesThePageSameTabOrKeysDoNot) {
    SettingHost dlg([](int i) { return new LoggingPage(i); });
    Open(dlg);
    CMyTabCtrl& tab = dlg.m_Tab;
    g_log.shows.clear();

    // Another tab: the old page is hidden, the new one shown and focused.
    ClickTab(tab.m_hWnd, 2);
    EXPECT_EQ(tab.GetCurSel(), 2);
    EXPECT_EQ(tab.m_nCurPage, 2);
    EXPECT_EQ(Visible(tab), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(g_log.shows, (std::vector<std::pair<int, bool>>{{0, false}, {2, true}}));
    EXPECT_EQ(::GetFocus(), tab.m_pPages[2]->m_hWnd);

    // The same tab again: nothing happens to the pages, nor to the focus.
    g_log.shows.clear();
    HWND ok = ::GetDlgItem(dlg.m_hWnd, IDOK);
    ::SetFocus(ok);
    ClickTab(tab.m_hWnd, 2);
    EXPECT_TRUE(g_log.shows.empty());
    EXPECT_EQ(tab.m_nCurPage, 2);
    EXPECT_NE(::GetFocus(), tab.m_pPages[2]->m_hWnd);

    // Keys change the selected tab but not the page (only mouse presses switch pages).
    tab.SetFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QCoreApplication::sendEvent(Bar(tab.m_hWnd), &key);
    plat::PumpPendingMessages();
    EXPECT_EQ(tab.GetCurSel(), 3);
    EXPECT_EQ(tab.GetCurFocus(), 3);
    EXPECT_EQ(tab.m_nCurPage, 2);
    EXPECT_EQ(Visible(tab), (std::vector<bool>{false, false, true, false}));
    EXPECT_TRUE(g_log.shows.empty());

    // A click on the tab the keys selected now shows its page.
    ClickTab(tab.m_hWnd, 3);
    EXPECT_EQ(tab.m_nCurPage, 3);
    EXPECT_EQ(Visible(tab), (std::vector<bool>{false, false, false, true}));

    // The tab control owns the pages: they go with it.
    dlg.DestroyWindow();
    EXPECT_TRUE(g_log.deleted.empty());
}

TEST_F(MyTabCtrlTest, PagesGoWithTheTabControl) {
    {
        CMyTabCtrl tab([](int i) { return new LoggingPage(i); });
        EXPECT_TRUE(g_log.deleted.empty());
    }
    EXPECT_EQ(g_log.deleted, (std::vector<int>{0, 1, 2, 3}));
}

// Every control the pages and the settings dialog work with, by id, with its kind and,
// where the dialog's code relies on it, its text.
TEST_F(MyTabCtrlTest, TemplatesHoldEveryControlThePagesNeed) {
    struct Control {
        UINT dlg;
        int id;
        const char* cls;
        DWORD kind;       // button or combo type bits, 0 = not checked
        const char* text; // nullptr = not checked
    };
    const Control table[] = {
        {IDD_SETTING, IDC_SETTING_TAB, "SysTabControl32", 0, nullptr},
        {IDD_SETTING, IDOK, "Button", BS_DEFPUSHBUTTON, "OK"},
        {IDD_SETTING, IDCANCEL, "Button", BS_PUSHBUTTON, "Cancel"},
        {IDD_TAB_WINDOW, IDC_ALWAYS_ON_TOP, "Button", BS_AUTOCHECKBOX, nullptr},
        {IDD_TAB_WINDOW, IDC_TRAY_BLINK, "Button", BS_AUTOCHECKBOX, nullptr},
        {IDD_TAB_WINDOW, IDC_AUTO_POPUP, "Button", BS_AUTOCHECKBOX, nullptr},
        {IDD_TAB_WINDOW, IDC_SOUND, "Button", BS_AUTOCHECKBOX, nullptr},
        {IDD_TAB_WINDOW, IDC_AT_CMD_LOG, "Button", BS_AUTOCHECKBOX, "Save at command log"},
        {IDD_TAB_WINDOW, IDC_CALLBACK_NUM, "Edit", 0, nullptr},
        {IDD_TAB_WINDOW, IDC_LANGUAGE, "ComboBox", CBS_DROPDOWNLIST, nullptr},
        {IDD_TAB_NETWORK, IDC_CONN_SETTING, "Button", BS_PUSHBUTTON, "Connection Setting"},
        {IDD_TAB_NETWORK, IDC_USAGE_LOG, "Button", BS_PUSHBUTTON, nullptr},
        {IDD_TAB_INFO, IDC_CLIENT_VERSION, "Static", 0, "Client Version "},
        {IDD_TAB_INFO, IDC_DRIVER_VERSION, "Static", 0, "Driver Version"},
        {IDD_TAB_INFO, IDC_FW_VERSION, "Static", 0, "F/W Version "},
        {IDD_TAB_INFO, IDC_HW_VERSION, "Static", 0, "H/W Version "},
        {IDD_TAB_INFO, IDC_PRL_VERSION, "Static", 0, "Prl version"},
        {IDD_TAB_INFO, IDC_HELP_DOC, "Button", BS_PUSHBUTTON, "Help Document"},
        {IDD_TAB_PIN, IDC_PIN_STATUS, "Static", 0, nullptr},
        {IDD_TAB_PIN, IDC_PIN_ENABLE, "Button", BS_PUSHBUTTON, nullptr},
        {IDD_TAB_PIN, IDC_PIN_CHANGE, "Button", BS_PUSHBUTTON, "PIN Change"},
    };
    SettingHost dlg;
    Open(dlg);
    auto windowOf = [&](UINT id) -> HWND {
        if (id == IDD_SETTING) return dlg.m_hWnd;
        for (int i = 0; i < 4; ++i)
            if (CMyTabCtrl::PageTemplate(i) == id) return dlg.m_Tab.m_pPages[i]->m_hWnd;
        return nullptr;
    };
    for (const Control& c : table) {
        SCOPED_TRACE(testing::Message() << "template " << c.dlg << " control " << c.id);
        HWND ctl = ::GetDlgItem(windowOf(c.dlg), c.id);
        ASSERT_NE(ctl, nullptr);
        char buf[64] = {};
        ::GetClassNameA(ctl, buf, sizeof buf);
        EXPECT_STREQ(buf, c.cls);
        DWORD style = static_cast<DWORD>(::GetWindowLongA(ctl, GWL_STYLE));
        if (c.kind) {
            EXPECT_EQ(style & (std::string(c.cls) == "ComboBox" ? 3u : BS_TYPEMASK), c.kind);
        }
        if (c.text) {
            ::GetWindowTextA(ctl, buf, sizeof buf);
            EXPECT_STREQ(buf, c.text);
        }
    }
    // The pages are child dialogs; the settings dialog is a popup without a caption bar
    // whose title lets the unplug sweep find it.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(dlg.m_Tab.m_pPages[i]->GetStyle() & WS_CHILD);
    EXPECT_EQ(dlg.GetStyle() & WS_CAPTION, 0u);
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(std::string(title).rfind("Kevlon", 0), 0u);
    dlg.DestroyWindow();
}

// The picture for review: the settings dialog with its general page, made by the fixture,
// and the same dialog from its template through the screenshot tool, driven to "Info".
TEST_F(MyTabCtrlTest, ScreenshotsOfTheSettingsDialog) {
    SettingHost dlg;
    Open(dlg);
    Screenshot(dlg.m_hWnd, "settings_tabs");
    dlg.DestroyWindow();

    CMyTabCtrl tab;
    uitest::fs::path png = BinDir().parent_path() / "screenshots" / "settings_tabs_info.png";
    RECT client{};
    ASSERT_TRUE(plat::ShotDialogTemplate(
        lang_, IDD_SETTING,
        [&](HWND h) {
            ::GetClientRect(h, &client);
            ASSERT_TRUE(tab.SubclassDlgItem(IDC_SETTING_TAB, CWnd::FromHandle(h)));
            for (UINT s : {IDS_TAB_WINDOW, IDS_TAB_NETWORK, IDS_TAB_INFO})
                tab.InsertItem(tab.GetItemCount(), LoadResString(s));
            tab.InsertItem(3, "PIN");
            tab.CreatePages();
            ClickTab(tab.m_hWnd, 2);
            EXPECT_EQ(tab.m_nCurPage, 2);
        },
        png.string()));
    QImage info(QString::fromStdString(png.string()));
    ASSERT_FALSE(info.isNull());
    EXPECT_EQ(info.width(), client.right);
    EXPECT_EQ(info.height(), client.bottom);
    EXPECT_EQ(tab.m_hWnd, nullptr); // the window went with the dialog
}

} // namespace

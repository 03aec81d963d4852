// The dial settings: "Connect" records the values, the save option keeps them, Cancel
// changes nothing.
#include "dialup/InternetDialDlg.h"
#include "dialup/tests/dialup_fixture.h"
#include "engine/GlobalConfig.h"
#include "res/resource_dialup.h"

#include "plat/machine.h"
#include "plat/ui/ui_app.h"

#include <QCheckBox>

#include <fstream>
#include <sstream>

namespace {

using dialuptest::DialupUiTest;

// Drives the dial settings window through control messages and checks what reaches g_Config and
// the saved login. Each test starts from g_Config values that differ from the window's defaults
// and from the typed ones, so a value seen afterwards shows where it came from. Fill creates the
// window and enters the values, Click then presses a button, and LoadSavedLogin tells whether a
// login was kept.
class InternetDial : public DialupUiTest {
protected:
    void SetUp() override {
        DialupUiTest::SetUp();
        auto lock = g_Config.LockStrings();
        g_Config.m_strLoginID = "old";
        g_Config.m_strLoginPass = "oldpass";
        g_Config.m_strDialNum = "#000";
        g_Config.m_bSaveDialSetting = 0;
    }
    void TearDown() override {
        // The window goes before the base tear-down destroys its parent, host_.wnd.
        if (dlg_.GetSafeHwnd()) dlg_.DestroyWindow();
        DialupUiTest::TearDown();
    }
    void Fill(const char* user, const char* pass, const char* number, bool save) {
        ASSERT_TRUE(dlg_.Create(CInternetDialDlg::IDD, &host_.wnd));
        dlg_.SetDlgItemText(IDC_IDIAL_USER, user);
        dlg_.SetDlgItemText(IDC_IDIAL_PASSWORD, pass);
        dlg_.SetDlgItemText(IDC_IDIAL_NUMBER, number);
        dlg_.CheckDlgButton(IDC_IDIAL_SAVE, save ? BST_CHECKED : BST_UNCHECKED);
    }
    // SendMessage returns only after the window has handled the click, so a test can check the
    // results at once.
    void Click(int id) {
        dlg_.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                         reinterpret_cast<LPARAM>(dlg_.GetDlgItem(id)->GetSafeHwnd()));
    }
    // Reads the whole hive file as raw bytes, so a search finds text wherever it is stored.
    static std::string Hive() {
        std::ifstream f(plat::RegistryHivePath(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    CInternetDialDlg dlg_;
};

TEST_F(InternetDial, OpensWithTheDefaultsAndConnectOnlyRecordsTheValues) {
    ASSERT_TRUE(dlg_.Create(CInternetDialDlg::IDD, &host_.wnd));
    EXPECT_EQ(Text(&dlg_, IDC_IDIAL_USER), "velocity");
    EXPECT_EQ(Text(&dlg_, IDC_IDIAL_NUMBER), "#777");
    // Fill creates the window again on the same dlg_, so this one has to be closed first.
    dlg_.DestroyWindow();

    Fill("me", "pw1", "#888", false);
    Click(IDOK);
    EXPECT_EQ(g_Config.m_strLoginID, "me");
    EXPECT_EQ(g_Config.m_strLoginPass, "pw1");
    EXPECT_EQ(g_Config.m_strDialNum, "#888");
    EXPECT_EQ(g_Config.m_bSaveDialSetting, 0);
    EXPECT_FALSE(CInternetDialDlg::LoadSavedLogin()); // nothing kept
}

TEST_F(InternetDial, AlwaysUseCurrentSettingKeepsTheLoginWithThePasswordSealed) {
    Fill("me", "Secret-Word-9", "#888", true);
    Click(IDOK);
    EXPECT_EQ(g_Config.m_bSaveDialSetting, 1);
    EXPECT_EQ(Hive().find("Secret-Word-9"), std::string::npos);
    {
        // With the login emptied, the values checked below can only come from LoadSavedLogin; the
        // block releases the lock before that call.
        auto lock = g_Config.LockStrings();
        g_Config.m_strLoginID = "";
        g_Config.m_strLoginPass = "";
    }
    ASSERT_TRUE(CInternetDialDlg::LoadSavedLogin());
    EXPECT_EQ(g_Config.m_strLoginID, "me");
    EXPECT_EQ(g_Config.m_strLoginPass, "Secret-Word-9");
}

TEST_F(InternetDial, CancelChangesNothing) {
    // The save option is ticked, so Cancel has to hold back the saving as well as the values.
    Fill("me", "pw", "#888", true);
    Click(IDCANCEL);
    EXPECT_EQ(g_Config.m_strLoginID, "old");
    EXPECT_EQ(g_Config.m_strDialNum, "#000");
    EXPECT_FALSE(CInternetDialDlg::LoadSavedLogin());
}

TEST_F(InternetDial, Screenshot) {
    ASSERT_TRUE(dlg_.Create(CInternetDialDlg::IDD, &host_.wnd));
    QImage img = Shot(dlg_.GetSafeHwnd(), "internet_dial");
    ASSERT_FALSE(img.isNull());
    CRect rc;
    dlg_.GetWindowRect(&rc);
    EXPECT_EQ(img.width(), rc.Width());
    EXPECT_EQ(QColor(img.pixel(4, rc.Height() - 6)), QColor(216, 216, 216));
    CRect btn;
    dlg_.GetDlgItem(IDCANCEL)->GetWindowRect(&btn);
    // Both rectangles are in screen coordinates, so their edges compare directly.
    EXPECT_LE(btn.right, rc.right);
    EXPECT_LE(btn.bottom, rc.bottom);
    // The window is as large as its skin, and the check box holds its whole label.
    EXPECT_NEAR(rc.Width(), 260, 4);
    // Heights from 202 to 214 pass.
    EXPECT_NEAR(rc.Height(), 208, 6);
    CRect box;
    dlg_.GetDlgItem(IDC_IDIAL_SAVE)->GetWindowRect(&box);
    auto* check = plat::WidgetOf(dlg_.GetDlgItem(IDC_IDIAL_SAVE)->m_hWnd)->findChild<QCheckBox*>();
    ASSERT_NE(check, nullptr);
    // The size hint is the width Qt wants for the box and its label together.
    EXPECT_GE(box.Width(), check->sizeHint().width());
    EXPECT_LE(box.right, rc.right);
}

} // namespace

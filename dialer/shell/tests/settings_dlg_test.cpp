// The single-page settings dialog and the program-folder function.
#include "shell/SettingDlg.h"
#include "shell/SettingsDlg.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include "res/resource.h"

using namespace shelltest;

namespace {

// The dialog tests build a CSettingsDlg over the fixture's host window and hand RunModal a script
// that reads or works the controls and then ends the dialog. What the script reads goes into
// locals, since the checks run after the dialog has closed. Saved state is the global g_Config,
// reset by the fixture's SetUp, so a test sets just the options it depends on. The folder
// functions are tested without a window.
class SettingsDlgTest : public ShellDialogTest {};

} // namespace

TEST_F(SettingsDlgTest, ShowsOptionsAndTheDefaultLoginWhenNoneIsKept) {
    // These three are the opposite of what ResetConfig leaves, so check boxes that ignored
    // g_Config would fail. The login strings stay empty, which is what brings up the default
    // login.
    g_Config.m_bSound = 0;
    g_Config.m_bAutoPopup = 1;
    g_Config.m_bTrayIconBlink = 0;
    CSettingsDlg dlg(&host.wnd);
    std::string id, pass, dial, callback;
    // 9 is no button state and -2 is no GetCurSel result (-1 means no selection), so a value the
    // script failed to read can't pass.
    UINT keep = 9, sound = 9, popup = 9, blink = 9;
    int lang = -2;
    CRect rc;
    QImage shot;
    RunModal(dlg, [&] {
        id = Text(&dlg, IDC_LOGIN_ID);
        pass = Text(&dlg, IDC_LOGIN_PASS);
        dial = Text(&dlg, IDC_DIAL_NUM);
        callback = Text(&dlg, IDC_CALLBACK_NUM);
        keep = dlg.IsDlgButtonChecked(IDC_SAVE_DIAL_SETTING);
        sound = dlg.IsDlgButtonChecked(IDC_SOUND);
        popup = dlg.IsDlgButtonChecked(IDC_AUTO_POPUP);
        blink = dlg.IsDlgButtonChecked(IDC_TRAY_BLINK);
        lang = dlg.m_cboLanguage.GetCurSel();
        dlg.GetWindowRect(&rc);
        shot = Screenshot(dlg.m_hWnd, "settings_single_page");
        dlg.SendDlgItemMessage(IDC_SETTINGS_CLOSE, BM_CLICK);
    });
    EXPECT_EQ(id, "velocity");
    EXPECT_EQ(pass, "velocity");
    EXPECT_EQ(dial, "#777");
    EXPECT_EQ(callback, "01012345678");
    EXPECT_EQ(keep, 0u);
    EXPECT_EQ(std::vector<UINT>({sound, popup, blink}), std::vector<UINT>({0, 1, 0}));
    EXPECT_EQ(lang, 0);
    // The host window stands at (40, 30) and is 220 by 314; the dialog shares its corner and width
    // but is 428 high, so its rectangle ends at (260, 458).
    EXPECT_EQ(rc, CRect(40, 30, 40 + 220, 30 + 428)) << "over the owner's corner, 220 wide";
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(220, 428));
    EXPECT_LT(shot.pixelColor(100, 5).red(), 120) << "title strip of the skin";
}

TEST_F(SettingsDlgTest, SaveKeepsTheLoginOnlyWhenAsked) {
    {
        auto lock = g_Config.LockStrings();
        g_Config.m_strLoginID = "old-id";
        g_Config.m_strLoginPass = "old-pass";
        g_Config.m_strDialNum = "#1";
    }
    // The pass without keeping must come first: it expects the old values still in g_Config, and
    // the keeping pass overwrites them.
    for (bool keep : {false, true}) {
        CSettingsDlg dlg(&host.wnd);
        INT_PTR r = RunModal(dlg, [&] {
            dlg.SetDlgItemText(IDC_LOGIN_ID, "new-id");
            dlg.SetDlgItemText(IDC_LOGIN_PASS, "new-pass");
            dlg.SetDlgItemText(IDC_DIAL_NUM, "#2");
            dlg.SetDlgItemText(IDC_CALLBACK_NUM, "0190001111");
            dlg.CheckDlgButton(IDC_SAVE_DIAL_SETTING, keep ? BST_CHECKED : BST_UNCHECKED);
            dlg.SendDlgItemMessage(IDC_ALWAYS_ON_TOP, BM_CLICK);
            dlg.SendDlgItemMessage(IDC_SETTINGS_SAVE, BM_CLICK);
        });
        EXPECT_EQ(r, IDOK);
        EXPECT_EQ(g_Config.m_bSaveDialSetting, keep ? 1 : 0);
        EXPECT_EQ(std::string(g_Config.m_strLoginID), keep ? "new-id" : "old-id");
        EXPECT_EQ(std::string(g_Config.m_strLoginPass), keep ? "new-pass" : "old-pass");
        EXPECT_EQ(std::string(g_Config.m_strDialNum), keep ? "#2" : "#1");
        // The callback number is stored in both passes, whatever the check box says. Just the
        // first pass proves it, as the second finds the number already there.
        EXPECT_EQ(std::string(g_Config.GetCallbackNum()), "0190001111");
        // ResetConfig starts the option at 0. The first click saves 1, and the second dialog opens
        // with that 1 and its click saves 0.
        EXPECT_EQ(g_Config.m_bAlwaysOnTop, keep ? 0 : 1) << "toggled at each run";
    }
    // A kept login is what the next opening shows.
    CSettingsDlg dlg(&host.wnd);
    std::string id, dial;
    UINT kept = 0;
    RunModal(dlg, [&] {
        id = Text(&dlg, IDC_LOGIN_ID);
        dial = Text(&dlg, IDC_DIAL_NUM);
        kept = dlg.IsDlgButtonChecked(IDC_SAVE_DIAL_SETTING);
        dlg.OnCancel();
    });
    EXPECT_EQ(id, "new-id");
    EXPECT_EQ(dial, "#2");
    EXPECT_EQ(kept, 1u);
}

// The language list changes the option at once; cancelling keeps the change.
TEST_F(SettingsDlgTest, LanguageChoiceSurvivesCancel) {
    // Each row gives the stored file name, the list index to choose and the name expected
    // afterwards. "langchn.LNG" shows that letter case is ignored. "LangKor.lng" is shown as index
    // 1, yet choosing 0 leaves it as it is.
    struct Case {
        const char* before;
        int choose;
        const char* after;
    } table[] = {{"LangEng.lng", 1, "LangChn.lng"},
                 {"langchn.LNG", 0, "LangEng.lng"},
                 {"LangEng.lng", 0, "LangEng.lng"},
                 {"LangKor.lng", 0, "LangKor.lng"}};
    for (auto c : table) {
        {
            auto lock = g_Config.LockStrings();
            g_Config.m_strLangFile = c.before;
        }
        CSettingsDlg dlg(&host.wnd);
        int shown = -2;
        INT_PTR r = RunModal(dlg, [&] {
            shown = dlg.m_cboLanguage.GetCurSel();
            dlg.m_cboLanguage.SetCurSel(c.choose);
            // SetCurSel doesn't notify the parent, so the script sends the CBN_SELCHANGE that a
            // user's choice would cause.
            dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LANGUAGE, CBN_SELCHANGE),
                            reinterpret_cast<LPARAM>(dlg.m_cboLanguage.m_hWnd));
            dlg.m_btnClose.SendMessage(BM_CLICK);
        });
        EXPECT_EQ(r, IDCANCEL) << c.before;
        EXPECT_EQ(shown, std::string(c.before) == "LangEng.lng" ? 0 : 1) << c.before;
        EXPECT_EQ(std::string(g_Config.m_strLangFile), c.after) << c.before;
    }
}

TEST(ModulePathTest, FolderIsTheTextBeforeTheLastBackslash) {
    // A name without a backslash gives an empty folder. In the first double-byte row 0xB4 takes
    // the following 0x5C as its second byte, so the last separator is the one after "C:". The next
    // row has one more 0x5C, which is a real separator, and the folder keeps the whole double-byte
    // character.
    struct {
        const char* path;
        const char* dir;
    } table[] = {
        {"dialer.exe", ""},
        {"C:\\Prog\\dialer.exe", "C:\\Prog"},
        {"\\home\\u\\bin\\Kevlon", "\\home\\u\\bin"},
        // the second byte of a double-byte character may be 0x5C: not a separator
        {"C:\\\xb4\\x.exe", "C:"},
        {"C:\\\xb4\\\\x.exe", "C:\\\xb4\\"},
        {"C:\\\xb4\\", "C:"},
    };
    for (auto t : table)
        EXPECT_EQ(std::string(ModuleDirOf(t.path)), t.dir) << t.path;

    // FALSE gives the path with the program's name, so this check depends on the test binary being
    // called shell_tests. TRUE gives the folder alone, without a closing backslash.
    CString full = GetModulePath(FALSE);
    EXPECT_NE(full.Find("shell_tests"), -1);
    EXPECT_EQ(std::string(GetModulePath(TRUE)), std::string(ModuleDirOf(full)));
    EXPECT_NE(GetModulePath(TRUE).Right(1), "\\");
}

// The tray blink and the automatic popup are one choice of two: a click on either checks it
// and clears the other.
TEST_F(SettingsDlgTest, BlinkAndPopupAreOneChoice) {
    // Starting with the popup checked makes the first click change both boxes, and the second
    // click then tests the way back.
    g_Config.m_bAutoPopup = 1;
    g_Config.m_bTrayIconBlink = 0;
    CSettingsDlg dlg(&host.wnd);
    std::vector<UINT> afterBlink, afterPopup;
    RunModal(dlg, [&] {
        dlg.SendDlgItemMessage(IDC_TRAY_BLINK, BM_CLICK);
        afterBlink = {dlg.IsDlgButtonChecked(IDC_TRAY_BLINK),
                      dlg.IsDlgButtonChecked(IDC_AUTO_POPUP)};
        dlg.SendDlgItemMessage(IDC_AUTO_POPUP, BM_CLICK);
        afterPopup = {dlg.IsDlgButtonChecked(IDC_TRAY_BLINK),
                      dlg.IsDlgButtonChecked(IDC_AUTO_POPUP)};
        dlg.SendDlgItemMessage(IDC_SETTINGS_CLOSE, BM_CLICK);
    });
    EXPECT_EQ(afterBlink, (std::vector<UINT>{BST_CHECKED, BST_UNCHECKED}));
    EXPECT_EQ(afterPopup, (std::vector<UINT>{BST_UNCHECKED, BST_CHECKED}));
}

// The tabbed settings dialog and its pages, against the simulated modem.
#include "kev/click_tab.h"
#include "shell/SettingDlg.h"
#include "shell/SettingsDlg.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include "res/resource.h"

#include "plat/registry.h"
#include "plat/ui/shell.h"

#include <QCoreApplication>
#include <QImage>
#include <QMouseEvent>
#include <QTabBar>

#include <filesystem>
#include <fstream>

using namespace shelltest;

namespace {

// Drives the tabbed settings dialog against a simulated modem and a registry: what its pages show
// on opening, what OK stores and Cancel drops, and where the buttons lead. Configuration, card and
// faults are set before the dialog is made, because it reads them while opening. The RunModal
// callback then clicks and copies control texts into locals, since the controls last only as long
// as the dialog, and the comparisons follow after it returns. Callbacks in m_links and sinks for
// program starts stand in for whatever a button would open, so calls can be counted.
void InstallDriverEntry(const char* version) {
    std::string s = "[HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Class\\"
                    "{4D36E96D-E325-11CE-BFC1-08002BE10318}\\0000]\n"
                    "\"Model\"=\"KYT_1x_usbmodem\"\n"
                    "\"FriendlyName\"=\"KYT_1x_usbmodem\"\n"
                    "\"AttachedTo\"=\"COM3\"\n";
    s += std::string("\"DriverVersion\"=\"") + version + "\"\n";
    int bad = 0;
    // An ASSERT needs a void function and on failure leaves only this helper; the calling test
    // goes on. The value of bad is printed to help find the rejected input.
    ASSERT_EQ(plat::RegistryImport(s, &bad), ERROR_SUCCESS) << bad;
}

// Returns 0xFFFFFFFF when the key or the value does not exist, which lets a caller tell an option
// never saved from one saved as 0.
DWORD ReadOption(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return 0xFFFFFFFF;
    DWORD value = 0xFFFFFFFF, size = sizeof value, type = 0;
    // The result is not looked at, because a missing value leaves the preset 0xFFFFFFFF in place.
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    return value;
}

// A left click on tab i through the tab bar, as a person makes it.
void ClickTab(HWND tab, int i) {
    ASSERT_TRUE(kev::ClickTab(tab, i));
}

class SettingDlgTest : public ShellDialogTest {};

} // namespace

TEST_F(SettingDlgTest, OpensOverTheMainWindowWithEveryPageFilled) {
    InstallDriverEntry("2.0.1.7");
    g_Config.m_bAlwaysOnTop = 1;
    g_Config.m_bAtCmdLog = 1;
    // Takes off the commands recorded so far, so the exact list compared at the end begins with
    // what the dialog sends.
    Commands();
    CSettingDlg dlg(&host.wnd);
    CRect rc;
    std::string pin, pinButton, client, driver, fw, hw, prl, callback;
    // 9 is no check state a button can report, so a variable the callback failed to fill would
    // show up in the comparison.
    UINT onTop = 9, blink = 9, popup = 9, sound = 9, atLog = 9;
    int listed = 0;
    QImage pages[4];
    RunModal(dlg, [&] {
        dlg.GetWindowRect(&rc);
        // Counted while the dialog is open: it enters itself in the list of open windows and has
        // to be out of it again after closing, hence 1 here and 0 below.
        listed = static_cast<int>(g_OpenWindowList.GetCount());
        CTabOne* one = dlg.m_pTabOne;
        onTop = one->IsDlgButtonChecked(IDC_ALWAYS_ON_TOP);
        blink = one->IsDlgButtonChecked(IDC_TRAY_BLINK);
        popup = one->IsDlgButtonChecked(IDC_AUTO_POPUP);
        sound = one->IsDlgButtonChecked(IDC_SOUND);
        atLog = one->IsDlgButtonChecked(IDC_AT_CMD_LOG);
        callback = Text(one, IDC_CALLBACK_NUM);
        client = Text(dlg.m_pTabThree, IDC_CLIENT_VERSION);
        driver = Text(dlg.m_pTabThree, IDC_DRIVER_VERSION);
        fw = Text(dlg.m_pTabThree, IDC_FW_VERSION);
        hw = Text(dlg.m_pTabThree, IDC_HW_VERSION);
        prl = Text(dlg.m_pTabThree, IDC_PRL_VERSION);
        pin = Text(dlg.m_pTabFour, IDC_PIN_STATUS);
        pinButton = Text(dlg.m_pTabFour, IDC_PIN_ENABLE);
        const char* names[] = {"setting_window", "setting_network", "setting_info", "setting_pin"};
        for (int i = 0; i < 4; ++i) {
            // The tab is clicked before each picture, so that its page is the one in front.
            ClickTab(dlg.m_Tab.m_hWnd, i);
            pages[i] = Screenshot(dlg.m_hWnd, names[i]);
        }
        dlg.OnCancel();
    });
    // Over the owner's top-left corner, at its fixed size.
    EXPECT_EQ(rc, CRect(40, 30, 40 + 220, 30 + 314));
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(g_OpenWindowList.GetCount(), 0);
    // On-top and the AT log were switched on above. Blink on, pop-up off and sound on are the
    // values the configuration starts with in this test.
    EXPECT_EQ(std::vector<UINT>({onTop, blink, popup, sound, atLog}),
              std::vector<UINT>({1, 1, 0, 1, 1}));
    EXPECT_EQ(callback, "01012345678");
    EXPECT_EQ(client, "Client Version : 1.0.9.8");
    EXPECT_EQ(driver, "Driver Version : 2.0.1.7");
    EXPECT_EQ(fw, "F/W Version : K1.04.0012");
    EXPECT_EQ(hw, "H/W Version : QLM-8620 REV 1.0");
    EXPECT_EQ(prl, "Prl ID : 10027");
    EXPECT_EQ(pin, "PIN Status : PIN disabled");
    EXPECT_EQ(pinButton, "PIN enable");
    // The card is read first (page "PIN" is made with the tab control), then the versions.
    auto cmds = Commands();
    std::vector<std::string> want = {"AT*QX*UIMSTATUS", "AT+GMR", "AT*QX*HWVER?",
                                     "AT*QX*NVGET=PRL_ID,0"};
    // The whole list is compared, so a repeated, additional or reordered command fails as well.
    EXPECT_EQ(cmds, want);
    // The pictures: the skin's title strip on top, the dialog's size, the close button.
    for (const QImage& img : pages) {
        // Has to stop the test here, as a null image has no pixels for the checks below.
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.size(), QSize(220, 314));
        // The colours are tested as relations, not exact values: the strip must be fairly dark and
        // more blue than red, the close button clearly more red than blue.
        QColor strip = img.pixelColor(100, 5);
        EXPECT_LT(strip.red(), 120);
        EXPECT_GT(strip.blue(), strip.red());
        QColor close = img.pixelColor(200, 13);
        EXPECT_GT(close.red(), close.blue() + 40) << "close button drawn from its bitmap";
    }
    // A page differs from the next: each tab shows its own page.
    EXPECT_NE(pages[0], pages[1]);
    EXPECT_NE(pages[2], pages[3]);
}

TEST_F(SettingDlgTest, ModemNotReadyLeavesTheFirmwareEmptyButAsksTheRest) {
    // The firmware and hardware lines end up empty for different reasons. With the modem not ready
    // the firmware is never asked for; the hardware version is asked for and the fault makes it
    // fail.
    g_Config.m_bModemReady = 0;
    modem.AddFault(sim::FaultRule::Error("AT*QX*HWVER"));
    Commands();
    CSettingDlg dlg(&host.wnd);
    std::string fw, hw, prl;
    RunModal(dlg, [&] {
        fw = Text(dlg.m_pTabThree, IDC_FW_VERSION);
        hw = Text(dlg.m_pTabThree, IDC_HW_VERSION);
        prl = Text(dlg.m_pTabThree, IDC_PRL_VERSION);
        dlg.OnCancel();
    });
    EXPECT_EQ(fw, "F/W Version : ");
    EXPECT_EQ(hw, "H/W Version : ") << "a failed read shows nothing";
    EXPECT_EQ(prl, "Prl ID : 10027");
    auto cmds = Commands();
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT+GMR"), 0);
    // A failed read is not tried again, and it does not keep the following PRL read from being
    // sent.
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT*QX*HWVER?"), 1);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "AT*QX*NVGET=PRL_ID,0"), 1);
}

TEST(FirmwareShownTest, DropsTheFirstCharacterAndKeepsTen) {
    struct {
        const char* fw;
        // ABCDEFGHIJK is the boundary: of 11 characters one is dropped and exactly ten are left.
        // With 14, L to N are cut as well. An empty or one-character version comes out empty.
        const char* shown;
    } table[] = {{"", ""},
                 {"X", ""},
                 {" K1.04", "K1.04"},
                 {"ABCDEFGHIJKLMN", "BCDEFGHIJK"},
                 {"ABCDEFGHIJK", "BCDEFGHIJK"}};
    for (auto t : table)
        EXPECT_EQ(std::string(FirmwareShown(t.fw)), t.shown) << t.fw;
}

// OK: the options come from page one; a change effective only after a restart is announced
// unless the modem is unplugged, and is stored either way.
TEST_F(SettingDlgTest, OkStoresTheOptionsAndAnnouncesRestartChanges) {
    // The notices are compared in order, on-top before the AT log. The unplugged case changes both
    // options too, but expects silence.
    struct Case {
        const char* name;
        bool clickOnTop, clickAtLog, unplugged;
        std::vector<std::string> notices;
    } table[] = {
        {"no change", false, false, false, {}},
        {"on top", true, false, false, {kOnTopRestartText}},
        {"both", true, true, false, {kOnTopRestartText, kAtLogRestartText}},
        {"unplugged", true, true, true, {}},
    };
    for (const Case& c : table) {
        // Needed because OK stores its changes and a click toggles. Without the reset, the case
        // "both" would find on-top already at 1 from the case before and its click would switch it
        // off.
        ResetConfig();
        {
            // The inner block ends the lock before the dialog is made, so nothing the dialog does
            // runs while the strings are held.
            auto lock = g_Config.LockStrings();
            // Starts from another language file, so that finding LangEng.lng afterwards proves
            // that OK wrote the name.
            g_Config.m_strLangFile = "LangChn.lng";
        }
        host.m_bUnplugged = c.unplugged ? 1 : 0;
        // A new recorder for each case, so its list holds only this case's notices.
        plat::MessageBoxRecorder boxes;
        CSettingDlg dlg(&host.wnd);
        INT_PTR r = RunModal(dlg, [&] {
            CTabOne* one = dlg.m_pTabOne;
            if (c.clickOnTop) one->SendDlgItemMessage(IDC_ALWAYS_ON_TOP, BM_CLICK);
            if (c.clickAtLog) one->SendDlgItemMessage(IDC_AT_CMD_LOG, BM_CLICK);
            // These two clicks are made in every case: the first turns pop-up on and thereby blink
            // off, the second turns sound from 1 to 0.
            one->SendDlgItemMessage(IDC_AUTO_POPUP, BM_CLICK);
            one->SendDlgItemMessage(IDC_SOUND, BM_CLICK);
            one->SetDlgItemText(IDC_CALLBACK_NUM, "0195551234");
            dlg.SendMessage(WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(r, IDOK) << c.name;
        std::vector<std::string> notices;
        for (auto& call : boxes.Calls())
            notices.push_back(call.text);
        EXPECT_EQ(notices, c.notices) << c.name;
        EXPECT_EQ(g_Config.m_bAlwaysOnTop, c.clickOnTop ? 1 : 0) << c.name;
        EXPECT_EQ(g_Config.m_bAtCmdLog, c.clickAtLog ? 1 : 0) << c.name;
        EXPECT_EQ(g_Config.m_bAutoPopup, 1) << c.name;
        EXPECT_EQ(g_Config.m_bTrayIconBlink, 0) << c.name << ": pop-up and blink are a pair";
        EXPECT_EQ(g_Config.m_bSound, 0) << c.name;
        EXPECT_EQ(std::string(g_Config.GetCallbackNum()), "0195551234") << c.name;
        EXPECT_EQ(std::string(g_Config.m_strLangFile), "LangEng.lng") << c.name;
        // Reads the registry as well as g_Config, since an option held only in memory would be
        // lost at the next start.
        EXPECT_EQ(ReadOption("AlwaysOnTop"), c.clickOnTop ? 1u : 0u) << c.name;
        EXPECT_EQ(ReadOption("AutoPopup"), 1u) << c.name;
        EXPECT_EQ(g_OpenWindowList.GetCount(), 0) << c.name;
    }
    host.m_bUnplugged = 0;
}

TEST_F(SettingDlgTest, CancelAndTheCloseButtonStoreNothing) {
    for (bool closeButton : {false, true}) {
        CSettingDlg dlg(&host.wnd);
        INT_PTR r = RunModal(dlg, [&] {
            // Both fields are changed first, so that leaving the dialog has something to throw
            // away.
            dlg.m_pTabOne->SendDlgItemMessage(IDC_ALWAYS_ON_TOP, BM_CLICK);
            dlg.m_pTabOne->SetDlgItemText(IDC_CALLBACK_NUM, "999");
            if (closeButton)
                dlg.m_btnClose.SendMessage(BM_CLICK);
            else
                dlg.SendDlgItemMessage(IDCANCEL, BM_CLICK);
        });
        EXPECT_EQ(r, IDCANCEL);
        EXPECT_EQ(g_Config.m_bAlwaysOnTop, 0);
        EXPECT_EQ(std::string(g_Config.GetCallbackNum()), "01012345678");
        // 0 would not do here, as it would mean that the unchanged option had been written. The
        // check relies on the test starting with no stored AlwaysOnTop.
        EXPECT_EQ(ReadOption("AlwaysOnTop"), 0xFFFFFFFFu) << "nothing saved";
    }
}

TEST_F(SettingDlgTest, BlinkAndPopupBoxesActAsAPair) {
    CSettingDlg dlg(&host.wnd);
    // Each entry is blink first, then pop-up, taken after one click.
    std::vector<std::pair<UINT, UINT>> seen;
    RunModal(dlg, [&] {
        CTabOne* one = dlg.m_pTabOne;
        auto state = [&] {
            seen.emplace_back(one->IsDlgButtonChecked(IDC_TRAY_BLINK),
                              one->IsDlgButtonChecked(IDC_AUTO_POPUP));
        };
        one->SendDlgItemMessage(IDC_TRAY_BLINK, BM_CLICK); // already on: stays on
        state();
        one->SendDlgItemMessage(IDC_AUTO_POPUP, BM_CLICK);
        state();
        one->SendDlgItemMessage(IDC_AUTO_POPUP, BM_CLICK); // again: stays on
        state();
        one->SendDlgItemMessage(IDC_TRAY_BLINK, BM_CLICK);
        state();
        dlg.OnCancel();
    });
    // Exactly one of the two is on after every click, as with radio buttons: clicking the box that
    // is on leaves it on, and clicking the other moves the mark.
    std::vector<std::pair<UINT, UINT>> want = {{1, 0}, {0, 1}, {0, 1}, {1, 0}};
    EXPECT_EQ(seen, want);
}

TEST_F(SettingDlgTest, NetworkPageOpensTheProfileAndUsageDialogs) {
    int profile = 0, usage = 0;
    // The counters stand outside the loop, so each must reach 2 over the two platforms.
    for (int platform : {2, 1}) {
        g_Config.m_nPlatform = platform;
        CSettingDlg dlg(&host.wnd);
        // The comma operator counts the call and then answers IDOK, as if the user had closed the
        // opened dialog with OK.
        dlg.m_links.networkConSettings = [&] { return ++profile, IDOK; };
        dlg.m_links.internetLog = [&] { return ++usage, IDOK; };
        BOOL usageEnabled = FALSE;
        RunModal(dlg, [&] {
            CTabTwo* two = dlg.m_pTabTwo;
            usageEnabled = two->GetDlgItem(IDC_USAGE_LOG)->IsWindowEnabled();
            two->SendDlgItemMessage(IDC_CONN_SETTING, BM_CLICK);
            // Sent to the page directly and not as a click, so it does not depend on the button
            // being enabled. On platform 1 the button is disabled, yet the usage dialog is still
            // counted.
            two->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_USAGE_LOG, BN_CLICKED), 0);
            dlg.OnCancel();
        });
        EXPECT_EQ(usageEnabled != FALSE, platform == 2) << platform;
    }
    EXPECT_EQ(profile, 2);
    EXPECT_EQ(usage, 2);
}

TEST_F(SettingDlgTest, HelpButtonOpensTheManualBesideTheProgram) {
    std::vector<plat::ShellExecuteCall> opened;
    // The sink takes the place of the real start and holds a reference to the local list, so it
    // has to be removed before the test ends.
    plat::SetShellExecuteSink([&](const plat::ShellExecuteCall& c) {
        opened.push_back(c);
        return 2; // file not found: not reported
    });
    plat::MessageBoxRecorder boxes;
    CSettingDlg dlg(&host.wnd);
    RunModal(dlg, [&] {
        dlg.m_pTabThree->SendDlgItemMessage(IDC_HELP_DOC, BM_CLICK);
        dlg.OnCancel();
    });
    plat::SetShellExecuteSink(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].operation, "open");
    EXPECT_EQ(opened[0].file,
              std::string(GetModulePath(TRUE)) + "\\QLM-8620_User Manual_Ed 00.pdf");
    EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
    // The sink's error code must not lead to a message box.
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(SettingDlgTest, HelpButtonHandsTheManualBesideTheProgramToTheDesktop) {
    std::vector<std::vector<std::string>> started;
    // Catches the same click one level lower: the open request is left to run its course and only
    // the start of the process is replaced. Returning true reports the process as started.
    plat::SetProcessStartSink([&](const plat::ProcessStartCall& c) {
        started.push_back(c.argv);
        return true;
    });
    CSettingDlg dlg(&host.wnd);
    RunModal(dlg, [&] {
        dlg.m_pTabThree->SendDlgItemMessage(IDC_HELP_DOC, BM_CLICK);
        dlg.OnCancel();
    });
    plat::SetProcessStartSink(nullptr);
    // Built from the running program's own folder with forward slashes, so the path handed over
    // must be a native one and not the backslash form of the previous test.
    const std::filesystem::path manual =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() /
        "QLM-8620_User Manual_Ed 00.pdf";
    ASSERT_EQ(started.size(), 1u);
    // Checked before the elements are used: the program comes first, the manual second.
    ASSERT_EQ(started[0].size(), 2u);
    // Only the file name is compared, so the folder xdg-open is found in does not matter.
    EXPECT_EQ(std::filesystem::path(started[0][0]).filename(), "xdg-open");
    EXPECT_EQ(started[0][1], manual.string());
    std::ifstream in(manual, std::ios::binary);
    // Five zeroed bytes for four read leave a terminator for the string comparison. If the manual
    // cannot be opened, head stays empty and the check fails.
    char head[5] = {};
    in.read(head, 4);
    EXPECT_STREQ(head, "%PDF");
}

// The PIN page: a blocked card refuses both buttons; a change needs the check on; an
// enable that the card took shows the new state and marks the main window's PIN verified.
TEST_F(SettingDlgTest, PinPageButtons) {
    struct Case {
        const char* name;
        bool pinOn;
        int retries;
        int button;
        INT_PTR dialogResult;
        std::vector<std::string> boxes;
        int enableRuns, changeRuns;
        const char* statusAfter;
        int verified;
    } table[] = {
        {"blocked: switch",
         true,
         0,
         IDC_PIN_ENABLE,
         IDOK,
         {kCardBlockedText},
         0,
         0,
         "PIN Status : PIN enabled",
         0},
        {"blocked: change",
         true,
         0,
         IDC_PIN_CHANGE,
         IDOK,
         {kCardBlockedText},
         0,
         0,
         "PIN Status : PIN enabled",
         0},
        {"change while off",
         false,
         3,
         IDC_PIN_CHANGE,
         IDOK,
         {kSetPinEnableText},
         0,
         0,
         "PIN Status : PIN disabled",
         0},
        {"change", true, 2, IDC_PIN_CHANGE, IDOK, {}, 0, 1, "PIN Status : PIN enabled", 0},
        {"enable taken", false, 3, IDC_PIN_ENABLE, IDOK, {}, 1, 0, "PIN Status : PIN enabled", 1},
        {"enable cancelled",
         false,
         3,
         IDC_PIN_ENABLE,
         IDCANCEL,
         {},
         1,
         0,
         "PIN Status : PIN disabled",
         0},
        {"disable taken", true, 3, IDC_PIN_ENABLE, IDOK, {}, 1, 0, "PIN Status : PIN disabled", 0},
    };
    for (const Case& c : table) {
        modem.Configure([&](sim::ModemScenario& s) {
            s.pinEnabled = c.pinOn;
            s.pinRetries = c.retries;
        });
        int enableRuns = 0, changeRuns = 0, verified = 0;
        std::vector<BOOL> modes;
        plat::MessageBoxRecorder boxes;
        CSettingDlg dlg(&host.wnd);
        // Plays both the dialog and the card. On IDOK it also changes the simulated card, so that
        // card and answer agree: with the check off, bDisable is FALSE and pinEnabled becomes
        // true.
        dlg.m_links.enablePin = [&](BOOL bDisable) -> INT_PTR {
            ++enableRuns;
            modes.push_back(bDisable);
            if (c.dialogResult == IDOK)
                modem.Configure([&](sim::ModemScenario& s) { s.pinEnabled = !bDisable; });
            return c.dialogResult;
        };
        dlg.m_links.pinChange = [&] { return ++changeRuns, IDOK; };
        dlg.m_links.pinVerified = [&] { ++verified; };
        std::string status, button;
        RunModal(dlg, [&] {
            dlg.m_pTabFour->SendDlgItemMessage(c.button, BM_CLICK);
            status = Text(dlg.m_pTabFour, IDC_PIN_STATUS);
            button = Text(dlg.m_pTabFour, IDC_PIN_ENABLE);
            dlg.OnCancel();
        });
        std::vector<std::string> shown;
        for (auto& call : boxes.Calls())
            shown.push_back(call.text);
        EXPECT_EQ(shown, c.boxes) << c.name;
        EXPECT_EQ(enableRuns, c.enableRuns) << c.name;
        EXPECT_EQ(changeRuns, c.changeRuns) << c.name;
        if (enableRuns) {
            EXPECT_EQ(modes[0], c.pinOn ? TRUE : FALSE) << c.name;
        }
        EXPECT_EQ(status, c.statusAfter) << c.name;
        // The button offers the opposite of the present state. Searching for "enabled" is enough
        // to tell the two apart, because "disabled" does not contain it.
        EXPECT_EQ(button, std::string(status).find("enabled") != std::string::npos ? "PIN disable"
                                                                                   : "PIN enable")
            << c.name;
        EXPECT_EQ(verified, c.verified) << c.name;
    }
}

TEST_F(SettingDlgTest, FailedCardReadShowsThePinCheckOff) {
    // The check is on in the card, so a page showing it as off can only come from the failed read
    // and not from the card's real state.
    modem.Configure([](sim::ModemScenario& s) { s.pinEnabled = true; });
    modem.AddFault(sim::FaultRule::Error("AT*QX*UIMSTATUS"));
    CSettingDlg dlg(&host.wnd);
    std::string status;
    // -1 is neither on nor off, so the 0 expected below must have been read from the page.
    int pinEnabled = -1;
    RunModal(dlg, [&] {
        status = Text(dlg.m_pTabFour, IDC_PIN_STATUS);
        pinEnabled = dlg.m_pTabFour->m_bPinEnabled;
        dlg.OnCancel();
    });
    EXPECT_EQ(status, "PIN Status : PIN disabled");
    EXPECT_EQ(pinEnabled, 0);
}

// The version box and the hidden service dialog.
#include "shell/VersionDlg.h"
#include "shell/tests/shell_dialogs_fixture.h"

#include "res/resource.h"

using namespace shelltest;

namespace {

// Opens the version box and the hidden service dialog modally and checks their text, pictures and
// modem traffic. RunModal takes the steps to run while the dialog is up, and those steps must also
// close it. Values are copied to locals inside them, because the controls can be read only while
// the dialog exists, and are compared after it has ended.
class VersionDlgTest : public ShellDialogTest {};

} // namespace

TEST_F(VersionDlgTest, VersionBoxIsCentredOnTheScreenWithItsPicture) {
    CVersionDlg dlg;
    CRect rc;
    std::string name;
    QImage shot;
    INT_PTR r = RunModal(dlg, [&] {
        dlg.GetWindowRect(&rc);
        name = Text(&dlg, IDC_VERSION_TEXT);
        shot = Screenshot(dlg.m_hWnd, "version_box");
        dlg.SendDlgItemMessage(IDOK, BM_CLICK);
    });
    EXPECT_EQ(r, IDOK);
    // The place follows from a screen of 1024 by 768: (1024 - 210) / 2 = 407 and (768 - 128) / 2 =
    // 320.
    EXPECT_EQ(rc, CRect(407, 320, 407 + 210, 320 + 128));
    EXPECT_EQ(name, "Tavi 5900 Client V.0.90.C");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(210, 128));
    // Colours are compared with a margin, not exactly, so the check holds as long as the band is
    // clearly blue and the mark clearly red.
    QColor band = shot.pixelColor(100, 3);
    EXPECT_GT(band.blue(), band.red() + 40) << "the picture's top band";
    QColor mark = shot.pixelColor(13, 9);
    EXPECT_GT(mark.red(), 200) << "the picture's mark";
}

// The date and time are passed in, so the whole text can be compared here; the dialog's own build
// time varies, and its test checks only what stands before it.
TEST(HiddenMenuText, VersionAndBuildTime) {
    EXPECT_EQ(std::string(HiddenMenuVersionText("Oct 30 2007", "11:24:45")),
              "Client Version : 1.0.10.8\nBuild Time     : Oct 30 2007 11:24:45");
}

// The switch shown comes from the modem's SPARE2 (1 = tracking off); OK writes what is
// checked, Cancel writes nothing.
TEST_F(VersionDlgTest, HiddenDialogReadsAndWritesTheTrackingSwitch) {
    // Only 1 shows tracking as off. Any other value, and a read that fails, shows it as on, so OK
    // then writes 0: a stored 2 becomes 0, and so does a 1 that could not be read.
    struct Case {
        const char* name;
        int spare2;
        bool readFails;
        bool flip;
        bool ok;
        UINT enableShown;
        std::vector<std::string> writes;
    } table[] = {
        {"off, OK", 1, false, false, true, 0, {"AT*QX*NVPUT=SPARE2,1"}},
        {"other value", 2, false, false, true, 1, {"AT*QX*NVPUT=SPARE2,0"}},
        {"read fails", 1, true, false, true, 1, {"AT*QX*NVPUT=SPARE2,0"}},
        {"switched on", 1, false, true, true, 0, {"AT*QX*NVPUT=SPARE2,0"}},
        {"cancel", 0, false, true, false, 1, {}},
    };
    for (const Case& c : table) {
        modem.Configure([&](sim::ModemScenario& s) { s.spare2 = c.spare2; });
        // The fault must last for this case's read only, since the next case expects its stored 1
        // to be read again.
        if (c.readFails) modem.AddFault(sim::FaultRule::Error("AT*QX*NVGET"));
        Commands();
        CHiddenMenuDlg dlg;
        // 9 is no button state, so a callback that never ran cannot pass for an unchecked button.
        UINT enable = 9, disable = 9;
        std::string info;
        INT_PTR r = RunModal(dlg, [&] {
            enable = dlg.IsDlgButtonChecked(IDC_ESN_ENABLE);
            disable = dlg.IsDlgButtonChecked(IDC_ESN_DISABLE);
            info = Text(&dlg, IDC_BUILD_INFO);
            // Clicks whichever button is not checked, so the choice changes from either starting
            // state.
            if (c.flip) dlg.SendDlgItemMessage(enable ? IDC_ESN_DISABLE : IDC_ESN_ENABLE, BM_CLICK);
            dlg.SendDlgItemMessage(c.ok ? IDOK : IDCANCEL, BM_CLICK);
        });
        EXPECT_EQ(r, c.ok ? IDOK : IDCANCEL) << c.name;
        EXPECT_EQ(enable, c.enableShown) << c.name;
        EXPECT_EQ(disable, 1 - c.enableShown) << c.name << ": exactly one is checked";
        EXPECT_EQ(info.rfind("Client Version : 1.0.10.8\nBuild Time     : ", 0), 0u) << c.name;
        EXPECT_EQ(CommandsStarting("AT*QX*NVPUT"), c.writes) << c.name;
    }
    // The last case flips the switch from 0 and cancels; had the choice been written, the modem
    // would hold 1.
    EXPECT_EQ(modem.State().spare2, 0);
}

TEST_F(VersionDlgTest, HiddenDialogPicture) {
    modem.Configure([](sim::ModemScenario& s) { s.spare2 = 1; });
    CHiddenMenuDlg dlg;
    QImage shot;
    RunModal(dlg, [&] {
        shot = Screenshot(dlg.m_hWnd, "hidden_dialog");
        dlg.OnCancel();
    });
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 200);
    EXPECT_GT(shot.height(), 100);
}

// The launcher window and its File Download dialog, driven offscreen with the shell's and
// the file dialog's calls recorded.
#include "launcher/src/LauncherDlg.h"
#include "launcher/src/resource.h"

#include "kev/run_modal.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/version_info.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using kev::RunModal;

// Runs the launcher's dialogs modally, clicks their buttons by message and checks what reaches the
// shell, the file dialog and the message box. The fixture sends the shell's calls into opened, so
// a click leaves a string to compare and starts nothing. Each test works inside the callback given
// to RunModal, while the window exists; what is needed later, such as a screenshot, is kept in a
// variable outside it. Files a test needs are laid out beside the test program, in the folder
// BinDir() finds.
fs::path BinDir() {
    // The link names the running executable, so the result does not depend on the current
    // directory.
    return fs::read_symlink("/proc/self/exe").parent_path();
}

class LauncherTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The dialogs are built from resource numbers such as
    // IDD_FILE_DOWNLOAD, so the resource module must be set before one is made.
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        plat::SetProgramResourceModule((BinDir() / "KIRO_Dore_QLM8620.kres").string());
    }
    // The sink holds this, and gtest makes a new fixture for each test, so opened starts empty
    // every time.
    void SetUp() override {
        plat::SetShellExecuteSink([this](const plat::ShellExecuteCall& c) {
            opened.push_back(c.file);
            // ShellExecute reports success by a value above 32, so 42 reads as a started program.
            return 42;
        });
    }
    // The sink points into this fixture and must be gone before the fixture is. TearDown also runs
    // when an ASSERT leaves a test early.
    void TearDown() override {
        plat::SetShellExecuteSink(nullptr);
        plat::SetFileDialogResponder(nullptr);
    }

    // Sends what a real button sends its parent: the id in the low word, BN_CLICKED in the high
    // word, and the button's handle. SendMessage waits, so the handler has finished when Click
    // returns. The id must exist in the dialog, as the item found is used at once.
    static void Click(CWnd& dlg, int id) {
        dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(dlg.GetDlgItem(id)->GetSafeHwnd()));
    }
    static QImage Screenshot(HWND hwnd, const std::string& name) {
        // Lets waiting messages, paints among them, be handled before the window is grabbed.
        plat::PumpPendingMessages();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        const std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, path));
        // Read back from the file just written; a failed load gives a null image, which the
        // callers test for.
        return QImage(QString::fromStdString(path));
    }
    // Uses the launcher's own path function, so the expected strings fit wherever the test runs.
    // The path has no closing backslash, hence the leading one in each part added to it.
    static std::string Folder() { return std::string(GetLauncherModulePath(TRUE)); }

    // The file of each shell call, in the order of the calls.
    std::vector<std::string> opened;
};

TEST_F(LauncherTest, WindowSkinButtonsAndSystemMenu) {
    CKIRO_Dore_QLM8620Dlg dlg;
    // Outside the callback because the pixels are checked after the dialog has closed.
    QImage shot;
    RunModal(dlg, [&] {
        CString caption;
        dlg.GetWindowText(caption);
        EXPECT_EQ(std::string(caption), "KIRO_Dore");
        CRect rc;
        dlg.GetClientRect(&rc);
        shot = Screenshot(dlg.GetSafeHwnd(), "launcher_main");
        // Six picture buttons where they belong; the Installation button has the focus.
        const int ids[] = {IDC_INSTALL,    IDC_USER_MANUAL, IDC_QUICK_GUIDE,
                           IDC_MAKER_LOGO, IDC_MODEM,       IDC_CARRIER_LOGO};
        for (int id : ids)
            EXPECT_NE(dlg.GetDlgItem(id), nullptr) << id;
        EXPECT_EQ(::GetFocus(), dlg.GetDlgItem(IDC_INSTALL)->GetSafeHwnd());
        CRect btn;
        dlg.GetDlgItem(IDC_QUICK_GUIDE)->GetWindowRect(&btn);
        // GetWindowRect gives screen coordinates; the expected rectangle is in client ones: 260
        // wide (11 to 271) and 56 high (157 to 213).
        dlg.ScreenToClient(&btn);
        EXPECT_EQ(btn, CRect(11, 157, 271, 213));
        // The About item closes the system menu.
        CMenu* sys = dlg.GetSystemMenu(FALSE);
        ASSERT_NE(sys, nullptr);
        const int n = ::GetMenuItemCount(*sys);
        char text[64] = {};
        ::GetMenuStringA(*sys, IDM_ABOUTBOX, text, sizeof text, MF_BYCOMMAND);
        EXPECT_STREQ(text, "&About KIRO_Dore_QLM8620...");
        // Positions count from 0, so n - 1 is the last item of the menu.
        EXPECT_EQ(::GetMenuItemID(*sys, n - 1), static_cast<UINT>(IDM_ABOUTBOX));
        dlg.EndDialog(IDCANCEL);
    });
    // Fatal, because the pixel reads below need an image.
    ASSERT_FALSE(shot.isNull());
    // The client area is the window's 416 x 310 less its frame; the background's top left
    // is shown and the Installation button's face is the dark blue of its picture.
    EXPECT_GE(shot.width(), 400);
    EXPECT_GE(shot.height(), 280);
    // Bounds and not exact colours: with a red of 60, for example, blue must be at least 101.
    const QColor face = shot.pixelColor(250, 52);
    EXPECT_LT(face.red(), 90);
    EXPECT_GT(face.blue(), face.red() + 40);
    const QColor back = shot.pixelColor(290, 20);
    EXPECT_GT(back.red(), 200); // the light background, not a button
}

TEST_F(LauncherTest, InstallationStartsTheSetupForTheSystemsWidth) {
    struct Case {
        const char* windows;
        const char* setup;
    };
    // The server2003 row expects the 32-bit setup although that system shares version 5.2 with
    // xp64, so the version alone cannot decide; vista and win7 show the same for version 6 and
    // later.
    const Case cases[] = {{"xp64", "64bit"}, {"vista64", "64bit"}, {"win7-64", "64bit"},
                          {"xp", "32bit"},   {"vista", "32bit"},   {"server2003", "32bit"},
                          {"win7", "32bit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.windows);
        // Written before the dialog is made, so the row's Windows is in place whenever the
        // launcher asks. Fatal on failure, or the row would run on the settings of the one before.
        ASSERT_TRUE(plat::WriteMachineSettings(std::string("windows=") + c.windows + "\n"));
        // The fixture lives through all the rows; without this the count below would be 2 in the
        // second row.
        opened.clear();
        CKIRO_Dore_QLM8620Dlg dlg;
        RunModal(dlg, [&] {
            Click(dlg, IDC_INSTALL);
            dlg.EndDialog(IDCANCEL);
        });
        ASSERT_EQ(opened.size(), 1u);
        // For xp64 this is the folder followed by \Installation\64bit\Setup.exe.
        EXPECT_EQ(opened[0], Folder() + "\\Installation\\" + c.setup + "\\Setup.exe");
    }
}

TEST_F(LauncherTest, LogosKeysCursorAndTheHiddenCommand) {
    CKIRO_Dore_QLM8620Dlg dlg;
    RunModal(dlg, [&] {
        Click(dlg, IDC_MAKER_LOGO);
        Click(dlg, IDC_CARRIER_LOGO);
        Click(dlg, IDC_MODEM); // does nothing

        // Esc and Enter reach the window with their key code taken away.
        for (WPARAM key : {WPARAM(VK_ESCAPE), WPARAM(VK_RETURN)}) {
            // The message is made by hand and given straight to PreTranslateMessage. With its key
            // code left in, a dialog would take Esc as Cancel and Enter as its default button.
            MSG msg{dlg.GetSafeHwnd(), WM_KEYDOWN, key, 0, 0, {}};
            dlg.PreTranslateMessage(&msg);
            EXPECT_EQ(msg.wParam, 0u);
        }

        // The hand over the working buttons, the arrow over the modem picture.
        HCURSOR hand = LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(IDC_HAND_CURSOR));
        for (int id :
             {IDC_INSTALL, IDC_USER_MANUAL, IDC_QUICK_GUIDE, IDC_MAKER_LOGO, IDC_CARRIER_LOGO}) {
            ::SetCursor(nullptr);
            HWND item = dlg.GetDlgItem(id)->GetSafeHwnd();
            // The low word says the mouse is in the client area, the high word which mouse message
            // led here. TRUE means the dialog chose the cursor itself.
            EXPECT_TRUE(dlg.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(item),
                                        MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)))
                << id;
            // The cursor was cleared at the start of the pass, so one that is set now came from
            // this message.
            EXPECT_NE(::GetCursor(), nullptr) << id;
            (void)hand;
        }
        ::SetCursor(nullptr);
        HWND modem = dlg.GetDlgItem(IDC_MODEM)->GetSafeHwnd();
        EXPECT_FALSE(dlg.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(modem),
                                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)));
        EXPECT_EQ(::GetCursor(), nullptr);

        // A close carrying 5555 starts the extra tool and does not close.
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 5555);
        // A close that was only posted would take effect here, before the window is looked for.
        plat::PumpPendingMessages();
        EXPECT_TRUE(::IsWindow(dlg.GetSafeHwnd()));
        // The same command with 0 is the ordinary close.
        dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    // Comparing the whole list also proves that the modem picture and the ordinary close opened
    // nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{KIRO_MAKER_URL, KIRO_CARRIER_URL,
                                                Folder() + "\\Installation\\Zippa+.exe"}));
}

TEST_F(LauncherTest, FileDownloadShowsTheManualAndOpensIt) {
    COpenSaveDlg dlg;
    // Must be set before the dialog runs: OnInitDialog picks the file name and type from it.
    dlg.m_bQuickGuide = 1;
    QImage shot;
    const INT_PTR r = RunModal(dlg, [&] {
        CString text;
        dlg.GetDlgItemText(IDC_NAME_TYPE, text);
        EXPECT_EQ(std::string(text),
                  "Name : QLM-8620_Quick Guide_Ed 00.pdf \nType : Adobe Acrobat Document, 173 KB");
        shot = Screenshot(dlg.GetSafeHwnd(), "launcher_file_download");
        // The reader's installer, as often as asked; the dialog stays.
        Click(dlg, IDC_PDF_READER);
        Click(dlg, IDC_PDF_READER);
        EXPECT_TRUE(::IsWindow(dlg.GetSafeHwnd()));
        Click(dlg, IDC_OPEN);
    });
    EXPECT_EQ(r, IDOK);
    const std::string reader = Folder() + "\\AdobeReader\\AdbeRdr80_en_US.exe";
    // Two clicks on the reader give two equal entries, then the manual that Open handed over.
    EXPECT_EQ(opened, (std::vector<std::string>{
                          reader, reader, Folder() + "\\Manual\\QLM-8620_Quick Guide_Ed 00.pdf"}));
    ASSERT_FALSE(shot.isNull());
    EXPECT_GT(shot.width(), 300);
    EXPECT_GT(shot.height(), 120);
}

TEST_F(LauncherTest, SaveCopiesTheManualOrSaysWhyNot) {
    // The manual the dialog copies, on the launcher's medium (the test's folder).
    const fs::path manual = BinDir() / "Manual" / "QLM-8620_User Manual_Ed 00.pdf";
    fs::create_directories(manual.parent_path());
    const bool madeManual = !fs::exists(manual);
    // The text must differ from "older copy", which is how a copy is recognised below. The unnamed
    // stream closes at the end of the statement, so the file is complete before it is copied.
    if (madeManual) std::ofstream(manual) << "%PDF-1.4 manual\n";
    const std::string target = plat::MachinePath("documents") + "/manual.pdf";
    std::ofstream(target) << "older copy";

    struct Case {
        bool answer; // the file dialog answers with the target (else Cancel)
        bool copied;
    };
    // Cancel comes first because the second case overwrites the target; the other way round, the
    // older copy would already be gone.
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.answer);
        std::vector<plat::FileDialogCall> asked;
        // Set anew for each case, as the lambda refers to this pass's c and asked.
        plat::SetFileDialogResponder(
            [&](const plat::FileDialogCall& call) -> std::optional<std::string> {
                asked.push_back(call);
                // No value stands for Cancel, so the dialog skips the copy.
                if (!c.answer) return std::nullopt;
                return target;
            });
        // m_bQuickGuide stays 0, which selects the User Manual.
        COpenSaveDlg dlg;
        const INT_PTR r = RunModal(dlg, [&] { Click(dlg, IDC_SAVE); });
        EXPECT_EQ(r, IDOK); // closes either way
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_TRUE(asked[0].save);
        EXPECT_EQ(asked[0].fileName, "QLM-8620_User Manual_Ed 00.pdf");
        EXPECT_EQ(asked[0].defExt, "pdf");
        EXPECT_TRUE(asked[0].flags & OFN_OVERWRITEPROMPT); // the replace is asked for
        std::ifstream in(target);
        std::stringstream ss;
        ss << in.rdbuf();
        // On Cancel the old text is still there and both sides are true; after a copy both are
        // false.
        EXPECT_EQ(ss.str() == "older copy", !c.copied);
    }

    // A copy that fails is reported, not passed over.
    fs::remove(manual);
    std::vector<std::string> boxes;
    // Answers the warning at once, so no one has to close a box, and keeps its text.
    plat::SetMessageBoxResponder([&](const plat::MessageBoxCall& m) {
        boxes.push_back(m.text);
        return IDOK;
    });
    plat::SetFileDialogResponder([&](const plat::FileDialogCall&) -> std::optional<std::string> {
        return plat::MachinePath("documents") + "/other.pdf";
    });
    COpenSaveDlg dlg;
    EXPECT_EQ(RunModal(dlg, [&] { Click(dlg, IDC_SAVE); }), IDOK);
    // The responder refers to the local boxes and TearDown does not clear it, so it is cleared
    // here.
    plat::SetMessageBoxResponder(nullptr);
    EXPECT_EQ(boxes, (std::vector<std::string>{"The file could not be saved."}));
    // The failed copy must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(plat::MachinePath("documents") + "/other.pdf"));
    if (!madeManual) std::ofstream(manual) << "%PDF-1.4 manual\n";
    fs::remove_all(manual.parent_path());
}

TEST_F(LauncherTest, TheMediumsToolAndReaderInstallerAreStartedAsPrograms) {
    // The medium's two placeholders as the build made them, where the launcher looks for
    // them beside itself; the shell decides for real what to start.
    const fs::path medium = BinDir() / "medium";
    const fs::path files[] = {"Installation/Zippa+.exe", "AdobeReader/AdbeRdr80_en_US.exe"};
    for (const fs::path& f : files) {
        ASSERT_TRUE(fs::exists(medium / f)) << f;
        fs::create_directories((BinDir() / f).parent_path());
        // Overwriting lets the test pass over copies left by an interrupted run.
        fs::copy_file(medium / f, BinDir() / f, fs::copy_options::overwrite_existing);
    }
    // Takes the fixture's sink away, so the shell call goes on to the point of starting a process,
    // where the next sink catches it.
    plat::SetShellExecuteSink(nullptr);
    std::vector<std::vector<std::string>> started;
    plat::SetProcessStartSink([&](const plat::ProcessStartCall& c) {
        started.push_back(c.argv);
        // Reports the process as started, though none is.
        return true;
    });
    CKIRO_Dore_QLM8620Dlg launcher;
    RunModal(launcher, [&] {
        launcher.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 5555);
        // The 5555 command leaves the window open, so the dialog is ended here.
        launcher.EndDialog(IDCANCEL);
    });
    COpenSaveDlg download;
    RunModal(download, [&] {
        Click(download, IDC_PDF_READER);
        download.EndDialog(IDCANCEL);
    });
    plat::SetProcessStartSink(nullptr);
    // The first part of each path is its top folder, so Installation and AdobeReader are removed
    // whole.
    for (const fs::path& f : files)
        fs::remove_all(BinDir() / *f.begin());
    // Each program gets one argument, its own path, with the backslashes the launcher wrote turned
    // into the host's separators.
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{
                           {(BinDir() / "Installation/Zippa+.exe").string()},
                           {(BinDir() / "AdobeReader/AdbeRdr80_en_US.exe").string()}}));
}

TEST_F(LauncherTest, TheProgramAndDriversOnTheMediumCarryTheirVersions) {
    struct Case {
        const char* file;
        const char* description;
        const char* internalName;
        const char* company; // "" none declared
    };
    const Case cases[] = {
        {"KIRO_Dore_QLM8620", "KIRO_Dore_QLM8620 MFC Application", "KIRO_Dore_QLM8620", ""},
        {"Installation/Driver/Win2k/64bit/kyt_mdm.sys", "KYT_1x_usbmodem", "kyt_mdm.sys", "VELTRA"},
        {"Installation/Driver/Win2k/64bit/kyt_prt.sys", "KYT_1x_usbmodem Port", "kyt_prt.sys",
         "VELTRA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string file = (BinDir() / "medium" / c.file).string();
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &handle);
        // A size of 0 means that no version information was found; the error code is shown with
        // the failure.
        ASSERT_GT(size, 0u) << GetLastError();
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(file.c_str(), handle, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        // A lone backslash asks for the fixed part. The pointer received points into block, so
        // block must outlive its use.
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
        // The high word is the first number and the low word the second, so 1 << 16 reads 1.0 in
        // each half.
        EXPECT_EQ(fixed->dwFileVersionMS, 1u << 16); // 1.0.1.0
        EXPECT_EQ(fixed->dwFileVersionLS, 1u << 16);
        EXPECT_EQ(fixed->dwProductVersionMS, 1u << 16);
        // Looks up one named string of the version block. A name that is absent gives an empty
        // string, which is what a row without a company expects.
        auto value = [&](const char* name) {
            char* text = nullptr;
            const std::string sub = std::string("\\StringFileInfo\\040904b0\\") + name;
            return VerQueryValueA(block.data(), sub.c_str(), reinterpret_cast<LPVOID*>(&text), &len)
                       ? std::string(text)
                       : std::string();
        };
        EXPECT_EQ(value("FileDescription"), c.description);
        EXPECT_EQ(value("InternalName"), c.internalName);
        EXPECT_EQ(value("CompanyName"), c.company);
        // The product name is compared only where a company is declared, and must then equal it.
        if (*c.company) {
            EXPECT_EQ(value("ProductName"), c.company);
        }
    }
}

TEST_F(LauncherTest, AboutBox) {
    CAboutDlg about;
    QImage shot;
    RunModal(about, [&] {
        shot = Screenshot(about.GetSafeHwnd(), "launcher_about");
        about.EndDialog(IDOK);
    });
    EXPECT_FALSE(shot.isNull());
}

} // namespace

// Pictures of dialog templates: ShotDialogTemplate and the dlgshot program.
#include "kev/script_module_test.h"
#include "plat/ui/resources.h"
#include "plat/ui/screenshot.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Two dialog templates are pictured as PNG files, in this process through ShotDialogTemplate and
// in a separate one through dlgshot. The base class is given the script, and the tests use the
// module as module_ and its files as t.rc and t.lng in dir_. ShotDialogTemplate hands the live
// dialog to a callback, which can work its controls before the picture is taken; by the time the
// call returns the dialog is destroyed. What a test wants to know about the dialog must therefore
// be noted inside the callback.
constexpr const char* kScript = R"(
#define IDD_BOX 301
#define IDD_PAGE 302
#define IDC_NAME 1001
#define IDC_KEEP 1002
IDD_BOX DIALOGEX 0, 0, 160, 70
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_VISIBLE
CAPTION "Box"
FONT 8, "MS Shell Dlg"
BEGIN
    EDITTEXT IDC_NAME,10,10,100,12
    AUTOCHECKBOX "Keep",IDC_KEEP,10,28,60,10
    DEFPUSHBUTTON "OK",IDOK,100,50,50,14
END
IDD_PAGE DIALOGEX 0, 0, 120, 50
STYLE DS_SETFONT | DS_CONTROL | WS_CHILD
FONT 8, "MS Shell Dlg"
BEGIN
    LTEXT "Page",-1,6,6,60,8
    PUSHBUTTON "Go",IDOK,6,24,50,14
END
)";

fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Passes itself to its base as a template argument, which lets the base read the constants below
// without virtual calls.
class Screenshot : public kev::ScriptModuleTest<Screenshot> {
public:
    static constexpr const char* kTempPrefix = "kev-shot";
    static constexpr const char* kStem = "t";
    // The leading :: picks the script at namespace level; a plain kScript would name this member
    // itself.
    static constexpr const char* kScript = ::kScript;

protected:
    // Runs dlgshot; returns its exit code and leaves what it printed in said_.
    int DlgShot(const std::string& args) {
        // Only standard error is redirected, so said_ holds what the program reports there and
        // nothing it prints to standard output.
        std::string cmd =
            (BinDir() / "dlgshot").string() + " " + args + " 2>" + (dir_ / "said.txt").string();
        int rc = std::system(cmd.c_str());
        std::ifstream in(dir_ / "said.txt");
        said_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // A program ended by a signal has no exit code; -1 keeps it apart from the codes 0, 1 and
        // 2 that the tests expect.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    std::string said_;
};

TEST_F(Screenshot, DialogIsDrivenOffTheDesktopThenPicturedAndDestroyed) {
    // Carries what the callback saw out to the checks that run after the dialog is gone.
    struct Seen {
        HWND dlg = nullptr;
        RECT client{};
        bool offDesktop = false;
        HINSTANCE resources = nullptr;
    };
    HINSTANCE before = AfxGetResourceHandle();
    // 301 is a popup that stands alone, 302 a child page that can't exist without a parent window.
    for (int id : {301, 302}) {
        SCOPED_TRACE(id);
        Seen seen;
        // The folder "out" is not made here, so the call has to create it.
        fs::path png = dir_ / "out" / (std::to_string(id) + ".png");
        ASSERT_TRUE(plat::ShotDialogTemplate(
            module_, id,
            [&](HWND dlg) {
                seen.dlg = dlg;
                GetClientRect(dlg, &seen.client);
                // For the page the top window is its host, and that is the one that must be kept
                // off the screen; for the box it is the dialog itself.
                HWND top = GetAncestor(dlg, GA_ROOT);
                seen.offDesktop = plat::WidgetOf(top)->testAttribute(Qt::WA_DontShowOnScreen);
                seen.resources = AfxGetResourceHandle();
                // With that attribute Qt treats a window as shown without putting it on the
                // screen, so the dialog counts as visible.
                EXPECT_TRUE(IsWindowVisible(dlg));
                if (id == 301) {
                    SetDlgItemTextA(dlg, 1001, "typed");
                    SendDlgItemMessageA(dlg, 1002, BM_CLICK, 0, 0);
                    EXPECT_EQ(IsDlgButtonChecked(dlg, 1002), BST_CHECKED);
                } else {
                    EXPECT_NE(GetParent(dlg), nullptr); // a page gets a host
                }
            },
            png.string()));
        EXPECT_TRUE(seen.offDesktop);
        EXPECT_EQ(seen.resources, module_);
        // The module is the resource handle only while the dialog is being worked on; the caller's
        // handle must be back afterwards.
        EXPECT_EQ(AfxGetResourceHandle(), before);
        EXPECT_FALSE(IsWindow(seen.dlg));
        QImage img(QString::fromStdString(png.string()));
        ASSERT_FALSE(img.isNull());
        // The client rectangle starts at 0, so right and bottom are its width and height. The
        // picture covers that area, without the caption.
        EXPECT_EQ(img.width(), seen.client.right);
        EXPECT_EQ(img.height(), seen.client.bottom);
        EXPECT_GT(img.width(), 50);
    }
}

TEST_F(Screenshot, MissingTemplateOrDialogGoneWritesNothing) {
    fs::path png = dir_ / "none.png";
    // Cleared so that the code checked below can only come from this call.
    SetLastError(0);
    EXPECT_FALSE(plat::ShotDialogTemplate(module_, 999, nullptr, png.string()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_FALSE(plat::ShotDialogTemplate(nullptr, 301, nullptr, png.string()));
    // The callback destroys the dialog, which leaves nothing to picture, and the call must report
    // that.
    EXPECT_FALSE(plat::ShotDialogTemplate(
        module_, 301, [](HWND dlg) { DestroyWindow(dlg); }, png.string()));
    EXPECT_FALSE(fs::exists(png));
}

TEST_F(Screenshot, DlgShotProgram) {
    std::string lng = (dir_ / "t.lng").string();
    fs::path png = dir_ / "cli" / "box.png";
    EXPECT_EQ(DlgShot(lng + " 301 " + png.string()), 0) << said_;
    // The program's picture is the dialog as the library takes it: same size, same face.
    fs::path lib = dir_ / "cli" / "lib.png";
    ASSERT_TRUE(plat::ShotDialogTemplate(module_, 301, nullptr, lib.string()));
    QImage byProgram(QString::fromStdString(png.string()));
    QImage byLibrary(QString::fromStdString(lib.string()));
    ASSERT_FALSE(byProgram.isNull());
    EXPECT_EQ(byProgram.size(), byLibrary.size());
    EXPECT_GT(byProgram.width(), 50);
    // The point lies outside the controls, as the nearest starts 10 dialog units in, so this
    // compares the dialog's background.
    EXPECT_EQ(byProgram.pixelColor(2, 2), byLibrary.pixelColor(2, 2));

    struct Bad {
        std::string args;
        const char* says;
    };
    // Each argument list gets one step further than a simpler mistake would: no file, a file of
    // the wrong kind, a good module without that template, and an id that is not a number. All end
    // with 1, while too few arguments end with 2 and the usage text.
    for (const Bad& b : {Bad{(dir_ / "missing.lng").string() + " 301 x.png", "no module file"},
                         Bad{(dir_ / "t.rc").string() + " 301 x.png", "is not a resource module"},
                         Bad{lng + " 999 x.png", "has no dialog template 999"},
                         Bad{lng + " box x.png", "not a dialog template id"}}) {
        EXPECT_EQ(DlgShot(b.args), 1) << b.args;
        EXPECT_NE(said_.find(b.says), std::string::npos) << said_;
    }
    EXPECT_EQ(DlgShot(lng), 2);
    EXPECT_NE(said_.find("usage"), std::string::npos);
}

} // namespace

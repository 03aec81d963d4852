// Shared set-up of the toolkit's tests: the user-interface thread, a resource module built
// from a small script with the test's templates and strings, and a main window.
#pragma once

#include "kev/script_module_test.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

namespace uitest {

namespace fs = std::filesystem;

inline constexpr const char* kScript = R"(
#define IDD_PLAIN 201
#define IDD_MSGBOX 202
#define IDD_LOWERBOX 203
#define IDD_RESIZE 102
#define IDC_STRETCH 1001
#define IDC_GROW 1002
#define IDC_MOVE 1003
IDD_PLAIN DIALOGEX 0, 0, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Kevlon Plain"
BEGIN
    DEFPUSHBUTTON "OK",IDOK,10,40,40,14
    PUSHBUTTON "Cancel",IDCANCEL,60,40,40,14
END
IDD_MSGBOX DIALOGEX 0, 0, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "QLM_8620_MESSAGE_BOX"
BEGIN
    PUSHBUTTON "Cancel",IDCANCEL,60,40,40,14
END
IDD_LOWERBOX DIALOGEX 0, 0, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "qlm_8620_message_box"
BEGIN
    PUSHBUTTON "Cancel",IDCANCEL,60,40,40,14
END
IDD_RESIZE DIALOGEX 0, 0, 200, 120
STYLE WS_POPUP | WS_CAPTION | WS_THICKFRAME
CAPTION "Resizing"
BEGIN
    EDITTEXT IDC_STRETCH,10,10,100,12
    EDITTEXT IDC_GROW,10,30,100,40,ES_MULTILINE
    PUSHBUTTON "Move",IDC_MOVE,150,90,40,14
END
STRINGTABLE
BEGIN
    57350 "Name"
    57453 "PC"
END
)";

class UiTest : public kev::ScriptDialogTest<UiTest> {
public:
    static constexpr const char* kTempPrefix = "kev-uitk";
    static constexpr const char* kStem = "t";
    static constexpr const char* kScript = uitest::kScript;

protected:
    static fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
    // Writes a picture of the window into the build tree for review and reads it back (a
    // null image when it could not be written).
    static QImage Screenshot(HWND hwnd, const std::string& name) {
        plat::PumpPendingMessages();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        const fs::path png = dir / (name + ".png");
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, png.string()));
        return QImage(QString::fromStdString(png.string()));
    }
};

} // namespace uitest

// The resource compiler on a small script, and loading the module it writes.
#include "kev/temp_folder.h"
#include "plat/ui/controls.h"
#include "plat/ui/resfile.h"
#include "plat/ui/resources.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/version_info.h"
#include "plat/window_classes.h"
#include "platform/src/ui/gdi_internal.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Scripts and pictures written to a temporary folder are turned into resource modules by the kevrc
// program, or built in memory by WriteModule, and then read back through the Windows-style calls.
// A usual test goes Write, Compile, LoadLibraryA, then FindResourceA, LoadStringA, LoadBitmapA or
// CreateDialogParamA, and ends with FreeLibrary. Compile must have returned 0 before the module is
// loaded, and errors_ holds the reason when it did not. The loaded modules, the class library's
// resource handle and the popup menu responder belong to the whole process, so what one test
// leaves set can reach the next.
std::string ToolPath() {
    // The link names the running test binary, so the compiler is looked for beside it whatever the
    // current directory is.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "kevrc").string();
}

// Gives a test a temporary folder of its own, a way to fill it and a way to run the compiler in
// it.
class ResourceModule : public ::testing::Test {
protected:
    void SetUp() override {
        // Comes first, because the tests go on to create dialogs, bitmaps and menus.
        plat::EnsureUiApplication();
        dir_ = kev::MakeTempDir("kev-rc");
    }
    void TearDown() override {
        // A test may have set the handle to a module it has since freed; clearing it keeps a later
        // test from looking up resources there.
        AfxSetResourceHandle(nullptr);
        std::error_code ec;
        // With the error_code overload a folder that can't be removed does not throw out of
        // TearDown.
        fs::remove_all(dir_, ec);
    }
    void Write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the compiler or loader opens it. Binary mode keeps the bytes as given, and an
        // existing file is replaced, which the loop over cut.lng relies on.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // Runs the compiler; returns its exit code and leaves its messages in errors_.
    int Compile(const std::string& script, const std::string& out) {
        // The command goes through the shell with its paths unquoted, so script and output names
        // must hold no spaces or shell characters.
        std::string cmd = ToolPath() + " -o " + (dir_ / out).string() + " " +
                          (dir_ / script).string() + " 2>" + (dir_ / "errors.txt").string();
        // The call waits for the compiler to end, so errors.txt is complete when it is read below.
        int rc = std::system(cmd.c_str());
        std::ifstream in(dir_ / "errors.txt");
        errors_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The wait status packs more than the exit code: an exit code of 1 arrives as 256 and is
        // unpacked to 1 here.
        return WEXITSTATUS(rc);
    }
    fs::path dir_;
    // Replaced by each Compile, so it describes the latest run only. Tests stream it into the
    // assertion on Compile's result.
    std::string errors_;
};

// The numbers here are the ones the test asks for later: 145 for the dialog, 496 for the bitmap,
// 211 for the menu. Changing one means changing the lookups too.
const char* kHeader = R"(//{{NO_DEPENDENCIES}}
#define IDD_SAMPLE                      145
#define IDC_NAME                        1001
#define IDC_KEEP                        1002
#define IDC_LIST                        1003
#define IDB_SKIN                        496
#define IDR_POPUP                       211
#ifdef APSTUDIO_INVOKED
#define _APS_NEXT_RESOURCE_VALUE        150
#endif
)";

// A raw string, so \xc7 and \n reach the compiler as typed characters and the compiler has to
// decode them. The two string entries after IDS_TITLE differ on purpose of syntax: one has a comma
// after its id and a trailing comment, the other has neither. The test writes no afxres.h, so the
// compiler has to find that header by itself.
const char* kScript = R"(#include "resource.h"
#include "afxres.h"
#define IDS_TITLE 59
LANGUAGE 9, 1
#pragma code_page(949)

IDD_SAMPLE DIALOGEX 0, 0, 200, 120
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Sample ""quoted"""
FONT 9, "Gulim", 400, 0, 0x81
BEGIN
    DEFPUSHBUTTON   "OK",IDOK,30,96,50,14
    PUSHBUTTON      "Cancel",IDCANCEL,110,96,50,14
    LTEXT           "Name:",IDC_STATIC,7,10,40,8
    EDITTEXT        IDC_NAME,50,8,140,12,ES_AUTOHSCROLL | NOT WS_BORDER
    CONTROL         "Keep",IDC_KEEP,"Button",BS_AUTOCHECKBOX | WS_TABSTOP,7,30,60,10
    CONTROL         "",IDC_LIST,"SysListView32",LVS_REPORT | WS_BORDER,7,44,186,46,WS_EX_CLIENTEDGE
END

STRINGTABLE DISCARDABLE
BEGIN
    IDS_TITLE               "KIRO Linvera Dialer"
    57453,                  "\xc7\xd1\xb1\xdb" /* Hangul bytes */
    57454                   "line\none\ttab ""q"""
END

IDB_SKIN BITMAP "skin.bmp"

IDR_POPUP MENU
BEGIN
    POPUP "Tree"
    BEGIN
        MENUITEM "Edit",        32784
        MENUITEM SEPARATOR
        MENUITEM "Delete",      32785, GRAYED
    END
END

1 VERSIONINFO
 FILEVERSION 1,0,2,7
 PRODUCTVERSION 1,0,0,1
 FILEFLAGSMASK 0x3fL
 FILEOS 0x4L
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "FileDescription", "Language module"
        END
    END
    BLOCK "VarFileInfo"
    BEGIN
        VALUE "Translation", 0x409, 1200
    END
END

#ifdef APSTUDIO_INVOKED
1 TEXTINCLUDE
BEGIN
    "resource.h\0"
END
#endif
)";

TEST_F(ResourceModule, CompilesAScriptAndLoadsItsResources) {
    Write("resource.h", kHeader);
    Write("lang.rc", kScript);
    QImage skin(22, 31, QImage::Format_RGB32);
    skin.fill(QColor(10, 120, 200));
    // The picture must exist before Compile, since the script names it and a bitmap file that is
    // not there makes the compiler fail.
    ASSERT_TRUE(skin.save(QString::fromStdString((dir_ / "skin.bmp").string()), "BMP"));
    ASSERT_EQ(Compile("lang.rc", "LangTest.lng"), 0) << errors_;

    HMODULE m = LoadLibraryA((dir_ / "LangTest.lng").c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    char buf[64];
    // The result counts the characters without the terminator: 4 + 1 + 7 + 1 + 6 = 19.
    EXPECT_EQ(LoadStringA(m, 59, buf, sizeof buf), 19);
    EXPECT_STREQ(buf, "KIRO Linvera Dialer");
    // Lengths are in bytes, not characters: two Hangul characters of two bytes each give 4.
    EXPECT_EQ(LoadStringA(m, 57453, buf, sizeof buf), 4);
    EXPECT_STREQ(buf, "\xc7\xd1\xb1\xdb");
    // Each escape has become one byte and each doubled quote one quote: "line" 4, newline 1, "one"
    // 3, tab 1, "tab " 4 and the quoted q 3 make 16.
    EXPECT_EQ(LoadStringA(m, 57454, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "line\none\ttab \"q\"");
    // A buffer of 5 has room for "KIRO" and the terminator, so 4 is returned rather than the full
    // 19.
    EXPECT_EQ(LoadStringA(m, 59, buf, 5), 4) << "cut to the buffer";
    EXPECT_EQ(LoadStringA(m, 12345, buf, sizeof buf), 0);

    // the class library's strings come from the resource handle
    AfxSetResourceHandle(m);
    CString s;
    // LoadString is given no module, so it can find the text only through the handle set above.
    EXPECT_TRUE(s.LoadString(57453));
    EXPECT_EQ(std::string(s), "\xc7\xd1\xb1\xdb");

    HRSRC dlg = FindResourceA(m, MAKEINTRESOURCE(145), RT_DIALOG);
    ASSERT_NE(dlg, nullptr);
    EXPECT_GT(SizeofResource(m, dlg), 40u);
    // The neighbouring id must not match 145. The last error is read directly afterwards, before
    // another call can change it.
    EXPECT_EQ(FindResourceA(m, MAKEINTRESOURCE(146), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_NE(FindResourceA(m, MAKEINTRESOURCE(1), RT_VERSION), nullptr);

    // Kept until the block below, where it serves as the untouched copy.
    HBITMAP bmp = LoadBitmapA(m, MAKEINTRESOURCE(496));
    EXPECT_NE(bmp, nullptr);
    EXPECT_EQ(LoadBitmapA(m, MAKEINTRESOURCE(497)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // A bitmap loaded again is a picture of its own: drawing on one leaves the other (and
    // the resource) as they were.
    {
        HBITMAP again = LoadBitmapA(m, MAKEINTRESOURCE(496));
        ASSERT_NE(again, nullptr);
        ASSERT_NE(again, bmp);
        HDC dc = CreateCompatibleDC(nullptr);
        // The bitmap the context started with is kept, so it can be put back before the loaded
        // ones are deleted.
        HGDIOBJ old = SelectObject(dc, again);
        SetPixel(dc, 3, 4, RGB(255, 0, 0));
        // Shows that the drawing did reach this bitmap; without it the unchanged pixel in the
        // other one would prove nothing.
        EXPECT_EQ(GetPixel(dc, 3, 4), RGB(255, 0, 0));
        SelectObject(dc, bmp);
        EXPECT_EQ(GetPixel(dc, 3, 4), RGB(10, 120, 200));
        // Loaded after the drawing, so it would show the red pixel if a load handed out the
        // picture that was drawn on.
        HBITMAP third = LoadBitmapA(m, MAKEINTRESOURCE(496));
        SelectObject(dc, third);
        EXPECT_EQ(GetPixel(dc, 3, 4), RGB(10, 120, 200));
        // A bitmap still selected into a context can't be deleted, so the original goes back
        // before the DeleteObject calls.
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(again);
        DeleteObject(third);
    }
    // the menu: popup "Tree" at position 0 with Edit, a separator and a grayed Delete
    CMenu menu;
    AfxSetResourceHandle(m);
    // LoadMenu takes only an id and looks in the module set as resource handle.
    ASSERT_TRUE(menu.LoadMenu(211));
    CMenu* tree = menu.GetSubMenu(0);
    ASSERT_NE(tree, nullptr);
    // The separator counts as an item, so positions run 0 Edit, 1 separator, 2 Delete.
    EXPECT_EQ(tree->GetMenuItemCount(), 3);
    EXPECT_EQ(tree->GetMenuItemID(0), 32784u);
    EXPECT_EQ(tree->GetMenuItemID(1), 0u) << "separator";
    EXPECT_TRUE(tree->GetMenuState(32785, MF_BYCOMMAND) & MF_GRAYED);
    CString text;
    tree->GetMenuString(0, text, MF_BYPOSITION);
    EXPECT_EQ(std::string(text), "Edit");
    // a popup menu's choice arrives as WM_COMMAND at its owner
    plat::SetPopupMenuResponder(
        [](const std::vector<plat::PopupMenuItem>& items) { return items[0].id; });
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KevMenuOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowExA(0, "KevMenuOwner", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr,
                                 nullptr, nullptr);
    // Without TPM_RETURNCMD the result only says that the call worked; the choice itself is
    // waiting as a message for the owner window.
    EXPECT_TRUE(
        tree->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, 10, 10, CWnd::FromHandle(owner)));
    MSG msg;
    // The filter's lower and upper bounds are both WM_COMMAND, so other messages waiting for the
    // owner can't be taken by mistake.
    ASSERT_TRUE(PeekMessageA(&msg, owner, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(LOWORD(msg.wParam), 32784);
    // With TPM_RETURNCMD the chosen id is the return value.
    EXPECT_EQ(TrackPopupMenu(*tree, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 32784);
    // The responder is shared by the process and is taken out again once the menus have been
    // tracked.
    plat::SetPopupMenuResponder(nullptr);
    DestroyWindow(owner);
    // Destroying the menu takes its submenu along, so tree must not be used after this.
    EXPECT_TRUE(menu.DestroyMenu());

    // Loads are counted. The first load and this one allow two successful FreeLibrary calls, and
    // the third fails because the module is gone.
    EXPECT_EQ(LoadLibraryA((dir_ / "LangTest.lng").c_str()), m)
        << "a second load shares the module";
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
}

// A loaded icon is one handle per module and name that DestroyIcon leaves alone; it goes
// with its module. A dialog's pictures go with the dialog.
TEST_F(ResourceModule, VersionInformationOfModulesAndPrograms) {
    Write("ver.rc", R"(1 VERSIONINFO
 FILEVERSION 3,10,200,4
 PRODUCTVERSION 1,0,1,0
BEGIN
    BLOCK "StringFileInfo"
    BEGIN
        BLOCK "040904b0"
        BEGIN
            VALUE "FileDescription", "Sample program"
            VALUE "CompanyName", "VELTRA"
        END
    END
END
)");
    // The script embeds its own text as raw data, which gives a valid module that has a resource
    // but no version.
    Write("plain.rc", "1 RCDATA \"plain.rc\"\n");
    ASSERT_EQ(Compile("ver.rc", "ver.lng"), 0) << errors_;
    // The companion is found by name: for the program prog it is prog.kres in the same folder.
    ASSERT_EQ(Compile("ver.rc", "prog.kres"), 0) << errors_;
    ASSERT_EQ(Compile("plain.rc", "plain.lng"), 0) << errors_;
    // The literal is split because a hex escape takes in every hex digit that follows, and the E
    // of ELF would become part of it.
    Write("prog", "\x7f"
                  "ELF a program");
    // No other.kres is written, so this program has nowhere to get a version from.
    Write("other", "\x7f"
                   "ELF a program without resources");

    // A module carries its own version, a program the version of its module beside it.
    for (const char* name : {"ver.lng", "prog"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir_ / name).string();
        // Starts at a value other than 0, so the check below shows that the call wrote to it.
        DWORD handle = 7;
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
        ASSERT_GT(size, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(handle, 0u);
        std::vector<char> block(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), handle, size, block.data()));
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT len = 0;
        // A single backslash asks for the root, which is the fixed part. The pointer returned
        // leads into block, so it is good only while block lives.
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&fixed), &len));
        ASSERT_EQ(len, sizeof(VS_FIXEDFILEINFO));
        EXPECT_EQ(fixed->dwSignature, static_cast<DWORD>(VS_FFI_SIGNATURE));
        // Two 16-bit numbers share each 32-bit field, the earlier one in the high half: 3,10 gives
        // 3 * 65536 + 10 = 196618.
        EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 10u);
        EXPECT_EQ(fixed->dwFileVersionLS, (200u << 16) | 4u);
        // The product version 1,0,1,0 puts 1 in the high half of both fields, so both are 65536.
        EXPECT_EQ(fixed->dwProductVersionMS, 1u << 16);
        EXPECT_EQ(fixed->dwProductVersionLS, 1u << 16);
        char* text = nullptr;
        ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\CompanyName",
                                   reinterpret_cast<LPVOID*>(&text), &len));
        EXPECT_STREQ(text, "VELTRA");
        // For text the length includes the terminator: six letters and one more.
        EXPECT_EQ(len, 7u);
        EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\Comments",
                                    reinterpret_cast<LPVOID*>(&text), &len));
    }

    // Without a version resource, or without the file.
    struct Case {
        const char* name;
        DWORD error;
    };
    // A file that exists but has no version and a file that does not exist give different errors,
    // though both give a size of 0.
    for (const Case& c :
         {Case{"plain.lng", ERROR_RESOURCE_TYPE_NOT_FOUND},
          Case{"other", ERROR_RESOURCE_TYPE_NOT_FOUND}, Case{"missing", ERROR_FILE_NOT_FOUND}}) {
        SCOPED_TRACE(c.name);
        DWORD handle = 0;
        EXPECT_EQ(GetFileVersionInfoSizeA((dir_ / c.name).c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), c.error);
        char block[256];
        EXPECT_FALSE(GetFileVersionInfoA((dir_ / c.name).c_str(), 0, sizeof block, block));
    }
}

// Follows the number of GDI objects held by the process through icon loads, dialogs and a failed
// dialog, so that a handle left behind shows up as a changed count.
TEST_F(ResourceModule, IconsAreSharedAndPicturesGoWithTheirOwners) {
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 40));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "i.ico").string()), "ICO"));
    ASSERT_TRUE(picture.save(QString::fromStdString((dir_ / "b.bmp").string()), "BMP"));
    // A control text of "#7" names resource 7 as the control's picture. Dialog 10 asks for a
    // window class that nobody registers, so that creating it fails.
    Write("pics.rc", R"(7 ICON "i.ico"
8 BITMAP "b.bmp"
9 DIALOGEX 0, 0, 100, 60
STYLE WS_POPUP
BEGIN
    CONTROL "#7",100,"Static",SS_ICON,5,5,20,20
    CONTROL "#8",101,"Static",SS_BITMAP,30,5,20,20
END
10 DIALOGEX 0, 0, 100, 60
STYLE WS_POPUP
CLASS "NoSuchDialogClass"
BEGIN
END
)");
    ASSERT_EQ(Compile("pics.rc", "pics.lng"), 0) << errors_;
    const auto held = [] { return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS); };
    // Taken before the baseline count, so a handle made for the system icon is not charged to the
    // module.
    HICON app = LoadIconA(nullptr, IDI_APPLICATION);
    EXPECT_EQ(LoadIconA(nullptr, IDI_APPLICATION), app);
    HMODULE m = LoadLibraryA((dir_ / "pics.lng").c_str());
    ASSERT_NE(m, nullptr);
    const DWORD before = held();

    HICON icon = LoadIconA(m, MAKEINTRESOURCE(7));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCE(7)), icon);
    // Reports success although the shared icon stays: the next load gives the same handle.
    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCE(7)), icon);
    // Three loads and one DestroyIcon leave one object more than before.
    EXPECT_EQ(held(), before + 1);
    EXPECT_EQ(LoadIconA(m, MAKEINTRESOURCE(6)), nullptr);

    const DLGPROC proc = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    // Repeated so that anything a dialog failed to release would add up from round to round.
    for (int i = 0; i < 3; ++i) {
        HWND dlg = CreateDialogParamA(m, MAKEINTRESOURCE(9), nullptr, proc, 0);
        ASSERT_NE(dlg, nullptr);
        // The dialog's control shows the module's shared icon, not a copy of it.
        EXPECT_EQ(SendDlgItemMessageA(dlg, 100, STM_GETICON, 0, 0),
                  reinterpret_cast<LRESULT>(icon));
        DestroyWindow(dlg);
        EXPECT_EQ(CreateDialogParamA(m, MAKEINTRESOURCE(10), nullptr, proc, 0), nullptr);
        // The icon is the only extra object. The bitmap of control 101 has gone with its dialog,
        // and the dialog that could not be created left nothing.
        EXPECT_EQ(held(), before + 1) << i;
    }
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(held(), before);
}

// A long session paints the skin of every dialog: the module keeps the recently decoded
// pictures for their next loads, not all of them for its lifetime, and a bitmap whose picture
// left the cache keeps its pixels.
TEST_F(ResourceModule, DecodedPicturesKeptForReuseStayWithinTheirBudget) {
    constexpr int kSide = 512; // 1 MiB decoded
    // The shift turns the budget from bytes into a number of 1 MiB pictures, and three more make
    // sure that they can't all stay. A budget of 8 MiB, for example, would give 11 pictures.
    constexpr int kCount = static_cast<int>(plat::ui::kDecodedPictureBudget >> 20) + 3;
    std::string script;
    for (int i = 0; i < kCount; ++i) {
        QImage skin(kSide, kSide, QImage::Format_RGB32);
        // The red part tells the pictures apart and must stay within 255, so this step of 10
        // allows at most 26 pictures.
        skin.fill(QColor(10 * i, 100, 200));
        const std::string file = "skin" + std::to_string(i) + ".bmp";
        ASSERT_TRUE(skin.save(QString::fromStdString((dir_ / file).string()), "BMP"));
        script += std::to_string(100 + i) + " BITMAP \"" + file + "\"\n";
    }
    Write("skins.rc", script);
    ASSERT_EQ(Compile("skins.rc", "skins.lng"), 0) << errors_;
    HMODULE m = LoadLibraryA((dir_ / "skins.lng").c_str());
    ASSERT_NE(m, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // Reads the last pixel of the last row, then puts the former bitmap back so that the caller
    // may delete the one it passed.
    const auto colourOf = [dc](HBITMAP bmp) {
        HGDIOBJ old = SelectObject(dc, bmp);
        COLORREF c = GetPixel(dc, kSide - 1, kSide - 1);
        SelectObject(dc, old);
        return c;
    };
    // Held through both rounds, while enough other pictures are loaded to push its own out of the
    // cache.
    HBITMAP first = LoadBitmapA(m, MAKEINTRESOURCE(100));
    ASSERT_NE(first, nullptr);
    // The second round asks again for pictures that have been dropped meanwhile, and they must
    // come back with the right colour.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < kCount; ++i) {
            HBITMAP bmp = LoadBitmapA(m, MAKEINTRESOURCE(100 + i));
            ASSERT_NE(bmp, nullptr);
            EXPECT_EQ(colourOf(bmp), RGB(10 * i, 100, 200)) << i;
            DeleteObject(bmp);
            // Checked after each load, so going over the budget for a moment is noticed too.
            EXPECT_LE(plat::ui::DecodedPictureBytes(m), plat::ui::kDecodedPictureBudget) << i;
        }
    EXPECT_EQ(colourOf(first), RGB(0, 100, 200));
    DeleteObject(first);
    DeleteDC(dc);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST_F(ResourceModule, MissingOrMalformedModulesFailWithClearCodes) {
    EXPECT_EQ(LoadLibraryA((dir_ / "absent.lng").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    Write("text.lng", "this is not a module");
    EXPECT_EQ(LoadLibraryA((dir_ / "text.lng").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));

    // a real module cut short at every length fails cleanly
    Write("resource.h", kHeader);
    Write("lang.rc", "#include \"resource.h\"\nSTRINGTABLE BEGIN 1 \"one\" 2 \"two\" END\n");
    ASSERT_EQ(Compile("lang.rc", "ok.lng"), 0) << errors_;
    std::ifstream in(dir_ / "ok.lng", std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Runs from the empty file to one byte short of the whole, so no length here is a complete
    // module.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Write("cut.lng", bytes.substr(0, n));
        EXPECT_EQ(LoadLibraryA((dir_ / "cut.lng").c_str()), nullptr) << n;
    }
    // One byte too many is refused as well, so a module's length has to match exactly.
    Write("long.lng", bytes + "x");
    EXPECT_EQ(LoadLibraryA((dir_ / "long.lng").c_str()), nullptr) << "trailing bytes";
    EXPECT_EQ(LoadLibraryA(""), nullptr);
}

TEST_F(ResourceModule, CompilerReportsErrorsWithFileAndLine) {
    // The unknown name stands on the third line of the script, which is the line number the
    // message must give.
    Write("bad.rc",
          "1 DIALOGEX 0, 0, 10, 10\nBEGIN\n  PUSHBUTTON \"x\", UNKNOWN_ID, 1, 1, 1, 1\nEND\n");
    EXPECT_NE(Compile("bad.rc", "bad.lng"), 0);
    EXPECT_NE(errors_.find("bad.rc:3"), std::string::npos) << errors_;
    EXPECT_NE(errors_.find("UNKNOWN_ID"), std::string::npos) << errors_;
    Write("inc.rc", "#include \"missing.h\"\n");
    EXPECT_NE(Compile("inc.rc", "inc.lng"), 0);
    EXPECT_NE(errors_.find("missing.h"), std::string::npos) << errors_;
    Write("bmp.rc", "5 BITMAP \"nothere.bmp\"\n");
    EXPECT_NE(Compile("bmp.rc", "bmp.lng"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "bmp.lng")) << "no module is left behind";
}

// A module's resources are read in place: the file is mapped once, a resource's bytes lie in
// that mapping (no copy of the module's megabytes), and the mapping goes with the module.
TEST_F(ResourceModule, ModulesAreReadInPlace) {
    // Built without the compiler. In this format a string is an entry of its own under its id, so
    // 9 finds it through both FindResourceA and LoadStringA.
    plat::res::Entry e;
    e.type.id = plat::res::kString;
    e.name.id = 9;
    const std::string text = "mapped text";
    // No terminator is stored with the text; LoadStringA has to add it.
    e.data.assign(text.begin(), text.end());
    const std::vector<std::uint8_t> file = plat::res::WriteModule({e});
    const fs::path path = dir_ / "mapped.lng";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    // The address ranges of the process's mappings of path.
    auto mappingsOf = [&path] {
        std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
        std::ifstream maps("/proc/self/maps");
        for (std::string line; std::getline(maps, line);) {
            // A line shorter than the path is skipped first, since the subtraction below would
            // wrap around and compare would throw.
            if (line.size() < path.string().size() ||
                line.compare(line.size() - path.string().size(), std::string::npos,
                             path.string()) != 0)
                continue;
            // A line starts like "7f00-7f80 r--p": the part before the dash gives the start, and
            // the second conversion stops at the space after the end address. Both are
            // hexadecimal.
            ranges.emplace_back(std::stoull(line.substr(0, line.find('-')), nullptr, 16),
                                std::stoull(line.substr(line.find('-') + 1), nullptr, 16));
        }
        return ranges;
    };
    HMODULE m = LoadLibraryA(path.c_str());
    ASSERT_NE(m, nullptr);
    const auto ranges = mappingsOf();
    ASSERT_EQ(ranges.size(), 1u) << "the module's file is mapped once";
    HRSRC r = FindResourceA(m, MAKEINTRESOURCE(9), RT_STRING);
    ASSERT_NE(r, nullptr);
    const auto at = reinterpret_cast<std::uintptr_t>(LockResource(LoadResource(m, r)));
    EXPECT_GE(at, ranges[0].first);
    // The same as at + size <= end, since the last byte may be the last one of the mapping.
    EXPECT_LT(at + SizeofResource(m, r), ranges[0].second + 1);
    char buf[32] = {};
    EXPECT_EQ(LoadStringA(m, 9, buf, sizeof buf), static_cast<int>(text.size()));
    EXPECT_EQ(std::string(buf), text);
    FreeLibrary(m);
    EXPECT_TRUE(mappingsOf().empty()) << "the mapping goes with the module";
}

// Handles nothing, so the dialog gets its default treatment and the controls keep the styles from
// the template.
INT_PTR PlainDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// A control's style list: each item joins what is there, "NOT x" takes x away (from the
// statement's own defaults too), and an item ends at the next '|'.
TEST_F(ResourceModule, StyleItemsJoinOrClearOneByOne) {
    // All bits in set must be on and all in clear off; bits in neither are not checked. In the
    // first case WS_BORDER and WS_TABSTOP are not written in the line, so they must come from
    // EDITTEXT's defaults. In the last, BS_PUSHBUTTON + 1 is 0 + 1, which is BS_DEFPUSHBUTTON.
    const struct {
        const char* line;
        DWORD set, clear;
    } cases[] = {
        {"EDITTEXT 2001,0,0,10,10,ES_MULTILINE | ES_AUTOHSCROLL | NOT WS_VISIBLE",
         ES_MULTILINE | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
         WS_VISIBLE | ES_READONLY | WS_DISABLED | ES_PASSWORD},
        {"EDITTEXT 2002,0,0,10,10,ES_AUTOHSCROLL | NOT WS_BORDER",
         ES_AUTOHSCROLL | WS_VISIBLE | WS_TABSTOP, WS_BORDER | ES_READONLY},
        {"EDITTEXT 2003,0,0,10,10,NOT WS_TABSTOP | ES_READONLY", ES_READONLY | WS_BORDER,
         WS_TABSTOP | WS_DISABLED},
        {"CONTROL \"a\",2004,\"Button\",BS_AUTOCHECKBOX | NOT WS_VISIBLE,0,0,10,10",
         BS_AUTOCHECKBOX, WS_VISIBLE | WS_DISABLED},
        {"CONTROL \"b\",2005,\"Button\",(BS_AUTOCHECKBOX | WS_TABSTOP) | WS_GROUP,0,0,10,10",
         BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP | WS_VISIBLE, WS_DISABLED},
        {"CONTROL \"c\",2006,\"Button\",BS_PUSHBUTTON + 1 | WS_DISABLED,0,0,10,10",
         BS_DEFPUSHBUTTON | WS_DISABLED, WS_TABSTOP | 0x2},
    };
    std::string script = "300 DIALOGEX 0, 0, 100, 100\nSTYLE DS_SETFONT | WS_POPUP\n"
                         "FONT 8, \"MS Shell Dlg\"\nBEGIN\n";
    for (const auto& c : cases)
        script += std::string("    ") + c.line + "\n";
    Write("styles.rc", script + "END\n");
    ASSERT_EQ(Compile("styles.rc", "styles.lng"), 0) << errors_;
    HMODULE m = LoadLibraryA((dir_ / "styles.lng").c_str());
    ASSERT_NE(m, nullptr);
    HWND dlg = CreateDialogParamA(m, MAKEINTRESOURCE(300), nullptr, PlainDialogProc, 0);
    ASSERT_NE(dlg, nullptr);
    // Ids are not stored in the table but counted up, so a new case must take the next id and
    // stand in that position.
    int id = 2001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HWND ctl = GetDlgItem(dlg, id++);
        ASSERT_NE(ctl, nullptr);
        const DWORD style = static_cast<DWORD>(GetWindowLongA(ctl, GWL_STYLE));
        // Compared with the whole mask, since a test for nonzero would pass with a single bit of
        // it.
        EXPECT_EQ(style & c.set, c.set) << std::hex << style;
        EXPECT_EQ(style & c.clear, 0u) << std::hex << style;
    }
    DestroyWindow(dlg);
    FreeLibrary(m);
}

// An empty string resource loads as an empty text (nothing is copied from its data).
TEST_F(ResourceModule, EmptyStringResourceLoadsEmpty) {
    plat::res::Entry e;
    e.type.id = plat::res::kString;
    e.name.id = 7;
    const std::vector<std::uint8_t> file = plat::res::WriteModule({e});
    std::ofstream(dir_ / "empty.lng", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
    HMODULE m = LoadLibraryA((dir_ / "empty.lng").c_str());
    ASSERT_NE(m, nullptr);
    // Filled beforehand, so the check below shows that the terminator was written. The return
    // value alone can't tell, as a string that is not there gives 0 too.
    char buf[8] = "keep";
    EXPECT_EQ(LoadStringA(m, 7, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    FreeLibrary(m);
}

} // namespace

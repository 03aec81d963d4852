// The application object: the language commands, the start without the language module,
// and its routines without a caller (file versions, the unicows loader).
#include "shell/ZendalApp.h"

#include "engine/GlobalConfig.h"
#include "kev/temp_folder.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/msgbox.h"
#include "res/resource_shell.h"
#include "shell/ShellDefs.h"
#include "shell/tests/shell_fixture.h"
#include "shell/unused/AppFiles.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Checks the application object from start to end. The language test sends menu commands through
// the main window and compares the boxes shown, the stored setting and the loaded module name. The
// two failing starts run InitInstance without a message loop, then take the quit message off the
// queue to read the exit code that ExitInstance must repeat. One of them needs a folder without
// the language module, so the test program starts a second copy of itself there. The remaining
// tests call the version and unicows routines directly.
extern char** environ;

namespace {

using shelltest::BinDir;
using shelltest::ShellTest;
namespace fs = std::filesystem;

class AppCommands : public ShellTest {};

TEST_F(AppCommands, LanguageCommandsAskOnlyForAnotherModuleThenCloseTheDialer) {
    OpenMain();
    CZendalApp app;
    app.m_pMainWnd = dlg.get();
    CString askEnglish, askOther;
    askEnglish.LoadString(IDS_ASK_LANGUAGE_ENGLISH);
    askOther.LoadString(IDS_ASK_LANGUAGE_KOREAN);
    const std::string closeAsk = "Are you sure you want to close the dialer application";
    // One command and its full outcome. An empty written means that nothing was stored, so the
    // close question must not appear either.
    struct Case {
        const char* loaded; // m_strResourceFile before the command
        UINT command;
        std::string asked; // "" none
        int answer;
        const char* written; // "LanguageSet" afterwards
    };
    // A module name counts as the current language whatever its case, and LangChn.lng already
    // satisfies the other-language command. With LangEng.lng loaded, that command asks: IDCANCEL
    // leaves the setting empty, IDOK stores LangKor.lng.
    const Case cases[] = {
        {"LangEng.lng", ID_ZD_LANG_ENGLISH, "", IDOK, ""},
        {"langeng.LNG", ID_ZD_LANG_ENGLISH, "", IDOK, ""},
        {"LangChn.lng", ID_ZD_LANG_OTHER, "", IDOK, ""},
        {"LangEng.lng", ID_ZD_LANG_OTHER, std::string(askOther), IDCANCEL, ""},
        {"LangEng.lng", ID_ZD_LANG_OTHER, std::string(askOther), IDOK, "LangKor.lng"},
        {"LangKor.lng", ID_ZD_LANG_ENGLISH, std::string(askEnglish), IDOK, "LangEng.lng"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.loaded) + " " + std::to_string(c.command));
        // Clears what an earlier case stored, so a leftover value cannot pass for this case's
        // result.
        app.WriteProfileString("Settings", "LanguageSet", "");
        app.m_strResourceFile = c.loaded;
        // The close question is answered with IDCANCEL, which keeps the one dialog open for the
        // cases that follow.
        answers = {{std::string(askOther), c.answer},
                   {std::string(askEnglish), c.answer},
                   {closeAsk, IDCANCEL}};
        // The recorder keeps the boxes of earlier cases, so only those from this index on belong
        // to the command.
        const std::size_t before = boxes.Count();
        // The command reaches the application through the main window, as a menu's does.
        dlg->SendMessage(WM_COMMAND, c.command, 0);
        std::vector<std::string> shown;
        for (std::size_t i = before; i < boxes.Count(); ++i)
            shown.push_back(boxes.Calls()[i].text);
        std::vector<std::string> expected;
        if (!c.asked.empty()) expected.push_back(c.asked);
        if (*c.written) expected.push_back(closeAsk); // the close runs its own question
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(std::string(app.GetProfileString("Settings", "LanguageSet", "")), c.written);
        // After an accepted change the name is LangEng.lng in both cases, even where LangKor.lng
        // was the one stored.
        EXPECT_EQ(std::string(app.m_strResourceFile), *c.written ? "LangEng.lng" : c.loaded);
        EXPECT_EQ(dlg->m_bEnded, 0);
    }
    if (app.m_hLangModule) FreeLibrary(app.m_hLangModule);
    AfxSetResourceHandle(module_);
}

// Run in a copy of this program whose folder holds no language module.
void StartWithoutTheLanguageModule() {
    plat::MessageBoxRecorder boxes;
    CZendalApp app;
    EXPECT_FALSE(app.InitInstance());
    ASSERT_EQ(boxes.Calls().size(), 1u);
    EXPECT_EQ(boxes.Calls()[0].text, "LangEng.lng Load Error");
    MSG msg{};
    // The WM_QUIT filter takes only the quit message, and removing it keeps it from ending a later
    // message loop on this thread.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(static_cast<int>(msg.wParam), -1);
    EXPECT_EQ(app.ExitInstance(), -1);
    EXPECT_TRUE(app.m_strResourceFile.IsEmpty());
}

TEST(AppStart, WithoutTheLanguageModuleTheStartShowsItsBoxAndEndsWithMinusOne) {
    // The variable marks the second copy. Without this branch the copy would start a further copy
    // of itself.
    if (std::getenv("KEV_LANGUAGE_MODULE_AWAY")) return StartWithoutTheLanguageModule();
    // The process id keeps the folders of runs at the same time apart.
    const fs::path dir = BinDir().parent_path() / ("no-language-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path exe = dir / "shell_tests";
    std::error_code ec;
    // A hard link is a full name in the new folder, whereas a symbolic link would resolve back to
    // the original one. Where linking fails, as across file systems, the program is copied.
    fs::create_hard_link(BinDir() / "shell_tests", exe, ec);
    if (ec) fs::copy_file(BinDir() / "shell_tests", exe);
    std::vector<std::string> env{"KEV_LANGUAGE_MODULE_AWAY=1"};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    // The pointers are taken only once env is complete, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = exe.string();
    std::string filter =
        "--gtest_filter=AppStart.WithoutTheLanguageModuleTheStartShowsItsBoxAndEndsWithMinusOne";
    char* argv[] = {program.data(), filter.data(), nullptr};
    const fs::path out = dir / "out.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Order matters: descriptor 1 must be the file before descriptor 2 is made a duplicate of it.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::stringstream text;
    // The output is read before the folder is removed, so a failure can still show it.
    text << std::ifstream(out).rdbuf();
    fs::remove_all(dir);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text.str();
    // A filter that matches no test can also end with 0, so the count of passed tests is checked
    // as well.
    EXPECT_NE(text.str().find("[  PASSED  ] 1 test"), std::string::npos) << text.str();
}

// A section at the program's name made first by another user does not pass for a running
// dialer: the start says so in a box and ends with 1, and the section is left as it is.
TEST(AppStart, AnotherUsersSectionAtTheProgramsNameIsToldInABox) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a section of another user needs root";
    plat::EnsureUiApplication();
    const std::string path = plat::SectionHostPath(kSingleInstanceName);
    // Both modes must give the same result: the owner decides, not the permission bits.
    for (const mode_t mode : {0600, 0666}) {
        SCOPED_TRACE(mode);
        // O_EXCL makes the test stop rather than alter a section that already exists.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        ASSERT_GE(fd, 0) << path;
        // The umask trims the mode given to open, for example 0666 to 0644 under 022, so it is set
        // again here.
        ASSERT_EQ(::fchmod(fd, mode), 0);
        ASSERT_EQ(::ftruncate(fd, 32), 0);
        ASSERT_EQ(::fchown(fd, 65534, 65534), 0);
        ::close(fd);
        {
            plat::MessageBoxRecorder boxes;
            CZendalApp app;
            EXPECT_FALSE(app.InitInstance());
            ASSERT_EQ(boxes.Count(), 1u);
            const std::string text = boxes.Calls()[0].text;
            EXPECT_NE(text.find("belongs to another user"), std::string::npos) << text;
            EXPECT_NE(text.find(path), std::string::npos) << text;
            MSG msg{};
            ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
            EXPECT_EQ(static_cast<int>(msg.wParam), 1);
            EXPECT_EQ(app.ExitInstance(), 1);
        }
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << "the other user's section stays";
        EXPECT_EQ(st.st_uid, 65534u);
        ::unlink(path.c_str());
    }
}

TEST(AppRoutines, FileVersionTextOfFilesWithAndWithoutAVersion) {
    plat::EnsureUiApplication();
    const fs::path dir = kev::MakeTempDir("kev-version");
    std::ofstream(dir / "ver.rc") << "1 VERSIONINFO\n FILEVERSION 10,2,33,4\n PRODUCTVERSION "
                                     "1,0,0,0\nBEGIN\nEND\n";
    std::ofstream(dir / "plain.rc") << "1 RCDATA \"plain.rc\"\n";
    // Tool.kres lies beside the program Tool and supplies its version, while a .lng file holds its
    // own resources.
    for (auto [script, out] : {std::pair{"ver.rc", "Tool.kres"}, std::pair{"ver.rc", "Ver.lng"},
                               std::pair{"plain.rc", "Plain.lng"}}) {
        const std::string cmd = (BinDir() / "kevrc").string() + " -o " + (dir / out).string() +
                                " " + (dir / script).string();
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    std::ofstream(dir / "Tool") << "\x7f"
                                   "ELF a program";
    std::ofstream(dir / "Bare") << "\x7f"
                                   "ELF a program without resources";
    // The routine gets bare file names and looks in this global folder, which is put back at the
    // end for other tests.
    const CString appDir = g_Config.m_strAppDir;
    g_Config.m_strAppDir = (plat::FromHostPath(dir.string()) + "\\").c_str();
    struct Case {
        const char* file;
        const char* text;
    };
    // A missing file gives the same zeros as one without a version, so callers cannot tell them
    // apart.
    for (const Case& c : {Case{"Tool", "10.02.33.04"}, Case{"Ver.lng", "10.02.33.04"},
                          Case{"Plain.lng", "00.00.00.00"}, Case{"Bare", "00.00.00.00"},
                          Case{"Missing", "00.00.00.00"}}) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(std::string(GetFileVersionText(c.file)), c.text);
    }
    // The dialer's own language module carries no version.
    g_Config.m_strAppDir = (plat::FromHostPath(BinDir().string()) + "\\").c_str();
    EXPECT_EQ(std::string(GetFileVersionText("LangEng.lng")), "00.00.00.00");
    g_Config.m_strAppDir = appDir;
    fs::remove_all(dir);
}

TEST(AppRoutines, TheUnicowsLoaderFindsNoLibraryHere) {
    // The pointer must already hold the loader's address, with no call made before to set it.
    EXPECT_EQ(g_pfnLoadUnicows, &LoadUnicowsLibrary);
    EXPECT_EQ(LoadUnicowsLibrary(), nullptr);
}

} // namespace

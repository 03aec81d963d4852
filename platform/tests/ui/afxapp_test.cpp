// The application object: one per process, its profile in the registry or a text file,
// its pump and Run ending on WM_QUIT, and the entry that runs it.
#include "kev/temp_folder.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class Application : public ::testing::Test {
protected:
    void SetUp() override { plat::EnsureUiApplication(); }
    void TearDown() override {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
};

TEST_F(Application, OneApplicationObjectAndItsMainWindow) {
    EXPECT_EQ(AfxGetApp(), nullptr);
    {
        CWinApp app("Kevlon");
        EXPECT_EQ(AfxGetApp(), &app);
        EXPECT_STREQ(AfxGetAppName(), "Kevlon");
        EXPECT_STREQ(app.m_pszProfileName, "Kevlon.INI");

        CWnd main;
        ASSERT_TRUE(main.CreateEx(0, "#32770", "Kevlon", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
        app.m_pMainWnd = &main; // what InitInstance does
        EXPECT_EQ(AfxGetMainWnd(), &main);
        AfxSetMainWnd(nullptr);
        EXPECT_EQ(app.m_pMainWnd, nullptr);
        AfxSetMainWnd(&main);
        EXPECT_EQ(app.m_pMainWnd, &main);
        main.DestroyWindow(); // a destroyed main window is no longer the main window
        EXPECT_EQ(app.m_pMainWnd, nullptr);
        EXPECT_EQ(AfxGetMainWnd(), nullptr);
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    CWinApp unnamed;
    EXPECT_STREQ(unnamed.m_pszAppName, unnamed.m_pszExeName) << "the program's name by default";
}

// Registry profile: HKCU\Software\<key>\<app>\<section>, read back by a new object.
TEST_F(Application, RegistryProfileSurvivesANewApplicationObject) {
    const char* odd = "x'); DROP TABLE keys; --"; // stored as a name, nothing else
    {
        CWinApp app("Kevlon");
        app.SetRegistryKey("DIVEZUZOVOZED");
        EXPECT_STREQ(app.m_pszProfileName, "Kevlon");
        EXPECT_TRUE(app.WriteProfileInt("66", "CX", 520));
        EXPECT_TRUE(app.WriteProfileInt("66", "CY", -1));
        EXPECT_TRUE(app.WriteProfileString("Settings", "LanguageSet", "LangKor.lng"));
        EXPECT_TRUE(app.WriteProfileString(odd, odd, odd));
    }
    CWinApp app("Kevlon");
    app.SetRegistryKey("DIVEZUZOVOZED");
    EXPECT_EQ(app.GetProfileInt("66", "CX", 0), 520u);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("66", "CY", 0)), -1);
    EXPECT_EQ(app.GetProfileInt("66", "CZ", 7), 7u);
    EXPECT_EQ(app.GetProfileInt("Settings", "LanguageSet", 3), 3u) << "a text is not an integer";
    EXPECT_EQ(std::string(app.GetProfileString("Settings", "LanguageSet")), "LangKor.lng");
    EXPECT_EQ(std::string(app.GetProfileString("Settings", "Missing", "def")), "def");
    EXPECT_EQ(std::string(app.GetProfileString(odd, odd)), odd);

    // where the values are, as other readers of the profile expect them
    HKEY h = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\DIVEZUZOVOZED\\Kevlon\\66", 0, KEY_READ, &h),
        ERROR_SUCCESS);
    DWORD type = 0, v = 0, size = sizeof v;
    EXPECT_EQ(RegQueryValueExA(h, "CX", nullptr, &type, reinterpret_cast<LPBYTE>(&v), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(v, 520u);
    RegCloseKey(h);

    // deleting an entry, then the section
    EXPECT_TRUE(app.WriteProfileString("Settings", "LanguageSet", nullptr));
    EXPECT_EQ(std::string(app.GetProfileString("Settings", "LanguageSet", "gone")), "gone");
    EXPECT_TRUE(app.WriteProfileString("66", nullptr, nullptr));
    EXPECT_EQ(app.GetProfileInt("66", "CX", 0), 0u);
}

// Without a registry key the profile is a text file; names that would break its lines
// are refused.
TEST_F(Application, FileProfileSurvivesANewApplicationObject) {
    {
        CWinApp app("IniApp");
        EXPECT_TRUE(app.WriteProfileInt("Window", "Left", -12));
        EXPECT_TRUE(app.WriteProfileString("Window", "Title", "\xc7\xd1\xb1\xdb title"));
        EXPECT_TRUE(app.WriteProfileString("Other", "k", "v"));
        EXPECT_TRUE(app.WriteProfileString("Window", "Title", "second")); // replaced, not added
        for (auto [section, entry, value] :
             {std::tuple{"a]b", "k", "v"}, std::tuple{"s", "k=1", "v"},
              std::tuple{"s", "k", "v\r\n[evil]"}, std::tuple{"s\nx", "k", "v"}})
            EXPECT_FALSE(app.WriteProfileString(section, entry, value))
                << section << "|" << entry << "|" << value;
    }
    CWinApp app("IniApp");
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("window", "LEFT", 0)), -12)
        << "names without case";
    EXPECT_EQ(std::string(app.GetProfileString("Window", "Title")), "second");
    EXPECT_EQ(std::string(app.GetProfileString("s", "k", "none")), "none");
    EXPECT_EQ(std::string(app.GetProfileString("evil", "k", "none")), "none");
    EXPECT_TRUE(app.WriteProfileString("Window", "Title", nullptr));
    EXPECT_EQ(std::string(app.GetProfileString("Window", "Title", "gone")), "gone");
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("Window", "Left", 0)), -12);
    EXPECT_TRUE(app.WriteProfileString("Other", nullptr, nullptr));
    EXPECT_EQ(std::string(app.GetProfileString("Other", "k", "gone")), "gone");
}

constexpr UINT WM_STEP = WM_USER + 40;

// Records what reaches it; WM_STEP with wParam n > 0 posts WM_QUIT with code n.
class CStepWnd : public CWnd {
public:
    std::vector<WPARAM> steps;
    LRESULT OnStep(WPARAM w, LPARAM) {
        steps.push_back(w);
        if (w > 100) ::PostQuitMessage(static_cast<int>(w - 100));
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CStepWnd, CWnd)
ON_MESSAGE(WM_STEP, OnStep)
END_MESSAGE_MAP()

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp("TestApp") {}
    std::vector<std::string> calls;
    int exitCodeOverride = 0;
    bool initResult = true;
    bool quitWhenIdle = false;
    WPARAM swallow = 0;
    CStepWnd* window = nullptr;
    BOOL InitInstance() override {
        calls.push_back("init");
        if (window) {
            m_pMainWnd = window;
            window->PostMessage(WM_STEP, 105);
        }
        return initResult ? TRUE : FALSE;
    }
    int ExitInstance() override {
        calls.push_back("exit");
        int code = CWinApp::ExitInstance();
        return exitCodeOverride ? exitCodeOverride : code;
    }
    BOOL OnIdle(LONG count) override {
        if (count == 0) calls.push_back("idle");
        if (quitWhenIdle && count == 0) ::PostQuitMessage(9);
        return FALSE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_STEP && msg->wParam == swallow) return TRUE;
        return CWinApp::PreTranslateMessage(msg);
    }
    void OnEnglish() { calls.push_back("english"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
ON_COMMAND(32793, OnEnglish)
END_MESSAGE_MAP()

std::vector<UINT> g_sessionSeen;
LRESULT CALLBACK SessionProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_QUERYENDSESSION || m == WM_ENDSESSION) g_sessionSeen.push_back(m + 0x100 * w);
    return DefWindowProcA(h, m, w, l);
}

// Names in /dev/shm of the sections called name.
int ShmEntries(const std::string& name) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
        const std::string f = e.path().filename().string();
        n += f.size() > name.size() && f.compare(f.size() - name.size(), name.size(), name) == 0;
    }
    return n;
}

// The end of a session: each top-level window hears it asked and then ended, and the named
// sections of the process are gone from the shared memory.
TEST_F(Application, EndOfSessionTellsTheWindowsAndLeavesNoSection) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SessionProc;
    wc.lpszClassName = "KevSessionTest";
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, "KevSessionTest", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_TRUE(w);
    const std::string name = "EndSession" + std::to_string(::getpid());
    HANDLE section =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32, name.c_str());
    ASSERT_TRUE(section);
    ASSERT_EQ(ShmEntries(name), 1);
    g_sessionSeen.clear();
    plat::EndSession();
    EXPECT_EQ(g_sessionSeen, (std::vector<UINT>{WM_QUERYENDSESSION, WM_ENDSESSION + 0x100}));
    EXPECT_EQ(ShmEntries(name), 0);
    CloseHandle(section);
    DestroyWindow(w);
}

TEST_F(Application, PumpAndRunEndOnQuitWithItsCode) {
    CTestApp app;
    CStepWnd w;
    ASSERT_TRUE(w.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    app.swallow = 2;
    w.PostMessage(WM_STEP, 1);
    w.PostMessage(WM_STEP, 2); // kept by the application's PreTranslateMessage
    w.PostMessage(WM_STEP, 3);
    ::PostQuitMessage(4);
    while (app.PumpMessage()) {
    }
    EXPECT_EQ(app.m_msgCur.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(app.m_msgCur.wParam, 4u);
    EXPECT_EQ(w.steps, (std::vector<WPARAM>{1, 3}));

    // AfxPumpMessage (the progress window's pump) goes through the application too
    w.PostMessage(WM_STEP, 2);
    w.PostMessage(WM_STEP, 5);
    EXPECT_TRUE(AfxPumpMessage());
    EXPECT_TRUE(AfxPumpMessage());
    EXPECT_EQ(w.steps, (std::vector<WPARAM>{1, 3, 5}));

    // Run: messages, then idle, then the quit posted by a handler; ExitInstance's result
    w.PostMessage(WM_STEP, 6);
    w.PostMessage(WM_STEP, 107);
    EXPECT_EQ(app.Run(), 7);
    EXPECT_EQ(w.steps.back(), 107u);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"exit"}));

    app.calls.clear();
    app.quitWhenIdle = true;
    EXPECT_EQ(app.Run(), 9);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"idle", "exit"}));
    w.DestroyWindow();
}

TEST_F(Application, EntryRunsInitInstanceThenRunOrExitInstance) {
    {
        CTestApp app;
        CStepWnd w;
        ASSERT_TRUE(w.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        app.window = &w;
        char arg0[] = "kevlon", arg1[] = "/run", arg2[] = "x";
        char* argv[] = {arg0, arg1, arg2, nullptr};
        // The heartbeat file the environment names is not made through a link planted there.
        const std::string beat = plat::MachinePath("elsewhere") + "/beat";
        const std::string named = plat::MachineRoot() + "/heartbeat";
        std::filesystem::create_symlink(beat, named);
        ::setenv("KEVLON_HEARTBEAT_FILE", named.c_str(), 1);
        EXPECT_EQ(plat::RunApplication(3, argv), 5);
        ::unsetenv("KEVLON_HEARTBEAT_FILE");
        EXPECT_FALSE(std::filesystem::exists(beat));
        EXPECT_STREQ(app.m_lpCmdLine, "/run x");
        EXPECT_EQ(app.calls.front(), "init");
        EXPECT_EQ(app.calls.back(), "exit");
        EXPECT_TRUE(::IsWindow(w.m_hWnd)) << "Run leaves the main window alone";
        w.DestroyWindow();
    }
    {
        // InitInstance FALSE: no pump; the main window left is destroyed; ExitInstance's code
        CTestApp app;
        CStepWnd w;
        ASSERT_TRUE(w.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
        app.window = &w;
        app.initResult = false;
        app.exitCodeOverride = -1;
        EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), -1);
        EXPECT_EQ(app.calls, (std::vector<std::string>{"init", "exit"}));
        EXPECT_FALSE(::IsWindow(w.m_hWnd));
        EXPECT_TRUE(w.steps.empty());
    }
    EXPECT_EQ(AfxWinMain(nullptr, nullptr, nullptr, SW_SHOW), -1) << "no application object";
}

// Runs the application once with the heartbeat file at named; 0 when the start went on at
// once and nothing was written into what is there, 1 when the open had to be let go, 2 when
// something was written. In a child process: a process runs its application once.
int RunWithHeartbeatAt(const std::string& named, bool reader) {
    const int readFd = reader ? ::open(named.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    // Should the open wait, this lets it go after a while and tells.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, hadToRelease = false;
    std::thread release([&] {
        std::unique_lock<std::mutex> lock(mu);
        if (cv.wait_for(lock, std::chrono::seconds(2), [&] { return done; })) return;
        hadToRelease = true;
        const int fd = ::open(named.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    });
    {
        CTestApp app;
        CStepWnd w;
        w.CreateEx(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr);
        app.window = &w;
        char arg0[] = "kevlon";
        char* argv[] = {arg0, nullptr};
        ::setenv("KEVLON_HEARTBEAT_FILE", named.c_str(), 1);
        plat::RunApplication(1, argv);
        ::unsetenv("KEVLON_HEARTBEAT_FILE");
        w.DestroyWindow();
    }
    {
        std::lock_guard<std::mutex> g(mu);
        done = true;
    }
    cv.notify_all();
    release.join();
    plat::RecordEnd("a line the heartbeat file would get");
    char byte;
    const bool written = readFd >= 0 && ::read(readFd, &byte, 1) > 0;
    return hadToRelease ? 1 : written ? 2 : 0;
}

// A FIFO at the heartbeat file's place does not hold the start up (an open that waits for a
// reader), with or without a reader, and is not taken as the heartbeat file.
TEST_F(Application, AHeartbeatPathThatIsNoRegularFileIsRefusedWithoutWaiting) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs without the test's own machine root: it gets a folder of its own.
    const std::filesystem::path dir = kev::MakeTempDir("kev-heartbeat");
    const std::string named = (dir / "heartbeat-fifo").string();
    ASSERT_EQ(::mkfifo(named.c_str(), 0600), 0);
    auto run = [&](bool reader) {
        plat::SetMachineRoot((dir / "root").string());
        const int r = RunWithHeartbeatAt(named, reader);
        std::filesystem::remove_all(dir);
        std::_Exit(r);
    };
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(0), "") << "without a reader";
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(0), "") << "with a reader";
    std::filesystem::remove_all(dir);
}

TEST_F(Application, CommandsIconsAndStartUpServices) {
    CTestApp app;
    EXPECT_TRUE(app.OnCmdMsg(32793, 0));
    EXPECT_FALSE(app.OnCmdMsg(32792, 0));
    EXPECT_TRUE(app.OnCmdMsg(ID_HELP, 0));
    EXPECT_EQ(app.calls, (std::vector<std::string>{"english"}));
    EXPECT_NE(app.LoadStandardIcon(IDI_APPLICATION), nullptr);
    EXPECT_NE(app.LoadStandardCursor(IDC_ARROW), nullptr);
    EXPECT_TRUE(AfxSocketInit());
    AfxEnableControlContainer();
}

} // namespace

// Set-up of the settings, version and service dialog tests: the user-interface thread, the
// language module, a main window published as the dialer's main window, the simulated
// modem on COM3 with the test clock, and a way to run a dialog modally under a script.
#pragma once

#include "engine/GlobalConfig.h"
#include "shell/ShellDlgLinks.h"
#include "ui/MainDlgLink.h"

#include "engine/tests/engine_fixture.h"

#include "kev/run_modal.h"
#include "plat/msgbox.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QImage>

#include <filesystem>
#include <functional>
#include <string>

namespace shelltest {

namespace fs = std::filesystem;
using kev::RunModal;

// The main window as the dialogs see it.
class HostWindow : public CMainDlgLink {
public:
    CWnd* MainWnd() override { return &wnd; }
    void UpdateProfileCombo() override {}
    void SetCallNumber(const CString&) override {}
    CWnd wnd;
};

class ShellDialogTest : public enginetest::EngineTest {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        lang_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(lang_);
        lang_ = nullptr;
    }
    void SetUp() override {
        EngineTest::SetUp();
        AfxSetResourceHandle(lang_);
        host.wnd.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 40, 30, 220, 314, nullptr,
                          nullptr);
        AfxSetMainWnd(&host.wnd);
        g_pMainLink = &host;
        ResetConfig();
    }
    void TearDown() override {
        g_pMainLink = nullptr;
        AfxSetMainWnd(nullptr);
        host.wnd.DestroyWindow();
        AfxSetResourceHandle(nullptr);
        EngineTest::TearDown();
    }
    // The options as a first start leaves them, with a ready modem on the NT family.
    static void ResetConfig() {
        g_Config.m_bAlwaysOnTop = 0;
        g_Config.m_bTrayIconBlink = 1;
        g_Config.m_bAutoPopup = 0;
        g_Config.m_bSound = 1;
        g_Config.m_bAtCmdLog = 0;
        g_Config.m_bModemReady = 1;
        g_Config.m_nPlatform = 2;
        g_Config.m_nWinPosCx = 100;
        g_Config.m_nWinPosCy = 80;
        g_Config.m_nScreenCx = 1024;
        g_Config.m_nScreenCy = 768;
        g_Config.m_bSaveDialSetting = 0;
        g_Config.SetCallbackNum("01012345678");
        auto lock = g_Config.LockStrings();
        g_Config.m_strLangFile = "LangEng.lng";
        g_Config.m_strLoginID.Empty();
        g_Config.m_strLoginPass.Empty();
        g_Config.m_strDialNum.Empty();
        g_Config.m_strAccessWord = "velocity";
    }

    static fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }
    // Writes a picture of the window into the build tree for review and reads it back.
    static QImage Screenshot(HWND hwnd, const std::string& name) {
        plat::PumpPendingMessages();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, path));
        return QImage(QString::fromStdString(path));
    }
    static std::string Text(const CWnd* dlg, int id) {
        CString s;
        dlg->GetDlgItemText(id, s);
        return std::string(static_cast<LPCSTR>(s));
    }
    // Command lines the modem received since the last call, that start with prefix.
    std::vector<std::string> CommandsStarting(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& c : Commands())
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    static inline HMODULE lang_ = nullptr;
    HostWindow host;
};

} // namespace shelltest

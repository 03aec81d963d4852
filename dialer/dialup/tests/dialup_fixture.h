// Shared set-up of the dial-up windows' tests: the user-interface thread, the dialer's
// language module, a store on the test's machine root and a small host window in place of
// the main window that records what it is asked to do.
#pragma once

#include "engine/Tavi5900DB.h"
#include "ui/DialogEx.h"
#include "ui/MainDlgLink.h"

#include "plat/msgbox.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

namespace dialuptest {

namespace fs = std::filesystem;

class HostWindow : public CMainDlgLink {
public:
    CWnd* MainWnd() override { return &wnd; }
    void UpdateProfileCombo() override { ++profileComboUpdates; }
    void SetCallNumber(const CString&) override {}
    CWnd wnd;
    int profileComboUpdates = 0;
};

class DialupUiTest : public ::testing::Test {
protected:
    static fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

    void SetUp() override {
        plat::EnsureUiApplication();
        module_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(module_, nullptr);
        AfxSetResourceHandle(module_);
        host_.wnd.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                           nullptr);
        AfxSetMainWnd(&host_.wnd);
        g_pMainLink = &host_;
        ASSERT_EQ(db_.Init(), 0);
        g_pMainStoreDB = &db_;
    }
    void TearDown() override {
        g_pMainStoreDB = nullptr;
        db_.Close();
        g_pMainLink = nullptr;
        g_OpenWindowList.RemoveAll();
        AfxSetMainWnd(nullptr);
        host_.wnd.DestroyWindow();
        AfxSetResourceHandle(nullptr);
        FreeLibrary(module_);
    }

    // A picture of a window for review (build tree "screenshots"), read back.
    static QImage Shot(HWND hwnd, const std::string& name) {
        plat::PumpPendingMessages();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, path));
        return QImage(QString::fromStdString(path));
    }

    static CString Text(CWnd* dlg, int id) {
        CString s;
        dlg->GetDlgItemText(id, s);
        return s;
    }

    HMODULE module_ = nullptr;
    HostWindow host_;
    Tavi5900DB db_;
    plat::MessageBoxRecorder boxes_;
};

} // namespace dialuptest

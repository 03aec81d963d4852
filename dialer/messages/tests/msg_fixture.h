// Test set-up of the short-message windows: the user-interface thread with the language
// module, a host window in the main window's place that records what it receives, the
// store in the test's machine root, answered message boxes, and (for the sending tests)
// the simulated modem on a pseudo-terminal on the test clock.
#pragma once

#include "engine/tests/engine_fixture.h"
#include "engine/tests/store_test_util.h"

#include "engine/AtPhoneBook.h"
#include "engine/AtSmsStore.h"
#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "engine/WindowMessages.h"
#include "messages/ChildDlg.h"
#include "messages/ReceiveMO.h"
#include "messages/SendMT.h"
#include "messages/SmsRules.h"
#include "res/resource_messages.h"
#include "ui/DialogEx.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"

#include "plat/msgbox.h"
#include "plat/window_classes.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace msgtest {

namespace fs = std::filesystem;

inline fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The main window's stand-in: records the messages posted or sent to it.
class HostWnd : public CWnd, public CMainDlgLink {
public:
    struct Msg {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CWnd* MainWnd() override { return this; }
    void UpdateProfileCombo() override {}
    void SetCallNumber(const CString& s) override { callNumbers.push_back(s.Str()); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kPing && onPing) {
            auto fn = onPing;
            onPing = nullptr;
            fn();
            return 0;
        }
        if (message >= WM_USER) received.push_back({message, wParam, lParam});
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int Count(UINT message) const {
        int n = 0;
        for (const Msg& m : received)
            n += m.message == message;
        return n;
    }
    // Runs fn once from the window's queue (e.g. while a modal loop runs).
    void Later(std::function<void()> fn) {
        onPing = std::move(fn);
        PostMessage(kPing);
    }
    static constexpr UINT kPing = WM_APP + 77;
    std::function<void()> onPing;
    std::vector<Msg> received;
    std::vector<std::string> callNumbers;
};

// What every test of these windows needs, without the modem.
class MsgEnv {
public:
    void SetUp() {
        plat::EnsureUiApplication();
        if (!module_) module_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(module_, nullptr);
        AfxSetResourceHandle(module_);
        LoadGlobalStrings();
        ASSERT_EQ(db.Init(), 0);
        g_pMainStoreDB = &db;
        ASSERT_TRUE(host.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, 330, 240,
                                  nullptr, nullptr));
        AfxSetMainWnd(&host);
        g_pMainLink = &host;
        g_Config.m_wMsgID = 1;
        g_Config.m_strRecipient = "";
        g_Config.m_bModemReady = 1;
        g_Config.m_nPopupOffset = 0;
        g_bUimSmsRead = 0;
        ClearLists();
    }
    void TearDown() {
        g_OpenWindowList.RemoveAll();
        ClearLists();
        g_pMainLink = nullptr;
        AfxSetMainWnd(nullptr);
        host.DestroyWindow();
        g_pMainStoreDB = nullptr;
        db.Close();
    }
    static void ClearLists() {
        StoreListLock lock;
        g_NPhoneBookList.RemoveAll();
        g_GroupInfoList.RemoveAll();
        g_UimPhoneBookList.RemoveAll();
        g_UimSmsList.RemoveAll();
        g_SmsList.RemoveAll();
    }
    static void AddContact(const char* name, const char* number, const char* group = "") {
        _NPhoneBook e;
        std::memset(&e, 0, sizeof e);
        std::strncpy(e.Name, name, sizeof e.Name - 1);
        std::strncpy(e.PhoneNum, number, sizeof e.PhoneNum - 1);
        std::strncpy(e.GroupName, group, sizeof e.GroupName - 1);
        StoreListLock lock;
        g_NPhoneBookList.AddTail(e);
    }
    static void AddGroup(const char* name) {
        __GroupInfo g;
        std::memset(&g, 0, sizeof g);
        std::strncpy(g.GroupName, name, sizeof g.GroupName - 1);
        StoreListLock lock;
        g_GroupInfoList.AddTail(g);
    }
    static void AddCardEntry(const char* name, const char* number) {
        __PhoneBook e;
        e.strName = name;
        e.strNumber = number;
        g_UimPhoneBookList.AddTail(e);
    }
    storetest::Rows Q(const std::string& sql) { return storetest::Query(db.FilePath(), sql); }
    static void Pump() { plat::PumpPendingMessages(); }
    // Writes a picture of the window into the build tree for review; the picture's path.
    static std::string Shot(HWND hwnd, const std::string& name) {
        Pump();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        fs::path p = dir / (name + ".png");
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, p.string()));
        return p.string();
    }

    Tavi5900DB db;
    HostWnd host;
    plat::MessageBoxRecorder boxes;

private:
    static inline HMODULE module_ = nullptr;
};

// A message box of one kind opened by a test, and its list's columns.
template <class Box> struct OpenBoxOf {
    Box& Open(int kind) {
        box = std::make_unique<Box>(nullptr);
        box->m_nMsgBoxType = kind;
        EXPECT_TRUE(box->Create(nullptr));
        box->ShowWindow(SW_SHOW);
        plat::PumpPendingMessages();
        return *box;
    }
    void CloseBox() {
        if (box && box->m_hWnd) box->DestroyWindow();
        box.reset();
    }
    CCommonList& List() { return box->m_List; }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> v;
        for (int r = 0; r < List().GetItemCount(); ++r)
            v.push_back(List().GetItemText(r, c).Str());
        return v;
    }
    std::unique_ptr<Box> box;
};
using OpenBox = OpenBoxOf<CChildDlg>;

class MsgTest : public ::testing::Test, public MsgEnv {
protected:
    void SetUp() override { MsgEnv::SetUp(); }
    void TearDown() override { MsgEnv::TearDown(); }
};

// The same over the simulated modem on a pseudo-terminal.
class MsgModemTest : public enginetest::EngineTest, public MsgEnv {
protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        MsgEnv::SetUp();
    }
    void TearDown() override {
        MsgEnv::TearDown();
        enginetest::EngineTest::TearDown();
    }
};

} // namespace msgtest

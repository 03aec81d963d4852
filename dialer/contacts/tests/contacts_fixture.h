// Shared set-up of the contact windows' tests: the dialer's language module, the store in the
// test's machine root, a host main window that records what the contact windows hand it,
// recorded message boxes, and a runner that takes over the nested dialogs.
#pragma once

#include "contacts/AddrBookDlg.h"
#include "contacts/ComposeLink.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "engine/ResString.h"
#include "engine/StoreRecords.h"
#include "engine/Tavi5900DB.h"
#include "ui/GlobalStrings.h"
#include "ui/MainDlgLink.h"

#include "plat/msgbox.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

namespace contactstest {

namespace fs = std::filesystem;

inline fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The main window as the contact windows see it.
class TestHost : public CWnd, public CMainDlgLink {
public:
    CWnd* MainWnd() override { return this; }
    void UpdateProfileCombo() override {}
    void SetCallNumber(const CString& strNumber) override {
        callNumbers.push_back(strNumber.Str());
    }
    void EnableNewMsgPopup(BOOL bEnable) override { popupStates.push_back(bEnable != 0); }
    std::vector<std::string> callNumbers;
    std::vector<bool> popupStates;
};

// The language module, store and host for one test (UI thread only).
class ContactsEnv {
public:
    void SetUp() {
        plat::EnsureUiApplication();
        module_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(module_, nullptr);
        AfxSetResourceHandle(module_);
        LoadGlobalStrings();
        ASSERT_EQ(db.Init(), 0);
        g_pMainStoreDB = &db;
        host.CreateEx(0, "#32770", "Kevlon", WS_POPUP | WS_VISIBLE, 0, 0, 330, 240, nullptr,
                      nullptr);
        AfxSetMainWnd(&host);
        g_pMainLink = &host;
        g_Config.m_bModemReady = 0;
        g_Config.m_strLangFile = "LangEng.lng";
        g_Config.m_strRecipient.Empty();
        g_Config.m_bFromTree = 0;
        g_bReadUimPhoneBook = 1;
        g_UimPhoneBookList.RemoveAll();
        g_bUimPhoneBookComplete = FALSE;
        g_BuddyList.RemoveAll();
        g_GroupItemList.RemoveAll();
        g_Config.m_nNewGroupNo = 0;
        SetContactDialogRunner([this](CDialog& d) { return RunNested(d); });
        SetComposeRunner([this](CWnd*, const CString& r) {
            composed.push_back(r.Str());
            return static_cast<INT_PTR>(IDCANCEL);
        });
    }
    void TearDown() {
        SetContactDialogRunner(nullptr);
        SetComposeRunner(nullptr);
        g_pMainLink = nullptr;
        AfxSetMainWnd(nullptr);
        host.DestroyWindow();
        g_pMainStoreDB = nullptr;
        db.Close();
        {
            StoreListLock lock;
            g_NPhoneBookList.RemoveAll();
            g_GroupInfoList.RemoveAll();
        }
        g_UimPhoneBookList.RemoveAll();
        AfxSetResourceHandle(nullptr);
        FreeLibrary(module_);
    }

    // The nested dialog is created modeless, handed to `nested` (when set) and its result
    // returned; without `nested` it ends with IDCANCEL at once.
    INT_PTR RunNested(CDialog& d) {
        runs.push_back(typeid(d).name());
        if (!nested) return IDCANCEL;
        d.Create(d.m_lpszTemplateName, nullptr);
        INT_PTR r = nested(d);
        if (d.GetSafeHwnd()) d.DestroyWindow();
        return r;
    }

    // ---- store helpers
    void Sql(const std::string& sql) {
        char* err = nullptr;
        EXPECT_EQ(sqlite3_exec(db.m_pDB, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK)
            << (err ? err : "");
        sqlite3_free(err);
    }
    std::vector<std::vector<std::string>> Query(const std::string& sql) {
        std::vector<std::vector<std::string>> rows;
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.m_pDB, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::vector<std::string> r;
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const auto* t = sqlite3_column_text(st, i);
                r.push_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
            rows.push_back(r);
        }
        sqlite3_finalize(st);
        return rows;
    }
    int AddContact(const char* name, const char* number, const char* group = "", int sex = 1,
                   int image = 6) {
        _NPhoneBook rec{};
        SetField(rec.Name, name);
        SetField(rec.PhoneNum, number);
        SetField(rec.GroupName, group);
        rec.PhoneType = 1;
        rec.Sex = sex;
        rec.CharImage = image;
        EXPECT_EQ(db.SaveAddressBook(&rec, 1), DB_OK);
        int n = 0;
        EXPECT_EQ(db.SelectCount("select max(ANo) from AddressBookTable", &n), DB_OK);
        EXPECT_NE(db.SelectAddressBook(), DB_ERROR);
        return n;
    }
    int AddGroup(const char* name, const char* memo) {
        __GroupInfo g{};
        SetField(g.GroupName, name);
        SetField(g.GroupMemo, memo);
        EXPECT_EQ(db.SaveGroupInfo(&g, 1), DB_OK);
        int n = 0;
        EXPECT_EQ(db.SelectCount("select max(GNo) from GroupInfoTable", &n), DB_OK);
        EXPECT_NE(db.SelectGroupInfo(), DB_ERROR);
        return n;
    }
    // Makes every statement of a kind on a table fail from now on.
    void FailOn(const char* table, const char* op) {
        Sql(std::string("create trigger fail_") + op + "_" + table + " before " + op + " on " +
            table + " begin select raise(abort, 'refused'); end");
    }
    static void AddCardEntry(int index, const char* name, const char* number) {
        __PhoneBook e;
        e.nIndex = index;
        e.strName = name;
        e.strNumber = number;
        g_UimPhoneBookList.AddTail(e);
        g_bUimPhoneBookComplete = TRUE; // the list stands for the card
    }
    static std::vector<int> CardIndexes() {
        std::vector<int> v;
        for (POSITION p = g_UimPhoneBookList.GetHeadPosition(); p;)
            v.push_back(g_UimPhoneBookList.GetNext(p).nIndex);
        return v;
    }
    // Texts of the message boxes shown so far.
    std::vector<std::string> Boxes() {
        std::vector<std::string> v;
        for (const auto& c : boxes.Calls())
            v.push_back(c.text);
        return v;
    }
    std::string LastBox() {
        auto v = Boxes();
        return v.empty() ? std::string() : v.back();
    }
    // Writes a picture of a window under the build tree and returns its path.
    static std::string Screenshot(HWND hwnd, const std::string& name) {
        plat::PumpPendingMessages();
        fs::path dir = BinDir().parent_path() / "screenshots";
        fs::create_directories(dir);
        std::string path = (dir / (name + ".png")).string();
        EXPECT_TRUE(plat::GrabWindowToPng(hwnd, path));
        return path;
    }

    Tavi5900DB db;
    TestHost host;
    plat::MessageBoxRecorder boxes;
    std::function<INT_PTR(CDialog&)> nested;
    std::vector<std::string> runs; // type names of the nested dialogs run
    std::vector<std::string> composed;

private:
    HMODULE module_ = nullptr;
};

// Rows of a list view as text, one string per row with the columns joined by '|'.
inline std::vector<std::string> ListRows(CListCtrl& list, int nColumns) {
    std::vector<std::string> rows;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        std::string r;
        for (int c = 0; c < nColumns; ++c)
            r += (c ? "|" : "") + list.GetItemText(i, c).Str();
        rows.push_back(r);
    }
    return rows;
}

inline void SelectRows(CListCtrl& list, std::initializer_list<int> rows) {
    for (int i = 0; i < list.GetItemCount(); ++i)
        list.SetItemState(i, 0, LVIS_SELECTED);
    for (int r : rows)
        list.SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
}

class ContactsTest : public ::testing::Test, public ContactsEnv {
protected:
    void SetUp() override { ContactsEnv::SetUp(); }
    void TearDown() override { ContactsEnv::TearDown(); }
};

} // namespace contactstest

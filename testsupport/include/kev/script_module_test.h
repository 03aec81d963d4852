// Window test suites over a resource module built from a small script.
#pragma once

#include "kev/main_window.h"
#include "kev/script_module.h"
#include "kev/temp_folder.h"
#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kev {

// Starts the window layer, then builds the suite's module once for all its tests and removes
// it after them. The suite names its folder prefix (kTempPrefix), the module's stem (kStem)
// and its script (kScript); a static PrepareFolder(dir) of the suite writes the files the
// script names before it is compiled.
template <typename Suite> class ScriptModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        dir_ = MakeTempDir(Suite::kTempPrefix);
        if constexpr (requires { Suite::PrepareFolder(dir_); }) Suite::PrepareFolder(dir_);
        module_ = LoadScriptModule(dir_, Suite::kStem, Suite::kScript);
        ASSERT_NE(module_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(module_);
        module_ = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static inline std::filesystem::path dir_;
    static inline HMODULE module_ = nullptr;
};

// As ScriptModuleTest, with the module as the resource handle and a main window for each test.
template <typename Suite> class ScriptDialogTest : public ScriptModuleTest<Suite> {
protected:
    void SetUp() override {
        AfxSetResourceHandle(ScriptModuleTest<Suite>::module_);
        CreateMainWindow(main_);
    }
    void TearDown() override {
        DestroyMainWindow(main_);
        AfxSetResourceHandle(nullptr);
    }
    CWnd main_;
};

} // namespace kev

// Test main shared by every test executable: each test gets its own machine root, a
// temporary folder removed afterwards, so no test touches the user's state or another's.
#include "kev/temp_folder.h"
#include "plat/machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class FreshMachineRoot : public ::testing::EmptyTestEventListener {
    std::filesystem::path root_;

    void OnTestStart(const ::testing::TestInfo&) override {
        root_ = kev::MakeTempDir("kev-root");
        ASSERT_FALSE(root_.empty());
        plat::SetMachineRoot(root_.string());
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        plat::SetMachineRoot("");
        std::error_code ec;
        if (!std::getenv("KEV_KEEP_TEST_ROOTS")) std::filesystem::remove_all(root_, ec);
    }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshMachineRoot);
    // A death test's child started anew runs its one test with the listeners silenced: it gets
    // a fresh root of its own here, never the user's.
    std::filesystem::path childRoot;
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
        childRoot = kev::MakeTempDir("kev-root");
        if (childRoot.empty()) return 1;
        plat::SetMachineRoot(childRoot.string());
    }
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    if (!childRoot.empty()) std::filesystem::remove_all(childRoot, ec);
    return result;
}

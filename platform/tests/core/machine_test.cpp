#include "plat/machine.h"
#include "plat/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

unsigned Mode(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// A folder beside the test's own root, for roots the test makes itself.
fs::path Scratch(const std::string& name) {
    return fs::path(plat::MachineRoot()) / name;
}

// Sets or clears an environment variable for one test.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(MachineRoot, EachTestGetsItsOwnFreshRoot) {
    const std::string root = plat::MachineRoot();
    EXPECT_NE(root.find("kev-root-"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(root));
    const std::string appdata = plat::MachinePath("appdata");
    EXPECT_TRUE(std::filesystem::is_directory(appdata));
    EXPECT_EQ(appdata.rfind(root, 0), 0u);
}

// Without HOME and XDG_DATA_HOME there is no folder of the user's own: no shared folder is
// taken instead; the program says so and ends.
TEST(MachineRoot, WithoutAFolderOfTheUsersOwnTheProgramSaysSoAndStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string own = plat::MachineRoot();
    {
        ScopedEnv root("KEVLON_MACHINE_ROOT", nullptr), xdg("XDG_DATA_HOME", nullptr),
            home("HOME", nullptr);
        plat::SetMachineRoot("");
        std::string why;
        EXPECT_FALSE(plat::CheckMachineRoot(&why));
        EXPECT_NE(why.find("Neither HOME nor XDG_DATA_HOME is set"), std::string::npos) << why;
        EXPECT_EXIT(plat::MachineRoot(), ::testing::ExitedWithCode(1), "HOME nor XDG_DATA_HOME");
    }
    plat::SetMachineRoot(own);
}

// A root the program makes is the user's alone, and so is what it puts there.
TEST(MachineRoot, NewRootAndWhatIsMadeInItAreTheUsersAlone) {
    const fs::path root = Scratch("made") / "root";
    plat::SetMachineRoot(root.string());
    ASSERT_TRUE(plat::CheckMachineRoot());
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(plat::MachinePath("appdata/deeper")), 0700u);
    ASSERT_TRUE(plat::WriteMachineSettings("codepage=949\n"));
    EXPECT_EQ(Mode(root / "machine.ini"), 0600u);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kev", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Mode(root / "registry.hive"), 0600u);
}

// A root of the user's that others may reach (as earlier versions made it) is tightened once,
// and told; one of another user is refused.
TEST(MachineRoot, OpenRootIsTightenedOnceAndAnotherUsersIsRefused) {
    const fs::path open = Scratch("open");
    fs::create_directories(open / "appdata");
    std::ofstream(open / "machine.ini") << "codepage=949\n";
    ::chmod(open.c_str(), 0755);
    ::chmod((open / "appdata").c_str(), 0777);
    ::chmod((open / "machine.ini").c_str(), 0644);
    plat::SetMachineRoot(open.string());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(plat::CheckMachineRoot());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("was open to other users"),
              std::string::npos);
    EXPECT_EQ(Mode(open), 0700u);
    EXPECT_EQ(Mode(open / "appdata"), 0700u);
    EXPECT_EQ(Mode(open / "machine.ini"), 0600u);
    plat::SetMachineRoot(open.string());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(plat::CheckMachineRoot());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    fs::path other = "/"; // the system's
    if (::geteuid() == 0) {
        other = Scratch("other");
        fs::create_directories(other);
        ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    }
    plat::SetMachineRoot(other.string());
    std::string why;
    EXPECT_FALSE(plat::CheckMachineRoot(&why));
    EXPECT_NE(why.find("belongs to another user"), std::string::npos) << why;
}

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/whole_file.h"
#include "platform/src/core/machine_owner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

// A root of the user's that others may reach (as earlier versions made it), holding nothing of
// anyone else's, is tightened once, and told; one of another user is refused.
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
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("was open to other users (mode 0755)"), std::string::npos) << told;
    EXPECT_NE(told.find("taken away from it and from 2 entries"), std::string::npos) << told;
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

// A file others could write while the root was open may be held open by them: tightening
// its mode does not take back their write, so it is made anew and the old one set aside. A
// write through what they held reaches only the file set aside, never the settings read.
TEST(MachineRoot, AFileOthersCouldWriteIsMadeAnewWhenTheRootIsTightened) {
    const fs::path open = Scratch("held");
    fs::create_directories(open / "ras");
    std::ofstream(open / "machine.ini") << "codepage=949\n";
    std::ofstream(open / "ras" / "phonebook.pbk") << "[Entry]\n";
    std::ofstream(open / "readable") << "read only";
    ::chmod(open.c_str(), 0777);
    ::chmod((open / "machine.ini").c_str(), 0666);
    ::chmod((open / "ras" / "phonebook.pbk").c_str(), 0662);
    ::chmod((open / "readable").c_str(), 0644);
    // Another user opened the settings while the root was open.
    const int held = ::open((open / "machine.ini").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(held, 0);
    plat::SetMachineRoot(open.string());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(plat::CheckMachineRoot());
    const std::string told = ::testing::internal::GetCapturedStderr();
    const std::string line = "pppd=/elsewhere/pppd\n";
    ASSERT_EQ(::write(held, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(held);
    for (const fs::path& p : {open / "machine.ini", open / "ras" / "phonebook.pbk"}) {
        EXPECT_NE(told.find(p.string()), std::string::npos) << told;
        EXPECT_EQ(Mode(p), 0600u);
        EXPECT_EQ(Mode(p.string() + ".set-aside"), 0600u);
    }
    EXPECT_NE(told.find("set aside"), std::string::npos) << told;
    EXPECT_EQ(told.find("readable"), std::string::npos) << told;
    EXPECT_FALSE(fs::exists(open / "readable.set-aside"));
    plat::ReloadMachineSettings();
    EXPECT_EQ(plat::MachineSetting("pppd"), "");
    EXPECT_EQ(plat::MachineSetting("codepage"), "949");
    std::ifstream aside(open / "machine.ini.set-aside");
    const std::string asideText((std::istreambuf_iterator<char>(aside)), {});
    EXPECT_NE(asideText.find("pppd="), std::string::npos);
}

namespace {

// Every entry under root with its mode, links as links.
std::set<std::string> Listing(const fs::path& root) {
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out.insert(e.path().string() + " " + std::to_string(st.st_mode));
    }
    return out;
}

} // namespace

// A root others could write, where another user made folders and a link, is not used: what is
// wrong is named with its place, and nothing in it is changed. Once they are gone it is made
// the user's alone; a link the user made stays and is not followed.
TEST(MachineRoot, OpenRootWithAnotherUsersEntriesIsRefusedUntouched) {
    const fs::path open = Scratch("shared");
    const fs::path elsewhere = Scratch("elsewhere");
    fs::create_directories(open / "log");
    fs::create_directories(open / "appdata" / "VELTRA ZEVEDEZ");
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "target") << "x";
    ::chmod((elsewhere / "target").c_str(), 0644);
    std::ofstream(open / "machine.ini") << "codepage=949\n";
    fs::create_symlink(elsewhere / "hive", open / "registry.hive");
    fs::create_symlink(elsewhere / "target", open / "mine");
    for (const char* f : {"", "log", "appdata", "appdata/VELTRA ZEVEDEZ"})
        ::chmod((open / f).c_str(), 0777);
    // Another user's hand: real with a second user (as root), else through the owner lookup.
    const std::set<fs::path> theirs = {open / "log", open / "appdata", open / "registry.hive"};
    const uid_t kOther = ::geteuid() == 65534 ? 65533 : 65534;
    const std::string other = std::to_string(kOther);
    plat::OwnerLookup previous;
    if (::geteuid() == 0) {
        for (const fs::path& p : theirs)
            ASSERT_EQ(::lchown(p.c_str(), kOther, kOther), 0) << p;
    } else {
        previous =
            plat::SetOwnerLookupForTests([&](const std::string& path, const struct stat& st) {
                for (const fs::path& p : theirs)
                    if (path == p.string() || path.rfind(p.string() + "/", 0) == 0) return kOther;
                return st.st_uid;
            });
    }
    const std::set<std::string> before = Listing(open);

    plat::SetMachineRoot(open.string());
    std::string why;
    EXPECT_FALSE(plat::CheckMachineRoot(&why));
    for (const std::string& want : std::vector<std::string>{
             (open / "log").string() + ": belongs to user " + other,
             (open / "appdata").string() + ": belongs to user " + other,
             (open / "registry.hive").string() + ": a link made by user " + other, "mode 0777",
             std::string("Nothing was used or changed")})
        EXPECT_NE(why.find(want), std::string::npos) << want << "\n" << why;
    EXPECT_EQ(why.find("mine"), std::string::npos) << why;
    EXPECT_EQ(Listing(open), before);
    EXPECT_EQ(Mode(open), 0777u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere / "hive")));

    // Without their entries the root is the user's alone; the user's link stays as it is.
    for (const fs::path& p : theirs)
        fs::remove_all(p);
    if (::geteuid() != 0) plat::SetOwnerLookupForTests(previous);
    plat::SetMachineRoot(open.string());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(plat::CheckMachineRoot(&why)) << why;
    const std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("taken away from it and from 1 entry"), std::string::npos) << told;
    EXPECT_EQ(Mode(open), 0700u);
    EXPECT_EQ(Mode(open / "machine.ini"), 0600u);
    EXPECT_TRUE(fs::is_symlink(open / "mine"));
    EXPECT_EQ(Mode(elsewhere / "target"), 0644u);
}

// The program makes its own files and folders private by their modes, not by a umask: the
// user's umask stays for the programs it starts, and a file outside the root (an export)
// gets what the umask allows.
TEST(MachineRoot, OwnFilesArePrivateWhateverTheUmask) {
    const mode_t old = ::umask(022);
    const fs::path root = Scratch("umask") / "root", outside = Scratch("umask") / "outside";
    fs::create_directories(outside);
    plat::SetMachineRoot(root.string());
    ASSERT_TRUE(plat::CheckMachineRoot());
    EXPECT_EQ(::umask(022), 022u) << "the umask is left as it was";
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(plat::MachinePath("appdata/deeper")), 0700u);
    for (const fs::path& at : {root / "appdata", outside}) {
        ASSERT_TRUE(CreateDirectoryA((at / "made").c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS)
            << at << " " << GetLastError();
        HANDLE h = CreateFileA((at / "file.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << at;
        CloseHandle(h);
    }
    EXPECT_EQ(Mode(root / "appdata" / "made"), 0700u);
    EXPECT_EQ(Mode(outside / "made"), 0755u);
    EXPECT_EQ(Mode(outside / "file.txt"), 0644u);
    EXPECT_EQ(Mode(root / "appdata" / "file.txt"), 0600u);
    ASSERT_TRUE(plat::WriteMachineSettings("codepage=949\n"));
    EXPECT_EQ(Mode(root / "machine.ini"), 0600u);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Kev", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(Mode(root / "registry.hive"), 0600u);
    EXPECT_EQ(plat::UmaskedFileMode(), 0644u);
    ::umask(027);
    EXPECT_EQ(plat::UmaskedFileMode(), 0640u);
    ::umask(old);
}

// Files written whole: the old file or the new one after a failure, a full disk or a kill,
// never a torn one, and no link in the folder followed.
#include "kev/file_faults.h"
#include "kev/temp_folder.h"
#include "plat/whole_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = kev::MakeTempDir("kev-whole"); }
    void TearDown() override { fs::remove_all(dir_); }
    // Names in the folder other than the file: temporary files left behind.
    int Others(const std::string& name) {
        int n = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            n += e.path().filename() != name;
        return n;
    }
    fs::path dir_;
};

} // namespace

TEST_F(WholeFile, ReplacesCreatesAndKeepsThePermissions) {
    const fs::path file = dir_ / "f.dat";
    ASSERT_TRUE(plat::WriteWholeFile(file.string(), "first"));
    EXPECT_EQ(Read(file), "first");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(plat::WriteWholeFile(file.string(), std::string("second\0x", 8)));
    EXPECT_EQ(Read(file), std::string("second\0x", 8));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Others("f.dat"), 0);

    errno = 0;
    EXPECT_FALSE(plat::WriteWholeFile((dir_ / "no" / "f.dat").string(), "x"));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(WholeFile, APlantedLinkIsReplacedNotFollowed) {
    const fs::path victim = dir_ / "victim";
    Put(victim, "keep");
    fs::create_symlink(victim, dir_ / "f.dat");
    ASSERT_TRUE(plat::WriteWholeFile((dir_ / "f.dat").string(), "mine"));
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(dir_ / "f.dat"));
    EXPECT_EQ(Read(dir_ / "f.dat"), "mine");
}

TEST_F(WholeFile, AFullDiskKeepsTheOldFileAndSaysSo) {
    const fs::path file = dir_ / "f.dat";
    const std::string old(1000, 'o');
    Put(file, old);
    const int rc = kev::RunWithFullDisk(50000, [&] {
        const bool ok = plat::WriteWholeFile(file.string(), std::string(100000, 'n'));
        return ok ? 0 : errno == EFBIG ? 1 : 2;
    });
    EXPECT_EQ(rc, 1) << "the write fails with the disk's error";
    EXPECT_EQ(Read(file), old);
    EXPECT_EQ(Others("f.dat"), 0);
}

TEST_F(WholeFile, AKilledWriterLeavesTheOldFileOrTheNewOne) {
    const fs::path file = dir_ / "f.dat";
    const std::string old(1 << 20, 'o'), fresh((1 << 20) + 4096, 'n');
    const kev::KillTally t = kev::KillAtManyMoments(
        40, [&] { Put(file, old); },
        [&] { (void)plat::WriteWholeFile(file.string(), fresh); }, // killed as it writes
        [&] {
            const std::string now = Read(file);
            return now == old ? 0 : now == fresh ? 1 : -1;
        });
    EXPECT_EQ(t.neither, 0) << t.Text();
    EXPECT_GT(t.kills, 0) << t.Text();
}

// The new file takes the permission bits of the user's own regular file only: never those of
// a file a link leads to or of another user's file, and never a set-id bit.
TEST_F(WholeFile, KeepsOnlyThePermissionBitsOfTheUsersOwnRegularFile) {
    const fs::path file = dir_ / "f.dat";
    struct Case {
        const char* what;
        std::function<void()> plant;
        unsigned expected;
    };
    const fs::path open = dir_ / "open";
    std::vector<Case> cases = {
        {"a link to a file open to all",
         [&] {
             Put(open, "theirs");
             ::chmod(open.c_str(), 0666);
             fs::create_symlink(open, file);
         },
         0600u},
        {"the user's own file with set-id bits",
         [&] {
             Put(file, "old");
             ::chmod(file.c_str(), 06755);
         },
         0755u},
    };
    // Another user's file needs a second user: the tests run as root in CI.
    if (::geteuid() == 0)
        cases.push_back({"another user's file open to all",
                         [&] {
                             Put(file, "theirs");
                             ::chmod(file.c_str(), 0666);
                             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
                         },
                         0600u});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(file);
        fs::remove(open);
        c.plant();
        ASSERT_TRUE(plat::WriteWholeFile(file.string(), "mine"));
        struct stat st {};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

// A file the environment names is taken only when no one else could have put it there.
#include "kev/temp_folder.h"
#include "plat/trusted_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Each case plants one file in a fresh folder and differs from an acceptable one in a single
// respect, so the reason text shows which rule refused it.
TEST(TrustedFile, OnlyTheUsersOwnFileThatNoOneElseMayChangeIsTaken) {
    const fs::path dir = kev::MakeTempDir("kev-trusted");
    const fs::path file = dir / "module.so";
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* refused; // nullptr: taken
    };
    std::vector<Case> cases = {
        {"the user's own file", [&] { std::ofstream(file) << "x"; }, nullptr},
        {"a link to the user's own file",
         [&] {
             // The target is itself acceptable, so the link alone is the cause of the refusal.
             std::ofstream(dir / "real.so") << "x";
             fs::create_symlink(dir / "real.so", file);
         },
         "is a link"},
        {"a file others may write",
         [&] {
             // The stream is a temporary and is closed at the end of this statement. The mode is
             // set afterwards because the umask would limit it at creation.
             std::ofstream(file) << "x";
             ::chmod(file.c_str(), 0666);
         },
         "may be written by other users"},
        {"a file in a folder others may write",
         [&] {
             std::ofstream(file) << "x";
             ::chmod(dir.c_str(), 0777);
         },
         "is in a folder other users may write"},
        {"a folder", [&] { fs::create_directory(file); }, "is not a regular file"},
    };
    // Another user's file needs a second user: the tests run as root in CI.
    if (::geteuid() == 0)
        cases.push_back({"another user's file",
                         [&] {
                             std::ofstream(file) << "x";
                             // A failed ASSERT leaves just this lambda, and the checks in the loop
                             // still run.
                             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is rebuilt because an earlier case may have left a link, a directory or open
        // permissions behind. Setting its mode explicitly makes the start independent of the
        // umask.
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::chmod(dir.c_str(), 0755);
        c.make();
        std::string why;
        const bool taken = plat::TrustedFile(file.string(), &why);
        if (!c.refused) {
            EXPECT_TRUE(taken) << why;
        } else {
            EXPECT_FALSE(taken);
            EXPECT_NE(why.find(c.refused), std::string::npos) << why;
        }
    }
    fs::remove_all(dir);
}

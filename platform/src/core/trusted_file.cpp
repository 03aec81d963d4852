// Files taken only when no one else could have put or changed them.
#include "plat/trusted_file.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// Decides whether a file may be taken from the owner and mode bits of the file and of its folder;
// the first failed test returns false with a reason, and root counts as an owner beside the
// effective user.
bool Owned(const struct stat& st) {
    return st.st_uid == ::geteuid() || st.st_uid == 0;
}

} // namespace

bool TrustedFile(const std::string& hostPath, std::string* why) {
    auto fail = [&](const std::string& what) {
        if (why) *why = hostPath + " " + what;
        return false;
    };
    struct stat st {};
    if (::lstat(hostPath.c_str(), &st) != 0) return fail("cannot be found");
    if (S_ISLNK(st.st_mode)) return fail("is a link");
    if (!S_ISREG(st.st_mode)) return fail("is not a regular file");
    if (!Owned(st)) return fail("belongs to another user (" + std::to_string(st.st_uid) + ")");
    // The mask 022 is the write bit of group and of others, so mode 0644 passes and 0664 fails.
    if (st.st_mode & 022) return fail("may be written by other users");
    const std::string folder = std::filesystem::path(hostPath).parent_path().string();
    struct stat dir {};
    // A bare name such as "a.conf" has an empty parent path, so the current folder is examined.
    if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0)
        return fail("is in a folder that cannot be looked at");
    if (!Owned(dir)) return fail("is in a folder of another user");
    if (dir.st_mode & 022) return fail("is in a folder other users may write");
    return true;
}

} // namespace plat

// Files written whole through a temporary file beside them.
#include "plat/whole_file.h"
#include "plat/machine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// The folder part and the name part of a path.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh file in the folder dir, created exclusively (0600); its name goes to name.
int MakeTemporary(int dir, const std::string& base, std::string& name) {
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (::getentropy(random, sizeof random) != 0) return -1;
        name = base + ".";
        for (unsigned char r : random)
            name.push_back(kLetters[r % (sizeof kLetters - 1)]);
        const int fd =
            ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool WriteAllBytes(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteWholeFile(const std::string& hostPath, std::string_view bytes, mode_t mode) {
    const int dir = OpenOwnFolder(FolderOf(hostPath));
    if (dir < 0) return false;
    const std::string name = NameOf(hostPath);
    // Only the user's own regular file hands on its mode, and only its permission bits: a
    // link or another user's file says nothing about what the new file may allow.
    struct stat old {};
    if (::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        old.st_uid == ::geteuid())
        mode = old.st_mode & 0777;
    std::string tmp;
    const int fd = MakeTemporary(dir, name, tmp);
    if (fd < 0) {
        const int err = errno;
        ::close(dir);
        errno = err;
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0 && WriteAllBytes(fd, bytes) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlinkat(dir, tmp.c_str(), 0);
        ::close(dir);
        errno = err;
        return false;
    }
    ::fsync(dir); // the rename itself made durable; a folder that cannot be synced is no failure
    ::close(dir);
    return true;
}

mode_t UmaskedFileMode() {
    // The umask is read where the kernel shows it: setting it to read it would race with
    // other threads making files.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    return 0644;
}

bool CreateOwnFileIfMissing(const std::string& hostPath) {
    const int fd = OpenOwnFile(hostPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd >= 0) return ::close(fd) == 0;
    return errno == EEXIST;
}

bool AppendToFile(const std::string& hostPath, std::string_view bytes) {
    const int fd = OpenOwnFile(hostPath, O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return false;
    bool ok = WriteAllBytes(fd, bytes);
    const int err = errno;
    if (::close(fd) != 0 && ok) return false;
    errno = err;
    return ok;
}

} // namespace plat

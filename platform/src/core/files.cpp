// Files, folders and devices by Win32 name; the comm functions; special folders.
#include "plat/files.h"

#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/serial_ports.h"
#include "plat/text.h"
#include "plat/whole_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// Plain ASCII is the same in the ANSI code page and in UTF-8, so callers convert just the names
// for which this is true.
bool HasHighBytes(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool IsDevicePath(const char* name) {
    return name[0] == '\\' && name[1] == '\\' && name[2] == '.' && name[3] == '\\';
}

// "/a/b" gives "/a", "/a" gives "/", and a name without a slash gives ".".
std::string ParentOf(const std::string& hostPath) {
    const auto slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return hostPath.substr(0, slash);
}

// Follows links. A path that cannot be examined counts as no folder.
bool IsDir(const std::string& hostPath) {
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

BOOL FailWith(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// ---- ordinary files ------------------------------------------------------------------------

class HostFile;

// Open files of the process by (device, inode), for the share modes.
struct ShareEntry {
    // Serves as an identity for removing the entry and is not dereferenced.
    const HostFile* file;
    DWORD access;
    DWORD share;
};
struct ShareTable {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, std::vector<ShareEntry>> open;
};
// Allocated once and not destroyed, because HostFile destructors may still need it during process
// exit.
ShareTable& Shares() {
    static ShareTable* t = new ShareTable;
    return *t;
}

// GENERIC_ALL counts as both reading and writing, so tests against these masks accept either bit.
constexpr DWORD kRead = GENERIC_READ | GENERIC_ALL;
constexpr DWORD kWrite = GENERIC_WRITE | GENERIC_ALL;

// Checks both directions: what the newcomer wants against what each holder shares, and what each
// holder uses against what the newcomer shares. If a holder shares just FILE_SHARE_READ, a
// newcomer asking for GENERIC_WRITE conflicts at the second test, whatever it shares itself.
bool SharingConflict(const std::vector<ShareEntry>& entries, DWORD access, DWORD share) {
    for (const auto& e : entries) {
        if ((access & kRead) && !(e.share & FILE_SHARE_READ)) return true;
        if ((access & kWrite) && !(e.share & FILE_SHARE_WRITE)) return true;
        if ((e.access & kRead) && !(share & FILE_SHARE_READ)) return true;
        if ((e.access & kWrite) && !(share & FILE_SHARE_WRITE)) return true;
    }
    return false;
}

// An open ordinary file, which owns its descriptor. OpenHostFile adds its share entry, and the
// destructor takes it out.
class HostFile : public DeviceFile {
public:
    HostFile(int fd, std::string path, DWORD access, DWORD flags, dev_t dev, ino_t ino)
        : fd_(fd), path_(std::move(path)), access_(access), flags_(flags), key_(dev, ino) {}
    ~HostFile() override {
        {
            // The entry goes before the descriptor is closed. While the file is open its inode
            // number cannot be given to another file, so the key still means this one.
            auto& t = Shares();
            std::lock_guard<std::mutex> g(t.lock);
            auto it = t.open.find(key_);
            if (it != t.open.end()) {
                auto& v = it->second;
                // Removes by object, as several handles to one file each have their own entry
                // under the same key.
                v.erase(std::remove_if(v.begin(), v.end(),
                                       [this](const ShareEntry& e) { return e.file == this; }),
                        v.end());
                if (v.empty()) t.open.erase(it);
            }
        }
        ::close(fd_);
        if (flags_ & FILE_FLAG_DELETE_ON_CLOSE) ::unlink(path_.c_str());
    }

    int Fd() const { return fd_; }

    // With an OVERLAPPED the position comes from it through pread, otherwise read uses and moves
    // the file pointer. At end of file n is 0, which Done reports as a success.
    BOOL Read(void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        if (!(access_ & kRead)) return Fail(ERROR_ACCESS_DENIED, ov);
        ssize_t n;
        do {
            n = ov ? ::pread(fd_, buf, len, Offset(ov)) : ::read(fd_, buf, len);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return Fail(Win32FromErrno(errno, path_), ov);
        return Done(static_cast<DWORD>(n), done, ov);
    }

    // write may take less than asked, so the loop goes on with the rest: if 4 of 10 bytes went
    // out, the next round writes 6 from p + 4, at position at + 4 for an OVERLAPPED. On an error
    // Done is not called, and the count keeps the 0 that Request stored.
    BOOL Write(const void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        if (!(access_ & kWrite)) return Fail(ERROR_ACCESS_DENIED, ov);
        const char* p = static_cast<const char*>(buf);
        DWORD total = 0;
        off_t at = ov ? Offset(ov) : 0;
        while (total < len) {
            const ssize_t n = ov ? ::pwrite(fd_, p + total, len - total, at + total)
                                 : ::write(fd_, p + total, len - total);
            if (n < 0) {
                if (errno == EINTR) continue;
                return Fail(Win32FromErrno(errno, path_), ov);
            }
            total += static_cast<DWORD>(n);
        }
        return Done(total, done, ov);
    }

    // Transfers finish inside Read and Write, so nothing is ever pending here.
    BOOL CancelIo() override { return TRUE; }

private:
    static off_t Offset(const OVERLAPPED* ov) {
        return static_cast<off_t>((static_cast<std::uint64_t>(ov->OffsetHigh) << 32) | ov->Offset);
    }
    // A synchronous handle given an OVERLAPPED moves its file pointer past the transfer.
    BOOL Done(DWORD n, DWORD* done, OVERLAPPED* ov) {
        if (done) *done = n;
        if (ov) {
            if (!(flags_ & FILE_FLAG_OVERLAPPED)) ::lseek(fd_, Offset(ov) + n, SEEK_SET);
            // Comes after the last use of ov, as a waiter may reuse the structure once it sees the
            // completion.
            CompleteOverlapped(ov, STATUS_SUCCESS, n);
        }
        return TRUE;
    }
    // Stores a final status, so Request no longer finds STATUS_PENDING and leaves it alone. The
    // release store pairs with the acquire loads of the readers.
    BOOL Fail(DWORD err, OVERLAPPED* ov) {
        if (ov)
            __atomic_store_n(&ov->Internal,
                             static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_UNSUCCESSFUL)),
                             __ATOMIC_RELEASE);
        SetLastError(err);
        return FALSE;
    }

    int fd_;
    std::string path_;
    DWORD access_;
    DWORD flags_;
    // Identifies the file itself and not its path, so hard links and other spellings share one
    // list of entries.
    std::pair<dev_t, ino_t> key_;
};

// Works in a fixed order: open without truncating, check and record the share modes, then
// truncate, then hand out the handle. An open refused for its share mode therefore leaves the old
// content as it was.
HANDLE OpenHostFile(const std::string& host, DWORD access, DWORD share, DWORD disposition,
                    DWORD flags) {
    struct stat st {};
    // open would accept a folder for reading, so folders are refused here by hand.
    if (::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    int oflags = O_CLOEXEC;
    if ((access & kRead) && (access & kWrite)) {
        oflags |= O_RDWR;
    } else if (access & kWrite) {
        // A request with neither right falls to O_RDONLY below. Read still refuses on such a
        // handle, because it checks access_ and not the descriptor.
        oflags |= O_WRONLY;
    } else {
        oflags |= O_RDONLY;
    }
    // Matters just for a file created here. FILE_ATTRIBUTE_READONLY takes the write bits away:
    // 0600 would become 0400.
    const mode_t mode = OwnFileMode(host) & ((flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666);
    bool existed = true;
    int fd = -1;
    // For errors before a HostFile exists. From then on the object owns fd, and later failures
    // reset it instead.
    auto fail = [&](DWORD err) {
        if (fd >= 0) ::close(fd);
        SetLastError(err);
        return INVALID_HANDLE_VALUE;
    };
    switch (disposition) {
    case CREATE_NEW:
        fd = ::open(host.c_str(), oflags | O_CREAT | O_EXCL, mode);
        if (fd < 0) return fail(errno == EEXIST ? ERROR_FILE_EXISTS : Win32FromErrno(errno, host));
        existed = false;
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        // O_EXCL tells whether this call made the file, which plain O_CREAT would hide. Existing
        // files are then opened in a second step, without O_TRUNC because the share modes are not
        // checked yet.
        fd = ::open(host.c_str(), oflags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            existed = false;
        } else if (errno == EEXIST) {
            fd = ::open(host.c_str(), oflags);
        }
        if (fd < 0) return fail(Win32FromErrno(errno, host));
        break;
    case OPEN_EXISTING:
        fd = ::open(host.c_str(), oflags);
        if (fd < 0) return fail(Win32FromErrno(errno, host));
        break;
    case TRUNCATE_EXISTING:
        // Truncating needs a writable descriptor, so a read-only request is refused before the
        // file is opened.
        if (!(access & kWrite)) return fail(ERROR_INVALID_PARAMETER);
        fd = ::open(host.c_str(), oflags);
        if (fd < 0) return fail(Win32FromErrno(errno, host));
        break;
    default:
        return fail(ERROR_INVALID_PARAMETER);
    }
    ::fstat(fd, &st);
    // Device and inode come from the open descriptor, so they describe this very file even if the
    // path has changed meanwhile.
    auto file = std::make_shared<HostFile>(fd, host, access, flags, st.st_dev, st.st_ino);
    bool conflict = false;
    {
        auto& t = Shares();
        std::lock_guard<std::mutex> g(t.lock);
        // The check and the new entry share one lock, so two opens that exclude each other cannot
        // both pass. A key not seen before starts with an empty list, which conflicts with
        // nothing.
        auto& entries = t.open[{st.st_dev, st.st_ino}];
        conflict = SharingConflict(entries, access, share);
        if (conflict) {
            if (entries.empty()) t.open.erase({st.st_dev, st.st_ino});
        } else {
            entries.push_back(ShareEntry{file.get(), access, share});
        }
    }
    // Handled after the locked block, because the destructor takes the same mutex, which is not
    // recursive.
    if (conflict) {
        file.reset(); // closes fd
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
    }
    if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
        if (::ftruncate(fd, 0) != 0) {
            // Read before the reset, whose close call could change errno.
            const DWORD err = Win32FromErrno(errno, host);
            file.reset();
            SetLastError(err);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE h = InsertHandle(file);
    // Success also sets the last error: callers of CREATE_ALWAYS and OPEN_ALWAYS learn from it
    // whether the file was there before.
    SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                     ? ERROR_ALREADY_EXISTS
                     : ERROR_SUCCESS);
    return h;
}

// True when some handle of the process holds the file without FILE_SHARE_DELETE.
bool DeleteBlocked(const std::string& host) {
    // A file that cannot be examined counts as not blocked. The caller's own unlink then reports
    // the error.
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return false;
    auto& t = Shares();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.open.find({st.st_dev, st.st_ino});
    if (it == t.open.end()) return false;
    return std::any_of(it->second.begin(), it->second.end(),
                       [](const ShareEntry& e) { return !(e.share & FILE_SHARE_DELETE); });
}

// ---- find ------------------------------------------------------------------------------------

class FindObject : public KernelObject {
public:
    // A snapshot taken by FindFirstFileA. Changes in the folder afterwards do not show up in the
    // search.
    std::vector<WIN32_FIND_DATAA> entries;
    // Index of the entry FindNextFileA returns next.
    std::size_t next = 0;
};

// Bytes from 0x80 up stay as they are, so letters beyond ASCII must match exactly.
char FoldAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Wildcard match without case (ASCII letters), * any run, ? one character.
bool Match(const char* pat, const char* name) {
    // Remembers the last * and the place in the name where its run ends. On a mismatch the run
    // grows by one character and matching restarts after the *. For "*.inf" and "a.b.inf" the
    // first dot matches, "i" fails against "b", and the run grows until it covers "a.b". Going
    // back to the last * is enough, so no recursion is needed.
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pat == '*') {
            star = pat++;
            resume = name;
        } else if (*pat == '?' || (*pat && FoldAscii(*pat) == FoldAscii(*name))) {
            ++pat;
            ++name;
        } else if (star) {
            pat = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end match an empty run, so "ab*" accepts "ab".
    while (*pat == '*')
        ++pat;
    return *pat == '\0';
}

// FILETIME counts 100 ns steps from 1601, and 11644473600 is the number of seconds from there to
// 1970. One second and 500 ns after 1970 gives 116444736010000005.
void UnixToFileTime(const struct timespec& ts, FILETIME* ft) {
    const std::uint64_t t = (static_cast<std::uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull +
                            static_cast<std::uint64_t>(ts.tv_nsec) / 100;
    ft->dwLowDateTime = static_cast<DWORD>(t);
    ft->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

DWORD AttributesOf(const struct stat& st) {
    DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    // Looks at the owner's write bit alone, not at whether this process may write.
    // SetFileAttributesA changes the same bit.
    if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

bool FillFind(const std::string& hostPath, const std::string& name, WIN32_FIND_DATAA* d) {
    struct stat st {};
    // Falls back to the link itself, so a link whose target is missing is still listed.
    if (::stat(hostPath.c_str(), &st) != 0 && ::lstat(hostPath.c_str(), &st) != 0) return false;
    std::memset(d, 0, sizeof(*d));
    d->dwFileAttributes = AttributesOf(st);
    // struct stat has no creation time, so the modification time stands in for it.
    UnixToFileTime(st.st_mtim, &d->ftCreationTime);
    UnixToFileTime(st.st_atim, &d->ftLastAccessTime);
    UnixToFileTime(st.st_mtim, &d->ftLastWriteTime);
    // Folders keep the size 0 left by memset.
    if (!S_ISDIR(st.st_mode)) {
        d->nFileSizeHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_size) >> 32);
        d->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    const std::string ansi = HasHighBytes(name) ? Utf8ToAnsi(name) : name;
    // Leaves the last byte of the zeroed field alone, so a name that is cut still ends in a
    // terminator.
    std::strncpy(d->cFileName, ansi.c_str(), MAX_PATH - 1);
    return true;
}

// Copies content, permission bits and times. Each refusal comes before the target is opened, since
// opening it truncates it.
BOOL CopyHostFile(const std::string& from, const std::string& to, bool failIfExists) {
    struct stat src {};
    if (::stat(from.c_str(), &src) != 0) return FailWith(Win32FromErrno(errno, from));
    if (S_ISDIR(src.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    struct stat dst {};
    if (::stat(to.c_str(), &dst) == 0) {
        if (S_ISDIR(dst.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
        if (failIfExists) return FailWith(ERROR_FILE_EXISTS);
        // Two paths to one file: truncating the target would empty the source before it is read.
        if (src.st_dev == dst.st_dev && src.st_ino == dst.st_ino)
            return FailWith(ERROR_SHARING_VIOLATION);
    }
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FailWith(Win32FromErrno(errno, from));
    // The source's permission bits, less the umask, apply to a new file. An existing target keeps
    // its own.
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, src.st_mode & 0777);
    if (out < 0) {
        // Saved before close, which may change errno.
        const DWORD err = Win32FromErrno(errno, to);
        ::close(in);
        return FailWith(err);
    }
    char buf[65536];
    DWORD err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof(buf));
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            err = Win32FromErrno(errno, from);
            break;
        }
        ssize_t off = 0;
        // A write may take part of the block, so off marks how much of the n bytes is out.
        while (off < n) {
            const ssize_t w = ::write(out, buf + off, static_cast<std::size_t>(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = Win32FromErrno(errno, to);
                break;
            }
            off += w;
        }
        // The break above leaves just the write loop. This one ends the copy.
        if (err) break;
    }
    // Set after the last write, which would otherwise renew the modification time. The access time
    // was noted before the source was read.
    const struct timespec times[2] = {src.st_atim, src.st_mtim};
    ::futimens(out, times);
    ::close(in);
    ::close(out);
    // Removes the incomplete target, so a failed copy leaves no partial file behind.
    if (err) {
        ::unlink(to.c_str());
        return FailWith(err);
    }
    return TRUE;
}

// Copies value (with terminator) when it fits: the length; else the size needed.
DWORD PutPath(const std::string& value, LPSTR buffer, DWORD size) {
    // The two results differ by the terminator. For a value of 4 characters, a size of 4 writes
    // nothing and returns 5, while a size of 5 copies it and returns 4.
    if (!buffer || size < value.size() + 1) return static_cast<DWORD>(value.size() + 1);
    std::memcpy(buffer, value.c_str(), value.size() + 1);
    return static_cast<DWORD>(value.size());
}

// Guards g_moduleResolver. GetModuleFileNameA copies the function under it and calls the copy
// after letting go.
std::mutex g_resolverLock;
std::function<bool(HMODULE, std::string&)> g_moduleResolver;

// Runs f on the device behind the handle. Handles that give no DeviceFile fail here with
// ERROR_INVALID_HANDLE, so the callers need no check of their own.
template <class F> BOOL WithDevice(HANDLE h, F f) {
    auto dev = LookupHandleAs<DeviceFile>(h);
    if (!dev) return FailWith(ERROR_INVALID_HANDLE);
    return f(*dev);
}

// Starts an overlapped-capable request and makes OVERLAPPED tell the truth afterwards even
// when the device finished (or failed) at once without touching it.
template <class F> BOOL Request(HANDLE h, OVERLAPPED* ov, DWORD* done, F f) {
    auto dev = LookupHandleAs<DeviceFile>(h);
    if (!dev) return FailWith(ERROR_INVALID_HANDLE);
    // Cleared first, so a request that fails early reports 0 bytes.
    if (done) *done = 0;
    // Marked before the call, so that a status stored by the device during the call is not
    // overwritten.
    if (ov) MarkOverlappedPending(ov);
    const BOOL ok = f(*dev);
    if (ov &&
        static_cast<NTSTATUS>(__atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE)) == STATUS_PENDING) {
        // The status is still pending although the call succeeded, so the device finished without
        // touching ov and it is completed here. A failure other than ERROR_IO_PENDING gets a final
        // status, or GetOverlappedResult would wait for a completion that does not come. With
        // ERROR_IO_PENDING the device still has to complete it.
        if (ok) {
            CompleteOverlapped(ov, STATUS_SUCCESS, done ? *done : 0);
        } else if (GetLastError() != ERROR_IO_PENDING) {
            __atomic_store_n(&ov->Internal,
                             static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_UNSUCCESSFUL)),
                             __ATOMIC_RELEASE);
        }
    }
    return ok;
}

} // namespace

// ---- path rule ---------------------------------------------------------------------------------

namespace {
// Names under the Windows folder compare without case, as the system's own code spells
// them freely ("SYSTEM32\\DRIVERS", "System32\\Drivers"): each component that exists
// under another spelling takes that spelling.
std::string WindowsFolderCase(const std::string& host) {
    const std::string root = MachineRoot() + "/drive_c/Windows";
    // The slash test keeps a sibling such as "drive_c/WindowsOld" out. The Windows folder itself
    // is returned unchanged.
    if (host.size() <= root.size() || host.compare(0, root.size(), root) != 0 ||
        host[root.size()] != '/')
        return host;
    std::string out = root;
    size_t pos = root.size() + 1;
    // Corrects one component at a time, so each lookup happens in a folder whose spelling is
    // already right. With System32/drivers on disk, "SYSTEM32/Drivers/x.sys" becomes
    // "System32/drivers/x.sys" when no x.sys exists there yet.
    while (pos <= host.size()) {
        size_t end = host.find('/', pos);
        if (end == std::string::npos) end = host.size();
        std::string part = host.substr(pos, end - pos);
        // Empty parts from doubled or trailing slashes are dropped.
        if (!part.empty()) {
            std::error_code ec;
            // An exact match wins, and the folder is listed just when there is none. The
            // error_code argument lets a missing folder be opened without throwing and give no
            // entries.
            if (!std::filesystem::exists(out + "/" + part, ec)) {
                for (auto& e : std::filesystem::directory_iterator(out, ec)) {
                    std::string name = e.path().filename().string();
                    // The sizes must be equal before std::equal runs, as it reads as many
                    // characters of part as name has.
                    if (name.size() == part.size() &&
                        std::equal(name.begin(), name.end(), part.begin(), [](char a, char b) {
                            return std::tolower(static_cast<unsigned char>(a)) ==
                                   std::tolower(static_cast<unsigned char>(b));
                        })) {
                        part = name;
                        break;
                    }
                }
            }
            // A part with no match keeps the caller's spelling, which is what a file about to be
            // created needs.
            out += "/" + part;
        }
        pos = end + 1;
    }
    return out;
}
} // namespace

// Maps a drive letter to a folder of the machine: "C:\Temp\a.txt" becomes MachinePath("drive_c") +
// "/Temp/a.txt". Names without a drive letter keep their form apart from the slashes, so relative
// names stay relative to the current folder.
std::string ToHostPath(const std::string& w) {
    std::string out;
    if (w.size() >= 2 && std::isalpha(static_cast<unsigned char>(w[0])) && w[1] == ':') {
        const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(w[0])));
        out = MachinePath(std::string("drive_") + drive);
        std::string rest = w.substr(2);
        // Strips the leading separators, so exactly one slash joins the parts. "C:" and "C:\" both
        // give the drive folder, and "C:x" is treated like "C:\x".
        const auto first = rest.find_first_not_of("\\/");
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        if (!rest.empty()) out += "/" + rest;
    } else {
        out = w;
    }
    std::replace(out.begin(), out.end(), '\\', '/');
    if (HasHighBytes(out)) out = AnsiToUtf8(out);
    // Comes last, because it compares a host path with forward slashes.
    return WindowsFolderCase(out);
}

// Does not put a drive letter back: "/a/b" becomes "\a\b". ToHostPath turns that into "/a/b"
// again, so such a path can be passed back in.
std::string FromHostPath(const std::string& hostPath) {
    std::string out = HasHighBytes(hostPath) ? Utf8ToAnsi(hostPath) : hostPath;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

DWORD Win32FromErrno(int err, const std::string& hostPath) {
    switch (err) {
    case 0:
        return ERROR_SUCCESS;
    case ENOENT:
        // errno has one code where Win32 has two: a missing parent folder gives
        // ERROR_PATH_NOT_FOUND, a missing last component ERROR_FILE_NOT_FOUND. Without a path the
        // second is assumed. This check calls stat and may change errno, so callers pass the code
        // by value.
        if (!hostPath.empty() && !IsDir(ParentOf(hostPath))) return ERROR_PATH_NOT_FOUND;
        return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EROFS:
        return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case EBADF:
        return ERROR_INVALID_HANDLE;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENODEV:
    case ENXIO:
        return ERROR_FILE_NOT_FOUND;
    case EAGAIN:
        return ERROR_BUSY;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Returns a host path, or an empty string for an unknown id. CSIDL_FLAG_CREATE is masked off, and
// no folder is made by this function itself.
std::string SpecialFolder(int csidl) {
    switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA:
        return MachinePath("appdata");
    case CSIDL_LOCAL_APPDATA:
        return MachinePath("localappdata");
    case CSIDL_PERSONAL:
        return MachinePath("documents");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return MachinePath("desktop");
    case CSIDL_COMMON_APPDATA:
        return MachinePath("drive_c/ProgramData");
    case CSIDL_PROGRAM_FILES:
        return MachinePath("drive_c/Program Files");
    case CSIDL_WINDOWS:
        return MachinePath("drive_c/Windows");
    case CSIDL_SYSTEM:
        return MachinePath("drive_c/Windows/System32");
    case CSIDL_STARTMENU:
    case CSIDL_COMMON_STARTMENU:
        return MachinePath("startmenu");
    case CSIDL_PROGRAMS:
    case CSIDL_COMMON_PROGRAMS:
        return MachinePath("startmenu/Programs");
    default:
        return std::string();
    }
}

// Replaces the earlier resolver. With an empty function, GetModuleFileNameA fails for any module
// handle that is not null.
void SetModulePathResolver(std::function<bool(HMODULE, std::string&)> resolver) {
    std::lock_guard<std::mutex> g(g_resolverLock);
    g_moduleResolver = std::move(resolver);
}

} // namespace plat

using namespace plat;

// ---- CreateFileA and requests
// --------------------------------------------------------------------

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
    if (!name || !*name) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Device names go to the registered providers and all others to the file system. The
    // disposition plays no part for a device.
    if (IsDevicePath(name)) {
        // The machine's serial-port map is always one of the device providers.
        plat::EnsureSerialPortProvider();
        DWORD err = 0;
        // name + 4 skips the prefix that IsDevicePath has tested.
        auto dev = OpenDeviceName(name + 4, access, share, flagsAndAttributes, &err);
        if (!dev) {
            // Supplies an error when the lookup failed without giving a reason.
            SetLastError(err ? err : ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        SetLastError(ERROR_SUCCESS);
        return InsertHandle(dev);
    }
    return OpenHostFile(ToHostPath(name), access, share, disposition, flagsAndAttributes);
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
    // Stands in when the caller passes no counter, so Request and the device have a place to write
    // to. WriteFile and DeviceIoControl do the same.
    DWORD local = 0;
    DWORD* done = read ? read : &local;
    return Request(h, ov, done, [&](DeviceFile& d) { return d.Read(buffer, toRead, done, ov); });
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
    DWORD local = 0;
    DWORD* done = written ? written : &local;
    return Request(h, ov, done, [&](DeviceFile& d) { return d.Write(buffer, toWrite, done, ov); });
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inLen, LPVOID out, DWORD outLen,
                     LPDWORD returned, LPOVERLAPPED ov) {
    DWORD local = 0;
    DWORD* done = returned ? returned : &local;
    return Request(h, ov, done, [&](DeviceFile& d) {
        return d.IoControl(code, in, inLen, out, outLen, done, ov);
    });
}

BOOL WaitCommEvent(HANDLE h, LPDWORD mask, LPOVERLAPPED ov) {
    // There is no byte count here, so a wait that ends at once is completed with a count of 0.
    return Request(h, ov, nullptr, [&](DeviceFile& d) { return d.WaitCommEvent(mask, ov); });
}

// Works from the OVERLAPPED alone, and the handle is not used. The result is the status the device
// or Request stored there.
BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
    if (!ov) return FailWith(ERROR_INVALID_PARAMETER);
    auto status = [ov] {
        return static_cast<NTSTATUS>(__atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE));
    };
    if (status() == STATUS_PENDING) {
        // A poll: reports that the request is still running and leaves the count untouched.
        if (!wait) return FailWith(ERROR_IO_INCOMPLETE);
        if (ov->hEvent) WaitForSingleObject(ov->hEvent, INFINITE);
        // The event may have been set by something else, so the status decides. If it is still
        // pending, or there is no event, the wait is on the status itself.
        if (status() == STATUS_PENDING) WaitOverlappedNoEvent(ov, INFINITE);
    }
    if (transferred)
        *transferred = static_cast<DWORD>(__atomic_load_n(&ov->InternalHigh, __ATOMIC_ACQUIRE));
    // Read again, since the status may have changed during the waits.
    const NTSTATUS s = status();
    if (NT_SUCCESS(s)) return TRUE;
    return FailWith(NtStatusToWin32(s));
}

BOOL CancelIo(HANDLE h) {
    return WithDevice(h, [](DeviceFile& d) { return d.CancelIo(); });
}

// This and the comm functions down to GetCommModemStatus check the handle and pass their arguments
// on unchanged. What the values mean is up to the device object.
BOOL GetCommState(HANDLE h, LPDCB dcb) {
    return WithDevice(h, [&](DeviceFile& d) { return d.GetCommState(dcb); });
}
BOOL SetCommState(HANDLE h, LPDCB dcb) {
    return WithDevice(h, [&](DeviceFile& d) { return d.SetCommState(dcb); });
}
BOOL GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
    return WithDevice(h, [&](DeviceFile& d) { return d.GetCommTimeouts(t); });
}
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
    return WithDevice(h, [&](DeviceFile& d) { return d.SetCommTimeouts(t); });
}
BOOL SetCommMask(HANDLE h, DWORD mask) {
    return WithDevice(h, [&](DeviceFile& d) { return d.SetCommMask(mask); });
}
BOOL GetCommMask(HANDLE h, LPDWORD mask) {
    return WithDevice(h, [&](DeviceFile& d) { return d.GetCommMask(mask); });
}
BOOL PurgeComm(HANDLE h, DWORD flags) {
    return WithDevice(h, [&](DeviceFile& d) { return d.PurgeComm(flags); });
}
BOOL SetupComm(HANDLE h, DWORD inQueue, DWORD outQueue) {
    return WithDevice(h, [&](DeviceFile& d) { return d.SetupComm(inQueue, outQueue); });
}
BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat) {
    return WithDevice(h, [&](DeviceFile& d) { return d.ClearCommError(errors, stat); });
}
BOOL EscapeCommFunction(HANDLE h, DWORD func) {
    return WithDevice(h, [&](DeviceFile& d) { return d.EscapeCommFunction(func); });
}
BOOL GetCommModemStatus(HANDLE h, LPDWORD status) {
    return WithDevice(h, [&](DeviceFile& d) { return d.GetCommModemStatus(status); });
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
    auto f = LookupHandleAs<HostFile>(h);
    struct stat st {};
    // Devices that are not ordinary files have no size and fail like a bad handle.
    if (!f || ::fstat(f->Fd(), &st) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    // The low half can equal INVALID_FILE_SIZE for a real file: 0x1FFFFFFFF bytes give high 1 and
    // low 0xFFFFFFFF. The cleared last error tells that apart from a failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
    auto f = LookupHandleAs<HostFile>(h);
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    // Without a high half the 32-bit distance keeps its sign, so -1 means one byte back. With one,
    // the low half is taken as unsigned: high -1 and low 0xFFFFFFF0 together make -16.
    std::int64_t dist = distance;
    if (distanceHigh)
        dist = static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<ULONG>(*distanceHigh)) << 32) |
            static_cast<ULONG>(distance));
    const int whence = method == FILE_BEGIN     ? SEEK_SET
                       : method == FILE_CURRENT ? SEEK_CUR
                       : method == FILE_END     ? SEEK_END
                                                : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t cur = ::lseek(f->Fd(), 0, SEEK_CUR);
    // Asking for the end moves the file pointer, so cur is read first, and a refused move can go
    // back to it.
    const off_t end = whence == SEEK_END ? ::lseek(f->Fd(), 0, SEEK_END) : 0;
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? cur : end;
    // Targets before the start are refused. With a size of 100, FILE_END and -10 lead to 90, while
    // -101 fails.
    if (base + dist < 0) {
        ::lseek(f->Fd(), cur, SEEK_SET);
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    const off_t pos = ::lseek(f->Fd(), static_cast<off_t>(base + dist), SEEK_SET);
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<std::uint64_t>(pos) >> 32);
    // The low half of a valid position can look like INVALID_SET_FILE_POINTER, so success must
    // clear the last error.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE h) {
    auto f = LookupHandleAs<HostFile>(h);
    if (!f) return FailWith(ERROR_INVALID_HANDLE);
    // Uses the current file pointer as the new length. A pointer past the end grows the file with
    // zeros.
    if (::ftruncate(f->Fd(), ::lseek(f->Fd(), 0, SEEK_CUR)) != 0)
        return FailWith(Win32FromErrno(errno));
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
    // HostFile is tried first because it is a DeviceFile as well. Other devices succeed without
    // any action.
    if (auto f = LookupHandleAs<HostFile>(h)) {
        ::fsync(f->Fd());
        return TRUE;
    }
    return LookupHandleAs<DeviceFile>(h) ? TRUE : FailWith(ERROR_INVALID_HANDLE);
}

// ---- by name
// -------------------------------------------------------------------------------------------

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    if (!pattern || !data || !*pattern) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    const std::string host = ToHostPath(pattern);
    const auto slash = host.find_last_of('/');
    // Splits into the folder and the last component, which alone may hold wildcards: "/x" gives
    // "/" and a bare name gives ".".
    const std::string dir =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    std::string pat = slash == std::string::npos ? host : host.substr(slash + 1);
    auto find = std::make_shared<FindObject>();
    if (pat.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Without a wildcard no folder is listed. The result carries the name as the converted path
    // spells it.
    if (pat.find_first_of("*?") == std::string::npos) {
        WIN32_FIND_DATAA d;
        if (!FillFind(host, pat, &d)) {
            // ENOENT is passed so that the parent folder decides between ERROR_FILE_NOT_FOUND and
            // ERROR_PATH_NOT_FOUND.
            SetLastError(Win32FromErrno(ENOENT, host));
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(d);
    } else {
        // In Win32 "*.*" means every name, but Match would insist on a dot.
        if (pat == "*.*") pat = "*";
        DIR* dp = ::opendir(dir.c_str());
        if (!dp) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dp)) {
            // readdir also delivers "." and "..", so a pattern such as "*" lists them too.
            if (Match(pat.c_str(), e->d_name)) names.emplace_back(e->d_name);
        }
        ::closedir(dp);
        // readdir gives no fixed order. Names that are equal without case are ordered by their
        // bytes, so the result does not vary between calls.
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            const int r = CompareNoCaseAnsi(a, b);
            return r != 0 ? r < 0 : a < b;
        });
        for (const auto& n : names) {
            WIN32_FIND_DATAA d;
            // A file that vanished since the listing is left out.
            if (FillFind(dir + "/" + n, n, &d)) find->entries.push_back(d);
        }
        if (find->entries.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
    }
    *data = find->entries[0];
    // Entry 0 goes out with this call, so FindNextFileA continues at 1.
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return InsertHandle(find);
}

BOOL FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA data) {
    auto f = LookupHandleAs<FindObject>(h);
    if (!f || !data) return FailWith(ERROR_INVALID_HANDLE);
    if (f->next >= f->entries.size()) return FailWith(ERROR_NO_MORE_FILES);
    *data = f->entries[f->next++];
    return TRUE;
}

BOOL FindClose(HANDLE h) {
    // The type check keeps this from closing a handle of another kind.
    if (!LookupHandleAs<FindObject>(h)) return FailWith(ERROR_INVALID_HANDLE);
    RemoveHandle(h);
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
    if (!path || !*path) return FailWith(ERROR_PATH_NOT_FOUND);
    std::string host = ToHostPath(path);
    // Without trailing slashes the last component is the name to create. A lone "/" is kept.
    while (host.size() > 1 && host.back() == '/')
        host.pop_back();
    int made = -1;
    if (InMachineRoot(host)) {
        // Inside the root the folder it goes into is reached without a link.
        const std::size_t slash = host.rfind('/');
        // A folder directly under "/" needs "/" itself as its parent, hence the length 1. If the
        // parent cannot be opened, made stays -1 and the error is reported below.
        const int parent = OpenOwnFolder(host.substr(0, slash == 0 ? 1 : slash));
        if (parent >= 0) {
            // Created relative to the opened parent, so the path to it is not resolved a second
            // time.
            made = ::mkdirat(parent, host.c_str() + slash + 1, 0700);
            // close may change errno, which the tests below still need.
            const int err = errno;
            ::close(parent);
            errno = err;
        }
    } else {
        made = ::mkdir(host.c_str(), OwnFolderMode(host));
    }
    if (made == 0) return TRUE;
    // Handled before Win32FromErrno, which would answer ERROR_FILE_EXISTS for EEXIST. ENOENT from
    // mkdir means a missing parent, so it is ERROR_PATH_NOT_FOUND.
    if (errno == EEXIST) return FailWith(ERROR_ALREADY_EXISTS);
    if (errno == ENOENT) return FailWith(ERROR_PATH_NOT_FOUND);
    return FailWith(Win32FromErrno(errno, host));
}

BOOL RemoveDirectoryA(LPCSTR path) {
    if (!path || !*path) return FailWith(ERROR_PATH_NOT_FOUND);
    const std::string host = ToHostPath(path);
    if (::rmdir(host.c_str()) == 0) return TRUE;
    // Win32FromErrno would turn ENOTDIR into ERROR_PATH_NOT_FOUND, but here the path exists and is
    // no folder.
    if (errno == ENOTDIR) return FailWith(ERROR_DIRECTORY);
    return FailWith(Win32FromErrno(errno, host));
}

BOOL DeleteFileA(LPCSTR path) {
    if (!path || !*path) return FailWith(ERROR_PATH_NOT_FOUND);
    const std::string host = ToHostPath(path);
    struct stat st {};
    // Looks at the link itself, so a link to a folder can be deleted like a file.
    if (::lstat(host.c_str(), &st) != 0) return FailWith(Win32FromErrno(errno, host));
    if (S_ISDIR(st.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    // unlink would succeed on an open file, so the Win32 share rule has to be enforced by hand. It
    // covers the files this process has open.
    if (DeleteBlocked(host)) return FailWith(ERROR_SHARING_VIOLATION);
    if (::unlink(host.c_str()) != 0) return FailWith(Win32FromErrno(errno, host));
    return TRUE;
}

BOOL CopyFileA(LPCSTR from, LPCSTR to, BOOL failIfExists) {
    if (!from || !to) return FailWith(ERROR_INVALID_PARAMETER);
    return CopyHostFile(ToHostPath(from), ToHostPath(to), failIfExists != FALSE);
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
    if (!from || !*from) return FailWith(ERROR_INVALID_PARAMETER);
    // Just noted in a list: source, tab, target and a newline, with an empty target when none is
    // given. Nothing is moved now, and the source is not even looked up.
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
        const std::string line = std::string(from) + '\t' + (to ? to : "") + '\n';
        return plat::AppendToFile(MachineRoot() + "/pending_file_renames", line)
                   ? TRUE
                   : FailWith(ERROR_ACCESS_DENIED);
    }
    const std::string src = ToHostPath(from);
    struct stat sst {};
    if (::lstat(src.c_str(), &sst) != 0) return FailWith(Win32FromErrno(errno, src));
    if (!to) {
        // No target: delete.
        return S_ISDIR(sst.st_mode) ? RemoveDirectoryA(from) : DeleteFileA(from);
    }
    const std::string dst = ToHostPath(to);
    struct stat dstSt {};
    if (::lstat(dst.c_str(), &dstSt) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING)) return FailWith(ERROR_ALREADY_EXISTS);
        // Even with MOVEFILE_REPLACE_EXISTING a folder is not replaced.
        if (S_ISDIR(dstSt.st_mode)) return FailWith(ERROR_ACCESS_DENIED);
    }
    if (::rename(src.c_str(), dst.c_str()) == 0) return TRUE;
    // rename cannot cross file systems. If the caller allows it, a file is then copied and its
    // source removed, but a folder is not.
    if (errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && !S_ISDIR(sst.st_mode)) {
        // CopyHostFile has already set the last error, and the source is still in place.
        if (!CopyHostFile(src, dst, false)) return FALSE;
        ::unlink(src.c_str());
        return TRUE;
    }
    // The source was found above, so ENOENT is judged by the target's parent folder.
    return FailWith(Win32FromErrno(errno, dst));
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
    // A null target would make MoveFileExA delete the source, so it is refused here.
    if (!to) return FailWith(ERROR_INVALID_PARAMETER);
    return MoveFileExA(from, to, MOVEFILE_COPY_ALLOWED);
}

DWORD GetFileAttributesA(LPCSTR path) {
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    const std::string host = ToHostPath(path);
    struct stat st {};
    // Follows links, so the attributes are those of the target.
    if (::stat(host.c_str(), &st) != 0) {
        SetLastError(Win32FromErrno(errno, host));
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(st);
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
    if (!path) return FailWith(ERROR_INVALID_PARAMETER);
    const std::string host = ToHostPath(path);
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) return FailWith(Win32FromErrno(errno, host));
    mode_t mode = st.st_mode & 07777;
    // FILE_ATTRIBUTE_READONLY is the one attribute stored. Setting it clears all write bits, while
    // clearing it gives back the owner's alone: 0664 becomes 0444 and then 0644.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
    if (::chmod(host.c_str(), mode) != 0) return FailWith(Win32FromErrno(errno, host));
    return TRUE;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string host;
    if (!module) {
        char buf[4096];
        const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
        if (n <= 0) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        // readlink writes no terminator, so the length it returned is used.
        host.assign(buf, static_cast<std::size_t>(n));
    } else {
        std::function<bool(HMODULE, std::string&)> resolver;
        {
            std::lock_guard<std::mutex> g(g_resolverLock);
            // Copied so that the resolver runs without the lock and may call SetModulePathResolver
            // itself.
            resolver = g_moduleResolver;
        }
        if (!resolver || !resolver(module, host)) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
    }
    const std::string path = FromHostPath(host);
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // The terminator needs a place too. A path of 10 characters in a buffer of 10 is cut to 9 and
    // returns 10, and a buffer of 11 also returns 10, so the last error tells the cases apart.
    if (path.size() >= size) {
        std::memcpy(buffer, path.data(), size - 1);
        buffer[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
    char buf[4096];
    if (!::getcwd(buf, sizeof(buf))) {
        SetLastError(Win32FromErrno(errno));
        return 0;
    }
    return PutPath(FromHostPath(buf), buffer, size);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
    if (!path || !*path) return FailWith(ERROR_INVALID_PARAMETER);
    const std::string host = ToHostPath(path);
    // Changes the folder for the whole process and so for all threads. ENOENT gives
    // ERROR_FILE_NOT_FOUND even when the parent is missing too.
    if (::chdir(host.c_str()) != 0) {
        return FailWith(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Win32FromErrno(errno, host));
    }
    return TRUE;
}

DWORD GetTempPathA(DWORD size, LPSTR buffer) {
    // The result ends in a backslash, so callers can append a file name directly.
    return PutPath(FromHostPath(MachinePath("temp")) + "\\", buffer, size);
}

UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
    return PutPath(FromHostPath(SpecialFolder(CSIDL_SYSTEM)), buffer, size);
}

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
    return PutPath(FromHostPath(SpecialFolder(CSIDL_WINDOWS)), buffer, size);
}

BOOL SHGetSpecialFolderPathA(HWND, LPSTR path, int csidl, BOOL) {
    const std::string folder = SpecialFolder(csidl);
    if (folder.empty() || !path) return FailWith(ERROR_INVALID_PARAMETER);
    const std::string w = FromHostPath(folder);
    // Callers give no size, so the path and its terminator must fit into MAX_PATH characters.
    if (w.size() >= MAX_PATH) return FailWith(ERROR_FILENAME_EXCED_RANGE);
    std::memcpy(path, w.c_str(), w.size() + 1);
    return TRUE;
}

HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE, DWORD, LPSTR path) {
    // Each failure becomes E_FAIL, and the reason stays in the last error.
    return SHGetSpecialFolderPathA(owner, path, csidl, TRUE) ? S_OK : E_FAIL;
}

#include "plat/machine.h"
#include "plat/whole_file.h"
#include "platform/src/core/machine_owner.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

struct MachineState {
    std::mutex lock;
    std::string root;
    bool made = false; // root folder created and checked since it was last set
    std::string error; // why the root cannot be used
    std::vector<void (*)()> hooks;
};

MachineState& State() {
    static MachineState* s = new MachineState; // used up to exit, by detached threads too
    return *s;
}

// The root the environment names; empty with why set when there is no folder of the
// user's own to put it in (a shared folder would let others plant or read its files).
std::string DefaultRoot(std::string& why) {
    if (const char* env = std::getenv("KEVLON_MACHINE_ROOT"); env && *env) return env;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        why = "Neither HOME nor XDG_DATA_HOME is set, so there is no folder of the user's own "
              "for the machine root. Set one of them, or KEVLON_MACHINE_ROOT.";
        return std::string();
    }
    return (base / "kevlon-machine").string();
}

// Owner of an entry as the root check sees it (tests put another user's hand in here).
OwnerLookup& Owners() {
    static OwnerLookup lookup;
    return lookup;
}

uid_t OwnerOf(const std::string& path, const struct stat& st) {
    return Owners() ? Owners()(path, st) : st.st_uid;
}

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// What in a root that others could write the user did not put there: entries of another
// user, links the user did not make. Nothing is followed or changed.
std::vector<std::string> PlantedEntries(const std::string& root) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const uid_t me = ::geteuid();
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            found.push_back(path + ": cannot be looked at");
            continue;
        }
        const uid_t owner = OwnerOf(path, st);
        if (owner == me) continue;
        found.push_back(path +
                        (S_ISLNK(st.st_mode) ? ": a link made by user " : ": belongs to user ") +
                        std::to_string(owner));
        if (S_ISDIR(st.st_mode)) it.disable_recursion_pending(); // its insides are theirs too
    }
    if (ec) found.push_back(root + ": cannot be read whole (" + ec.message() + ")");
    return found;
}

// A file others could write may be held open by them, and a mode taken away later does not
// take back a write they opened: its bytes go to a fresh file of the user's alone at its
// place, and the old one (closed to others by its mode) is set aside as "<name>.set-aside".
// False with errno set when that failed.
bool MakeAnew(const std::string& path) {
    const int in = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) return false;
    std::string bytes;
    char buf[65536];
    ssize_t n;
    while ((n = ::read(in, buf, sizeof buf)) > 0)
        bytes.append(buf, static_cast<std::size_t>(n));
    const int readErr = errno;
    ::close(in);
    if (n < 0) {
        errno = readErr;
        return false;
    }
    const std::string aside = path + ".set-aside";
    std::string fresh = path + ".XXXXXX";
    const int out = ::mkostemp(fresh.data(), O_CLOEXEC); // O_CREAT | O_EXCL, 0600
    if (out < 0) return false;
    bool ok = ::fchmod(out, 0600) == 0 && WriteAllBytes(out, bytes) && ::fsync(out) == 0;
    int err = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::chmod(path.c_str(), 0600);
    ::unlink(aside.c_str());
    if (ok &&
        (::link(path.c_str(), aside.c_str()) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0)) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(fresh.c_str());
        errno = err;
    }
    return ok;
}

// Takes group and other access away from the root and everything in it (links aside, their
// targets untouched); files others could write are made anew (remade lists them). Returns
// what could not be changed.
std::vector<std::string> Tighten(const std::string& root, int& changed,
                                 std::vector<std::string>& remade) {
    namespace fs = std::filesystem;
    std::vector<std::string> failed;
    std::vector<std::string> writable;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if ((st.st_mode & 077) == 0) continue;
        if (S_ISREG(st.st_mode) && (st.st_mode & 022) != 0) writable.push_back(it->path().string());
        if (::chmod(it->path().c_str(), st.st_mode & 0700) == 0)
            ++changed;
        else
            failed.push_back(it->path().string() + ": " + std::strerror(errno));
    }
    for (const std::string& path : writable) {
        if (MakeAnew(path))
            remade.push_back(path);
        else
            failed.push_back(path + ": cannot be made anew (" + std::strerror(errno) + ")");
    }
    if (ec) failed.push_back(root + ": " + ec.message());
    if (::chmod(root.c_str(), 0700) != 0) failed.push_back(root + ": " + std::strerror(errno));
    return failed;
}

std::string Listed(const std::vector<std::string>& lines) {
    constexpr std::size_t kMaxListed = 20;
    std::string out;
    for (std::size_t i = 0; i < lines.size() && i < kMaxListed; ++i)
        out += "\n  " + lines[i];
    if (lines.size() > kMaxListed)
        out += "\n  ... and " + std::to_string(lines.size() - kMaxListed) + " more";
    return out;
}

// Creates the root for the user alone or checks the one there: it must be a folder of the
// user's. One that others could reach is made the user's alone, but only when nothing in it
// was put there by someone else (note tells what was done); else nothing is touched and why
// tells what is wrong and where.
bool PrepareRoot(const std::string& root, std::string& why, std::string& note) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(root).parent_path(), ec);
    ::mkdir(root.c_str(), 0700);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "The machine root " + root + " cannot be made as a folder.";
        return false;
    }
    if (OwnerOf(root, st) != ::geteuid()) {
        why = "The machine root " + root +
              " belongs to another user; it is not used. Remove it or name a folder of your "
              "own with KEVLON_MACHINE_ROOT.";
        return false;
    }
    if ((st.st_mode & 077) == 0) return true;
    // Reachable by others, it may hold a folder they could write even when it is not so. It
    // is looked at again once it is closed to them, so that nothing slips in between; what
    // was found puts its mode back.
    std::vector<std::string> planted = PlantedEntries(root);
    if (planted.empty() && ::chmod(root.c_str(), 0700) == 0) {
        planted = PlantedEntries(root);
        if (!planted.empty()) ::chmod(root.c_str(), st.st_mode & 07777);
    }
    if (!planted.empty()) {
        why = "The machine root " + root + " (mode " + Octal(st.st_mode) +
              ") was open to other users, and it holds what you did not put there:" +
              Listed(planted) +
              "\nNothing was used or changed. Remove what is listed (or the whole folder) and "
              "start again, or name another folder with KEVLON_MACHINE_ROOT.";
        return false;
    }
    int changed = 0;
    std::vector<std::string> remade;
    const std::vector<std::string> failed = Tighten(root, changed, remade);
    if (!failed.empty()) {
        why = "The machine root " + root + " (mode " + Octal(st.st_mode) +
              ") is open to other users and could not be made yours alone:" + Listed(failed) +
              "\nIt is not used.";
        return false;
    }
    note = "The machine root " + root + " was open to other users (mode " + Octal(st.st_mode) +
           "); nothing in it was another user's or a link you did not make. Group and other "
           "access was taken away from it and from " +
           std::to_string(changed) + (changed == 1 ? " entry" : " entries") + " in it.";
    if (!remade.empty())
        note += "\nOther users could write these files and may still hold them open; each was "
                "set aside as <name>.set-aside and made anew with the same content (check "
                "what they hold):" +
                Listed(remade);
    return true;
}

} // namespace

OwnerLookup SetOwnerLookupForTests(OwnerLookup lookup) {
    std::swap(Owners(), lookup);
    return lookup;
}

bool CheckMachineRoot(std::string* why) {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.root.empty()) {
        const std::string root = DefaultRoot(s.error);
        if (root.empty()) {
            if (why) *why = s.error;
            return false;
        }
        s.root = std::filesystem::absolute(root).string();
    }
    if (!s.made) {
        std::string note;
        s.error.clear();
        s.made = PrepareRoot(s.root, s.error, note);
        if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
        // The user's own way to the root may pass links (/home to /var/home); it is taken
        // once here, so that inside the root every link can be refused.
        if (s.made) {
            if (char* real = ::realpath(s.root.c_str(), nullptr)) {
                s.root = real;
                std::free(real);
            }
        }
    }
    if (!s.made && why) *why = s.error;
    return s.made;
}

std::string MachineRoot() {
    std::string why;
    if (!CheckMachineRoot(&why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        std::exit(1);
    }
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.root;
}

void SetMachineRoot(const std::string& path) {
    std::vector<void (*)()> hooks;
    {
        auto& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.root = path.empty() ? std::string() : std::filesystem::absolute(path).string();
        s.made = false;
        s.error.clear();
        hooks = s.hooks;
    }
    ReloadMachineSettings();
    for (auto hook : hooks)
        hook();
}

int OnMachineRootChanged(void (*hook)()) {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.hooks.push_back(hook);
    return static_cast<int>(s.hooks.size()) - 1;
}

std::string MachinePath(const std::string& relative) {
    std::filesystem::path p = std::filesystem::path(MachineRoot()) / relative;
    MakeFolders(p.string());
    return p.string();
}

bool InMachineRoot(const std::string& hostPath) {
    const std::string root = MachineRoot();
    const std::string p = std::filesystem::path(hostPath).lexically_normal().string();
    return p.size() > root.size() && p.compare(0, root.size(), root) == 0 && p[root.size()] == '/';
}

mode_t OwnFileMode(const std::string& hostPath) {
    return InMachineRoot(hostPath) ? 0600 : 0666;
}

mode_t OwnFolderMode(const std::string& hostPath) {
    return InMachineRoot(hostPath) ? 0700 : 0777;
}

namespace {

// The resolved root when it can be used, else empty (without ending the process).
std::string UsableRoot() {
    std::string why;
    if (!CheckMachineRoot(&why)) return std::string();
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    return s.root;
}

// The part of path below root ("" for the root itself), or false when path is outside it.
bool BelowRoot(const std::string& root, const std::string& path, std::string& rest) {
    if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) {
        rest.clear();
        return true;
    }
    if (path[root.size()] != '/') return false;
    rest = path.substr(root.size() + 1);
    return true;
}

} // namespace

int OpenOwnFolder(const std::string& hostFolder, bool make) {
    namespace fs = std::filesystem;
    const std::string p = fs::absolute(fs::path(hostFolder)).lexically_normal().string();
    std::string rest;
    const std::string root = UsableRoot();
    if (!BelowRoot(root, p, rest)) {
        if (make && !MakeFolders(p)) return -1;
        return ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const auto& part : fs::path(rest)) {
        if (fd < 0) break;
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (make) ::mkdirat(fd, name.c_str(), 0700);
        const int next =
            ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int err = errno;
        ::close(fd);
        fd = next;
        errno = err;
    }
    return fd;
}

int OpenOwnFile(const std::string& hostPath, int flags, mode_t mode) {
    const std::size_t slash = hostPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    const int dir = OpenOwnFolder(folder, false);
    if (dir < 0) return -1;
    const int fd = ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    const int err = errno;
    ::close(dir);
    errno = err;
    return fd;
}

bool MakeFolders(const std::string& hostPath) {
    namespace fs = std::filesystem;
    const fs::path p = fs::path(hostPath).lexically_normal();
    std::string rest;
    if (BelowRoot(UsableRoot(), p.string(), rest)) {
        // Inside the root no link is followed: a folder there that is a link is refused.
        const int fd = OpenOwnFolder(p.string(), true);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    }
    fs::path at;
    for (const auto& part : p) {
        at /= part;
        if (part.empty() || part == "/") continue;
        if (::mkdir(at.c_str(), OwnFolderMode(at.string())) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// The parsed settings file, reread when the settings generation moves on (a new machine
// root or WriteMachineSettings), never per call.
struct SettingsCache {
    std::mutex lock;
    unsigned generation = 0;
    std::map<std::string, std::string> values;
};

std::atomic<unsigned> g_settingsGeneration{1};

} // namespace

unsigned MachineSettingsGeneration() {
    return g_settingsGeneration.load(std::memory_order_acquire);
}

void ReloadMachineSettings() {
    g_settingsGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool WriteMachineSettings(const std::string& text) {
    const std::string path = MachineRoot() + "/machine.ini";
    const bool ok = plat::WriteWholeFile(path, text);
    ReloadMachineSettings();
    return ok;
}

std::string MachineSetting(const std::string& key, const std::string& def) {
    static SettingsCache* cache = new SettingsCache;
    const unsigned generation = MachineSettingsGeneration();
    std::lock_guard<std::mutex> g(cache->lock);
    if (cache->generation != generation) {
        cache->generation = generation;
        cache->values.clear();
        std::ifstream in(MachineRoot() + "/machine.ini");
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
            const auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            cache->values[Lower(Trim(line.substr(0, eq)))] = Trim(line.substr(eq + 1));
        }
    }
    auto it = cache->values.find(Lower(key));
    return it == cache->values.end() ? def : it->second;
}

} // namespace plat

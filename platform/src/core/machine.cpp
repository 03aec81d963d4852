#include "plat/machine.h"
#include "plat/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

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

// Takes group and other access away from everything under root (symbolic links aside).
void Tighten(const std::string& root) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        ::chmod(it->path().c_str(), st.st_mode & 0700);
    }
    ::chmod(root.c_str(), 0700);
}

// Creates the root for the user alone or checks the one there: it must be a folder of the
// user's; one open to others is tightened once (note tells so). From here on the process
// makes its folders 0700 and its files 0600.
bool PrepareRoot(const std::string& root, std::string& why, std::string& note) {
    ::umask(077);
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "The machine root " + root + " cannot be made as a folder.";
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        why = "The machine root " + root +
              " belongs to another user; it is not used. Remove it or name a folder of your "
              "own with KEVLON_MACHINE_ROOT.";
        return false;
    }
    if (st.st_mode & 077) {
        Tighten(root);
        note = "The machine root " + root +
               " was open to other users; it and everything in it are now yours alone.";
    }
    return true;
}

} // namespace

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
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p.string();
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

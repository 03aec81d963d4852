#include "plat/machine.h"
#include "plat/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include <sys/stat.h>

namespace plat {
namespace {

struct MachineState {
    std::mutex lock;
    std::string root;
    bool made = false; // root folder created since it was last set
    std::vector<void (*)()> hooks;
};

MachineState& State() {
    static MachineState* s = new MachineState; // used up to exit, by detached threads too
    return *s;
}

std::string DefaultRoot() {
    if (const char* env = std::getenv("KEVLON_MACHINE_ROOT"); env && *env) return env;
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        base = std::filesystem::temp_directory_path();
    }
    return (base / "kevlon-machine").string();
}

} // namespace

std::string MachineRoot() {
    auto& s = State();
    std::lock_guard<std::mutex> g(s.lock);
    if (s.root.empty()) {
        s.root = std::filesystem::absolute(DefaultRoot()).string();
    }
    if (!s.made) {
        std::error_code ec;
        s.made = std::filesystem::create_directories(s.root, ec) ||
                 std::filesystem::is_directory(s.root, ec);
    }
    return s.root;
}

void SetMachineRoot(const std::string& path) {
    std::vector<void (*)()> hooks;
    {
        auto& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.root = path.empty() ? std::string() : std::filesystem::absolute(path).string();
        s.made = false;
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

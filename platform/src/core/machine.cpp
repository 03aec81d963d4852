#include "plat/machine.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

namespace plat {
namespace {

struct MachineState {
    std::mutex lock;
    std::string root;
    std::vector<void (*)()> hooks;
};

MachineState& State() {
    static MachineState s;
    return s;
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
    std::error_code ec;
    std::filesystem::create_directories(s.root, ec);
    return s.root;
}

void SetMachineRoot(const std::string& path) {
    std::vector<void (*)()> hooks;
    {
        auto& s = State();
        std::lock_guard<std::mutex> g(s.lock);
        s.root = path.empty() ? std::string() : std::filesystem::absolute(path).string();
        hooks = s.hooks;
    }
    for (auto hook : hooks) hook();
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

} // namespace plat

// The surroundings of a benchmark run of the dialer's windows: a fresh temporary machine
// root, the window layer, and the dialer's language module (beside the program) as the
// resource module. All of it is undone when the object goes.
#pragma once

#include "plat/machine.h"
#include "plat/ui/resources.h"
#include "plat/ui/ui_app.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kev {

class BenchMachine {
public:
    // name: a word for the root folder's name ("kev-<name>-XXXXXX" in the temporary folder).
    explicit BenchMachine(const char* name) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string("kev-") + name + "-XXXXXX"))
                .string();
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temporary machine root");
        root_ = tmpl;
        plat::SetMachineRoot(root_.string());
        plat::EnsureUiApplication();
        lang_ = LoadLibraryA(
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "LangEng.lng")
                .c_str());
        AfxSetResourceHandle(lang_);
    }
    ~BenchMachine() {
        AfxSetResourceHandle(nullptr);
        if (lang_) FreeLibrary(lang_);
        plat::SetMachineRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    BenchMachine(const BenchMachine&) = delete;
    BenchMachine& operator=(const BenchMachine&) = delete;

    const std::filesystem::path& Root() const { return root_; }

private:
    std::filesystem::path root_;
    HMODULE lang_ = nullptr;
};

} // namespace kev

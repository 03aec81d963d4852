// Resource modules built for tests from a small script.
#pragma once

#include "plat/ui/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace kev {

// Writes `script` to dir/<stem>.rc, compiles it with the resource compiler that sits beside
// the test binary (files the script names are looked up in dir) into dir/<stem>.lng and
// loads that module. Null, with a test failure saying which step failed, when either fails.
inline HMODULE LoadScriptModule(const std::filesystem::path& dir, const std::string& stem,
                                std::string_view script) {
    namespace fs = std::filesystem;
    const fs::path rc = dir / (stem + ".rc");
    const fs::path lng = dir / (stem + ".lng");
    std::ofstream(rc) << script;
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "kevrc";
    const std::string cmd =
        tool.string() + " -I " + dir.string() + " -o " + lng.string() + " " + rc.string();
    if (int rcode = std::system(cmd.c_str()); rcode != 0) {
        ADD_FAILURE() << cmd << " exited with " << rcode;
        return nullptr;
    }
    HMODULE module = LoadLibraryA(lng.c_str());
    if (!module) ADD_FAILURE() << "cannot load " << lng;
    return module;
}

} // namespace kev

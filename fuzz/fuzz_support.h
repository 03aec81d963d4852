// Shared set-up of the fuzz targets: a machine root of their own (removed at exit) and a
// scratch file for targets whose parser reads from a file.
#pragma once

#include "plat/machine.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kevfuzz {

// A fresh temporary machine root for this process (removed at exit); its path.
inline const std::string& MachineRoot() {
    static const std::string* root = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kev-fuzz-XXXXXX").string();
        if (!::mkdtemp(tmpl.data())) std::abort();
        plat::SetMachineRoot(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(MachineRoot(), ec);
        });
        return new std::string(tmpl); // outlives the exit handlers
    }();
    return *root;
}

// Writes bytes to a file in the machine root and returns its path.
inline std::string WriteScratch(const std::string& name, const void* data, std::size_t size) {
    std::string path = MachineRoot() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

} // namespace kevfuzz

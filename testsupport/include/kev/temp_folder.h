// Temporary files and folders of tests, in the temporary folder the environment names
// (TMPDIR), never in a fixed one.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kev {

// TMPDIR when set, else the system's temporary folder.
inline std::filesystem::path TempFolder() {
    return std::filesystem::temp_directory_path();
}

// A fresh folder "<temp>/<prefix>-XXXXXX", made for this caller alone; empty on failure.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::string tmpl = (TempFolder() / (prefix + "-XXXXXX")).string();
    return ::mkdtemp(tmpl.data()) ? std::filesystem::path(tmpl) : std::filesystem::path();
}

// A fresh empty file "<temp>/<prefix>-XXXXXX", made for this caller alone; empty on failure.
inline std::filesystem::path MakeTempFile(const std::string& prefix) {
    std::string tmpl = (TempFolder() / (prefix + "-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return {};
    ::close(fd);
    return tmpl;
}

} // namespace kev

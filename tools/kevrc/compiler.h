// The resource compiler as a library: a resource script (.rc syntax) to the entries of a
// resource module. Understands the preprocessor lines the scripts use (#include, #define,
// #undef, #ifdef, #ifndef, #if with defined()/numbers, #elif, #else, #endif, #pragma), and
// the statements DIALOG/DIALOGEX with their controls, STRINGTABLE, BITMAP, ICON, CURSOR,
// MENU/MENUEX, VERSIONINFO, LANGUAGE, custom types with a file, and skips TEXTINCLUDE,
// DESIGNINFO, ACCELERATORS and TOOLBAR blocks. Text bytes are kept as written (the ANSI
// code page).
#pragma once

#include "plat/ui/resfile.h"

#include <set>
#include <string>
#include <vector>

namespace kevrc {

struct Options {
    std::vector<std::string> includeDirs;
    std::vector<std::string> defines; // NAME or NAME=value
};

struct Output {
    std::vector<plat::res::Entry> entries;
    std::set<std::string> filesRead; // absolute paths of the files read, for a dependency file
};

// Both throw std::runtime_error ("file:line: what") for a fault of the script, including
// texts too long for the module and nesting deeper than the compiler takes.
Output CompileFile(const std::string& script, const Options& options);
// The script in memory; its includes resolve from the working folder and the include
// folders.
Output CompileText(const std::string& text, const Options& options);

} // namespace kevrc

// kevrc: compiles a resource script (.rc syntax) into a resource module file.
//
//   kevrc [-I dir]... [-D NAME[=value]]... -o out [--depfile file] script.rc
#include "tools/kevrc/compiler.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

// Reads the command line into Options, compiles the script and writes the result as one module
// file. The exit status is 2 for a bad command line and 1 for an exception while compiling or
// writing. The module is written under a temporary name beside its destination and renamed, so a
// failed compile leaves an earlier output as it was. The dependency file comes last, from the list
// of files the compile read.
int main(int argc, char** argv) {
    kevrc::Options options;
    std::string out, depfile, script;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            // "-Iinc" gives "inc" from the word itself, while "-I inc" takes the next argument.
            // The test for a second '-' keeps "--depfile" from being read as a joined value.
            if (a.size() > 2 && a[0] == '-' && a[1] != '-') return a.substr(2);
            if (i + 1 >= argc) {
                std::cerr << "kevrc: " << a << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (a.rfind("-I", 0) == 0)
            options.includeDirs.push_back(value());
        else if (a.rfind("-D", 0) == 0)
            options.defines.push_back(value());
        else if (a == "-o")
            out = value();
        else if (a == "--depfile")
            depfile = value();
        else if (!a.empty() && a[0] == '-') {
            std::cerr << "kevrc: unknown option " << a << "\n";
            return 2;
        } else
            script = a;
    }
    if (script.empty() || out.empty()) {
        std::cerr
            << "usage: kevrc [-I dir]... [-D NAME[=value]]... -o out [--depfile file] script.rc\n";
        return 2;
    }
    try {
        kevrc::Output result = kevrc::CompileFile(script, options);
        auto bytes = plat::res::WriteModule(result.entries);
        std::string tmp = out + ".tmp";
        {
            std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
            if (!o) throw std::runtime_error("cannot write " + out);
            o.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
            if (!o) throw std::runtime_error("cannot write " + out);
        }
        // The stream's scope has ended, so the file is closed before it takes its final name.
        fs::rename(tmp, out);
        if (!depfile.empty()) {
            std::ofstream d(depfile);
            // Written as a make rule: the output depends on each file read, one to a continued
            // line.
            d << out << ":";
            for (auto& f : result.filesRead)
                d << " \\\n  " << f;
            d << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "kevrc: " << e.what() << "\n";
        return 1;
    }
    return 0;
}

// The resource compiler: a resource script (.rc syntax) to the entries of a resource module
// (the format is described in plat/ui/resfile.h). The preprocessor makes the script's
// tokens, the parser reads its statements, the module writer lays out the entries.
#include "tools/kevrc/compiler.h"

#include "tools/kevrc/module_writer.h"
#include "tools/kevrc/parser.h"
#include "tools/kevrc/preprocessor.h"
#include "tools/kevrc/tokens.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace kevrc {

namespace {

void Configure(Preprocessor& c, const Options& options) {
    c.includeDirs = options.includeDirs;
    for (std::string d : options.defines) {
        auto eq = d.find('=');
        Tok t;
        t.kind = Tok::Num;
        t.num = 1;
        t.text = "1";
        std::vector<Tok> v{t};
        if (eq != std::string::npos) {
            std::string val = d.substr(eq + 1);
            d = d.substr(0, eq);
            v.clear();
            if (!val.empty()) {
                Tok n;
                bool digits = std::all_of(val.begin(), val.end(), [](char ch) {
                    return std::isdigit(static_cast<unsigned char>(ch));
                });
                n.kind = digits ? Tok::Num : Tok::Id;
                n.text = val;
                if (digits) n.num = std::stoll(val);
                v.push_back(n);
            }
        }
        c.defines[d] = v;
    }
    c.defines["RC_INVOKED"] = {};
}

// The folder of the script, where the files its statements name are looked for first.
std::string ScriptDir(const std::string& script) {
    std::string dir = fs::path(script).parent_path().string();
    return dir.empty() ? "." : dir;
}

Output Compile(Preprocessor& pp, std::vector<Tok> toks, const std::string& script) {
    ModuleWriter out;
    Parser(std::move(toks), ScriptDir(script), pp.includeDirs, pp.filesRead, out).Run();
    return {std::move(out.entries), std::move(pp.filesRead)};
}

} // namespace

Output CompileFile(const std::string& script, const Options& options) {
    Preprocessor pp;
    Configure(pp, options);
    auto toks = pp.Run(script);
    return Compile(pp, std::move(toks), script);
}

Output CompileText(const std::string& text, const Options& options) {
    const std::string name = "<script>";
    Preprocessor pp;
    Configure(pp, options);
    auto toks = pp.RunText(text, name);
    return Compile(pp, std::move(toks), name);
}

} // namespace kevrc

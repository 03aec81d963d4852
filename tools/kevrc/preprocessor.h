// The preprocessor of resource scripts: #include, #define, #undef, #ifdef, #ifndef, #if with
// defined()/numbers, #elif, #else, #endif, #error; #pragma and the rest are ignored. Macros
// are object-like; function-like ones are skipped.
#pragma once

#include "tools/kevrc/tokens.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace kevrc {

class Preprocessor {
public:
    std::vector<std::string> includeDirs;
    std::map<std::string, std::vector<Tok>> defines;
    std::set<std::string> filesRead; // absolute paths of the files read

    // The tokens of the script at `script` after includes, conditions and macros. Headers
    // (.h, .hpp) give only their macros. Throws Error for a fault of the script.
    std::vector<Tok> Run(const std::string& script);
    // The same for a script in memory, known as `name`; its includes resolve from the
    // working folder and the include folders.
    std::vector<Tok> RunText(const std::string& text, const std::string& name);

private:
    std::vector<Tok> toks_;
    std::string mainName_, mainText_;

    std::string Resolve(const std::string& name, const std::string& fromDir) const;
    bool Defined(const std::string& n);
    long long EvalCondition(const std::string& expr, const std::string& where);
    void Expand(const std::vector<Tok>& in, std::vector<Tok>& out, int depth);
    void PreprocessFile(const std::string& path, bool headerOnly, int depth = 0);
};

} // namespace kevrc

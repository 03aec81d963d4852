// The preprocessor of resource scripts: includes, conditions and object-like macros.
#include "tools/kevrc/preprocessor.h"

#include "tools/kevrc/builtins.h"

#include <filesystem>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace kevrc {

// Turns a resource script into one flat token list, with includes, conditions and macros already
// resolved. Run starts PreprocessFile, which reads a file line by line, handles directives at once
// and gathers ordinary text until flush tokenizes and expands it into toks_. An include recurses
// into PreprocessFile, so the included tokens land between the text before and after it. The files
// share defines, which Run does not clear: macros set beforehand or by an earlier run still apply.
// RunText takes the same path, but the text under mainName_ comes from memory.
std::vector<Tok> Preprocessor::Run(const std::string& script) {
    toks_.clear();
    PreprocessFile(script, false);
    return std::move(toks_);
}

std::vector<Tok> Preprocessor::RunText(const std::string& text, const std::string& name) {
    mainName_ = name;
    mainText_ = text;
    return Run(name);
}

std::string Preprocessor::Resolve(const std::string& name, const std::string& fromDir) const {
    return ResolveFile(name, fromDir, includeDirs);
}

bool Preprocessor::Defined(const std::string& n) {
    return defines.count(n) != 0;
}

// Works in two passes: defined tests are first replaced by 1 or 0 in the text, then the rest is
// tokenized, macro-expanded and evaluated by recursive descent. An empty condition, or a macro
// with an empty value, yields 0.
long long Preprocessor::EvalCondition(const std::string& expr, const std::string& where) {
    // defined(X) / defined X / ! / && / || / numbers / macros
    std::string e;
    for (size_t i = 0; i < expr.size();) {
        // This has to happen before Expand, which would replace the tested name with its value.
        // With X defined, "defined(X) && 2 > 1" becomes " 1  && 2 > 1".
        if (expr.compare(i, 7, "defined") == 0) {
            i += 7;
            while (i < expr.size() && (expr[i] == ' ' || expr[i] == '('))
                ++i;
            size_t j = i;
            while (j < expr.size() &&
                   (std::isalnum(static_cast<unsigned char>(expr[j])) || expr[j] == '_'))
                ++j;
            e += Defined(expr.substr(i, j - i)) ? " 1 " : " 0 ";
            i = j;
            while (i < expr.size() && (expr[i] == ' ' || expr[i] == ')')) {
                if (expr[i] == ')') {
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        e += expr[i++];
    }
    std::vector<Tok> t;
    Tokenize(e, where, 0, t);
    std::vector<Tok> x;
    Expand(t, x, 0);
    // tiny evaluator: || of && of (!)* primaries, comparisons == !=
    size_t p = 0;
    std::function<long long()> orE, andE, cmpE, unE;
    // Matches an operator as one Punct token per character and does not advance, so a caller steps
    // p by 1 for "!" and by 2 for "&&".
    auto isP = [&](const char* s) {
        std::string want = s;
        if (p + want.size() - 1 >= x.size() + (want.size() - 1)) return false;
        for (size_t k = 0; k < want.size(); ++k)
            if (p + k >= x.size() || x[p + k].kind != Tok::Punct || x[p + k].text[0] != want[k])
                return false;
        return true;
    };
    int nest = 0;
    unE = [&]() -> long long {
        if (++nest > kMaxNesting)
            throw Error(where + ": condition nested more than " + std::to_string(kMaxNesting) +
                        " levels deep");
        // Lowers the count on each way out of unE, so nest measures how many calls are open at
        // once, not how many operands were read.
        struct Leave {
            int& n;
            ~Leave() { --n; }
        } leave{nest};
        if (isP("!")) {
            ++p;
            return !unE();
        }
        if (isP("(")) {
            ++p;
            long long v = orE();
            if (isP(")")) ++p;
            return v;
        }
        if (p < x.size() && x[p].kind == Tok::Num) return x[p++].num;
        if (p < x.size()) ++p; // unknown identifier: 0
        return 0;
    };
    // Takes at most one comparison, and its operands are unary expressions. The result of a
    // comparison is 1 or 0; without one the plain number passes through.
    cmpE = [&]() -> long long {
        long long v = unE();
        if (isP("==")) {
            p += 2;
            return v == unE();
        }
        if (isP("!=")) {
            p += 2;
            return v != unE();
        }
        if (isP(">")) {
            ++p;
            return v > unE();
        }
        if (isP("<")) {
            ++p;
            return v < unE();
        }
        return v;
    };
    andE = [&]() -> long long {
        long long v = cmpE();
        while (isP("&&")) {
            p += 2;
            // The right side is evaluated even when v is already 0, because that is what moves p
            // past its tokens.
            long long r = cmpE();
            v = v && r;
        }
        return v;
    };
    orE = [&]() -> long long {
        long long v = andE();
        while (isP("||")) {
            p += 2;
            long long r = andE();
            v = v || r;
        }
        return v;
    };
    return orE();
}

// Replaces identifiers by their macro tokens, recursively, since defines holds values unexpanded.
// A macro that names itself, such as A defined as A, ends in the depth error.
void Preprocessor::Expand(const std::vector<Tok>& in, std::vector<Tok>& out, int depth) {
    if (depth > 32) throw Error("macro recursion");
    for (auto& t : in) {
        auto it = t.kind == Tok::Id ? defines.find(t.text) : defines.end();
        if (it != defines.end())
            Expand(it->second, out, depth + 1);
        else
            out.push_back(t);
        // Nested calls append to the same out, so the limit covers the whole expansion and stops
        // macros that multiply each other long before the depth limit would.
        if (out.size() > kMaxExpandedTokens)
            throw Error(t.where + ": macro expansion of more than " +
                        std::to_string(kMaxExpandedTokens) + " tokens");
    }
}

// With headerOnly, directives still take effect but the text gives no tokens. The depth limit also
// ends files that include each other in a circle.
void Preprocessor::PreprocessFile(const std::string& path, bool headerOnly, int depth) {
    if (depth > kMaxNesting) throw Error(path + ": includes nested too deeply");
    const bool inMemory = !mainName_.empty() && path == mainName_;
    if (!inMemory) filesRead.insert(fs::absolute(path).string());
    std::string src = inMemory ? mainText_ : ReadFile(path);
    std::string dir = fs::path(path).parent_path().string();
    if (dir.empty()) dir = ".";
    // One entry per open #if level of this file; text counts only while each level is active. The
    // list is local, so a condition must close in the file that opened it.
    std::vector<std::pair<bool, bool>> conds; // (active, some branch taken)
    auto active = [&] {
        for (auto& c : conds)
            if (!c.first) return false;
        return true;
    };
    std::istringstream in(src);
    std::string line;
    int lineNo = 0;
    std::string body;
    int bodyLine = 1;
    auto flush = [&] {
        if (!body.empty() && !headerOnly) {
            std::vector<Tok> t;
            Tokenize(body, path, bodyLine, t);
            std::vector<Tok> x;
            Expand(t, x, 0);
            toks_.insert(toks_.end(), x.begin(), x.end());
        }
        body.clear();
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // The carriage return goes first, or a backslash before it would not be seen as the end of
        // the line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        while (!line.empty() && line.back() == '\\') { // continuation
            line.pop_back();
            std::string more;
            if (!std::getline(in, more)) break;
            ++lineNo;
            if (!more.empty() && more.back() == '\r') more.pop_back();
            line += more;
        }
        size_t s = line.find_first_not_of(" \t");
        if (s != std::string::npos && line[s] == '#') {
            std::string d = line.substr(s + 1);
            size_t ds = d.find_first_not_of(" \t");
            d = ds == std::string::npos ? "" : d.substr(ds);
            // The word also ends at "(", so "#if(X)" splits into "if" and "(X)".
            size_t de = d.find_first_of(" \t(");
            std::string word = d.substr(0, de);
            std::string rest = de == std::string::npos ? "" : d.substr(de);
            auto trim = [](std::string x) {
                auto a = x.find_first_not_of(" \t");
                if (a == std::string::npos) return std::string();
                auto b = x.find_last_not_of(" \t");
                x = x.substr(a, b - a + 1);
                auto c = x.find("//");
                if (c != std::string::npos) x = x.substr(0, c);
                b = x.find_last_not_of(" \t");
                return b == std::string::npos ? std::string() : x.substr(0, b + 1);
            };
            rest = trim(rest);
            std::string where = path + ":" + std::to_string(lineNo);
            // Conditional directives are handled before the active() test, so nesting is tracked
            // inside skipped text too; otherwise an inner #endif would close the outer level.
            if (word == "ifdef" || word == "ifndef") {
                bool v = Defined(rest) == (word == "ifdef");
                conds.push_back({v, v});
            } else if (word == "if") {
                // In skipped text the expression is not evaluated, so a fault in it raises no
                // error there.
                bool v = active() && EvalCondition(rest, where) != 0;
                conds.push_back({v, v});
            } else if (word == "elif") {
                if (conds.empty()) throw Error(where + ": #elif without #if");
                auto& c = conds.back();
                conds.pop_back();
                bool v = !c.second && active() && EvalCondition(rest, where) != 0;
                conds.push_back({v, c.second || v});
            } else if (word == "else") {
                if (conds.empty()) throw Error(where + ": #else without #if");
                // Active only if no earlier branch was taken: (true, true) becomes (false, true),
                // while (false, false) becomes (true, true).
                conds.back().first = !conds.back().second;
                conds.back().second = true;
            } else if (word == "endif") {
                if (conds.empty()) throw Error(where + ": #endif without #if");
                conds.pop_back();
            } else if (!active()) {
            } else if (word == "include") {
                std::string name = rest;
                if (name.size() >= 2 && (name[0] == '"' || name[0] == '<'))
                    name = name.substr(1, name.size() - 2);
                // Platform headers are not looked up on disk, so they never reach filesRead.
                if (IsPlatformHeader(name)) continue;
                std::string found = Resolve(name, dir);
                if (found.empty()) throw Error(where + ": cannot find include file " + name);
                // Emits the text above the include first, which keeps token order and expands that
                // text before the included file can change the macros.
                flush();
                // Once inside a header, files it includes are header-only too, whatever their
                // extension.
                bool hdr = headerOnly || fs::path(found).extension() == ".h" ||
                           fs::path(found).extension() == ".hpp";
                PreprocessFile(found, hdr, depth + 1);
                bodyLine = lineNo + 1;
            } else if (word == "define") {
                // "W 12" gives W the value 12, and a bare "W" gives an empty list, which counts as
                // defined and expands to nothing. Only a "(" directly after the name marks a
                // function-like macro: "W (1)" is an object with the value (1).
                size_t ne = rest.find_first_of(" \t(");
                std::string name = rest.substr(0, ne);
                if (ne != std::string::npos && rest[ne] == '(') continue; // function-like: unused
                std::string val = ne == std::string::npos ? "" : trim(rest.substr(ne));
                std::vector<Tok> t;
                Tokenize(val, where, 0, t);
                defines[name] = t;
            } else if (word == "undef") {
                defines.erase(rest);
            } else if (word == "error") {
                throw Error(where + ": #error " + rest);
            } // #pragma and the rest: ignored
            body += "\n";
            continue;
        }
        // Skipped lines still add their newline, so the lines after them keep their distance from
        // bodyLine.
        if (active()) body += line;
        body += "\n";
    }
    flush();
    if (!conds.empty()) throw Error(path + ": missing #endif");
}

} // namespace kevrc

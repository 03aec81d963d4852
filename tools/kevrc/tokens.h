// Tokens of a resource script, the compiler's error and limits, and the files a script names.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace kevrc {

// A fault of the script: "file:line: what".
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deepest nesting of parentheses, unary operators, POPUP, BLOCK and #include that a script
// may use: deeper ones are refused instead of exhausting the stack.
constexpr int kMaxNesting = 200;
// Most tokens that macro expansion may produce for one piece of a script.
constexpr std::size_t kMaxExpandedTokens = 1000000;

struct Tok {
    enum Kind { End, Num, Str, Id, Punct } kind = End;
    std::string text; // identifier, string bytes, or punctuation
    long long num = 0;
    std::string where;
};

// Appends the tokens of src to out; `file` and `line0` say where src starts.
void Tokenize(const std::string& src, const std::string& file, int line0, std::vector<Tok>& out);

// The path of `name` (either slash) in fromDir, else in the first include folder that has
// it; empty when none has it.
std::string ResolveFile(const std::string& name, const std::string& fromDir,
                        const std::vector<std::string>& includeDirs);

// The whole file; throws Error when it is not a regular file or cannot be read.
std::string ReadFile(const std::string& path);

} // namespace kevrc

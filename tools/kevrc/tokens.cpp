// Tokens of a resource script, and reading the files a script names.
#include "tools/kevrc/tokens.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace kevrc {

// Tries each folder in turn and returns the first hit, so fromDir wins over the include folders.
// An absolute name replaces the folder when joined, so it is looked up as it stands. Existence is
// the only test, and a folder can match too; ReadFile rejects that later.
std::string ResolveFile(const std::string& name, const std::string& fromDir,
                        const std::vector<std::string>& includeDirs) {
    std::string n = name;
    // Scripts may write res\icon.ico; with forward slashes the name splits into folder and file on
    // systems where a backslash is no separator.
    std::replace(n.begin(), n.end(), '\\', '/');
    std::vector<std::string> dirs{fromDir};
    dirs.insert(dirs.end(), includeDirs.begin(), includeDirs.end());
    for (auto& d : dirs) {
        fs::path p = fs::path(d) / n;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

std::string ReadFile(const std::string& path) {
    // With an error code, a failed status query just yields false, so the caller gets an Error
    // naming the path instead of a filesystem exception.
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw Error("cannot open " + path + ": not a file");
    // Binary mode keeps carriage returns and other bytes exactly as stored.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Makes one pass in which each branch consumes its piece and restarts the loop. Tokens go after
// whatever out already holds, and no End token is added. The order of the tests matters: comments
// come before punctuation, and L" before identifiers.
void Tokenize(const std::string& src, const std::string& file, int line0, std::vector<Tok>& out) {
    size_t i = 0;
    int line = line0;
    // Captures line by reference, so each call reports the line reached so far.
    auto where = [&] { return file + ":" + std::to_string(line); };
    while (i < src.size()) {
        char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        // The cast is needed because the character tests are undefined for negative char values,
        // which bytes above 127 can be.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            // Stops at the newline without consuming it, so the main loop still counts the line.
            while (i < src.size() && src[i] != '\n')
                ++i;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            i += 2;
            // Comments do not nest: the first closing mark ends them. Line breaks inside are
            // counted to keep later positions right.
            while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) {
                if (src[i] == '\n') ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        Tok t;
        // Taken before the body is read, so a string spanning several lines is reported at its
        // opening line.
        t.where = where();
        // The L prefix is dropped: L"ab" and "ab" give the same token.
        if (c == '"' || ((c == 'L' || c == 'l') && i + 1 < src.size() && src[i + 1] == '"')) {
            if (c != '"') ++i;
            ++i;
            std::string s;
            for (;;) {
                if (i >= src.size()) throw Error(t.where + ": unterminated string");
                char d = src[i];
                if (d == '"') {
                    // A doubled quote stands for one quote: "a""b" yields a"b.
                    if (i + 1 < src.size() && src[i + 1] == '"') {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                if (d == '\\' && i + 1 < src.size()) {
                    char e = src[i + 1];
                    i += 2;
                    switch (e) {
                    case 'n':
                        s += '\n';
                        break;
                    case 't':
                        s += '\t';
                        break;
                    case 'r':
                        s += '\r';
                        break;
                    case 'a':
                        s += '\a';
                        break;
                    case '\\':
                        s += '\\';
                        break;
                    case '"':
                        s += '"';
                        break;
                    case '0':
                    case '1':
                    case '2':
                    case '3':
                    case '4':
                    case '5':
                    case '6':
                    case '7': {
                        int v = e - '0', n = 1; // octal: up to three digits
                        // For \101 v goes 1, 8, 65, which is the letter A. A fourth digit would be
                        // ordinary text.
                        while (n < 3 && i < src.size() && src[i] >= '0' && src[i] <= '7') {
                            v = v * 8 + (src[i] - '0');
                            ++i;
                            ++n;
                        }
                        s += static_cast<char>(v);
                        break;
                    }
                    case 'x': {
                        int v = 0, n = 0;
                        // At most two digits are taken, so \x41B gives A followed by a plain B.
                        while (n < 2 && i < src.size() &&
                               std::isxdigit(static_cast<unsigned char>(src[i]))) {
                            v = v * 16 + std::stoi(std::string(1, src[i]), nullptr, 16);
                            ++i;
                            ++n;
                        }
                        s += static_cast<char>(v);
                        break;
                    }
                    default:
                        // An unknown escape keeps its backslash, so "\d" stays two characters.
                        s += '\\';
                        s += e;
                        break;
                    }
                    continue;
                }
                // An unescaped line break is part of the string and still advances the line count.
                if (d == '\n') ++line;
                s += d;
                ++i;
            }
            t.kind = Tok::Str;
            t.text = s;
            out.push_back(t);
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            size_t j = i;
            long long v;
            if (c == '0' && j + 1 < src.size() && (src[j + 1] == 'x' || src[j + 1] == 'X')) {
                j += 2;
                size_t s0 = j;
                while (j < src.size() && std::isxdigit(static_cast<unsigned char>(src[j])))
                    ++j;
                // Read as unsigned first so that all 64 bits fit; 0xFFFFFFFFFFFFFFFF then becomes
                // -1.
                v = static_cast<long long>(std::stoull(src.substr(s0, j - s0), nullptr, 16));
            } else {
                // A leading zero does not mean octal here: 010 gives 10.
                while (j < src.size() && std::isdigit(static_cast<unsigned char>(src[j])))
                    ++j;
                v = std::stoll(src.substr(i, j - i));
            }
            // Suffixes do not affect the value but stay in the text: 10UL has num 10 and text
            // 10UL.
            while (j < src.size() &&
                   (src[j] == 'L' || src[j] == 'l' || src[j] == 'U' || src[j] == 'u'))
                ++j;
            t.kind = Tok::Num;
            t.num = v;
            t.text = src.substr(i, j - i);
            i = j;
            out.push_back(t);
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.') {
            size_t j = i;
            // Dots and backslashes belong to the word, so an unquoted res\icon.ico is one token.
            while (j < src.size() && (std::isalnum(static_cast<unsigned char>(src[j])) ||
                                      src[j] == '_' || src[j] == '.' || src[j] == '\\'))
                ++j;
            t.kind = Tok::Id;
            t.text = src.substr(i, j - i);
            i = j;
            out.push_back(t);
            continue;
        }
        // Anything else becomes a token of one character: || gives two tokens, and -1 gives a
        // minus sign followed by the number 1.
        t.kind = Tok::Punct;
        t.text = std::string(1, c);
        ++i;
        out.push_back(t);
    }
}

} // namespace kevrc

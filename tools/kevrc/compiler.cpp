// The resource compiler: a resource script (.rc syntax) to the entries of a resource module
// (the format is described in plat/ui/resfile.h).
//
// Understands the preprocessor lines the scripts use (#include, #define, #undef, #ifdef,
// #ifndef, #if with defined()/numbers, #elif, #else, #endif, #pragma), and the statements
// DIALOG/DIALOGEX with their controls, STRINGTABLE, BITMAP, ICON, CURSOR, MENU/MENUEX,
// VERSIONINFO, LANGUAGE, custom types with a file, and skips TEXTINCLUDE, DESIGNINFO,
// ACCELERATORS and TOOLBAR blocks. Text bytes are kept as written (the ANSI code page).
#include "compiler.h"

#include "plat/ui/controls.h"
#include "plat/ui/resfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using plat::res::Entry;
using plat::res::Name;
using plat::res::Writer;

namespace {

struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Deepest nesting of parentheses, unary operators, POPUP, BLOCK and #include that a script
// may use: deeper ones are refused instead of exhausting the stack.
constexpr int kMaxNesting = 200;
// Most tokens that macro expansion may produce for one piece of a script.
constexpr std::size_t kMaxExpandedTokens = 1000000;

#define K(n)                                                                                       \
    { #n, static_cast < long long>(n) }
const std::map<std::string, long long>& Builtins() {
    static const std::map<std::string, long long> m = {K(WS_OVERLAPPED),
                                                       K(WS_POPUP),
                                                       K(WS_CHILD),
                                                       K(WS_MINIMIZE),
                                                       K(WS_VISIBLE),
                                                       K(WS_DISABLED),
                                                       K(WS_CLIPSIBLINGS),
                                                       K(WS_CLIPCHILDREN),
                                                       K(WS_MAXIMIZE),
                                                       K(WS_CAPTION),
                                                       K(WS_BORDER),
                                                       K(WS_DLGFRAME),
                                                       K(WS_VSCROLL),
                                                       K(WS_HSCROLL),
                                                       K(WS_SYSMENU),
                                                       K(WS_THICKFRAME),
                                                       K(WS_GROUP),
                                                       K(WS_TABSTOP),
                                                       K(WS_MINIMIZEBOX),
                                                       K(WS_MAXIMIZEBOX),
                                                       K(WS_SIZEBOX),
                                                       K(WS_OVERLAPPEDWINDOW),
                                                       K(WS_POPUPWINDOW),
                                                       K(WS_CHILDWINDOW),
                                                       K(WS_EX_DLGMODALFRAME),
                                                       K(WS_EX_NOPARENTNOTIFY),
                                                       K(WS_EX_TOPMOST),
                                                       K(WS_EX_ACCEPTFILES),
                                                       K(WS_EX_TRANSPARENT),
                                                       K(WS_EX_TOOLWINDOW),
                                                       K(WS_EX_WINDOWEDGE),
                                                       K(WS_EX_CLIENTEDGE),
                                                       K(WS_EX_CONTEXTHELP),
                                                       K(WS_EX_RIGHT),
                                                       K(WS_EX_LEFT),
                                                       K(WS_EX_CONTROLPARENT),
                                                       K(WS_EX_STATICEDGE),
                                                       K(WS_EX_APPWINDOW),
                                                       K(WS_EX_NOACTIVATE),
                                                       K(DS_ABSALIGN),
                                                       K(DS_SYSMODAL),
                                                       K(DS_LOCALEDIT),
                                                       K(DS_SETFONT),
                                                       K(DS_MODALFRAME),
                                                       K(DS_NOIDLEMSG),
                                                       K(DS_SETFOREGROUND),
                                                       K(DS_3DLOOK),
                                                       K(DS_FIXEDSYS),
                                                       K(DS_NOFAILCREATE),
                                                       K(DS_CONTROL),
                                                       K(DS_CENTER),
                                                       K(DS_CENTERMOUSE),
                                                       K(DS_CONTEXTHELP),
                                                       K(DS_SHELLFONT),
                                                       K(BS_PUSHBUTTON),
                                                       K(BS_DEFPUSHBUTTON),
                                                       K(BS_CHECKBOX),
                                                       K(BS_AUTOCHECKBOX),
                                                       K(BS_RADIOBUTTON),
                                                       K(BS_3STATE),
                                                       K(BS_AUTO3STATE),
                                                       K(BS_GROUPBOX),
                                                       K(BS_USERBUTTON),
                                                       K(BS_AUTORADIOBUTTON),
                                                       K(BS_PUSHBOX),
                                                       K(BS_OWNERDRAW),
                                                       K(BS_LEFTTEXT),
                                                       K(BS_TEXT),
                                                       K(BS_ICON),
                                                       K(BS_BITMAP),
                                                       K(BS_LEFT),
                                                       K(BS_RIGHT),
                                                       K(BS_CENTER),
                                                       K(BS_TOP),
                                                       K(BS_BOTTOM),
                                                       K(BS_VCENTER),
                                                       K(BS_PUSHLIKE),
                                                       K(BS_MULTILINE),
                                                       K(BS_NOTIFY),
                                                       K(BS_FLAT),
                                                       K(SS_LEFT),
                                                       K(SS_CENTER),
                                                       K(SS_RIGHT),
                                                       K(SS_ICON),
                                                       K(SS_BLACKRECT),
                                                       K(SS_GRAYRECT),
                                                       K(SS_WHITERECT),
                                                       K(SS_BLACKFRAME),
                                                       K(SS_GRAYFRAME),
                                                       K(SS_WHITEFRAME),
                                                       K(SS_SIMPLE),
                                                       K(SS_LEFTNOWORDWRAP),
                                                       K(SS_OWNERDRAW),
                                                       K(SS_BITMAP),
                                                       K(SS_ETCHEDHORZ),
                                                       K(SS_ETCHEDVERT),
                                                       K(SS_ETCHEDFRAME),
                                                       K(SS_NOPREFIX),
                                                       K(SS_NOTIFY),
                                                       K(SS_CENTERIMAGE),
                                                       K(SS_RIGHTJUST),
                                                       K(SS_SUNKEN),
                                                       K(ES_LEFT),
                                                       K(ES_CENTER),
                                                       K(ES_RIGHT),
                                                       K(ES_MULTILINE),
                                                       K(ES_UPPERCASE),
                                                       K(ES_LOWERCASE),
                                                       K(ES_PASSWORD),
                                                       K(ES_AUTOVSCROLL),
                                                       K(ES_AUTOHSCROLL),
                                                       K(ES_NOHIDESEL),
                                                       K(ES_READONLY),
                                                       K(ES_WANTRETURN),
                                                       K(ES_NUMBER),
                                                       K(CBS_SIMPLE),
                                                       K(CBS_DROPDOWN),
                                                       K(CBS_DROPDOWNLIST),
                                                       K(CBS_OWNERDRAWFIXED),
                                                       K(CBS_AUTOHSCROLL),
                                                       K(CBS_SORT),
                                                       K(CBS_HASSTRINGS),
                                                       K(CBS_NOINTEGRALHEIGHT),
                                                       K(CBS_DISABLENOSCROLL),
                                                       K(LBS_NOTIFY),
                                                       K(LBS_SORT),
                                                       K(LBS_NOREDRAW),
                                                       K(LBS_MULTIPLESEL),
                                                       K(LBS_OWNERDRAWFIXED),
                                                       K(LBS_HASSTRINGS),
                                                       K(LBS_USETABSTOPS),
                                                       K(LBS_NOINTEGRALHEIGHT),
                                                       K(LBS_EXTENDEDSEL),
                                                       K(LBS_DISABLENOSCROLL),
                                                       K(LBS_STANDARD),
                                                       K(SBS_HORZ),
                                                       K(SBS_VERT),
                                                       K(LVS_ICON),
                                                       K(LVS_REPORT),
                                                       K(LVS_SMALLICON),
                                                       K(LVS_LIST),
                                                       K(LVS_SINGLESEL),
                                                       K(LVS_SHOWSELALWAYS),
                                                       K(LVS_SORTASCENDING),
                                                       K(LVS_SORTDESCENDING),
                                                       K(LVS_SHAREIMAGELISTS),
                                                       K(LVS_NOLABELWRAP),
                                                       K(LVS_AUTOARRANGE),
                                                       K(LVS_EDITLABELS),
                                                       K(LVS_OWNERDATA),
                                                       K(LVS_NOSCROLL),
                                                       K(LVS_ALIGNTOP),
                                                       K(LVS_OWNERDRAWFIXED),
                                                       K(LVS_NOCOLUMNHEADER),
                                                       K(LVS_NOSORTHEADER),
                                                       K(TCS_TABS),
                                                       K(TCS_BUTTONS),
                                                       K(TCS_MULTILINE),
                                                       K(TCS_FIXEDWIDTH),
                                                       K(TCS_FOCUSONBUTTONDOWN),
                                                       K(TCS_OWNERDRAWFIXED),
                                                       K(TCS_TOOLTIPS),
                                                       K(TCS_FOCUSNEVER),
                                                       K(TVS_HASBUTTONS),
                                                       K(TVS_HASLINES),
                                                       K(TVS_LINESATROOT),
                                                       K(TVS_EDITLABELS),
                                                       K(TVS_DISABLEDRAGDROP),
                                                       K(TVS_SHOWSELALWAYS),
                                                       K(TVS_CHECKBOXES),
                                                       K(TVS_TRACKSELECT),
                                                       K(TVS_FULLROWSELECT),
                                                       K(PBS_SMOOTH),
                                                       K(PBS_VERTICAL),
                                                       K(HDS_HORZ),
                                                       K(HDS_BUTTONS),
                                                       K(HDS_HIDDEN),
                                                       K(DTS_SHORTDATEFORMAT),
                                                       K(DTS_UPDOWN),
                                                       K(DTS_SHOWNONE),
                                                       K(DTS_LONGDATEFORMAT),
                                                       K(DTS_TIMEFORMAT),
                                                       K(IDOK),
                                                       K(IDCANCEL),
                                                       K(IDABORT),
                                                       K(IDRETRY),
                                                       K(IDIGNORE),
                                                       K(IDYES),
                                                       K(IDNO),
                                                       K(IDCLOSE),
                                                       K(IDHELP),
                                                       K(IDC_STATIC),
                                                       K(MF_SEPARATOR),
                                                       K(MF_ENABLED),
                                                       K(MF_GRAYED),
                                                       K(MF_DISABLED),
                                                       K(MF_CHECKED),
                                                       K(MF_POPUP),
                                                       K(MF_MENUBARBREAK),
                                                       K(MF_MENUBREAK),
                                                       K(MF_HELP),
                                                       K(MF_DEFAULT),
                                                       K(MFT_STRING),
                                                       K(MFT_SEPARATOR),
                                                       K(MFS_GRAYED),
                                                       K(MFS_DISABLED),
                                                       K(MFS_CHECKED),
                                                       K(MFS_ENABLED),
                                                       K(MFS_DEFAULT),
                                                       {"VS_FF_DEBUG", 1},
                                                       {"VS_FF_PRERELEASE", 2},
                                                       {"VS_FF_PATCHED", 4},
                                                       {"VS_FFI_FILEFLAGSMASK", 0x3F},
                                                       {"VOS__WINDOWS32", 4},
                                                       {"VOS_NT_WINDOWS32", 0x40004},
                                                       {"VOS_NT", 0x40000},
                                                       {"VFT_APP", 1},
                                                       {"VFT_DLL", 2},
                                                       {"VFT_DRV", 3},
                                                       {"VFT2_UNKNOWN", 0},
                                                       {"VFT2_DRV_COMM", 10},
                                                       {"LANG_ENGLISH", 9},
                                                       {"LANG_KOREAN", 0x12},
                                                       {"LANG_NEUTRAL", 0},
                                                       {"SUBLANG_DEFAULT", 1},
                                                       {"SUBLANG_NEUTRAL", 0},
                                                       {"SUBLANG_ENGLISH_US", 1},
                                                       {"SUBLANG_KOREAN", 1},
                                                       {"SUBLANG_SYS_DEFAULT", 2}};
    return m;
}
#undef K

// Platform headers a script may include; their constants are built in.
bool IsPlatformHeader(const std::string& name) {
    static const std::set<std::string> known = {
        "windows.h", "winres.h",  "afxres.h", "winresrc.h", "commctrl.h", "winuser.h",
        "winver.h",  "afxres.rc", "dlgs.h",   "richedit.h", "winnt.h",    "verrsrc.h"};
    std::string l = name;
    for (auto& c : l)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto slash = l.find_last_of("/\\");
    if (slash != std::string::npos) l = l.substr(slash + 1);
    return known.count(l) != 0 || l.rfind("afx", 0) == 0 ||
           (l.size() > 3 && l.substr(l.size() - 3) == ".rc2");
}

struct Tok {
    enum Kind { End, Num, Str, Id, Punct } kind = End;
    std::string text; // identifier, string bytes, or punctuation
    long long num = 0;
    std::string where;
};

class Compiler {
public:
    std::vector<std::string> includeDirs;
    std::map<std::string, std::vector<Tok>> defines;
    std::set<std::string> filesRead;
    std::vector<Entry> entries;

    void Run(const std::string& script) {
        Preprocess(script);
        pos_ = 0;
        while (Peek().kind != Tok::End) {
            const std::string where = Peek().where;
            try {
                Statement();
            } catch (const std::length_error& e) { // a text too long for the module
                throw Error(where + ": " + e.what());
            }
        }
    }

    // The script's text given in memory under the name `name` (includes resolve from the
    // working folder and the include folders).
    void RunText(const std::string& text, const std::string& name) {
        mainName_ = name;
        mainText_ = text;
        Run(name);
    }

private:
    std::vector<Tok> toks_;
    size_t pos_ = 0;
    std::string scriptDir_;
    std::string mainName_, mainText_;
    int nesting_ = 0;

    // Counts one level of nesting while it lives.
    class Nest {
    public:
        explicit Nest(Compiler& c) : c_(c) {
            if (++c_.nesting_ > kMaxNesting) {
                --c_.nesting_;
                c_.Fail("nested more than " + std::to_string(kMaxNesting) + " levels deep");
            }
        }
        ~Nest() { --c_.nesting_; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Compiler& c_;
    };

    // ---------------- preprocessing and tokens ----------------

    std::string Resolve(const std::string& name, const std::string& fromDir) {
        std::string n = name;
        std::replace(n.begin(), n.end(), '\\', '/');
        std::vector<std::string> dirs{fromDir};
        dirs.insert(dirs.end(), includeDirs.begin(), includeDirs.end());
        for (auto& d : dirs) {
            fs::path p = fs::path(d) / n;
            if (fs::exists(p)) return p.string();
        }
        return {};
    }

    static std::string ReadFile(const std::string& path) {
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) throw Error("cannot open " + path + ": not a file");
        std::ifstream in(path, std::ios::binary);
        if (!in) throw Error("cannot open " + path);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    void Tokenize(const std::string& src, const std::string& file, int line0,
                  std::vector<Tok>& out) {
        size_t i = 0;
        int line = line0;
        auto where = [&] { return file + ":" + std::to_string(line); };
        while (i < src.size()) {
            char c = src[i];
            if (c == '\n') {
                ++line;
                ++i;
                continue;
            }
            if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
                continue;
            }
            if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
                while (i < src.size() && src[i] != '\n')
                    ++i;
                continue;
            }
            if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
                i += 2;
                while (i + 1 < src.size() && !(src[i] == '*' && src[i + 1] == '/')) {
                    if (src[i] == '\n') ++line;
                    ++i;
                }
                i += 2;
                continue;
            }
            Tok t;
            t.where = where();
            if (c == '"' || ((c == 'L' || c == 'l') && i + 1 < src.size() && src[i + 1] == '"')) {
                if (c != '"') ++i;
                ++i;
                std::string s;
                for (;;) {
                    if (i >= src.size()) throw Error(t.where + ": unterminated string");
                    char d = src[i];
                    if (d == '"') {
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
                            s += '\\';
                            s += e;
                            break;
                        }
                        continue;
                    }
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
                    v = static_cast<long long>(std::stoull(src.substr(s0, j - s0), nullptr, 16));
                } else {
                    while (j < src.size() && std::isdigit(static_cast<unsigned char>(src[j])))
                        ++j;
                    v = std::stoll(src.substr(i, j - i));
                }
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
                while (j < src.size() && (std::isalnum(static_cast<unsigned char>(src[j])) ||
                                          src[j] == '_' || src[j] == '.' || src[j] == '\\'))
                    ++j;
                t.kind = Tok::Id;
                t.text = src.substr(i, j - i);
                i = j;
                out.push_back(t);
                continue;
            }
            t.kind = Tok::Punct;
            t.text = std::string(1, c);
            ++i;
            out.push_back(t);
        }
    }

    bool Defined(const std::string& n) { return defines.count(n) != 0; }

    long long EvalCondition(const std::string& expr, const std::string& where) {
        // defined(X) / defined X / ! / && / || / numbers / macros
        std::string e;
        for (size_t i = 0; i < expr.size();) {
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

    void Expand(const std::vector<Tok>& in, std::vector<Tok>& out, int depth) {
        if (depth > 32) throw Error("macro recursion");
        for (auto& t : in) {
            auto it = t.kind == Tok::Id ? defines.find(t.text) : defines.end();
            if (it != defines.end())
                Expand(it->second, out, depth + 1);
            else
                out.push_back(t);
            if (out.size() > kMaxExpandedTokens)
                throw Error(t.where + ": macro expansion of more than " +
                            std::to_string(kMaxExpandedTokens) + " tokens");
        }
    }

    void PreprocessFile(const std::string& path, bool headerOnly, int depth = 0) {
        if (depth > kMaxNesting) throw Error(path + ": includes nested too deeply");
        const bool inMemory = !mainName_.empty() && path == mainName_;
        if (!inMemory) filesRead.insert(fs::absolute(path).string());
        std::string src = inMemory ? mainText_ : ReadFile(path);
        std::string dir = fs::path(path).parent_path().string();
        if (dir.empty()) dir = ".";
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
                if (word == "ifdef" || word == "ifndef") {
                    bool v = Defined(rest) == (word == "ifdef");
                    conds.push_back({v, v});
                } else if (word == "if") {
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
                    if (IsPlatformHeader(name)) continue;
                    std::string found = Resolve(name, dir);
                    if (found.empty()) throw Error(where + ": cannot find include file " + name);
                    flush();
                    bool hdr = headerOnly || fs::path(found).extension() == ".h" ||
                               fs::path(found).extension() == ".hpp";
                    PreprocessFile(found, hdr, depth + 1);
                    bodyLine = lineNo + 1;
                } else if (word == "define") {
                    size_t ne = rest.find_first_of(" \t(");
                    std::string name = rest.substr(0, ne);
                    if (ne != std::string::npos && rest[ne] == '(')
                        continue; // function-like: unused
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
            if (active()) body += line;
            body += "\n";
        }
        flush();
        if (!conds.empty()) throw Error(path + ": missing #endif");
    }

    void Preprocess(const std::string& script) {
        scriptDir_ = fs::path(script).parent_path().string();
        if (scriptDir_.empty()) scriptDir_ = ".";
        PreprocessFile(script, false);
    }

    // ---------------- parsing ----------------

    const Tok& Peek(size_t ahead = 0) {
        static Tok end;
        return pos_ + ahead < toks_.size() ? toks_[pos_ + ahead] : end;
    }
    Tok Next() {
        Tok t = Peek();
        if (pos_ < toks_.size()) ++pos_;
        return t;
    }
    [[noreturn]] void Fail(const std::string& what) {
        const Tok& t = Peek();
        throw Error((t.where.empty() ? std::string("end of file") : t.where) + ": " + what +
                    (t.kind == Tok::End ? "" : " (at '" + t.text + "')"));
    }
    bool IsWord(const Tok& t, const char* w) {
        if (t.kind != Tok::Id) return false;
        std::string a = t.text, b = w;
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
        return true;
    }
    bool AcceptWord(const char* w) {
        if (IsWord(Peek(), w)) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool IsPunct(const Tok& t, char c) { return t.kind == Tok::Punct && t.text[0] == c; }
    bool Accept(char c) {
        if (IsPunct(Peek(), c)) {
            ++pos_;
            return true;
        }
        return false;
    }
    void Expect(char c) {
        if (!Accept(c)) Fail(std::string("expected '") + c + "'");
    }
    void Begin() {
        if (!AcceptWord("BEGIN") && !Accept('{')) Fail("expected BEGIN");
    }
    bool AtEnd() { return IsWord(Peek(), "END") || IsPunct(Peek(), '}'); }
    void EndBlock() {
        if (!AcceptWord("END") && !Accept('}')) Fail("expected END");
    }
    void SkipBlock() {
        Begin();
        int depth = 1;
        while (depth > 0) {
            if (Peek().kind == Tok::End) Fail("unterminated block");
            if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), '{'))
                ++depth;
            else if (AtEnd())
                --depth;
            ++pos_;
        }
    }

    long long Primary() {
        Nest nest(*this);
        if (Accept('(')) {
            long long v = Expr();
            Expect(')');
            return v;
        }
        if (Accept('~')) return ~Primary();
        if (Accept('-')) return Wrap(0ULL - static_cast<unsigned long long>(Primary()));
        if (Accept('!')) return !Primary();
        if (AcceptWord("NOT")) return ~Primary();
        const Tok& t = Peek();
        if (t.kind == Tok::Num) return Next().num;
        if (t.kind == Tok::Id) {
            auto it = Builtins().find(t.text);
            if (it != Builtins().end()) {
                ++pos_;
                return it->second;
            }
            Fail("unknown symbol " + t.text);
        }
        Fail("expected a number");
    }
    // Arithmetic wraps around, as the integers of a resource script do.
    static long long Wrap(unsigned long long v) { return static_cast<long long>(v); }
    long long Expr() {
        long long v = Primary();
        for (;;) {
            if (Accept('|')) {
                v |= Primary();
            } else if (Accept('+')) {
                v = Wrap(static_cast<unsigned long long>(v) +
                         static_cast<unsigned long long>(Primary()));
            } else if (Accept('-')) {
                v = Wrap(static_cast<unsigned long long>(v) -
                         static_cast<unsigned long long>(Primary()));
            } else if (Accept('&')) {
                v &= Primary();
            } else if (Accept('*')) {
                v = Wrap(static_cast<unsigned long long>(v) *
                         static_cast<unsigned long long>(Primary()));
            } else {
                return v;
            }
        }
    }
    // A count that the module stores in 16 bits.
    std::uint16_t Count16(std::size_t n, const char* what) {
        if (n > 0xFFFF) Fail(std::string("more than 65,535 ") + what);
        return static_cast<std::uint16_t>(n);
    }
    // Style: items joined by '|'; "NOT x" clears x from what is there.
    DWORD Style(DWORD base) {
        DWORD v = base;
        for (;;) {
            bool neg = AcceptWord("NOT");
            long long x = neg ? Primary() : Expr();
            if (neg)
                v &= ~static_cast<DWORD>(x);
            else
                v |= static_cast<DWORD>(x);
            if (!Accept('|')) break;
        }
        return v;
    }
    bool NumberAhead() {
        const Tok& t = Peek();
        return t.kind == Tok::Num || (t.kind == Tok::Id && Builtins().count(t.text)) ||
               IsPunct(t, '(') || IsPunct(t, '-') || IsPunct(t, '~') || IsWord(t, "NOT");
    }
    std::string Text() {
        const Tok& t = Peek();
        if (t.kind == Tok::Str) return Next().text;
        if (NumberAhead()) return "#" + std::to_string(Expr());
        if (t.kind == Tok::Id) return Next().text;
        Fail("expected text");
    }
    Name NameTok() {
        Name n;
        const Tok& t = Peek();
        if (t.kind == Tok::Num || (t.kind == Tok::Id && Builtins().count(t.text))) {
            n.id = static_cast<std::uint16_t>(Expr());
            return n;
        }
        if (t.kind == Tok::Id || t.kind == Tok::Str) {
            n.isString = true;
            if (t.text.size() > 0xFFFF) Fail("a name longer than 65,535 bytes");
            n.str = Next().text;
            for (auto& c : n.str)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return n;
        }
        Fail("expected a resource name");
    }
    std::vector<std::uint8_t> FileData(const std::string& name) {
        std::string found = Resolve(name, scriptDir_);
        if (found.empty()) Fail("cannot find file " + name);
        filesRead.insert(fs::absolute(found).string());
        std::string d = ReadFile(found);
        return std::vector<std::uint8_t>(d.begin(), d.end());
    }
    void SkipMemoryOptions() {
        while (AcceptWord("DISCARDABLE") || AcceptWord("MOVEABLE") || AcceptWord("PURE") ||
               AcceptWord("IMPURE") || AcceptWord("PRELOAD") || AcceptWord("LOADONCALL") ||
               AcceptWord("FIXED") || AcceptWord("SHARED") || AcceptWord("NONSHARED")) {
        }
    }
    void Add(std::uint16_t type, const Name& name, std::vector<std::uint8_t> data) {
        Name t;
        t.id = type;
        Add(t, name, std::move(data));
    }
    void Add(const Name& type, const Name& name, std::vector<std::uint8_t> data) {
        for (auto& e : entries)
            if (e.type == type && e.name == name) {
                e.data = std::move(data); // the later definition wins
                return;
            }
        Entry e;
        e.type = type;
        e.name = name;
        e.data = std::move(data);
        entries.push_back(std::move(e));
    }

    void Statement() {
        if (AcceptWord("LANGUAGE")) {
            Expr();
            Expect(',');
            Expr();
            return;
        }
        if (AcceptWord("STRINGTABLE")) {
            SkipMemoryOptions();
            while (AcceptWord("LANGUAGE") || AcceptWord("CHARACTERISTICS") ||
                   AcceptWord("VERSION")) {
                Expr();
                if (Accept(',')) Expr();
            }
            Begin();
            while (!AtEnd()) {
                long long id = Expr();
                Accept(',');
                if (Peek().kind != Tok::Str) Fail("expected string");
                std::string s = Next().text;
                Name n;
                n.id = static_cast<std::uint16_t>(id);
                Add(plat::res::kString, n, std::vector<std::uint8_t>(s.begin(), s.end()));
            }
            EndBlock();
            return;
        }
        Name name = NameTok();
        const Tok& kw = Peek();
        if (AcceptWord("DIALOGEX") || AcceptWord("DIALOG"))
            return Dialog(name, IsWord(kw, "DIALOGEX"));
        if (AcceptWord("MENUEX")) return Menu(name, true);
        if (AcceptWord("MENU")) return Menu(name, false);
        if (AcceptWord("VERSIONINFO")) return Version(name);
        if (AcceptWord("TEXTINCLUDE") || AcceptWord("DESIGNINFO") || AcceptWord("ACCELERATORS") ||
            AcceptWord("TOOLBAR") || AcceptWord("AFX_DIALOG_LAYOUT")) {
            SkipMemoryOptions();
            while (!IsWord(Peek(), "BEGIN") && !IsPunct(Peek(), '{') && Peek().kind != Tok::End)
                ++pos_;
            SkipBlock();
            return;
        }
        if (AcceptWord("BITMAP")) {
            SkipMemoryOptions();
            auto d = FileData(Text());
            if (d.size() < 14 || d[0] != 'B' || d[1] != 'M') Fail("not a BMP file");
            d.erase(d.begin(), d.begin() + 14);
            Add(plat::res::kBitmap, name, std::move(d));
            return;
        }
        if (AcceptWord("ICON")) {
            SkipMemoryOptions();
            Add(plat::res::kGroupIcon, name, FileData(Text()));
            return;
        }
        if (AcceptWord("CURSOR")) {
            SkipMemoryOptions();
            Add(plat::res::kGroupCursor, name, FileData(Text()));
            return;
        }
        // custom type: TYPE "file" or TYPE BEGIN values END
        Name type;
        if (AcceptWord("RCDATA"))
            type.id = plat::res::kRcData;
        else if (AcceptWord("DLGINIT"))
            type.id = plat::res::kDlgInit; // words and strings, as written
        else
            type = NameTok();
        SkipMemoryOptions();
        if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), '{')) {
            Begin();
            std::vector<std::uint8_t> d;
            while (!AtEnd()) {
                if (Peek().kind == Tok::Str) {
                    auto s = Next().text;
                    d.insert(d.end(), s.begin(), s.end());
                } else {
                    long long v = Expr();
                    d.push_back(static_cast<std::uint8_t>(v));
                    d.push_back(static_cast<std::uint8_t>(v >> 8));
                }
                Accept(',');
            }
            EndBlock();
            Add(type, name, std::move(d));
            return;
        }
        Add(type, name, FileData(Text()));
    }

    struct Control {
        DWORD style = 0, exStyle = 0;
        int x = 0, y = 0, cx = 0, cy = 0;
        std::uint32_t id = 0;
        std::string cls, text;
    };

    void Dialog(const Name& name, bool ex) {
        SkipMemoryOptions();
        int x = static_cast<int>(Expr());
        Expect(',');
        int y = static_cast<int>(Expr());
        Expect(',');
        int cx = static_cast<int>(Expr());
        Expect(',');
        int cy = static_cast<int>(Expr());
        if (ex && Accept(',')) Expr(); // help id
        DWORD style = WS_POPUP | WS_BORDER | WS_SYSMENU, exStyle = 0;
        bool styleSet = false;
        std::string caption, menu, cls, face = "MS Shell Dlg";
        int pt = 8, weight = 400, italic = 0, charset = 1;
        bool font = false;
        for (;;) {
            if (AcceptWord("STYLE")) {
                style = Style(0);
                styleSet = true;
            } else if (AcceptWord("EXSTYLE")) {
                exStyle = Style(0);
            } else if (AcceptWord("CAPTION")) {
                caption = Text();
                if (!styleSet) style |= WS_CAPTION;
            } else if (AcceptWord("FONT")) {
                font = true;
                pt = static_cast<int>(Expr());
                Expect(',');
                face = Text();
                if (Accept(',')) weight = static_cast<int>(Expr());
                if (Accept(',')) italic = static_cast<int>(Expr());
                if (Accept(',')) charset = static_cast<int>(Expr());
            } else if (AcceptWord("MENU")) {
                menu = Text();
            } else if (AcceptWord("CLASS")) {
                cls = Text();
            } else if (AcceptWord("LANGUAGE")) {
                Expr();
                Expect(',');
                Expr();
            } else if (AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) {
                Expr();
            } else {
                break;
            }
        }
        if (font) style |= DS_SETFONT;
        std::vector<Control> controls;
        Begin();
        while (!AtEnd())
            controls.push_back(ControlStatement());
        EndBlock();
        Writer w;
        w.U32(style);
        w.U32(exStyle);
        w.I16(x);
        w.I16(y);
        w.I16(cx);
        w.I16(cy);
        w.Str(menu);
        w.Str(cls);
        w.Str(caption);
        w.U16(static_cast<std::uint16_t>(pt));
        w.U16(static_cast<std::uint16_t>(weight));
        w.U8(static_cast<std::uint8_t>(italic));
        w.U8(static_cast<std::uint8_t>(charset));
        w.Str(face);
        w.U16(Count16(controls.size(), "controls"));
        for (auto& c : controls) {
            w.U32(c.style);
            w.U32(c.exStyle);
            w.I16(c.x);
            w.I16(c.y);
            w.I16(c.cx);
            w.I16(c.cy);
            w.U32(c.id);
            w.Str(c.cls);
            w.Str(c.text);
        }
        Add(plat::res::kDialog, name, std::move(w.out));
    }

    void Rect(Control& c) {
        c.x = static_cast<int>(Expr());
        Expect(',');
        c.y = static_cast<int>(Expr());
        Expect(',');
        c.cx = static_cast<int>(Expr());
        Expect(',');
        c.cy = static_cast<int>(Expr());
    }
    void Tail(Control& c) {
        if (Accept(',')) c.style = Style(c.style);
        if (Accept(',')) c.exStyle = Style(c.exStyle);
        if (Accept(',')) Expr(); // help id
    }

    Control ControlStatement() {
        Control c;
        const DWORD base = WS_CHILD | WS_VISIBLE;
        struct TextKind {
            const char* word;
            const char* cls;
            DWORD style;
        };
        static const TextKind kinds[] = {
            {"PUSHBUTTON", "Button", BS_PUSHBUTTON | WS_TABSTOP},
            {"DEFPUSHBUTTON", "Button", BS_DEFPUSHBUTTON | WS_TABSTOP},
            {"CHECKBOX", "Button", BS_CHECKBOX | WS_TABSTOP},
            {"AUTOCHECKBOX", "Button", BS_AUTOCHECKBOX | WS_TABSTOP},
            {"RADIOBUTTON", "Button", BS_RADIOBUTTON},
            {"AUTORADIOBUTTON", "Button", BS_AUTORADIOBUTTON},
            {"STATE3", "Button", BS_3STATE | WS_TABSTOP},
            {"AUTO3STATE", "Button", BS_AUTO3STATE | WS_TABSTOP},
            {"PUSHBOX", "Button", BS_PUSHBOX | WS_TABSTOP},
            {"GROUPBOX", "Button", BS_GROUPBOX},
            {"LTEXT", "Static", SS_LEFT | WS_GROUP},
            {"RTEXT", "Static", SS_RIGHT | WS_GROUP},
            {"CTEXT", "Static", SS_CENTER | WS_GROUP},
        };
        for (auto& k : kinds) {
            if (!AcceptWord(k.word)) continue;
            c.cls = k.cls;
            c.style = base | k.style;
            c.text = Text();
            Expect(',');
            c.id = static_cast<std::uint32_t>(Expr());
            Expect(',');
            Rect(c);
            Tail(c);
            return c;
        }
        struct IdKind {
            const char* word;
            const char* cls;
            DWORD style;
        };
        static const IdKind idKinds[] = {
            {"EDITTEXT", "Edit", ES_LEFT | WS_BORDER | WS_TABSTOP},
            {"COMBOBOX", "ComboBox", CBS_SIMPLE | WS_TABSTOP},
            {"LISTBOX", "ListBox", LBS_NOTIFY | WS_BORDER},
            {"SCROLLBAR", "ScrollBar", SBS_HORZ},
        };
        for (auto& k : idKinds) {
            if (!AcceptWord(k.word)) continue;
            c.cls = k.cls;
            c.style = base | k.style;
            c.id = static_cast<std::uint32_t>(Expr());
            Expect(',');
            Rect(c);
            Tail(c);
            return c;
        }
        if (AcceptWord("ICON")) {
            c.cls = "Static";
            c.style = base | SS_ICON;
            c.text = Text();
            Expect(',');
            c.id = static_cast<std::uint32_t>(Expr());
            Expect(',');
            c.x = static_cast<int>(Expr());
            Expect(',');
            c.y = static_cast<int>(Expr());
            if (Accept(',')) {
                c.cx = static_cast<int>(Expr());
                Expect(',');
                c.cy = static_cast<int>(Expr());
                Tail(c);
            }
            return c;
        }
        if (AcceptWord("CONTROL")) {
            c.text = Text();
            Expect(',');
            c.id = static_cast<std::uint32_t>(Expr());
            Expect(',');
            if (Peek().kind == Tok::Str || Peek().kind == Tok::Id)
                c.cls = Next().text;
            else
                Fail("expected a control class");
            Expect(',');
            c.style = base | Style(0);
            Expect(',');
            Rect(c);
            if (Accept(',')) c.exStyle = Style(0);
            if (Accept(',')) Expr();
            return c;
        }
        Fail("unknown control statement");
    }

    void MenuItems(Writer& w, bool ex) {
        Nest nest(*this);
        Begin();
        size_t countPos = w.out.size();
        w.U16(0);
        std::uint16_t count = 0;
        while (!AtEnd()) {
            if (count == 0xFFFF) Fail("more than 65,535 menu items");
            ++count;
            if (AcceptWord("MENUITEM")) {
                if (AcceptWord("SEPARATOR")) {
                    w.U8(2);
                    w.U32(0);
                    w.U32(MF_SEPARATOR);
                    w.Str("");
                    continue;
                }
                std::string text = Text();
                std::uint32_t id = 0, flags = 0;
                if (Accept(',')) id = static_cast<std::uint32_t>(Expr());
                if (ex) {
                    if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr()); // type
                    if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr()); // state
                } else {
                    while (Accept(',') || IsWord(Peek(), "CHECKED") || IsWord(Peek(), "GRAYED") ||
                           IsWord(Peek(), "INACTIVE") || IsWord(Peek(), "MENUBARBREAK") ||
                           IsWord(Peek(), "MENUBREAK") || IsWord(Peek(), "HELP")) {
                        if (AcceptWord("CHECKED"))
                            flags |= MF_CHECKED;
                        else if (AcceptWord("GRAYED"))
                            flags |= MF_GRAYED;
                        else if (AcceptWord("INACTIVE"))
                            flags |= MF_DISABLED;
                        else if (AcceptWord("MENUBARBREAK"))
                            flags |= MF_MENUBARBREAK;
                        else if (AcceptWord("MENUBREAK"))
                            flags |= MF_MENUBREAK;
                        else if (AcceptWord("HELP"))
                            flags |= MF_HELP;
                    }
                }
                if (flags & MF_SEPARATOR) {
                    w.U8(2);
                    w.U32(0);
                    w.U32(MF_SEPARATOR);
                    w.Str("");
                    continue;
                }
                w.U8(0);
                w.U32(id);
                w.U32(flags);
                w.Str(text);
            } else if (AcceptWord("POPUP")) {
                std::string text = Text();
                std::uint32_t id = 0, flags = MF_POPUP;
                if (ex) {
                    if (Accept(',')) id = static_cast<std::uint32_t>(Expr());
                    if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr());
                    if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr());
                    if (Accept(',')) Expr();
                } else {
                    while (Accept(',') || IsWord(Peek(), "GRAYED") || IsWord(Peek(), "INACTIVE") ||
                           IsWord(Peek(), "HELP") || IsWord(Peek(), "MENUBARBREAK") ||
                           IsWord(Peek(), "MENUBREAK")) {
                        if (AcceptWord("GRAYED"))
                            flags |= MF_GRAYED;
                        else if (AcceptWord("INACTIVE"))
                            flags |= MF_DISABLED;
                        else if (AcceptWord("HELP"))
                            flags |= MF_HELP;
                        else if (AcceptWord("MENUBARBREAK"))
                            flags |= MF_MENUBARBREAK;
                        else if (AcceptWord("MENUBREAK"))
                            flags |= MF_MENUBREAK;
                    }
                }
                w.U8(1);
                w.U32(id);
                w.U32(flags);
                w.Str(text);
                MenuItems(w, ex);
            } else {
                Fail("expected MENUITEM or POPUP");
            }
        }
        EndBlock();
        w.out[countPos] = static_cast<std::uint8_t>(count);
        w.out[countPos + 1] = static_cast<std::uint8_t>(count >> 8);
    }

    void Menu(const Name& name, bool ex) {
        SkipMemoryOptions();
        Writer w;
        MenuItems(w, ex);
        Add(plat::res::kMenu, name, std::move(w.out));
    }

    void Version(const Name& name) {
        std::uint16_t fv[4] = {}, pv[4] = {};
        auto quad = [&](std::uint16_t* v) {
            for (int i = 0; i < 4; ++i) {
                v[i] = static_cast<std::uint16_t>(Expr());
                if (i < 3 && !Accept(',')) break;
            }
        };
        for (;;) {
            if (AcceptWord("FILEVERSION"))
                quad(fv);
            else if (AcceptWord("PRODUCTVERSION"))
                quad(pv);
            else if (AcceptWord("FILEFLAGSMASK") || AcceptWord("FILEFLAGS") ||
                     AcceptWord("FILEOS") || AcceptWord("FILETYPE") || AcceptWord("FILESUBTYPE"))
                Expr();
            else
                break;
        }
        std::vector<std::pair<std::string, std::string>> values;
        std::function<void()> block = [&] {
            Nest nest(*this);
            Begin();
            while (!AtEnd()) {
                if (AcceptWord("BLOCK")) {
                    Text();
                    block();
                } else if (AcceptWord("VALUE")) {
                    std::string key = Text();
                    std::string val;
                    bool isText = false;
                    while (Accept(',')) {
                        if (Peek().kind == Tok::Str) {
                            val += Next().text;
                            isText = true;
                        } else {
                            Expr();
                        }
                    }
                    if (isText) values.push_back({key, val});
                } else {
                    Fail("expected BLOCK or VALUE");
                }
            }
            EndBlock();
        };
        block();
        Writer w;
        for (auto x : fv)
            w.U16(x);
        for (auto x : pv)
            w.U16(x);
        w.U16(Count16(values.size(), "version values"));
        for (auto& [k, v] : values) {
            w.Str(k);
            w.Str(v);
        }
        Add(plat::res::kVersion, name, std::move(w.out));
    }
};

} // namespace

namespace kevrc {

namespace {

void Configure(Compiler& c, const Options& options) {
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

} // namespace

Output CompileFile(const std::string& script, const Options& options) {
    Compiler c;
    Configure(c, options);
    c.Run(script);
    return {std::move(c.entries), std::move(c.filesRead)};
}

Output CompileText(const std::string& text, const Options& options) {
    Compiler c;
    Configure(c, options);
    c.RunText(text, "<script>");
    return {std::move(c.entries), std::move(c.filesRead)};
}

} // namespace kevrc

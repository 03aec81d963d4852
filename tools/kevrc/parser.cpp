// The parser of resource statements: the preprocessed tokens to the entries of a module.
#include "tools/kevrc/parser.h"

#include "tools/kevrc/builtins.h"

#include "plat/ui/controls.h"

#include <cctype>
#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using plat::res::Name;

namespace kevrc {

// Reads the preprocessed tokens of a resource script from first to last and hands each finished
// resource to a module writer. Run calls Statement until the tokens end; Statement picks a reader
// by keyword, and the readers pull numbers, styles and texts through Expr, Style and Text. They
// share one position in the token list, which the Accept calls move only on a match, so
// alternatives can be tried one after another. Faults leave as exceptions, and the first one ends
// the parse.
Parser::Parser(std::vector<Tok> toks, std::string scriptDir,
               const std::vector<std::string>& includeDirs, std::set<std::string>& filesRead,
               ModuleWriter& out)
    : toks_(std::move(toks)), scriptDir_(std::move(scriptDir)), includeDirs_(includeDirs),
      filesRead_(filesRead), out_(out) {}

void Parser::Run() {
    pos_ = 0;
    while (Peek().kind != Tok::End) {
        // Kept before Statement moves on: a length_error from the writers knows no place in the
        // script, so the start of the statement is reported.
        const std::string where = Peek().where;
        try {
            Statement();
        } catch (const std::length_error& e) { // a text too long for the module
            throw Error(where + ": " + e.what());
        }
    }
}

// Counts one level of recursion for as long as the object lives, which bounds the stack that
// nested parentheses, popups and version blocks can use.
Parser::Nest::Nest(Parser& c) : c_(c) {
    if (++c_.nesting_ > kMaxNesting) {
        // The destructor does not run for an object whose constructor throws, so the level is
        // given back here.
        --c_.nesting_;
        c_.Fail("nested more than " + std::to_string(kMaxNesting) + " levels deep");
    }
}

Parser::Nest::~Nest() {
    --c_.nesting_;
}

// Past the last token this gives an empty end token, so callers may look ahead without checking
// the size first.
const Tok& Parser::Peek(size_t ahead) {
    static Tok end;
    return pos_ + ahead < toks_.size() ? toks_[pos_ + ahead] : end;
}

// Returns a copy and stays put at the end, so repeated calls there do not run the position past
// the list.
Tok Parser::Next() {
    Tok t = Peek();
    if (pos_ < toks_.size()) ++pos_;
    return t;
}

// Throws on every path, which is why callers have no return after it. The place and text reported
// are those of the token now ahead, so call it before consuming the token at fault.
void Parser::Fail(const std::string& what) {
    const Tok& t = Peek();
    throw Error((t.where.empty() ? std::string("end of file") : t.where) + ": " + what +
                (t.kind == Tok::End ? "" : " (at '" + t.text + "')"));
}

// Only the token is raised to upper case, so w must be given in capitals. The whole word has to
// match: "DIALOG" does not match "DIALOGEX". A quoted text is never a keyword, as its kind is not
// Id.
bool Parser::IsWord(const Tok& t, const char* w) {
    if (t.kind != Tok::Id) return false;
    std::string a = t.text, b = w;
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

bool Parser::AcceptWord(const char* w) {
    if (IsWord(Peek(), w)) {
        ++pos_;
        return true;
    }
    return false;
}

bool Parser::IsPunct(const Tok& t, char c) {
    return t.kind == Tok::Punct && t.text[0] == c;
}

bool Parser::Accept(char c) {
    if (IsPunct(Peek(), c)) {
        ++pos_;
        return true;
    }
    return false;
}

void Parser::Expect(char c) {
    if (!Accept(c)) Fail(std::string("expected '") + c + "'");
}

void Parser::Begin() {
    if (!AcceptWord("BEGIN") && !Accept('{')) Fail("expected BEGIN");
}

// Looks without consuming; EndBlock takes the token. The end of the script does not count as a
// block end, so the body of a loop on !AtEnd() must fail when no tokens are left, or the loop
// would not stop.
bool Parser::AtEnd() {
    return IsWord(Peek(), "END") || IsPunct(Peek(), '}');
}

void Parser::EndBlock() {
    if (!AcceptWord("END") && !Accept('}')) Fail("expected END");
}

// Passes over a block whose content is not stored. Inner blocks are counted: "BEGIN 1 BEGIN 2 END
// END" takes depth through 1, 2, 1 and 0.
void Parser::SkipBlock() {
    Begin();
    int depth = 1;
    while (depth > 0) {
        if (Peek().kind == Tok::End) Fail("unterminated block");
        if (IsWord(Peek(), "BEGIN") || IsPunct(Peek(), '{'))
            ++depth;
        else if (AtEnd())
            --depth;
        // Runs for the last END too, so the position ends up behind the block.
        ++pos_;
    }
}

// One operand with its prefix operators. Each prefix or parenthesis calls back into this method or
// Expr and costs one nesting level. A prefix binds to the next operand alone: "-2+5" is 3.
long long Parser::Primary() {
    Nest nest(*this);
    if (Accept('(')) {
        long long v = Expr();
        Expect(')');
        return v;
    }
    if (Accept('~')) return ~Primary();
    // Negated as an unsigned number, since negating the smallest signed value would overflow.
    if (Accept('-')) return Wrap(0ULL - static_cast<unsigned long long>(Primary()));
    if (Accept('!')) return !Primary();
    if (AcceptWord("NOT")) return ~Primary();
    const Tok& t = Peek();
    if (t.kind == Tok::Num) return Next().num;
    if (t.kind == Tok::Id) {
        // Names defined by the script were replaced by the preprocessor, so a word still here must
        // be one of the built-in constants.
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
long long Parser::Wrap(unsigned long long v) {
    return static_cast<long long>(v);
}

// Works strictly from left to right, with no precedence among the operators: "2+3*4" goes 2, 5,
// 20. Parentheses are the way to group. With bOr false a '|' at this level is left for the caller,
// which Style relies on to get its items one at a time.
long long Parser::Expr(bool bOr) {
    long long v = Primary();
    for (;;) {
        if (bOr && Accept('|')) {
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
std::uint16_t Parser::Count16(std::size_t n, const char* what) {
    // Fails rather than let the cast drop high bits: 65,536 would otherwise be stored as 0.
    if (n > 0xFFFF) Fail(std::string("more than 65,535 ") + what);
    return static_cast<std::uint16_t>(n);
}

// Style: items joined by '|'; "NOT x" clears x from what is there, so each item ends at
// the next '|'.
DWORD Parser::Style(DWORD base) {
    DWORD v = base;
    for (;;) {
        bool neg = AcceptWord("NOT");
        // After NOT just one operand is read. Without NOT, Expr(false) takes sums and the like but
        // stops at '|', so a NOT in the next item is seen by this loop and not taken as a plain
        // complement.
        long long x = neg ? Primary() : Expr(false);
        if (neg)
            v &= ~static_cast<DWORD>(x);
        else
            v |= static_cast<DWORD>(x);
        if (!Accept('|')) break;
    }
    return v;
}

// Tells, without consuming, whether Text should read an expression.
bool Parser::NumberAhead() {
    const Tok& t = Peek();
    return t.kind == Tok::Num || (t.kind == Tok::Id && Builtins().count(t.text)) ||
           IsPunct(t, '(') || IsPunct(t, '-') || IsPunct(t, '~') || IsWord(t, "NOT");
}

std::string Parser::Text() {
    const Tok& t = Peek();
    if (t.kind == Tok::Str) return Next().text;
    // A number becomes "#" and its decimal digits, so 102 is kept as "#102" and can stand where a
    // text names a resource. This test must come before the one for a plain word, because a
    // built-in constant is a word too.
    if (NumberAhead()) return "#" + std::to_string(Expr());
    if (t.kind == Tok::Id) return Next().text;
    Fail("expected text");
}

Name Parser::NameTok() {
    Name n;
    const Tok& t = Peek();
    // Built-in constants count as numbers here, so such a word gives a numeric id and not a string
    // name.
    if (t.kind == Tok::Num || (t.kind == Tok::Id && Builtins().count(t.text))) {
        n.id = static_cast<std::uint16_t>(Expr());
        return n;
    }
    if (t.kind == Tok::Id || t.kind == Tok::Str) {
        n.isString = true;
        // Checked before the token is consumed, so the message points at the name itself.
        if (t.text.size() > 0xFFFF) Fail("a name longer than 65,535 bytes");
        n.str = Next().text;
        // Names are stored in capitals, so two spellings that differ only in case are one resource
        // to ModuleWriter::Add.
        for (auto& c : n.str)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return n;
    }
    Fail("expected a resource name");
}

std::vector<std::uint8_t> Parser::FileData(const std::string& name) {
    std::string found = ResolveFile(name, scriptDir_, includeDirs_);
    if (found.empty()) Fail("cannot find file " + name);
    // Recorded as an absolute path, so the dependency list does not hang on the working folder of
    // a later build.
    filesRead_.insert(fs::absolute(found).string());
    std::string d = ReadFile(found);
    return std::vector<std::uint8_t>(d.begin(), d.end());
}

// These words carry no value and leave no trace in the module; they may come in any order and
// number.
void Parser::SkipMemoryOptions() {
    while (AcceptWord("DISCARDABLE") || AcceptWord("MOVEABLE") || AcceptWord("PURE") ||
           AcceptWord("IMPURE") || AcceptWord("PRELOAD") || AcceptWord("LOADONCALL") ||
           AcceptWord("FIXED") || AcceptWord("SHARED") || AcceptWord("NONSHARED")) {
    }
}

void Parser::Statement() {
    // LANGUAGE and STRINGTABLE are tested before a name is read, because they have none in front
    // of them.
    if (AcceptWord("LANGUAGE")) {
        // The language is read over and not stored. The same resource in two languages is
        // therefore one entry, and the later definition wins.
        Expr();
        Expect(',');
        Expr();
        return;
    }
    if (AcceptWord("STRINGTABLE")) {
        SkipMemoryOptions();
        while (AcceptWord("LANGUAGE") || AcceptWord("CHARACTERISTICS") || AcceptWord("VERSION")) {
            Expr();
            if (Accept(',')) Expr();
        }
        Begin();
        while (!AtEnd()) {
            long long id = Expr();
            // The comma between id and text is optional.
            Accept(',');
            if (Peek().kind != Tok::Str) Fail("expected string");
            std::string s = Next().text;
            Name n;
            n.id = static_cast<std::uint16_t>(id);
            // Each string is an entry of its own under its own id, not part of a block of sixteen
            // as in a Windows module. The bytes are stored without a closing zero.
            out_.Add(plat::res::kString, n, std::vector<std::uint8_t>(s.begin(), s.end()));
        }
        EndBlock();
        return;
    }
    Name name = NameTok();
    // Stays bound to the keyword after AcceptWord has moved on, as the token list does not change
    // while parsing. That is how the next line can still ask which of the two words it was.
    const Tok& kw = Peek();
    if (AcceptWord("DIALOGEX") || AcceptWord("DIALOG")) return Dialog(name, IsWord(kw, "DIALOGEX"));
    if (AcceptWord("MENUEX")) return Menu(name, true);
    if (AcceptWord("MENU")) return Menu(name, false);
    if (AcceptWord("VERSIONINFO")) return Version(name);
    if (AcceptWord("TEXTINCLUDE") || AcceptWord("DESIGNINFO") || AcceptWord("ACCELERATORS") ||
        AcceptWord("TOOLBAR") || AcceptWord("AFX_DIALOG_LAYOUT")) {
        SkipMemoryOptions();
        // Passes over whatever stands between keyword and block, such as the sizes of a toolbar.
        // It stops at the end of the script, where SkipBlock then reports the missing BEGIN.
        while (!IsWord(Peek(), "BEGIN") && !IsPunct(Peek(), '{') && Peek().kind != Tok::End)
            ++pos_;
        SkipBlock();
        return;
    }
    if (AcceptWord("BITMAP")) {
        SkipMemoryOptions();
        auto d = FileData(Text());
        if (d.size() < 14 || d[0] != 'B' || d[1] != 'M') Fail("not a BMP file");
        // A bitmap resource starts at the info header, so the 14-byte file header is cut off. The
        // size test above makes sure there are that many bytes to erase.
        d.erase(d.begin(), d.begin() + 14);
        out_.Add(plat::res::kBitmap, name, std::move(d));
        return;
    }
    if (AcceptWord("ICON")) {
        SkipMemoryOptions();
        // The icon file goes in whole, its directory of images included, as a single entry.
        out_.Add(plat::res::kGroupIcon, name, FileData(Text()));
        return;
    }
    if (AcceptWord("CURSOR")) {
        SkipMemoryOptions();
        out_.Add(plat::res::kGroupCursor, name, FileData(Text()));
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
                // Text bytes go in as they are, with no closing zero; a script that needs one has
                // to write it.
                d.insert(d.end(), s.begin(), s.end());
            } else {
                long long v = Expr();
                // A number takes two bytes, low byte first: 0x1234 becomes 34 12.
                d.push_back(static_cast<std::uint8_t>(v));
                d.push_back(static_cast<std::uint8_t>(v >> 8));
            }
            Accept(',');
        }
        EndBlock();
        out_.Add(type, name, std::move(d));
        return;
    }
    out_.Add(type, name, FileData(Text()));
}

void Parser::Dialog(const Name& name, bool ex) {
    SkipMemoryOptions();
    int x = static_cast<int>(Expr());
    Expect(',');
    int y = static_cast<int>(Expr());
    Expect(',');
    int cx = static_cast<int>(Expr());
    Expect(',');
    int cy = static_cast<int>(Expr());
    // The help id is read only to get past it, and a comma here is accepted only for DIALOGEX.
    if (ex && Accept(',')) Expr(); // help id
    // The style of a dialog without a STYLE line; a STYLE line replaces it altogether.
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
            // A caption brings its title bar only while no STYLE has been read. A STYLE that comes
            // later starts from 0 and drops it again, so an explicit style is kept as written in
            // either order.
            if (!styleSet) style |= WS_CAPTION;
        } else if (AcceptWord("FONT")) {
            font = true;
            pt = static_cast<int>(Expr());
            Expect(',');
            face = Text();
            // Weight, italic and charset are each optional, but only from the right: a charset
            // needs the two before it.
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
    // Added after the loop, because a STYLE line below FONT would otherwise wipe it out.
    if (font) style |= DS_SETFONT;
    std::vector<DialogControl> controls;
    Begin();
    while (!AtEnd())
        controls.push_back(ControlStatement());
    EndBlock();
    DialogWriter w;
    // The values are matched to the fields of DialogHeader by position, so both orders must change
    // together.
    w.Header({style, exStyle, x, y, cx, cy, menu, cls, caption, pt, weight, italic, charset, face});
    w.Controls(Count16(controls.size(), "controls"), controls);
    out_.Add(plat::res::kDialog, name, w.Take());
}

void Parser::Rect(DialogControl& c) {
    c.x = static_cast<int>(Expr());
    Expect(',');
    c.y = static_cast<int>(Expr());
    Expect(',');
    c.cx = static_cast<int>(Expr());
    Expect(',');
    c.cy = static_cast<int>(Expr());
}

// The optional end of a control. The style is applied on top of the control's defaults, while the
// help id is read and dropped.
void Parser::Tail(DialogControl& c) {
    if (Accept(',')) c.style = Style(c.style);
    if (Accept(',')) c.exStyle = Style(c.exStyle);
    if (Accept(',')) Expr(); // help id
}

DialogControl Parser::ControlStatement() {
    DialogControl c;
    const DWORD base = WS_CHILD | WS_VISIBLE;
    struct TextKind {
        const char* word;
        const char* cls;
        DWORD style;
    };
    // Controls written as text, id, rectangle. AcceptWord compares whole words, so the order of
    // rows does not matter, and another control of this form needs just a row.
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
    // These controls have no text in the script: the id comes straight after the keyword, and
    // c.text stays empty.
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
        // The size may be left out, and cx and cy then stay 0. Style and extended style can follow
        // only when the size is given.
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
        // CONTROL puts its style before the rectangle, so Tail cannot serve here. It starts from
        // child and visible: "NOT WS_VISIBLE" turns 0x50000000 into 0x40000000.
        c.style = Style(base);
        Expect(',');
        Rect(c);
        if (Accept(',')) c.exStyle = Style(0);
        if (Accept(',')) Expr();
        return c;
    }
    Fail("unknown control statement");
}

// Writes one menu level and calls itself for each popup. The count covers the direct items of the
// level: a popup with two items, followed by one plain item, gives 2 for the outer level and 2 for
// the inner.
void Parser::MenuItems(MenuWriter& w, bool ex) {
    Nest nest(*this);
    Begin();
    const size_t countPos = w.BeginItems();
    std::uint16_t count = 0;
    while (!AtEnd()) {
        // Tested before the increment, so the 16-bit count cannot wrap to 0.
        if (count == 0xFFFF) Fail("more than 65,535 menu items");
        ++count;
        if (AcceptWord("MENUITEM")) {
            if (AcceptWord("SEPARATOR")) {
                w.Separator();
                continue;
            }
            std::string text = Text();
            std::uint32_t id = 0, flags = 0;
            if (Accept(',')) id = static_cast<std::uint32_t>(Expr());
            if (ex) {
                if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr()); // type
                if (Accept(',')) flags |= static_cast<std::uint32_t>(Expr()); // state
            } else {
                // Options may be parted by commas or just by spaces. Each round must consume a
                // token, so a word listed in this condition has to be accepted in the chain below
                // too, or the loop would never end.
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
            // An item whose type number includes the separator flag is stored as a separator; its
            // id and text are dropped.
            if (flags & MF_SEPARATOR) {
                w.Separator();
                continue;
            }
            w.Item(id, flags, text);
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
            w.Popup(id, flags, text);
            // The popup's own level must follow its record at once, as the reader expects it
            // there.
            MenuItems(w, ex);
        } else {
            Fail("expected MENUITEM or POPUP");
        }
    }
    EndBlock();
    // Fills in the place kept by BeginItems, whose position is still right after the inner levels
    // have been appended.
    w.EndItems(countPos, count);
}

void Parser::Menu(const Name& name, bool ex) {
    SkipMemoryOptions();
    MenuWriter w;
    MenuItems(w, ex);
    out_.Add(plat::res::kMenu, name, w.Take());
}

void Parser::Version(const Name& name) {
    VersionInfo info;
    std::uint16_t* fv = info.fileVersion;
    std::uint16_t* pv = info.productVersion;
    // Reads up to four numbers and leaves the rest at 0: "1,2" gives 1, 2, 0, 0, since the loop
    // breaks where no comma follows the 2.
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
        else if (AcceptWord("FILEFLAGSMASK") || AcceptWord("FILEFLAGS") || AcceptWord("FILEOS") ||
                 AcceptWord("FILETYPE") || AcceptWord("FILESUBTYPE"))
            Expr();
        else
            break;
    }
    auto& values = info.values;
    // A std::function, because a plain lambda cannot call itself by name. Nested blocks are
    // flattened: block names are dropped, and the texts of all levels land in one list in script
    // order.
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
                        // Several texts of one value are joined with nothing between them: "ab",
                        // "cd" gives "abcd".
                        val += Next().text;
                        isText = true;
                    } else {
                        Expr();
                    }
                }
                // A value made of numbers alone, such as a translation pair, is not kept.
                if (isText) values.push_back({key, val});
            } else {
                Fail("expected BLOCK or VALUE");
            }
        }
        EndBlock();
    };
    block();
    // Called for its check alone: VersionData narrows the same count to 16 bits, so too many
    // values must fail first.
    Count16(values.size(), "version values");
    out_.Add(plat::res::kVersion, name, VersionData(info));
}

} // namespace kevrc

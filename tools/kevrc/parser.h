// The parser of resource statements: DIALOG/DIALOGEX with their controls, STRINGTABLE,
// BITMAP, ICON, CURSOR, MENU/MENUEX, VERSIONINFO, LANGUAGE, custom types with a file or
// inline values; TEXTINCLUDE, DESIGNINFO, ACCELERATORS, TOOLBAR and AFX_DIALOG_LAYOUT blocks
// are skipped. Numbers are expressions of the built-in constants.
#pragma once

#include "tools/kevrc/module_writer.h"
#include "tools/kevrc/tokens.h"

#include "plat/win_types.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kevrc {

class Parser {
public:
    // Files named by statements resolve from scriptDir, then the include folders; their
    // absolute paths go to filesRead.
    Parser(std::vector<Tok> toks, std::string scriptDir,
           const std::vector<std::string>& includeDirs, std::set<std::string>& filesRead,
           ModuleWriter& out);

    // Every statement into the writer. Throws Error for a fault of the script.
    void Run();

private:
    std::vector<Tok> toks_;
    size_t pos_ = 0;
    std::string scriptDir_;
    const std::vector<std::string>& includeDirs_;
    std::set<std::string>& filesRead_;
    ModuleWriter& out_;
    int nesting_ = 0;

    // Counts one level of nesting while it lives.
    class Nest {
    public:
        explicit Nest(Parser& c);
        ~Nest();
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;

    private:
        Parser& c_;
    };

    const Tok& Peek(size_t ahead = 0);
    Tok Next();
    [[noreturn]] void Fail(const std::string& what);
    bool IsWord(const Tok& t, const char* w);
    bool AcceptWord(const char* w);
    bool IsPunct(const Tok& t, char c);
    bool Accept(char c);
    void Expect(char c);
    void Begin();
    bool AtEnd();
    void EndBlock();
    void SkipBlock();

    long long Primary();
    // Arithmetic wraps around, as the integers of a resource script do.
    static long long Wrap(unsigned long long v);
    // bOr: '|' joins operands too (a style list takes its own '|').
    long long Expr(bool bOr = true);
    // A count that the module stores in 16 bits.
    std::uint16_t Count16(std::size_t n, const char* what);
    // Style: items joined by '|'; "NOT x" clears x from what is there.
    DWORD Style(DWORD base);
    bool NumberAhead();
    std::string Text();
    plat::res::Name NameTok();
    std::vector<std::uint8_t> FileData(const std::string& name);
    void SkipMemoryOptions();

    void Statement();
    void Dialog(const plat::res::Name& name, bool ex);
    void Rect(DialogControl& c);
    void Tail(DialogControl& c);
    DialogControl ControlStatement();
    void MenuItems(MenuWriter& w, bool ex);
    void Menu(const plat::res::Name& name, bool ex);
    void Version(const plat::res::Name& name);
};

} // namespace kevrc

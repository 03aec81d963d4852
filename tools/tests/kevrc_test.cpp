// The resource compiler refuses, with a message naming the fault, what a module cannot hold
// or what would exhaust the compiler, and still compiles the largest scripts it accepts.
#include "kev/temp_folder.h"
#include "tools/kevrc/compiler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Zero or a negative n gives an empty string.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// The message of the compiler's error for text, or "" when it compiles.
std::string ErrorOf(const std::string& text) {
    // The compiled result is dropped, as only the error matters. An exception not derived from
    // std::exception would escape to the test.
    try {
        kevrc::CompileText(text, {});
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(KevrcLimits, RefusesWhatTheModuleCannotHoldOrTheCompilerCannotNest) {
    const std::string big(70000, 'x');
    // All the ENDs follow all the openings, so the popups nest 5000 deep instead of standing side
    // by side. The last END closes the menu itself.
    std::string popups =
        "1 MENU BEGIN " + Repeat("POPUP \"p\" BEGIN ", 5000) + Repeat("END ", 5000) + "END\n";
    std::string blocks = "1 VERSIONINFO BEGIN " + Repeat("BLOCK \"b\" BEGIN ", 5000) +
                         Repeat("END ", 5000) + "END\n";
    // Each macro doubles the one before: A0 is 2 tokens, A1 is 4 and A19 is 1,048,576, already
    // past the limit of 1,000,000. A30 would need 2^31 tokens, although the script is only 32
    // short lines.
    std::string macros = "#define A0 x x\n";
    for (int i = 1; i <= 30; ++i)
        macros += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                  std::to_string(i - 1) + "\n";
    macros += "A30\n";
    // One item more than the limit of 65,535, all on one level so that the nesting limit plays no
    // part.
    std::string menuItems = "1 MENU BEGIN " + Repeat("MENUITEM \"m\", 1 ", 65536) + "END\n";
    struct Case {
        const char* what;
        std::string script;
        const char* message;
    } cases[] = {
        {"caption", "1 DIALOG 0, 0, 10, 10 CAPTION \"" + big + "\" BEGIN END\n",
         "<script>:1: a name or text of 70000 bytes is longer than the 65,535"},
        {"menu text", "1 MENU BEGIN MENUITEM \"" + big + "\", 1 END\n",
         "<script>:1: a name or text of 70000 bytes"},
        {"resource name", "\"" + big + "\" RCDATA BEGIN 1 END\n",
         "a name longer than 65,535 bytes"},
        {"parentheses",
         "STRINGTABLE BEGIN " + Repeat("(", 5000) + "1" + Repeat(")", 5000) + " \"s\" END\n",
         "nested more than 200 levels deep"},
        {"unary operators", "STRINGTABLE BEGIN " + Repeat("- ", 5000) + "1 \"s\" END\n",
         "nested more than 200 levels deep"},
        {"#if", "#if " + Repeat("(", 5000) + "1" + Repeat(")", 5000) + "\n#endif\n",
         "<script>:1: condition nested more than 200 levels deep"},
        {"POPUP", popups, "nested more than 200 levels deep"},
        {"BLOCK", blocks, "nested more than 200 levels deep"},
        {"macro expansion", macros, "macro expansion of more than 1000000 tokens"},
        {"menu items", menuItems, "more than 65,535 menu items"},
    };
    // The messages are matched as substrings, so a case pins the line prefix only where it spells
    // it out. A script that compiles yields "", which contains none of them, and so fails its
    // case.
    for (const auto& c : cases)
        EXPECT_NE(ErrorOf(c.script).find(c.message), std::string::npos)
            << c.what << ": " << ErrorOf(c.script);
}

TEST(KevrcLimits, AcceptsTheLargestItTakes) {
    // Exactly the longest text allowed; the refused texts above have 70000 bytes.
    const std::string text(65535, 'y');
    // The 150 parentheses stay below the limit of 200 levels, and the last string's id overflows a
    // signed 64-bit integer on purpose.
    auto out = kevrc::CompileText("1 DIALOG 0, 0, 10, 10 CAPTION \"" + text +
                                      "\" BEGIN END\n"
                                      "STRINGTABLE BEGIN " +
                                      Repeat("(", 150) + "2" + Repeat(")", 150) +
                                      " \"deep\"\n"
                                      "9223372036854775807 + 2 \"wrapped\" END\n",
                                  {});
    // One dialog and two strings, in script order. This must be an ASSERT, because the next lines
    // index up to entries[2].
    ASSERT_EQ(out.entries.size(), 3u);
    EXPECT_EQ(out.entries[1].name.id, 2);
    // The wrapped sum is 0x8000000000000001, whose low bits leave the id 1.
    EXPECT_EQ(out.entries[2].name.id, 1); // the sum wraps around, as 64-bit integers do
    // A round trip through the module format shows that the longest text can also be written and
    // read back, not just compiled.
    auto module = plat::res::WriteModule(out.entries);
    auto back = plat::res::ReadModule(module.data(), module.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 3u);
}

TEST(KevrcLimits, AScriptIncludingItselfIsRefused) {
    // The script must be a real file, since it has to find itself by name on disk. The temporary
    // stream closes at the end of its statement, so the text is complete before CompileFile reads
    // it.
    fs::path dir = kev::MakeTempDir("kevrc_test");
    { std::ofstream(dir / "self.rc") << "#include \"self.rc\"\n"; }
    std::string message;
    try {
        kevrc::CompileFile((dir / "self.rc").string(), {});
    } catch (const std::exception& e) {
        message = e.what();
    }
    // The folder goes before the check, so it is removed on a failed expectation too. If nothing
    // was thrown, message is empty and the check fails.
    fs::remove_all(dir);
    EXPECT_NE(message.find("includes nested too deeply"), std::string::npos) << message;
}

} // namespace

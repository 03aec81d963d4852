// dlgshot <module file> <template id> <out.png>
// Writes a picture of a dialog template of a resource module, made off the desktop.
#include "plat/errors.h"
#include "plat/ui/resources.h"
#include "plat/ui/screenshot.h"
#include "plat/ui/ui_app.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Draws one dialog template of a module file into a picture file. main checks the arguments, loads
// the module, looks the template up and has the plat layer take the shot. A fault after the
// argument count check goes through Fail, which prints one line and returns main's exit status 1;
// a wrong argument count exits with 2.
int Fail(const std::string& text) {
    std::fprintf(stderr, "dlgshot: %s\n", text.c_str());
    return 1;
}

// A template id: decimal, 1..65535.
bool ParseId(const char* s, int* id) {
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // Refuses "" and "12x"; a number beyond the range of long comes back clamped and fails the
    // range test.
    if (!*s || *end || v < 1 || v > 0xFFFF) return false;
    *id = static_cast<int>(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: dlgshot <module file> <template id> <out.png>\n");
        return 2;
    }
    const std::string module = argv[1];
    const std::string out = argv[3];
    int id = 0;
    if (!ParseId(argv[2], &id))
        return Fail("not a dialog template id: '" + std::string(argv[2]) + "'");

    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The platform variable must be set before this, as Qt reads it when the application object is
    // made.
    plat::EnsureUiApplication();
    HMODULE h = LoadLibraryA(module.c_str());
    if (!h) {
        DWORD err = GetLastError();
        if (err == ERROR_MOD_NOT_FOUND) return Fail("no module file '" + module + "'");
        return Fail("'" + module + "' is not a resource module (error " + std::to_string(err) +
                    ")");
    }
    int rc = 0;
    // Asked for first, so that a missing template gets its own message. From here on faults go
    // into rc, so FreeLibrary is still reached.
    if (!FindResourceA(h, MAKEINTRESOURCE(id), RT_DIALOG)) {
        rc = Fail("'" + module + "' has no dialog template " + std::to_string(id));
    } else if (!plat::ShotDialogTemplate(h, id, nullptr, out)) {
        DWORD err = GetLastError();
        rc = Fail(err == 29 ? "cannot write '" + out + "'"
                            : "cannot open dialog template " + std::to_string(id) + " (error " +
                                  std::to_string(err) + ")");
    }
    FreeLibrary(h);
    return rc;
}

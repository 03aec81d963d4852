/*
 * Sends trace text to the debugger; the banner goes out as five separate strings, one per line.
 */
#include "installer/src/Trace.h"

#include "plat/kernel.h"

void Trace(const std::string& text) {
    OutputDebugStringA(text.c_str());
}

void TraceBanner(const char* function) {
    const std::string rule = std::string(52, '/') + "\n";
    Trace(rule);
    Trace("//\n");
    Trace(std::string("// Function  :    ") + function + "\n");
    Trace("//\n");
    Trace(rule);
}

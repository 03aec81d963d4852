// The resource compiler on a script in memory: any input either compiles into entries that
// make a well-formed module or fails with an error; nothing else may happen.
#include "tools/kevrc/compiler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    try {
        kevrc::Output out = kevrc::CompileText(script, {});
        auto module = plat::res::WriteModule(out.entries);
        auto back = plat::res::ReadModule(module.data(), module.size());
        if (!back || back->size() != out.entries.size()) std::abort();
    } catch (const std::exception&) {
        // a fault of the script, reported
    }
    return 0;
}

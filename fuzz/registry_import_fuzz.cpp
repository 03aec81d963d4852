// The registry importer on any text: it applies what it can and reports the first bad line;
// it must neither hang nor crash. A fixed tree is put back before each run so that the
// deletions have something to walk.
#include "fuzz/fuzz_support.h"

#include "plat/registry.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kevfuzz::MachineRoot();
    plat::RegistryImport("[HKEY_CURRENT_USER\\Software\\F\\A\\B]\n\"v\"=dword:1\n"
                         "[HKEY_CURRENT_USER\\Software\\F\\C]\n@=\"x\"\n");
    int badLine = 0;
    plat::RegistryImport(std::string(reinterpret_cast<const char*>(data), size), &badLine);
    plat::RegistryImport("[-HKEY_CURRENT_USER\\Software\\F]\n");
    return 0;
}

// The resource-module reader: LoadLibraryA of a module file (the magic is put before the
// input, so the loader always takes it for a resource module), then the loads of the
// window layer on each entry (strings, menus, bitmaps, icons, cursors); and the version
// information of that module and of the input as a file of its own (a driver image).
#include "fuzz/fuzz_support.h"

#include "plat/ui/gdi.h"
#include "plat/ui/menus.h"
#include "plat/ui/resfile.h"
#include "plat/ui/resources.h"
#include "plat/ui/version_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kevfuzz::MachineRoot();
    return 0;
}

namespace {

// Reads the whole version block of a file and what a caller asks of it.
void QueryVersion(const std::string& path) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return;
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), handle, size, block.data())) std::abort();
    LPVOID value = nullptr;
    UINT len = 0;
    if (!VerQueryValueA(block.data(), "\\", &value, &len) || len != sizeof(VS_FIXEDFILEINFO))
        std::abort();
    VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileDescription", &value, &len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QueryVersion(kevfuzz::WriteScratch("fuzz.sys", data, size));
    std::vector<std::uint8_t> file(plat::res::kMagic, plat::res::kMagic + 8);
    file.insert(file.end(), data, data + size);
    auto entries = plat::res::ReadModule(file.data(), file.size());
    std::string path = kevfuzz::WriteScratch("fuzz.lng", file.data(), file.size());
    QueryVersion(path);
    HMODULE module = LoadLibraryA(path.c_str());
    if ((module != nullptr) != entries.has_value()) std::abort(); // both read it alike
    if (!module) return 0;
    for (const auto& e : *entries) {
        LPCSTR name = e.name.isString ? e.name.str.c_str() : MAKEINTRESOURCE(e.name.id);
        if (e.type.isString) continue;
        switch (e.type.id) {
        case plat::res::kString: {
            char buf[64];
            LoadStringA(module, e.name.id, buf, sizeof buf);
            break;
        }
        case plat::res::kMenu:
            if (HMENU m = LoadMenuA(module, name)) DestroyMenu(m);
            break;
        case plat::res::kBitmap:
            if (HBITMAP b = LoadBitmapA(module, name)) DeleteObject(b);
            break;
        case plat::res::kGroupIcon:
            if (HICON i = LoadIconA(module, name)) DestroyIcon(i);
            break;
        case plat::res::kGroupCursor:
            LoadCursorA(module, name); // cursors are shared, never destroyed
            break;
        default:
            break;
        }
    }
    FreeLibrary(module);
    return 0;
}

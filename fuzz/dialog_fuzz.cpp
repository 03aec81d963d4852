// Dialog templates and their initial data: the input is cut into a template (its first
// two bytes give the template's length) and the initial data that follows; both go into a
// resource module, and a dialog is created from it and destroyed again.
#include "fuzz/fuzz_support.h"

#include "plat/classlib.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/resfile.h"
#include "plat/ui/resources.h"
#include "plat/ui/ui_app.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    kevfuzz::MachineRoot();
    plat::EnsureUiApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t cut = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
    plat::res::Entry dialog, init;
    dialog.type.id = plat::res::kDialog;
    dialog.name.id = 1;
    dialog.data.assign(data + 2, data + 2 + cut);
    init.type.id = plat::res::kDlgInit;
    init.name.id = 1;
    init.data.assign(data + 2 + cut, data + size);
    auto module = plat::res::WriteModule({dialog, init});
    std::string path = kevfuzz::WriteScratch("dialog.lng", module.data(), module.size());
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) std::abort(); // a well-formed module
    AfxSetResourceHandle(h);
    {
        CDialog dlg;
        if (dlg.Create(1u)) dlg.DestroyWindow();
    }
    // The closed dialog's widgets go when the message loop runs, as in a program.
    plat::PumpPendingMessages();
    AfxSetResourceHandle(nullptr);
    FreeLibrary(h);
    return 0;
}

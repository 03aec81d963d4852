// Load of the shared library: what the system's loader does for DLL_PROCESS_ATTACH.
#include "installer/src/ModelTable.h"

namespace {
__attribute__((constructor)) void DllMain() {
    CorvetProcessAttach();
}
} // namespace

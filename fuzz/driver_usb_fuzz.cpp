// The driver's handling of what the device sends: its device and configuration descriptors
// at start, and the interrupt pipe's notifications (serial state) while the port is open.
// The first byte chooses which descriptors come from the input; the rest is cut into
// descriptors and interrupt chunks. Any rule broken in the driver model, and any pool block
// the image still holds when it unloads, is a finding.
#include "fuzz/fuzz_support.h"

#include "driver/src/kyt_driver.h"
#include "plat/ddk.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "sim/usb_modem_face.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct Input {
    const std::uint8_t* p;
    std::size_t n;
    std::vector<UCHAR> Take(std::size_t len) {
        len = len < n ? len : n;
        std::vector<UCHAR> v(p, p + len);
        p += len;
        n -= len;
        return v;
    }
    std::size_t Byte() { return n ? Take(1)[0] : 0; }
};

void Check() {
    for (const auto& v : plat::ddk::Violations()) {
        std::fprintf(stderr, "driver model: %s\n", v.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kevfuzz::MachineRoot();
    // The images stay mapped for the whole run: the fuzzer keeps reading their coverage
    // counters after the model unloads them.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    for (const char* image : {"kyt_mdm.so", "kyt_prt.so"})
        if (!::dlopen((folder / image).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
            std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Input in{data, size};
    const std::size_t flags = in.Byte();
    const std::size_t reportsBefore = plat::ddk::UnloadReports().size();
    auto face = std::make_shared<sim::UsbModemFace>();
    if (flags & 1) face->SetDeviceDescriptor(in.Take(in.Byte() % 24));
    if (flags & 2) {
        std::size_t len = in.Byte();
        len |= in.Byte() << 8;
        face->SetConfigurationDescriptor(in.Take(len % 512));
    }
    auto plug = sim::PlugUsbFace(face, "COM5", (flags & 4) ? "kyt_prt" : "kyt_mdm");
    if (plug.node->StartStatus() == STATUS_SUCCESS) {
        const bool interrupt = Ext(plug.node->Fdo())->HasInterruptPipe != 0;
        HANDLE h = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            while (interrupt && in.n) {
                plug.node->Port().QueueIn(sim::UsbModemFace::kInterruptIn, in.Take(in.Byte() % 24));
                plug.node->Port().WaitInDrained(sim::UsbModemFace::kInterruptIn);
                DWORD status = 0;
                GetCommModemStatus(h, &status);
            }
            CloseHandle(h);
        }
    }
    plug.node.reset();
    plat::ddk::UnplugAll();
    plat::ddk::DrainQueues();
    Check();
    auto reports = plat::ddk::UnloadReports();
    for (std::size_t i = reportsBefore; i < reports.size(); ++i) {
        if (!reports[i].leaks.empty()) {
            std::fprintf(stderr, "%s left %zu pool blocks\n", reports[i].service.c_str(),
                         reports[i].leaks.size());
            std::abort();
        }
    }
    return 0;
}

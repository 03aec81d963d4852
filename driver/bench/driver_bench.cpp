// Throughput and round-trip latency through the driver path: Win32 calls on a port of
// kyt_mdm, the I/O manager, the driver and the USB bus, with an echoing device.
#include "plat/ddk.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "sim/usb_modem_face.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Owns one simulated modem and an open handle to its port. The order matters: the machine root is
// set before the device is plugged in, and the device is plugged in before COM5 is opened. The
// destructor undoes this in reverse and deletes the folder last.
struct Rig {
    Rig() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kev-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer of tmpl; root then
        // takes a copy of the result.
        root = ::mkdtemp(tmpl.data());
        plat::SetMachineRoot(root);
        face = std::make_shared<sim::UsbModemFace>();
        face->EchoHostWrites(true);
        plug = sim::PlugUsbFace(face, "COM5");
        port = CreateFileA("\\\\.\\COM5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
        // Only the third field, the constant part of the total read time-out, is set: 1000 ms.
        // Writes get no time-out.
        COMMTIMEOUTS t{0, 0, 1000, 0, 0};
        SetCommTimeouts(port, &t);
    }
    ~Rig() {
        CloseHandle(port);
        plat::ddk::UnplugAll();
        plat::SetMachineRoot("");
        std::filesystem::remove_all(root);
    }
    // Writes n bytes and reads them back.
    bool RoundTrip(const std::string& data) {
        DWORD n = 0;
        if (!WriteFile(port, data.data(), static_cast<DWORD>(data.size()), &n, nullptr))
            return false;
        size_t got = 0;
        char buf[8192];
        // A read may return less than the whole echo, so the counts are summed; 65536 bytes need
        // at least eight reads of this buffer. Only the length is checked, not the content.
        while (got < data.size()) {
            if (!ReadFile(port, buf, sizeof buf, &n, nullptr)) return false;
            got += n;
        }
        return true;
    }
    std::string root;
    std::shared_ptr<sim::UsbModemFace> face;
    sim::UsbModemPlug plug;
    HANDLE port = INVALID_HANDLE_VALUE;
};

void BM_RoundTrip64(benchmark::State& state) {
    // Built outside the timed loop, so plugging in and opening the port are not measured.
    Rig rig;
    std::string data(64, 'a');
    for (auto _ : state)
        if (!rig.RoundTrip(data)) state.SkipWithError("round trip failed");
}
BENCHMARK(BM_RoundTrip64)->Unit(benchmark::kMicrosecond);

void BM_Throughput(benchmark::State& state) {
    Rig rig;
    std::string data(static_cast<size_t>(state.range(0)), 'b');
    for (auto _ : state)
        if (!rig.RoundTrip(data)) state.SkipWithError("round trip failed");
    // Counts the payload once per round trip although it travels both ways: 10 iterations of 4096
    // bytes give 40960.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Throughput)->Arg(4096)->Arg(65536)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

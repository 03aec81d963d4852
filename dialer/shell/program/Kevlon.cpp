// The dialer program: the application object runs the main window. With the setting
// KEVLON_SIMULATED_MODEM the simulated modem is plugged on the USB bus first (kyt_mdm serves
// it as COM5); SIGUSR1 pulls it out and SIGUSR2 plugs it back in while the dialer runs.
#include "ZendalApp.h"

#include "plat/ddk.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

CZendalApp g_App;

namespace {

std::atomic<int> g_nPlugRequest{0}; // 1 unplug, 2 plug

void OnPlugSignal(int sig) {
    g_nPlugRequest = sig == SIGUSR1 ? 1 : 2;
}

bool HaveDisplay() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

} // namespace

int main(int argc, char** argv) {
    if (!HaveDisplay()) {
        std::puts(
            "Kevlon needs a desktop; without one, run the tour: ./scripts/run-dialer.sh --tour");
        return 2;
    }
    const char* simulated = std::getenv("KEVLON_SIMULATED_MODEM");
    if (!simulated || !*simulated) return plat::RunApplication(argc, argv);

    sim::SimulatedModem modem(sim::ModemScenario::Interactive());
    auto plug = std::make_shared<sim::UsbModemPlug>(sim::PlugUsbModem(modem, "COM5"));
    std::signal(SIGUSR1, OnPlugSignal);
    std::signal(SIGUSR2, OnPlugSignal);
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            int r = g_nPlugRequest.exchange(0);
            if (r == 1 && plug->node) {
                modem.Unplug();
            } else if (r == 2) {
                modem.Plug();
                *plug = sim::PlugUsbModem(modem, "COM5");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int rc = plat::RunApplication(argc, argv);
    stop = true;
    watcher.join();
    plat::ddk::UnplugAll();
    if (plug->face) plug->face->DetachPeer();
    return rc;
}

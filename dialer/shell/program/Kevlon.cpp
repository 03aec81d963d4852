// The dialer program: the application object runs the main window. With the setting
// KEVLON_SIMULATED_MODEM the simulated modem is plugged on the USB bus first; its node binds
// the driver of the installed package (kyt_mdm, which names the port); SIGUSR1 pulls it out
// and SIGUSR2 plugs it back in while the dialer runs. A dial-up peer answers its data calls,
// and its card (PIN, stored messages, phone book) is kept in the machine root between runs.
// KEVLON_SIMULATED_MODEM=quick gives an empty card that is ready at once, kept nowhere.
#include "SimulatedModemPlug.h"
#include "ZendalApp.h"

#include "GlobalConfig.h"
#include "MainDlgLink.h"
#include "plat/ddk.h"
#include "plat/devinst.h"
#include "plat/machine.h"
#include "plat/ui/ui_app.h"
#include "sim/card_state_file.h"
#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

// For review: KEVLON_SHOT_PNG=<file> writes the main window to a PNG once it has run
// KEVLON_SHOT_AFTER_MS (default 8000) milliseconds.
void ScheduleShot() {
    const char* path = std::getenv("KEVLON_SHOT_PNG");
    if (!path || !*path) return;
    const char* after = std::getenv("KEVLON_SHOT_AFTER_MS");
    const int ms = after && *after ? std::atoi(after) : 8000;
    plat::EnsureUiApplication();
    const std::string file = path;
    QTimer::singleShot(ms, [file] {
        CWnd* wnd = g_pMainLink ? g_pMainLink->MainWnd() : nullptr;
        const bool ok = wnd && plat::GrabWindowToPng(wnd->GetSafeHwnd(), file);
        std::fprintf(stderr, ok ? "main window written to %s\n" : "no main window for %s\n",
                     file.c_str());
    });
}

// For measurements from outside: KEVLON_READY_LINE=1 prints the line "ready" on stdout once
// the main window is shown and the modem is ready.
void ScheduleReadyLine() {
    const char* want = std::getenv("KEVLON_READY_LINE");
    if (!want || !*want) return;
    plat::EnsureUiApplication();
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        CWnd* wnd = g_pMainLink ? g_pMainLink->MainWnd() : nullptr;
        if (!wnd || !::IsWindowVisible(wnd->GetSafeHwnd()) || !g_Config.m_bModemReady) return;
        std::puts("ready");
        std::fflush(stdout);
        timer->stop();
        timer->deleteLater();
    });
    timer->start(1);
}

} // namespace

int main(int argc, char** argv) {
    if (!HaveDisplay()) {
        std::puts("Kevlon needs a desktop (or QT_QPA_PLATFORM=offscreen); a headless tour of its "
                  "windows, a picture of each: ./scripts/tour.sh");
        return 2;
    }
    ScheduleShot();
    ScheduleReadyLine();
    const char* simulated = std::getenv("KEVLON_SIMULATED_MODEM");
    if (!simulated || !*simulated) return plat::RunApplication(argc, argv);

    // "quick" (measurements): the card is ready at once, holds no messages and none arrive.
    sim::ModemScenario scenario = sim::ModemScenario::Interactive();
    const bool quick = std::string(simulated) == "quick";
    if (quick) {
        scenario = sim::ModemScenario::Default();
        scenario.store.clear();
    }
    sim::SimulatedModem modem(scenario);
    if (!quick) sim::KeepCardState(modem, plat::MachinePath("sim") + "/card.txt");
    auto peer = sim::DialupPeer::Attach(modem);
    std::shared_ptr<sim::UsbModemFace> face;
    auto device = PlugSimulatedModem(modem, face);
    std::signal(SIGUSR1, OnPlugSignal);
    std::signal(SIGUSR2, OnPlugSignal);
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop) {
            int r = g_nPlugRequest.exchange(0);
            if (r == 1 && device && device->Present()) {
                modem.Unplug(); // the face reports the removal; the device goes away
            } else if (r == 2 && !(device && device->Present())) {
                if (face) face->DetachPeer();
                modem.Plug();
                device = PlugSimulatedModem(modem, face);
            } else if (r == 2 && !modem.Plugged()) {
                int none = 0; // the device is still leaving: plugged back once it has gone
                g_nPlugRequest.compare_exchange_strong(none, 2);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int rc = plat::RunApplication(argc, argv);
    stop = true;
    watcher.join();
    plat::devinst::UnplugAllDevices();
    plat::ddk::UnplugAll();
    if (face) face->DetachPeer();
    modem.SetDialPeer(nullptr);
    modem.SetCardChangeHandler(nullptr);
    return rc;
}

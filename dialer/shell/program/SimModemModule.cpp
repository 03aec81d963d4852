// The simulated modem of the dialer program (see SimModemModule.h).
#include "shell/program/SimModemModule.h"
#include "shell/program/SimulatedModemPlug.h"

#include "plat/ddk.h"
#include "plat/devinst.h"
#include "plat/machine.h"
#include "sim/card_state_file.h"
#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

namespace {

std::atomic<int> g_nPlugRequest{0}; // 1 unplug, 2 plug
std::atomic<bool> g_bArrivalAsked{false};

// The card read a message arrives in, and how long its first reply is held.
constexpr const char* kCardReadCommand = "AT*QX*PBMS";
constexpr unsigned kCardReadHoldMs = 2500;

void OnPlugSignal(int sig) {
    g_nPlugRequest = sig == SIGUSR1 ? 1 : 2;
}

void OnArrivalSignal(int) {
    g_bArrivalAsked = true;
}

sim::ModemScenario ScenarioFor(bool quick) {
    if (!quick) return sim::ModemScenario::Interactive();
    // Measurements: the card is ready at once, holds no messages and none arrive.
    sim::ModemScenario scenario = sim::ModemScenario::Default();
    scenario.store.clear();
    return scenario;
}

// The modem, its dial-up peer, its device on the bus and the thread that serves the plug
// signals.
class SimModemSession {
public:
    explicit SimModemSession(bool quick) : modem(ScenarioFor(quick)) {
        if (!quick) note = sim::KeepCardState(modem, plat::MachinePath("sim") + "/card.txt");
        peer = sim::DialupPeer::Attach(modem);
        device = PlugSimulatedModem(modem, face);
        std::signal(SIGUSR1, OnPlugSignal);
        std::signal(SIGUSR2, OnPlugSignal);
        std::signal(SIGRTMIN + kSimArrivalDuringCardReadSignal, OnArrivalSignal);
        watcher = std::thread([this] { WatchPlugRequests(); });
    }

    ~SimModemSession() {
        stop = true;
        watcher.join();
        plat::devinst::UnplugAllDevices();
        plat::ddk::UnplugAll();
        if (face) face->DetachPeer();
        modem.SetDialPeer(nullptr);
        modem.SetCardChangeHandler(nullptr);
    }

    SimModemSession(const SimModemSession&) = delete;
    SimModemSession& operator=(const SimModemSession&) = delete;

    std::string note; // for the user: what became of the kept card

private:
    void WatchPlugRequests() {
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
            WatchCardRead();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Asked for: the next card read is held and a message arrives once it has begun.
    void WatchCardRead() {
        if (g_bArrivalAsked.exchange(false)) {
            modem.AddFault(sim::FaultRule::Late(kCardReadCommand, kCardReadHoldMs));
            readFrom = modem.Commands().size();
            readWatched = true;
        }
        if (!readWatched) return;
        const auto commands = modem.Commands();
        for (std::size_t i = std::min(readFrom, commands.size()); i < commands.size(); ++i) {
            if (commands[i].rfind(kCardReadCommand, 0) != 0) continue;
            readWatched = false;
            modem.DeliverIncoming("01077778888", "Arrived while the card was read");
            return;
        }
        readFrom = commands.size();
    }

    sim::SimulatedModem modem;
    std::shared_ptr<sim::DialupPeer> peer;
    std::shared_ptr<sim::UsbModemFace> face;
    std::shared_ptr<plat::devinst::UsbDevice> device;
    std::atomic<bool> stop{false};
    bool readWatched = false; // of the watcher thread
    std::size_t readFrom = 0;
    std::thread watcher;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) void* KevlonSimModemAttach(const char* pszSetting) {
    const bool quick = pszSetting && std::string(pszSetting) == "quick";
    try {
        return new SimModemSession(quick);
    } catch (const std::exception&) {
        return nullptr;
    }
}

__attribute__((visibility("default"))) void KevlonSimModemDetach(void* pSession) {
    delete static_cast<SimModemSession*>(pSession);
}

__attribute__((visibility("default"))) const char* KevlonSimModemNote(void* pSession) {
    return static_cast<SimModemSession*>(pSession)->note.c_str();
}

} // extern "C"

static_assert(std::is_same_v<decltype(&KevlonSimModemAttach), SimModemAttachFn>);
static_assert(std::is_same_v<decltype(&KevlonSimModemDetach), SimModemDetachFn>);
static_assert(std::is_same_v<decltype(&KevlonSimModemNote), SimModemNoteFn>);

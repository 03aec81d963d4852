// The simulated modem behind a pseudo-terminal: the tty a modem served by the system's own
// serial driver would be. The slave side is registered in the machine's serial-port map
// under a COM name, so CreateFileA("\\.\COM3") reaches the modem.
#pragma once

#include "sim/simulated_modem.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class SerialFace {
public:
    // Plugs the modem in on a new pseudo-terminal mapped as `com`. Check Connected().
    explicit SerialFace(SimulatedModem& modem, std::string com = "COM3");
    // Hangs up the line and removes the mapping; the modem itself stays as it is.
    ~SerialFace();
    SerialFace(const SerialFace&) = delete;
    SerialFace& operator=(const SerialFace&) = delete;

    // Powers the modem on (again) on a fresh pseudo-terminal; false when none can be made.
    bool Plug();
    // The modem goes away: it is unplugged, the line hangs up (the port's user sees the
    // hang-up), the COM name is unmapped. A modem that unplugs itself (a fault) does the same.
    void Unplug();
    bool Connected() const;
    // No byte in flight: the modem has taken everything the port's user wrote, and the
    // user has read everything the modem sent (tests on the test clock wait for this).
    bool Quiet() const;

    const std::string& ComName() const { return com_; }
    std::string TtyPath() const;

private:
    void HangUpLine();
    void Serve(int master, int wake);
    void Output(std::string_view bytes);
    void JoinThread();

    SimulatedModem& modem_;
    const std::string com_;
    mutable std::mutex mu_; // master_, slave_, tty_, stop_
    int master_ = -1;
    int slave_ = -1; // kept open so that the master never sees a hang-up itself
    int wake_ = -1;
    bool stop_ = true;
    std::string tty_;
    std::thread thread_;
    std::atomic<bool> pumping_{false};
};

} // namespace sim

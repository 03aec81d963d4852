// The simulated modem on a serial port inside this process: CreateFileA("\\.\COM3")
// opens a device file whose writes reach the modem on the writer's own thread and whose
// reads take the modem's output from a queue. No byte is ever on its way through a
// kernel buffer or a thread of the face, so a test on the test clock knows exactly when
// the line is idle (Idle(), and the clock's idle gate through GateClock()).
#pragma once

#include "sim/simulated_modem.h"

#include "plat/test_clock.h"

#include <memory>
#include <string>

namespace sim {

class InProcessFace {
public:
    // Plugs the modem in as `com` (a COM name, compared without case).
    explicit InProcessFace(SimulatedModem& modem, std::string com = "COM3");
    // Hangs up an open port and takes the name away; the modem stays as it is.
    ~InProcessFace();
    InProcessFace(const InProcessFace&) = delete;
    InProcessFace& operator=(const InProcessFace&) = delete;

    // The line is idle: every byte the modem sent has been read, and the port's reader
    // (the thread that waits for port events) is back in its wait, so it has done all
    // its work with them. True with no open port, and on the reader's own thread.
    bool Idle() const;
    // Makes the clock's time move only while the line is idle.
    void GateClock(plat::TestClock& clock);

    const std::string& ComName() const;

private:
    struct Port;
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

} // namespace sim

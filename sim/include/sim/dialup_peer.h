// The simulated dial-up peer: the network side of a data call through the simulated modem.
//
// The modem asks it how to answer "ATD<number>"; after "CONNECT" the line carries the
// link protocol of the dial-up service's in-process backend, one text frame a line:
//   host -> peer: "AUTH <user hex> <password hex>", "IPCP", "ECHO", "DATA <n>" + n bytes,
//                 "TERM"
//   peer -> host: "AUTH OK" | "AUTH FAIL", "IPCP <address>", "ECHO-REPLY",
//                 "DATA <n>" + n bytes, "PULL <n>" (asks the host to send n bytes),
//                 "TERM-ACK"
// During the session the peer sends data and asks for data at the scenario's rates, on
// plat::CurrentClock() (tests run it in virtual time).
#pragma once

#include "sim/simulated_modem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What the modem asks of the far end of a call.
class DialPeer {
public:
    struct Answer {
        std::string result; // "CONNECT 460800", "NO CARRIER", "BUSY", "NO ANSWER", "ERROR"
        unsigned delayMs = 0;
    };
    virtual ~DialPeer() = default;
    // "ATD<number>" (modem lock held: must not call the modem).
    virtual Answer Dial(const std::string& number) = 0;
    // The call is up and the line in data mode (modem lock held).
    virtual void Connected() = 0;
    // Host bytes in data mode (no modem lock held).
    virtual void HostData(std::string_view bytes) = 0;
    // Delay of the modem's OK after the escape "+++".
    virtual unsigned EscapeDelayMs() = 0;
    // The call ended by "ATH", unplug or DropCarrier (modem lock held).
    virtual void HungUp() = 0;
};

struct DialupScenario {
    std::string answer = "CONNECT 460800";
    unsigned answerDelayMs = 3000;
    bool authAccepted = true;
    bool silent = false;               // never answers the link set-up
    unsigned stopAnsweringAfterMs = 0; // in session: stops answering after this (0: never)
    unsigned rxBytesPerSecond = 8000;  // peer to host
    unsigned txBytesPerSecond = 2000;  // host to peer (asked for with "PULL")
    unsigned escapeDelayMs = 0;        // the modem's OK after "+++" comes this late
    unsigned linkDelayMs = 300;        // each link set-up answer (AUTH, IPCP) takes this
    std::string ipAddress = "10.64.0.2";
};

class DialupPeer : public DialPeer, public std::enable_shared_from_this<DialupPeer> {
public:
    // Makes a peer and attaches it to the modem.
    static std::shared_ptr<DialupPeer> Attach(SimulatedModem& modem, DialupScenario s = {});
    ~DialupPeer() override;

    void Configure(const std::function<void(DialupScenario&)>& change);

    // Inspection.
    std::vector<std::string> DialledNumbers() const;
    std::string LastUser() const;
    std::vector<std::string> FramesFromHost() const; // frame lines, DATA payloads left out
    std::uint64_t BytesToHost() const;
    std::uint64_t BytesFromHost() const;
    bool InSession() const;
    int Calls() const; // calls that were answered with CONNECT

    // The far end ends the call now.
    void HangUpFromNetwork();

    // DialPeer
    Answer Dial(const std::string& number) override;
    void Connected() override;
    void HostData(std::string_view bytes) override;
    unsigned EscapeDelayMs() override;
    void HungUp() override;

private:
    DialupPeer(SimulatedModem& modem, DialupScenario s);
    void Frame(const std::string& line);
    void Tick(std::uint64_t gen);
    void StartSession();    // lock held
    bool Answering() const; // lock held

    SimulatedModem& modem_;
    mutable std::mutex mu_;
    DialupScenario s_;
    std::uint64_t generation_ = 0;
    bool connected_ = false;
    bool session_ = false;
    std::uint64_t sessionStartMs_ = 0;
    std::string lineBuf_;
    std::size_t skip_ = 0; // payload bytes still to skip
    std::vector<std::string> dialled_;
    std::vector<std::string> frames_;
    std::string lastUser_;
    std::uint64_t toHost_ = 0, fromHost_ = 0;
    int calls_ = 0;
    int timer_ = -1;
};

} // namespace sim

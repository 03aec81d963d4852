// What a dial backend (pppd on a tty, AT dialling on a driver's port) sees of its
// connection, and what the connection asks of it.
#pragma once

#include "plat/ras.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat::ras {

class Link {
public:
    virtual ~Link() = default;
    // Reports a state (the notifier runs on the calling thread).
    virtual void State(RASCONNSTATE state) = 0;
    // Waits up to ms of the clock; true when a hang-up was asked for (at once if it was).
    virtual bool WaitHangUp(DWORD ms) = 0;
    virtual bool HangUpRequested() = 0;
    // Counters of the session.
    std::atomic<std::uint64_t> rxBytes{0};
    std::atomic<std::uint64_t> txBytes{0};
    std::atomic<DWORD> bps{0};
};

// What a dial needs: the entry as stored and the parameters of the call.
struct DialRequest {
    std::string entryName;
    RASENTRYA entry{};
    std::string number; // the number to dial (the call's, else the entry's)
    std::string user;
    std::string password;
    std::string device;  // the entry's device name
    std::string ttyPath; // tty backend: the tty of the device
};

class Backend {
public:
    virtual ~Backend() = default;
    // Runs on the service thread: dials, reports states, carries the session until it
    // ends or a hang-up is asked for, then takes the line down. Returns the error that
    // ended the dial or the session (0: ended by a hang-up).
    virtual DWORD Run(Link& link) = 0;
    // Called from RasHangUpA's thread after the request is recorded: wake Run up.
    virtual void Abort() {}
    // Refreshes link counters that live outside the backend's thread (thread-safe).
    virtual void RefreshCounters(Link&) {}
};

// Checks that can fail at once (before any thread starts); 0 when the dial can start.
DWORD CheckPppd(const DialRequest& req);
std::unique_ptr<Backend> MakePppdBackend(DialRequest req);
std::unique_ptr<Backend> MakePortBackend(DialRequest req);

// True for a number that may go into a dial command: digits, '*', '#', '+', ',', 'W', 'P',
// 'T', '-', ' ' only (1..128 bytes).
bool ValidDialNumber(const std::string& number);

} // namespace plat::ras

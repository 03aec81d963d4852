// The in-process backend: a port of an in-process driver (the simulated modem on the USB
// bus). The service opens the port, dials with AT commands and carries the link protocol
// of the simulated network over the data call (see sim/dialup_peer.h for the frames).
#include "platform/src/ras/backend.h"

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/kernel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace plat::ras {

namespace {

constexpr DWORD kPollMs = 10;

std::string Hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The port, opened by the service for the length of the call.
class Port {
public:
    explicit Port(const std::string& device) {
        h_ = CreateFileA(("\\\\.\\" + device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
        if (h_ == INVALID_HANDLE_VALUE) return;
        DCB dcb{};
        dcb.DCBlength = sizeof(dcb);
        if (GetCommState(h_, &dcb)) {
            dcb.BaudRate = 460800;
            dcb.ByteSize = 8;
            dcb.Parity = NOPARITY;
            dcb.StopBits = ONESTOPBIT;
            SetCommState(h_, &dcb);
        }
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD; // a read returns at once with what is there
        SetCommTimeouts(h_, &t);
        EscapeCommFunction(h_, SETDTR);
    }
    ~Port() {
        if (ok()) CloseHandle(h_);
    }
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }

    bool Write(const std::string& bytes, Link& link) {
        DWORD done = 0;
        if (!WriteFile(h_, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) ||
            done != bytes.size())
            return false;
        link.txBytes += done;
        return true;
    }
    // Appends what has arrived to buf; false when the port failed (the modem went away).
    bool Read(std::string& buf) {
        char chunk[4096];
        DWORD got = 0;
        if (!ReadFile(h_, chunk, sizeof(chunk), &got, nullptr)) return false;
        buf.append(chunk, got);
        return true;
    }
    void DropDtr() { EscapeCommFunction(h_, CLRDTR); }
    void RaiseDtr() { EscapeCommFunction(h_, SETDTR); }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

// Final results of a command, in the order they are looked for.
struct Result {
    const char* text;
    DWORD error;
};
constexpr Result kDialResults[] = {
    {"CONNECT", 0},
    {"NO CARRIER", ERROR_NO_CARRIER},
    {"BUSY", ERROR_LINE_BUSY},
    {"NO ANSWER", ERROR_NO_ANSWER},
    {"NO DIALTONE", ERROR_NO_DIALTONE},
    {"ERROR", ERROR_FROM_DEVICE},
};

class PortBackend : public Backend {
public:
    explicit PortBackend(DialRequest req) : req_(std::move(req)) {}

    DWORD Run(Link& link) override {
        settings_ = CurrentRasSettings();
        link.State(RASCS_OpenPort);
        Port port(req_.device);
        if (!port.ok())
            return GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_DEVICE_DOES_NOT_EXIST
                                                          : ERROR_PORT_NOT_AVAILABLE;
        port_ = &port;
        link.State(RASCS_PortOpened);
        DWORD r = Dial(link);
        if (r == 0 && !link.HangUpRequested()) r = Session(link);
        TakeDown(link);
        port_ = nullptr;
        return link.HangUpRequested() ? 0 : r;
    }

private:
    // Waits for one of the results after a command; the error of the result, ERROR_...
    // of a time-out (timeoutError), ERROR_DISCONNECTION when the port fails, or
    // ERROR_USER_DISCONNECTION on a hang-up request.
    DWORD WaitResult(Link& link, const Result* results, size_t n, DWORD timeoutMs,
                     DWORD timeoutError, std::string* matched = nullptr) {
        Clock& clock = CurrentClock();
        const std::uint64_t end = clock.NowMs() + timeoutMs;
        while (true) {
            if (!port_->Read(in_)) return ERROR_DISCONNECTION;
            // Whole lines only.
            size_t eol;
            while ((eol = in_.find_first_of("\r\n")) != std::string::npos) {
                std::string line = in_.substr(0, eol);
                in_.erase(0, eol + 1);
                for (size_t i = 0; i < n; ++i)
                    if (line.rfind(results[i].text, 0) == 0) {
                        if (matched) *matched = line;
                        return results[i].error;
                    }
            }
            if (link.HangUpRequested()) return ERROR_USER_DISCONNECTION;
            if (clock.NowMs() >= end) return timeoutError;
            clock.SleepMs(kPollMs);
        }
    }

    DWORD Dial(Link& link) {
        link.State(RASCS_ConnectDevice);
        static constexpr Result kOk[] = {{"OK", 0}, {"ERROR", ERROR_FROM_DEVICE}};
        if (!port_->Write("AT\r", link)) return ERROR_DISCONNECTION;
        DWORD r = WaitResult(link, kOk, 2, settings_.linkTimeoutMs, ERROR_HARDWARE_FAILURE);
        if (r != 0) return r;
        in_.clear();
        if (!port_->Write("ATDT" + req_.number + "\r", link)) return ERROR_DISCONNECTION;
        // Until its result comes the dial goes on in the modem: the take-down ends it.
        dialPending_ = true;
        std::string line;
        r = WaitResult(link, kDialResults, std::size(kDialResults), settings_.answerTimeoutMs,
                       ERROR_NO_ANSWER, &line);
        if (!line.empty()) dialPending_ = false;
        if (r != 0) return r;
        callUp_ = true;
        unsigned long rate = std::strtoul(line.c_str() + 7, nullptr, 10);
        link.bps = static_cast<DWORD>(rate ? rate : 460800);
        link.rxBytes = 0;
        link.txBytes = 0;
        link.State(RASCS_DeviceConnected);
        link.State(RASCS_AllDevicesConnected);

        link.State(RASCS_Authenticate);
        static constexpr Result kAuth[] = {{"AUTH OK", 0},
                                           {"AUTH FAIL", ERROR_AUTHENTICATION_FAILURE},
                                           {"NO CARRIER", ERROR_DISCONNECTION}};
        if (!port_->Write("AUTH " + Hex(req_.user) + " " + Hex(req_.password) + "\n", link))
            return ERROR_DISCONNECTION;
        r = WaitResult(link, kAuth, 3, settings_.linkTimeoutMs, ERROR_PPP_TIMEOUT);
        if (r == ERROR_AUTHENTICATION_FAILURE) callUp_ = false; // the peer drops the line
        if (r != 0) return r;
        link.State(RASCS_AuthNotify);

        static constexpr Result kIpcp[] = {{"IPCP ", 0}, {"NO CARRIER", ERROR_DISCONNECTION}};
        if (!port_->Write("IPCP\n", link)) return ERROR_DISCONNECTION;
        r = WaitResult(link, kIpcp, 2, settings_.linkTimeoutMs, ERROR_PPP_TIMEOUT);
        if (r != 0) return r;
        link.State(RASCS_Authenticated);
        link.State(RASCS_Projected);
        link.State(RASCS_Connected);
        return 0;
    }

    // Carries the session until a hang-up, a dropped line or a silent peer.
    DWORD Session(Link& link) {
        Clock& clock = CurrentClock();
        std::uint64_t nextEcho = clock.NowMs() + settings_.keepAliveMs;
        int unanswered = 0;
        size_t skip = 0;
        while (!link.HangUpRequested()) {
            std::string chunk;
            if (!port_->Read(chunk)) {
                callUp_ = false;
                return ERROR_DISCONNECTION;
            }
            link.rxBytes += chunk.size();
            for (char c : chunk) {
                if (skip) {
                    --skip;
                    continue;
                }
                if (c != '\n' && c != '\r') {
                    if (frame_.size() < 256) frame_.push_back(c);
                    continue;
                }
                std::string f;
                f.swap(frame_);
                if (f.rfind("DATA ", 0) == 0) {
                    skip = std::strtoul(f.c_str() + 5, nullptr, 10);
                } else if (f.rfind("PULL ", 0) == 0) {
                    size_t n = std::min<size_t>(std::strtoul(f.c_str() + 5, nullptr, 10), 65536);
                    port_->Write("DATA " + std::to_string(n) + "\n" + std::string(n, 'y'), link);
                } else if (f == "ECHO-REPLY") {
                    unanswered = 0;
                } else if (f == "NO CARRIER") {
                    callUp_ = false;
                    return ERROR_DISCONNECTION;
                }
            }
            if (clock.NowMs() >= nextEcho) {
                if (unanswered >= settings_.keepAliveMisses) return ERROR_PPP_TIMEOUT;
                port_->Write("ECHO\n", link);
                ++unanswered;
                nextEcho = clock.NowMs() + settings_.keepAliveMs;
            }
            clock.SleepMs(kPollMs);
        }
        return 0;
    }

    // Ends what the dial left in the modem and checks that the line is free: a dial still
    // waiting for its answer is stopped by a character ("NO CARRIER"); a call is ended by
    // the escape back to command mode and "ATH". When the modem does not confirm, DTR is
    // dropped and, raised again, "ATH" must be answered "OK". Every step is bounded.
    void TakeDown(Link& link) {
        if (!callUp_ && !dialPending_) return;
        bool ended = false;
        if (dialPending_) ended = CancelDial(link);
        if (callUp_) ended = EndCall(link);
        if (!ended) DropLine(link);
        dialPending_ = false;
        callUp_ = false;
    }

    // Any character stops a dial in progress; true when the modem said so. An answer that
    // crossed the character leaves the call up (callUp_) for EndCall.
    bool CancelDial(Link& link) {
        in_.clear();
        static constexpr Result kEnd[] = {
            {"NO CARRIER", 0}, {"CONNECT", 0}, {"BUSY", 0}, {"NO ANSWER", 0}, {"NO DIALTONE", 0}};
        std::string line;
        const bool answered =
            port_->Write("\r", link) &&
            WaitNoAbort(link, kEnd, std::size(kEnd), settings_.linkTimeoutMs, &line) == 0;
        dialPending_ = false;
        if (answered && line.rfind("CONNECT", 0) == 0) {
            callUp_ = true;
            return false;
        }
        return answered;
    }

    // The escape back to command mode, then "ATH"; true when the modem confirmed.
    bool EndCall(Link& link) {
        Clock& clock = CurrentClock();
        port_->Write("TERM\n", link);
        clock.SleepMs(settings_.escapeGuardMs);
        in_.clear();
        static constexpr Result kOk[] = {{"OK", 0}, {"NO CARRIER", 0}};
        bool back = port_->Write("+++", link);
        clock.SleepMs(settings_.escapeGuardMs);
        // Wait as a dial does: a hang-up request must not cut this wait short.
        back = back && WaitNoAbort(link, kOk, 2, settings_.linkTimeoutMs) == 0;
        if (back) {
            in_.clear();
            back = port_->Write("ATH\r", link) &&
                   WaitNoAbort(link, kOk, 2, settings_.linkTimeoutMs) == 0;
        }
        callUp_ = false;
        return back;
    }

    // Drops DTR (the modem ends any call or dial), raises it again and checks with "ATH".
    bool DropLine(Link& link) {
        port_->DropDtr();
        CurrentClock().SleepMs(settings_.escapeGuardMs);
        port_->RaiseDtr();
        in_.clear();
        static constexpr Result kOk[] = {{"OK", 0}};
        return port_->Write("ATH\r", link) &&
               WaitNoAbort(link, kOk, 1, settings_.linkTimeoutMs) == 0;
    }

    DWORD WaitNoAbort(Link& link, const Result* results, size_t n, DWORD timeoutMs,
                      std::string* matched = nullptr) {
        Clock& clock = CurrentClock();
        const std::uint64_t end = clock.NowMs() + timeoutMs;
        (void)link;
        while (true) {
            if (!port_->Read(in_)) return ERROR_DISCONNECTION;
            size_t eol;
            while ((eol = in_.find_first_of("\r\n")) != std::string::npos) {
                std::string line = in_.substr(0, eol);
                in_.erase(0, eol + 1);
                for (size_t i = 0; i < n; ++i)
                    if (line.rfind(results[i].text, 0) == 0) {
                        if (matched) *matched = line;
                        return results[i].error;
                    }
            }
            if (clock.NowMs() >= end) return ERROR_HARDWARE_FAILURE;
            clock.SleepMs(kPollMs);
        }
    }

    DialRequest req_;
    RasSettings settings_;
    Port* port_ = nullptr;
    std::string in_;
    std::string frame_;
    bool callUp_ = false;
    bool dialPending_ = false;
};

} // namespace

std::unique_ptr<Backend> MakePortBackend(DialRequest req) {
    return std::make_unique<PortBackend>(std::move(req));
}

} // namespace plat::ras

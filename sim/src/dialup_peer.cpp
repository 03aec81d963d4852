/*
 * Plays the far end of a dial-up call for the simulated modem: it answers the dial, reads
 * newline-ended text frames from the host and sends scripted replies. Connected resets the
 * per-call state, HostData cuts the bytes into lines and Frame acts on each; an IPCP frame starts
 * a session whose timer sends traffic until the call ends. One mutex guards the state and is
 * released before frames or a carrier drop go to the modem. The generation number changes at each
 * connect and hang-up, so a callback left from an earlier call sees a different number and does
 * nothing.
 */
#include "sim/dialup_peer.h"

#include "plat/clock.h"

#include <cstdlib>

namespace sim {

namespace {

constexpr unsigned kTickMs = 100;

// Reads two hex digits per byte and ignores an odd last digit: "414" gives "A". A pair such as
// "zz" gives a zero byte.
std::string Unhex(const std::string& s) {
    std::string out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<char>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

// The count covers the payload alone, and no newline follows it: 3 gives "DATA 3", a newline and
// "xxx".
std::string DataFrame(size_t n) {
    return "DATA " + std::to_string(n) + "\n" + std::string(n, 'x');
}

} // namespace

std::shared_ptr<DialupPeer> DialupPeer::Attach(SimulatedModem& modem, DialupScenario s) {
    // A shared_ptr must own the object before a timer is set; otherwise weak_from_this would be
    // empty and the callbacks would do nothing.
    std::shared_ptr<DialupPeer> p(new DialupPeer(modem, std::move(s)));
    modem.SetDialPeer(p);
    return p;
}

DialupPeer::DialupPeer(SimulatedModem& modem, DialupScenario s) : modem_(modem), s_(std::move(s)) {}

DialupPeer::~DialupPeer() {
    // This cancels just the session tick. Delayed replies hold a weak pointer and end quietly once
    // the object is gone.
    if (timer_ >= 0) plat::CurrentClock().Cancel(timer_);
}

// The change runs with mu_ held, so it must not call methods of this object that lock it again.
void DialupPeer::Configure(const std::function<void(DialupScenario&)>& change) {
    std::lock_guard<std::mutex> g(mu_);
    change(s_);
}

std::vector<std::string> DialupPeer::DialledNumbers() const {
    std::lock_guard<std::mutex> g(mu_);
    return dialled_;
}
std::string DialupPeer::LastUser() const {
    std::lock_guard<std::mutex> g(mu_);
    return lastUser_;
}
std::vector<std::string> DialupPeer::FramesFromHost() const {
    std::lock_guard<std::mutex> g(mu_);
    return frames_;
}
std::uint64_t DialupPeer::BytesToHost() const {
    std::lock_guard<std::mutex> g(mu_);
    return toHost_;
}
std::uint64_t DialupPeer::BytesFromHost() const {
    std::lock_guard<std::mutex> g(mu_);
    return fromHost_;
}
bool DialupPeer::InSession() const {
    std::lock_guard<std::mutex> g(mu_);
    return session_;
}
int DialupPeer::Calls() const {
    std::lock_guard<std::mutex> g(mu_);
    return calls_;
}

void DialupPeer::HangUpFromNetwork() {
    modem_.DropCarrier();
}

DialPeer::Answer DialupPeer::Dial(const std::string& number) {
    std::lock_guard<std::mutex> g(mu_);
    dialled_.push_back(number);
    return {s_.answer, s_.answerDelayMs};
}

void DialupPeer::Connected() {
    std::lock_guard<std::mutex> g(mu_);
    ++generation_;
    connected_ = true;
    session_ = false;
    // Half a line or an unfinished payload from the last call would otherwise swallow the start of
    // this one.
    lineBuf_.clear();
    skip_ = 0;
    ++calls_;
}

void DialupPeer::HungUp() {
    std::lock_guard<std::mutex> g(mu_);
    ++generation_;
    connected_ = false;
    session_ = false;
}

unsigned DialupPeer::EscapeDelayMs() {
    std::lock_guard<std::mutex> g(mu_);
    return s_.escapeDelayMs;
}

// The caller holds mu_. A limit of 0 means none; with 5000 the peer answers at 4999 ms of the
// session and is mute from 5000 ms on.
bool DialupPeer::Answering() const {
    if (s_.silent) return false;
    if (session_ && s_.stopAnsweringAfterMs &&
        plat::CurrentClock().NowMs() - sessionStartMs_ >= s_.stopAnsweringAfterMs)
        return false;
    return true;
}

void DialupPeer::HostData(std::string_view bytes) {
    // Lines are gathered under the lock and handled after it, because Frame takes the same mutex.
    std::vector<std::string> lines;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (!connected_) return;
        fromHost_ += bytes.size();
        for (char c : bytes) {
            // Payload is counted but not kept, and the rest of the count carries over to the next
            // call: "DATA 3", a newline, then "abcECHO" and a newline yield the lines "DATA 3" and
            // "ECHO".
            if (skip_) {
                --skip_;
                continue;
            }
            if (c == '\r') continue;
            if (c == '\n') {
                lines.push_back(lineBuf_);
                if (lineBuf_.rfind("DATA ", 0) == 0)
                    skip_ = std::strtoul(lineBuf_.c_str() + 5, nullptr, 10);
                lineBuf_.clear();
            } else if (lineBuf_.size() < 1024) {
                // Characters beyond 1024 are dropped; the shortened line still ends at its
                // newline.
                lineBuf_.push_back(c);
            }
        }
    }
    for (const auto& l : lines)
        Frame(l);
}

void DialupPeer::Frame(const std::string& line) {
    std::string reply;
    bool drop = false, later = false, startSession = false;
    {
        std::lock_guard<std::mutex> g(mu_);
        // Frames are recorded even while the peer is mute. DATA headers are left out, and AUTH is
        // stored without its arguments.
        if (line.rfind("DATA ", 0) != 0)
            frames_.push_back(line.rfind("AUTH ", 0) == 0 ? "AUTH" : line);
        if (!Answering()) return;
        if (line.rfind("AUTH ", 0) == 0) {
            // In "AUTH 6869 x" the second space is at 9, so four characters from 5 are decoded and
            // the user is "hi". Without a second space the rest of the line is used.
            auto sp = line.find(' ', 5);
            lastUser_ = Unhex(line.substr(5, sp == std::string::npos ? std::string::npos : sp - 5));
            reply = s_.authAccepted ? "AUTH OK\n" : "AUTH FAIL\n";
            drop = !s_.authAccepted;
            later = true;
        } else if (line == "IPCP") {
            reply = "IPCP " + s_.ipAddress + "\n";
            later = true;
            startSession = true;
        } else if (line == "ECHO") {
            reply = "ECHO-REPLY\n";
        } else if (line == "TERM") {
            reply = "TERM-ACK\n";
        }
        if (later && s_.linkDelayMs) {
            std::weak_ptr<DialupPeer> weak = weak_from_this();
            std::uint64_t gen = generation_;
            plat::CurrentClock().Schedule(s_.linkDelayMs, [weak, gen, reply, drop, startSession] {
                auto self = weak.lock();
                if (!self) return;
                {
                    std::lock_guard<std::mutex> g(self->mu_);
                    // The call ended while the reply was waiting, so it is neither counted nor
                    // sent.
                    if (gen != self->generation_) return;
                    self->toHost_ += reply.size();
                    if (startSession) self->StartSession();
                }
                // The modem asks this peer for EscapeDelayMs while holding its own lock, so
                // calling the modem with mu_ held could deadlock.
                self->modem_.SendData(reply);
                // The reply goes first, so the host gets AUTH FAIL ahead of NO CARRIER.
                if (drop) self->modem_.DropCarrier();
            });
            return;
        }
        toHost_ += reply.size();
        if (startSession) StartSession();
    }
    if (!reply.empty()) modem_.SendData(reply);
    if (drop) modem_.DropCarrier();
}

// The caller holds mu_. A repeated IPCP is still answered but neither restarts the session time
// nor adds a second timer.
void DialupPeer::StartSession() {
    if (session_) return;
    session_ = true;
    sessionStartMs_ = plat::CurrentClock().NowMs();
    std::weak_ptr<DialupPeer> weak = weak_from_this();
    std::uint64_t gen = generation_;
    timer_ = plat::CurrentClock().Schedule(kTickMs, [weak, gen] {
        if (auto self = weak.lock()) self->Tick(gen);
    });
}

void DialupPeer::Tick(std::uint64_t gen) {
    std::string out;
    {
        std::lock_guard<std::mutex> g(mu_);
        // This timer has fired, so the destructor has nothing to cancel unless a new one is set
        // below.
        timer_ = -1;
        if (gen != generation_ || !session_) return;
        if (Answering()) {
            // One tick's share of the rate, rounded down: 1000 bytes per second gives 100, while 9
            // gives 0 and no frame.
            size_t rx = s_.rxBytesPerSecond * kTickMs / 1000;
            size_t tx = s_.txBytesPerSecond * kTickMs / 1000;
            if (rx) out += DataFrame(rx);
            if (tx) out += "PULL " + std::to_string(tx) + "\n";
            toHost_ += out.size();
        }
        // The tick goes on while the peer is mute, so traffic resumes if Configure lets it answer
        // again.
        std::weak_ptr<DialupPeer> weak = weak_from_this();
        timer_ = plat::CurrentClock().Schedule(kTickMs, [weak, gen] {
            if (auto self = weak.lock()) self->Tick(gen);
        });
    }
    if (!out.empty()) modem_.SendData(out);
}

} // namespace sim

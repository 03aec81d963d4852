// The simulated modem's scenarios and its face to the host and to tests; the commands are
// answered in simulated_modem_<family>.cpp.
#include "sim/src/simulated_modem_impl.h"

#include "plat/clock.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace sim {

// Puts the text on a line of its own before the final result; TextReply adds no line end between
// the two.
std::string Info(const std::string& info) {
    return "\r\n" + info + "\r\n" + kOk;
}

std::string TextReply(const std::string& info) {
    return "\r\n" + info + kOk;
}

// The text comes last and is not quoted, so commas and line breaks in it pass through, as in the
// third default message. A reader must split at the first five commas only.
std::string MessageFields(int index, const CardMessage& m) {
    return std::to_string(index) + "," + m.stamp + "," + m.number + "," + std::to_string(m.tid) +
           "," + std::to_string(m.priority) + "," + m.text;
}

ModemScenario ModemScenario::Default() {
    ModemScenario s;
    s.store = {
        {"20261201093000", "01098765432", 4098, 1, "See you at the station.", true, false},
        {"20261203181500", "0212345678", 4098, 2, "\xc8\xb8\xc0\xc7 3\xbd\xc3", true, false},
        {"20261205074510", "+821055501234", 4098, 1, "Line one\nline two, with a comma", true,
         false},
    };
    s.phoneBook[0] = PhoneBookEntry{"Kim Minsu", "01011112222"};
    s.phoneBook[1] = PhoneBookEntry{"\xb1\xe8\xc3\xb6\xbc\xf6", "0215551234"};
    // Indexes 2 and 3 are left out on purpose of the sequence, so the book has a gap for readers
    // to step over.
    s.phoneBook[4] = PhoneBookEntry{"Office", "+82215550000"};
    return s;
}

// The default card and store, with a 2 s ready delay and a 90 s period for incoming messages.
ModemScenario ModemScenario::Interactive() {
    ModemScenario s = Default();
    s.readyDelayMs = 2000;
    s.periodicIncomingMs = 90000;
    return s;
}

SimulatedModem::SimulatedModem() : SimulatedModem(ModemScenario::Default()) {}

SimulatedModem::SimulatedModem(ModemScenario scenario) : impl_(std::make_shared<Impl>()) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->s = std::move(scenario);
    impl_->powerOnMs = plat::CurrentClock().NowMs();
    impl_->RestartPeriodic();
}

// Shuts down in order: mark the state as gone, cancel the timers, then wait for output in
// progress. The state itself may live a little longer if a Link call holds it, and the gone flag
// makes such a call do nothing.
SimulatedModem::~SimulatedModem() {
    std::vector<int> timers;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->gone = true;
        impl_->unplugHandler = nullptr;
        ++impl_->generation;
        timers = impl_->TakeTimers();
    }
    // Cancelled with mu released, so a callback that needs mu can finish.
    Impl::CancelTimers(timers);
    std::unique_lock<std::mutex> g(impl_->outMu);
    // With the queue empty, a thread that is draining has nothing more to take. The wait below
    // skips the case where this destructor runs on the draining thread, which would otherwise wait
    // for itself.
    impl_->outQueue.clear();
    impl_->outCv.wait(
        g, [&] { return !impl_->draining || impl_->drainer == std::this_thread::get_id(); });
    impl_->sink = nullptr;
}

void SimulatedModem::HostWrite(std::string_view bytes) {
    HostWriteTo(*impl_, bytes);
}

// Decides under mu and acts after releasing it: first queued output goes out, then the dial peer
// gets its data, and last the unplug handler runs. Both the modem and its Links come through here.
void SimulatedModem::HostWriteTo(Impl& m, std::string_view bytes) {
    bool unplugged = false;
    std::vector<int> timers;
    std::function<void()> handler;
    std::shared_ptr<DialPeer> peer;
    {
        std::lock_guard<std::mutex> g(m.mu);
        if (!m.plugged || m.gone) return;
        // Recorded ahead of the checks below, so the record also holds bytes that are muted,
        // dropped or sent as call data.
        m.received.append(bytes);
        if (m.silent) {
            // Mute: command lines are recorded, nothing else happens.
            if (!m.dataMode)
                for (const auto& line : m.lines.Feed(bytes))
                    m.commands.push_back(line);
            return;
        }
        if (m.dialPending && !bytes.empty()) {
            // Any character ends a dial in progress; that character itself is dropped.
            m.AbortDial();
            m.lines.Reset();
            m.Enqueue("\r\nNO CARRIER\r\n");
            // The rest is still read as a command: "ATH" sent during a dial leaves "TH".
            bytes.remove_prefix(1);
        }
        // Sampled before the escape clears dataMode, so that "+++" is not fed to the command
        // parser as well.
        const bool data = m.dataMode;
        if (data) {
            // The escape must be a whole write. "a+++", or three writes of "+", go to the peer as
            // data.
            if (bytes == "+++") {
                // The escape: back to command mode, the call stays up.
                m.dataMode = false;
                m.lines.Reset();
                m.SendReply({kOk, {}}, m.dialPeer ? m.dialPeer->EscapeDelayMs() : 0);
            } else {
                // Copied so the peer stays alive and can be called after mu is released; its
                // answers come back through SendData, which locks mu.
                peer = m.dialPeer;
            }
        }
        for (const auto& line : data ? std::vector<std::string>() : m.lines.Feed(bytes)) {
            // True means the command takes the modem away, so lines after it in the same write are
            // dropped.
            if (m.HandleLine(line)) {
                unplugged = true;
                break;
            }
        }
        if (unplugged) {
            timers = m.GoAway(false); // the echo already queued still goes out
            handler = m.unplugHandler;
        }
    }
    // Output goes before the unplug handler, since a face drops bytes once its line has hung up.
    m.Drain();
    if (peer) peer->HostData(bytes);
    if (unplugged) {
        Impl::CancelTimers(timers);
        if (handler) handler();
    }
    // A command handled above may have been the one that a planned cut was waiting for.
    m.UnplugIfCut();
}

void SimulatedModem::SetOutputSink(std::function<void(std::string_view)> sink) {
    SetSinkOf(*impl_, std::move(sink));
}

void SimulatedModem::SetSinkOf(Impl& m, std::function<void(std::string_view)> sink) {
    std::unique_lock<std::mutex> g(m.outMu);
    // Once this returns, the old sink is no longer running on another thread, so its owner may be
    // destroyed. A sink that replaces itself runs on the draining thread and must not wait for
    // itself.
    m.outCv.wait(g, [&] { return !m.draining || m.drainer == std::this_thread::get_id(); });
    m.sink = std::move(sink);
}

void SimulatedModem::SetCardChangeHandler(std::function<void(const ModemScenario&)> handler) {
    // Lock order: keepMu before mu. The current state is stored together with the handler, so no
    // change can slip in between.
    std::lock_guard<std::mutex> k(impl_->keepMu);
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->keepHandler = std::move(handler);
    impl_->kept = impl_->s;
}

void SimulatedModem::SetUnplugHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->unplugHandler = std::move(handler);
}

// A Link does not keep the modem alive; its calls do nothing once the modem is gone.
SimulatedModem::Link SimulatedModem::GetLink() const {
    Link l;
    l.impl_ = impl_;
    return l;
}

// The modem's state while it lives, else null (a modem that is gone takes nothing new).
std::shared_ptr<SimulatedModem::Impl> SimulatedModem::Link::Live() const {
    auto m = impl_.lock();
    if (!m) return nullptr;
    std::lock_guard<std::mutex> g(m->mu);
    return m->gone ? nullptr : m;
}

void SimulatedModem::Link::HostWrite(std::string_view bytes) const {
    if (auto m = impl_.lock()) HostWriteTo(*m, bytes); // checks `gone` under the state lock
}

void SimulatedModem::Link::SetOutputSink(std::function<void(std::string_view)> sink) const {
    if (auto m = Live()) SetSinkOf(*m, std::move(sink));
}

void SimulatedModem::Link::SetDtr(bool on) const {
    if (auto m = impl_.lock()) SetDtrOf(*m, on); // checks `gone` under the state lock
}

void SimulatedModem::Link::SetUnplugHandler(std::function<void()> handler) const {
    auto m = impl_.lock();
    if (!m) return;
    std::lock_guard<std::mutex> g(m->mu);
    // Checked and stored under one lock, so a handler cannot be set after the destructor has
    // cleared it.
    if (!m->gone) m->unplugHandler = std::move(handler);
}

void SimulatedModem::Unplug() {
    std::vector<int> timers;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        // A second Unplug returns here and does not call the handler again.
        if (!impl_->plugged) return;
        timers = impl_->GoAway(true);
        handler = impl_->unplugHandler;
    }
    Impl::CancelTimers(timers);
    // Called without mu: the handler may take a face's lock, and a face calls Plugged while it
    // holds that lock.
    if (handler) handler();
}

// Starts a fresh power-on and does nothing if already plugged. Echo, PIN entry, reports and a
// planned cut are reset, while the message store, the fault rules and the records stay.
void SimulatedModem::Plug() {
    std::lock_guard<std::mutex> g(impl_->mu);
    if (impl_->plugged) return;
    auto& m = *impl_;
    m.plugged = true;
    ++m.generation;
    m.s.echo = false;
    m.s.pinVerified = false;
    m.silent = false;
    m.cutAt.reset();
    m.cutUnplugDue = false;
    m.newMsgReports = false;
    m.storeLocked = false;
    m.pingPeriodMs = 0;
    m.lines.Reset();
    m.powerOnMs = plat::CurrentClock().NowMs();
    m.RestartPeriodic();
}

bool SimulatedModem::Plugged() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->plugged;
}

ModemScenario SimulatedModem::State() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->s;
}

// Goes through Configure, so a new period takes effect and card changes are reported.
void SimulatedModem::SetScenario(ModemScenario scenario) {
    Configure([&](ModemScenario& s) { s = std::move(scenario); });
}

// The change runs with mu held, so it must not call the modem's own methods.
void SimulatedModem::Configure(const std::function<void(ModemScenario&)>& change) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        unsigned periodic = impl_->s.periodicIncomingMs;
        change(impl_->s);
        // Restarted only when the period itself changed; otherwise each small change would put off
        // the next incoming message.
        if (impl_->s.periodicIncomingMs != periodic && impl_->plugged) impl_->RestartPeriodic();
    }
    impl_->ReportCardChange();
}

void SimulatedModem::SetSignalDbm(int dbm) {
    Configure([&](ModemScenario& s) { s.signalDbm = dbm; });
}

void SimulatedModem::SetCardPresent(bool present) {
    Configure([&](ModemScenario& s) { s.cardPresent = present; });
}

void SimulatedModem::SetPin(std::string pin, bool enabled) {
    Configure([&](ModemScenario& s) {
        s.pin = std::move(pin);
        s.pinEnabled = enabled;
    });
}

void SimulatedModem::SetMoack(int cause, unsigned delayMs) {
    Configure([&](ModemScenario& s) {
        s.moackCause = cause;
        s.moackDelayMs = delayMs;
        // Setting a cause also turns the report on; use Configure to turn it off.
        s.moackEnabled = true;
    });
}

void SimulatedModem::AddFault(FaultRule rule) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->faults.push_back(std::move(rule));
}

// Also lifts a mute already in force and a cut not yet reached, but does not plug the modem back
// in.
void SimulatedModem::ClearFaults() {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->faults.clear();
    impl_->cutAt.reset();
    impl_->silent = false;
}

void SimulatedModem::CutAfter(size_t exchanges, FaultKind kind) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        // Kinds other than Unplug are treated as NoReply.
        impl_->cutKind = kind == FaultKind::Unplug ? FaultKind::Unplug : FaultKind::NoReply;
        impl_->cutSeen = 0;
        impl_->cutAt = exchanges;
        // The cut normally waits for the count; 0 means now. UnplugIfCut then runs without mu.
        if (exchanges == 0) impl_->Cut();
    }
    impl_->UnplugIfCut();
}

void SimulatedModem::ArriveAfter(size_t exchanges, std::string text) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        // 0 delivers at once. Otherwise the text waits for the count, and a second call replaces a
        // text that is still waiting.
        if (exchanges == 0) {
            impl_->Deliver(kArrivalNumber, text, {}, 4098, 1);
        } else {
            impl_->arriveAt = exchanges;
            impl_->arrival = std::move(text);
        }
    }
    impl_->Drain();
}

void SimulatedModem::HoldOutput() {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->held = true;
}

void SimulatedModem::ReleaseOutput() {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        auto& m = *impl_;
        m.held = false;
        // What was held goes out as one block, ahead of anything queued later. If the modem was
        // unplugged meanwhile, it is discarded.
        if (m.plugged && !m.heldBytes.empty()) {
            // Lock order: mu before outMu.
            std::lock_guard<std::mutex> og(m.outMu);
            m.outQueue.push_back(std::move(m.heldBytes));
        }
        m.heldBytes.clear();
    }
    impl_->Drain();
}

void SimulatedModem::SetDialPeer(std::shared_ptr<DialPeer> peer) {
    std::lock_guard<std::mutex> g(impl_->mu);
    // A call or dial in progress belongs to the old peer, so both end before the pointer changes.
    impl_->EndCall();
    impl_->AbortDial();
    impl_->dialPeer = std::move(peer);
}

bool SimulatedModem::InDataMode() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->dataMode;
}

// Stays true after the "+++" escape, when InDataMode is already false.
bool SimulatedModem::CallUp() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->callUp;
}

void SimulatedModem::SendData(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        // Peer data is dropped in command mode, so it cannot mix with command replies.
        if (!impl_->dataMode) return;
        impl_->Enqueue(std::string(bytes));
    }
    impl_->Drain();
}

void SimulatedModem::DropCarrier() {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        // Tests the call rather than data mode, so the carrier can also drop after an escape. A
        // repeated drop sends no second NO CARRIER.
        if (!impl_->callUp) return;
        impl_->EndCall();
        impl_->Enqueue("\r\nNO CARRIER\r\n");
    }
    impl_->Drain();
}

void SimulatedModem::SetDtr(bool on) {
    SetDtrOf(*impl_, on);
}

void SimulatedModem::SetDtrOf(Impl& m, bool on) {
    // Only lowering the line has an effect.
    if (on) return;
    {
        std::lock_guard<std::mutex> g(m.mu);
        if (!m.plugged || m.gone) return;
        // AbortDial stands first so that it runs in either case, and callUp must be read before
        // EndCall.
        const bool ended = m.AbortDial() || m.callUp;
        m.EndCall();
        m.dataMode = false;
        m.lines.Reset();
        if (ended) m.Enqueue("\r\nNO CARRIER\r\n");
    }
    m.Drain();
}

bool SimulatedModem::DialPending() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->dialPending;
}

// Unlike SendData, this does not ask for data mode, so tests can inject unsolicited lines.
void SimulatedModem::InjectOutput(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->Enqueue(std::string(bytes));
    }
    impl_->Drain();
}

void SimulatedModem::InjectMoack(int msgId, int cause) {
    // Message 7 with cause 0 gives "*KVT*MOACK:7,0".
    InjectOutput(TextReply("*KVT*MOACK:" + std::to_string(msgId) + "," + std::to_string(cause)));
}

int SimulatedModem::DeliverIncoming(const std::string& number, const std::string& text,
                                    std::string stamp, int tid, int priority) {
    int index;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        index = impl_->Deliver(number, text, std::move(stamp), tid, priority);
    }
    impl_->Drain();
    return index;
}

std::size_t SimulatedModem::HeldArrivals() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->heldArrivals.size();
}

std::string SimulatedModem::ReceivedBytes() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->received;
}

std::vector<std::string> SimulatedModem::Commands() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->commands;
}

std::string SimulatedModem::SentBytes() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->sent;
}

std::vector<SentMessage> SimulatedModem::SentMessages() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->sentMessages;
}

bool SimulatedModem::NewMsgReportsOn() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->newMsgReports;
}

bool SimulatedModem::StoreLocked() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->storeLocked;
}

unsigned SimulatedModem::PingPeriodMs() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->pingPeriodMs;
}

// Clears the records alone; the scenario, its message store and the fault rules stay as they are.
void SimulatedModem::ClearRecord() {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->received.clear();
    impl_->sent.clear();
    impl_->commands.clear();
    impl_->sentMessages.clear();
}

} // namespace sim

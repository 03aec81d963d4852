// The simulated modem's line: output to the host, timers, fault rules, cuts, and the
// handling of each command line.
#include "sim/src/simulated_modem_impl.h"

#include "plat/clock.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace sim {

bool SimulatedModem::Impl::SameCard(const ModemScenario& a, const ModemScenario& b) {
    auto msgs = [](const ModemScenario& x) {
        std::vector<std::tuple<std::string, std::string, int, int, std::string, bool>> v;
        for (const auto& m : x.store)
            v.emplace_back(m.stamp, m.number, m.tid, m.priority, m.text, m.isNew);
        return v;
    };
    auto book = [](const ModemScenario& x) {
        std::vector<std::optional<std::pair<std::string, std::string>>> v;
        for (const auto& e : x.phoneBook)
            v.push_back(e ? std::optional(std::pair(e->name, e->number)) : std::nullopt);
        return v;
    };
    return a.pinEnabled == b.pinEnabled && a.pin == b.pin && a.puk == b.puk &&
           a.pinRetries == b.pinRetries && a.pukRetries == b.pukRetries && msgs(a) == msgs(b) &&
           book(a) == book(b);
}

void SimulatedModem::Impl::ReportCardChange() {
    std::lock_guard<std::mutex> k(keepMu);
    if (!keepHandler) return;
    ModemScenario now;
    {
        std::lock_guard<std::mutex> g(mu);
        now = s;
    }
    if (SameCard(kept, now)) return;
    keepHandler(now);
    kept = std::move(now);
}

// Queues bytes for the host (state lock held).
void SimulatedModem::Impl::Enqueue(const std::string& bytes) {
    if (!plugged || silent || bytes.empty()) return;
    sent += bytes;
    if (held) {
        heldBytes += bytes;
        return;
    }
    std::lock_guard<std::mutex> g(outMu);
    if (s.outputChunk == 0) {
        outQueue.push_back(bytes);
    } else {
        for (size_t i = 0; i < bytes.size(); i += s.outputChunk)
            outQueue.push_back(bytes.substr(i, s.outputChunk));
    }
}

// Hands queued output to the sink (no state lock held). A call made while another
// thread delivers, or from inside the sink, leaves the work to that delivery.
void SimulatedModem::Impl::Drain() {
    std::unique_lock<std::mutex> g(outMu);
    if (draining) return;
    draining = true;
    drainer = std::this_thread::get_id();
    while (!outQueue.empty()) {
        std::string chunk = std::move(outQueue.front());
        outQueue.pop_front();
        auto out = sink;
        g.unlock();
        if (out) out(chunk);
        g.lock();
    }
    draining = false;
    drainer = {};
    outCv.notify_all();
    g.unlock();
    ReportCardChange();
}

// Runs fn under the state lock after delayMs, unless the modem was unplugged or
// replugged meanwhile (state lock held by the caller).
void SimulatedModem::Impl::After(unsigned delayMs, std::function<void()> fn) {
    if (delayMs == 0) {
        fn();
        return;
    }
    std::weak_ptr<Impl> weak = shared_from_this();
    std::uint64_t gen = generation;
    auto id = std::make_shared<int>(-1);
    int timer = plat::CurrentClock().Schedule(delayMs, [weak, gen, fn = std::move(fn), id] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard<std::mutex> g(self->mu);
            auto& t = self->timers;
            t.erase(std::remove(t.begin(), t.end(), *id), t.end());
            if (!self->plugged || self->generation != gen) return;
            fn();
        }
        self->Drain();
        self->UnplugIfCut();
    });
    *id = timer;
    timers.push_back(timer);
}

// Takes the pending timer ids (state lock held); cancel them after unlocking.
std::vector<int> SimulatedModem::Impl::TakeTimers() {
    std::vector<int> t;
    t.swap(timers);
    return t;
}

void SimulatedModem::Impl::CancelTimers(const std::vector<int>& ids) {
    for (int id : ids)
        plat::CurrentClock().Cancel(id);
}

// Finds and uses up the fault rule for a command name.
std::optional<FaultRule> SimulatedModem::Impl::TakeFault(const std::string& name) {
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->command != name) continue;
        FaultRule rule = *it;
        if (it->times > 0 && --it->times == 0) faults.erase(it);
        return rule;
    }
    return std::nullopt;
}

void SimulatedModem::Impl::SendReply(Reply reply, unsigned delayMs) {
    if (delayMs == 0) {
        Enqueue(reply.text);
        if (reply.after) reply.after();
        ReplyWentOut();
        return;
    }
    After(delayMs, [this, reply = std::move(reply)] {
        Enqueue(reply.text);
        if (reply.after) reply.after();
        ReplyWentOut();
    });
}

// Makes the cut (state lock held): mute now, or an unplug due once the lock is let go.
void SimulatedModem::Impl::Cut() {
    cutAt.reset();
    if (cutKind == FaultKind::Unplug)
        cutUnplugDue = true;
    else
        silent = true;
}

// A reply went out: the line is cut once the reply to the last command before the cut
// is out (state lock held).
void SimulatedModem::Impl::ReplyWentOut() {
    if (cutAt && cutSeen >= *cutAt) Cut();
}

// Counts a command line toward a cut; true when the line is to be ignored (state lock
// held). A command after the last one before the cut makes the cut, answered or not.
bool SimulatedModem::Impl::CutsLine() {
    if (silent) return true;
    if (!cutAt) return false;
    if (++cutSeen <= *cutAt) return false;
    Cut();
    return true;
}

// Unplugs when a cut came due (no state lock held).
void SimulatedModem::Impl::UnplugIfCut() {
    std::vector<int> t;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(mu);
        if (!cutUnplugDue) return;
        cutUnplugDue = false;
        if (!plugged || gone) return;
        t = GoAway(false);
        handler = unplugHandler;
    }
    Drain();
    CancelTimers(t);
    if (handler) handler();
}

void SimulatedModem::Impl::SendSplit(Reply reply, size_t chunk, unsigned delayMs) {
    if (chunk == 0) chunk = 1;
    const std::string text = reply.text;
    for (size_t i = 0; i < text.size(); i += chunk) {
        std::string piece = text.substr(i, chunk);
        bool last = i + chunk >= text.size();
        auto emit = [this, piece, last, after = last ? reply.after : nullptr] {
            // Pieces are queued one by one so that each one reaches the sink alone.
            Enqueue(piece);
            if (after) after();
            if (last) ReplyWentOut();
        };
        if (delayMs == 0)
            emit();
        else
            After(static_cast<unsigned>(delayMs * (i / chunk + 1)), emit);
    }
}

// Handles one command line; returns true when the modem unplugged itself.
bool SimulatedModem::Impl::HandleLine(const std::string& line) {
    commands.push_back(line);
    if (CutsLine()) return false;
    const bool arrive = arrival && arriveAt && --*arriveAt == 0;
    if (arrive) arriveAt.reset();
    if (HandleCallLine(line)) return false;
    auto cmd = ParseCommandLine(line);
    auto fault = cmd ? TakeFault(cmd->name) : std::nullopt;
    if (s.echo) Enqueue(line + "\r\n");
    if (!cmd) {
        SendReply({kError, {}}, s.replyDelayMs);
        return false;
    }
    if (!fault) {
        Reply r = Execute(*cmd);
        if (arrive) {
            r.after = [this, before = std::move(r.after), text = std::move(*arrival)] {
                if (before) before();
                Deliver(kArrivalNumber, text, {}, 4098, 1);
            };
            arrival.reset();
        }
        SendReply(std::move(r), s.replyDelayMs);
        return false;
    }
    switch (fault->kind) {
    case FaultKind::NoReply:
        return false;
    case FaultKind::Error:
        SendReply({kError, {}}, s.replyDelayMs);
        return false;
    case FaultKind::Custom:
        SendReply({fault->reply, {}}, s.replyDelayMs);
        return false;
    case FaultKind::Late:
        SendReply(Execute(*cmd), s.replyDelayMs + fault->delayMs);
        return false;
    case FaultKind::Split:
        SendSplit(Execute(*cmd), fault->chunk, fault->delayMs);
        return false;
    case FaultKind::Unplug:
        return true;
    }
    return false;
}

// Unplugs (state lock held); returns the timers to cancel.
std::vector<int> SimulatedModem::Impl::GoAway(bool dropQueued) {
    EndCall();
    AbortDial();
    plugged = false;
    ++generation;
    newMsgReports = false;
    pingPeriodMs = 0;
    storeLocked = false;
    heldBytes.clear();
    lines.Reset();
    if (dropQueued) {
        std::lock_guard<std::mutex> g(outMu);
        outQueue.clear();
    }
    return TakeTimers();
}

} // namespace sim

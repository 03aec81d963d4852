#include "sim/simulated_modem.h"
#include "sim/dialup_peer.h"

#include "sim/at_parse.h"

#include "plat/clock.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>

namespace sim {

namespace {

const char kOk[] = "\r\nOK\r\n";
const char kError[] = "\r\nERROR\r\n";

// "\r\n<info>\r\n\r\nOK\r\n": an information line and its final result.
std::string Info(const std::string& info) {
    return "\r\n" + info + "\r\n" + kOk;
}
// "\r\n<info>\r\nOK\r\n": a message read or report, text last, one line end before OK.
std::string TextReply(const std::string& info) {
    return "\r\n" + info + kOk;
}

std::string MessageFields(int index, const CardMessage& m) {
    return std::to_string(index) + "," + m.stamp + "," + m.number + "," + std::to_string(m.tid) +
           "," + std::to_string(m.priority) + "," + m.text;
}

bool IsPinCode(const std::string& code) {
    return IsDigits(code) && code.size() >= 4 && code.size() <= 8;
}

std::string WallClockStamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

struct SampleMessage {
    const char* number;
    const char* text;
};
const SampleMessage kSamples[] = {
    {"01098765432", "Are you coming tonight?"},
    {"0212345678", "\xbe\xc8\xb3\xe7\xc7\xcf\xbc\xbc\xbf\xe4 \xb9\xae\xc0\xda"},
    {"+821055501234", "Meeting moved to 3pm, room 4."},
};

} // namespace

ModemScenario ModemScenario::Default() {
    ModemScenario s;
    s.store = {
        {"20261201093000", "01098765432", 4098, 1, "See you at the station.", false, false},
        {"20261203181500", "0212345678", 4098, 2, "\xc8\xb8\xc0\xc7 3\xbd\xc3", false, false},
        {"20261205074510", "+821055501234", 4098, 1, "Line one\nline two, with a comma", false,
         false},
    };
    s.phoneBook[0] = PhoneBookEntry{"Kim Minsu", "01011112222"};
    s.phoneBook[1] = PhoneBookEntry{"\xb1\xe8\xc3\xb6\xbc\xf6", "0215551234"};
    s.phoneBook[4] = PhoneBookEntry{"Office", "+82215550000"};
    return s;
}

ModemScenario ModemScenario::Interactive() {
    ModemScenario s = Default();
    s.readyDelayMs = 2000;
    s.periodicIncomingMs = 90000;
    return s;
}

// What a command answers, and what happens once that answer is out.
struct Reply {
    std::string text;
    std::function<void()> after; // runs under the state lock when the reply went out
};

struct SimulatedModem::Impl : std::enable_shared_from_this<Impl> {
    mutable std::mutex mu; // the state; taken before outMu
    ModemScenario s;
    bool plugged = true;
    std::uint64_t powerOnMs = 0;
    std::uint64_t generation = 0; // bumped by unplug/plug: older timers do nothing
    std::uint64_t pingGeneration = 0;
    std::uint64_t periodicGeneration = 0;
    bool newMsgReports = false;
    bool storeLocked = false;
    unsigned pingPeriodMs = 0;
    size_t sampleNext = 0;
    std::vector<int> timers;
    LineAssembler lines;
    std::vector<FaultRule> faults;
    std::string received, sent;
    std::vector<std::string> commands;
    std::vector<SentMessage> sentMessages;
    bool held = false;
    std::string heldBytes;
    std::function<void()> unplugHandler;
    bool gone = false; // the SimulatedModem object is destroyed; links do nothing
    std::shared_ptr<DialPeer> dialPeer;
    bool callUp = false;   // a data call is up
    bool dataMode = false; // host bytes are data for the peer
    // A cut of the line (CutAfter): after cutAt more command lines have been answered the
    // modem goes silent or away.
    std::optional<size_t> cutAt;
    size_t cutSeen = 0;
    FaultKind cutKind = FaultKind::NoReply;
    bool silent = false;              // a cut made it mute: it ignores the host and sends nothing
    bool cutUnplugDue = false;        // a cut to unplug came due under the state lock
    bool dialPending = false;         // "ATD" waits for the peer's answer
    std::uint64_t dialGeneration = 0; // bumped when a pending dial ends early

    // Output queue, delivered in order by one thread at a time.
    std::mutex outMu;
    std::condition_variable outCv;
    std::deque<std::string> outQueue;
    bool draining = false;
    std::thread::id drainer;
    std::function<void(std::string_view)> sink;

    // The card's kept state, reported after changes (keepMu is taken before mu).
    std::mutex keepMu;
    std::function<void(const ModemScenario&)> keepHandler;
    ModemScenario kept;

    static bool SameCard(const ModemScenario& a, const ModemScenario& b) {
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
    void ReportCardChange() {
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

    // ---- output ---------------------------------------------------------------

    // Queues bytes for the host (state lock held).
    void Enqueue(const std::string& bytes) {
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
    void Drain() {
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

    // ---- timers ---------------------------------------------------------------

    // Runs fn under the state lock after delayMs, unless the modem was unplugged or
    // replugged meanwhile (state lock held by the caller).
    void After(unsigned delayMs, std::function<void()> fn) {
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
    std::vector<int> TakeTimers() {
        std::vector<int> t;
        t.swap(timers);
        return t;
    }
    static void CancelTimers(const std::vector<int>& ids) {
        for (int id : ids)
            plat::CurrentClock().Cancel(id);
    }

    void SchedulePing() {
        if (pingPeriodMs == 0) return;
        std::uint64_t gen = pingGeneration;
        After(pingPeriodMs, [this, gen] {
            if (gen != pingGeneration) return;
            Enqueue(TextReply("*KVT*PONG"));
            SchedulePing();
        });
    }

    void SchedulePeriodicIncoming() {
        if (s.periodicIncomingMs == 0) return;
        std::uint64_t gen = periodicGeneration;
        After(s.periodicIncomingMs, [this, gen] {
            if (gen != periodicGeneration) return;
            const SampleMessage& m = kSamples[sampleNext++ % std::size(kSamples)];
            Deliver(m.number, m.text, {}, 4098, 1);
            SchedulePeriodicIncoming();
        });
    }

    void RestartPeriodic() {
        ++periodicGeneration;
        SchedulePeriodicIncoming();
    }

    // ---- card -----------------------------------------------------------------

    bool CardReady() const {
        if (!s.cardPresent) return false;
        if (s.pinEnabled && !s.pinVerified) return false;
        return plat::CurrentClock().NowMs() - powerOnMs >= s.readyDelayMs;
    }

    // A wrong code costs one try; a right one restores the tries.
    bool CheckPin(const std::string& code) {
        if (s.pinRetries <= 0) return false;
        if (code != s.pin) {
            --s.pinRetries;
            return false;
        }
        s.pinRetries = s.pinRetriesMax;
        s.pinVerified = true;
        return true;
    }

    // ---- store ----------------------------------------------------------------

    int StoreCount() const { return static_cast<int>(s.store.size()); }
    int NewCount() const {
        return static_cast<int>(std::count_if(s.store.begin(), s.store.end(),
                                              [](const CardMessage& m) { return m.isNew; }));
    }
    int FillPercent(int count) const {
        return s.storeCapacity > 0 ? count * 100 / s.storeCapacity : 100;
    }

    // Reports the fill level when the store became full or crossed the threshold.
    void MemCheck(int before) {
        int count = StoreCount();
        if (count >= s.storeCapacity)
            Enqueue(TextReply("*KVT*MEMCHECK:FULL"));
        else if (FillPercent(before) < s.memcheckPercent && FillPercent(count) >= s.memcheckPercent)
            Enqueue(TextReply("*KVT*MEMCHECK:" + std::to_string(FillPercent(count))));
    }

    int Deliver(const std::string& number, const std::string& text, std::string stamp, int tid,
                int priority) {
        if (!plugged || !s.cardPresent) return -1;
        if (StoreCount() >= s.storeCapacity) {
            Enqueue(TextReply("*KVT*MEMCHECK:FULL"));
            return -1;
        }
        int before = StoreCount();
        CardMessage m;
        m.stamp = stamp.empty() ? WallClockStamp() : std::move(stamp);
        m.number = number;
        m.tid = tid;
        m.priority = priority;
        m.text = text;
        m.isNew = true;
        m.reported = newMsgReports;
        s.store.push_back(m);
        int index = before;
        if (newMsgReports) Enqueue(TextReply("*KVT*NEWMSG:" + MessageFields(index, m)));
        MemCheck(before);
        return index;
    }

    // ---- commands -------------------------------------------------------------

    bool StoreUsable() const { return CardReady() && (!s.storeNeedsLock || storeLocked); }

    Reply Execute(const AtCommand& c) {
        const std::string& n = c.name;
        if (n == "AT") return {kOk, {}};
        if (n == "ATE") {
            if (c.args == "1")
                s.echo = true;
            else if (c.args == "0" || c.args.empty())
                s.echo = false;
            else
                return {kError, {}};
            return {kOk, {}};
        }
        if (n == "AT+CTA") return {c.op == '=' && ParseNumber(c.args) ? kOk : kError, {}};
        if (n == "AT+GMR") return {Info(s.gmrText), {}};
        if (n.rfind("AT*KVT*", 0) == 0) return ExecuteKvt(n.substr(7), c);
        if (n.rfind("AT*QX*", 0) == 0) return ExecuteQx(n.substr(6), c);
        return {kError, {}};
    }

    Reply ExecuteKvt(const std::string& n, const AtCommand& c) {
        auto fields = SplitFields(c.args);
        if (n == "LEVEL")
            return {Info("*KVT*LEVEL:" + std::to_string(s.levelField0) + "," +
                         std::to_string(s.signalDbm)),
                    {}};
        if (n == "NEWMSG") {
            if (c.op != '=' || fields.empty()) return {kError, {}};
            if (fields.size() == 1 && ParseNumber(fields[0]) == 0) {
                newMsgReports = false;
                return {kOk, {}};
            }
            newMsgReports = true;
            return {Info("*KVT*NEWMSG:" + c.args), {}};
        }
        if (n == "SETPING") {
            auto v = ParseNumber(c.args);
            if (c.op != '=' || !v || *v < 0) return {kError, {}};
            ++pingGeneration;
            pingPeriodMs = static_cast<unsigned>(*v) * s.pingUnitMs;
            return {kOk, [this] { SchedulePing(); }};
        }
        if (n == "DIAL") {
            if (!s.cardPresent) return {kError, {}};
            return {Info("*KVT*DIAL:" + s.ownNumber), {}};
        }
        if (n == "NOTI") {
            if (c.args == "SMS_LOCK") {
                if (!CardReady() || s.lockRefusals > 0) {
                    if (s.lockRefusals > 0) --s.lockRefusals;
                    return {Info("*KVT*NOTI:0"), {}};
                }
                storeLocked = true;
                return {Info("*KVT*NOTI:1"), {}};
            }
            if (c.args == "SMS_UNLOCK" || c.args == "SMS_UNLOCK,0") {
                storeLocked = false;
                return {kOk, {}};
            }
            return {kError, {}};
        }
        if (n == "PRIMO") return SendMessage(c);
        if (n == "MULTISEND") return {c.op == '=' && ParseNumber(c.args) ? kOk : kError, {}};
        if (n == "MTACK") {
            for (auto& m : s.store) {
                if (m.reported) {
                    m.reported = false;
                    m.isNew = false;
                    break;
                }
            }
            return {kOk, {}};
        }
        if (n == "NEWMTCNT") {
            // Part of the handshake: answered before the card is ready, with nothing new.
            bool ready = CardReady();
            return {Info("*KVT*NEWMTCNT:" + std::to_string(ready ? NewCount() : 0) + "," +
                         (ready && StoreCount() >= s.storeCapacity ? "1" : "0")),
                    {}};
        }
        if (n == "INITNEWMT") {
            for (auto& m : s.store)
                m.isNew = m.reported = false;
            return {kOk, {}};
        }
        if (!CardReady()) return {kError, {}};
        if (n == "MTCNT")
            return {Info("*KVT*MTCNT:" + std::to_string(StoreCount()) + "," +
                         std::to_string(s.storeCapacity)),
                    {}};
        if (!StoreUsable()) return {kError, {}};
        if (n == "READMT") {
            auto i = ParseNumber(c.args);
            if (!i || *i < 0 || *i >= StoreCount()) return {kError, {}};
            return {TextReply("*KVT*READMT:" + MessageFields(*i, s.store[*i])), {}};
        }
        if (n == "READNEWMT") {
            auto k = ParseNumber(c.args);
            if (!k || *k < 0) return {kError, {}};
            int seen = 0;
            for (int i = 0; i < StoreCount(); ++i) {
                if (!s.store[i].isNew) continue;
                if (seen++ == *k)
                    return {TextReply("*KVT*READNEWMT:" + MessageFields(i, s.store[i])), {}};
            }
            return {kError, {}};
        }
        if (n == "DELMT") {
            auto i = ParseNumber(c.args);
            if (!i || *i < 0 || *i >= StoreCount()) return {Info("*KVT*DELMT:0"), {}};
            s.store.erase(s.store.end() - 1 - *i);
            return {Info("*KVT*DELMT:1"), {}};
        }
        if (n == "DELALLMT") {
            s.store.clear();
            return {Info("*KVT*DELALLMT:1"), {}};
        }
        if (n == "ADDMT") {
            auto f = SplitFields(c.args, 6);
            if (f.size() != 6 || !ParseNumber(f[3]) || !ParseNumber(f[4])) return {kError, {}};
            int before = StoreCount();
            if (before >= s.storeCapacity)
                return {Info("*KVT*ADDMT:" + std::to_string(s.addMtFullCode)), {}};
            CardMessage m;
            m.stamp = f[1];
            m.number = f[2];
            m.tid = *ParseNumber(f[3]);
            m.priority = *ParseNumber(f[4]);
            m.text = f[5];
            s.store.push_back(m);
            return {Info("*KVT*ADDMT:4"), [this, before] { MemCheck(before); }};
        }
        return {kError, {}};
    }

    Reply SendMessage(const AtCommand& c) {
        auto f = SplitFields(c.args, 6);
        if (c.op != '=' || f.size() != 6 || s.primoError || !CardReady()) return {kError, {}};
        auto id = ParseNumber(f[0]), ack = ParseNumber(f[2]), tid = ParseNumber(f[3]),
             prio = ParseNumber(f[4]);
        if (!id || !ack || !tid || !prio) return {kError, {}};
        sentMessages.push_back({*id, f[1], *ack, *tid, *prio, f[5]});
        int cause = IsDialNumber(f[1]) ? s.moackCause : 2;
        int msgId = *id;
        return {kOk, [this, msgId, cause] {
                    if (!s.moackEnabled) return;
                    After(s.moackDelayMs, [this, msgId, cause] {
                        Enqueue(TextReply("*KVT*MOACK:" + std::to_string(msgId) + "," +
                                          std::to_string(cause)));
                    });
                }};
    }

    Reply ExecuteQx(const std::string& n, const AtCommand& c) {
        auto fields = SplitFields(c.args);
        if (n == "UIMSTATUS") {
            if (!s.cardPresent)
                return {Info("*QX*UIMSTATUS:0,0,0,0,0," + std::to_string(s.extra1) + "," +
                             std::to_string(s.extra2)),
                        {}};
            return {Info("*QX*UIMSTATUS:1," + std::to_string(s.pinEnabled ? 1 : 0) + "," +
                         std::to_string(s.pinRetries) + "," +
                         std::to_string(CardReady() ? s.storeCapacity : 0) + "," +
                         std::to_string(s.pukRetries) + "," + std::to_string(s.extra1) + "," +
                         std::to_string(s.extra2)),
                    {}};
        }
        if (n == "HWVER") return {Info("*QX*HWVER:" + s.hwVersion), {}};
        if (n == "NVGET") {
            if (fields.size() == 2 && fields[0] == "PRL_ID")
                return {Info("*QX*NVGET:PRL_ID," + fields[1] + "," + s.prlId), {}};
            if (fields.size() == 1 && fields[0] == "SPARE2")
                return {Info("*QX*NVGET:SPARE2," + std::to_string(s.spare2)), {}};
            return {kError, {}};
        }
        if (n == "NVPUT") {
            if (fields.size() == 2 && fields[0] == "SPARE2" &&
                (fields[1] == "0" || fields[1] == "1")) {
                s.spare2 = fields[1] == "1";
                return {kOk, {}};
            }
            if (fields.size() == 3 && fields[0] == "PRL_ID" && IsDigits(fields[2])) {
                s.prlId = fields[2];
                return {kOk, {}};
            }
            return {kError, {}};
        }
        if (!s.cardPresent) return {kError, {}};
        if (n == "PINCODE") {
            if (fields.size() != 1) return {kError, {}};
            return {Info(std::string("*QX*PINCODE:") + (CheckPin(fields[0]) ? "1" : "0")), {}};
        }
        if (n == "PUKCODE") {
            if (fields.size() != 2 || !IsPinCode(fields[1])) return {kError, {}};
            bool ok = false;
            if (s.pukRetries > 0) {
                if (fields[0] == s.puk) {
                    ok = true;
                    s.pin = fields[1];
                    s.pinRetries = s.pinRetriesMax;
                    s.pukRetries = s.pukRetriesMax;
                    s.pinVerified = true;
                } else {
                    --s.pukRetries;
                }
            }
            return {Info(std::string("*QX*PUKCODE:") + (ok ? "1" : "0")), {}};
        }
        if (n == "PINENABLE") {
            if (fields.size() != 2 || (fields[1] != "0" && fields[1] != "1")) return {kError, {}};
            bool ok = CheckPin(fields[0]);
            if (ok) s.pinEnabled = fields[1] == "1";
            return {Info(std::string("*QX*PINENABLE:") + (ok ? "1" : "0")), {}};
        }
        if (n == "PINCHANGE") {
            if (fields.size() != 2 || !IsPinCode(fields[1])) return {kError, {}};
            bool ok = CheckPin(fields[0]);
            if (ok) s.pin = fields[1];
            return {Info(std::string("*QX*PINCHANGE:") + (ok ? "1" : "0")), {}};
        }
        if (!StoreUsable()) return {kError, {}};
        int slots = static_cast<int>(s.phoneBook.size());
        if (n == "PBMS") return {Info("*QX*PBMS:" + std::to_string(slots)), {}};
        if (n == "PBR") {
            auto i = ParseNumber(c.args);
            if (!i || *i < 0 || *i >= slots) return {kError, {}};
            const auto& e = s.phoneBook[*i];
            return {Info("*QX*PBR:" + std::to_string(*i) + "," +
                         (e ? e->name + "," + e->number : "NONE")),
                    {}};
        }
        if (n == "PBW") {
            if (fields.size() != 3) return {Info("WRITE ERROR"), {}};
            auto i = ParseNumber(fields[0]);
            if (!i || *i < 0 || *i >= slots) return {Info("Invalid Address"), {}};
            if (fields[1].size() > s.phoneBookNameMax || fields[2].size() > s.phoneBookNumberMax ||
                !IsDialNumber(fields[2]))
                return {Info("WRITE ERROR"), {}};
            s.phoneBook[*i] = PhoneBookEntry{fields[1], fields[2]};
            return {kOk, {}};
        }
        if (n == "PBD") {
            if (c.args == "ALL") {
                for (auto& e : s.phoneBook)
                    e.reset();
                return {kOk, {}};
            }
            auto i = ParseNumber(c.args);
            if (!i || *i < 0 || *i >= slots) return {Info("Invalid Address"), {}};
            s.phoneBook[*i].reset();
            return {kOk, {}};
        }
        return {kError, {}};
    }

    // ---- line -----------------------------------------------------------------

    // Finds and uses up the fault rule for a command name.
    std::optional<FaultRule> TakeFault(const std::string& name) {
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->command != name) continue;
            FaultRule rule = *it;
            if (it->times > 0 && --it->times == 0) faults.erase(it);
            return rule;
        }
        return std::nullopt;
    }

    void SendReply(Reply reply, unsigned delayMs) {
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

    // ---- cut ------------------------------------------------------------------

    // Makes the cut (state lock held): mute now, or an unplug due once the lock is let go.
    void Cut() {
        cutAt.reset();
        if (cutKind == FaultKind::Unplug)
            cutUnplugDue = true;
        else
            silent = true;
    }
    // A reply went out: the line is cut once the reply to the last command before the cut
    // is out (state lock held).
    void ReplyWentOut() {
        if (cutAt && cutSeen >= *cutAt) Cut();
    }
    // Counts a command line toward a cut; true when the line is to be ignored (state lock
    // held). A command after the last one before the cut makes the cut, answered or not.
    bool CutsLine() {
        if (silent) return true;
        if (!cutAt) return false;
        if (++cutSeen <= *cutAt) return false;
        Cut();
        return true;
    }
    // Unplugs when a cut came due (no state lock held).
    void UnplugIfCut() {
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

    void SendSplit(Reply reply, size_t chunk, unsigned delayMs) {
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

    // Ends a dial that waits for its answer: its answer never comes (state lock held).
    bool AbortDial() {
        if (!dialPending) return false;
        dialPending = false;
        ++dialGeneration;
        return true;
    }

    // Ends a call (state lock held).
    void EndCall() {
        if (!callUp) return;
        callUp = false;
        dataMode = false;
        if (dialPeer) dialPeer->HungUp();
    }

    // The dial commands: "ATD...", "ATH", "ATO". True when the line was one of them.
    bool HandleCallLine(const std::string& line) {
        std::string up = line;
        for (auto& ch : up)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        const bool dial = up.rfind("ATD", 0) == 0;
        if (!dial && up != "ATH" && up != "ATH0" && up != "ATO" && up != "ATO0") return false;
        auto fault = TakeFault(dial ? "ATD" : up);
        if (s.echo) Enqueue(line + "\r\n");
        if (fault && fault->kind == FaultKind::NoReply) return true;
        if (fault && fault->kind == FaultKind::Error) {
            SendReply({kError, {}}, s.replyDelayMs);
            return true;
        }
        if (dial) {
            if (callUp || !dialPeer) {
                SendReply({callUp ? kError : "\r\nNO CARRIER\r\n", {}}, s.replyDelayMs);
                return true;
            }
            std::string number = line.substr(3);
            if (!number.empty() &&
                (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p'))
                number.erase(0, 1);
            DialPeer::Answer a = dialPeer->Dial(number);
            const bool connect = a.result.rfind("CONNECT", 0) == 0;
            const std::uint64_t gen = ++dialGeneration;
            dialPending = true;
            After(s.replyDelayMs + a.delayMs, [this, gen, connect, result = a.result] {
                if (gen != dialGeneration) return; // ended before the answer came
                dialPending = false;
                Enqueue("\r\n" + result + "\r\n");
                if (!connect) return;
                callUp = true;
                dataMode = true;
                if (dialPeer) dialPeer->Connected();
            });
        } else if (up[2] == 'H') {
            EndCall();
            SendReply({kOk, {}}, s.replyDelayMs);
        } else if (callUp) {
            SendReply({"\r\nCONNECT\r\n", [this] { dataMode = callUp; }}, s.replyDelayMs);
        } else {
            SendReply({"\r\nNO CARRIER\r\n", {}}, s.replyDelayMs);
        }
        return true;
    }

    // Handles one command line; returns true when the modem unplugged itself.
    bool HandleLine(const std::string& line) {
        commands.push_back(line);
        if (CutsLine()) return false;
        if (HandleCallLine(line)) return false;
        auto cmd = ParseCommandLine(line);
        auto fault = cmd ? TakeFault(cmd->name) : std::nullopt;
        if (s.echo) Enqueue(line + "\r\n");
        if (!cmd) {
            SendReply({kError, {}}, s.replyDelayMs);
            return false;
        }
        if (!fault) {
            SendReply(Execute(*cmd), s.replyDelayMs);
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
    std::vector<int> GoAway(bool dropQueued) {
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
};

SimulatedModem::SimulatedModem() : SimulatedModem(ModemScenario::Default()) {}

SimulatedModem::SimulatedModem(ModemScenario scenario) : impl_(std::make_shared<Impl>()) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->s = std::move(scenario);
    impl_->powerOnMs = plat::CurrentClock().NowMs();
    impl_->RestartPeriodic();
}

SimulatedModem::~SimulatedModem() {
    std::vector<int> timers;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->gone = true;
        impl_->unplugHandler = nullptr;
        ++impl_->generation;
        timers = impl_->TakeTimers();
    }
    Impl::CancelTimers(timers);
    std::unique_lock<std::mutex> g(impl_->outMu);
    impl_->outQueue.clear();
    impl_->outCv.wait(
        g, [&] { return !impl_->draining || impl_->drainer == std::this_thread::get_id(); });
    impl_->sink = nullptr;
}

void SimulatedModem::HostWrite(std::string_view bytes) {
    HostWriteTo(*impl_, bytes);
}

void SimulatedModem::HostWriteTo(Impl& m, std::string_view bytes) {
    bool unplugged = false;
    std::vector<int> timers;
    std::function<void()> handler;
    std::shared_ptr<DialPeer> peer;
    {
        std::lock_guard<std::mutex> g(m.mu);
        if (!m.plugged || m.gone) return;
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
            bytes.remove_prefix(1);
        }
        const bool data = m.dataMode;
        if (data) {
            if (bytes == "+++") {
                // The escape: back to command mode, the call stays up.
                m.dataMode = false;
                m.lines.Reset();
                m.SendReply({kOk, {}}, m.dialPeer ? m.dialPeer->EscapeDelayMs() : 0);
            } else {
                peer = m.dialPeer;
            }
        }
        for (const auto& line : data ? std::vector<std::string>() : m.lines.Feed(bytes)) {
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
    m.Drain();
    if (peer) peer->HostData(bytes);
    if (unplugged) {
        Impl::CancelTimers(timers);
        if (handler) handler();
    }
    m.UnplugIfCut();
}

void SimulatedModem::SetOutputSink(std::function<void(std::string_view)> sink) {
    SetSinkOf(*impl_, std::move(sink));
}

void SimulatedModem::SetSinkOf(Impl& m, std::function<void(std::string_view)> sink) {
    std::unique_lock<std::mutex> g(m.outMu);
    m.outCv.wait(g, [&] { return !m.draining || m.drainer == std::this_thread::get_id(); });
    m.sink = std::move(sink);
}

void SimulatedModem::SetCardChangeHandler(std::function<void(const ModemScenario&)> handler) {
    std::lock_guard<std::mutex> k(impl_->keepMu);
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->keepHandler = std::move(handler);
    impl_->kept = impl_->s;
}

void SimulatedModem::SetUnplugHandler(std::function<void()> handler) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->unplugHandler = std::move(handler);
}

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
    if (!m->gone) m->unplugHandler = std::move(handler);
}

void SimulatedModem::Unplug() {
    std::vector<int> timers;
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        if (!impl_->plugged) return;
        timers = impl_->GoAway(true);
        handler = impl_->unplugHandler;
    }
    Impl::CancelTimers(timers);
    if (handler) handler();
}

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

void SimulatedModem::SetScenario(ModemScenario scenario) {
    Configure([&](ModemScenario& s) { s = std::move(scenario); });
}

void SimulatedModem::Configure(const std::function<void(ModemScenario&)>& change) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        unsigned periodic = impl_->s.periodicIncomingMs;
        change(impl_->s);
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
        s.moackEnabled = true;
    });
}

void SimulatedModem::AddFault(FaultRule rule) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->faults.push_back(std::move(rule));
}

void SimulatedModem::ClearFaults() {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->faults.clear();
    impl_->cutAt.reset();
    impl_->silent = false;
}

void SimulatedModem::CutAfter(size_t exchanges, FaultKind kind) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->cutKind = kind == FaultKind::Unplug ? FaultKind::Unplug : FaultKind::NoReply;
        impl_->cutSeen = 0;
        impl_->cutAt = exchanges;
        if (exchanges == 0) impl_->Cut();
    }
    impl_->UnplugIfCut();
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
        if (m.plugged && !m.heldBytes.empty()) {
            std::lock_guard<std::mutex> og(m.outMu);
            m.outQueue.push_back(std::move(m.heldBytes));
        }
        m.heldBytes.clear();
    }
    impl_->Drain();
}

void SimulatedModem::SetDialPeer(std::shared_ptr<DialPeer> peer) {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->EndCall();
    impl_->AbortDial();
    impl_->dialPeer = std::move(peer);
}

bool SimulatedModem::InDataMode() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->dataMode;
}

bool SimulatedModem::CallUp() const {
    std::lock_guard<std::mutex> g(impl_->mu);
    return impl_->callUp;
}

void SimulatedModem::SendData(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        if (!impl_->dataMode) return;
        impl_->Enqueue(std::string(bytes));
    }
    impl_->Drain();
}

void SimulatedModem::DropCarrier() {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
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
    if (on) return;
    {
        std::lock_guard<std::mutex> g(m.mu);
        if (!m.plugged || m.gone) return;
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

void SimulatedModem::InjectOutput(std::string_view bytes) {
    {
        std::lock_guard<std::mutex> g(impl_->mu);
        impl_->Enqueue(std::string(bytes));
    }
    impl_->Drain();
}

void SimulatedModem::InjectMoack(int msgId, int cause) {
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

void SimulatedModem::ClearRecord() {
    std::lock_guard<std::mutex> g(impl_->mu);
    impl_->received.clear();
    impl_->sent.clear();
    impl_->commands.clear();
    impl_->sentMessages.clear();
}

} // namespace sim

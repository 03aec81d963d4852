// The simulated modem's message store: reads, deletes, additions, new-message reports,
// the fill level, arrivals and sending.
#include "sim/src/simulated_modem_impl.h"

#include <algorithm>
#include <ctime>
#include <iterator>

namespace sim {

namespace {

// The stamp is local time as fourteen digits, such as 20260305091507. With the closing zero byte
// it takes 15 of the buffer's 16 bytes.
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

// A timer fires once and arms the next one itself. Its callback remembers the generation it was
// armed in: once RestartPeriodic raises that from 4 to 5, a timer from 4 returns without
// delivering or re-arming. An interval of 0 ends the chain.
void SimulatedModem::Impl::SchedulePeriodicIncoming() {
    if (s.periodicIncomingMs == 0) return;
    std::uint64_t gen = periodicGeneration;
    After(s.periodicIncomingMs, [this, gen] {
        if (gen != periodicGeneration) return;
        const SampleMessage& m = kSamples[sampleNext++ % std::size(kSamples)];
        Deliver(m.number, m.text, {}, 4098, 1);
        SchedulePeriodicIncoming();
    });
}

void SimulatedModem::Impl::RestartPeriodic() {
    ++periodicGeneration;
    SchedulePeriodicIncoming();
}

int SimulatedModem::Impl::StoreCount() const {
    return static_cast<int>(s.store.size());
}

int SimulatedModem::Impl::NewCount() const {
    return static_cast<int>(std::count_if(s.store.begin(), s.store.end(),
                                          [](const CardMessage& m) { return m.isNew; }));
}

// Integer division rounds down: 17 of 20 is 85, 1 of 3 is 33. A capacity of zero counts as full,
// which also avoids dividing by zero.
int SimulatedModem::Impl::FillPercent(int count) const {
    return s.storeCapacity > 0 ? count * 100 / s.storeCapacity : 100;
}

// Reports the fill level when the store became full or crossed the threshold.
void SimulatedModem::Impl::MemCheck(int before) {
    // The count from before the addition shows a crossing: with 20 places and a threshold of 90,
    // going from 17 to 18 reports 90 and from 18 to 19 reports nothing. Reaching 20 reports FULL
    // instead of a percentage.
    int count = StoreCount();
    if (count >= s.storeCapacity)
        Enqueue(TextReply("*KVT*MEMCHECK:FULL"));
    else if (FillPercent(before) < s.memcheckPercent && FillPercent(count) >= s.memcheckPercent)
        Enqueue(TextReply("*KVT*MEMCHECK:" + std::to_string(FillPercent(count))));
}

int SimulatedModem::Impl::Deliver(const std::string& number, const std::string& text,
                                  std::string stamp, int tid, int priority) {
    // Without a plugged modem and a card the message is dropped, not held. A held message also
    // returns -1, so the result doesn't tell the two apart.
    if (!plugged || !s.cardPresent) return -1;
    CardMessage m;
    m.stamp = stamp.empty() ? WallClockStamp() : std::move(stamp);
    m.number = number;
    m.tid = tid;
    m.priority = priority;
    m.text = text;
    m.isNew = true;
    // A network keeps a message for a locked or full card until there is room; those it
    // keeps already go first.
    DeliverHeld();
    // If a message still waits after DeliverHeld, this one queues behind it, which keeps the order
    // of arrival. A full store is reported at once, a merely locked one is not.
    if (!heldArrivals.empty() || !TakesArrivals()) {
        heldArrivals.push_back(std::move(m));
        if (StoreCount() >= s.storeCapacity) Enqueue(TextReply("*KVT*MEMCHECK:FULL"));
        return -1;
    }
    return Store(std::move(m));
}

int SimulatedModem::Impl::Store(CardMessage m) {
    int before = StoreCount();
    // The mark remembers that this message was announced, and MTACK later looks for it. Both
    // callers test for room first, as nothing here does.
    m.reported = newMsgReports;
    s.store.push_back(std::move(m));
    int index = before;
    if (newMsgReports) Enqueue(TextReply("*KVT*NEWMSG:" + MessageFields(index, s.store.back())));
    MemCheck(before);
    return index;
}

bool SimulatedModem::Impl::TakesArrivals() const {
    return plugged && s.cardPresent && StoreCount() < s.storeCapacity &&
           (!storeLocked || s.arrivalsWhileLocked);
}

void SimulatedModem::Impl::DeliverHeld() {
    // The condition is tested anew each round because each Store takes a place: with three held
    // and one place free, the oldest goes in and two stay.
    while (!heldArrivals.empty() && TakesArrivals()) {
        CardMessage m = std::move(heldArrivals.front());
        heldArrivals.pop_front();
        Store(std::move(m));
    }
}

bool SimulatedModem::Impl::StoreUsable() const {
    return CardReady() && (!s.storeNeedsLock || storeLocked);
}

Reply SimulatedModem::Impl::SendMessage(const AtCommand& c) {
    auto f = SplitFields(c.args, 6);
    if (c.op != '=' || f.size() != 6 || s.primoError || !CardReady()) return {kError, {}};
    auto id = ParseNumber(f[0]), ack = ParseNumber(f[2]), tid = ParseNumber(f[3]),
         prio = ParseNumber(f[4]);
    if (!id || !ack || !tid || !prio) return {kError, {}};
    sentMessages.push_back({*id, f[1], *ack, *tid, *prio, f[5]});
    // A badly formed number doesn't refuse the command: the message is still recorded and gets
    // cause 2. An entry in moackCauseFor for the exact number overrides either value.
    int cause = IsDialNumber(f[1]) ? s.moackCause : 2;
    if (auto it = s.moackCauseFor.find(f[1]); it != s.moackCauseFor.end()) cause = it->second;
    int msgId = *id;
    // The acknowledgement is handed back as an action. It copies the id and cause, as this call's
    // fields are gone by then, but reads moackEnabled and the delay when it runs.
    return {kOk, [this, msgId, cause] {
                if (!s.moackEnabled) return;
                After(s.moackDelayMs, [this, msgId, cause] {
                    Enqueue(TextReply("*KVT*MOACK:" + std::to_string(msgId) + "," +
                                      std::to_string(cause)));
                });
            }};
}

// The order of the checks decides what works when. Commands above the CardReady test answer by
// their own rules, MTCNT needs a ready card, and the reads, deletes and ADDMT also need
// StoreUsable. A new command belongs in the section whose condition it needs.
Reply SimulatedModem::Impl::ExecuteMessages(const std::string& n, const AtCommand& c) {
    auto fields = SplitFields(c.args);
    if (n == "NEWMSG") {
        if (c.op != '=' || fields.empty()) return {kError, {}};
        if (fields.size() == 1 && ParseNumber(fields[0]) == 0) {
            newMsgReports = false;
            return {kOk, {}};
        }
        newMsgReports = true;
        return {Info("*KVT*NEWMSG:" + c.args), {}};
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
            return {kOk, [this] { DeliverHeld(); }};
        }
        return {kError, {}};
    }
    if (n == "PRIMO") return SendMessage(c);
    if (n == "MTACK") {
        // One MTACK settles one report, the earliest in the store still marked, so two reported
        // messages take two. With none marked the answer is still OK.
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
    // A message read by the PC is no longer new, as a modem marks what it handed out.
    if (n == "READMT") {
        auto i = ParseNumber(c.args);
        if (!i || *i < 0 || *i >= StoreCount()) return {kError, {}};
        s.store[*i].isNew = false;
        return {TextReply("*KVT*READMT:" + MessageFields(*i, s.store[*i])), {}};
    }
    if (n == "READNEWMT") {
        auto k = ParseNumber(c.args);
        if (!k || *k < 0) return {kError, {}};
        int seen = 0;
        for (int i = 0; i < StoreCount(); ++i) {
            if (!s.store[i].isNew) continue;
            // k counts new messages alone, but the answer carries the store index: with new ones
            // at 1 and 3, k = 1 reads index 3. Reading clears the mark, so asking for 0 repeatedly
            // walks through the new messages.
            if (seen++ == *k) {
                s.store[i].isNew = false;
                return {TextReply("*KVT*READNEWMT:" + MessageFields(i, s.store[i])), {}};
            }
        }
        return {kError, {}};
    }
    if (n == "DELMT") {
        auto i = ParseNumber(c.args);
        if (!i || *i < 0 || *i >= StoreCount()) return {Info("*KVT*DELMT:0"), {}};
        // This index runs from the newest end, unlike READMT's: with five messages, 0 removes
        // index 4 and 4 removes index 0.
        s.store.erase(s.store.end() - 1 - *i);
        return {Info("*KVT*DELMT:1"), [this] { DeliverHeld(); }};
    }
    if (n == "DELALLMT") {
        s.store.clear();
        return {Info("*KVT*DELALLMT:1"), [this] { DeliverHeld(); }};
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
        // Added directly and not through Store, so no NEWMSG report is sent. MemCheck gets the
        // count from before this line, to see a crossing.
        s.store.push_back(m);
        return {Info("*KVT*ADDMT:4"), [this, before] { MemCheck(before); }};
    }
    return {kError, {}};
}

} // namespace sim

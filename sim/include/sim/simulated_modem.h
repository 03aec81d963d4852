// The simulated modem: the far end of the dialer's AT protocol.
//
// A byte-stream device: the host writes command bytes with HostWrite, the modem answers
// through the output sink (echo, information text, final result, unsolicited reports).
// Its state is a ModemScenario (card, PIN/PUK, message store, phone book, network...),
// set by tests before or during a run. Every delay (card ready delay, acknowledgement of
// a sent message, keep-alive, periodic incoming messages, late replies) runs on
// plat::CurrentClock(), so tests run it in virtual time.
//
// Framing: "\r\nOK\r\n" / "\r\nERROR\r\n"; an information reply is
// "\r\n<info>\r\n\r\nOK\r\n"; message reads and reports carry exactly one line end before
// their OK ("\r\n<info>,<text>\r\nOK\r\n"); each unsolicited report carries its own OK.
// With echo on, each command line is echoed as "<line>\r\n" before its reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

class DialPeer; // the far end of a data call (dialup_peer.h)

// One message in the card's store.
struct CardMessage {
    std::string stamp = "20260101120000"; // YYYYMMDDhhmmss
    std::string number;
    int tid = 4098;        // teleservice
    int priority = 1;      // 1-3
    std::string text;      // bytes as stored (CP949), may hold LF and commas
    bool isNew = false;    // unread: not yet read (READMT, READNEWMT) or acknowledged by the PC
    bool reported = false; // reported by "*KVT*NEWMSG:", not yet acknowledged (MTACK)
    bool operator==(const CardMessage&) const = default;
};

struct PhoneBookEntry {
    std::string name;
    std::string number;
    bool operator==(const PhoneBookEntry&) const = default;
};

// A message the host sent with AT*KVT*PRIMO.
struct SentMessage {
    int msgId = 0;
    std::string to;
    int ack = 0;
    int tid = 0;
    int priority = 0;
    std::string text;
};

// The modem's whole configurable state. Defaults describe a ready card with an empty
// store; ModemScenario::Default() adds a few messages and phone-book entries.
struct ModemScenario {
    // Card.
    bool cardPresent = true;
    bool pinEnabled = false;
    std::string pin = "0000";
    std::string puk = "12345678";
    int pinRetries = 3;    // tries left
    int pinRetriesMax = 3; // restored by a correct PIN or PUK
    int pukRetries = 10;
    int pukRetriesMax = 10;
    bool pinVerified = false;   // true after a correct PIN/PUK since power-on
    unsigned readyDelayMs = 0;  // card reports 0 slots this long after power-on
    int extra1 = 0, extra2 = 0; // last two UIMSTATUS fields

    // Message store, oldest first. Reads count from the oldest (READMT=0 is the oldest),
    // deletes count from the newest (DELMT=0 is the newest); arrivals and ADDMT append.
    // Arrivals are new (unread); a read, the acknowledgement of an arrival's report or
    // INITNEWMT makes a message read; ADDMT stores it read.
    std::vector<CardMessage> store;
    int storeCapacity = 30;      // message slots; also UIMSTATUS field 3 when ready
    int memcheckPercent = 80;    // a report "*KVT*MEMCHECK:<n>" when the fill crosses it
    bool storeNeedsLock = false; // store/phone-book commands refused without SMS_LOCK
    // Arrivals go into the store while the host holds its lock (a careless modem); by
    // default the store is locked against the modem too, and the network keeps them until
    // the unlock.
    bool arrivalsWhileLocked = false;
    int lockRefusals = 0;  // the next n SMS_LOCK requests answer "0"
    int addMtFullCode = 0; // ADDMT code when there is no room (4 = stored)

    // Phone book: one slot per element, empty slot = nullopt ("NONE").
    std::vector<std::optional<PhoneBookEntry>> phoneBook =
        std::vector<std::optional<PhoneBookEntry>>(10);
    size_t phoneBookNameMax = 30; // bytes; longer names get "WRITE ERROR"
    size_t phoneBookNumberMax = 20;

    // Identity and NV items.
    std::string gmrText = "FW-VER QLM8620 K1.04.0012"; // 14-char header, separator, version
    std::string hwVersion = "QLM-8620 REV 1.0";
    std::string prlId = "10027";
    int spare2 = 0;
    std::string ownNumber = "01012345678";
    int signalDbm = -75;
    int levelField0 = 1;

    // Network.
    int moackCause = 1; // cause reported for a sent message (1 = success)
    // Causes for messages to these numbers, in place of moackCause.
    std::map<std::string, int> moackCauseFor;
    unsigned moackDelayMs = 1500;
    bool moackEnabled = true;        // false: sent messages are never acknowledged
    bool primoError = false;         // PRIMO answered with ERROR
    unsigned pingUnitMs = 1000;      // SETPING=n sends "*KVT*PONG" every n units
    unsigned periodicIncomingMs = 0; // 0: no incoming message now and then

    // Line.
    bool echo = false;         // off until ATE1
    unsigned replyDelayMs = 0; // every reply (echo excluded) after this delay
    size_t outputChunk = 0;    // cut every output into pieces of at most n bytes (0: whole)

    // A ready card with three unread messages and three phone-book entries.
    static ModemScenario Default();
    // Default() for a person at the dialer: the card gets ready 2 s after power-on and a
    // message arrives every 90 s.
    static ModemScenario Interactive();
};

// What the modem does to a command that matches a fault rule.
enum class FaultKind {
    NoReply, // echo only; the command is ignored
    Error,   // "\r\nERROR\r\n" instead of its reply; the command is not executed
    Late,    // executed; the reply comes delayMs later
    Split,   // executed; the reply goes out in pieces of `chunk` bytes, delayMs apart
    Custom,  // not executed; `reply` is sent verbatim
    Unplug,  // the modem is unplugged after the echo, before the reply
};

struct FaultRule {
    std::string command; // command name as written, e.g. "AT*KVT*LEVEL" (exact name match)
    FaultKind kind = FaultKind::NoReply;
    unsigned delayMs = 0;
    size_t chunk = 1;
    std::string reply;
    int times = 1; // how many matching commands it applies to; -1 forever

    static FaultRule NoReply(std::string cmd, int times = 1) {
        return Make(std::move(cmd), FaultKind::NoReply, times);
    }
    static FaultRule Error(std::string cmd, int times = 1) {
        return Make(std::move(cmd), FaultKind::Error, times);
    }
    static FaultRule Late(std::string cmd, unsigned delayMs, int times = 1) {
        FaultRule r = Make(std::move(cmd), FaultKind::Late, times);
        r.delayMs = delayMs;
        return r;
    }
    static FaultRule Split(std::string cmd, size_t chunk, unsigned delayMs = 0, int times = 1) {
        FaultRule r = Make(std::move(cmd), FaultKind::Split, times);
        r.chunk = chunk;
        r.delayMs = delayMs;
        return r;
    }
    static FaultRule Custom(std::string cmd, std::string reply, int times = 1) {
        FaultRule r = Make(std::move(cmd), FaultKind::Custom, times);
        r.reply = std::move(reply);
        return r;
    }
    static FaultRule Unplug(std::string cmd) { return Make(std::move(cmd), FaultKind::Unplug, 1); }

private:
    static FaultRule Make(std::string cmd, FaultKind kind, int times) {
        FaultRule r;
        r.command = std::move(cmd);
        r.kind = kind;
        r.times = times;
        return r;
    }
};

class SimulatedModem {
public:
    SimulatedModem(); // ModemScenario::Default(), plugged in
    explicit SimulatedModem(ModemScenario scenario);
    ~SimulatedModem();
    SimulatedModem(const SimulatedModem&) = delete;
    SimulatedModem& operator=(const SimulatedModem&) = delete;

    // Bytes the host (dialer) writes to the modem. Thread-safe. Ignored when unplugged.
    void HostWrite(std::string_view bytes);
    // Where the modem's bytes to the host go (echo, replies, unsolicited reports); called
    // from any thread, possibly in the caller of HostWrite, never concurrently with itself.
    // Output produced while no sink is set is dropped. Setting a new sink (or nullptr)
    // waits until a sink call running on another thread has returned.
    void SetOutputSink(std::function<void(std::string_view)> sink);
    // Called once each time the modem goes away (Unplug, or a FaultKind::Unplug), after
    // the state changed; the face hangs up its line there. May run on any thread.
    void SetUnplugHandler(std::function<void()> handler);

    // Called after each change of what the card keeps while unpowered (PIN on or off, the
    // codes and tries left, the message store, the phone book) with the whole state; on the
    // thread that made the change, outside the modem's locks, one call at a time and in the
    // order of the changes. Must not call the modem. The state when it is set is the base.
    void SetCardChangeHandler(std::function<void(const ModemScenario&)> handler);

    // The modem vanishes (USB surprise removal / line hang-up): no further output;
    // pending timers are dropped.
    void Unplug();
    // Power on again: echo off, reports off, PIN to be verified again, ready delay restarts,
    // the store lock released. Store and phone book are kept.
    void Plug();
    bool Plugged() const;

    // Scenario.
    ModemScenario State() const;              // snapshot
    void SetScenario(ModemScenario scenario); // replaces the whole state
    // Changes the state atomically, e.g. Configure([](ModemScenario& s) { s.pin = "1234"; }).
    void Configure(const std::function<void(ModemScenario&)>& change);
    void SetSignalDbm(int dbm);
    void SetCardPresent(bool present);
    void SetPin(std::string pin, bool enabled);
    void SetMoack(int cause, unsigned delayMs);

    // Fault injection.
    void AddFault(FaultRule rule);
    void ClearFaults(); // also ends a cut
    // Cuts the line after the next `exchanges` command lines: once the reply to the last of
    // them is out (or a further command comes), the modem goes silent for good (NoReply: no
    // echo, reply, report or data) or is unplugged (Unplug). 0 cuts at once. ClearFaults()
    // or a Plug() after the unplug lets it answer again.
    void CutAfter(size_t exchanges, FaultKind kind);
    // A message from kArrivalNumber arrives once the reply to the next `exchanges`-th
    // command line is out (0: now); as DeliverIncoming, with the wall clock's stamp.
    void ArriveAfter(size_t exchanges, std::string text);
    static constexpr const char* kArrivalNumber = "01099990000";
    // While held, output collects and goes out as one chunk at ReleaseOutput (merged chunks).
    void HoldOutput();
    void ReleaseOutput();
    // Sends raw bytes to the host now (odd reports, garbage, a report without its OK).
    void InjectOutput(std::string_view bytes);
    // Sends "\r\n*KVT*MOACK:<msgId>,<cause>\r\nOK\r\n" now, whether or not a send waits.
    void InjectMoack(int msgId, int cause);

    // Network: a message arrives for the card. Stored as the newest, flagged new; reported
    // with "*KVT*NEWMSG:" when reports are on. Returns its read index, or -1 when it was not
    // stored: the network keeps it while the store is locked (see arrivalsWhileLocked) or
    // full ("*KVT*MEMCHECK:FULL" is reported) and delivers it, in order of arrival, once the
    // store is unlocked and a slot is free.
    int DeliverIncoming(const std::string& number, const std::string& text, std::string stamp = {},
                        int tid = 4098, int priority = 1);
    // The messages the network keeps for a locked or full card.
    std::size_t HeldArrivals() const;

    // Data calls: "ATD<number>" asks the peer (none: "NO CARRIER"); on "CONNECT" the line
    // goes into data mode, where the host's bytes go to the peer and "+++" returns to
    // command mode ("ATO" back online, "ATH" ends the call).
    void SetDialPeer(std::shared_ptr<DialPeer> peer);
    bool InDataMode() const;
    bool CallUp() const; // a call is up (in data or command mode)
    // The peer's bytes to the host; dropped unless the line is in data mode.
    void SendData(std::string_view bytes);
    // The far end ends the call: back to command mode with "NO CARRIER".
    void DropCarrier();
    // The host's DTR line. Dropping it ends a call or a dial in progress ("NO CARRIER")
    // and returns to command mode; raising it does nothing. A character the host sends
    // while a dial waits for its answer ends the dial the same way.
    void SetDtr(bool on);
    bool DialPending() const; // "ATD" waits for its answer

    // Inspection.
    std::string ReceivedBytes() const;         // every byte the host wrote, in order
    std::vector<std::string> Commands() const; // command lines received, no terminator
    std::string SentBytes() const;             // every byte sent to the host
    std::vector<SentMessage> SentMessages() const;
    bool NewMsgReportsOn() const;
    bool StoreLocked() const;
    unsigned PingPeriodMs() const; // 0 when keep-alive is off
    void ClearRecord();            // forgets received/sent bytes and commands

private:
    struct Impl;

public:
    // A reference to the modem for a face that may outlive it (a device the bus model still
    // holds): calls through it do nothing once the modem is gone.
    class Link {
    public:
        void HostWrite(std::string_view bytes) const;
        void SetOutputSink(std::function<void(std::string_view)> sink) const;
        void SetUnplugHandler(std::function<void()> handler) const;
        void SetDtr(bool on) const;

    private:
        friend class SimulatedModem;
        std::shared_ptr<Impl> Live() const;
        std::weak_ptr<Impl> impl_;
    };
    Link GetLink() const;

private:
    static void HostWriteTo(Impl& m, std::string_view bytes);
    static void SetSinkOf(Impl& m, std::function<void(std::string_view)> sink);
    static void SetDtrOf(Impl& m, bool on);
    std::shared_ptr<Impl> impl_;
};

} // namespace sim

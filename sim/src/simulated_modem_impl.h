// The simulated modem's state and the members that answer each family of commands; shared
// by simulated_modem*.cpp.
#pragma once

#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"

#include "sim/at_parse.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

inline constexpr char kOk[] = "\r\nOK\r\n";
inline constexpr char kError[] = "\r\nERROR\r\n";

// "\r\n<info>\r\n\r\nOK\r\n": an information line and its final result.
std::string Info(const std::string& info);
// "\r\n<info>\r\nOK\r\n": a message read or report, text last, one line end before OK.
std::string TextReply(const std::string& info);
// "<index>,<stamp>,<number>,<tid>,<priority>,<text>" of a stored message.
std::string MessageFields(int index, const CardMessage& m);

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
    std::deque<CardMessage> heldArrivals; // kept by the network while the card is full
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
    // A message due to arrive after arriveAt more command lines (ArriveAfter).
    std::optional<size_t> arriveAt;
    std::optional<std::string> arrival;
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

    // Output, timers, faults, cuts and the command line (simulated_modem_line.cpp).
    static bool SameCard(const ModemScenario& a, const ModemScenario& b);
    void ReportCardChange();
    // Queues bytes for the host (state lock held).
    void Enqueue(const std::string& bytes);
    // Hands queued output to the sink (no state lock held). A call made while another
    // thread delivers, or from inside the sink, leaves the work to that delivery.
    void Drain();
    // Runs fn under the state lock after delayMs, unless the modem was unplugged or
    // replugged meanwhile (state lock held by the caller).
    void After(unsigned delayMs, std::function<void()> fn);
    // Takes the pending timer ids (state lock held); cancel them after unlocking.
    std::vector<int> TakeTimers();
    static void CancelTimers(const std::vector<int>& ids);
    // Finds and uses up the fault rule for a command name.
    std::optional<FaultRule> TakeFault(const std::string& name);
    void SendReply(Reply reply, unsigned delayMs);
    // Makes the cut (state lock held): mute now, or an unplug due once the lock is let go.
    void Cut();
    // A reply went out: the line is cut once the reply to the last command before the cut
    // is out (state lock held).
    void ReplyWentOut();
    // Counts a command line toward a cut; true when the line is to be ignored (state lock
    // held). A command after the last one before the cut makes the cut, answered or not.
    bool CutsLine();
    // Unplugs when a cut came due (no state lock held).
    void UnplugIfCut();
    void SendSplit(Reply reply, size_t chunk, unsigned delayMs);
    // Handles one command line; returns true when the modem unplugged itself.
    bool HandleLine(const std::string& line);
    // Unplugs (state lock held); returns the timers to cancel.
    std::vector<int> GoAway(bool dropQueued);

    // The general commands and the dispatch of the others (simulated_modem_general.cpp).
    void SchedulePing();
    Reply Execute(const AtCommand& c);
    Reply ExecuteKvt(const std::string& n, const AtCommand& c);
    Reply ExecuteQx(const std::string& n, const AtCommand& c);

    // The card's phone book (simulated_modem_phonebook.cpp).
    Reply ExecutePhoneBook(const std::string& n, const AtCommand& c);

    // The card: readiness and PIN/PUK (simulated_modem_card.cpp).
    bool CardReady() const;
    // A wrong code costs one try; a right one restores the tries.
    bool CheckPin(const std::string& code);
    // The card's commands; nothing for a command of another family. Without a card every
    // command from here on is refused.
    std::optional<Reply> ExecuteCard(const std::string& n, const AtCommand& c);

    // The card's message store and sending (simulated_modem_messages.cpp).
    void SchedulePeriodicIncoming();
    void RestartPeriodic();
    int StoreCount() const;
    int NewCount() const;
    int FillPercent(int count) const;
    // Reports the fill level when the store became full or crossed the threshold.
    void MemCheck(int before);
    int Deliver(const std::string& number, const std::string& text, std::string stamp, int tid,
                int priority);
    // Stores an arrival as the newest message and reports it (state lock held, room left).
    int Store(CardMessage m);
    // The card takes an arrival now: plugged, a card, a free slot, the store not locked
    // against the modem.
    bool TakesArrivals() const;
    // Hands the messages the network kept to the card while it takes them (state lock held).
    void DeliverHeld();
    bool StoreUsable() const;
    Reply ExecuteMessages(const std::string& n, const AtCommand& c);
    Reply SendMessage(const AtCommand& c);

    // Data calls: dial, hang up, back on line (simulated_modem_calls.cpp).
    // Ends a dial that waits for its answer: its answer never comes (state lock held).
    bool AbortDial();
    // Ends a call (state lock held).
    void EndCall();
    // The dial commands: "ATD...", "ATH", "ATO". True when the line was one of them.
    bool HandleCallLine(const std::string& line);
};

} // namespace sim

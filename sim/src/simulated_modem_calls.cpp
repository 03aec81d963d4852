// The simulated modem's data calls: "ATD", "ATH" and "ATO".
#include "sim/src/simulated_modem_impl.h"

#include <cctype>

namespace sim {

// Ends a dial that waits for its answer: its answer never comes (state lock held).
bool SimulatedModem::Impl::AbortDial() {
    if (!dialPending) return false;
    dialPending = false;
    ++dialGeneration;
    return true;
}

// Ends a call (state lock held).
void SimulatedModem::Impl::EndCall() {
    if (!callUp) return;
    callUp = false;
    dataMode = false;
    if (dialPeer) dialPeer->HungUp();
}

// The dial commands: "ATD...", "ATH", "ATO". True when the line was one of them.
bool SimulatedModem::Impl::HandleCallLine(const std::string& line) {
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

} // namespace sim

// The simulated modem's card: presence, readiness, PIN and PUK.
#include "sim/src/simulated_modem_impl.h"

#include "plat/clock.h"

namespace sim {

namespace {

// Guards the new code in PUKCODE and PINCHANGE: four to eight digits, so "123" is refused. The old
// code is not held to this shape; a malformed one goes to CheckPin and counts as a wrong try.
bool IsPinCode(const std::string& code) {
    return IsDigits(code) && code.size() >= 4 && code.size() <= 8;
}

} // namespace

// The delay runs from power-on, not from PIN entry: with powerOnMs 10000 and readyDelayMs 3000, a
// PIN verified at 11000 still leaves the card unready until 13000.
bool SimulatedModem::Impl::CardReady() const {
    if (!s.cardPresent) return false;
    if (s.pinEnabled && !s.pinVerified) return false;
    return plat::CurrentClock().NowMs() - powerOnMs >= s.readyDelayMs;
}

// A wrong code costs one try; a right one restores the tries.
bool SimulatedModem::Impl::CheckPin(const std::string& code) {
    // With no tries left even the right PIN fails, which also keeps the count from going below
    // zero; PUKCODE refills it.
    if (s.pinRetries <= 0) return false;
    if (code != s.pin) {
        --s.pinRetries;
        return false;
    }
    s.pinRetries = s.pinRetriesMax;
    // PINENABLE and PINCHANGE come through here too, so a right code given to either also unlocks
    // the card.
    s.pinVerified = true;
    return true;
}

// The card's commands; nothing for a command of another family. Without a card every
// command from here on is refused.
std::optional<Reply> SimulatedModem::Impl::ExecuteCard(const std::string& n, const AtCommand& c) {
    auto fields = SplitFields(c.args);
    if (n == "UIMSTATUS") {
        // Answered ahead of the card check below, so the host can still ask for the status when no
        // card is in.
        if (!s.cardPresent)
            return Reply{Info("*QX*UIMSTATUS:0,0,0,0,0," + std::to_string(s.extra1) + "," +
                              std::to_string(s.extra2)),
                         {}};
        return Reply{Info("*QX*UIMSTATUS:1," + std::to_string(s.pinEnabled ? 1 : 0) + "," +
                          std::to_string(s.pinRetries) + "," +
                          std::to_string(CardReady() ? s.storeCapacity : 0) + "," +
                          std::to_string(s.pukRetries) + "," + std::to_string(s.extra1) + "," +
                          std::to_string(s.extra2)),
                     {}};
    }
    // ExecuteQx asks this method before the phone book, so phone book commands are refused here as
    // well.
    if (!s.cardPresent) return Reply{kError, {}};
    if (n == "PINCODE") {
        if (fields.size() != 1) return Reply{kError, {}};
        // A wrong PIN still gets an information line and OK, with 0 as the result; ERROR means a
        // wrong number of fields.
        return Reply{Info(std::string("*QX*PINCODE:") + (CheckPin(fields[0]) ? "1" : "0")), {}};
    }
    if (n == "PUKCODE") {
        // The new PIN's shape is checked before the PUK is compared, so a malformed request costs
        // no PUK try.
        if (fields.size() != 2 || !IsPinCode(fields[1])) return Reply{kError, {}};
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
        return Reply{Info(std::string("*QX*PUKCODE:") + (ok ? "1" : "0")), {}};
    }
    if (n == "PINENABLE") {
        if (fields.size() != 2 || (fields[1] != "0" && fields[1] != "1")) return Reply{kError, {}};
        bool ok = CheckPin(fields[0]);
        if (ok) s.pinEnabled = fields[1] == "1";
        return Reply{Info(std::string("*QX*PINENABLE:") + (ok ? "1" : "0")), {}};
    }
    if (n == "PINCHANGE") {
        if (fields.size() != 2 || !IsPinCode(fields[1])) return Reply{kError, {}};
        bool ok = CheckPin(fields[0]);
        if (ok) s.pin = fields[1];
        return Reply{Info(std::string("*QX*PINCHANGE:") + (ok ? "1" : "0")), {}};
    }
    // An empty result, unlike an ERROR reply, lets ExecuteQx go on to the phone book.
    return std::nullopt;
}

} // namespace sim

// The simulated modem's card phone book: "AT*QX*PBMS", "PBR", "PBW" and "PBD".
#include "sim/src/simulated_modem_impl.h"

namespace sim {

// The book holds a slot for each place, filled or empty, so PBMS answers the number of places and
// not of entries.
Reply SimulatedModem::Impl::ExecutePhoneBook(const std::string& n, const AtCommand& c) {
    auto fields = SplitFields(c.args);
    if (!StoreUsable()) return {kError, {}};
    int slots = static_cast<int>(s.phoneBook.size());
    if (n == "PBMS") return {Info("*QX*PBMS:" + std::to_string(slots)), {}};
    if (n == "PBR") {
        auto i = ParseNumber(c.args);
        if (!i || *i < 0 || *i >= slots) return {kError, {}};
        const auto& e = s.phoneBook[*i];
        return {
            Info("*QX*PBR:" + std::to_string(*i) + "," + (e ? e->name + "," + e->number : "NONE")),
            {}};
    }
    if (n == "PBW") {
        // The fields are split without a limit, so a comma in the name makes four fields and the
        // write is refused, as with 3,a,b,0101234.
        if (fields.size() != 3) return {Info("WRITE ERROR"), {}};
        auto i = ParseNumber(fields[0]);
        if (!i || *i < 0 || *i >= slots) return {Info("Invalid Address"), {}};
        // size() counts bytes, so a two-byte character uses up two of the name's limit.
        if (fields[1].size() > s.phoneBookNameMax || fields[2].size() > s.phoneBookNumberMax ||
            !IsDialNumber(fields[2]))
            return {Info("WRITE ERROR"), {}};
        s.phoneBook[*i] = PhoneBookEntry{fields[1], fields[2]};
        return {kOk, {}};
    }
    if (n == "PBD") {
        if (c.args == "ALL") {
            // Emptied, not erased: the slots keep their indexes and PBMS still answers the same
            // number.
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

} // namespace sim

// The simulated modem's general commands (echo, version, signal level, keep-alive, NV items)
// and the dispatch of the AT*KVT* and AT*QX* sets to their families.
#include "sim/src/simulated_modem_impl.h"

namespace sim {

void SimulatedModem::Impl::SchedulePing() {
    // After runs a zero delay at once, so without this return a period of 0 would recurse without
    // end.
    if (pingPeriodMs == 0) return;
    std::uint64_t gen = pingGeneration;
    // Each ping arms the next one, so a single timer is pending per chain.
    After(pingPeriodMs, [this, gen] {
        // SETPING has bumped the generation since this timer was set, so the old chain ends here
        // instead of running beside the new one.
        if (gen != pingGeneration) return;
        Enqueue(TextReply("*KVT*PONG"));
        SchedulePing();
    });
}

// Changes to the state happen here at once, while HandleLine sends the returned text after the
// reply delay; work that must wait for the answer goes in the reply's second member.
Reply SimulatedModem::Impl::Execute(const AtCommand& c) {
    const std::string& n = c.name;
    if (n == "AT") return {kOk, {}};
    // HandleLine has already echoed the line by now, so a change of echo shows from the next
    // command on.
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
    // The family prefix is cut off: "AT*KVT*LEVEL" reaches ExecuteKvt as "LEVEL".
    if (n.rfind("AT*KVT*", 0) == 0) return ExecuteKvt(n.substr(7), c);
    if (n.rfind("AT*QX*", 0) == 0) return ExecuteQx(n.substr(6), c);
    return {kError, {}};
}

Reply SimulatedModem::Impl::ExecuteKvt(const std::string& n, const AtCommand& c) {
    if (n == "LEVEL")
        return {
            Info("*KVT*LEVEL:" + std::to_string(s.levelField0) + "," + std::to_string(s.signalDbm)),
            {}};
    if (n == "SETPING") {
        auto v = ParseNumber(c.args);
        if (c.op != '=' || !v || *v < 0) return {kError, {}};
        ++pingGeneration;
        // The argument counts units: 3 with a pingUnitMs of 1000 gives a ping every 3000 ms.
        pingPeriodMs = static_cast<unsigned>(*v) * s.pingUnitMs;
        // The first period starts once the OK is out. An argument of 0 stops the pings, as
        // SchedulePing then arms nothing.
        return {kOk, [this] { SchedulePing(); }};
    }
    if (n == "DIAL") {
        if (!s.cardPresent) return {kError, {}};
        return {Info("*KVT*DIAL:" + s.ownNumber), {}};
    }
    if (n == "MULTISEND") return {c.op == '=' && ParseNumber(c.args) ? kOk : kError, {}};
    return ExecuteMessages(n, c);
}

Reply SimulatedModem::Impl::ExecuteQx(const std::string& n, const AtCommand& c) {
    auto fields = SplitFields(c.args);
    if (n == "HWVER") return {Info("*QX*HWVER:" + s.hwVersion), {}};
    if (n == "NVGET") {
        // The second field is only copied into the answer; it does not select among several
        // values.
        if (fields.size() == 2 && fields[0] == "PRL_ID")
            return {Info("*QX*NVGET:PRL_ID," + fields[1] + "," + s.prlId), {}};
        if (fields.size() == 1 && fields[0] == "SPARE2")
            return {Info("*QX*NVGET:SPARE2," + std::to_string(s.spare2)), {}};
        return {kError, {}};
    }
    if (n == "NVPUT") {
        if (fields.size() == 2 && fields[0] == "SPARE2" && (fields[1] == "0" || fields[1] == "1")) {
            s.spare2 = fields[1] == "1";
            return {kOk, {}};
        }
        // The middle field must be there but is ignored: "PRL_ID,0,123" stores "123".
        if (fields.size() == 3 && fields[0] == "PRL_ID" && IsDigits(fields[2])) {
            s.prlId = fields[2];
            return {kOk, {}};
        }
        return {kError, {}};
    }
    // The card goes first because its refusal without a card must also cover the phone book; the
    // commands above work with no card in.
    if (auto r = ExecuteCard(n, c)) return *r;
    return ExecutePhoneBook(n, c);
}

} // namespace sim

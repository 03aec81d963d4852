/*
 * Turns the text of a reply block into plain values and small records, without any shared state.
 * Most parsers split the block with ReplyFields and pick fields by position through FieldAt and
 * NumberAt, which give empty text or 0 beyond the end. Callers therefore cannot tell a missing
 * field from a real 0 unless they check the field count, as ParseCardRecord does.
 */
#include "engine/AtReplies.h"

#include "engine/AtText.h"

namespace at {

namespace {

std::string FieldAt(const std::vector<std::string>& f, std::size_t n) {
    return n < f.size() ? f[n] : std::string();
}

int NumberAt(const std::vector<std::string>& f, std::size_t n) {
    return n < f.size() ? ToInt(f[n]) : 0;
}

} // namespace

// The ok result is not passed on; callers can judge only by the fields they get.
std::vector<std::string> ReplyFields(std::string_view prefix, std::string_view reply, int nMax) {
    std::vector<std::string> fields;
    bool ok = false;
    ParseFields(prefix, reply, nMax, fields, ok);
    return fields;
}

CardStatus ParseCardStatus(std::string_view reply) {
    const auto f = ReplyFields("*QX*UIMSTATUS", reply);
    CardStatus s;
    for (std::size_t i = 0; i < s.fields.size(); ++i)
        s.fields[i] = NumberAt(f, i);
    return s;
}

int ParseFirstNumber(std::string_view prefix, std::string_view reply) {
    return NumberAt(ReplyFields(prefix, reply), 0);
}

std::string ParseFirstText(std::string_view prefix, std::string_view reply) {
    return FieldAt(ReplyFields(prefix, reply), 0);
}

NewMessageCounts ParseNewMessageCounts(std::string_view reply) {
    const auto f = ReplyFields("*KVT*NEWMTCNT", reply);
    return {NumberAt(f, 0), NumberAt(f, 1)};
}

CardMessage ParseCardMessage(std::string_view prefix, std::string_view reply) {
    const auto f = ReplyFields(prefix, reply, 6);
    CardMessage m;
    m.msgId = NumberAt(f, 0);
    m.stamp = FieldAt(f, 1);
    m.number = TrimLeft(FieldAt(f, 2));
    m.tid = NumberAt(f, 3);
    m.priority = NumberAt(f, 4);
    std::string text = FieldAt(f, 5);
    // The cut must precede SanitizeText, which changes the byte count. "Hi\r\nOK" becomes "Hi".
    // Below four bytes, size() - 4 would wrap and keep the whole field, hence the test.
    text = text.size() > 4 ? text.substr(0, text.size() - 4) : std::string();
    m.text = SanitizeText(text);
    return m;
}

bool ParseCardRecord(std::string_view prefix, std::string_view reply, CardMessage& m) {
    const auto f = ReplyFields(prefix, reply, 6);
    if (f.size() != 6 || !IsDigits(TrimLeft(f[0]))) return false;
    // Written only after both checks, so the caller's record is unchanged when the result is
    // false.
    m = ParseCardMessage(prefix, reply);
    return true;
}

PhoneBookSlot ParsePhoneBookSlot(std::string_view reply) {
    const auto f = ReplyFields("*QX*PBR", reply);
    PhoneBookSlot s;
    s.index = NumberAt(f, 0);
    // Only the exact text NONE marks a free slot; its index is still filled in.
    s.empty = FieldAt(f, 1) == "NONE";
    if (!s.empty) {
        s.name = TrimRight(FieldAt(f, 1));
        s.number = FieldAt(f, 2);
    }
    return s;
}

// A missing id reads as 0, so a caller matching ids must first check that the block has fields, as
// SendSms does.
MessageAck ParseMessageAck(std::string_view reply) {
    const auto f = ReplyFields("*KVT*MOACK", reply);
    return {NumberAt(f, 0), NumberAt(f, 1)};
}

int ParseSignalDbm(std::string_view reply) {
    return NumberAt(ReplyFields("*KVT*LEVEL", reply), 1);
}

std::string ParseFirmwareVersion(std::string_view reply) {
    // substr throws when its start lies beyond the end, so shorter replies must be caught first.
    return reply.size() > 14 ? std::string(reply.substr(14)) : std::string();
}

std::string ParseHardwareVersion(std::string_view reply) {
    return ParseFirstText("*QX*HWVER:", reply);
}

std::string ParsePrlId(std::string_view reply) {
    return FieldAt(ReplyFields("*QX*NVGET:", reply), 2);
}

int ParseNvNumber(std::string_view reply) {
    return NumberAt(ReplyFields("*QX*NVGET", reply), 1);
}

} // namespace at

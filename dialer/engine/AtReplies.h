// The modem's replies as records: each function takes the text of one reply block, as a
// wait hands it over ("*KVT*MTCNT:3\r\n\r\nOK"), and returns its record. Pure functions
// on byte strings: a field that is missing reads as 0 or empty, as the command
// functions have always taken it.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace at {

// The fields after the first ':' behind the prefix (see ParseFields); none for an
// empty text.
std::vector<std::string> ReplyFields(std::string_view prefix, std::string_view reply, int nMax = 0);

// Most records a card's message store or phone book holds: its record files number
// their records in one byte. A walk over the card never goes further, whatever count
// the modem reports.
inline constexpr int kMaxCardRecords = 255;
// A count from the modem as such a walk uses it: 0 to kMaxCardRecords.
constexpr int CardRecordCount(int nCount) {
    return nCount < 0 ? 0 : nCount > kMaxCardRecords ? kMaxCardRecords : nCount;
}

// "*QX*UIMSTATUS:present,pinEnabled,pinRetry,ready,pukRetry,extra1,extra2".
struct CardStatus {
    std::array<int, 7> fields{}; // in the order of the reply
};
CardStatus ParseCardStatus(std::string_view reply);

// Field 0 as a number: message counts ("*KVT*MTCNT"), the phone book's slot count
// ("*QX*PBMS"), the code commands' results ("*QX*PINCODE") and the like.
int ParseFirstNumber(std::string_view prefix, std::string_view reply);
// Field 0 as text ("*KVT*NOTI" "1", "*KVT*DIAL" the own number, "*QX*HWVER:" ...).
std::string ParseFirstText(std::string_view prefix, std::string_view reply);

// "*KVT*NEWMTCNT:new,full".
struct NewMessageCounts {
    int nNew = 0;
    int nFull = 0;
};
NewMessageCounts ParseNewMessageCounts(std::string_view reply);

// A stored or reported message: "<prefix>:id,stamp,number,tid,priority,text" with the
// text running to the end of the block (its last four bytes, the final result's rest,
// dropped; line ends made LF, control bytes dropped). The number loses leading blanks.
struct CardMessage {
    int msgId = 0;
    std::string stamp;
    std::string number;
    int tid = 0;
    int priority = 0;
    std::string text;
};
CardMessage ParseCardMessage(std::string_view prefix, std::string_view reply);
// The same, for a reply that must carry the whole record: all six fields, the index a
// number. False for anything else (a bare OK, a cut record, an index that is not a number).
bool ParseCardRecord(std::string_view prefix, std::string_view reply, CardMessage& m);

// "*QX*PBR:index,name,number"; a slot whose name reads "NONE" is empty. The name loses
// trailing blanks.
struct PhoneBookSlot {
    bool empty = false;
    int index = 0;
    std::string name;
    std::string number;
};
PhoneBookSlot ParsePhoneBookSlot(std::string_view reply);

// "*KVT*MOACK:msgId,cause": a sent message's acknowledgement.
struct MessageAck {
    int msgId = 0;
    int cause = 0;
};
MessageAck ParseMessageAck(std::string_view reply);

// "*KVT*LEVEL:n,dbm": the signal level in dBm.
int ParseSignalDbm(std::string_view reply);

// Versions and stored settings: the firmware text of an "AT+GMR" block (what follows its
// first 14 bytes), the hardware version ("*QX*HWVER:" field 0), the roaming list id
// ("*QX*NVGET:" field 2) and a stored number ("*QX*NVGET" field 1).
std::string ParseFirmwareVersion(std::string_view reply);
std::string ParseHardwareVersion(std::string_view reply);
std::string ParsePrlId(std::string_view reply);
int ParseNvNumber(std::string_view reply);

} // namespace at

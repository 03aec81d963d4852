// Small pure functions the simulated modem uses to read what the host writes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Cuts the host's byte stream into command lines. A CR ends a line; a LF right after the
// CR (even in a later chunk), LFs at the start of a line and empty lines are dropped.
// A LF inside a line is kept (message texts may hold one).
class LineAssembler {
public:
    // Returns the lines completed by these bytes, without their terminator.
    std::vector<std::string> Feed(std::string_view bytes);
    // Bytes of the line not yet ended.
    const std::string& Pending() const { return line_; }
    void Reset();

private:
    std::string line_;
    bool afterCr_ = false;
};

// A command line split into its name and arguments.
struct AtCommand {
    std::string name; // upper case, "AT" included: "AT", "ATE", "AT+GMR", "AT*KVT*LEVEL"
    char op = 0;      // '=', '?' or 0
    std::string args; // text after '=' (or after a basic command's letter), as written

    bool operator==(const AtCommand&) const = default;
};

// Splits "AT*KVT*READMT=3" into {"AT*KVT*READMT", '=', "3"}, "ATE1" into {"ATE", 0, "1"},
// "AT*QX*HWVER?" into {"AT*QX*HWVER", '?', ""}. nullopt when the line does not start
// with "AT" (either case).
std::optional<AtCommand> ParseCommandLine(std::string_view line);

// Splits arguments at commas. With maxFields > 0 the last field takes the rest of the
// text, commas included. An empty text gives no field; empty fields between commas count.
std::vector<std::string> SplitFields(std::string_view args, size_t maxFields = 0);

// A decimal number with an optional sign and leading blanks, nothing after it.
std::optional<int> ParseNumber(std::string_view text);

// True for a non-empty text of decimal digits only.
bool IsDigits(std::string_view text);

// True for a dialable number: digits, optionally one leading '+', '*' and '#' allowed.
bool IsDialNumber(std::string_view text);

} // namespace sim

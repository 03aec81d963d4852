/*
 * Cuts the host's byte stream into command lines and takes each line apart. Feed collects bytes
 * until a CR ends the line, ParseCommandLine splits such a line into name, operator and argument
 * text, and SplitFields and ParseNumber can then break up the arguments. Only the assembler keeps
 * state between calls; the other functions depend on their arguments alone.
 */
#include "sim/at_parse.h"

#include <cctype>
#include <climits>

namespace sim {

std::vector<std::string> LineAssembler::Feed(std::string_view bytes) {
    std::vector<std::string> lines;
    for (char c : bytes) {
        // An LF is dropped only after a CR or at the start of a line. Inside a line it stays as
        // content, so "AB", LF, "C", CR gives one line that holds the LF.
        if (c == '\n' && (afterCr_ || line_.empty())) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = false;
        if (c == '\r') {
            afterCr_ = true;
            // Blank lines are not reported. The clear() below is needed because a moved-from
            // string has no specified content.
            if (!line_.empty()) lines.push_back(std::move(line_));
            line_.clear();
            continue;
        }
        line_.push_back(c);
    }
    return lines;
}

void LineAssembler::Reset() {
    line_.clear();
    afterCr_ = false;
}

std::optional<AtCommand> ParseCommandLine(std::string_view line) {
    if (line.size() < 2 || std::toupper(static_cast<unsigned char>(line[0])) != 'A' ||
        std::toupper(static_cast<unsigned char>(line[1])) != 'T')
        return std::nullopt;
    AtCommand cmd;
    cmd.name = "AT";
    std::string_view rest = line.substr(2);
    if (rest.empty()) return cmd;
    if (std::isalpha(static_cast<unsigned char>(rest[0]))) {
        // Basic command: one letter and its digits ("ATE1", "ATZ").
        cmd.name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
        cmd.args = std::string(rest.substr(1));
        return cmd;
    }
    // "AT*KVT*LEVEL=1,2" gives that name, op '=' and args "1,2"; with neither sign, the whole rest
    // is the name.
    size_t end = rest.find_first_of("=?");
    for (char c : rest.substr(0, end))
        cmd.name.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (end != std::string_view::npos) {
        cmd.op = rest[end];
        cmd.args = std::string(rest.substr(end + 1));
    }
    return cmd;
}

std::vector<std::string> SplitFields(std::string_view args, size_t maxFields) {
    std::vector<std::string> fields;
    if (args.empty()) return fields;
    size_t pos = 0;
    while (true) {
        // The last allowed field takes the remainder, commas included: "1,2,a,b" with maxFields 3
        // gives "1", "2", "a,b". Zero sets no limit.
        if (maxFields && fields.size() + 1 == maxFields) {
            fields.emplace_back(args.substr(pos));
            break;
        }
        size_t comma = args.find(',', pos);
        if (comma == std::string_view::npos) {
            fields.emplace_back(args.substr(pos));
            break;
        }
        fields.emplace_back(args.substr(pos, comma - pos));
        pos = comma + 1;
    }
    return fields;
}

std::optional<int> ParseNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
        value = value * 10 + (text[i] - '0');
        // Checking after each digit keeps value far from overflowing, however long the text is.
        if (value > INT_MAX) return std::nullopt;
    }
    return static_cast<int>(negative ? -value : value);
}

bool IsDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

bool IsDialNumber(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '*' && c != '#') return false;
    return true;
}

} // namespace sim

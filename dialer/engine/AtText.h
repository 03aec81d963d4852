// Text rules of the AT exchange: finding a command's reply block in the receive
// buffer, splitting replies into fields, cleaning message texts, masking card codes
// and checking the pieces of outside text that go into a command. Pure functions on
// byte strings (CP949 bytes pass unchanged).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace at {

inline constexpr std::string_view kOk = "\r\nOK\r\n";
inline constexpr std::string_view kError = "\r\nERROR\r\n";

// White space as the channel trims it: space, TAB, LF, VT, FF, CR.
bool IsSpace(char c);
std::string TrimLeft(std::string s);
std::string TrimRight(std::string s);
std::string Trim(std::string s);

// A command's block in the buffer: from the first occurrence of the prefix to the end
// of the first final result ("\r\nOK\r\n" or "\r\nERROR\r\n") at or after it.
struct BlockMatch {
    bool found = false;
    int result = 0;        // 1 OK, -1 ERROR
    std::size_t begin = 0; // first byte of the prefix
    std::size_t end = 0;   // one past the final result
};
BlockMatch FindBlock(std::string_view buf, std::string_view prefix, std::size_t from = 0);

// Where the modem can have begun a report with the prefix: at the start of a line (the
// buffer's start, or after a LF), never inside an echoed command (which ends at its CR)
// nor inside a reply or report that carries outside text (a message read or report, a
// phone-book entry), which runs whole to its final result. The scan stops at a line or
// such a block still arriving. npos when there is none yet.
std::size_t FindReportStart(std::string_view buf, std::string_view prefix);

// The block of an unsolicited report: from FindReportStart up to the first
// "\r\nOK\r\n" after it.
BlockMatch FindReportBlock(std::string_view buf, std::string_view prefix);

// Drops everything up to and including the first LF (the echo line); a text without
// LF is kept.
std::string DropEcho(std::string block);

// Splits a reply into fields after the first ':' that follows the prefix. nMax < 1:
// comma-separated fields of the first line; nMax >= 1: at most nMax fields, the last one
// holding the rest of the text. ok receives whether the trimmed text holds "OK".
// Returns false (fields untouched) when the text is empty.
bool ParseFields(std::string_view prefix, std::string_view text, int nMax,
                 std::vector<std::string>& fields, bool& ok);

// Base-10 conversion as the command functions use it: leading white space skipped, an
// optional sign, digits up to the first other character; 0 without digits.
int ToInt(std::string_view s);

// Message text cleaning: "\r\n" -> "\n", CR -> LF, bytes below 0x20 other than TAB and
// LF dropped, everything else kept.
std::string SanitizeText(std::string_view in);

// Copies at most width-1 bytes into a zero-terminated fixed field without splitting a
// double-byte character at the cut.
void CopyField(char* dst, std::size_t width, std::string_view src);

// Masks every occurrence of each code with one '*' per byte.
std::string MaskCodes(std::string text, const std::vector<std::string>& codes);

// Masks codes in a stream that arrives in chunks: each chunk is masked together with
// the tail of what came before, and a code that may continue in the next chunk is
// masked already at the end of this one. Nothing to do while no codes are set.
class StreamMasker {
public:
    void SetCodes(std::vector<std::string> codes);
    void Clear();
    bool Active() const { return !codes_.empty(); }
    const std::vector<std::string>& Codes() const { return codes_; }
    std::string Mask(std::string_view chunk);

private:
    std::vector<std::string> codes_;
    std::string tail_;
};

// Outside text checks for command fields.
bool IsDigits(std::string_view s);       // one or more 0-9
bool IsSignedNumber(std::string_view s); // optional '-', then digits
// A telephone number: digits, '+', '*', '#'; spaces and '-' removed. False when
// anything else is in it or nothing is left.
bool CleanNumber(std::string_view in, std::string& out);
// A field that is not the last of its command: no ',' and no byte below 0x20.
bool IsPlainField(std::string_view s);

} // namespace at

/*
 * Finds whole modem replies and reports in received bytes, splits them into fields, and checks or
 * cleans what goes into a command. A reply is looked for anywhere in the buffer, while a report is
 * looked for by walking line by line and stepping over blocks that carry outside text. Both
 * searches report nothing until the final result has arrived, so a caller can repeat them as the
 * buffer grows. Only the stream masker keeps state between calls: it needs its codes set first and
 * the chunks passed in the order received.
 */
#include "engine/AtText.h"

#include <algorithm>
#include <cstring>

namespace at {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string TrimLeft(std::string s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    s.erase(0, i);
    return s;
}

std::string TrimRight(std::string s) {
    std::size_t n = s.size();
    while (n > 0 && IsSpace(s[n - 1]))
        --n;
    s.resize(n);
    return s;
}

std::string Trim(std::string s) {
    return TrimLeft(TrimRight(std::move(s)));
}

BlockMatch FindBlock(std::string_view buf, std::string_view prefix, std::size_t from) {
    BlockMatch m;
    // An empty prefix matches everywhere and would claim any final result, so it finds nothing.
    if (prefix.empty()) return m;
    std::size_t pos = buf.find(prefix, from);
    if (pos == std::string_view::npos) return m;
    // The first final result after the prefix ends the block, whichever it is: a
    // refused command is never reported by a later OK.
    std::size_t ok = buf.find(kOk, pos);
    std::size_t err = buf.find(kError, pos);
    if (ok == std::string_view::npos && err == std::string_view::npos) return m;
    m.found = true;
    m.begin = pos;
    // With the prefix at 0, ERROR at 10 and OK at 40, the result is -1 and the end 10 + 9 = 19;
    // the later OK belongs to something else.
    if (ok != std::string_view::npos && (err == std::string_view::npos || ok < err)) {
        m.result = 1;
        m.end = ok + kOk.size();
    } else {
        m.result = -1;
        m.end = err + kError.size();
    }
    return m;
}

namespace {

// Replies and reports whose last field is outside text (a message, a contact's name):
// the text may hold line breaks, so the block runs whole to the final result that ends
// it, as its reader frames it. `okOnly`: a report, cut at its "\r\nOK\r\n" alone.
struct TextBlockName {
    std::string_view name;
    bool okOnly;
};
// A reply or report that ends in free text needs a row here, or a line inside that text could pass
// for a report.
constexpr TextBlockName kTextBlocks[] = {
    {"*KVT*NEWMSG:", true},
    {"*KVT*READMT:", false},
    {"*KVT*READNEWMT:", false},
    {"*QX*PBR:", false},
};

bool StartsWith(std::string_view buf, std::size_t pos, std::string_view what) {
    // The subtraction is unsigned, so pos must not exceed the buffer's size; the scan's loop
    // condition ensures that.
    return buf.size() - pos >= what.size() && buf.compare(pos, what.size(), what) == 0;
}

// One past the final result that ends a block begun at pos; npos while it has not come.
std::size_t BlockEnd(std::string_view buf, std::size_t pos, bool okOnly) {
    std::size_t ok = buf.find(kOk, pos);
    std::size_t end = ok == std::string_view::npos ? ok : ok + kOk.size();
    if (!okOnly) {
        std::size_t err = buf.find(kError, pos);
        if (err != std::string_view::npos && (ok == std::string_view::npos || err < ok))
            end = err + kError.size();
    }
    return end;
}

} // namespace

std::size_t FindReportStart(std::string_view buf, std::string_view prefix) {
    constexpr auto npos = std::string_view::npos;
    if (prefix.empty()) return npos;
    std::size_t pos = 0;
    while (pos < buf.size()) {
        // Tested before the text blocks, so that a search for one of their own names finds the
        // block instead of skipping it.
        if (StartsWith(buf, pos, prefix)) return pos;
        const TextBlockName* text = nullptr;
        for (const auto& t : kTextBlocks)
            if (StartsWith(buf, pos, t.name)) text = &t;
        if (text) {
            // Nothing inside a text is the modem's own; nothing behind a text still
            // arriving can be looked at yet.
            pos = BlockEnd(buf, pos, text->okOnly);
            if (pos == npos) return npos;
            // The block's end is already a line start; looking for another LF from here would skip
            // the line right behind it.
            continue;
        }
        std::size_t lineEnd = pos;
        if (StartsWith(buf, pos, "AT") || StartsWith(buf, pos, "at")) {
            // An echoed command ends where the modem ended it, at its CR: a line feed in
            // the command's text starts no line.
            lineEnd = buf.find('\r', pos);
            if (lineEnd == npos) return npos;
        }
        std::size_t lf = buf.find('\n', lineEnd);
        if (lf == npos) return npos;
        pos = lf + 1;
    }
    return npos;
}

BlockMatch FindReportBlock(std::string_view buf, std::string_view prefix) {
    BlockMatch m;
    std::size_t pos = FindReportStart(buf, prefix);
    if (pos == std::string_view::npos) return m;
    std::size_t end = BlockEnd(buf, pos, true);
    if (end == std::string_view::npos) return m;
    m.found = true;
    m.result = 1;
    m.begin = pos;
    m.end = end;
    return m;
}

std::string DropEcho(std::string block) {
    std::size_t lf = block.find('\n');
    if (lf != std::string::npos) block.erase(0, lf + 1);
    return block;
}

bool ParseFields(std::string_view prefix, std::string_view text, int nMax,
                 std::vector<std::string>& fields, bool& ok) {
    if (text.empty()) return false;
    std::string t = Trim(std::string(text));
    fields.clear();
    ok = t.find("OK") != std::string::npos;
    std::size_t pos = prefix.empty() ? std::string::npos : t.find(prefix);
    // Still true, but with no fields: callers must check the number of fields before using one.
    if (pos == std::string::npos) return true;
    std::size_t colon = t.find(':', pos);
    if (colon == std::string::npos) return true;
    std::string cur;
    // With nMax 3, "1,2,a,b" after the colon gives "1", "2" and "a,b": once two fields are
    // complete, commas and line breaks belong to the third.
    auto inLast = [&] { return nMax >= 1 && static_cast<int>(fields.size()) >= nMax - 1; };
    for (std::size_t i = colon + 1; i < t.size(); ++i) {
        char c = t[i];
        if (c == ',') {
            if (nMax < 1 || static_cast<int>(fields.size()) < nMax - 1) {
                fields.push_back(std::move(cur));
                cur.clear();
            } else {
                cur += c;
            }
        } else if (c == '\n') {
            if (inLast()) cur += c;
        } else if (c == '\r') {
            // Without a field limit the first CR ends the parse, which keeps a final result on a
            // later line out of the fields. With a limit, the last field takes in whatever
            // follows, a final result included.
            if (nMax < 1) break;
            if (inLast()) cur += c;
        } else {
            cur += c;
        }
    }
    // An empty last field is not added: "1,2," gives two fields, though "1,,2" gives three.
    if (!cur.empty()) fields.push_back(std::move(cur));
    return true;
}

int ToInt(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        neg = s[i] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        // Holding the value one past the int maximum keeps a long digit string from overflowing v.
        // "-9999999999" thus ends as -2147483648, and the positive form is cut to 2147483647
        // below.
        if (v > 0x7FFFFFFFLL) v = 0x80000000LL; // saturate, as the C conversion does
    }
    if (neg) v = -v;
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
    return static_cast<int>(v);
}

std::string SanitizeText(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up do not compare as negative and get dropped.
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r') {
            out += '\n';
            if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
        } else if (c >= 0x20 || c == '\t' || c == '\n') {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void CopyField(char* dst, std::size_t width, std::string_view src) {
    // A zero width would make width - 1 wrap to a huge limit.
    if (width == 0) return;
    std::size_t limit = std::min(src.size(), width - 1);
    std::size_t i = 0;
    while (i < limit) {
        unsigned char c = static_cast<unsigned char>(src[i]);
        // A lead byte and its follower count as one step. With width 4, two letters and a
        // double-byte character, the limit is 3, so the copy stops after the letters.
        std::size_t len = (c >= 0x81 && c <= 0xFE && i + 1 < src.size()) ? 2 : 1;
        if (i + len > limit) break;
        i += len;
    }
    std::memcpy(dst, src.data(), i);
    // Clears the whole rest, so a reused record keeps nothing of a longer earlier value.
    std::memset(dst + i, 0, width - i);
}

std::string MaskCodes(std::string text, const std::vector<std::string>& codes) {
    for (const auto& code : codes) {
        if (code.empty()) continue;
        for (std::size_t p = text.find(code); p != std::string::npos;
             p = text.find(code, p + code.size()))
            text.replace(p, code.size(), code.size(), '*');
    }
    return text;
}

void StreamMasker::SetCodes(std::vector<std::string> codes) {
    codes_.clear();
    // Mask relies on there being no empty code: size() - 1 would wrap.
    for (auto& c : codes)
        if (!c.empty()) codes_.push_back(std::move(c));
    tail_.clear();
}

void StreamMasker::Clear() {
    codes_.clear();
    tail_.clear();
}

std::string StreamMasker::Mask(std::string_view chunk) {
    if (codes_.empty()) return std::string(chunk);
    std::string all = tail_ + std::string(chunk);
    std::vector<bool> hide(all.size(), false);
    std::size_t longest = 0;
    for (const auto& code : codes_) {
        longest = std::max(longest, code.size());
        // Advancing by one byte also catches overlapping hits: "1212" in "121212" hides all six
        // bytes.
        for (std::size_t p = all.find(code); p != std::string::npos; p = all.find(code, p + 1))
            std::fill(hide.begin() + p, hide.begin() + p + code.size(), true);
        // A code cut by the chunk's end: hide its beginning now.
        for (std::size_t k = std::min(code.size() - 1, all.size()); k > 0; --k) {
            // For code "1234" and a chunk ending in "12", k = 3 fails and k = 2 matches, so both
            // bytes are hidden. If "34" follows, the kept tail completes the code and hides them
            // too; if not, the "12" has already gone out masked.
            if (all.compare(all.size() - k, k, code, 0, k) == 0) {
                std::fill(hide.end() - k, hide.end(), true);
                break;
            }
        }
    }
    std::string out(chunk);
    // The tail's bytes were returned by earlier calls, so only the chunk's part of hide is
    // applied.
    std::size_t off = tail_.size();
    for (std::size_t i = 0; i < out.size(); ++i)
        if (hide[off + i]) out[i] = '*';
    // One byte less than the longest code is enough to complete any code that began earlier.
    std::size_t keep = longest > 1 ? longest - 1 : 0;
    // Cut from the joined text, not the chunk, so a code spread over several tiny chunks is still
    // recognised.
    tail_ = all.size() > keep ? all.substr(all.size() - keep) : all;
    return out;
}

bool IsDigits(std::string_view s) {
    // all_of is true for an empty range, hence the separate test.
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsSignedNumber(std::string_view s) {
    if (!s.empty() && s[0] == '-') s.remove_prefix(1);
    return IsDigits(s);
}

// "02-123 45" becomes "0212345". On false, out may hold the part read so far and is not to be
// used.
bool CleanNumber(std::string_view in, std::string& out) {
    out.clear();
    for (char c : in) {
        if ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#')
            out += c;
        else if (c != ' ' && c != '-')
            return false;
    }
    return !out.empty();
}

bool IsPlainField(std::string_view s) {
    // A comma would shift the fields behind it, and a CR would end the command early. An empty
    // field passes.
    return std::none_of(s.begin(), s.end(),
                        [](char c) { return c == ',' || static_cast<unsigned char>(c) < 0x20; });
}

} // namespace at

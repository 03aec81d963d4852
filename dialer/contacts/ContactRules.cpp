// Pure rules of the contact windows.
#include "contacts/ContactRules.h"

#include <algorithm>
#include <set>

namespace contacts {

CString TrimBlanks(const CString& strText) {
    CString s = strText;
    s.Trim(' ');
    return s;
}

CString TrimWhite(const CString& strText) {
    CString s = strText;
    s.TrimRight();
    return s;
}

// Collects the indexes of the storage 0 entries in a set first, so neither their order in the list
// nor a duplicate matters, then counts up from 0 to the first gap. Indexes 0, 1 and 3 give 2; a
// list without card entries gives 0.
int LowestFreeCardIndex(const CList<__PhoneBook, __PhoneBook&>& list) {
    std::set<int> used;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const __PhoneBook& e = list.GetNext(pos);
        if (e.nStorage == 0) used.insert(e.nIndex);
    }
    int n = 0;
    while (used.count(n))
        ++n;
    return n;
}

int PhoneTypeOfNumber(const CString& strNumber) {
    // Find looks at the whole text, so a prefix counts wherever it stands in the number, not just
    // at its start.
    for (const char* p : {"13", "011", "017", "016", "018", "019"})
        if (strNumber.Find(p) >= 0) return 1;
    return 0;
}

int PhoneTypeOfCardEntry(const CString& strNumber, const CString& strHomeNum) {
    if (strNumber.Find("13") >= 0) return 1;
    if (strHomeNum.Find("13") >= 0) return 1;
    return 0;
}

char FirstBadNumberChar(const CString& strNumber) {
    for (char c : strNumber.Str())
        if (c != '+' && (c < '0' || c > '9')) return c;
    return 0;
}

BOOL GroupListHas(const CString& strGroupNames, const CString& strGroup) {
    const std::string& s = strGroupNames.Str();
    std::size_t start = 0;
    // For "A;B" start takes the values 0 and 2, then 4, which is past the size of 3 and ends the
    // loop. An empty list text runs one pass that compares nothing.
    while (start <= s.size()) {
        std::size_t end = s.find(';', start);
        if (end == std::string::npos) end = s.size();
        // A whole part is compared, so "Work" does not match "Workers". Empty parts are skipped,
        // so an empty strGroup gives FALSE.
        if (end > start && s.compare(start, end - start, strGroup.Str()) == 0) return TRUE;
        start = end + 1;
    }
    return FALSE;
}

BOOL IsCardSafeName(const CString& strName) {
    if (strName.GetLength() > kCardNameMax) return FALSE;
    // The cast matters where char is signed: bytes from 0x80 up, as in multi-byte names, would be
    // negative there and be taken for control bytes.
    for (char c : strName.Str())
        if (c == ',' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return FALSE;
    return TRUE;
}

BOOL IsCardSafeNumber(const CString& strNumber) {
    if (strNumber.GetLength() > kCardNumberMax) return FALSE;
    for (char c : strNumber.Str())
        if (c != '+' && c != '-' && c != ' ' && (c < '0' || c > '9')) return FALSE;
    return TRUE;
}

std::string CsvField(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        // A quote inside the value is written twice, which SplitCsvLine folds back into one: a"b
        // becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

// The values "#1", an empty one and "a,b" first join to #1, ,"a,b"; the last step then quotes the
// leading value. That step looks at out[0] too, so a first value that CsvField has already quoted
// is not quoted twice.
std::string CsvLine(const std::vector<std::string>& values) {
    std::string out;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ',';
        out += values[i].empty() ? std::string(" ") : CsvField(values[i]);
    }
    // A line that begins with '#' is a comment to the import: a first value that begins with
    // it is quoted, so that its contact comes back.
    if (!values.empty() && !values[0].empty() && values[0][0] == '#' && out[0] == '#')
        out = "\"" + values[0] + "\"" + out.substr(values[0].size());
    return out;
}

bool SplitCsvLine(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::string cur;
    std::size_t i = 0;
    // One pass reads one field. After a trailing comma i equals the line size, so a last pass
    // still adds an empty field: "a," gives "a" and "". An empty line gives one empty field.
    while (true) {
        cur.clear();
        if (i < line.size() && line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                if (line[i] == '"') {
                    // A doubled quote is one quote of the value; a single one closes the field.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        cur += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                cur += line[i++];
            }
            // On a false return fields may hold the parts read so far, so a caller must not use
            // them.
            if (!closed) return false;
            if (i < line.size() && line[i] != ',') return false;
        } else {
            while (i < line.size() && line[i] != ',') {
                if (line[i] == '"') return false; // a quote inside an unquoted field
                cur += line[i++];
            }
        }
        fields.push_back(cur);
        if (i >= line.size()) return true;
        ++i; // the comma
    }
}

bool NextCsvRecord(std::string_view text, std::size_t& pos, std::string& record) {
    if (pos >= text.size()) return false;
    record.clear();
    bool quoted = false;
    while (pos < text.size()) {
        char c = text[pos];
        // A doubled quote flips the flag twice and leaves it unchanged, so line ends inside quotes
        // stay in the record. With an unclosed quote the record runs on to the end of the text.
        if (c == '"') quoted = !quoted;
        if (!quoted &&
            (c == '\n' || (c == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n'))) {
            pos += c == '\r' ? 2 : 1;
            return true;
        }
        record += c;
        ++pos;
    }
    return true; // a last line without a line end
}

std::vector<std::string> SplitGroupNames(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // "A;;B;" gives "A" and "B"; an empty text gives no names.
    while (start < s.size()) {
        std::size_t end = s.find(';', start);
        if (end == std::string::npos) end = s.size();
        if (end > start) out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

namespace {

// Widths of the store's columns that each field goes into.
constexpr int kStoreWidth[kCsvFields] = {30, 20, 29, 3, 20, 50, 100, 20, 50, 100, 20, 20, 100, 120};

bool HasControlByte(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

} // namespace

bool ParseContactFile(std::string_view text, std::vector<CsvContact>& out, CsvFault& fault) {
    // Clears the contacts gathered so far, so a refused file hands over none, and returns false
    // for the caller to pass on.
    auto refuse = [&fault, &out](int nLine, const char* pszWhy) {
        fault = {nLine, pszWhy};
        out.clear();
        return false;
    };
    out.clear();
    std::size_t pos = 0;
    std::string record;
    int nNext = 2; // line number where the next record starts
    if (!NextCsvRecord(text, pos, record) || record != kCsvHeader)
        return refuse(1, "the first line is not the contact header");
    while (NextCsvRecord(text, pos, record)) {
        int nLine = nNext;
        nNext += 1 + static_cast<int>(std::count(record.begin(), record.end(), '\n'));
        if (record.empty() || record[0] == '#') continue;
        if (record.size() > kCsvLineMax) return refuse(nLine, "the line is too long");
        CsvContact c;
        c.nLine = nLine;
        if (!SplitCsvLine(record, c.f)) return refuse(nLine, "a quote is not closed");
        if (c.f.size() > static_cast<std::size_t>(kCsvFields))
            return refuse(nLine, "more than 14 fields");
        // Longer lines were refused above, so this can only add empty fields. A short line passes,
        // and the column constants stay valid indexes.
        c.f.resize(kCsvFields);
        for (int i = 0; i < kCsvFields; ++i) {
            std::string& v = c.f[static_cast<std::size_t>(i)];
            if (v == " ") v.clear(); // an empty value of the older format
            // The splitter accepts line breaks inside quotes, but this check refuses them as
            // values.
            if (HasControlByte(v)) return refuse(nLine, "a value holds a control character");
            if (static_cast<int>(v.size()) > kStoreWidth[i])
                return refuse(nLine, "a value is longer than its field");
        }
        if (c.f[kName].empty() || c.f[kMobile].empty())
            return refuse(nLine, "the name or the number is missing");
        // With the width of 30 and the control byte check above, this completes the conditions of
        // IsCardSafeName.
        if (c.f[kName].find(',') != std::string::npos)
            return refuse(nLine, "the name holds a comma");
        if (!IsCardSafeNumber(c.f[kMobile].c_str()))
            return refuse(nLine, "the number is not a telephone number");
        for (const std::string& g : SplitGroupNames(c.f[kGroup]))
            if (g.size() > 20) return refuse(nLine, "a group name is longer than 20 bytes");
        out.push_back(std::move(c));
    }
    return true;
}

} // namespace contacts

// Rules of the common list view that need no window.
#include "ui/CommonListRules.h"

#include "plat/text.h"

#include <cstdlib>
#include <cstring>
#include <functional>

namespace commonlist {

// The tests run in order of precedence: MemType 0 wins whatever the other fields hold, then Type
// 1, and only then do MsgID and bReaded count. With MemType 1, Type 1 and DeliveryAck 0 the cell
// is image 15, letter "P".
StateCell SmsState(const __SMS& sms) {
    if (sms.MemType == 0) return {10, "U"};
    if (sms.Type == 1) return {sms.DeliveryAck == 0 ? 15 : 16, "P"};
    if (sms.MsgID > 0) return sms.bReaded ? StateCell{18, "R"} : StateCell{20, "U"};
    return sms.bReaded ? StateCell{17, "R"} : StateCell{19, "U"};
}

const char* PriorityText(int nPriority) {
    switch (nPriority) {
    case 1:
        return "Normal";
    case 2:
        return "Urgent";
    case 3:
        return "Emergency";
    default:
        return "";
    }
}

int ContactImage(const char* pszImage) {
    if (!pszImage) return 21;
    // Plain short numbers (every row of a list being filled) are read here; anything else
    // (blanks, a sign, long or trailing text) goes to atoi.
    int n = 0;
    const char* p = pszImage;
    // Nine digits at most, so n stays within 999999999 and cannot overflow an int. A tenth digit
    // leaves *p non-zero and sends the whole text to atoi.
    for (; *p >= '0' && *p <= '9' && p - pszImage < 9; ++p)
        n = 10 * n + (*p - '0');
    if (p == pszImage || *p) n = std::atoi(pszImage);
    return n == 0 ? 21 : n;
}

bool OnLockedDivider(const std::vector<int>& widths, const std::vector<unsigned>& locked, int x,
                     int cxCursor) {
    int half = cxCursor / 2;
    int edge = 0;
    for (std::size_t i = 0; i < widths.size(); ++i) {
        // Unlocked columns add their width too, since edge must be the right border of column i.
        // With widths 100 and 50, column 1 locked and cursor width 32, x from 135 to 165 is on the
        // band.
        edge += widths[i];
        bool isLocked = false;
        for (unsigned c : locked)
            isLocked |= (c == i);
        if (isLocked && edge - half < x && x < edge + half) return true;
    }
    return false;
}

bool IsPointSizable(const std::vector<int>& widths, const std::vector<unsigned>& locked, int x,
                    int cxCursor) {
    return x < 15 || !OnLockedDivider(widths, locked, x, cxCursor);
}

namespace {
// Next character code of a multibyte text, advancing p.
unsigned NextCode(const unsigned char*& p, bool fold, unsigned cp) {
    // The end is reported without advancing p, so a further call yields 0 again.
    if (!*p) return 0;
    // A lead byte right before the terminator counts as a single character; pairing it with the
    // zero would step p past the end of the text.
    if (p[1] && IsDBCSLeadByteEx(cp, *p)) {
        unsigned code = (static_cast<unsigned>(p[0]) << 8) | p[1];
        p += 2;
        return code;
    }
    unsigned c = *p++;
    if (fold && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    return c;
}

void SortRange(std::vector<std::string>& keys, bool bAscending, int nLow, int nHigh,
               const std::function<void(int, int)>& swap, unsigned cp);
} // namespace

// A null text compares as an empty one. The end yields code 0, so a text sorts before its own
// extensions: "ab" before "abc".
int CompareText(const char* a, const char* b, bool fold, unsigned cp) {
    auto pa = reinterpret_cast<const unsigned char*>(a ? a : "");
    auto pb = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;;) {
        unsigned ca = NextCode(pa, fold, cp), cb = NextCode(pb, fold, cp);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

bool SortRows(std::vector<std::string>& keys, bool bAscending, int nLow, int nHigh,
              const std::function<void(int, int)>& swap) {
    // Empty keys turn -1 into -1 again, which the next test rejects. An explicit nHigh must be a
    // valid index, as it is not checked against the size.
    if (nHigh == -1) nHigh = static_cast<int>(keys.size()) - 1;
    if (nLow >= nHigh) return false;
    SortRange(keys, bAscending, nLow, nHigh, swap, plat::AnsiCodePage());
    return true;
}

namespace {
void SortRange(std::vector<std::string>& keys, bool bAscending, int nLow, int nHigh,
               const std::function<void(int, int)>& swap, unsigned cp) {
    // Strict in both directions: equal texts are never less, so the scans below stop at a key
    // equal to the pivot.
    auto less = [&](const std::string& a, const std::string& b) {
        int c = CompareText(a.c_str(), b.c_str(), false, cp);
        return bAscending ? c < 0 : c > 0;
    };
    // The two parts are independent: the smaller one recurses, the larger one loops, so
    // the depth stays logarithmic whatever the texts.
    while (nLow < nHigh) {
        // A copy, because the swaps below may move the pivot's own row while it is still being
        // compared.
        std::string pivot = keys[static_cast<std::size_t>((nLow + nHigh) / 2)];
        int lo = nLow, hi = nHigh;
        while (lo <= hi) {
            while (lo < nHigh && less(keys[static_cast<std::size_t>(lo)], pivot))
                ++lo;
            while (hi > nLow && less(pivot, keys[static_cast<std::size_t>(hi)]))
                --hi;
            if (lo <= hi) {
                // Keys and rows must change places together, or later compares would judge the
                // wrong rows. For "c", "a", "b" ascending the calls are swap(0, 1), then swap(1,
                // 2).
                if (keys[static_cast<std::size_t>(lo)] != keys[static_cast<std::size_t>(hi)]) {
                    std::swap(keys[static_cast<std::size_t>(lo)],
                              keys[static_cast<std::size_t>(hi)]);
                    swap(lo, hi);
                }
                ++lo;
                --hi;
            }
        }
        // Here hi is below lo, and a row left between them already stands in its final place.
        if (hi - nLow < nHigh - lo) {
            if (nLow < hi) SortRange(keys, bAscending, nLow, hi, swap, cp);
            nLow = lo;
        } else {
            if (lo < nHigh) SortRange(keys, bAscending, lo, nHigh, swap, cp);
            nHigh = hi;
        }
    }
}
} // namespace

namespace {
std::string TrimRight(std::string s) {
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s;
}
} // namespace

std::string SingleRecipient(const std::string& name, const std::string& number) {
    std::string n = TrimRight(name);
    return n.empty() ? number : n;
}

// The separator also follows the last entry: names "Ann " and " " with numbers "1" and "22" give
// "Ann;22;". No rows give an empty text.
std::string JoinRecipients(const std::vector<std::pair<std::string, std::string>>& nameAndNumber) {
    std::string out;
    for (auto& [name, number] : nameAndNumber)
        out += SingleRecipient(name, number) + ";";
    return out;
}

} // namespace commonlist

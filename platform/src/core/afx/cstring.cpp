/*
 * Keeps text in one std::string and measures it in bytes, while searching, trimming and replacing
 * step over whole characters, so that half of a double-byte character is not taken for a match.
 * Those operations first build a Chars object, which decides from the bytes present whether a code
 * page is needed, and then ask it for the length at each position. Mid, Left, Right, Insert and
 * Delete cut at the byte offset given, so callers must pass offsets that lie on character
 * boundaries. Formatting goes through AppendFormatV. Resource text comes from one process-wide
 * loader, which is shared between threads and guarded by a mutex.
 */
#include "plat/classlib/cstring.h"

#include "plat/text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <ostream>

namespace plat {

bool AfxIsLeadByte(unsigned char c) {
    return IsDBCSLeadByte(c) != FALSE;
}

int AfxCharLen(const char* s, std::size_t len, std::size_t i) {
    return DbcsCharLen(AnsiCodePage(), s, len, i);
}

namespace {

struct LoaderSlot {
    std::mutex lock;
    StringLoader loader;
};

// A function-local static is built on first use, so a loader can be registered even from another
// file's static initialiser.
LoaderSlot& Loader() {
    static LoaderSlot slot;
    return slot;
}

} // namespace

// Replaces the loader for the whole process. A LoadString already under way finishes with the copy
// it took earlier.
void SetStringLoader(StringLoader loader) {
    auto& slot = Loader();
    std::lock_guard<std::mutex> g(slot.lock);
    slot.loader = std::move(loader);
}

} // namespace plat

namespace {

const char kWhiteSpace[] = " \t\n\v\f\r";

const char* NonNull(const char* psz) {
    return psz ? psz : "";
}

bool HasHighByte(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return true;
    return false;
}

// Character stepping for one operation. Lead bytes are always 0x80 or above, so the code
// page is only looked up when a text holds such bytes.
class Chars {
public:
    // A code page of 0 means that no byte in either text is 0x80 or above, and Len then answers 1
    // without a lookup. Both the text and the set or pattern must be passed here, since a high
    // byte in either one makes stepping depend on the code page.
    Chars(const char* a, std::size_t alen, const char* b = "", std::size_t blen = 0)
        : m_cp(HasHighByte(a, alen) || HasHighByte(b, blen) ? GetACP() : 0) {}
    explicit Chars(const std::string& a, const char* b = "")
        : Chars(a.data(), a.size(), b, std::strlen(b)) {}
    // Byte length of the character at s[i] (1 or 2).
    int Len(const char* s, std::size_t len, std::size_t i) const {
        return m_cp ? plat::DbcsCharLen(m_cp, s, len, i) : 1;
    }
    int Len(const std::string& s, std::size_t i) const { return Len(s.data(), s.size(), i); }
    // True when the character [p, p+n) occurs as a whole character in set.
    bool InSet(const char* p, int n, const char* set) const {
        // The set is walked by characters as well, and lengths must agree before bytes are
        // compared. A single-byte target therefore can't match the second byte of a double-byte
        // character in the set.
        std::size_t slen = std::strlen(set);
        for (std::size_t i = 0; i < slen;) {
            int m = Len(set, slen, i);
            if (m == n && std::memcmp(set + i, p, static_cast<std::size_t>(n)) == 0) return true;
            i += static_cast<std::size_t>(m);
        }
        return false;
    }

private:
    UINT m_cp;
};

// Orders by unsigned byte value, as memcmp does, and gives exactly -1, 0 or 1. When one text is a
// prefix of the other, the shorter sorts first: "ab" against "abc" compares 2 equal bytes and then
// returns -1 because 2 < 3.
int ByteCompare(const std::string& a, const char* b) {
    std::size_t blen = std::strlen(b);
    int r = std::memcmp(a.data(), b, std::min(a.size(), blen));
    if (r != 0) return r < 0 ? -1 : 1;
    if (a.size() == blen) return 0;
    return a.size() < blen ? -1 : 1;
}

} // namespace

CString::CString(const char* pch, int nLength) {
    // Copies at most nLength bytes and stops early at a zero byte, so pch needs no terminator if
    // nLength bytes are readable. A null pointer or a length of zero or less leaves the string
    // empty.
    if (pch && nLength > 0) {
        const void* z = std::memchr(pch, 0, static_cast<std::size_t>(nLength));
        std::size_t n = z ? static_cast<std::size_t>(static_cast<const char*>(z) - pch)
                          : static_cast<std::size_t>(nLength);
        m_s.assign(pch, n);
    }
}

char CString::GetAt(int nIndex) const {
    // An index outside the text, including one equal to the length, reads as a zero character
    // instead of failing.
    if (nIndex < 0 || nIndex >= GetLength()) return '\0';
    return m_s[static_cast<std::size_t>(nIndex)];
}

void CString::SetAt(int nIndex, char ch) {
    if (nIndex < 0 || nIndex >= GetLength()) return;
    m_s[static_cast<std::size_t>(nIndex)] = ch;
}

// The temporary copies the bytes before this string changes, so pch may point into this string's
// own text. It also applies the constructor's rule of stopping at a zero byte.
CString& CString::Append(const char* pch, int nLength) {
    *this += CString(pch, nLength);
    return *this;
}

int CString::Compare(const char* psz) const {
    return ByteCompare(m_s, NonNull(psz));
}

int CString::CompareNoCase(const char* psz) const {
    int r = plat::CompareNoCaseAnsi(m_s.c_str(), NonNull(psz));
    // Reduces the helper's result to -1, 0 or 1, the same range that Compare returns.
    return (r > 0) - (r < 0);
}

CString CString::Mid(int nFirst) const {
    return Mid(nFirst, GetLength());
}

CString CString::Mid(int nFirst, int nCount) const {
    if (nFirst < 0) nFirst = 0;
    if (nCount < 0) nCount = 0;
    if (nFirst >= GetLength()) return CString();
    // Subtracting from the length avoids the overflow that nFirst + nCount could cause. With 5
    // bytes, Mid(3, INT_MAX) is cut to 2 bytes.
    nCount = std::min(nCount, GetLength() - nFirst);
    return CString(m_s.substr(static_cast<std::size_t>(nFirst), static_cast<std::size_t>(nCount)));
}

CString CString::Left(int nCount) const {
    return Mid(0, nCount);
}

CString CString::Right(int nCount) const {
    if (nCount < 0) nCount = 0;
    // Without this limit the start offset below would go negative for a count longer than the
    // text.
    nCount = std::min(nCount, GetLength());
    return Mid(GetLength() - nCount, nCount);
}

CString CString::SpanIncluding(const char* pszCharSet) const {
    pszCharSet = NonNull(pszCharSet);
    const Chars cs(m_s, pszCharSet);
    std::size_t i = 0;
    // Stops at the first character outside the set, or at the end, leaving i as the byte length of
    // the leading run. TrimLeft and Tokenize use that length as the number of bytes to skip.
    while (i < m_s.size()) {
        int n = cs.Len(m_s, i);
        if (!cs.InSet(m_s.data() + i, n, pszCharSet)) break;
        i += n;
    }
    return CString(m_s.substr(0, i));
}

CString CString::SpanExcluding(const char* pszCharSet) const {
    int p = FindOneOf(pszCharSet);
    return p < 0 ? *this : Left(p);
}

// nStart must be the start of a character, because stepping begins there. Only single-byte
// characters are compared, so a backslash is not found inside a double-byte character whose second
// byte is 0x5C.
int CString::Find(char ch, int nStart) const {
    const Chars cs(m_s);
    if (nStart < 0) nStart = 0;
    for (std::size_t i = static_cast<std::size_t>(nStart); i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (n == 1 && m_s[i] == ch) return static_cast<int>(i);
        i += n;
    }
    return -1;
}

int CString::Find(const char* pszSub, int nStart) const {
    pszSub = NonNull(pszSub);
    const Chars cs(m_s, pszSub);
    if (nStart < 0) nStart = 0;
    if (nStart > GetLength()) return -1;
    std::size_t sub = std::strlen(pszSub);
    // An empty pattern matches at once at nStart, even when nStart equals the length. The bound is
    // tested before each compare, so a tail shorter than the pattern ends the search.
    for (std::size_t i = static_cast<std::size_t>(nStart); i + sub <= m_s.size();) {
        if (m_s.compare(i, sub, pszSub, sub) == 0) return static_cast<int>(i);
        i += cs.Len(m_s, i);
    }
    return -1;
}

int CString::ReverseFind(char ch) const {
    const Chars cs(m_s);
    int found = -1;
    // Walks forward and remembers the last hit, because going backwards can't tell a second byte
    // from a character of its own.
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (n == 1 && m_s[i] == ch) found = static_cast<int>(i);
        i += n;
    }
    return found;
}

int CString::FindOneOf(const char* pszCharSet) const {
    pszCharSet = NonNull(pszCharSet);
    const Chars cs(m_s, pszCharSet);
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (cs.InSet(m_s.data() + i, n, pszCharSet)) return static_cast<int>(i);
        i += n;
    }
    return -1;
}

// Call it repeatedly with the same iStart, beginning at 0, until iStart becomes -1. Leading
// delimiters are skipped, so empty fields are not returned. For "a,b" split on ",", the first call
// returns "a" and sets iStart to 2, the second returns "b" and sets it to 4, and the third returns
// an empty string and sets it to -1.
CString CString::Tokenize(const char* pszTokens, int& iStart) const {
    pszTokens = NonNull(pszTokens);
    const Chars cs(m_s, pszTokens);
    if (iStart < 0 || iStart > GetLength()) {
        iStart = -1;
        return CString();
    }
    CString rest = Mid(iStart);
    int skip = rest.SpanIncluding(pszTokens).GetLength();
    if (skip >= rest.GetLength()) {
        iStart = -1;
        return CString();
    }
    CString token = rest.Mid(skip).SpanExcluding(pszTokens);
    int end = iStart + skip + token.GetLength();
    // Steps over the whole delimiter that ended the token. A token that reaches the end of the
    // text moves iStart one past the length, which the range check of the next call turns into -1.
    iStart = end < GetLength() ? end + cs.Len(m_s, end) : end + 1;
    return token;
}

CString& CString::MakeUpper() {
    m_s = plat::UpperAnsi(std::move(m_s));
    return *this;
}

CString& CString::MakeLower() {
    m_s = plat::LowerAnsi(std::move(m_s));
    return *this;
}

CString& CString::MakeReverse() {
    const Chars cs(m_s);
    std::string out(m_s.size(), '\0');
    std::size_t o = m_s.size();
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        // Fills the output from its end, one whole character at a time, so the two bytes of a
        // double-byte character keep their order.
        o -= static_cast<std::size_t>(n);
        std::memcpy(out.data() + o, m_s.data() + i, static_cast<std::size_t>(n));
        i += n;
    }
    m_s.swap(out);
    return *this;
}

int CString::Replace(char chOld, char chNew) {
    const Chars cs(m_s);
    int count = 0;
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (n == 1 && m_s[i] == chOld) {
            m_s[i] = chNew;
            ++count;
        }
        i += n;
    }
    return count;
}

int CString::Replace(const char* pszOld, const char* pszNew) {
    pszOld = NonNull(pszOld);
    pszNew = NonNull(pszNew);
    const Chars cs(m_s, pszOld);
    std::size_t olen = std::strlen(pszOld);
    // An empty pattern would match at every position without advancing i, and the loop would not
    // end.
    if (olen == 0) return 0;
    std::string out;
    int count = 0;
    std::size_t i = 0;
    while (i < m_s.size()) {
        // Matches don't overlap, and inserted text isn't searched again: replacing "aa" with "a"
        // in "aaaa" gives "aa" and a count of 2. The result is built separately, so both arguments
        // stay readable even if they point into this string.
        if (m_s.compare(i, olen, pszOld, olen) == 0) {
            out += pszNew;
            i += olen;
            ++count;
        } else {
            int n = cs.Len(m_s, i);
            out.append(m_s, i, static_cast<std::size_t>(n));
            i += n;
        }
    }
    if (count) m_s.swap(out);
    return count;
}

int CString::Remove(char ch) {
    const Chars cs(m_s);
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (n == 1 && m_s[i] == ch)
            ++count;
        else
            out.append(m_s, i, static_cast<std::size_t>(n));
        i += n;
    }
    m_s.swap(out);
    return count;
}

int CString::Insert(int nIndex, char ch) {
    nIndex = std::clamp(nIndex, 0, GetLength());
    // A zero character is not inserted, since it would end the text for code that reads it as a C
    // string.
    if (ch != '\0') m_s.insert(static_cast<std::size_t>(nIndex), 1, ch);
    return GetLength();
}

int CString::Insert(int nIndex, const char* psz) {
    nIndex = std::clamp(nIndex, 0, GetLength());
    m_s.insert(static_cast<std::size_t>(nIndex), NonNull(psz));
    return GetLength();
}

int CString::Delete(int nIndex, int nCount) {
    if (nIndex < 0) nIndex = 0;
    if (nCount > 0 && nIndex < GetLength()) {
        nCount = std::min(nCount, GetLength() - nIndex);
        m_s.erase(static_cast<std::size_t>(nIndex), static_cast<std::size_t>(nCount));
    }
    return GetLength();
}

CString& CString::TrimLeft(const char* pszTargets) {
    int skip = SpanIncluding(pszTargets).GetLength();
    m_s.erase(0, static_cast<std::size_t>(skip));
    return *this;
}

CString& CString::TrimRight(const char* pszTargets) {
    pszTargets = NonNull(pszTargets);
    const Chars cs(m_s, pszTargets);
    std::size_t cut = m_s.size();
    bool inRun = false;
    // Goes forward for the same reason as ReverseFind. cut holds the start of the latest run of
    // targets and counts only if that run reaches the end: for "a b  " it is 1, then 3, and the
    // erase leaves "a b".
    for (std::size_t i = 0; i < m_s.size();) {
        int n = cs.Len(m_s, i);
        if (cs.InSet(m_s.data() + i, n, pszTargets)) {
            if (!inRun) cut = i;
            inRun = true;
        } else {
            inRun = false;
        }
        i += n;
    }
    if (inRun) m_s.erase(cut);
    return *this;
}

CString& CString::TrimLeft() {
    return TrimLeft(kWhiteSpace);
}
CString& CString::TrimRight() {
    return TrimRight(kWhiteSpace);
}
CString& CString::Trim() {
    return TrimRight().TrimLeft();
}
CString& CString::Trim(const char* pszTargets) {
    return TrimRight(pszTargets).TrimLeft(pszTargets);
}

CString& CString::TrimLeft(char chTarget) {
    // A zero chTarget makes the set empty, so nothing is trimmed.
    const char set[2] = {chTarget, '\0'};
    return TrimLeft(set);
}
CString& CString::TrimRight(char chTarget) {
    const char set[2] = {chTarget, '\0'};
    return TrimRight(set);
}
CString& CString::Trim(char chTarget) {
    return TrimRight(chTarget).TrimLeft(chTarget);
}

void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatV(pszFormat, args);
    va_end(args);
}

void CString::FormatV(const char* pszFormat, va_list args) {
    // The old text is cleared first, so a null format or a formatting error leaves the string
    // empty. For the same reason the arguments must not point into this string.
    m_s.clear();
    AppendFormatV(pszFormat, args);
}

void CString::AppendFormat(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    AppendFormatV(pszFormat, args);
    va_end(args);
}

void CString::AppendFormatV(const char* pszFormat, va_list args) {
    if (!pszFormat) return;
    char small[256];
    va_list copy;
    // vsnprintf uses up the list it is given, so each pass works on its own copy. The first pass
    // also measures: a result of 255 bytes fits in small with its terminator, while 256 needs the
    // second pass with a buffer of 257.
    va_copy(copy, args);
    int n = std::vsnprintf(small, sizeof small, pszFormat, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<std::size_t>(n) < sizeof small) {
        // A %c of zero ends the text, as it always did.
        m_s.append(small, std::strlen(small));
        return;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    va_copy(copy, args);
    std::vsnprintf(big.data(), big.size(), pszFormat, copy);
    va_end(copy);
    m_s.append(big.c_str());
}

char* CString::GetBuffer(int nMinBufLength) {
    // Grows the text itself with zero bytes, so GetLength includes the padding until ReleaseBuffer
    // is called. The pointer holds only until the string is next changed.
    if (nMinBufLength > GetLength()) m_s.resize(static_cast<std::size_t>(nMinBufLength), '\0');
    return m_s.data();
}

char* CString::GetBufferSetLength(int nNewLength) {
    m_s.resize(static_cast<std::size_t>(std::max(nNewLength, 0)), '\0');
    return m_s.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    // A negative length means that the text ends at the first zero byte. The search is bounded by
    // the buffer, so a completely filled one keeps its full size.
    if (nNewLength < 0) nNewLength = static_cast<int>(strnlen(m_s.data(), m_s.size()));
    m_s.resize(static_cast<std::size_t>(nNewLength), '\0');
}

BOOL CString::LoadString(UINT nID) {
    plat::StringLoader loader;
    {
        auto& slot = plat::Loader();
        std::lock_guard<std::mutex> g(slot.lock);
        // The loader is copied under the lock and called after it is released. Calling it while
        // locked would deadlock if it used SetStringLoader or LoadString itself, as the mutex
        // isn't recursive.
        loader = slot.loader;
    }
    if (!loader) return FALSE;
    // Loads into a temporary, so a failed load leaves the current text unchanged.
    CString text;
    if (!loader(nID, text)) return FALSE;
    *this = std::move(text);
    return TRUE;
}

std::ostream& operator<<(std::ostream& os, const CString& s) {
    // Unformatted output writes the full length, embedded zero bytes included, and ignores the
    // stream's width and fill.
    return os.write(s.GetString(), s.GetLength());
}

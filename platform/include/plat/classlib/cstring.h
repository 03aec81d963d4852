// CString: an 8-bit string of bytes in the process's ANSI code page (CP949 by default),
// with value semantics. Searching, trimming and case changes step over double-byte
// characters as whole characters; lengths, Mid/Left/Right and indexes count bytes.
// Where a const char* is taken, a zero byte ends the text.
#pragma once

#include "plat/win_types.h"

#include <concepts>
#include <cstdarg>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define KEV_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KEV_PRINTF_FORMAT(fmt, args)
#endif

class CString {
public:
    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* psz) : m_s(psz ? psz : "") {}
    CString(const unsigned char* psz) : CString(reinterpret_cast<const char*>(psz)) {}
    // Text of nLength bytes (stops early at a zero byte, as the class always did).
    CString(const char* pch, int nLength);
    explicit CString(char ch, int nRepeat = 1)
        : m_s(nRepeat > 0 ? static_cast<std::size_t>(nRepeat) : 0u, ch) {}
    CString(const std::string& s) : m_s(s.c_str()) {}
    explicit CString(std::string_view sv) : m_s(sv.substr(0, sv.find('\0'))) {}
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* psz) {
        m_s.assign(psz ? psz : "");
        return *this;
    }
    CString& operator=(const unsigned char* psz) {
        return *this = reinterpret_cast<const char*>(psz);
    }
    CString& operator=(char ch) {
        m_s.assign(1, ch);
        return *this;
    }
    CString& operator=(const std::string& s) { return *this = s.c_str(); }

    // --- access
    operator LPCTSTR() const { return m_s.c_str(); }
    LPCTSTR GetString() const { return m_s.c_str(); }
    const std::string& Str() const { return m_s; }
    int GetLength() const { return static_cast<int>(m_s.size()); }
    BOOL IsEmpty() const { return m_s.empty() ? TRUE : FALSE; }
    void Empty() { m_s.clear(); }
    char GetAt(int nIndex) const;
    void SetAt(int nIndex, char ch);
    template <std::integral I> char operator[](I nIndex) const {
        return GetAt(static_cast<int>(nIndex));
    }

    // --- concatenation
    CString& operator+=(const CString& s) {
        m_s += s.m_s;
        return *this;
    }
    CString& operator+=(const char* psz) {
        if (psz) m_s += psz;
        return *this;
    }
    CString& operator+=(char ch) {
        m_s += ch;
        return *this;
    }
    CString& operator+=(const std::string& s) { return *this += s.c_str(); }
    CString& Append(const char* psz) { return *this += psz; }
    CString& Append(const char* pch, int nLength);
    CString& AppendChar(char ch) { return *this += ch; }

    friend CString operator+(const CString& a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, const char* b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const char* a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(const CString& a, char b) {
        CString r(a);
        r += b;
        return r;
    }
    friend CString operator+(char a, const CString& b) {
        CString r(a);
        r += b;
        return r;
    }

    // --- comparison (bytes; Compare < 0, 0, > 0 like strcmp)
    int Compare(const char* psz) const;
    // Case-insensitive for the ASCII letters outside double-byte characters.
    int CompareNoCase(const char* psz) const;
    int Collate(const char* psz) const { return Compare(psz); }
    int CollateNoCase(const char* psz) const { return CompareNoCase(psz); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
    friend bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
    friend bool operator!=(const char* a, const CString& b) { return !(a == b); }
    friend bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
    friend bool operator<(const CString& a, const char* b) { return a.Compare(b) < 0; }
    friend bool operator<(const char* a, const CString& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CString& a, const CString& b) { return a.Compare(b) > 0; }
    friend bool operator>(const CString& a, const char* b) { return a.Compare(b) > 0; }
    friend bool operator>(const char* a, const CString& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CString& a, const CString& b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const CString& a, const char* b) { return a.Compare(b) <= 0; }
    friend bool operator<=(const char* a, const CString& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CString& a, const CString& b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const CString& a, const char* b) { return a.Compare(b) >= 0; }
    friend bool operator>=(const char* a, const CString& b) { return b.Compare(a) <= 0; }

    // --- extraction (byte counts; out-of-range counts are clamped)
    CString Mid(int nFirst) const;
    CString Mid(int nFirst, int nCount) const;
    CString Left(int nCount) const;
    CString Right(int nCount) const;
    // Leading characters that are (are not) in the set.
    CString SpanIncluding(const char* pszCharSet) const;
    CString SpanExcluding(const char* pszCharSet) const;

    // --- searching (-1 when not found; matches start on character boundaries)
    int Find(char ch, int nStart = 0) const;
    int Find(const char* pszSub, int nStart = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* pszCharSet) const;
    // Next token delimited by any character of pszTokens, from iStart; iStart is moved
    // past it, or set to -1 when there is none.
    CString Tokenize(const char* pszTokens, int& iStart) const;

    // --- changing
    CString& MakeUpper();
    CString& MakeLower();
    CString& MakeReverse();
    int Replace(char chOld, char chNew);
    int Replace(const char* pszOld, const char* pszNew);
    int Remove(char ch);
    int Insert(int nIndex, char ch);
    int Insert(int nIndex, const char* psz);
    int Delete(int nIndex, int nCount = 1);
    // White space: space, TAB, LF, VT, FF, CR.
    CString& Trim();
    CString& Trim(char chTarget);
    CString& Trim(const char* pszTargets);
    CString& TrimLeft();
    CString& TrimLeft(char chTarget);
    CString& TrimLeft(const char* pszTargets);
    CString& TrimRight();
    CString& TrimRight(char chTarget);
    CString& TrimRight(const char* pszTargets);

    // --- formatting (printf)
    void Format(const char* pszFormat, ...) KEV_PRINTF_FORMAT(2, 3);
    void FormatV(const char* pszFormat, va_list args);
    void AppendFormat(const char* pszFormat, ...) KEV_PRINTF_FORMAT(2, 3);
    void AppendFormatV(const char* pszFormat, va_list args);

    // --- raw buffer: writable room for at least nMinBufLength bytes plus a terminator.
    // ReleaseBuffer(-1) takes the length up to the first zero byte.
    char* GetBuffer(int nMinBufLength = 0);
    char* GetBufferSetLength(int nNewLength);
    void ReleaseBuffer(int nNewLength = -1);
    void ReleaseBufferSetLength(int nNewLength) { ReleaseBuffer(nNewLength); }
    char* LockBuffer() { return m_s.data(); }
    void UnlockBuffer() {}
    void FreeExtra() { m_s.shrink_to_fit(); }
    void Preallocate(int nLength) { m_s.reserve(nLength > 0 ? nLength : 0); }

    // Loads string nID through the installed string loader; FALSE when there is none
    // or it does not know the id (the text is then unchanged).
    BOOL LoadString(UINT nID);

private:
    std::string m_s;
};

using CStringA = CString;

std::ostream& operator<<(std::ostream& os, const CString& s);

template <> struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept {
        return std::hash<std::string>()(s.Str());
    }
};

namespace plat {

// The resource layer installs the loader behind CString::LoadString.
using StringLoader = std::function<bool(UINT id, CString& out)>;
void SetStringLoader(StringLoader loader);

// Double-byte helpers of the class library, after the machine's ANSI code page.
bool AfxIsLeadByte(unsigned char c);
// Byte length of the character starting at s[i] (1 or 2).
int AfxCharLen(const char* s, std::size_t len, std::size_t i);

} // namespace plat

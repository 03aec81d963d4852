// ANSI code page, conversions through iconv, and double-byte-aware case operations.
#include "plat/text.h"

#include "plat/errors.h"
#include "plat/machine.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <iconv.h>

namespace plat {
namespace {

// Lead-byte ranges of the double-byte code pages.
bool LeadByteOf(UINT cp, BYTE b) {
    switch (cp) {
    case 932:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950:
        return b >= 0x81 && b <= 0xFE;
    // Other code pages, UTF-8 among them, have no lead bytes here, so their text is walked byte by
    // byte.
    default:
        return false;
    }
}

// Trail-byte ranges of the same code pages; a lead byte before anything else stands alone.
bool TrailByteOf(UINT cp, BYTE b) {
    switch (cp) {
    case 932:
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
    case 936:
        return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
    // The ranges have gaps: 0x81 before 0x41 forms a pair, but 0x81 before 0x5B counts as two
    // single characters.
    case 949:
        return (b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A) || (b >= 0x81 && b <= 0xFE);
    case 950:
        return (b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE);
    default:
        return false;
    }
}

// Resolves the symbolic code pages to the configured one first, so an ANSI page set to UTF-8 also
// yields "UTF-8". Others get their number: 949 becomes "CP949".
std::string CharsetOf(UINT cp) {
    if (cp == CP_ACP || cp == CP_THREAD_ACP || cp == CP_OEMCP) cp = AnsiCodePage();
    if (cp == CP_UTF8) return "UTF-8";
    return "CP" + std::to_string(cp);
}

// Tells Convert how the source is laid out, and so how many bytes to step over when a character
// fails.
enum class Enc { Bytes, Utf8, Utf16 };

// Set on a thread once its converter cache is gone (conversions made while the thread's
// last objects are destroyed open and close their own converter).
thread_local bool t_convertersGone = false;

// Opening a converter costs far more than a short conversion: each thread keeps the ones it
// has opened, one per pair of charsets, and closes them when it ends.
class ConverterCache {
public:
    ConverterCache() = default;
    // A copy would close the same descriptors a second time.
    ConverterCache(const ConverterCache&) = delete;
    ConverterCache& operator=(const ConverterCache&) = delete;
    ~ConverterCache() {
        for (const Entry& e : open_)
            ::iconv_close(e.cd);
        open_.clear();
        // The flag is a plain bool without a destructor, so objects destroyed later on this thread
        // can still read it and avoid the dead cache.
        t_convertersGone = true;
    }
    // The converter from -> to in its initial shift state, or (iconv_t)-1 when iconv does
    // not know one of the charsets.
    iconv_t Get(const std::string& to, const std::string& from) {
        // The cache keeps ownership: callers must not close what they get. The null iconv call
        // clears any shift state left by the previous conversion.
        for (const Entry& e : open_)
            if (e.to == to && e.from == from) {
                ::iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
                return e.cd;
            }
        iconv_t cd = ::iconv_open(to.c_str(), from.c_str());
        // Failed opens are not remembered, so an unknown charset is tried again on each call.
        if (cd != reinterpret_cast<iconv_t>(-1)) open_.push_back({to, from, cd});
        return cd;
    }

private:
    struct Entry {
        std::string to, from;
        iconv_t cd;
    };
    std::vector<Entry> open_;
};

thread_local ConverterCache t_converters;

// Converts in -> out; undecodable or unmappable input becomes `replacement` (already in
// the target encoding). Returns false when strict and such input was met, or when iconv
// does not know the code page.
bool Convert(const std::string& to, const std::string& from, Enc fromEnc, const char* in,
             std::size_t inLen, std::string& out, const std::string& replacement, bool strict,
             bool* replaced = nullptr) {
    // Decides who owns cd: a cached converter stays open for the next call, a private one is
    // closed at the end.
    const bool bCached = !t_convertersGone;
    iconv_t cd = bCached ? t_converters.Get(to, from) : ::iconv_open(to.c_str(), from.c_str());
    // Here out is still untouched, so a caller that ignores the result sees its string as it was.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.clear();
    char buf[1024];
    char* src = const_cast<char*>(in);
    std::size_t left = inLen;
    bool ok = true;
    while (left > 0) {
        char* dst = buf;
        std::size_t room = sizeof(buf);
        // iconv advances src and dst and lowers left and room, even when it stops with an error;
        // the output made so far is appended before the error is looked at.
        const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r != static_cast<std::size_t>(-1)) continue;
        // The 1024-byte buffer was full, which is no fault of the input. It has been emptied into
        // out, so the next round resumes at src.
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (truncated sequence at the end): replace one unit.
        if (strict) {
            // Text converted before the bad input stays in out; the false result tells the caller
            // to discard it.
            ok = false;
            break;
        }
        if (replaced) *replaced = true;
        out += replacement;
        std::size_t skip = 1;
        if (fromEnc == Enc::Utf8) {
            // One whole sequence when it is well formed (a character the target lacks).
            const auto lead = static_cast<unsigned char>(src[0]);
            const std::size_t len = lead >= 0xF0 && lead <= 0xF7 ? 4
                                    : lead >= 0xE0               ? 3
                                    : lead >= 0xC0               ? 2
                                                                 : 1;
            std::size_t k = 1;
            while (k < len && k < left && (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80)
                ++k;
            // A euro sign, E2 82 AC, that the target lacks has len 3 and two continuation bytes,
            // so it is skipped whole for one replacement. Cut off after E2 82, k stops at 2 and
            // one byte is skipped; 82 then fails by itself and gives a second replacement.
            if (k == len) skip = len;
        } else if (fromEnc == Enc::Utf16) {
            skip = 2;
            if (left >= 4) {
                const unsigned u =
                    static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
                // A high surrogate is skipped together with the unit after it, so a character
                // above U+FFFF gives one replacement instead of two. For U+1F600 the first unit is
                // 0xD83D, and four bytes go.
                if (u >= 0xD800 && u <= 0xDBFF) skip = 4;
            }
        }
        // Keeps left from wrapping below zero when the input ends in half a UTF-16 unit.
        if (skip > left) skip = left;
        src += skip;
        left -= skip;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = buf;
    std::size_t room = sizeof(buf);
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (!bCached) ::iconv_close(cd);
    return ok;
}

// U+FFFD with its low byte first, as the UTF-16LE target requires.
const std::string kUtf16Replacement("\xFD\xFF", 2);
const std::string kUtf8Replacement("\xEF\xBF\xBD");

// Independent of the locale: bytes outside a to z, accented letters of single-byte code pages
// included, are returned unchanged.
char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Applies f to every single-byte character of [p, p+len); pairs stay as they are.
template <class F> void ForEachSingle(char* p, std::size_t len, F f) {
    const UINT cp = AnsiCodePage();
    for (std::size_t i = 0; i < len; ++i) {
        // A trail byte can equal an ASCII letter. In code page 949, upper-casing the second byte
        // of 0x81 0x61 would give 0x81 0x41, a different character.
        if (plat::DbcsCharLen(cp, p, len, i) == 2) {
            ++i;
            continue;
        }
        p[i] = f(p[i]);
    }
}

} // namespace

// Index i must be the start of a character, because a trail byte may also lie in the lead range;
// callers therefore walk from the beginning. A lead byte at the last position counts as 1, which
// keeps the walk within len.
int DbcsCharLen(UINT cp, const char* s, std::size_t len, std::size_t i) {
    if (i + 1 < len && LeadByteOf(cp, static_cast<BYTE>(s[i])) &&
        TrailByteOf(cp, static_cast<BYTE>(s[i + 1])))
        return 2;
    return 1;
}

UINT AnsiCodePage() {
    // Asked for every byte a double-byte walk steps over: kept with the settings generation
    // it was read under (high half) so that the common case is one atomic load.
    static std::atomic<std::uint64_t> cached{0};
    // Read before the setting itself: if the settings change in between, the new value is stored
    // under the old generation and the next call simply reads it again.
    const unsigned generation = MachineSettingsGeneration();
    const std::uint64_t c = cached.load(std::memory_order_acquire);
    if (c >> 32 == generation) return static_cast<UINT>(c & 0xFFFFFFFFu);
    // 949 stays in force when the setting is empty or does not parse to a positive number: "1252"
    // gives 1252, "abc" parses to 0 and is ignored.
    UINT cp = 949;
    const std::string v = MachineSetting("codepage");
    if (!v.empty()) {
        const long n = std::strtol(v.c_str(), nullptr, 10);
        if (n > 0) cp = static_cast<UINT>(n);
    }
    // Page and generation share one 64-bit word, so a reader on another thread cannot pair a new
    // generation with an old page.
    cached.store(static_cast<std::uint64_t>(generation) << 32 | cp, std::memory_order_release);
    return cp;
}

std::string AnsiCharsetName() {
    return CharsetOf(CP_ACP);
}

std::string AnsiToUtf8(const std::string& ansi) {
    std::string out;
    // A non-strict conversion fails only if iconv cannot open the pair of charsets; the text is
    // then returned unconverted.
    if (!Convert("UTF-8", AnsiCharsetName(), Enc::Bytes, ansi.data(), ansi.size(), out,
                 kUtf8Replacement, false))
        return ansi;
    return out;
}

std::string Utf8ToAnsi(const std::string& utf8) {
    std::string out;
    if (!Convert(AnsiCharsetName(), "UTF-8", Enc::Utf8, utf8.data(), utf8.size(), out, "?", false))
        return utf8;
    return out;
}

std::u16string AnsiToWide(const std::string& ansi) {
    std::string out;
    // The result is not checked: with a code page unknown to iconv, out stays empty and so does
    // the returned text.
    Convert("UTF-16LE", AnsiCharsetName(), Enc::Bytes, ansi.data(), ansi.size(), out,
            kUtf16Replacement, false);
    std::u16string w(out.size() / 2, u'\0');
    // Units are put together from bytes, low byte first, so the result does not depend on the
    // host's byte order or on the string's alignment.
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = static_cast<char16_t>(static_cast<unsigned char>(out[2 * i]) |
                                     (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    return w;
}

std::string WideToAnsi(const std::u16string& wide) {
    std::string in(wide.size() * 2, '\0');
    // Lays the units out low byte first, to match the UTF-16LE source named in the call below.
    for (std::size_t i = 0; i < wide.size(); ++i) {
        in[2 * i] = static_cast<char>(wide[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(wide[i] >> 8);
    }
    std::string out;
    Convert(AnsiCharsetName(), "UTF-16LE", Enc::Utf16, in.data(), in.size(), out, "?", false);
    return out;
}

std::string UpperAnsi(std::string text) {
    ForEachSingle(text.data(), text.size(), UpperAscii);
    return text;
}

std::string LowerAnsi(std::string text) {
    ForEachSingle(text.data(), text.size(), LowerAscii);
    return text;
}

int CompareNoCaseAnsi(const std::string& a, const std::string& b) {
    const std::string ua = UpperAnsi(a), ub = UpperAnsi(b);
    // Bytes compare as unsigned values, up to the first NUL. Only ASCII letters lose their case,
    // and the result is narrowed to -1, 0 or 1.
    const int r = std::strcmp(ua.c_str(), ub.c_str());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareNoCaseAnsi(const char* a, const char* b) {
    return CompareNoCaseAnsi(std::string(a ? a : ""), std::string(b ? b : ""));
}

} // namespace plat

using namespace plat;

UINT GetACP() {
    return AnsiCodePage();
}
UINT GetOEMCP() {
    return AnsiCodePage();
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst,
                        int dstLen) {
    if (!src || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A negative length means NUL-terminated text, and the terminator is converted and counted
    // too: "abc" with -1 gives 4 units, with 3 gives 3.
    const std::size_t len = srcLen < 0 ? std::strlen(src) + 1 : static_cast<std::size_t>(srcLen);
    std::string out;
    const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
    // Judged by charset, not by the number passed in, so CP_ACP with UTF-8 configured also skips
    // bad input by whole sequences.
    const Enc enc = CharsetOf(codePage) == "UTF-8" ? Enc::Utf8 : Enc::Bytes;
    if (!Convert("UTF-16LE", CharsetOf(codePage), enc, src, len, out, kUtf16Replacement, strict)) {
        SetLastError(strict ? ERROR_NO_UNICODE_TRANSLATION : ERROR_INVALID_PARAMETER);
        return 0;
    }
    const int units = static_cast<int>(out.size() / 2);
    // A zero destination length asks for the size: the whole conversion has run, but nothing is
    // written.
    if (dstLen == 0) return units;
    // Checked before the copy, so a short buffer is left untouched rather than partly filled.
    if (units > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    for (int i = 0; i < units; ++i)
        dst[i] = static_cast<WCHAR>(static_cast<unsigned char>(out[2 * i]) |
                                    (static_cast<unsigned char>(out[2 * i + 1]) << 8));
    return units;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
    if (!src || dstLen < 0 || (dstLen > 0 && !dst)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t len = 0;
    if (srcLen < 0) {
        while (src[len])
            ++len;
        // Counts the terminator, so the output is terminated as well. With an explicit length, no
        // terminator is added.
        ++len;
    } else {
        len = static_cast<std::size_t>(srcLen);
    }
    std::string in(len * 2, '\0');
    for (std::size_t i = 0; i < len; ++i) {
        in[2 * i] = static_cast<char>(src[i] & 0xFF);
        in[2 * i + 1] = static_cast<char>(src[i] >> 8);
    }
    std::string out;
    bool replaced = false;
    // The caller's default character applies to code pages other than CP_UTF8, where U+FFFD is
    // used; a null default means "?".
    const std::string repl =
        (codePage == CP_UTF8) ? kUtf8Replacement : std::string(defaultChar ? defaultChar : "?");
    if (!Convert(CharsetOf(codePage), "UTF-16LE", Enc::Utf16, in.data(), in.size(), out, repl,
                 false, &replaced)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Set before the size checks, so a size query or a call with a short buffer reports
    // replacements too.
    if (usedDefault) *usedDefault = replaced ? TRUE : FALSE;
    const int bytes = static_cast<int>(out.size());
    if (dstLen == 0) return bytes;
    if (bytes > dstLen) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(dst, out.data(), out.size());
    return bytes;
}

// Looks at one byte without its successor, so it may be true for a byte that DbcsCharLen counts as
// single for want of a valid trail byte.
BOOL IsDBCSLeadByte(BYTE b) {
    return LeadByteOf(AnsiCodePage(), b) ? TRUE : FALSE;
}

BOOL IsDBCSLeadByteEx(UINT codePage, BYTE b) {
    if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP)
        codePage = AnsiCodePage();
    return LeadByteOf(codePage, b) ? TRUE : FALSE;
}

namespace {
// By Win32 convention, a pointer value below 0x10000 carries a character instead of an address.
bool IsSingleChar(LPCSTR p) {
    return (reinterpret_cast<std::uintptr_t>(p) >> 16) == 0;
}
} // namespace

LPSTR CharUpperA(LPSTR text) {
    // The character comes back in the pointer value: 0x61 returns 0x41. Null takes this path too
    // and returns null, so strlen below is not reached with it.
    if (IsSingleChar(text)) {
        const char c = static_cast<char>(reinterpret_cast<std::uintptr_t>(text) & 0xFF);
        return reinterpret_cast<LPSTR>(
            static_cast<std::uintptr_t>(static_cast<unsigned char>(UpperAscii(c))));
    }
    ForEachSingle(text, std::strlen(text), UpperAscii);
    return text;
}

LPSTR CharLowerA(LPSTR text) {
    if (IsSingleChar(text)) {
        const char c = static_cast<char>(reinterpret_cast<std::uintptr_t>(text) & 0xFF);
        return reinterpret_cast<LPSTR>(
            static_cast<std::uintptr_t>(static_cast<unsigned char>(LowerAscii(c))));
    }
    ForEachSingle(text, std::strlen(text), LowerAscii);
    return text;
}

DWORD CharUpperBuffA(LPSTR text, DWORD length) {
    if (!text) return 0;
    // The length rules here, not a terminator: NUL bytes inside the buffer are passed over and the
    // walk goes on.
    ForEachSingle(text, length, UpperAscii);
    return length;
}

DWORD CharLowerBuffA(LPSTR text, DWORD length) {
    if (!text) return 0;
    ForEachSingle(text, length, LowerAscii);
    return length;
}

LPSTR CharNextA(LPCSTR p) {
    if (!p || !*p) return const_cast<LPSTR>(p);
    // Passing length 1 when a NUL follows makes a final lead byte count as single, so the step
    // cannot jump over the terminator. At the terminator itself the pointer stays put.
    return const_cast<LPSTR>(p + plat::DbcsCharLen(AnsiCodePage(), p, p[1] ? 2 : 1, 0));
}

LPSTR CharPrevA(LPCSTR start, LPCSTR p) {
    if (!start || !p || p <= start) return const_cast<LPSTR>(start);
    // Walks from the start: a trail byte cannot be told from a lead byte backwards.
    LPCSTR prev = start;
    for (LPCSTR q = start; q < p;) {
        prev = q;
        LPCSTR n = CharNextA(q);
        // CharNextA stands still at a NUL, so without this check a p beyond the end of the text
        // would loop forever.
        if (n == q) break;
        q = n;
    }
    // If p points into the middle of a pair, prev is the start of that pair.
    return const_cast<LPSTR>(prev);
}

int lstrcmpA(LPCSTR a, LPCSTR b) {
    const int r = std::strcmp(a ? a : "", b ? b : "");
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Null pointers compare as empty strings, through the char pointer overload of CompareNoCaseAnsi.
int lstrcmpiA(LPCSTR a, LPCSTR b) {
    return CompareNoCaseAnsi(a, b);
}

int lstrlenA(LPCSTR s) {
    return s ? static_cast<int>(std::strlen(s)) : 0;
}

LPSTR lstrcpyA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcpy(dst, src);
}

LPSTR lstrcpynA(LPSTR dst, LPCSTR src, int n) {
    if (!dst || !src || n <= 0) return dst;
    int i = 0;
    // At most n - 1 bytes are copied and the terminator always follows: n = 4 turns "abcdef" into
    // "abc", n = 1 writes just the terminator.
    for (; i < n - 1 && src[i]; ++i)
        dst[i] = src[i];
    dst[i] = '\0';
    return dst;
}

LPSTR lstrcatA(LPSTR dst, LPCSTR src) {
    if (!dst || !src) return nullptr;
    return std::strcat(dst, src);
}

namespace {
// Next character code of a multibyte text, advancing p.
unsigned NextCode(const unsigned char*& p, bool fold) {
    // The end gives 0 without moving p, so it can be asked for again without reading past the
    // text.
    if (!*p) return 0;
    if (plat::DbcsCharLen(AnsiCodePage(), reinterpret_cast<const char*>(p), p[1] ? 2 : 1, 0) == 2) {
        // Lead byte high, trail byte low: 0xB0 0xA1 gives 0xB0A1. Each pair thus sorts after every
        // single byte, and case folding does not touch it.
        const unsigned code = (static_cast<unsigned>(p[0]) << 8) | p[1];
        p += 2;
        return code;
    }
    unsigned c = *p++;
    if (fold && c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    return c;
}

int CompareCodes(const unsigned char* a, const unsigned char* b, bool fold) {
    // A null text sorts before a non-null one, even an empty one; two nulls are equal.
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    for (;;) {
        const unsigned ca = NextCode(a, fold), cb = NextCode(b, fold);
        if (ca != cb) return ca < cb ? -1 : 1;
        // Equal codes of 0 mean both texts ended together. If one ends first, its 0 is the smaller
        // code and the shorter text sorts first.
        if (ca == 0) return 0;
    }
}
} // namespace

int _mbscmp(const unsigned char* a, const unsigned char* b) {
    return CompareCodes(a, b, false);
}
int _mbsicmp(const unsigned char* a, const unsigned char* b) {
    return CompareCodes(a, b, true);
}

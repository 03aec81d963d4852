/*
 * Converts between Unix seconds and calendar fields, mostly in local time, and formats times and
 * spans as text. CTime stores seconds and each field getter makes its own conversion, so no
 * broken-down time is cached. The two CTime formatters share FormatTm, which rewrites the format
 * and hands it to strftime; CTimeSpan has its own small parser.
 */
#include "plat/classlib/time.h"

#include "plat/clock.h"

#include <cstring>
#include <string>

namespace {

// Rewrites a CTime::Format string for glibc's strftime: "%#d" (and the other numeric
// fields) means the number without leading zeros, which glibc spells "%-d"; '#' before
// any other conversion is dropped. Everything else passes unchanged.
std::string TranslateFormat(const char* fmt) {
    std::string out;
    for (const char* p = fmt; *p; ++p) {
        out += *p;
        // A lone % at the end passes as it is. Pairs are consumed together, so in "%%#d" the
        // second % does not start a conversion and the text stays unchanged.
        if (*p != '%' || !p[1]) continue;
        ++p;
        if (*p == '#') {
            char conv = p[1];
            if (!conv) break;
            if (std::strchr("dHIjmMSUwWyY", conv)) out += '-';
            out += conv;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

CString FormatTm(const struct tm& tm, LPCTSTR pFormat) {
    if (!pFormat || !*pFormat) return CString();
    std::string fmt = TranslateFormat(pFormat);
    // strftime returns 0 both when the buffer is too small and when the output is empty, so the
    // size grows through 128, 512, 2048, 8192 and 32768 before giving up.
    for (std::size_t size = 128; size <= 65536; size *= 4) {
        std::string buf(size, '\0');
        std::size_t n = std::strftime(buf.data(), size, fmt.c_str(), &tm);
        if (n > 0) return CString(buf.data(), static_cast<int>(n));
    }
    return CString(); // only formats that produce nothing end here
}

} // namespace

CTime CTime::GetCurrentTime() {
    // Reads the platform clock, so an installed test clock controls the result. Milliseconds are
    // cut to whole seconds: 1999 gives 1.
    return CTime(static_cast<time_t>(plat::CurrentClock().WallTimeMs() / 1000));
}

BOOL CTime::IsValidFILETIME(const FILETIME& ft) {
    // Joins the halves into one 64-bit count: high 1 and low 5 give 4294967301. The cast must come
    // first, since a 32-bit value cannot be shifted by 32.
    ULONGLONG v = (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return v >= 116444736000000000ULL ? TRUE : FALSE;
}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST) {
    struct tm tm {};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMin;
    tm.tm_sec = nSec;
    tm.tm_isdst = nDST;
    // mktime reads the fields as local time and normalizes those out of range, so month 13 of 2023
    // becomes January 2024. A failed conversion stores 0.
    time_t t = std::mktime(&tm);
    m_time = t == static_cast<time_t>(-1) ? 0 : t;
}

CTime::CTime(const SYSTEMTIME& st, int nDST)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST) {}

struct tm* CTime::GetLocalTm(struct tm* ptm) const {
    if (!ptm) return nullptr;
    return localtime_r(&m_time, ptm);
}

struct tm* CTime::GetGmtTm(struct tm* ptm) const {
    if (!ptm) return nullptr;
    return gmtime_r(&m_time, ptm);
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& st) const {
    struct tm tm {};
    // On failure st is left untouched.
    if (!GetLocalTm(&tm)) return FALSE;
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    // Sunday is 0 here, but 1 in GetDayOfWeek.
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = 0;
    return TRUE;
}

namespace {
struct tm Local(time_t t) {
    struct tm tm {};
    localtime_r(&t, &tm);
    return tm;
}
} // namespace

int CTime::GetYear() const {
    return Local(m_time).tm_year + 1900;
}
int CTime::GetMonth() const {
    return Local(m_time).tm_mon + 1;
}
int CTime::GetDay() const {
    return Local(m_time).tm_mday;
}
int CTime::GetHour() const {
    return Local(m_time).tm_hour;
}
int CTime::GetMinute() const {
    return Local(m_time).tm_min;
}
int CTime::GetSecond() const {
    return Local(m_time).tm_sec;
}
int CTime::GetDayOfWeek() const {
    return Local(m_time).tm_wday + 1;
}

CString CTime::Format(LPCTSTR pFormat) const {
    return FormatTm(Local(m_time), pFormat);
}

CString CTime::FormatGmt(LPCTSTR pFormat) const {
    struct tm tm {};
    gmtime_r(&m_time, &tm);
    return FormatTm(tm, pFormat);
}

CString CTimeSpan::Format(LPCTSTR pFormat) const {
    CString out;
    if (!pFormat) return out;
    for (const char* p = pFormat; *p; ++p) {
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        CString part;
        switch (*++p) {
        case '%':
            part = "%";
            break;
        case 'D':
            // Days are not padded while the other fields take two digits: 1 day, 2 hours and 3
            // minutes under "%D %H:%M" give "1 02:03".
            part.Format("%lld", static_cast<long long>(GetDays()));
            break;
        case 'H':
            part.Format("%02d", static_cast<int>(GetHours()));
            break;
        case 'M':
            part.Format("%02d", static_cast<int>(GetMinutes()));
            break;
        case 'S':
            part.Format("%02d", static_cast<int>(GetSeconds()));
            break;
        default:
            // An unknown code is kept together with its %, so "%x" stays "%x".
            part += '%';
            part += *p;
            break;
        }
        out += part;
    }
    return out;
}

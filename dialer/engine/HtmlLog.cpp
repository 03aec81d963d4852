/*
 * Keeps an HTML log of time-stamped entries that several threads may write to. Create makes a new
 * file and publishes it through m_pFile; Write formats its arguments, escaping the text ones, and
 * WriteEntry stamps and stores the result; Close adds the trailer and withdraws the file. A null
 * m_pFile means that no log is open, and entries are then dropped. Write tests it without the lock
 * to save the formatting, and WriteEntry tests it again under m_cs, which guards the use of the
 * file and m_strPath.
 */
#include "engine/HtmlLog.h"

#include "plat/files.h"
#include "plat/msgbox.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

CQXHtmlLog g_HtmlLog;

namespace {

constexpr std::size_t kMaxEntryText = 65535; // formatting buffer of 65536 with its zero
constexpr int kMaxNameTries = 100;

// Holds a critical section for a scope, so that early returns and exceptions leave it too. Copying
// is disabled because a second destructor would leave the section twice.
class CsLock {
public:
    explicit CsLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
    ~CsLock() { LeaveCriticalSection(cs_); }
    CsLock(const CsLock&) = delete;
    CsLock& operator=(const CsLock&) = delete;

private:
    CRITICAL_SECTION* cs_;
};

// One pass over the input, so the ampersand of an entity just added is not escaped again. The
// length decides where it ends, not a zero byte.
void AppendEscaped(std::string& out, const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        switch (p[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += p[i];
        }
    }
}

// Cuts an entry text to the formatting limit, not inside a double-byte character or an
// entity.
void Truncate(std::string& text) {
    if (text.size() <= kMaxEntryText) return;
    // cut advances only past whole units: a byte of 0x81 to 0xFE with the one after it, an entity
    // up to its semicolon, or a single byte. A double-byte character starting at 65534 would end
    // at 65536, over the limit of 65535, so the text is cut to 65534 bytes.
    std::size_t cut = 0;
    for (std::size_t i = 0; i < kMaxEntryText;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t step = 1;
        if (c >= 0x81 && c <= 0xFE)
            step = 2;
        else if (c == '&') {
            std::size_t semi = text.find(';', i);
            // The longest entity that AppendEscaped makes has its semicolon 5 bytes after the
            // ampersand. One more than 6 bytes away is taken as unrelated, and the ampersand then
            // counts as a single byte.
            if (semi != std::string::npos && semi - i <= 6) step = semi - i + 1;
        }
        if (i + step > kMaxEntryText) break;
        i += step;
        cut = i;
    }
    text.resize(cut);
}

// Creates the file anew for the owner only. Returns 1 created, 0 exists, -1 failure.
int CreatePrivateFile(const CString& path) {
    // O_EXCL makes the existence test and the creation one step, so two processes cannot both
    // obtain the same name. A taken name is reported apart from other errors because only then is
    // another name worth trying.
    int fd =
        ::open(plat::ToHostPath(path.Str()).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? 0 : -1;
    ::close(fd);
    return 1;
}

} // namespace

CString HtmlEscape(const char* psz, int nLength) {
    if (!psz) return CString();
    std::string out;
    AppendEscaped(out, psz, nLength < 0 ? std::strlen(psz) : static_cast<std::size_t>(nLength));
    return CString(out);
}

// Works from the last folder upwards until a parent exists, then creates on the way back. With
// only "C:\a" present, "C:\a\b\c" finds "C:\a\b" missing and calls itself for it; that call finds
// "C:\a" and creates b, after which c is created here.
int MakeDirs(const char* pszPath) {
    CString path(pszPath);
    int slash = path.ReverseFind('\\');
    if (slash < 0) return CreateDirectoryA(path, nullptr) ? 1 : 0;
    CString parent = path.Left(slash);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(parent, &fd);
    if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        return CreateDirectoryA(path, nullptr) ? 1 : 0;
    }
    if (!MakeDirs(parent)) return 0;
    return CreateDirectoryA(path, nullptr) ? 1 : 0;
}

CQXHtmlLog::CQXHtmlLog() : m_pFile(nullptr) {
    InitializeCriticalSection(&m_cs);
}

CQXHtmlLog::~CQXHtmlLog() {
    Close();
    DeleteCriticalSection(&m_cs);
}

int CQXHtmlLog::Create() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString failedPath;
    if (int rc = OpenLogFile(st, &failedPath); rc >= 0) return rc;
    // Shown outside the lock: the box waits for the user.
    CString text;
    text.Format("%s Log not created!!", failedPath.GetString());
    MessageBoxA(nullptr, text, nullptr, MB_OK);
    return 0;
}

int CQXHtmlLog::OpenLogFile(const SYSTEMTIME& st, CString* failedPath) {
    // Held until the header is written and the file published, so that two calls of Create cannot
    // both open a file and no entry can come before the header.
    CsLock lock(&m_cs);
    if (m_pFile.load()) return 0;

    char appData[1024] = "";
    SHGetSpecialFolderPathA(nullptr, appData, CSIDL_APPDATA, TRUE);
    CString folder;
    folder.Format("%s\\VELTRA ZEVEDEZ\\Kevlon", appData);
    // The result is not tested, since 0 also stands for a folder that already exists. A folder
    // that is really missing shows up when the file is created.
    MakeDirs(folder);

    CString stamp;
    stamp.Format("%04u%02u%02u%02u%02u%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                 st.wSecond);
    // A second start within the same second gets a suffix instead of emptying the first log.
    CString path;
    // The loop goes on only while made is 0, a name already taken. It tries the plain name, then
    // the suffixes _1 to _99; if all are taken, made is still 0 and no file is opened, which
    // counts as failure.
    int made = -1;
    for (int n = 0; n < kMaxNameTries; ++n) {
        if (n == 0)
            path.Format("%s\\Log_%s.html", folder.GetString(), stamp.GetString());
        else
            path.Format("%s\\Log_%s_%d.html", folder.GetString(), stamp.GetString(), n);
        made = CreatePrivateFile(path);
        if (made != 0) break;
    }

    CFile* file = nullptr;
    if (made == 1) {
        file = new CFile;
        if (!file->Open(path, CFile::modeWrite | CFile::modeNoTruncate | CFile::modeCreate |
                                  CFile::shareDenyWrite)) {
            delete file;
            file = nullptr;
        }
    }
    if (!file) {
        *failedPath = path;
        return -1;
    }

    CString header;
    header.Format("<html><body><font size=5><b>AT Command Log File : <font color=#ff0000>%s"
                  "</font></b></font><br><hr>\n",
                  HtmlEscape(path).GetString());
    try {
        file->Write(header.GetString(), static_cast<UINT>(header.GetLength()));
    } catch (CException* e) {
        e->Delete();
    }
    m_strPath = path;
    m_pFile.store(file);
    return 1;
}

std::string CQXHtmlLog::Payload(const char* psz) {
    std::string out;
    if (!psz) psz = "(null)";
    AppendEscaped(out, psz, std::strlen(psz));
    return out;
}

namespace {

// One printf directive (its flags, width, precision, length and conversion)
// of value, appended to out.
template <typename T> void PutConversion(std::string& out, const std::string& directive, T value) {
    // The first call only measures and the second writes. The extra byte is room for the
    // terminating zero, removed again afterwards: "%5d" with 42 measures 5, grows out by 6 and
    // leaves it 5 longer. An empty or failed conversion adds nothing.
    const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
    if (n <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + at, static_cast<std::size_t>(n) + 1, directive.c_str(), value);
    out.resize(at + static_cast<std::size_t>(n));
}

// The list comes by pointer so that taking the int of a star also advances the caller's list;
// otherwise the conversion would read the width as its value. With an argument of 8, "%*d" becomes
// "%8d".
void TakeDigits(const char*& p, std::string& directive, va_list* args) {
    if (*p == '*') {
        directive += std::to_string(va_arg(*args, int));
        ++p;
        return;
    }
    while (*p >= '0' && *p <= '9')
        directive += *p++;
}

} // namespace

void CQXHtmlLog::Write(LPCSTR pszFormat, ...) {
    if (!m_pFile.load() || !pszFormat) return;
    va_list args;
    va_start(args, pszFormat);
    std::string text = Format(pszFormat, args);
    va_end(args);
    WriteEntry(std::move(text));
}

// Splits the format into single directives and hands each to snprintf with its own argument, which
// gives the chance to escape a text before it is formatted in. Each va_arg type must match what
// the caller passed, or the arguments after it are misread.
std::string CQXHtmlLog::Format(LPCSTR pszFormat, va_list args) {
    va_list ap;
    // The arguments are taken from a copy, which leaves the caller's list where it was.
    va_copy(ap, args);
    std::string out;
    const char* p = pszFormat;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        std::string directive = "%";
        while (*p && std::strchr("-+ #0", *p))
            directive += *p++;
        TakeDigits(p, directive, &ap);
        if (*p == '.') {
            directive += *p++;
            TakeDigits(p, directive, &ap);
        }
        std::string len;
        while (*p && std::strchr("hlLjzt", *p))
            len += *p++;
        const char conv = *p;
        if (conv) ++p;
        const std::string full = directive + len + conv;
        switch (conv) {
        case 's':
            // The temporary string from Payload lives until the whole call has ended, so its c_str
            // stays valid inside PutConversion. A null argument comes out as "(null)".
            PutConversion(out, directive + 's', Payload(va_arg(ap, const char*)).c_str());
            break;
        case 'd':
        case 'i':
            // Arguments with h or hh arrive promoted to int and take the last branch, where full
            // still carries the length. Those with z, t or j are widened to long long and printed
            // with ll instead of their own length.
            if (len == "l")
                PutConversion(out, full, va_arg(ap, long));
            else if (len == "ll")
                PutConversion(out, full, va_arg(ap, long long));
            else if (len == "z" || len == "t" || len == "j")
                PutConversion(out, directive + "lld", static_cast<long long>(va_arg(ap, ssize_t)));
            else
                PutConversion(out, full, va_arg(ap, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (len == "l")
                PutConversion(out, full, va_arg(ap, unsigned long));
            else if (len == "ll")
                PutConversion(out, full, va_arg(ap, unsigned long long));
            else if (len == "z" || len == "t" || len == "j")
                PutConversion(out, directive + "ll" + conv,
                              static_cast<unsigned long long>(va_arg(ap, std::size_t)));
            else
                PutConversion(out, full, va_arg(ap, unsigned));
            break;
        case 'c':
            PutConversion(out, directive + 'c', va_arg(ap, int));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (len == "L")
                PutConversion(out, full, va_arg(ap, long double));
            else
                PutConversion(out, directive + conv, va_arg(ap, double));
            break;
        case 'p':
            PutConversion(out, directive + 'p', va_arg(ap, void*));
            break;
        default: // not a conversion: as written, taking no argument
            // Also reached when the format ends inside a directive: p then rests on the closing
            // zero, and the loop stops after this copy.
            out.append(start, p);
            break;
        }
    }
    va_end(ap);
    return out;
}

void CQXHtmlLog::WriteEntry(std::string text) {
    // Taken before waiting for the lock, so the stamp tells when the entry was made rather than
    // when its turn came.
    SYSTEMTIME st;
    GetLocalTime(&st);
    CsLock lock(&m_cs);
    CFile* file = m_pFile.load();
    if (!file) return; // closed meanwhile

    // The limit applies to the formatted text alone; the stamp and the line breaks added below
    // come on top.
    Truncate(text);

    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "<font color=#0000FF><b>%02u:%02u:%02u.%hu : </b></font>",
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    std::string entry = stamp;
    entry.reserve(entry.size() + text.size() + text.size() / 8 + 8);
    for (char c : text) {
        entry += c;
        // HTML shows a bare newline as a space, so each one gets a visible break as well.
        if (c == '\n') entry += "<br>";
    }
    entry += "\n<br>";
    try {
        file->Write(entry.data(), static_cast<UINT>(entry.size()));
    } catch (CException* e) {
        e->Delete(); // a failed write loses the entry, nothing more
    }
}

void CQXHtmlLog::Close() {
    if (!m_pFile.load()) return;
    CsLock lock(&m_cs);
    // The exchange under the lock lets just one of several closers obtain the file. A writer
    // waiting for the lock then finds null and drops its entry instead of using a deleted file.
    CFile* file = m_pFile.exchange(nullptr);
    if (!file) return;
    static const char kTrailer[] = "</body></html>\n";
    try {
        // The size less 1 keeps the literal's terminating zero out of the page.
        file->Write(kTrailer, sizeof kTrailer - 1);
        file->Close();
    } catch (CException* e) {
        e->Delete();
    }
    delete file;
    m_strPath.Empty();
}

CString CQXHtmlLog::GetPath() const {
    // Entering the section needs a non-const pointer, hence the cast in this const method. The
    // copy is made under the lock because Close empties m_strPath there.
    CsLock lock(const_cast<CRITICAL_SECTION*>(&m_cs));
    return m_strPath;
}

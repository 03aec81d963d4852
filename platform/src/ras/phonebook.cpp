/*
 * Keeps dial-up entries in one text file and guards it with a separate lock file, so that
 * processes on the machine can share it. ReadPhoneBook locks shared, reads the text and parses it
 * into entries; UpdatePhoneBook locks exclusively, does the same, lets a callback edit the list
 * and writes the whole list back. Format and Parse must stay in step, since each update rewrites
 * the file from what Parse kept. Damage in one entry fails the whole read, so a bad file is not
 * overwritten by a partial list.
 */
#include "platform/src/ras/phonebook.h"

#include "plat/errors.h"
#include "plat/machine.h"
#include "plat/whole_file.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ras {

namespace {

// Two lowercase digits per byte, high nibble first: 0x5A gives digits[5] and digits[10], "5a".
std::string Hex(const void* data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

// Reverses Hex and also takes capitals: "5A" gives 5 << 4 | 10, which is 90. An odd length or a
// foreign character fails, and out may then hold the bytes decoded so far.
bool Unhex(const std::string& s, std::vector<BYTE>& out) {
    if (s.size() % 2) return false;
    out.clear();
    out.reserve(s.size() / 2);
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < s.size(); i += 2) {
        int hi = val(s[i]), lo = val(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<BYTE>(hi << 4 | lo));
    }
    return true;
}

bool UnhexText(const std::string& s, std::string& out) {
    std::vector<BYTE> bytes;
    if (!Unhex(s, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// An flock held for the scope; ok() false when the lock file cannot be opened.
class FileLock {
public:
    FileLock(const std::string& path, int op) {
        fd_ = plat::OpenOwnFile(path, O_RDWR | O_CREAT, 0600);
        // A failed flock closes the descriptor, so ok() covers both the open and the lock.
        if (fd_ >= 0 && ::flock(fd_, op) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock() {
        if (fd_ >= 0) ::close(fd_); // releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool ok() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The lock has its own file because a writer replaces the phone book by rename: a lock taken on
// the book would stay with the old file.
std::string LockPath() {
    return MachinePath("ras") + "/phonebook.lock";
}

// Parses the file's text; nullopt on a damaged file.
std::optional<std::vector<StoredEntry>> Parse(const std::string& text) {
    std::vector<StoredEntry> entries;
    std::istringstream in(text);
    std::string line;
    StoredEntry* cur = nullptr;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            entries.emplace_back();
            // The pointer holds only until the next emplace_back, which may move the vector; it is
            // reset right after each one.
            cur = &entries.back();
            cur->name = line.substr(1, line.size() - 2);
            continue;
        }
        if (!cur) return std::nullopt;
        auto eq = line.find('=');
        if (eq == std::string::npos) return std::nullopt;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        bool ok = true;
        if (key == "Entry") {
            std::vector<BYTE> bytes;
            // The raw record must have exactly the size of RASENTRYA, so a change to that size
            // makes existing files count as damaged.
            ok = Unhex(value, bytes) && bytes.size() == sizeof(RASENTRYA);
            if (ok) std::memcpy(&cur->entry, bytes.data(), sizeof(RASENTRYA));
        } else if (key == "User") {
            ok = UnhexText(value, cur->user);
        } else if (key == "Domain") {
            ok = UnhexText(value, cur->domain);
        } else if (key == "Number") {
            ok = UnhexText(value, cur->number);
        } else if (key == "Callback") {
            ok = UnhexText(value, cur->callback);
        } else if (key == "Password") {
            ok = Unhex(value, cur->sealedPassword);
        } // other keys: written by a later version; kept out
        if (!ok) return std::nullopt;
    }
    return entries;
}

std::string Format(const std::vector<StoredEntry>& entries) {
    std::string s;
    for (const auto& e : entries) {
        s += "[" + e.name + "]\n";
        s += "Entry=" + Hex(&e.entry, sizeof(RASENTRYA)) + "\n";
        s += "User=" + Hex(e.user.data(), e.user.size()) + "\n";
        s += "Domain=" + Hex(e.domain.data(), e.domain.size()) + "\n";
        s += "Number=" + Hex(e.number.data(), e.number.size()) + "\n";
        s += "Callback=" + Hex(e.callback.data(), e.callback.size()) + "\n";
        if (!e.sealedPassword.empty())
            s += "Password=" + Hex(e.sealedPassword.data(), e.sealedPassword.size()) + "\n";
        s += "\n";
    }
    return s;
}

// Reads the file (lock held); "" for a missing file; nullopt when it cannot be read.
std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) return std::string();
        return std::nullopt;
    }
    std::ostringstream ss;
    ss << f.rdbuf();
    if (f.bad()) return std::nullopt;
    return ss.str();
}

bool WriteText(const std::string& path, const std::string& text) {
    return plat::WriteWholeFile(path, text);
}

} // namespace

std::string PhoneBookPath() {
    return MachinePath("ras") + "/phonebook.pbk";
}

std::optional<std::vector<StoredEntry>> ReadPhoneBook() {
    FileLock lock(LockPath(), LOCK_SH);
    if (!lock.ok()) return std::nullopt;
    auto text = ReadText(PhoneBookPath());
    if (!text) return std::nullopt;
    return Parse(*text);
}

DWORD UpdatePhoneBook(const std::function<DWORD(std::vector<StoredEntry>&)>& change) {
    FileLock lock(LockPath(), LOCK_EX);
    if (!lock.ok()) return ERROR_CANNOT_OPEN_PHONEBOOK;
    auto text = ReadText(PhoneBookPath());
    if (!text) return ERROR_CANNOT_LOAD_PHONEBOOK;
    auto entries = Parse(*text);
    if (!entries) return ERROR_CANNOT_LOAD_PHONEBOOK;
    // change runs with the exclusive lock held, so it must not call ReadPhoneBook or
    // UpdatePhoneBook: each opens the lock file anew, and flock would make it wait for its own
    // caller.
    DWORD r = change(*entries);
    if (r != 0) return r;
    return WriteText(PhoneBookPath(), Format(*entries)) ? 0 : ERROR_CANNOT_WRITE_PHONEBOOK;
}

// Names go into the file unescaped between brackets, so line breaks and other control characters
// are refused, as are brackets and names of blanks only.
bool ValidEntryName(const char* name) {
    if (!name || !*name) return false;
    size_t n = std::strlen(name);
    if (n > RAS_MaxEntryName) return false;
    bool blank = true;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned, so that bytes from 0x80 up pass; as a signed char they would be negative and
        // fall under the 0x20 test.
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c == 0x7F || c == '[' || c == ']') return false;
        if (c != ' ') blank = false;
    }
    return !blank;
}

} // namespace plat::ras

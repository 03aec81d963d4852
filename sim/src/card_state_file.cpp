// The card's kept state in a text file: a header line, then one line per item, texts in hex
// (they may hold any byte of the code page, line ends and commas included):
//   pin <enabled 0|1> <pin> <puk> <pin tries left> <puk tries left>
//   msg <stamp> <number> <tid> <priority> <new 0|1> <text>
//   book <slot> <name> <number>
#include "sim/card_state_file.h"

#include "plat/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace sim {

namespace {

// The loader compares the whole first line with this text, so changing it makes existing files
// fail as "not a card file".
constexpr const char* kHeader = "kevlon-card 1";

// Empty text becomes "-", because the loader reads fields separated by spaces and an empty one
// would vanish and shift those after it. The loop variable is unsigned so that bytes from 0x80 up
// give a valid digit index.
std::string Hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out = s.empty() ? "-" : "";
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses Hex and accepts lower-case digits only. On failure out may hold the part decoded so
// far, so callers must discard it.
bool Unhex(const std::string& h, std::string& out) {
    out.clear();
    if (h == "-") return true;
    if (h.empty() || h.size() % 2) return false;
    auto val = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (size_t i = 0; i < h.size(); i += 2) {
        int a = val(h[i]), b = val(h[i + 1]);
        if (a < 0 || b < 0) return false;
        out += static_cast<char>(a * 16 + b);
    }
    return true;
}

} // namespace

bool SaveCardState(const std::string& path, const ModemScenario& s) {
    std::ostringstream out;
    out << kHeader << "\n";
    out << "pin " << (s.pinEnabled ? 1 : 0) << ' ' << Hex(s.pin) << ' ' << Hex(s.puk) << ' '
        << s.pinRetries << ' ' << s.pukRetries << "\n";
    for (const CardMessage& m : s.store)
        out << "msg " << Hex(m.stamp) << ' ' << Hex(m.number) << ' ' << m.tid << ' ' << m.priority
            << ' ' << (m.isNew ? 1 : 0) << ' ' << Hex(m.text) << "\n";
    for (size_t i = 0; i < s.phoneBook.size(); ++i)
        if (const auto& e = s.phoneBook[i])
            out << "book " << i << ' ' << Hex(e->name) << ' ' << Hex(e->number) << "\n";
    // Closes the file so that the loader can tell a complete one from one that was cut short.
    out << "end\n";
    return plat::WriteWholeFile(path, out.str());
}

// Reads into a copy and assigns it to s only after the whole file has passed, so a failure leaves
// s untouched. A file that does not exist counts as success and also leaves s as it was.
bool LoadCardState(const std::string& path, ModemScenario& s, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    struct stat st {};
    // lstat looks at the link itself, so even a link to a regular file is refused. A missing path
    // makes lstat fail and goes on to the open below.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return fail("is not a regular file (a link or another kind of file)");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        return std::filesystem::exists(path, ec) ? fail("cannot be read") : true;
    }
    // Starting from s keeps the settings the file does not record, such as the network ones. The
    // messages are dropped and the phone-book slots emptied, but the number of slots stays, and it
    // bounds the "book" records below.
    ModemScenario t = s;
    t.store.clear();
    for (auto& e : t.phoneBook)
        e.reset();
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return fail("not a card file");
    bool pin = false, end = false;
    for (int no = 2; !end && std::getline(in, line); ++no) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        const std::string where = "line " + std::to_string(no);
        if (kind == "pin") {
            int on = -1;
            std::string p, k;
            ls >> on >> p >> k >> t.pinRetries >> t.pukRetries;
            if (!ls || (on != 0 && on != 1) || !Unhex(p, t.pin) || !Unhex(k, t.puk))
                return fail(where + ": bad PIN record");
            t.pinEnabled = on == 1;
            pin = true;
        } else if (kind == "msg") {
            CardMessage m;
            std::string stamp, number, text;
            int isNew = -1;
            ls >> stamp >> number >> m.tid >> m.priority >> isNew >> text;
            if (!ls || (isNew != 0 && isNew != 1) || !Unhex(stamp, m.stamp) ||
                !Unhex(number, m.number) || !Unhex(text, m.text))
                return fail(where + ": bad message record");
            m.isNew = isNew == 1;
            t.store.push_back(std::move(m));
        } else if (kind == "book") {
            size_t slot = 0;
            std::string name, number;
            ls >> slot >> name >> number;
            PhoneBookEntry e;
            // Slots count from 0, so with 10 slots a record for slot 10 fails the whole load.
            if (!ls || slot >= t.phoneBook.size() || !Unhex(name, e.name) ||
                !Unhex(number, e.number))
                return fail(where + ": bad phone-book record");
            t.phoneBook[slot] = std::move(e);
        } else if (kind == "end") {
            end = true;
        } else {
            return fail(where + ": unknown record");
        }
    }
    if (!pin || !end) return fail("incomplete");
    s = std::move(t);
    return true;
}

// Returns an empty string when the state was loaded or there was no file yet, otherwise the
// message that is also printed to stderr. After a failed load s is still the modem's own state, so
// its PIN settings remain while messages and phone book are emptied.
std::string KeepCardState(SimulatedModem& modem, const std::string& path) {
    std::string error, note;
    ModemScenario s = modem.State();
    if (LoadCardState(path, s, &error)) {
        modem.SetScenario(std::move(s));
    } else {
        // Nothing of the made-up card may pass for the user's: the card starts empty.
        s.store.clear();
        for (auto& e : s.phoneBook)
            e.reset();
        modem.SetScenario(std::move(s));
        // Set aside under the first free name: an earlier damaged file stays as it is.
        std::string aside = path + ".bad";
        int rc = -1;
        for (int n = 1; n <= 1000; ++n) {
            // RENAME_NOREPLACE makes the rename fail with EEXIST if the name is taken, so testing
            // and claiming the name are one step. The names tried are ".bad", ".bad.1", ".bad.2"
            // and so on; any other error ends the search.
            rc = ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
            if (rc == 0 || errno != EEXIST) break;
            aside = path + ".bad." + std::to_string(n);
        }
        // Saved at once, since the string building below may change errno.
        const int err = errno;
        note = "The simulated card's kept state " + path + " " + error + ". It was set aside" +
               (rc != 0 ? std::string(" (it could not be renamed: ") + std::strerror(err) + ")"
                        : " as " + aside) +
               ", and the card starts empty.";
        std::fprintf(stderr, "%s\n", note.c_str());
    }
    // Set after SetScenario, so the state just put in place is the base and is not itself written
    // back; the file is next written at the first change. The path is captured by value because
    // the handler outlives this call.
    modem.SetCardChangeHandler([path](const ModemScenario& now) {
        if (!SaveCardState(path, now))
            std::fprintf(stderr, "card state %s could not be written\n", path.c_str());
    });
    return note;
}

} // namespace sim

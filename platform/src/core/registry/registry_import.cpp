// A small .reg-style loader for fixtures and tools.
#include "plat/registry.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace plat {
namespace {

// One accepted spelling of a root; each root is listed twice, by its long and its short name.
struct RootName {
    const char* name;
    HKEY key;
};

// Splits at the first backslash: "HKLM\Software\X" gives HKEY_LOCAL_MACHINE and "Software\X",
// while a bare "HKLM" leaves rest empty. On false neither output has been written.
bool SplitRoot(const std::string& path, HKEY* root, std::string* rest) {
    static const RootName roots[] = {
        {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {"HKLM", HKEY_LOCAL_MACHINE},
        {"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {"HKCU", HKEY_CURRENT_USER},
        {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {"HKCR", HKEY_CLASSES_ROOT},
        {"HKEY_USERS", HKEY_USERS},
        {"HKU", HKEY_USERS},
    };
    std::string head = path.substr(0, path.find('\\'));
    for (const auto& r : roots) {
        if (strcasecmp(head.c_str(), r.name) == 0) {
            *root = r.key;
            *rest = head.size() < path.size() ? path.substr(head.size() + 1) : std::string();
            return true;
        }
    }
    return false;
}

// Deletes a key with everything below it.
LONG DeleteTree(HKEY root, const std::string& path) {
    HKEY h;
    LONG rc = RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &h);
    // A key that is already gone counts as deleted, so a repeated deletion is no error.
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> kids;
    char name[256];
    // The child names are gathered before anything is deleted, because removing keys during the
    // enumeration would shift the indexes and skip siblings.
    for (DWORD i = 0; RegEnumKeyA(h, i, name, sizeof name) == ERROR_SUCCESS; ++i)
        kids.push_back(name);
    RegCloseKey(h);
    for (const auto& k : kids) {
        // Children go first since RegDeleteKeyA refuses a key that still has subkeys. The first
        // failure stops the walk; what was deleted by then stays deleted.
        if ((rc = DeleteTree(root, path + "\\" + k)) != ERROR_SUCCESS) return rc;
    }
    return RegDeleteKeyA(root, path.c_str());
}

// Reads a quoted string starting at s[*i] == '"'; handles \\ and \".
bool ReadQuoted(const std::string& s, std::size_t* i, std::string* out) {
    // *i moves only on success, to just past the closing quote, where ImportValue looks for the
    // '='. Without a closing quote the result is false and out may be partly filled.
    if (*i >= s.size() || s[*i] != '"') return false;
    out->clear();
    for (std::size_t j = *i + 1; j < s.size(); ++j) {
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the string.
        if (s[j] == '\\' && j + 1 < s.size()) {
            out->push_back(s[++j]);
        } else if (s[j] == '"') {
            *i = j + 1;
            return true;
        } else {
            out->push_back(s[j]);
        }
    }
    return false;
}

// Turns "41, 0,ff" into the bytes 41, 00 and ff. Blank items are skipped, so a trailing comma is
// accepted, and an empty list gives zero bytes and true.
bool ParseHexBytes(const std::string& s, std::string* out) {
    out->clear();
    std::stringstream in(s);
    std::string tok;
    while (std::getline(in, tok, ',')) {
        std::size_t a = tok.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        std::size_t b = tok.find_last_not_of(" \t");
        tok = tok.substr(a, b - a + 1);
        if (tok.size() > 2) return false;
        char* end = nullptr;
        long v = std::strtol(tok.c_str(), &end, 16);
        if (*end) return false;
        out->push_back(static_cast<char>(v));
    }
    return true;
}

// One "name"=data line into the open key.
LONG ImportValue(HKEY key, const std::string& line) {
    std::string name;
    std::size_t i = 0;
    // '@' leaves name empty, which addresses the key's default value. The caller passes no empty
    // line, so line[0] exists.
    if (line[0] == '@') {
        i = 1;
    } else if (!ReadQuoted(line, &i, &name)) {
        return ERROR_INVALID_DATA;
    }
    if (i >= line.size() || line[i] != '=') return ERROR_INVALID_DATA;
    if (name.find('\0') != std::string::npos) return ERROR_INVALID_DATA; // a C-string name
    std::string data = line.substr(i + 1);
    if (data == "-") {
        LONG rc = RegDeleteValueA(key, name.c_str());
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
    }
    if (!data.empty() && data[0] == '"') {
        std::string text;
        std::size_t j = 0;
        if (!ReadQuoted(data, &j, &text)) return ERROR_INVALID_DATA;
        // The stored size includes the terminating zero: "abc" is written as 4 bytes.
        return RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>(text.size() + 1));
    }
    if (data.rfind("dword:", 0) == 0) {
        std::string hex = data.substr(6);
        char* end = nullptr;
        unsigned long v = std::strtoul(hex.c_str(), &end, 16);
        // More than 8 digits would not fit a DWORD; "dword:1f" stores 31.
        if (hex.empty() || hex.size() > 8 || *end) return ERROR_INVALID_DATA;
        DWORD d = static_cast<DWORD>(v);
        return RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d),
                              sizeof d);
    }
    DWORD type = REG_BINARY;
    std::string bytes;
    if (data.rfind("hex:", 0) == 0) {
        bytes = data.substr(4);
    } else if (data.rfind("hex(", 0) == 0) {
        // The parentheses hold the value type in hex: "hex(7):41,00" stores two bytes as type 7.
        std::size_t close = data.find("):");
        if (close == std::string::npos) return ERROR_INVALID_DATA;
        char* end = nullptr;
        type = static_cast<DWORD>(std::strtoul(data.c_str() + 4, &end, 16));
        if (end != data.c_str() + close) return ERROR_INVALID_DATA;
        bytes = data.substr(close + 2);
    } else {
        return ERROR_INVALID_DATA;
    }
    std::string raw;
    if (!ParseHexBytes(bytes, &raw)) return ERROR_INVALID_DATA;
    return RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(raw.data()),
                          static_cast<DWORD>(raw.size()));
}

} // namespace

// Applies the text entry by entry and stops at the first error; what came before it stays applied.
// key is the section now open, null outside one. badLine may be null and is written only on
// failure.
LONG RegistryImport(const std::string& text, int* badLine) {
    std::stringstream in(text);
    std::string raw;
    HKEY key = nullptr;
    int lineNo = 0;
    LONG rc = ERROR_SUCCESS;
    auto fail = [&](LONG code, int at) {
        if (badLine) *badLine = at;
        return code;
    };
    while (rc == ERROR_SUCCESS && std::getline(in, raw)) {
        int at = ++lineNo;
        // Continued lines (hex data ending with a backslash).
        while (!raw.empty() && (raw.back() == '\r' || raw.back() == ' '))
            raw.pop_back();
        while (!raw.empty() && raw.back() == '\\') {
            raw.pop_back();
            std::string next;
            if (!std::getline(in, next)) break;
            ++lineNo;
            if (!next.empty() && next.back() == '\r') next.pop_back();
            // A blank line gives npos, which min turns into size(), so substr returns an empty
            // string instead of throwing.
            raw += next.substr(std::min(next.find_first_not_of(" \t"), next.size()));
            while (!raw.empty() && raw.back() == ' ')
                raw.pop_back();
        }
        std::size_t a = raw.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        std::string line = raw.substr(a);
        if (line[0] == ';' || line.rfind("REGEDIT", 0) == 0 ||
            line.rfind("Windows Registry Editor", 0) == 0)
            continue;
        if (line[0] == '[') {
            if (line.back() != ']') {
                rc = fail(ERROR_INVALID_DATA, at);
                break;
            }
            // Closed and set to null before the new header is checked, so a failure below cannot
            // close it a second time at the end.
            if (key) RegCloseKey(key);
            key = nullptr;
            bool remove = line.size() > 1 && line[1] == '-';
            // Drops the brackets and the minus: "[-HKCU\A]" has 9 characters, so substr(2, 6)
            // gives "HKCU\A".
            std::string path = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            HKEY root;
            std::string rest;
            // Key names reach the registry as C strings: a zero byte would cut the path
            // short (to the parent key, for a deletion).
            if (path.find('\0') != std::string::npos || !SplitRoot(path, &root, &rest)) {
                rc = fail(ERROR_INVALID_DATA, at);
                break;
            }
            if (remove) {
                // A deletion has to name something below the root; "[-HKLM]" is an error.
                if (rest.empty())
                    rc = fail(ERROR_INVALID_DATA, at);
                else if ((rc = DeleteTree(root, rest)) != ERROR_SUCCESS)
                    fail(rc, at);
                // key stays null after a deletion, so a value line that follows without a new
                // header is an error.
                continue;
            }
            rc = RegCreateKeyExA(root, rest.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr);
            if (rc != ERROR_SUCCESS) fail(rc, at);
            continue;
        }
        if (!key) {
            rc = fail(ERROR_INVALID_DATA, at);
            break;
        }
        if ((rc = ImportValue(key, line)) != ERROR_SUCCESS) fail(rc, at);
    }
    if (key) RegCloseKey(key);
    return rc;
}

} // namespace plat

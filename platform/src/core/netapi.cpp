// User accounts over the passwd database and the machine settings.
#include "plat/netapi.h"

#include "plat/machine.h"
#include "plat/text.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace {

// Answers account queries from the passwd database in the form of Windows network API records.
// Both query functions look up an Account, fill a record and let ResultBuffer pack it with its
// texts into a single block, which the caller gives back through NetApiBufferFree. Machine
// settings decide which accounts count as guests and whether account queries are refused.
struct Account {
    std::string name;
    std::string home;
    std::string fullName;
    DWORD uid = 0;
};

// Copies the strings, because those in pw point into the lookup's local buffer, which is gone once
// the lookup returns.
std::optional<Account> FromPasswd(const passwd* pw) {
    if (!pw || !pw->pw_name || !*pw->pw_name) return std::nullopt;
    Account a;
    a.name = pw->pw_name;
    a.home = pw->pw_dir ? pw->pw_dir : "";
    // The full name is the first field of the comment.
    std::string gecos = pw->pw_gecos ? pw->pw_gecos : "";
    // Without a comma find gives npos and the whole comment is taken; "Test User,Room 4" gives
    // "Test User".
    a.fullName = gecos.substr(0, gecos.find(','));
    a.uid = static_cast<DWORD>(pw->pw_uid);
    return a;
}

std::optional<Account> LookUp(const std::string& name) {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A missing name is not an error for getpwnam_r: it returns 0 and leaves found null, which
    // FromPasswd turns into nullopt. A failed lookup ends the same way.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0) return std::nullopt;
    return FromPasswd(found);
}

std::optional<Account> ProcessUser() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // Goes by the effective user, so a process running under a changed identity reports that one.
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) != 0) return std::nullopt;
    return FromPasswd(found);
}

// The setting is a comma-separated list; blanks around names and empty items are ignored, and so
// is case. With "visitor, Guest ,," the name "guest" matches the second item.
bool IsGuest(const std::string& name) {
    std::stringstream list(plat::MachineSetting("guest_accounts"));
    std::string item;
    while (std::getline(list, item, ',')) {
        const auto first = item.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
        if (plat::CompareNoCaseAnsi(item, name) == 0) return true;
    }
    return false;
}

std::u16string Wide(const std::string& utf8) {
    return plat::AnsiToWide(plat::Utf8ToAnsi(utf8));
}

std::string Utf8(LPCWSTR wide) {
    std::u16string w;
    // Reads up to the terminating zero without a null check; NetUserGetInfo turns null away first.
    for (; *wide; ++wide)
        w.push_back(*wide);
    return plat::AnsiToUtf8(plat::WideToAnsi(w));
}

// One allocation holding a record followed by its texts, so that NetApiBufferFree releases
// everything at once.
class ResultBuffer {
public:
    explicit ResultBuffer(size_t recordSize) : recordSize_(recordSize) {}
    // Reserves room for a text; the pointer is set when the buffer is made.
    void Text(LPWSTR* field, const std::u16string& s) { texts_.push_back({field, s}); }
    // Null when memory cannot be had.
    LPBYTE Make(const void* record) {
        // Room for the record and each text with its zero: an 8-byte record and "root" with 2-byte
        // characters make 8 + 10 = 18 bytes.
        size_t size = recordSize_;
        for (auto& t : texts_)
            size += (t.text.size() + 1) * sizeof(WCHAR);
        auto* p = static_cast<LPBYTE>(std::calloc(1, size));
        if (!p) return nullptr;
        std::memcpy(p, record, recordSize_);
        auto* at = reinterpret_cast<WCHAR*>(p + recordSize_);
        for (auto& t : texts_) {
            std::memcpy(at, t.text.c_str(), (t.text.size() + 1) * sizeof(WCHAR));
            // The field's place in the copy, at the same offset as in the record.
            const size_t offset =
                reinterpret_cast<const BYTE*>(t.field) - static_cast<const BYTE*>(record);
            // The copy's pointer must lead to the text inside the block, not to anything of the
            // caller's. This works only if the field given to Text lies within the record given to
            // Make.
            std::memcpy(p + offset, &at, sizeof at);
            at += t.text.size() + 1;
        }
        return p;
    }

private:
    struct Pending {
        LPWSTR* field;
        std::u16string text;
    };
    size_t recordSize_;
    std::vector<Pending> texts_;
};

} // namespace

NET_API_STATUS NetWkstaUserGetInfo(LMSTR, DWORD level, LPBYTE* bufptr) {
    if (!bufptr) return ERROR_INVALID_PARAMETER;
    *bufptr = nullptr;
    // The result pointer is cleared before this check, so after an error the caller can still pass
    // it to NetApiBufferFree.
    if (level != 0) return ERROR_INVALID_LEVEL;
    const auto user = ProcessUser();
    if (!user) return ERROR_NO_SUCH_LOGON_SESSION;
    WKSTA_USER_INFO_0 info{};
    ResultBuffer out(sizeof info);
    out.Text(&info.wkui0_username, Wide(user->name));
    *bufptr = out.Make(&info);
    return *bufptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

NET_API_STATUS NetUserGetInfo(LPCWSTR servername, LPCWSTR username, DWORD level, LPBYTE* bufptr) {
    if (!bufptr) return ERROR_INVALID_PARAMETER;
    *bufptr = nullptr;
    if (level != 3) return ERROR_INVALID_LEVEL;
    // Only the local machine is served: the server name must be null or empty.
    if (servername && *servername) return ERROR_BAD_NETPATH;
    if (!username || !*username) return ERROR_INVALID_PARAMETER;
    // Checked before the lookup, so a refused query doesn't reveal whether the name exists.
    if (plat::CompareNoCaseAnsi(plat::MachineSetting("account_query"), "denied") == 0)
        return ERROR_ACCESS_DENIED;
    const std::string name = Utf8(username);
    const auto account = LookUp(name);
    if (!account) return NERR_UserNotFound;

    USER_INFO_3 info{};
    // The guest list comes first: a listed account is a guest even with uid 0.
    info.usri3_priv = IsGuest(account->name) ? USER_PRIV_GUEST
                      : account->uid == 0    ? USER_PRIV_ADMIN
                                             : USER_PRIV_USER;
    info.usri3_user_id = account->uid;
    ResultBuffer out(sizeof info);
    out.Text(&info.usri3_name, Wide(account->name));
    out.Text(&info.usri3_home_dir, Wide(account->home));
    out.Text(&info.usri3_full_name, Wide(account->fullName));
    *bufptr = out.Make(&info);
    return *bufptr ? NERR_Success : ERROR_NOT_ENOUGH_MEMORY;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
    // Matches the calloc in ResultBuffer::Make; null is allowed and does nothing.
    std::free(buffer);
    return NERR_Success;
}

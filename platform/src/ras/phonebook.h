// The phone book file: "<machine root>/ras/phonebook.pbk", shared by every process of the
// machine. Readers take a shared lock and writers an exclusive one on "phonebook.lock";
// a writer replaces the file in one rename, so a reader never sees half a file.
//
// Format (text, one section per entry, names exact):
//   [QLM-8620]
//   Entry=<hex of the 2884-byte entry record>
//   User=<hex>  Domain=<hex>  Number=<hex>  Callback=<hex>
//   Password=<hex of the sealed password>   (only when a password is kept)
#pragma once

#include "plat/ras.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plat::ras {

struct StoredEntry {
    std::string name;
    RASENTRYA entry{};
    std::string user, domain, number, callback;
    std::vector<BYTE> sealedPassword; // empty: none kept
};

// Path of the phone book file of the current machine root.
std::string PhoneBookPath();

// The entries in file order; nullopt when the file exists but cannot be read or parsed.
std::optional<std::vector<StoredEntry>> ReadPhoneBook();
// Runs change on the entries under the exclusive lock and writes the result when change
// returns 0; returns change's result, or ERROR_CANNOT_LOAD_PHONEBOOK /
// ERROR_CANNOT_WRITE_PHONEBOOK.
DWORD UpdatePhoneBook(const std::function<DWORD(std::vector<StoredEntry>&)>& change);

// True for a name an entry may have.
bool ValidEntryName(const char* name);

} // namespace plat::ras

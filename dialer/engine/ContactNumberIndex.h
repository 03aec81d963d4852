// ContactNumberIndex: the contacts of a list by the part of their number that the name
// lookup compares, so that a number finds its contact without walking the list.
#pragma once

#include "engine/StoreRecords.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>

class ContactNumberIndex {
public:
    // Indexes the contacts of list; the index points into its nodes, so it holds only while
    // the list is not changed (the nodes go along when the list is swapped).
    void Build(const CList<_NPhoneBook, const _NPhoneBook&>& list);
    // The first contact of the list whose number matches (see Key); null when none.
    const _NPhoneBook* Find(const char* pNum, std::size_t nLen) const;
    void Swap(ContactNumberIndex& other) noexcept { m_byKey.swap(other.m_byKey); }

    // The compared part of a number: its last 10 bytes when it has at least 10, else the
    // whole number. Two numbers match when their keys are equal: both of 10 or more agree
    // in the last 10, and a shorter one only matches the same whole text.
    static std::string_view Key(const char* pNum, std::size_t nLen) {
        return nLen >= 10 ? std::string_view(pNum + nLen - 10, 10) : std::string_view(pNum, nLen);
    }

private:
    // A key held in the index itself, so that a lookup reads no contact but the one found.
    struct StoredKey {
        char bytes[10];
        unsigned char len;
        explicit StoredKey(std::string_view key)
            : bytes{}, len(static_cast<unsigned char>(key.size())) {
            key.copy(bytes, sizeof bytes);
        }
        bool operator==(const StoredKey& o) const {
            return len == o.len && std::string_view(bytes, len) == std::string_view(o.bytes, o.len);
        }
    };
    struct KeyHash {
        std::size_t operator()(const StoredKey& k) const noexcept {
            return std::hash<std::string_view>{}(std::string_view(k.bytes, k.len));
        }
    };
    std::unordered_map<StoredKey, const _NPhoneBook*, KeyHash> m_byKey;
};

// The index of g_NPhoneBookList. Call both with the list lock held.
// The current index, or null while a holder that may change the contacts holds the lock
// (the caller then walks the list); rebuilt here after such a holder let go.
const ContactNumberIndex* CurrentContactIndex();
// A refill that has just exchanged g_NPhoneBookList exchanges its index built over the new
// list with the live one.
void SwapContactIndex(ContactNumberIndex& built);

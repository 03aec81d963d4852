// ContactNumberIndex: the contacts of a list by the part of their number that the name
// lookup compares, so that a number finds its contact without walking the list.
#pragma once

#include "engine/StoreRecords.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

class ContactNumberIndex {
public:
    // Indexes the contacts of list; the index points into its nodes, so it holds only while
    // the list is not changed (the nodes go along when the list is swapped).
    void Build(const CList<_NPhoneBook, const _NPhoneBook&>& list);
    // Takes the nodes of list when its numbers are those indexed, in the same order (the
    // index then holds for list with no build); false, and the index as it was, when not.
    bool Adopt(const CList<_NPhoneBook, const _NPhoneBook&>& list);
    // Adopt, or Build when the numbers differ.
    void Update(const CList<_NPhoneBook, const _NPhoneBook&>& list) {
        if (!Adopt(list)) Build(list);
    }
    // The first contact of the list whose number matches (see Key); null when none.
    const _NPhoneBook* Find(const char* pNum, std::size_t nLen) const;
    void Swap(ContactNumberIndex& other) noexcept {
        m_keys.swap(other.m_keys);
        m_nodes.swap(other.m_nodes);
        m_firstByKey.swap(other.m_firstByKey);
    }
    // Builds made by every index of the process so far.
    static std::size_t BuildCount();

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
    std::vector<StoredKey> m_keys;                                    // by position in the list
    std::vector<const _NPhoneBook*> m_nodes;                          // by position in the list
    std::unordered_map<StoredKey, std::size_t, KeyHash> m_firstByKey; // first position
};

// The index of g_NPhoneBookList. Call both with the list lock held.
// The current index, or null while a holder that may change the contacts holds the lock
// (the caller then walks the list); brought up to date here after such a holder let go.
const ContactNumberIndex* CurrentContactIndex();
// A refill that has just exchanged g_NPhoneBookList exchanges its index built over the new
// list with the live one.
void SwapContactIndex(ContactNumberIndex& built);
// A refill about to exchange g_NPhoneBookList for list: true when the live index took
// list's nodes (its numbers are those indexed), so that it holds once the lists changed
// places; false when list needs an index of its own.
bool AdoptContactIndex(const CList<_NPhoneBook, const _NPhoneBook&>& list);

// ContactNumberIndex and the index of g_NPhoneBookList.
#include "engine/ContactNumberIndex.h"

#include <atomic>

namespace {
std::atomic<std::size_t> g_nBuilds{0};
} // namespace

std::size_t ContactNumberIndex::BuildCount() {
    return g_nBuilds.load();
}

// Position i stands for the same contact in m_keys and m_nodes, and the map holds positions rather
// than pointers. That is why Adopt can replace the nodes without touching the map.
void ContactNumberIndex::Build(const CList<_NPhoneBook, const _NPhoneBook&>& list) {
    ++g_nBuilds;
    const auto n = static_cast<std::size_t>(list.GetCount());
    m_keys.clear();
    m_nodes.clear();
    m_firstByKey.clear();
    m_keys.reserve(n);
    m_nodes.reserve(n);
    m_firstByKey.reserve(n);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const _NPhoneBook& c = list.GetNext(pos);
        // The first contact of a key stays: the lookup answers with the first in the list.
        m_firstByKey.emplace(m_keys.emplace_back(Key(c.PhoneNum, FieldLen(c.PhoneNum))),
                             m_nodes.size());
        m_nodes.push_back(&c);
    }
}

bool ContactNumberIndex::Adopt(const CList<_NPhoneBook, const _NPhoneBook&>& list) {
    if (static_cast<std::size_t>(list.GetCount()) != m_keys.size()) return false;
    // The new nodes gather aside, so a mismatch halfway returns with m_nodes untouched. Their
    // count is also the position of the contact under test, within m_keys because the two counts
    // were found equal.
    std::vector<const _NPhoneBook*> nodes;
    nodes.reserve(m_keys.size());
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const _NPhoneBook& c = list.GetNext(pos);
        if (!(StoredKey(Key(c.PhoneNum, FieldLen(c.PhoneNum))) == m_keys[nodes.size()]))
            return false;
        nodes.push_back(&c);
    }
    m_nodes.swap(nodes);
    return true;
}

const _NPhoneBook* ContactNumberIndex::Find(const char* pNum, std::size_t nLen) const {
    // The 12 bytes "821012345678" are looked up as "1012345678", which finds a contact stored as
    // either text.
    const auto it = m_firstByKey.find(StoredKey(Key(pNum, nLen)));
    return it == m_firstByKey.end() ? nullptr : m_nodes[it->second];
}

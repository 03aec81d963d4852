// ContactNumberIndex and the index of g_NPhoneBookList.
#include "engine/ContactNumberIndex.h"

void ContactNumberIndex::Build(const CList<_NPhoneBook, const _NPhoneBook&>& list) {
    m_byKey.clear();
    m_byKey.reserve(static_cast<std::size_t>(list.GetCount()));
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const _NPhoneBook& c = list.GetNext(pos);
        // The first contact of a key stays: the lookup answers with the first in the list.
        m_byKey.emplace(StoredKey(Key(c.PhoneNum, FieldLen(c.PhoneNum))), &c);
    }
}

const _NPhoneBook* ContactNumberIndex::Find(const char* pNum, std::size_t nLen) const {
    const auto it = m_byKey.find(StoredKey(Key(pNum, nLen)));
    return it == m_byKey.end() ? nullptr : it->second;
}

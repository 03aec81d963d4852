// Card positions of the message box's rows.
#include "messages/CardPositions.h"

#include "engine/AtMtPosition.h"

#include <cstdlib>
#include <string>
#include <utility>

// Ties list rows to card positions so that several rows can be deleted one after another while the
// card renumbers itself. Build fills the table from the list and the cache; DeleteRow then looks
// up the row's current position, compares the card's message with the row, deletes it and lets
// Remove shift the table and the cache.
CString CardDateToList(const char* pszStamp) {
    std::string s = pszStamp;
    // Each offset counts the separators already inserted, so the order matters: 20240131235959
    // turns into 2024-0131235959, then 2024-01-31235959, and so on.
    const std::pair<std::size_t, char> marks[] = {
        {4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}};
    for (const auto& m : marks) {
        if (m.first >= s.size())
            s.push_back(m.second);
        else
            s.insert(m.first, 1, m.second);
    }
    if (s.size() > 20) s.resize(20);
    return CString(s.c_str());
}

void CCardPositions::Build(CCommonList& list) {
    int maxSNo = -1;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos) {
        const __SMS& sms = g_UimSmsList.GetNext(pos);
        if (sms.SNo > maxSNo) maxSNo = sms.SNo;
    }
    // An empty cache leaves maxSNo at -1, which gives an empty table.
    m_table.assign(static_cast<std::size_t>(maxSNo + 1), UIMSMSIndexType{});
    for (int r = 0; r < list.GetItemCount(); ++r) {
        const int p = std::atoi(list.GetItemText(r, 7));
        if (p < 0 || p > maxSNo) continue;
        POSITION node = g_UimSmsList.GetHeadPosition();
        while (node) {
            // GetNext advances node, so the current node is saved before the call.
            POSITION here = node;
            if (g_UimSmsList.GetNext(node).SNo == p) {
                m_table[static_cast<std::size_t>(p)] = {r, here};
                break;
            }
        }
    }
}

// The index of the matching element is the position, which stays right after earlier removals.
int CCardPositions::PositionOf(int nItem, int nFallback) const {
    for (std::size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].pos && m_table[i].nItem == nItem) return static_cast<int>(i);
    return nFallback;
}

CardRowResult CCardPositions::Check(CCommonList& list, int nItem, int i) const {
    __SMS sms;
    const int r = ReadMtMessageAt(i, sms);
    if (r < 0) return CardRowResult::Failed;
    if (r == 0) return CardRowResult::Changed;
    const bool same = list.GetItemText(nItem, 1) == CardDateToList(sms.DatenTime) &&
                      list.GetItemText(nItem, 3) == sms.PhoneNum &&
                      list.GetItemText(nItem, 4) == sms.Content;
    return same ? CardRowResult::Done : CardRowResult::Changed;
}

CardRowResult CCardPositions::DeleteRow(CCommonList& list, int nItem, int nFallback) {
    const int i = PositionOf(nItem, nFallback);
    const CardRowResult checked = Check(list, nItem, i);
    // Anything but a match stops here, before the card is changed.
    if (checked != CardRowResult::Done) return checked;
    if (DeleteMtMessage(i) != 1) return CardRowResult::Failed;
    Remove(i);
    return CardRowResult::Done;
}

void CCardPositions::Remove(int i) {
    if (i < 0) return;
    if (static_cast<std::size_t>(i) < m_table.size()) {
        if (m_table[static_cast<std::size_t>(i)].pos)
            g_UimSmsList.RemoveAt(m_table[static_cast<std::size_t>(i)].pos);
        // Erasing element 2 makes 3 and 4 into 2 and 3. The row numbers inside stay as Build saw
        // them, so the list must not be renumbered while the table is in use.
        m_table.erase(m_table.begin() + i);
    }
    // A message the read skipped keeps its place: only the later positions move.
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos) {
        __SMS& sms = g_UimSmsList.GetNext(pos);
        if (sms.SNo > i) --sms.SNo;
    }
}

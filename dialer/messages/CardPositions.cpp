// Card positions of the message box's rows.
#include "messages/CardPositions.h"

#include <cstdlib>

void CCardPositions::Build(CCommonList& list) {
    int maxSNo = -1;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos) {
        const __SMS& sms = g_UimSmsList.GetNext(pos);
        if (sms.SNo > maxSNo) maxSNo = sms.SNo;
    }
    m_table.assign(static_cast<std::size_t>(maxSNo + 1), UIMSMSIndexType{});
    for (int r = 0; r < list.GetItemCount(); ++r) {
        const int p = std::atoi(list.GetItemText(r, 7));
        if (p < 0 || p > maxSNo) continue;
        POSITION node = g_UimSmsList.GetHeadPosition();
        while (node) {
            POSITION here = node;
            if (g_UimSmsList.GetNext(node).SNo == p) {
                m_table[static_cast<std::size_t>(p)] = {r, here};
                break;
            }
        }
    }
}

int CCardPositions::PositionOf(int nItem, int nFallback) const {
    for (std::size_t i = 0; i < m_table.size(); ++i)
        if (m_table[i].pos && m_table[i].nItem == nItem) return static_cast<int>(i);
    return nFallback;
}

void CCardPositions::Remove(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= m_table.size()) return;
    if (m_table[static_cast<std::size_t>(i)].pos)
        g_UimSmsList.RemoveAt(m_table[static_cast<std::size_t>(i)].pos);
    m_table.erase(m_table.begin() + i);
}

void RenumberUimSmsList() {
    int n = 0;
    POSITION pos = g_UimSmsList.GetHeadPosition();
    while (pos)
        g_UimSmsList.GetNext(pos).SNo = n++;
}

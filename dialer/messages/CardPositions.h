// Card positions of the rows of the message box: row r of the list shows the card message at
// position p (column 7); deleting position i moves every later position down by one. The
// table is indexed by card position and sized to the card list, however many messages the
// card holds.
#pragma once
#include "engine/AtSmsStore.h"
#include "ui/CommonList.h"

#include <vector>

struct UIMSMSIndexType {
    int nItem = -1;         // the list row that shows the message, -1 none
    POSITION pos = nullptr; // its node in g_UimSmsList
};

class CCardPositions {
public:
    // Element p for every row whose column 7 is p and whose node (SNo p) is in the cache.
    void Build(CCommonList& list);
    // The current position of the message that row nItem shows; nFallback when no element
    // matches.
    int PositionOf(int nItem, int nFallback) const;
    // The message at position i is gone from the card: its node leaves the cache and the
    // later positions move down by one.
    void Remove(int i);
    std::size_t Size() const { return m_table.size(); }

private:
    std::vector<UIMSMSIndexType> m_table;
};

// Numbers the cache again 0, 1, 2 ... in list order.
void RenumberUimSmsList();

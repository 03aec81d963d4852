// Card positions of the rows of the message box: row r of the list shows the card message at
// position p (column 7); deleting position i moves every later position down by one. The
// table is indexed by card position and sized to the card list, however many messages the
// card holds. A delete reads the message at the position first and goes ahead only when it
// is the one the row shows.
#pragma once
#include "engine/AtSmsStore.h"
#include "ui/CommonList.h"

#include <vector>

struct UIMSMSIndexType {
    int nItem = -1;         // the list row that shows the message, -1 none
    POSITION pos = nullptr; // its node in g_UimSmsList
};

// What became of a card row that was to be deleted.
enum class CardRowResult {
    Done,    // the card held the row's message at its position and deleted it
    Changed, // the card holds another message there, or none: nothing was deleted
    Failed,  // the modem refused or did not answer; whether the message is gone is unknown
};

class CCardPositions {
public:
    // Element p for every row whose column 7 is p and whose node (SNo p) is in the cache.
    void Build(CCommonList& list);
    // The current position of the message that row nItem shows; nFallback when no element
    // matches.
    int PositionOf(int nItem, int nFallback) const;
    // Whether the card holds, at position i, the message that row nItem shows (its date,
    // number and text); the caller holds the card-store lock.
    CardRowResult Check(CCommonList& list, int nItem, int i) const;
    // Check, then "AT*KVT*DELMT=i"; the table follows a delete that was done.
    CardRowResult DeleteRow(CCommonList& list, int nItem, int nFallback);
    // The message at position i is gone from the card: its node leaves the cache, the later
    // positions move down by one and the cache's later nodes with them.
    void Remove(int i);
    std::size_t Size() const { return m_table.size(); }

private:
    std::vector<UIMSMSIndexType> m_table;
};

// The card's "YYYYMMDDhhmmss" as the list shows it, "YYYY-MM-DD hh:mm:ss"; shorter stamps get
// the separators that fit.
CString CardDateToList(const char* pszStamp);

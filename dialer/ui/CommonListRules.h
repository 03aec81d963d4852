// Rules of the common list view that need no window: the state column of a message row,
// the header's lock band, the row sort of a header click, and the recipient texts of a
// right click. The list control classes apply them to their rows.
#pragma once

#include "engine/StoreRecords.h"

#include <functional>
#include <string>
#include <vector>

namespace commonlist {

struct StateCell {
    int image;
    const char* letter;
};
// Image and letter of column 0 for a message row.
StateCell SmsState(const __SMS& sms);
// Column 6: "Normal", "Urgent", "Emergency" for priority 1..3, else empty.
const char* PriorityText(int nPriority);
// Image of a contact row: atoi of the image text, 21 when that gives 0.
int ContactImage(const char* pszImage);

// True when x lies on the divider band of a locked column: edge - half < x < edge + half,
// edge the running sum of the widths, half = cursor width / 2.
bool OnLockedDivider(const std::vector<int>& widths, const std::vector<unsigned>& locked, int x,
                     int cxCursor);
// The header's hit-test rule: not on a locked divider band, or any x below 15.
bool IsPointSizable(const std::vector<int>& widths, const std::vector<unsigned>& locked, int x,
                    int cxCursor);

// The header-click quicksort over rows of texts: character codes of the code page,
// case-sensitive; equal texts are not swapped. swap(i, j) exchanges two whole rows. False for fewer
// than two rows.
bool SortRows(std::vector<std::string>& keys, bool bAscending, int nLow, int nHigh,
              const std::function<void(int, int)>& swap);

// Multibyte comparison of two texts in code page cp, character by character (a double-byte
// character counts as lead * 256 + trail); fold compares ASCII letters without case.
// Negative, 0 or positive.
int CompareText(const char* a, const char* b, bool fold, unsigned cp);

// Recipient text of several selected contact rows: each name without trailing blanks, or
// the number when the name is empty, followed by ";".
std::string JoinRecipients(const std::vector<std::pair<std::string, std::string>>& nameAndNumber);
// A single contact: its name without trailing blanks, or its number when that is empty.
std::string SingleRecipient(const std::string& name, const std::string& number);

} // namespace commonlist

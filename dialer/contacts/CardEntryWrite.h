// A contact dialog's write of one entry to the card, behind the progress window.
#pragma once

#include "engine/AtPhoneBook.h"

#include "plat/window_classes.h"

namespace contacts {

// Writes the entry to the card; TRUE when the card stored it. A modem that does not answer
// keeps the write waiting for minutes: meanwhile the progress window shows "<pszAction>
// <name>" and the waits step it, so windows keep being served, while pDlg takes no input
// and the new-message popup stays away.
BOOL WriteCardEntry(CWnd* pDlg, LPCSTR pszAction, const __PhoneBook& entry);

} // namespace contacts

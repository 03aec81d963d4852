// The older command logs: texts appended to "Kevlon.log" and "KevlonAll.log" in the current
// folder. The program writes its logs elsewhere and never calls these.
#pragma once
#include "plat/win_types.h"

// Appends pszText (nothing when null) to "Kevlon.log", or to "KevlonAll.log".
void AppendLog(LPCSTR pszText);
void AppendLogAll(LPCSTR pszText);

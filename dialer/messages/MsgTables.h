// Tables built at start that no code of the dialer reads: the 200 special characters of the
// symbol grid (five pages of 40, two-byte code page 949) and the phone-number prefixes.
#pragma once
#include "plat/classlib.h"

extern CString g_strSpecialChars[200];
extern CString g_strMobilePrefix[7];
extern CString g_strAreaCode[16];

// Symbol grid geometry.
inline constexpr int kSymbolColumns = 8;
inline constexpr int kSymbolRows = 5;
inline constexpr int kSymbolsPerPage = 40;
inline constexpr int kSymbolPages = 5;

// Converters between UTF-8 and UTF-16 for texts of the modem; nothing in the program calls
// them.
#pragma once
#include "plat/win_types.h"

// UTF-8 bytes (nLen of them) to UTF-16 units in pDst; the count written.
int Utf8ToUtf16(WORD* pDst, LPCSTR pSrc, int nLen);
// UTF-16 units to UTF-8 bytes in pDst, each ',' preceded by 0x1E and each ';' by 0x1F; the
// count written.
int Utf16ToUtf8Marked(char* pDst, const WORD* pSrc, int nCount);

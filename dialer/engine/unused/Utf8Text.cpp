// Converts between UTF-8 and UTF-16.
#include "engine/unused/Utf8Text.h"

// Both converters walk the input once, turn each character into one to three units of output and
// return the count. Neither writes a terminator or checks the room in pDst: the caller provides up
// to nLen words here, and up to 3 * nCount bytes for the other direction.
int Utf8ToUtf16(WORD* pDst, LPCSTR pSrc, int nLen) {
    // Continuation bytes are taken as they come; a sequence cut by the end stops there.
    const auto* s = reinterpret_cast<const unsigned char*>(pSrc);
    int n = 0;
    for (int i = 0; i < nLen;) {
        unsigned b0 = s[i];
        if (b0 < 0x80) {
            pDst[n++] = static_cast<WORD>(b0);
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0) {
            if (i + 1 >= nLen) break;
            pDst[n++] = static_cast<WORD>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            if (i + 2 >= nLen) break;
            // For example E4 B8 AD gives 0x4000 | 0x0E00 | 0x2D = 0x4E2D.
            pDst[n++] = static_cast<WORD>(((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) |
                                          (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return n;
}

int Utf16ToUtf8Marked(char* pDst, const WORD* pSrc, int nCount) {
    int n = 0;
    for (int i = 0; i < nCount; ++i) {
        unsigned u = pSrc[i];
        if (u < 0x80) {
            // The mark precedes its character, so "a,b" becomes four bytes: 'a', 0x1E, ',', 'b'.
            if (u == ',') pDst[n++] = 0x1E;
            if (u == ';') pDst[n++] = 0x1F;
            pDst[n++] = static_cast<char>(u);
        } else if (u < 0x800) {
            pDst[n++] = static_cast<char>(0xC0 | (u >> 6));
            pDst[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            pDst[n++] = static_cast<char>(0xE0 | (u >> 12));
            pDst[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            pDst[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return n;
}

// The connection list with its names in UTF-16.
#include "plat/errors.h"
#include "plat/ras.h"
#include "plat/text.h"

#include <cstring>
#include <vector>

namespace {

// src (ANSI code page) into dst of n characters, cut to fit, always terminated.
template <size_t N> void Widen(WCHAR (&dst)[N], const CHAR* src, size_t srcSize) {
    // The scan stops at the terminator or at the end of the field, so a name that fills its field
    // without a zero is not read past.
    const int len = static_cast<int>(::strnlen(src, srcSize));
    std::vector<WCHAR> wide(static_cast<size_t>(len) + 1);
    // The length is passed explicitly, so the result has no terminator. An empty name skips the
    // call, and a failed conversion counts as zero characters and gives an empty name.
    const int got = len ? MultiByteToWideChar(CP_ACP, 0, src, len, wide.data(), len) : 0;
    // One place stays free for the terminator: with N = 17, a 20-character name keeps 16.
    const size_t keep = std::min<size_t>(got > 0 ? static_cast<size_t>(got) : 0, N - 1);
    std::memcpy(dst, wide.data(), keep * sizeof(WCHAR));
    dst[keep] = 0;
}

} // namespace

// Reads the list through RasEnumConnectionsA and converts each record. A null lpRasConn asks only
// for the size, which comes back with ERROR_BUFFER_TOO_SMALL.
DWORD RasEnumConnectionsW(RASCONNW* lpRasConn, LPDWORD lpcb, LPDWORD lpcConnections) {
    if (!lpcb || !lpcConnections) return ERROR_INVALID_PARAMETER;
    if (lpRasConn && lpRasConn->dwSize != sizeof(RASCONNW)) return ERROR_INVALID_SIZE;
    // The list may grow between asking for its size and reading it: ask again then.
    std::vector<RASCONNA> narrow(1);
    DWORD count = 0;
    for (;;) {
        // Set again in each round, because assign() below clears the records.
        narrow[0].dwSize = sizeof(RASCONNA);
        DWORD cb = static_cast<DWORD>(narrow.size() * sizeof(RASCONNA));
        DWORD r = RasEnumConnectionsA(narrow.data(), &cb, &count);
        if (r == 0) break;
        if (r != ERROR_BUFFER_TOO_SMALL) return r;
        // The extra record leaves room for one new connection and keeps narrow[0] valid when count
        // is 0.
        narrow.assign(count + 1, RASCONNA{});
    }
    const DWORD need = static_cast<DWORD>(count * sizeof(RASCONNW));
    if (!lpRasConn || *lpcb < need) {
        *lpcb = need;
        *lpcConnections = count;
        return ERROR_BUFFER_TOO_SMALL;
    }
    for (DWORD i = 0; i < count; ++i) {
        const RASCONNA& a = narrow[i];
        RASCONNW& w = lpRasConn[i];
        std::memset(&w, 0, sizeof w);
        w.dwSize = sizeof(RASCONNW);
        w.hrasconn = a.hrasconn;
        Widen(w.szEntryName, a.szEntryName, sizeof a.szEntryName);
        Widen(w.szDeviceType, a.szDeviceType, sizeof a.szDeviceType);
        Widen(w.szDeviceName, a.szDeviceName, sizeof a.szDeviceName);
        Widen(w.szPhonebook, a.szPhonebook, sizeof a.szPhonebook);
        w.dwSubEntry = a.dwSubEntry;
        std::memcpy(w.guidEntry, a.guidEntry, sizeof w.guidEntry);
        w.dwFlags = a.dwFlags;
        std::memcpy(w.luid, a.luid, sizeof w.luid);
    }
    *lpcb = need;
    *lpcConnections = count;
    return 0;
}

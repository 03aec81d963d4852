// Shared steps of the command functions: write one command, wait for its block.
#pragma once

#include "engine/AtCommand.h"
#include "engine/AtReplies.h"
#include "engine/AtText.h"
#include "engine/ComThread.h"

namespace at {

// Writes the command and waits for the awaited prefix; 1, -1, 0 or -2 as WaitResponse.
inline int Exchange(const CString& strCmd, LPCSTR pszAwaited, CString& strReply,
                    BOOL bKeepEcho = FALSE, WaitAbortCallback pfnAbort = nullptr) {
    g_ComThread.WriteCommand(strCmd);
    return g_ComThread.WaitResponse(pszAwaited, strReply, bKeepEcho, pfnAbort);
}

inline int Exchange(const CString& strCmd, LPCSTR pszAwaited) {
    CString reply;
    return Exchange(strCmd, pszAwaited, reply);
}

// A walk over the card's records: one read the modem leaves unanswered is skipped, two in
// a row mean that it has stopped answering, and the walk ends.
class CardWalk {
public:
    // Takes a read's wait result; true when the walk must end.
    bool Ends(int nWaitResult) {
        m_nSilent = nWaitResult == 0 ? m_nSilent + 1 : 0;
        return m_nSilent >= 2;
    }

private:
    int m_nSilent = 0;
};

} // namespace at

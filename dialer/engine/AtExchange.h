// Shared steps of the command functions: write one command, wait for its block.
#pragma once

#include "AtCommand.h"
#include "AtText.h"
#include "ComThread.h"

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

// Field n of the last parse as a number / as text.
inline int FieldInt(short n) {
    return ToInt(g_ComThread.GetField(n).Str());
}
inline std::string FieldText(short n) {
    return g_ComThread.GetField(n).Str();
}

} // namespace at

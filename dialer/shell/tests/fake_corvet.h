// The installation library's exports as the shell's tests script them: installed state,
// the modem appearing after some polls, its port.
#pragma once
#include "plat/win_types.h"

#include <atomic>

namespace fakecorvet {

struct State {
    std::atomic<DWORD> installed{1};
    // UXP_bIsConnected answers 1 from this poll on (0: at once); -1 never.
    std::atomic<int> connectedAfter{0};
    std::atomic<int> polls{0};
    std::atomic<DWORD> port{5};
};

State& Get();
void Reset();

} // namespace fakecorvet

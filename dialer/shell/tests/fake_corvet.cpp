/*
 * Answers the installation library's calls from one shared scripted state, which outlives a test
 * and so needs Reset to return to the header's defaults.
 */
#include "shell/tests/fake_corvet.h"

#include "installer/include/Corvet64.h"

namespace fakecorvet {

State& Get() {
    static State s;
    return s;
}

void Reset() {
    Get().installed = 1;
    Get().connectedAfter = 0;
    Get().polls = 0;
    Get().port = 5;
}

} // namespace fakecorvet

BOOL UXP_bSetModelInformation(DWORD) {
    return TRUE;
}

BOOL UXP_bIsInstalled(DWORD* pState) {
    *pState = fakecorvet::Get().installed;
    return TRUE;
}

BOOL UXP_bIsConnected() {
    auto& s = fakecorvet::Get();
    // Counts from zero and before the test: with connectedAfter 2, two polls answer 0 and the
    // third 1. A negative value never connects, though polls still count.
    int n = s.polls++;
    return s.connectedAfter >= 0 && n >= s.connectedAfter ? 1 : 0;
}

DWORD UXP_dwGetModemPort() {
    return fakecorvet::Get().port;
}

DWORD UXP_dwGetSerialPort() {
    return 0xFFFF;
}

BOOL UXP_Install(const char*) {
    return TRUE;
}

int UXP_Uninstall(BOOL) {
    return 1;
}

void UXP_IgnoreHWSerialNumber(BOOL, const char*, const char*) {}

BOOL UXP_bConfigOfDriverSigning(DWORD* pPolicy) {
    if (pPolicy) *pPolicy = 0;
    return TRUE;
}

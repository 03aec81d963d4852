/*
 * Queries the card's status and sends the commands that verify, change or switch its codes. The
 * four code functions check their digits, format one command and hand it to CodeCommand, which
 * returns the first number of the reply. The status query has its own path because it also reports
 * a refusal.
 */
#include "engine/AtUim.h"

#include "engine/AtExchange.h"

#include <initializer_list>

namespace {

bool AllDigits(std::initializer_list<const CString*> codes) {
    for (const CString* c : codes)
        if (!at::IsDigits(c->Str())) return false;
    return true;
}

// Writes a code command with its codes masked in the log; field 0 of the reply.
int CodeCommand(const CString& cmd, LPCSTR pszAwaited, LPCSTR pszReply,
                std::vector<std::string> codes) {
    CAtBusyScope busy;
    // Set before the exchange, since WriteCommand masks its log entry with the codes held at that
    // moment; the end of the wait clears them.
    g_ComThread.SetSecretCodes(std::move(codes));
    CString reply;
    // ERROR (-1), time-out (0) and a stopped wait (-2) all come back as 0, like a reply whose
    // field is 0.
    if (at::Exchange(cmd, pszAwaited, reply) != 1) return 0;
    return at::ParseFirstNumber(pszReply, reply.Str());
}

} // namespace

int GetUimStatus(__UIMStatus* pStatus) {
    return QueryUimStatus(pStatus) == 1 ? 1 : 0;
}

int QueryUimStatus(__UIMStatus* pStatus) {
    CAtBusyScope busy;
    CString reply;
    int r = at::Exchange("AT*QX*UIMSTATUS\r\n", "AT*QX*UIMSTATUS", reply);
    if (r == 1 && pStatus) {
        const auto f = at::ParseCardStatus(reply.Str()).fields;
        pStatus->nCardPresent = f[0];
        pStatus->nPinEnabled = f[1];
        pStatus->nPinRetry = f[2];
        pStatus->nReady = f[3];
        pStatus->nPukRetry = f[4];
        pStatus->nExtra1 = f[5];
        pStatus->nExtra2 = f[6];
    }
    SetAtBusy(0);
    // A stopped wait (-2) counts as no answer; -1 passes through.
    return r == -2 ? 0 : r;
}

int VerifyPin(CString strPin) {
    // Digits only, so the text cannot alter the command: "12,34" would add a second parameter.
    if (!AllDigits({&strPin})) return 0;
    CString cmd;
    cmd.Format("AT*QX*PINCODE=%s\r\n", strPin.GetString());
    return CodeCommand(cmd, "AT*QX*PINCODE", "*QX*PINCODE", {strPin.Str()});
}

int VerifyPuk(CString strPuk, CString strNewPin) {
    if (!AllDigits({&strPuk, &strNewPin})) return 0;
    CString cmd;
    cmd.Format("AT*QX*PUKCODE=%s,%s\r\n", strPuk.GetString(), strNewPin.GetString());
    return CodeCommand(cmd, "AT*QX*PUKCODE", "*QX*PUKCODE", {strPuk.Str(), strNewPin.Str()});
}

int SetPinEnable(CString strPin, int bEnable) {
    if (!AllDigits({&strPin})) return 0;
    CString cmd;
    cmd.Format("AT*QX*PINENABLE=%s,%d\r\n", strPin.GetString(), bEnable);
    return CodeCommand(cmd, "AT*QX*PINENABLE", "*QX*PINENABLE", {strPin.Str()});
}

int ChangePin(CString strOldPin, CString strNewPin) {
    if (!AllDigits({&strOldPin, &strNewPin})) return 0;
    CString cmd;
    cmd.Format("AT*QX*PINCHANGE=%s,%s\r\n", strOldPin.GetString(), strNewPin.GetString());
    return CodeCommand(cmd, "AT*QX*PINCHANGE", "*QX*PINCHANGE", {strOldPin.Str(), strNewPin.Str()});
}

/*
 * Sets the modem up, queries it and shuts it down, one command at a time. Apart from the signal
 * query, the commands run inside a CAtBusyScope; a reply is parsed only when its wait returned 1,
 * and the parsers in AtReplies turn it into a value. InitModem stops at the first step that fails,
 * while CloseModem ignores failures so that the port is closed in any case.
 */
#include "engine/AtModem.h"

#include "engine/AtExchange.h"
#include "engine/AtReplies.h"
#include "engine/AtSmsStore.h"

#include "plat/kernel.h"

using at::Exchange;

int InitModem() {
    CAtBusyScope busy;
    // The first ATE1 turns the echo on, so that the second one's echo can be awaited.
    g_ComThread.WriteCommand("ATE1\r\n");
    // The first command's reply is not awaited. It gets 100 ms to arrive and is then thrown away,
    // or the next wait could take it for the second command's answer.
    Sleep(100);
    g_ComThread.EmptyReceiveBuffer();
    g_ComThread.WriteCommand("ATE1\r\n");
    CString reply;
    if (g_ComThread.WaitResponse("ATE1", reply, TRUE, nullptr) != 1) return 0;
    if (Exchange("AT\r\n", "AT", reply, TRUE) != 1) return 0;
    if (Exchange("AT+CTA=0\r\n", "AT+CTA", reply, TRUE) != 1) return 0;
    if (Exchange("AT*KVT*SETPING=250\r\n", "AT*KVT*SETPING") != 1) return 0;
    if (Exchange("AT*KVT*NEWMTCNT\r\n", "AT*KVT*NEWMTCNT") != 1) return 0;
    return 1;
}

// Both ends of a band belong to it: -88 gives 4 bars, -89 gives 3. Values above -11 give 0, which
// covers the 0 that ParseSignalDbm returns for a missing field.
int SignalBarsFromDbm(int d) {
    if (d >= -82 && d <= -11) return 5;
    if (d >= -88 && d <= -83) return 4;
    if (d >= -94 && d <= -89) return 3;
    if (d >= -100 && d <= -95) return 2;
    if (d >= -106 && d <= -101) return 1;
    return 0;
}

// A failed exchange returns -1 without calling the handler, so the last reported level stands. A
// reply with -90 in field 1 reports and returns 3.
int GetSignalLevel(int n) {
    // The poll's query: it leaves the busy flag as it is.
    CString cmd, reply;
    cmd.Format("AT*KVT*LEVEL=%d\r\n", n);
    if (Exchange(cmd, "AT*KVT*LEVEL", reply) != 1) return -1;
    int bars = SignalBarsFromDbm(at::ParseSignalDbm(reply.Str()));
    g_pfnSignalLevel.Call(bars);
    return bars;
}

int EnableNewMsgNotify() {
    CAtBusyScope busy;
    // Its reply holds the unsolicited cuts only while this wait runs (see CheckUnsolicited).
    g_ComThread.SetEnablePending(true);
    int r = Exchange("AT*KVT*NEWMSG=4098,4097\r\n", "AT*KVT*NEWMSG");
    g_ComThread.SetEnablePending(false);
    // After a failed wait this text may still be in the buffer. It starts with the prefix
    // OnComReceive looks for and would be read as a new message with id 4098.
    if (r != 1) g_ComThread.RemoveReceivedText("*KVT*NEWMSG:4098,4097");
    return r == 1 ? 1 : 0;
}

void CloseModem(BOOL bUnplugged) {
    if (!bUnplugged) {
        CAtBusyScope busy;
        // Comes first, so that reports arriving during the shutdown commands no longer reach
        // OnComReceive. An unplugged modem gets no commands, only the port is closed.
        g_ComThread.ClearReceiveCallback();
        Exchange("AT*KVT*SETPING=0\r\n", "AT*KVT*SETPING");
        Exchange("AT*KVT*NEWMSG=0\r\n", "AT*KVT*NEWMSG");
        InitNewMt();
    }
    g_ComThread.ClosePort();
}

CString GetFwVersion() {
    CAtBusyScope busy;
    CString reply;
    int r = Exchange("AT+GMR\r\n", "AT+GMR", reply);
    SetAtBusy(0);
    if (r != 1) return CString();
    return CString(at::ParseFirmwareVersion(reply.Str()));
}

// On failure strOut keeps its old value, unlike in GetPrlId, which empties it.
int GetHwVersion(CString& strOut) {
    CAtBusyScope busy;
    CString reply;
    int r = Exchange("AT*QX*HWVER?\r\n", "AT*QX*HWVER", reply);
    SetAtBusy(0);
    if (r != 1) return 0;
    strOut = CString(at::ParseHardwareVersion(reply.Str()));
    return 1;
}

int GetPrlId(CString& strOut) {
    CAtBusyScope busy;
    CString reply;
    int r = Exchange("AT*QX*NVGET=PRL_ID,0\r\n", "AT*QX*NVGET=", reply);
    SetAtBusy(0);
    if (r != 1) {
        strOut.Empty();
        return 0;
    }
    strOut = CString(at::ParsePrlId(reply.Str()));
    return 1;
}

CString GetOwnNumber() {
    CAtBusyScope busy;
    CString reply;
    if (Exchange("AT*KVT*DIAL\r\n", "AT*KVT*DIAL", reply) != 1) return CString();
    return CString(at::ParseFirstText("*KVT*DIAL", reply.Str()));
}

int SetNvSpare2(int nValue) {
    CAtBusyScope busy;
    CString cmd;
    cmd.Format("AT*QX*NVPUT=SPARE2,%d\r\n", nValue);
    return Exchange(cmd, "AT*QX*NVPUT") == 1 ? 1 : 0;
}

int GetNvSpare2(int* pnValue) {
    CAtBusyScope busy;
    CString reply;
    if (Exchange("AT*QX*NVGET=SPARE2\r\n", "AT*QX*NVGET", reply) != 1) return 0;
    // A reply without the number stores 0 and still returns 1, so a stored 0 and a missing one
    // look alike.
    if (pnValue) *pnValue = at::ParseNvNumber(reply.Str());
    return 1;
}

// Modem set-up, status and information commands.
#pragma once

#include "plat/classlib.h"
#include "plat/win_types.h"

int InitModem();
int GetSignalLevel(int n);
int EnableNewMsgNotify();
void CloseModem(BOOL bUnplugged);
CString GetFwVersion();
int GetHwVersion(CString& strOut);
int GetPrlId(CString& strOut);
CString GetOwnNumber();
[[nodiscard]] int SetNvSpare2(int nValue);
int GetNvSpare2(int* pnValue);

// Bars for a signal strength in dBm (0 to 5).
int SignalBarsFromDbm(int nDbm);

// Main-window helpers that no command, message, timer or thread of the dialer calls: the
// dial animation, the carrier's and the maker's web pages, a scramble whose result is
// dropped, an empty placeholder and the day's usage from a connection's running counts.
#pragma once
#include "shell/ZendalDlg.h"

// Steps the main window's snake control while g_bDialing is set, then hides it.
unsigned DialAnimationThread(void* pParam);

// Open the carrier's or the maker's page (settings `CarrierPage`, `MakerPage`) while a data
// session is up; otherwise record the request and start the connection.
void OpenCarrierPage(CZendalDlg& dlg);
void OpenMakerPage(CZendalDlg& dlg);
void ScrambleUnusedRecord();
void UnusedPlaceholder(CString s1, CString s2, CString s3, CString s4, CString s5, CString s6,
                       CString s7, CString s8);
// The day's usage from a connection's running counts (ms, bytes received and sent), grown
// by what changed since the last call, added to the main window's store.
int UpdateInternetLogDelta(CZendalDlg& dlg, int nUseTime, int nRx, int nTx);

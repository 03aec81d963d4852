/*
 * Defines the shared link pointer, null at start, and the default popup switch, which does
 * nothing.
 */
#include "ui/MainDlgLink.h"

CMainDlgLink* g_pMainLink = nullptr;

void CMainDlgLink::EnableNewMsgPopup(BOOL) {}

#include "MainDlgLink.h"

CMainDlgLink* g_pMainLink = nullptr;

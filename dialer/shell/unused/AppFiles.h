// Routines of the application object that nothing in the dialer calls: a file's version as
// text, the delete of the database's lock file and the unicows loader.
#pragma once
#include "plat/window_classes.h"

// "%02d.%02d.%02d.%02d" of the version of strFile in the program folder; "00.00.00.00" when
// it has none.
CString GetFileVersionText(CString strFile);

// Deletes "Kevlon.ldb" in the program folder.
BOOL DeleteDatabaseLockFile();

// Loads "unicows.dll" (none here: NULL). Kept in g_pfnLoadUnicows, which nothing reads.
HMODULE LoadUnicowsLibrary();
extern HMODULE (*g_pfnLoadUnicows)();

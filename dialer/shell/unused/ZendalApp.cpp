// Application functions without a caller.
#include "shell/ZendalApp.h"

#include "plat/files.h"

BOOL DeleteDatabaseLockFile() {
    CString path = GetModulePath() + "\\Kevlon.ldb";
    return ::DeleteFileA(path);
}

CString CZendalApp::GetFileVersionText(CString) {
    // Files here carry no version resource.
    return "00.00.00.00";
}

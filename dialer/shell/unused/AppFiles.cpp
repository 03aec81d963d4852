// A file's version as text, the delete of the database's lock file, the unicows loader.
#include "shell/unused/AppFiles.h"

#include "shell/ZendalApp.h"

#include "engine/GlobalConfig.h"
#include "plat/files.h"
#include "plat/ui/version_info.h"

#include <cstdio>
#include <vector>

// Wraps three unrelated Win32 jobs that share no state: loading a DLL, deleting one fixed file
// under the module path, and turning a file's version resource into text.
HMODULE (*g_pfnLoadUnicows)() = &LoadUnicowsLibrary;

HMODULE LoadUnicowsLibrary() {
    return ::LoadLibraryA("unicows.dll");
}

BOOL DeleteDatabaseLockFile() {
    CString path = GetModulePath() + "\\Kevlon.ldb";
    return ::DeleteFileA(path);
}

CString GetFileVersionText(CString strFile) {
    char szPath[260] = "";
    // No separator is added, so the folder or strFile has to supply the backslash; a path over 259
    // characters is cut to fit.
    std::snprintf(szPath, sizeof szPath, "%s%s", static_cast<LPCSTR>(g_Config.m_strAppDir),
                  static_cast<LPCSTR>(strFile));
    CString strVersion = "00.00.00.00";
    DWORD dwHandle = 0;
    const DWORD dwSize = ::GetFileVersionInfoSizeA(szPath, &dwHandle);
    if (dwSize == 0) return strVersion;
    std::vector<char> block(dwSize);
    if (!::GetFileVersionInfoA(szPath, dwHandle, dwSize, block.data())) return strVersion;
    VS_FIXEDFILEINFO* pInfo = nullptr;
    UINT uLen = 0;
    if (::VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID*>(&pInfo), &uLen) &&
        uLen >= sizeof(VS_FIXEDFILEINFO))
        strVersion.Format("%02d.%02d.%02d.%02d", HIWORD(pInfo->dwFileVersionMS),
                          LOWORD(pInfo->dwFileVersionMS), HIWORD(pInfo->dwFileVersionLS),
                          LOWORD(pInfo->dwFileVersionLS));
    return strVersion;
}

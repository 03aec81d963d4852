/*
 * Starts and ends the program. InitInstance first claims the single-instance block; a second start
 * that finds it taken raises the request counter through ActivateRunningInstance and leaves, and
 * the running main window notices the new count. The first start goes on to load the settings, the
 * language module and the shared texts, then runs the main window as a modal dialog. InitInstance
 * returns FALSE on all its paths, so the result of the run travels in m_nExitCode, which
 * ExitInstance returns.
 */
#include "shell/ZendalApp.h"

#include "engine/ComThread.h"
#include "engine/GlobalConfig.h"
#include "engine/HtmlLog.h"
#include "plat/files.h"
#include "plat/kernel.h"
#include "res/resource_shell.h"
#include "shell/ShellDefs.h"
#include "shell/WebLogin.h"
#include "shell/ZendalDlg.h"
#include "ui/GlobalStrings.h"

#include <csignal>
#include <cstdint>
#include <cstring>

CZendalApp* g_pApp = nullptr;

BEGIN_MESSAGE_MAP(CZendalApp, CWinApp)
ON_COMMAND(ID_ZD_LANG_ENGLISH, OnLanguageEnglish)
ON_COMMAND(ID_ZD_LANG_OTHER, OnLanguageOther)
END_MESSAGE_MAP()

CZendalApp::CZendalApp() {
    g_Config.m_bMsgBoxExpanded = 1;
    g_pApp = this;
}

CString GetModulePath() {
    char szPath[500] = "";
    ::GetModuleFileNameA(nullptr, szPath, sizeof szPath);
    CString s(szPath);
    // The last separator that is not the trail byte of a double-byte character.
    int nLast = -1;
    // Walks from the start because a trail byte can be recognised only after its lead byte. In the
    // pair 0xB0 0x5C the second byte equals '\\', yet it is skipped together with the first and
    // does not count as a separator.
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < s.GetLength()) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') nLast = i;
    }
    // For "C:\Kevlon\dialer.exe" nLast is 9 and the result is "C:\Kevlon"; callers add the
    // separator themselves.
    return nLast < 0 ? CString() : s.Left(nLast);
}

BOOL ActivateRunningInstance() {
    HANDLE h = OpenFileMappingA(FILE_MAP_WRITE, FALSE, kSingleInstanceName);
    if (!h) return FALSE;
    BOOL bDone = FALSE;
    if (auto* p = static_cast<DWORD*>(MapViewOfFile(h, FILE_MAP_WRITE, 0, 0, 32))) {
        // Only a block written by a dialer that still runs names a window to show.
        const DWORD dwPid = __atomic_load_n(&p[1], __ATOMIC_ACQUIRE);
        // A new block is filled with zeros, so a dialer that has claimed it but not yet written
        // its window into it gets no request, and the result is FALSE.
        if (p[0] != 0 && dwPid != 0) {
            // Atomic, because several starts may ask at the same moment and the running dialer
            // adds to nothing here: it just compares the count with the last one it saw.
            __atomic_fetch_add(&p[2], 1u, __ATOMIC_ACQ_REL);
            bDone = TRUE;
        }
        UnmapViewOfFile(p);
    }
    CloseHandle(h);
    return bDone;
}

BOOL CZendalApp::LoadLanguageDll() {
    g_Config.m_strLangFile = "LangEng.lng";
    CString strPath = GetModulePath() + "\\" + g_Config.m_strLangFile;
    HMODULE h = ::LoadLibraryA(strPath);
    if (!h) {
        ::MessageBoxA(nullptr, g_Config.m_strLangFile + " Load Error", kProgramTitle, MB_OK);
        return FALSE;
    }
    // The old module is freed only after the new one has loaded, so a failed load leaves the
    // former module and its resources in use.
    if (m_hLangModule) ::FreeLibrary(m_hLangModule);
    m_hLangModule = h;
    AfxSetResourceHandle(h);
    m_strResourceFile = "LangEng.lng";
    return TRUE;
}

BOOL CZendalApp::InitInstance() {
    PSECURITY_DESCRIPTOR pSD = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("S:(ML;;NW;;;LW)", SDDL_REVISION_1,
                                                              &pSD, nullptr))
        return FALSE;
    ::LocalFree(pSD);
    // The block lives under this user's machine root: only this user's dialers see it.
    HANDLE hBlock = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 32,
                                       kSingleInstanceName);
    if (!hBlock) {
        // Another user's section at its name would pass for a running dialer: say so.
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            const std::string text =
                "Kevlon cannot start: the shared memory section " +
                plat::SectionHostPath(kSingleInstanceName) +
                " by which it finds its running copy belongs to another user.\n"
                "Remove it (or have it removed), then start Kevlon again.";
            ::MessageBoxA(nullptr, text.c_str(), kProgramTitle, MB_OK | MB_ICONERROR);
        }
        m_nExitCode = 1;
        ::PostQuitMessage(1);
        return FALSE;
    }
    // An existing section still yields a valid handle; only the error code tells the second start
    // from the first, so it must be read before another call changes it.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        ActivateRunningInstance();
        CloseHandle(hBlock);
        return FALSE;
    }
    // Kept open for the whole run (the main window writes its handle into it).
    (void)hBlock;
    RemoveLeftFormPostPages(); // what a killed run left for the browser

    if (!AfxSocketInit()) {
        CString s;
        s.LoadString(IDS_SOCKETS_INIT_FAILED);
        AfxMessageBox(s, MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    g_Config.Load();
    if (!LoadLanguageDll()) {
        m_nExitCode = -1;
        ::PostQuitMessage(-1);
        return FALSE;
    }
    plat::SetMessageBoxAppTitle(kProgramTitle);
    if (g_Config.m_bAtCmdLog) {
        g_HtmlLog.Create();
        g_Config.m_bHtmlLogOn = 1;
    }
    ::SetCurrentDirectoryA(GetModulePath());
    // Comes after LoadLanguageDll, which makes the language module the source of resources.
    LoadGlobalStrings();

    {
        CZendalDlg dlg;
        // Points to a dialog on the stack, so it is cleared again before the dialog's scope ends.
        m_pMainWnd = &dlg;
        INT_PTR r = dlg.DoModal();
        if (r == IDABORT) m_nExitCode = 1;
        m_pMainWnd = nullptr;
    }
    return FALSE;
}

int CZendalApp::ExitInstance() {
    if (g_Config.m_bHtmlLogOn) g_HtmlLog.Close();
    g_ComThread.Shutdown();
    CWinApp::ExitInstance();
    return m_nExitCode;
}

void CZendalApp::OnLanguageEnglish() {
    if (m_strResourceFile.CompareNoCase("LangEng.lng") == 0) return;
    CString s;
    s.LoadString(IDS_ASK_LANGUAGE_ENGLISH);
    if (AfxMessageBox(s, MB_OKCANCEL) != IDOK) return;
    WriteProfileString("Settings", "LanguageSet", "LangEng.lng");
    LoadLanguageDll();
    // WM_CLOSE leads to CZendalDlg::OnClose, which asks first, so the user can still decline.
    if (CWnd* pMain = AfxGetMainWnd()) pMain->SendMessage(WM_CLOSE);
}

void CZendalApp::OnLanguageOther() {
    if (m_strResourceFile.CompareNoCase("LangChn.lng") == 0) return;
    CString s;
    s.LoadString(IDS_ASK_LANGUAGE_KOREAN);
    if (AfxMessageBox(s, MB_OKCANCEL) != IDOK) return;
    WriteProfileString("Settings", "LanguageSet", "LangKor.lng");
    LoadLanguageDll();
    if (CWnd* pMain = AfxGetMainWnd()) pMain->SendMessage(WM_CLOSE);
}

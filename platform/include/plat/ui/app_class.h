// The application object: CWinApp. One per process (AfxGetApp), usually a global of the
// program; plat::RunApplication (or AfxWinMain) runs it from main.
//
// The application profile: after SetRegistryKey(key) the values live in the registry under
// HKEY_CURRENT_USER\Software\<key>\<application name>\<section>; without it in the text
// file m_pszProfileName ("<application name>.INI") of the machine's Windows folder.
#pragma once

#include "plat/ui/cwnd.h"
#include "plat/ui/resources.h"

#include <string>

// Standard command ids the application object answers.
#ifndef ID_HELP
#define ID_HELP 0xE146
#define ID_CONTEXT_HELP 0xE145
#define ID_HELP_INDEX 0xE142
#define ID_HELP_FINDER 0xE143
#define ID_APP_ABOUT 0xE140
#define ID_APP_EXIT 0xE141
#endif

class CWinApp : public CCmdTarget {
    DECLARE_MESSAGE_MAP()
public:
    // appName nullptr: the program's file name without its extension.
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszExeName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    CWnd* m_pMainWnd = nullptr; // the same as AfxGetMainWnd()
    MSG m_msgCur{};             // the message being pumped; WM_QUIT's code at the end of Run

    virtual BOOL InitApplication();
    virtual BOOL InitInstance();
    // Returns the program's exit code (default: the code of the WM_QUIT that ended Run).
    virtual int ExitInstance();
    // Pumps until WM_QUIT, calling OnIdle while the queue is empty; returns ExitInstance().
    virtual int Run();
    // count: calls since the last message; TRUE asks for more idle calls.
    virtual BOOL OnIdle(LONG count);
    // The window chain of the message (focus window up to its top-level window).
    virtual BOOL PreTranslateMessage(MSG* msg);
    // One GetMessage -> PreTranslateMessage -> Translate -> Dispatch step; FALSE on WM_QUIT.
    virtual BOOL PumpMessage();
    // A command sent to the application (its message map's ON_COMMAND entries).
    virtual BOOL OnCmdMsg(UINT id, int code);

    void SetRegistryKey(LPCSTR key);
    void SetRegistryKey(UINT stringId);
    // HKCU\Software\<key>\<app> and its section subkey (created); nullptr without a key.
    // The caller closes them.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCSTR section);

    UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
    CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
    BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);
    // value nullptr deletes the entry; entry nullptr deletes the section.
    BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);

    // Help commands (ID_HELP): there is no help viewer; nothing is shown.
    afx_msg void OnHelp();

    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCSTR name) const;
    HICON LoadStandardIcon(LPCSTR name) const;
    HCURSOR LoadCursor(UINT id) const;
    HCURSOR LoadStandardCursor(LPCSTR name) const;

private:
    std::string appName_, exeName_, registryKey_, profileName_, cmdLine_;
    friend int AfxWinMain(HINSTANCE, HINSTANCE, LPSTR, int);
};

CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();

// Runs the application object: InitApplication and InitInstance, then Run when they
// succeed; without them (or when InitInstance returns FALSE) the main window, if still
// there, is destroyed and ExitInstance gives the result. Makes the calling thread the
// user-interface thread. -1 without an application object.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR cmdLine, int cmdShow);

// Start-up services the application asks the class library for; nothing to prepare here.
inline void AfxEnableControlContainer() {}
inline BOOL AfxSocketInit(void* = nullptr) {
    return TRUE;
}

namespace plat {
// The program's main: AfxWinMain with the command line made of argv[1..]. Ended by SIGTERM or
// SIGHUP (a desktop session ending), the program ends as at the end of a session (EndSession,
// then the process ends). When its display goes, the program ends the same way, with the exit
// code kExitDisplayLost.
int RunApplication(int argc, char** argv);
inline constexpr int kExitDisplayLost = 1;
// The end of a session, on the user-interface thread: every top-level window of the process
// gets WM_QUERYENDSESSION (its answer asks nothing) and then WM_ENDSESSION (TRUE), in which it
// keeps what it must and lets go of its devices; then the process's named sections go.
void EndSession();
} // namespace plat

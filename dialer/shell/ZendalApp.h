// The application object: one dialer per user, the settings, the language module, the
// command log, the shared texts, then the main window as the program's loop.
#pragma once
#include "plat/window_classes.h"

class CZendalApp : public CWinApp {
public:
    CZendalApp();
    BOOL InitInstance() override;
    int ExitInstance() override;

    BOOL LoadLanguageDll();
    afx_msg void OnLanguageEnglish();
    afx_msg void OnLanguageOther();

    CString m_strResourceFile;
    HMODULE m_hLangModule = nullptr;
    // Exit code of the program: 0 after a normal close.
    int m_nExitCode = 0;

protected:
    DECLARE_MESSAGE_MAP()
};

// Second start: asks the running dialer (named in the single-instance block) to show its
// window. FALSE when no dialer of this user runs.
BOOL ActivateRunningInstance();

// The program's folder, without a trailing separator; "" when the path has none.
CString GetModulePath();

extern CZendalApp* g_pApp;

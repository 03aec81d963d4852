// Opening the short-message compose window from the contact windows.
#pragma once

#include "plat/window_classes.h"

#include <functional>

// Runs the compose window modally over pParent with the recipients filled in and the
// parent hidden while it runs; returns its modal result.
INT_PTR RunComposeDialog(CWnd* pParent, const CString& strRecipients);

// Runs a dialog of the contact windows modally; a test may take the run over.
INT_PTR RunContactDialog(CDialog& dlg);
void SetContactDialogRunner(std::function<INT_PTR(CDialog&)> runner);
void SetComposeRunner(std::function<INT_PTR(CWnd*, const CString&)> runner);

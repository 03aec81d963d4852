// The compose window as the contact windows open it, and the runner of their dialogs.
#include "contacts/ComposeLink.h"

#include "messages/SendMT.h"

#include "plat/msgbox.h"

namespace {
// Routes contact dialogs through replaceable runners, with the real modal run as the default. The
// function-local statics exist from their first use, so a runner can be set at any time during
// start-up. An empty runner restores the default.
std::function<INT_PTR(CDialog&)>& DialogRunner() {
    static std::function<INT_PTR(CDialog&)> runner;
    return runner;
}
std::function<INT_PTR(CWnd*, const CString&)>& ComposeRunner() {
    static std::function<INT_PTR(CWnd*, const CString&)> runner;
    return runner;
}
} // namespace

INT_PTR RunContactDialog(CDialog& dlg) {
    if (DialogRunner()) return DialogRunner()(dlg);
    return dlg.DoModal();
}

void SetContactDialogRunner(std::function<INT_PTR(CDialog&)> runner) {
    DialogRunner() = std::move(runner);
}

void SetComposeRunner(std::function<INT_PTR(CWnd*, const CString&)> runner) {
    ComposeRunner() = std::move(runner);
}

INT_PTR RunComposeDialog(CWnd* pParent, const CString& strRecipients) {
    if (ComposeRunner()) return ComposeRunner()(pParent, strRecipients);
    // Both fields must be set before the run, and a dialog runner still applies here.
    CSendMT dlg(pParent);
    dlg.m_bHideParent = 1;
    dlg.m_strInitialRecipients = strRecipients;
    return RunContactDialog(dlg);
}

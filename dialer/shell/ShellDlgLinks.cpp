// Opens of other parts' windows from the settings pages and the contact tree.
#include "ShellDlgLinks.h"

#include "MultiTree.h"

ShellDlgScript g_ShellDlgScript;

// The windows below belong to the PIN entry, the dial-up, message and contact parts and
// the main window; until
// they are part of this library's build an open answers IDCANCEL (nothing was changed).

INT_PTR RunEnablePinDlg(BOOL bDisable) {
    if (g_ShellDlgScript.enablePin) return g_ShellDlgScript.enablePin(bDisable);
    return IDCANCEL;
}

INT_PTR RunPinChangeDlg() {
    if (g_ShellDlgScript.pinChange) return g_ShellDlgScript.pinChange();
    return IDCANCEL;
}

INT_PTR RunNetworkConSettingsDlg() {
    if (g_ShellDlgScript.networkConSettings) return g_ShellDlgScript.networkConSettings();
    return IDCANCEL;
}

INT_PTR RunInternetLogDlg() {
    if (g_ShellDlgScript.internetLog) return g_ShellDlgScript.internetLog();
    return IDCANCEL;
}

void MarkMainPinVerified() {
    if (g_ShellDlgScript.pinVerified) g_ShellDlgScript.pinVerified();
}

CSendMT* OpenTreeCompose(CWnd* pTree) {
    if (g_ShellDlgScript.treeCompose) return g_ShellDlgScript.treeCompose(pTree);
    return nullptr;
}

CChildDlg* OpenTreeMessageBox(CWnd* pTree) {
    if (g_ShellDlgScript.treeMessageBox) return g_ShellDlgScript.treeMessageBox(pTree);
    return nullptr;
}

void RefreshTreeMessageBox(CChildDlg* pMsgBox) {
    if (g_ShellDlgScript.treeRefresh) g_ShellDlgScript.treeRefresh(pMsgBox);
}

void RunTreeContactEditor(const CString& strKey, const CString& strName, const CString& strNumber) {
    if (g_ShellDlgScript.treeContactEditor)
        g_ShellDlgScript.treeContactEditor(strKey, strName, strNumber);
}

void RunTreeGroupManager(const CString& strGroupNo, const CString& strGroupName) {
    if (g_ShellDlgScript.treeGroupManager)
        g_ShellDlgScript.treeGroupManager(strGroupNo, strGroupName);
}

std::vector<TreeBuddy> TreeBuddies() {
    return g_ShellDlgScript.buddies ? *g_ShellDlgScript.buddies : std::vector<TreeBuddy>();
}

std::vector<TreeBuddy> TreeBuddies2() {
    return g_ShellDlgScript.buddies2 ? *g_ShellDlgScript.buddies2 : std::vector<TreeBuddy>();
}

void ClearTreeBuddies2() {
    if (g_ShellDlgScript.buddies2) g_ShellDlgScript.buddies2->clear();
}

// What the settings pages and the contact tree open of other parts of the dialer, and what
// they tell the main window beyond CMainDlgLink. Every open goes through here, so that a
// window of another part is reached in one place only; a test installs a script in
// g_ShellDlgScript to stand in for those windows.
#pragma once

#include "plat/window_classes.h"

#include <functional>
#include <vector>

class CSendMT;
class CChildDlg;
struct TreeBuddy;

// Runs the card's PIN enable/disable dialog (bDisable: 1 turns the check off) modally with
// no parent; IDOK when the card took the code.
INT_PTR RunEnablePinDlg(BOOL bDisable);
// Runs the PIN change dialog modally with no parent.
INT_PTR RunPinChangeDlg();
// Run the connection-profile dialog and the usage-log dialog modally with no parent.
INT_PTR RunNetworkConSettingsDlg();
INT_PTR RunInternetLogDlg();
// The PIN was just entered correctly: a restarted modem start-up does not ask again.
void MarkMainPinVerified();

// ---- for the contact tree, which nothing shows (dormant/ShellDlgLinks.cpp)
// The contact tree's windows: a modeless compose window and message box made with the tree
// as parent (the tree keeps only a pointer to the last of each), the message box's
// reload, and the read-only contact editor and group manager.
CSendMT* OpenTreeCompose(CWnd* pTree);
CChildDlg* OpenTreeMessageBox(CWnd* pTree);
void RefreshTreeMessageBox(CChildDlg* pMsgBox);
void RunTreeContactEditor(const CString& strKey, const CString& strName, const CString& strNumber);
void RunTreeGroupManager(const CString& strGroupNo, const CString& strGroupName);
// The older contact lists (g_BuddyList, g_BuddyList2) as the tree's builder reads them,
// and the emptying of the work list after a build.
std::vector<TreeBuddy> TreeBuddies();
std::vector<TreeBuddy> TreeBuddies2();
void ClearTreeBuddies2();

// Stand-ins a test installs; an empty member leaves the real window to open.
struct ShellDlgScript {
    std::function<INT_PTR(BOOL bDisable)> enablePin;
    std::function<INT_PTR()> pinChange;
    std::function<INT_PTR()> networkConSettings;
    std::function<INT_PTR()> internetLog;
    std::function<void()> pinVerified;
    std::function<CSendMT*(CWnd*)> treeCompose;
    std::function<CChildDlg*(CWnd*)> treeMessageBox;
    std::function<void(CChildDlg*)> treeRefresh;
    std::function<void(const CString&, const CString&, const CString&)> treeContactEditor;
    std::function<void(const CString&, const CString&)> treeGroupManager;
};
extern ShellDlgScript g_ShellDlgScript;

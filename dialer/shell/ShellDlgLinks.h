// What the settings pages and the contact tree open of other parts of the dialer, and what
// they tell the main window beyond CMainDlgLink. Every open goes through here, so that a
// window of another part is reached in one place only. The settings dialog and the tree
// reach these through the links they hold (SettingsLinks, TreeLinks), which their owner may
// point elsewhere.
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

// ---- for the contact tree, which nothing shows (unused/ShellDlgLinks.cpp)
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

// What the settings pages open; the real windows unless the dialog's owner says otherwise.
struct SettingsLinks {
    std::function<INT_PTR(BOOL bDisable)> enablePin = RunEnablePinDlg;
    std::function<INT_PTR()> pinChange = RunPinChangeDlg;
    std::function<INT_PTR()> networkConSettings = RunNetworkConSettingsDlg;
    std::function<INT_PTR()> internetLog = RunInternetLogDlg;
    std::function<void()> pinVerified = MarkMainPinVerified;
};

// What the contact tree opens; the real windows unless the tree's owner says otherwise.
struct TreeLinks {
    std::function<CSendMT*(CWnd*)> compose = OpenTreeCompose;
    std::function<CChildDlg*(CWnd*)> messageBox = OpenTreeMessageBox;
    std::function<void(CChildDlg*)> refresh = RefreshTreeMessageBox;
    std::function<void(const CString&, const CString&, const CString&)> contactEditor =
        RunTreeContactEditor;
    std::function<void(const CString&, const CString&)> groupManager = RunTreeGroupManager;
};

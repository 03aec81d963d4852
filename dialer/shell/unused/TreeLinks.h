// What the contact tree, which nothing shows, opens of other parts of the dialer, and the
// older contact lists it is built from. The tree reaches these through the links it holds
// (TreeLinks), which its owner may point elsewhere.
#pragma once

#include "plat/window_classes.h"

#include <functional>
#include <vector>

class CSendMT;
class CChildDlg;
struct TreeBuddy;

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

// What the contact tree opens; the real windows unless the tree's owner says otherwise.
struct TreeLinks {
    std::function<CSendMT*(CWnd*)> compose = OpenTreeCompose;
    std::function<CChildDlg*(CWnd*)> messageBox = OpenTreeMessageBox;
    std::function<void(CChildDlg*)> refresh = RefreshTreeMessageBox;
    std::function<void(const CString&, const CString&, const CString&)> contactEditor =
        RunTreeContactEditor;
    std::function<void(const CString&, const CString&)> groupManager = RunTreeGroupManager;
};

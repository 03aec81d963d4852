// Opens of other parts' windows from the contact tree, and the tree's contact lists.
#include "shell/unused/TreeLinks.h"

#include "shell/unused/MultiTree.h"

#include "contacts/BuddyModel.h"
#include "contacts/EditBuddyDlg.h"
#include "contacts/ManageGroupDlg.h"
#include "messages/ChildDlg.h"
#include "messages/SendMT.h"

#include <cstring>

// A modeless compose window with the tree as parent; it ends and frees itself.
CSendMT* OpenTreeCompose(CWnd* pTree) {
    auto* compose = new CSendMT(nullptr);
    if (!compose->Create(pTree)) {
        delete compose;
        return nullptr;
    }
    compose->ShowWindow(SW_SHOW);
    return compose;
}

// A modeless message box titled "MSGBOX" with the tree as parent, its controls shown.
CChildDlg* OpenTreeMessageBox(CWnd* pTree) {
    auto* box = new CChildDlg(nullptr);
    if (!box->Create(pTree)) {
        delete box;
        return nullptr;
    }
    box->SetWindowText("MSGBOX");
    box->m_strTitle = "MSGBOX";
    box->m_nSlideWidth = 400;
    box->m_nSlideHeight = 328;
    box->ShowWindow(SW_SHOW);
    box->ShowControls(SW_SHOW);
    return box;
}

void RefreshTreeMessageBox(CChildDlg* pMsgBox) {
    if (pMsgBox && pMsgBox->GetSafeHwnd() && pMsgBox->IsWindowVisible()) pMsgBox->LoadMessages(1);
}

void RunTreeContactEditor(const CString& strKey, const CString& strName, const CString& strNumber) {
    CEditBuddyDlg dlg(nullptr);
    dlg.m_strKey = strKey;
    dlg.m_strName = strName;
    dlg.m_strNumber = strNumber;
    dlg.DoModal();
}

void RunTreeGroupManager(const CString& strGroupNo, const CString& strGroupName) {
    CManageGroupDlg dlg(nullptr);
    dlg.m_strGroupNo = strGroupNo;
    dlg.m_strGroupName = strGroupName;
    dlg.DoModal();
}

namespace {

// A fixed-width text field up to its first zero (or its width).
template <std::size_t N> CString Field(const char (&field)[N]) {
    return CString(std::string(field, strnlen(field, N)).c_str());
}

std::vector<TreeBuddy> ToTreeBuddies(const CList<AddrBodyItem, const AddrBodyItem&>& list) {
    std::vector<TreeBuddy> out;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        const AddrBodyItem& item = list.GetNext(pos);
        out.push_back({Field(item.szNo), Field(item.szKind), Field(item.szName),
                       Field(item.szImage), Field(item.szMobile), Field(item.szFlag),
                       Field(item.szCreated), Field(item.szGroups)});
    }
    return out;
}

} // namespace

std::vector<TreeBuddy> TreeBuddies() {
    return ToTreeBuddies(g_BuddyList);
}

std::vector<TreeBuddy> TreeBuddies2() {
    return ToTreeBuddies(g_BuddyList2);
}

void ClearTreeBuddies2() {
    g_BuddyList2.RemoveAll();
}

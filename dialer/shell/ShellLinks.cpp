/*
 * Opens the windows of other parts for the main window, which needs only these functions and not
 * the dialogs' own headers. The modal openers build a dialog on the stack, set its options before
 * DoModal and return its result. The new-message popup lives on the heap instead: the caller keeps
 * the pointer and passes it back with each message. InstallWindowLinks fills the hooks for the
 * recipient picker and the compose window, so it has to run before either is used.
 */
#include "shell/ShellLinks.h"

#include "contacts/AddBuddyDlg.h"
#include "contacts/AddrBookDlg.h"
#include "contacts/ComposeLink.h"
#include "dialup/DlgNetworkConSettings.h"
#include "dialup/InternetLogDlg.h"
#include "engine/AtPhoneBook.h"
#include "engine/GlobalConfig.h"
#include "messages/ChildDlg.h"
#include "messages/ReceiveMO.h"
#include "messages/SendMT.h"
#include "res/resource_messages.h"
#include "shell/SettingDlg.h"
#include "shell/SettingsDlg.h"
#include "shell/VersionDlg.h"
#include "ui/MainDlgLink.h"

namespace {

// The compose window as the contact windows open it: modal over its opener, which is
// hidden meanwhile, with the recipients filled in.
INT_PTR ComposeFromContacts(CWnd* pParent, const CString& strRecipients) {
    CSendMT dlg(pParent);
    dlg.m_strInitialRecipients = strRecipients;
    dlg.m_bHideParent = 1;
    // Without a main link the window opens as if no data session were running.
    dlg.m_bDuringDataSession = g_pMainLink && g_pMainLink->m_bDataSession ? 1 : 0;
    return dlg.DoModal();
}

} // namespace

void InstallWindowLinks() {
    g_pfnAddressPicker = ::PickRecipients; // the address book in its picking mode
    SetComposeRunner(ComposeFromContacts);
}

CReceiveMO* CreateNewMsgPopup(CWnd* pMain) {
    // The caller owns the returned popup. When the window cannot be created the object is freed
    // here, so a non-null result comes with a created window.
    auto* pPopup = new CReceiveMO(nullptr);
    if (!pPopup->Create(IDD_RECEIVEMO, pMain)) {
        delete pPopup;
        return nullptr;
    }
    return pPopup;
}

CWnd* PopupWnd(CReceiveMO* pPopup) {
    // The object can exist without a window, so both are tested; the two Popup setters below rely
    // on this check and drop their text when it fails.
    return pPopup && pPopup->m_hWnd ? pPopup : nullptr;
}

void PopupSetMessage(CReceiveMO* pPopup, const CString& strFrom, const CString& strContent,
                     const CString& strTime, LPARAM lShow) {
    if (PopupWnd(pPopup)) pPopup->PostNewMessage(strFrom, strContent, strTime, lShow);
}

void PopupSetMemState(CReceiveMO* pPopup, const CString& strMemState, const CString& strTime,
                      LPARAM lShow) {
    if (PopupWnd(pPopup)) pPopup->PostMemoryReport(strMemState, strTime, lShow);
}

void InvalidateCardLists(BOOL bPhoneBook) {
    // The message list is marked unread in both cases; the phone book flags change only when
    // bPhoneBook is set.
    g_bUimSmsLoaded = 0;
    if (!bPhoneBook) return;
    g_bReadUimPhoneBook = 1;
    // No write picks a free index from the old list meanwhile.
    g_bUimPhoneBookComplete = FALSE;
}

void DestroyComposeDlg(CSendMT* pCompose) {
    if (!pCompose) return;
    // The window goes before the object that handles its messages. The caller's pointer is
    // dangling afterwards and must be cleared.
    if (pCompose->m_hWnd) pCompose->DestroyWindow();
    delete pCompose;
}

INT_PTR RunAddressBook() {
    CAddrBookDlg dlg(nullptr);
    dlg.m_bLoadOnTimer = 1;
    return dlg.DoModal();
}

INT_PTR RunSettingDlg(CWnd* pParent) {
    CSettingDlg dlg(pParent);
    return dlg.DoModal();
}

INT_PTR RunSettingsDlg() {
    CSettingsDlg dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunCompose(BOOL bDuringDialup) {
    CSendMT dlg(nullptr);
    dlg.m_bDuringDataSession = bDuringDialup ? 1 : 0;
    return dlg.DoModal();
}

INT_PTR RunMessageBox(int nView, int bOpenInFront) {
    CChildDlg dlg(nullptr);
    dlg.m_nMsgBoxType = nView;
    dlg.m_bOpenOnTop = bOpenInFront;
    return dlg.DoModal();
}

int MessageBoxFolder(CWnd* pWnd) {
    // dynamic_cast gives nullptr for a null pWnd as well as for a window of another class, so both
    // end in 0.
    auto* pBox = dynamic_cast<CChildDlg*>(pWnd);
    return pBox && pBox->m_hWnd ? pBox->ActiveFolder() : 0;
}

void CloseMessageBox(CWnd* pWnd) {
    if (auto* pBox = dynamic_cast<CChildDlg*>(pWnd); pBox && pBox->m_hWnd) pBox->OnBnClickedClose();
}

INT_PTR RunAddBuddy() {
    CAddBuddyDlg dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunInternetLog() {
    CInternetLogDlg dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunConnectionProfiles() {
    CDlgNetworkConSettings dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunHiddenMenu() {
    CHiddenMenuDlg dlg(nullptr);
    return dlg.DoModal();
}

INT_PTR RunVersionDlg() {
    CVersionDlg dlg(nullptr);
    return dlg.DoModal();
}

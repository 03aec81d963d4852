#include "ShellLinks.h"

#include "plat/msgbox.h"

CReceiveMO* CreateNewMsgPopup(CWnd*) {
    return nullptr;
}

CWnd* PopupWnd(CReceiveMO*) {
    return nullptr;
}

void PopupSetMessage(CReceiveMO*, const CString&, const CString&, const CString&) {}

void PopupSetMemState(CReceiveMO*, const CString&, const CString&) {}

void DestroyComposeDlg(CSendMT*) {}

INT_PTR RunAddressBook() {
    return IDCANCEL;
}

INT_PTR RunSettingDlg(CWnd*) {
    return IDCANCEL;
}

INT_PTR RunSettingsDlg() {
    return IDCANCEL;
}

INT_PTR RunCompose(BOOL) {
    return IDCANCEL;
}

INT_PTR RunMessageBox(int, int) {
    return IDCANCEL;
}

INT_PTR RunAddBuddy() {
    return IDCANCEL;
}

INT_PTR RunInternetLog() {
    return IDCANCEL;
}

INT_PTR RunConnectionProfiles() {
    return IDCANCEL;
}

INT_PTR RunHiddenMenu() {
    return IDCANCEL;
}

INT_PTR RunVersionDlg() {
    return IDCANCEL;
}

// The windows of the other parts of the dialer that the main window opens: the new-message
// popup, the message box and compose windows, the address book, the dial-up dialogs, and
// the settings, version and service dialogs. Each Run* returns the modal result.
#pragma once
#include "plat/window_classes.h"

class CReceiveMO;
class CSendMT;

// What the other parts' windows ask of the program: the address book as the compose
// window's recipient picker, the compose window for the contact windows.
void InstallWindowLinks();

// The hidden new-message popup, created modeless on the main window; nullptr without one.
CReceiveMO* CreateNewMsgPopup(CWnd* pMain);
// Its window (nullptr when there is none).
CWnd* PopupWnd(CReceiveMO* pPopup);
// Hands the popup a message or a memory report from any thread and has it refreshed
// (lShow 1: also shown, centred).
void PopupSetMessage(CReceiveMO* pPopup, const CString& strFrom, const CString& strContent,
                     const CString& strTime, LPARAM lShow);
void PopupSetMemState(CReceiveMO* pPopup, const CString& strMemState, const CString& strTime,
                      LPARAM lShow);
// The card's message list (and with bPhoneBook its phone book) no longer stands for the
// card: it is read again before it is shown or used.
void InvalidateCardLists(BOOL bPhoneBook);
// Destroys a modeless compose window and frees it.
void DestroyComposeDlg(CSendMT* pCompose);

INT_PTR RunAddressBook();
INT_PTR RunSettingDlg(CWnd* pParent);
INT_PTR RunSettingsDlg();
INT_PTR RunCompose(BOOL bDuringDialup);
// nView: 2 received, 1 sent.
INT_PTR RunMessageBox(int nView, int bOpenInFront);
// The folder a message box window shows (1 sent, 2 received, 3 card); 0 when pWnd is none.
int MessageBoxFolder(CWnd* pWnd);
// Closes a message box window as its close button does.
void CloseMessageBox(CWnd* pWnd);
INT_PTR RunAddBuddy();
INT_PTR RunInternetLog();
INT_PTR RunConnectionProfiles();
INT_PTR RunHiddenMenu();
INT_PTR RunVersionDlg();

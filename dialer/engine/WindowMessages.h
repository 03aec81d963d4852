// The dialer's window messages and the window captions by which its windows find each other.
#pragma once

#include "plat/ui/messages.h"

// ---- window messages of the dialer (WM_USER based)
#define WM_TRAYICON (WM_USER + 10)
// Posted to a contact list's parent after a right click; lParam 1 one contact, 2 one group
// with members, 4 several rows, 7 one group without members (or the count failed).
#define WM_COMMONLIST_NOTIFY (WM_USER + 1000)
#define WM_CLOSE_CHILD (WM_USER + 1001)
#define WM_SHOW_NEWMSG (WM_USER + 1002)
#define WM_CALLUI_READY (WM_USER + 1003)
#define WM_CALL_STATE (WM_USER + 1004)
#define WM_CALLUI_RESET (WM_USER + 1005)
#define WM_SHOW_MAINWND (WM_USER + 1006)
#define WM_REFRESH_MSGBOX (WM_USER + 1007)
#define WM_OPEN_MSGBOX (WM_USER + 1009)
#define WM_ACK_NEWMSG (WM_USER + 1011)
// Sent by the serial channel's unplug watcher to the main window.
#define WM_MODEM_UNPLUGGED (WM_USER + 1012)
#define WM_SEND_QUEUED_SMS (WM_USER + 1013)
#define WM_IMPORT_UIM_SMS (WM_USER + 1015)
#define WM_PIN_REQUIRED (WM_USER + 1016)
#define WM_PUK_REQUIRED (WM_USER + 1017)
#define WM_OPEN_HIDDEN_MENU (WM_USER + 1018)
// Private message that no part of the program sends; the main window drops it.
#define WM_DROPPED_PRIVATE 0xCCCD

// ---- messages private to the main window
// A worker thread's change to the main window, run on the user-interface thread
// (lParam: std::function<void()>*).
#define WM_SHELL_INVOKE (WM_USER + 1100)
// A received message handed from the serial reader to the user-interface thread
// (lParam: a heap NewMessageNotice the handler frees).
#define WM_SHELL_NEWMSG_NOTICE (WM_USER + 1101)

// ---- captions
// Text of the program's title: the main window's caption, the prefix of its dialogs' captions.
inline constexpr const char* kProgramTitle = "Kevlon";
// Caption of the message box window, by which other windows find it.
inline constexpr const char* kMessageBoxCaption = "QLM_8620_MESSAGE_BOX";

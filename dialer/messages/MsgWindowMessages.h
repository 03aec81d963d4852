// Window messages between the main window and the short-message windows.
#pragma once
#include "plat/window_classes.h"

#ifndef WM_CLOSE_CHILD
#define WM_CLOSE_CHILD (WM_USER + 1001)
#endif
#ifndef WM_SHOW_NEWMSG
#define WM_SHOW_NEWMSG (WM_USER + 1002)
#endif
#ifndef WM_REFRESH_MSGBOX
#define WM_REFRESH_MSGBOX (WM_USER + 1007)
#endif
#ifndef WM_OPEN_MSGBOX
#define WM_OPEN_MSGBOX (WM_USER + 1009)
#endif

// Title of the message box window, by which other windows find it.
inline constexpr const char* kMsgBoxTitle = "QLM_8620_MESSAGE_BOX";

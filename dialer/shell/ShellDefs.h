// The main window's messages, timers and the flags its threads share.
#pragma once
#include "ComThread.h" // WM_MODEM_UNPLUGGED
#include "plat/win_types.h"

#include <atomic>

// ---- window messages of the dialer (WM_USER based)
#define WM_TRAYICON (WM_USER + 10)
#define WM_SHOW_NEWMSG (WM_USER + 1002)
#define WM_CALLUI_READY (WM_USER + 1003)
#define WM_CALL_STATE (WM_USER + 1004)
#define WM_CALLUI_RESET (WM_USER + 1005)
#define WM_SHOW_MAINWND (WM_USER + 1006)
#define WM_REFRESH_MSGBOX (WM_USER + 1007)
#define WM_OPEN_MSGBOX (WM_USER + 1009)
#define WM_ACK_NEWMSG (WM_USER + 1011)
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

// ---- main-window timers
#define TIMER_DIAL_ANIMATION 4
#define TIMER_TEXT_BLINK 800
#define TIMER_RING_BLINK 900
#define TIMER_CALL_TIME 1000
#define TIMER_TRAY_BLINK 1123
#define TIMER_NEWMSG_DELAY 1124
#define TIMER_READY_PROMPT 4000
#define TIMER_INPUT_PROMPT 5000
#define TIMER_SIGNAL_POLL 5001
#define TIMER_CLOCK 10000
// Looks for a second start's request to be shown (single-instance block).
#define TIMER_ACTIVATE_CHECK 10001

// ---- flags shared by the main window and its threads
extern std::atomic<int> g_nModemPort;
extern std::atomic<BYTE> g_bReopenAfterSession;
extern std::atomic<int> g_bDialing;
extern std::atomic<int> g_bExitAfterSession;
extern std::atomic<DWORD> g_dwRasError;
extern std::atomic<DWORD> g_dwRasExtError;

// Text of the program's title, the prefix of its dialogs' captions.
inline constexpr const char* kProgramTitle = "Kevlon";
// Name of the single-instance block.
inline constexpr const char* kSingleInstanceName = "KevlonApp";

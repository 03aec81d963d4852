// The main window's timers and the flags its threads share (its messages: WindowMessages.h).
#pragma once
#include "engine/WindowMessages.h"
#include "plat/win_types.h"

#include <atomic>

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
// Period of TIMER_SIGNAL_POLL in milliseconds.
inline constexpr UINT kSignalPollMs = 5001;

// ---- flags shared by the main window and its threads
extern std::atomic<int> g_nModemPort;
extern std::atomic<BYTE> g_bReopenAfterSession;
extern std::atomic<int> g_bDialing;
extern std::atomic<int> g_bExitAfterSession;
extern std::atomic<DWORD> g_dwRasError;
extern std::atomic<DWORD> g_dwRasExtError;

// Name of the single-instance block.
inline constexpr const char* kSingleInstanceName = "KevlonApp";

// Told when the card keeps its message store locked, so that none of its messages were read.
inline constexpr const char* kCardBusyText =
    "The UIM card is busy. Its messages were not imported.";

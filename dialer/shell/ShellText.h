// Small pure pieces of the main window: the clock and time texts, the placement and edge
// snapping rules, the hidden service key sequence and the queued-send summary.
#pragma once
#include "plat/window_classes.h"

#include <cstdint>
#include <ctime>
#include <string>

// "%d:%02d%s %02d/%02d " of the local time: 12-hour clock (midnight 0, noon 12), am/pm,
// day then month. A failed conversion gives "-1:-1am 00/00 ". The text lives in a static
// buffer that each call overwrites (user-interface thread only).
const char* GetClockString();
// The same from a broken-down local time (nullptr: conversion failed).
std::string FormatClock(const std::tm* pLocal);

// "HH:MM:SS " of the elapsed-time counters (two digits each, a trailing blank).
std::string FormatElapsed(int nHour, int nMin, int nSec);
// "HH:MM:SS " of a connection duration in ms; the hours wrap at 24.
std::string FormatDuration(std::uint64_t ms);

// Date of a received message: the modem's 14-digit stamp as "YYYY-MM-DD hh:mm:ss", any
// other stamp replaced by the given local time in the same form.
CString ReceivedTimeText(const CString& strStamp, std::time_t tNow);
// The current local time as "%Y-%m-%d %H:%M:%S" (the platform clock's wall time).
CString LocalTimeText();
std::time_t WallTimeNow();

// Where the main window goes at start (width 220, height 314). Writes the position back
// into the settings as the main window's initialisation does; bCentre says the window is
// centred on the screen instead (first start).
struct MainPlacement {
    int x = 0, y = 0;
    BOOL bTopmost = FALSE;
    BOOL bCentre = FALSE;
};
MainPlacement ComputeMainPlacement(int bAlwaysOnTop, int& nPosX, int& nPosY, int& bIsFirst,
                                   int nDesktopClientCx, int nScreenCx, int nScreenCy);

// Snapping of a moving window to the work area's edges (15-pixel threshold) and to the
// top of a taskbar along the bottom. rcLast is the window's rectangle before the move.
void SnapWindowPos(WINDOWPOS& pos, const CRect& rcWork, const CRect& rcLast,
                   const CRect& rcTaskbar);

// The hidden service key sequence: Esc, the ten digits of the service code on the main
// keyboard, Enter.
class CServiceKeySequence {
public:
    // TRUE when this key completes the sequence with the right code.
    BOOL OnKeyDown(UINT nVirtKey, const CString& strCode);
    BOOL IsArmed() const { return m_bArmed; }
    const CString& Digits() const { return m_strDigits; }

private:
    BOOL m_bArmed = FALSE;
    CString m_strDigits;
};

// The summary box after the queued sends. nFailed counts failures; strCause names the
// first failure's cause.
CString QueuedSendSummary(int nTotal, int nOk, int nFailed, BOOL bCancelled,
                          const CString& strCause);

/*
 * Turns times, saved settings and key presses into the texts, positions and decisions of the main
 * window. The current time comes from WallTimeNow and passes through LocalOf to a formatter, with
 * a failed conversion reported beside it rather than hidden in the fields. The placement and
 * snapping functions work only on the numbers handed in and change positions through their
 * reference parameters. Between calls only GetClockString's buffer and the key sequence keep
 * anything.
 */
#include "shell/ShellText.h"

#include "plat/clock.h"

#include <cstdio>

namespace {

// The result is written to the caller's own structure, not to the shared one localtime uses; on
// failure *ok is false and the fields must not be used.
std::tm LocalOf(std::time_t t, bool* ok) {
    std::tm tmv{};
    *ok = localtime_r(&t, &tmv) != nullptr;
    return tmv;
}

} // namespace

std::time_t WallTimeNow() {
    return static_cast<std::time_t>(plat::CurrentClock().WallTimeMs() / 1000);
}

std::string FormatClock(const std::tm* pLocal) {
    int h = -1, m = -1, day = 0, mon = 0;
    if (pLocal) {
        h = pLocal->tm_hour;
        m = pLocal->tm_min;
        day = pLocal->tm_mday;
        mon = pLocal->tm_mon + 1;
    }
    char buf[64]; // room for any int the fields can hold
    // 15:07 on 9 March gives "3:07pm 09/03 ". With h at -1 the division h / 12 is 0, hence "am"
    // for a failed conversion.
    std::snprintf(buf, sizeof buf, "%d:%02d%s %02d/%02d ", h <= 12 ? h : h - 12, m,
                  (h / 12) == 0 ? "am" : "pm", day, mon);
    return buf;
}

const char* GetClockString() {
    static char s_buf[16];
    bool ok = false;
    std::tm tmv = LocalOf(WallTimeNow(), &ok);
    std::string text = FormatClock(ok ? &tmv : nullptr);
    // A normal text such as "12:34pm 31/12 " has 14 characters and fits with its terminator;
    // anything longer would be cut.
    std::snprintf(s_buf, sizeof s_buf, "%s", text.c_str());
    return s_buf;
}

std::string FormatElapsed(int nHour, int nMin, int nSec) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", nHour, nMin, nSec);
    return buf;
}

std::string FormatDuration(std::uint64_t ms) {
    // 90061000 ms is 25 h 1 min 1 s and gives "01:01:01 ".
    return FormatElapsed(static_cast<int>((ms / 3600000) % 24), static_cast<int>((ms / 60000) % 60),
                         static_cast<int>((ms / 1000) % 60));
}

CString ReceivedTimeText(const CString& strStamp, std::time_t tNow) {
    // Only the length is tested: "20071030112445" becomes "2007-10-30 11:24:45", and 14 characters
    // of another kind would be split the same way.
    if (strStamp.GetLength() == 14) {
        CString s;
        s.Format("%s-%s-%s %s:%s:%s", strStamp.Mid(0, 4).GetString(),
                 strStamp.Mid(4, 2).GetString(), strStamp.Mid(6, 2).GetString(),
                 strStamp.Mid(8, 2).GetString(), strStamp.Mid(10, 2).GetString(),
                 strStamp.Mid(12, 2).GetString());
        return s;
    }
    // The store sorts and compares dates as text: always the zero-padded form.
    bool ok = false;
    std::tm tmv = LocalOf(tNow, &ok);
    char buf[32] = "";
    if (ok) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
    return CString(buf);
}

CString LocalTimeText() {
    return ReceivedTimeText(CString(), WallTimeNow());
}

MainPlacement ComputeMainPlacement(int bAlwaysOnTop, int& nPosX, int& nPosY, int& bIsFirst,
                                   int nDesktopClientCx, int nScreenCx, int nScreenCy) {
    MainPlacement p;
    if (bAlwaysOnTop) {
        p.x = nPosX > 0 ? nPosX : 0;
        p.y = nPosY > 0 ? nPosY : 400;
        p.bTopmost = TRUE;
    } else {
        p.x = nPosX >= 0 ? nPosX : nDesktopClientCx - 220;
        p.y = nPosY >= 0 ? nPosY : 0;
        if (bIsFirst) {
            bIsFirst = 0;
            p.bCentre = TRUE;
        }
    }
    // The uncentred position is what goes back to the settings. On a 1024x768 screen a centred
    // window stands at 402,227, but nPosX and nPosY keep the values worked out above.
    nPosX = p.x;
    nPosY = p.y;
    if (p.bCentre) {
        p.x = nScreenCx / 2 - 110;
        p.y = nScreenCy / 2 - 157;
    }
    return p;
}

void SnapWindowPos(WINDOWPOS& pos, const CRect& rcWork, const CRect& rcLast,
                   const CRect& rcTaskbar) {
    if (pos.flags & SWP_NOMOVE) return;
    const int ww = rcWork.right - rcWork.left, wh = rcWork.bottom - rcWork.top;
    // The edge tests use the size before the move, the new position uses pos.cx and pos.cy. With a
    // work width of 1024 and a 220 wide window, x = 810 puts the right edge at 1030, within 15 of
    // 1024, so x becomes 804.
    const int right = pos.x + rcLast.Width(), bottom = pos.y + rcLast.Height();
    if (pos.x >= -15 && pos.x <= 15) pos.x = 0;
    if (right >= ww - 15 && right <= ww + 15) pos.x = ww - pos.cx;
    if (pos.y >= -14 && pos.y <= 15) pos.y = 0;
    if (rcTaskbar.bottom <= wh + 5) {
        if (bottom >= rcTaskbar.top - 15 && bottom <= rcTaskbar.top + 15)
            pos.y = rcTaskbar.top - pos.cy;
    } else if (bottom >= wh - 15 && bottom <= wh + 15) {
        pos.y = wh - pos.cy;
    }
}

BOOL CServiceKeySequence::OnKeyDown(UINT nVirtKey, const CString& strCode) {
    if (nVirtKey == VK_ESCAPE) {
        // Esc also restarts a sequence already begun. Digits count only after it, and keys not
        // handled here leave the state as it is.
        m_bArmed = TRUE;
        m_strDigits.Empty();
    } else if (nVirtKey >= '0' && nVirtKey <= '9') {
        if (m_bArmed) {
            m_strDigits += static_cast<char>(nVirtKey);
            // An eleventh digit ends the attempt, so the text cannot grow without limit; Esc is
            // needed to begin again.
            if (m_strDigits.GetLength() > 10) {
                m_bArmed = FALSE;
                m_strDigits.Empty();
            }
        }
    } else if (nVirtKey == VK_RETURN) {
        // An empty service code never matches, or Esc and Enter alone would open the dialog. Enter
        // disarms whether the code was right or not.
        BOOL bOpen = m_bArmed && !strCode.IsEmpty() && m_strDigits == strCode;
        m_bArmed = FALSE;
        m_strDigits.Empty();
        return bOpen;
    }
    return FALSE;
}

CString QueuedSendSummary(int nTotal, int nOk, int nFailed, BOOL bCancelled,
                          const CString& strCause) {
    CString s;
    // Cancelled messages are those neither sent nor failed: of 10 with 6 sent and 1 failed, 3 are
    // reported as cancelled.
    if (bCancelled)
        s.Format("Total : %d SMS, %d SMS Successful, %d SMS Failed, %d SMS Canceled", nTotal, nOk,
                 nFailed, nTotal - nOk - nFailed);
    else
        s.Format("Total : %d SMS, %d SMS Successful, %d SMS Failed", nTotal, nOk, nFailed);
    if (nFailed > 0) {
        CString cause;
        cause.Format("\n\nFailed cause code : %s", strCause.GetString());
        s += cause;
    }
    return s;
}

// The default window procedure and CallWindowProcA.
#include "platform/src/ui/window_table.h"

#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_face.h"

#include "plat/ui/gdi.h"

#include <QApplication>
#include <QCursor>

using namespace plat::ui;

// ---- default procedure --------------------------------------------------------------------

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(hwnd, msg, wParam, lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        // By the Win32 contract a zero answer to WM_NCCREATE would stop the window's creation.
        return TRUE;
    case WM_SETTEXT: {
        const char* s = reinterpret_cast<const char*>(lParam);
        std::string text = s ? s : "";
        {
            // The lock covers only the stored text and is released before the face is told, so the
            // face's hooks and Qt run without it.
            std::lock_guard lk(WmLock());
            w->text = text;
        }
        if (HasFaceThread(w)) FaceTextChanged(w->face, text);
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(lParam);
        int max = static_cast<int>(wParam);
        if (!buf || max <= 0) return 0;
        std::lock_guard lk(WmLock());
        // One byte is kept for the closing zero: a title of 10 characters read into a buffer of 5
        // gives 4 characters and the result 4.
        int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
        std::memcpy(buf, w->text.data(), static_cast<size_t>(n));
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lk(WmLock());
        // The closing zero is not counted, so a buffer for WM_GETTEXT needs one byte more than
        // this.
        return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The system keeps the low four bits of the command for itself, so they are masked off:
        // 0xF012 is handled as SC_MOVE, 0xF010.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent as a message instead of destroying the window here, so that the window's own
            // procedure can ask the user or refuse.
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(hwnd, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(hwnd, SW_MAXIMIZE);
            break;
        case SC_RESTORE:
            ShowWindow(hwnd, SW_RESTORE);
            break;
        case SC_MOVE: {
            POINT pt;
            GetCursorPos(&pt);
            // No press started this move, so StartMoveLoop does not ask for a held button and may
            // leave the move to the desktop.
            StartMoveLoop(hwnd, pt, false);
            break;
        }
        default:
            break;
        }
        return 0;
    case WM_NCHITTEST: {
        RECT r;
        GetWindowRect(hwnd, &r);
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // The right and bottom edges lie outside: a window from 0 to 100 covers 0 to 99. The
        // default never answers HTCAPTION, so a window that is dragged by its own drawn caption
        // must answer that itself.
        return (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
        // For this message lParam holds screen coordinates, as StartMoveLoop expects. The message
        // was posted, so the button may be up again by now; passing true makes StartMoveLoop check
        // that.
        if (wParam == HTCAPTION)
            StartMoveLoop(hwnd, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, true);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
        return 0;
    case WM_SETCURSOR:
        // The parent is asked first and can set the cursor for its children; with FALSE from the
        // whole chain, EndCursorQuery unsets the widget's cursor.
        if ((w->style & WS_CHILD) && w->parent &&
            SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        return FALSE;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Passed up unchanged from parent to parent until one handles it or a window that is not a
        // child ends it with 0.
        if ((w->style & WS_CHILD) && w->parent) return SendMessageA(w->parent, msg, wParam, lParam);
        return 0;
    case WM_ERASEBKGND: {
        HBRUSH b = w->cls->wc.hbrBackground;
        // Zero tells the sender that the background was not erased; paintEvent keeps the answer in
        // its paint context.
        if (!b || !wParam) return 0;
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_SETICON: {
        const char* key = wParam == ICON_BIG ? "plat.icon.big" : "plat.icon.small";
        // Read before the new icon is stored, because the previous one is the result.
        HANDLE old = GetPropA(hwnd, key);
        SetPropA(hwnd, key, reinterpret_cast<HANDLE>(lParam));
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(
            GetPropA(hwnd, wParam == ICON_BIG ? "plat.icon.big" : "plat.icon.small"));
    case WM_SETFONT:
        SetPropA(hwnd, "plat.font", reinterpret_cast<HANDLE>(wParam));
        ApplyFont(hwnd, reinterpret_cast<HFONT>(wParam));
        if (lParam) InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(GetPropA(hwnd, "plat.font"));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR: {
        bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(reinterpret_cast<HDC>(wParam),
                   GetSysColor(window ? COLOR_WINDOW : COLOR_BTNFACE));
        // the dialog's own background shows behind statics and buttons
        return reinterpret_cast<LRESULT>(window ? GetSysColorBrush(COLOR_WINDOW)
                                                : GetStockObject(NULL_BRUSH));
    }
    case WM_QUERYENDSESSION:
        return TRUE;
    case WM_SYSKEYDOWN:
        // FaceKey posts this message for keys pressed with Alt, so this is Alt+F4. It goes to the
        // root window, so the top-level window closes even when a child has the focus.
        if (wParam == VK_F4) SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default:
        return 0;
    }
}

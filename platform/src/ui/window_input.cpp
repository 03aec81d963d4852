// Input state (cursor position, key states), system metrics and keyboard translation.
#include "platform/src/ui/window_table.h"

#include "plat/ui/gdi.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <deque>

using namespace plat::ui;

// ---- input state ---------------------------------------------------------------------------

namespace plat::ui {
// Keys this thread has been told are down, indexed by virtual-key code. The array is thread_local,
// so a key noted on one thread does not show up in GetKeyState on another.
thread_local bool t_keyDown[256];
void NoteKeyState(int vk, bool down) {
    // Codes outside 1 to 255 are dropped rather than written past the array, so callers need no
    // range check.
    if (vk > 0 && vk < 256) t_keyDown[vk] = down;
}
} // namespace plat::ui

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    // With no application object there is no cursor to ask, so the result is (0, 0) and the call
    // still succeeds.
    QPoint p = QGuiApplication::instance() ? QCursor::pos() : QPoint();
    *pt = {p.x(), p.y()};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    if (QGuiApplication::instance()) QCursor::setPos(x, y);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    bool down = false;
    if (QGuiApplication::instance()) {
        auto mods = QGuiApplication::queryKeyboardModifiers();
        auto buttons = QGuiApplication::mouseButtons();
        switch (vk) {
        case VK_SHIFT:
        case VK_LSHIFT:
        case VK_RSHIFT:
            down = mods & Qt::ShiftModifier;
            break;
        case VK_CONTROL:
        case VK_LCONTROL:
        case VK_RCONTROL:
            down = mods & Qt::ControlModifier;
            break;
        case VK_MENU:
            down = mods & Qt::AltModifier;
            break;
        case VK_LBUTTON:
            down = buttons & Qt::LeftButton;
            break;
        case VK_RBUTTON:
            down = buttons & Qt::RightButton;
            break;
        case VK_MBUTTON:
            down = buttons & Qt::MiddleButton;
            break;
        default:
            break;
        }
    }
    // The noted state can only add a press to what Qt reported. It is also the sole source for
    // keys the switch does not cover, such as letters.
    if (vk > 0 && vk < 256 && plat::ui::t_keyDown[vk]) down = true;
    // Only the high bit is reported: 0x8000 as a SHORT is -32768, so a caller may test the sign or
    // the bit. The low toggle bit stays 0.
    return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) {
    return GetKeyState(vk);
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CXMAXIMIZED:
    case SM_CYMAXIMIZED: {
        // Stands in for the screen size when there is no application or no primary screen.
        QSize s(1024, 768);
        if (QGuiApplication::instance())
            if (QScreen* sc = QGuiApplication::primaryScreen()) s = sc->geometry().size();
        bool x = index == SM_CXSCREEN || index == SM_CXFULLSCREEN || index == SM_CXMAXIMIZED;
        return x ? s.width() : s.height();
    }
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB:
        return 17;
    case SM_CYCAPTION:
        return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
        return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CYMENU:
        return 20;
    case SM_CXMIN:
        return 112;
    case SM_CYMIN:
        return 27;
    case SM_CXSIZE:
    case SM_CYSIZE:
        return 18;
    case SM_CXFRAME:
    case SM_CYFRAME:
        return 4;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    case SM_CXDRAG:
    case SM_CYDRAG:
        return 4;
    case SM_CMONITORS:
        return 1;
    default:
        return 0;
    }
}

// ---- keyboard translation -----------------------------------------------------------------

namespace plat::ui {
// Text that one key press produced, held until TranslateMessage sees the key message with the same
// window and key code.
struct PendingChars {
    HWND hwnd;
    WPARAM vk;
    std::string bytes;
};
thread_local std::deque<PendingChars> t_pendingChars;
void NoteKeyText(HWND hwnd, WPARAM vk, const std::string& bytes) {
    // Bounds the queue when key messages are not translated: at 65 entries the oldest goes before
    // the new one is added, so it holds 65 at most.
    if (t_pendingChars.size() > 64) t_pendingChars.pop_front();
    t_pendingChars.push_back({hwnd, vk, bytes});
}
} // namespace plat::ui

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    auto& pend = plat::ui::t_pendingChars;
    while (!pend.empty()) {
        auto p = pend.front();
        pend.pop_front();
        // Entries ahead of the match are discarded, not kept. With A and B queued, translating B's
        // message drops A's text for good.
        if (p.hwnd != msg->hwnd || p.vk != msg->wParam) continue;
        UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        // The unsigned type keeps bytes above 0x7F positive: 0xE9 is posted as 233, not as a
        // sign-extended value.
        for (unsigned char c : p.bytes)
            PostMessageA(msg->hwnd, charMsg, c, msg->lParam);
        return !p.bytes.empty();
    }
    return FALSE;
}

// CWnd: the class library's window object, its message maps and notification reflection.
#include "plat/ui/cwnd.h"

#include "platform/src/ui/gdi_internal.h"

#include "plat/msgbox.h"
#include "plat/ui/app_class.h"
#include "plat/ui/control_classes.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

// The two handle maps behind the CWnd lookups, both guarded by mu. permanent holds borrowed
// pointers to objects that were attached to a window; temporary owns plain wrappers that
// FromHandle makes for windows with no attached object. The mutex is not recursive, so code that
// holds it must not call Attach, Detach or FromHandlePermanent, nor destroy a CWnd that still has
// a handle.
struct Maps {
    std::mutex mu;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};
// The maps are allocated once and not freed, so a CWnd with static storage can still detach itself
// while the process is shutting down.
Maps& W() {
    static auto* m = new Maps;
    return *m;
}

// The message this thread is dispatching now. It points into the stack frame of AfxCallWndProc, so
// it is valid only during that dispatch. Default and ReflectLastMsg read it to get at the original
// parameters, which handlers are not given.
thread_local const MSG* t_current = nullptr;
// Main window used only while AfxGetApp returns null; otherwise the application object's
// m_pMainWnd takes its place.
CWnd* g_mainWnd = nullptr;

using P_vv = void (CWnd::*)();
using P_bv = BOOL (CWnd::*)();
using P_vw = void (CWnd::*)(UINT);
using P_vt = void (CWnd::*)(UINT_PTR);
using P_lwl = LRESULT (CWnd::*)(WPARAM, LPARAM);
using P_is = int (CWnd::*)(LPCREATESTRUCT);
using P_vwii = void (CWnd::*)(UINT, int, int);
using P_vii = void (CWnd::*)(int, int);
using P_vwp = void (CWnd::*)(UINT, CPoint);
using P_lp = LRESULT (CWnd::*)(CPoint);
using P_vwww = void (CWnd::*)(UINT, UINT, UINT);
using P_vW = void (CWnd::*)(CWnd*);
using P_vbw = void (CWnd::*)(BOOL, UINT);
using P_vb = void (CWnd::*)(BOOL);
using P_vs = void (CWnd::*)(MINMAXINFO*);
using P_vwl = void (CWnd::*)(UINT, LPARAM);
using P_bWww = BOOL (CWnd::*)(CWnd*, UINT, UINT);
using P_hv = HCURSOR (CWnd::*)();
using P_vWp = void (CWnd::*)(CWnd*, CPoint);
using P_vwWb = void (CWnd::*)(UINT, CWnd*, BOOL);
using P_bwd = BOOL (CWnd::*)(UINT, DWORD_PTR);
using P_bWcds = BOOL (CWnd::*)(CWnd*, COPYDATASTRUCT*);
using P_vN = void (CWnd::*)(NMHDR*, LRESULT*);
using P_vwN = void (CWnd::*)(UINT, NMHDR*, LRESULT*);
using P_bN = BOOL (CWnd::*)(NMHDR*, LRESULT*);
using P_hDWw = HBRUSH (CWnd::*)(CDC*, CWnd*, UINT);
using P_hDw = HBRUSH (CWnd::*)(CDC*, UINT);
using P_bD = BOOL (CWnd::*)(CDC*);
using P_vwwW = void (CWnd::*)(UINT, UINT, CWnd*);

// Turns the untyped handler pointer of a map entry back into its real member type. Nothing checks
// the match at run time: the entry's nSig must name the signature the handler was declared with,
// or the call passes the wrong arguments.
template <class P> P As(AFX_PMSG p) {
    return std::bit_cast<P>(p);
}

// Searches the class's own entries first and then each base map, so a derived handler hides a base
// one for the same message. Within a map the first match wins. An entry covers the ids nID to
// nLastID inclusive: with 100 to 105, id 105 matches and 106 does not. Messages that carry no
// control id are looked up with code and id 0, so their entries must include 0 in that range.
const AFX_MSGMAP_ENTRY* FindEntry(const AFX_MSGMAP* map, UINT message, UINT code, UINT id) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            // Entries for registered messages all carry 0xC000 as nMessage, because the real
            // number is known only at run time. Their nSig field holds the address of the variable
            // with that number, so it must not be read as a signature here.
            if (e->nMessage == 0xC000 && message >= 0xC000) {
                if (*reinterpret_cast<const UINT*>(e->nSig) == message) return e;
                continue;
            }
            if (e->nMessage == message && e->nCode == code && id >= e->nID && id <= e->nLastID)
                return e;
        }
        if (!map->pfnGetBaseMap) break;
    }
    return nullptr;
}

// The colour messages are consecutive numbers, so a range check covers them; the distance from
// WM_CTLCOLORMSGBOX is later passed to the handler as the control type.
bool IsCtlColor(UINT m) {
    return m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC;
}

} // namespace

// ---- CCmdTarget --------------------------------------------------------------------------

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, AfxSig_end, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}
const AFX_MSGMAP* CCmdTarget::GetMessageMap() const {
    return GetThisMessageMap();
}

// Throws a heap object by pointer, so whoever catches it must release it with Delete, as
// UpdateData does.
void AfxThrowUserException() {
    throw new CUserException;
}

// ---- CWnd --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() = default;

// Destroys the window only if the permanent map names this object as its owner; a temporary
// wrapper goes away without touching the window. The derived part is already gone at this point,
// so virtual calls made by messages during DestroyWindow reach CWnd's own versions.
CWnd::~CWnd() {
    if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == this) app->m_pMainWnd = nullptr;
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        HWND h = m_hWnd;
        if (FromHandlePermanent(h) == this) ::DestroyWindow(h);
    }
    // Normally the WM_NCDESTROY handling in AfxCallWndProc has already detached the object and
    // m_hWnd is null. This catches the remaining cases, such as a wrapper or a handle whose window
    // no longer exists.
    if (m_hWnd) Detach();
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto& w = W();
    std::lock_guard lk(w.mu);
    auto it = w.permanent.find(hwnd);
    return it == w.permanent.end() ? nullptr : it->second;
}

// Returns the attached object if there is one, else a wrapper owned by the temporary map. Callers
// must not delete a wrapper or keep it for long: once its window is gone, a later call may free
// it. A null handle gives null, so handlers that receive a CWnd pointer from here must allow for
// that.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    // This lookup locks the mutex itself, so it has to come before the lock below.
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    auto& w = W();
    // Objects of windows that are gone die after the lock is left: their destructor takes it.
    std::vector<std::unique_ptr<CWnd>> gone;
    std::lock_guard lk(w.mu);
    // Dead wrappers are looked for only when more than 256 have piled up: with 256 entries nothing
    // is scanned, with 257 each one is tested. Wrappers of living windows stay, so pointers to
    // them remain valid.
    if (w.temporary.size() > 256)
        for (auto it = w.temporary.begin(); it != w.temporary.end();) {
            if (::IsWindow(it->first)) {
                ++it;
                continue;
            }
            gone.push_back(std::move(it->second));
            it = w.temporary.erase(it);
        }
    auto& slot = w.temporary[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        // The handle is set directly and not through Attach, which would enter the wrapper in the
        // permanent map and make its destructor destroy the window.
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

// Links this object to a window without changing the window's procedure. It fails for a null
// handle or if the object already has a window. An existing entry for the same handle is replaced.
BOOL CWnd::Attach(HWND hwnd) {
    if (!hwnd || m_hWnd) return FALSE;
    m_hWnd = hwnd;
    auto& w = W();
    std::lock_guard lk(w.mu);
    w.permanent[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) {
        auto& w = W();
        std::lock_guard lk(w.mu);
        auto it = w.permanent.find(h);
        // The entry is removed only if it still names this object. A temporary wrapper has no
        // entry of its own, and another object may have attached to the same handle since; neither
        // case may unlink the current owner.
        if (it != w.permanent.end() && it->second == this) w.permanent.erase(it);
    }
    m_hWnd = nullptr;
    return h;
}

// Takes over an existing window. Attach comes first so that AfxWndProc can find the object from
// the first message it receives, and PreSubclassWindow runs with a valid m_hWnd while the old
// procedure is still in place.
BOOL CWnd::SubclassWindow(HWND hwnd) {
    if (!::IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
    PreSubclassWindow();
    auto old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
    // If the window already used AfxWndProc, it is not recorded as the previous procedure.
    // DefWindowProc would otherwise call back into AfxWndProc and recurse without end.
    if (old != &AfxWndProc) m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    HWND c = parent ? ::GetDlgItem(parent->m_hWnd, static_cast<int>(id)) : nullptr;
    return c ? SubclassWindow(c) : FALSE;
}

// Reverses SubclassWindow: the former procedure goes back first, then the object lets go of the
// handle and returns it. The window itself lives on.
HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    if (m_pfnSuper)
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) {
    return TRUE;
}
void CWnd::PreSubclassWindow() {}
void CWnd::PostNcDestroy() {}

// Creates a window bound to this object. The arguments are gathered in a CREATESTRUCT so that
// PreCreateWindow can change them, or cancel with FALSE, before the system sees them; the values
// used afterwards are those in cs, not the original arguments.
BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                    int w, int h, HWND parent, HMENU idOrMenu, LPVOID param) {
    CREATESTRUCT cs{};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = w;
    cs.cy = h;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs)) return FALSE;
    // The callback attaches the object and installs AfxWndProc on the new handle. Messages that
    // arrive during creation after it has run, such as WM_CREATE, can then reach the message map
    // although CreateWindowExA has not returned yet.
    plat::HookNextWindowCreate([this](HWND hwnd) {
        Attach(hwnd);
        auto old = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
        if (old != &AfxWndProc) m_pfnSuper = old;
    });
    HWND made = ::CreateWindowExA(
        cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
        cs.cy, cs.hwndParent, cs.hMenu, AfxGetInstanceHandle(), cs.lpCreateParams);
    // The callback captures this, so it is cleared whatever the outcome. If it were left pending,
    // a later creation could be bound to this object by mistake.
    plat::HookNextWindowCreate(nullptr);
    if (!made) {
        // Creation can fail after the callback attached the handle. The stale link is dropped here
        // so that the object can be used for another attempt.
        if (m_hWnd && !::IsWindow(m_hWnd)) Detach();
        return FALSE;
    }
    return TRUE;
}

// Converts the rectangle to position and size: {10, 20, 110, 70} becomes x 10, y 20, width 100,
// height 50. The id travels in the menu argument, which is where Windows expects the identifier of
// a child window.
BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& r,
                    CWnd* parent, UINT id, LPVOID param) {
    return CreateEx(exStyle, className, windowName, style, r.left, r.top, r.right - r.left,
                    r.bottom - r.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                  UINT id, void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, r, parent, id, nullptr);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

// Runs one message through the object and does the final cleanup after WM_NCDESTROY, the last
// message a window receives.
LRESULT AfxCallWndProc(CWnd* wnd, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    // Dispatch nests whenever a handler sends another message. The outer message is saved and put
    // back afterwards, so that a Default call made later in the outer handler does not replay the
    // inner one.
    const MSG* old = t_current;
    t_current = &m;
    LRESULT r = wnd->WindowProc(message, wParam, lParam);
    t_current = old;
    // The map is asked again because the handler may have detached or even deleted the object. The
    // pointer is only compared until the lookup confirms it, so a deleted object is not touched.
    if (message == WM_NCDESTROY && CWnd::FromHandlePermanent(hwnd) == wnd) {
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
        if (wnd->m_pfnSuper)
            ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
        wnd->m_pfnSuper = nullptr;
        wnd->Detach();
        // This must stay the last use of wnd; the result to return is already in a local variable.
        wnd->PostNcDestroy(); // may delete the object
    }
    return r;
}

// The window procedure shared by subclassed and created windows. Messages for a handle with no
// attached object, for example after Detach, get the system's default handling.
LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (!wnd) return ::DefWindowProcA(hwnd, message, wParam, lParam);
    return AfxCallWndProc(wnd, hwnd, message, wParam, lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT r = 0;
    if (!OnWndMsg(message, wParam, lParam, &r)) r = DefWindowProc(message, wParam, lParam);
    return r;
}

// Passes the message to the procedure that was replaced by subclassing, so a standard control
// keeps its built-in behaviour. Windows without one go to the system default.
LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

// Replays the current message with the parameters it arrived with. Changes a handler made to its
// own arguments have no effect here. Outside a dispatch, or once the object is detached, it does
// nothing and returns 0.
LRESULT CWnd::Default() {
    const MSG* m = t_current;
    if (!m || !m_hWnd) return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

const MSG* CWnd::GetCurrentMessage() {
    return t_current;
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Routes a message to its handler. TRUE means handled, with the value to return in result; FALSE
// makes WindowProc fall back to DefWindowProc. Commands, notifications, colour requests and owner
// drawing have their own paths because the child control may answer them; the rest go by map entry
// and signature.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT r = 0;
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 1;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        if (n && OnNotify(wParam, lParam, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP* map = GetMessageMap();
    if (IsCtlColor(message)) {
        // All colour messages share the one map entry 0x0019. The difference passed to the handler
        // tells them apart: WM_CTLCOLORSTATIC, 0x0138, less WM_CTLCOLORMSGBOX, 0x0132, gives 6.
        // Here the parent's handler comes before the control, the reverse of WM_COMMAND and
        // WM_NOTIFY.
        const AFX_MSGMAP_ENTRY* e = FindEntry(map, 0x0019, 0, 0);
        HDC dc = reinterpret_cast<HDC>(wParam);
        HWND child = reinterpret_cast<HWND>(lParam);
        if (e) {
            *result = reinterpret_cast<LRESULT>((this->*As<P_hDWw>(e->pfn))(
                KevDcObjectFor(dc), FromHandle(child), message - WM_CTLCOLORMSGBOX));
            return TRUE;
        }
        // no handler of its own: the control may colour itself
        if (ReflectLastMsg(child, &r)) {
            *result = r;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_DRAWITEM && !FindEntry(map, WM_DRAWITEM, 0, 0)) {
        // no handler of its own: the owner-drawn control paints itself
        auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // For a menu item hwndItem holds a menu handle, not a window, so menus are left out.
        // ReflectChildNotify does not handle WM_DRAWITEM, so a control paints itself only if its
        // class overrides OnChildNotify for it.
        if (dis && dis->CtlType != ODT_MENU && dis->hwndItem && ReflectLastMsg(dis->hwndItem, &r)) {
            *result = TRUE;
            return TRUE;
        }
        return FALSE;
    }
    const AFX_MSGMAP_ENTRY* e = FindEntry(map, message, 0, 0);
    if (!e) return FALSE;
    CPoint pt(lParam);
    // The signature selects both the cast and the way wParam and lParam are unpacked. Handlers
    // that return nothing leave r at 0. A new signature needs a matching P_ type and a case here,
    // or its entries end in the default branch and are not called.
    switch (e->nSig) {
    case AfxSig_vv:
        (this->*As<P_vv>(e->pfn))();
        break;
    case AfxSig_bv:
        r = (this->*As<P_bv>(e->pfn))();
        break;
    case AfxSig_vw:
        (this->*As<P_vw>(e->pfn))(static_cast<UINT>(wParam));
        break;
    case AfxSig_vt:
        (this->*As<P_vt>(e->pfn))(static_cast<UINT_PTR>(wParam));
        break;
    case AfxSig_lwl:
        r = (this->*As<P_lwl>(e->pfn))(wParam, lParam);
        break;
    case AfxSig_is:
        r = (this->*As<P_is>(e->pfn))(reinterpret_cast<LPCREATESTRUCT>(lParam));
        break;
    // The halves of lParam go through short to keep their sign: a low word of 0xFFFF arrives as
    // -1, not 65535.
    case AfxSig_vwii:
        (this->*As<P_vwii>(e->pfn))(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                                    static_cast<short>(HIWORD(lParam)));
        break;
    case AfxSig_vii:
        (this->*As<P_vii>(e->pfn))(static_cast<short>(LOWORD(lParam)),
                                   static_cast<short>(HIWORD(lParam)));
        break;
    case AfxSig_vwp:
        (this->*As<P_vwp>(e->pfn))(static_cast<UINT>(wParam), pt);
        break;
    case AfxSig_lp:
        r = (this->*As<P_lp>(e->pfn))(pt);
        break;
    case AfxSig_vwww:
        (this->*As<P_vwww>(e->pfn))(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    // Window arguments pass through FromHandle, so the handler gets an attached object, a
    // temporary wrapper, or null when the message carries no window.
    case AfxSig_vW:
        (this->*As<P_vW>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)));
        break;
    case AfxSig_vbw:
        (this->*As<P_vbw>(e->pfn))(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    case AfxSig_vb:
        (this->*As<P_vb>(e->pfn))(static_cast<BOOL>(wParam));
        break;
    case AfxSig_vs:
        (this->*As<P_vs>(e->pfn))(reinterpret_cast<MINMAXINFO*>(lParam));
        break;
    case AfxSig_vwl:
        (this->*As<P_vwl>(e->pfn))(static_cast<UINT>(wParam), lParam);
        break;
    case AfxSig_bWww:
        r = (this->*As<P_bWww>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)), LOWORD(lParam),
                                        HIWORD(lParam));
        break;
    case AfxSig_hv:
        r = reinterpret_cast<LRESULT>((this->*As<P_hv>(e->pfn))());
        break;
    case AfxSig_vWp:
        (this->*As<P_vWp>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)), pt);
        break;
    // The low word of wParam is the state and the high word a flag, which is reduced to 0 or 1;
    // the other window comes from lParam.
    case AfxSig_vwWb:
        (this->*As<P_vwWb>(e->pfn))(LOWORD(wParam), FromHandle(reinterpret_cast<HWND>(lParam)),
                                    HIWORD(wParam) != 0);
        break;
    case AfxSig_bwd:
        r = (this->*As<P_bwd>(e->pfn))(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));
        break;
    case AfxSig_bWcds:
        r = (this->*As<P_bWcds>(e->pfn))(FromHandle(reinterpret_cast<HWND>(wParam)),
                                         reinterpret_cast<COPYDATASTRUCT*>(lParam));
        break;
    case AfxSig_bD:
        r = (this->*As<P_bD>(e->pfn))(KevDcObjectFor(reinterpret_cast<HDC>(wParam)));
        break;
    // The scroll layout: code and position share wParam, and lParam names the scroll bar control.
    // It is null for a window's own scroll bars, so the handler then gets a null CWnd.
    case AfxSig_vwwW:
        (this->*As<P_vwwW>(e->pfn))(LOWORD(wParam), HIWORD(wParam),
                                    FromHandle(reinterpret_cast<HWND>(lParam)));
        break;
    default:
        // The nSig of a registered message is an address and matches no case above, so it lands
        // here and is called with the raw parameters. Any other unknown signature counts as not
        // handled.
        if (e->nMessage == 0xC000) { // registered message
            r = (this->*As<P_lwl>(e->pfn))(wParam, lParam);
            break;
        }
        return FALSE;
    }
    *result = r;
    return TRUE;
}

// Offers the command to the sending control first, then to this window's map by id and
// notification code. Menu commands have no control handle and skip the first step.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    UINT id = LOWORD(wParam);
    UINT code = HIWORD(wParam);
    HWND ctl = reinterpret_cast<HWND>(lParam);
    if (ctl && ReflectLastMsg(ctl)) return TRUE; // the control handled its own notification
    const AFX_MSGMAP_ENTRY* e = FindEntry(GetMessageMap(), WM_COMMAND, code, id);
    if (!e) {
        // A command a dialog does not handle goes on to the application.
        CWinApp* app = AfxGetApp();
        // Only menu-style commands in this id range are passed on, and only from a dialog. Id
        // 0x8001 with code 0 goes to the application; id 1, or 0x8001 with another code, does not.
        const bool command = id >= 0x8000 && id <= 0xDFFF && code == 0;
        return command && app && dynamic_cast<CDialog*>(this) ? app->OnCmdMsg(id, code) : FALSE;
    }
    // A range handler serves several ids and is told which one was used; a plain command handler
    // takes no arguments.
    if (e->nSig == AfxSig_cmdRange)
        (this->*As<P_vw>(e->pfn))(id);
    else
        (this->*As<P_vv>(e->pfn))();
    return TRUE;
}

// Follows the order of OnCommand: the control first, then the map, matched by notification code
// and control id. The caller has already checked that lParam is not null.
BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
    auto* n = reinterpret_cast<NMHDR*>(lParam);
    if (n->hwndFrom && ReflectLastMsg(n->hwndFrom, result)) return TRUE;
    const AFX_MSGMAP_ENTRY* e =
        FindEntry(GetMessageMap(), WM_NOTIFY, n->code, static_cast<UINT>(n->idFrom));
    if (!e) return FALSE;
    if (e->nSig == AfxSig_vwNMHDRpl)
        (this->*As<P_vwN>(e->pfn))(static_cast<UINT>(n->idFrom), n, result);
    else if (e->nSig == AfxSig_bNMHDRpl)
        return (this->*As<P_bN>(e->pfn))(n, result);
    else
        (this->*As<P_vN>(e->pfn))(n, result);
    return TRUE;
}

// Hands the message being dispatched, with its original parameters, to the child that caused it.
// Only attached children can take part, and outside a dispatch there is nothing to reflect.
BOOL CWnd::ReflectLastMsg(HWND child, LRESULT* result) {
    CWnd* c = FromHandlePermanent(child);
    const MSG* m = t_current;
    if (!c || !m) return FALSE;
    return c->OnChildNotify(m->message, m->wParam, m->lParam, result);
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    return ReflectChildNotify(message, wParam, lParam, result);
}

// Looks for the message in the control's own map, shifted by WM_REFLECT_BASE so that it cannot be
// confused with messages from the control's own children. FALSE gives the parent its turn. The id
// is passed as 0, since the control answers whatever its id is.
BOOL CWnd::ReflectChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const AFX_MSGMAP* map = GetMessageMap();
    if (message == WM_COMMAND) {
        const AFX_MSGMAP_ENTRY* e = FindEntry(map, WM_COMMAND + WM_REFLECT_BASE, HIWORD(wParam), 0);
        if (!e) return FALSE;
        // A handler with a BOOL result can return FALSE to let the parent see the command as well;
        // a void handler ends the routing.
        if (e->nSig == AfxSig_bcmd) return (this->*As<P_bv>(e->pfn))();
        (this->*As<P_vv>(e->pfn))();
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        const AFX_MSGMAP_ENTRY* e = FindEntry(map, WM_NOTIFY + WM_REFLECT_BASE, n->code, 0);
        if (!e) return FALSE;
        LRESULT tmp = 0;
        // OnCommand reflects without asking for a result, so result may be null; the handler still
        // gets a valid place to write to.
        LRESULT* r = result ? result : &tmp;
        if (e->nSig == AfxSig_bNMHDRpl) return (this->*As<P_bN>(e->pfn))(n, r);
        (this->*As<P_vN>(e->pfn))(n, r);
        return TRUE;
    }
    if (IsCtlColor(message)) {
        const AFX_MSGMAP_ENTRY* e = FindEntry(map, WM_REFLECT_BASE + 0x0019, 0, 0);
        if (!e) return FALSE;
        HBRUSH b = (this->*As<P_hDw>(e->pfn))(KevDcObjectFor(reinterpret_cast<HDC>(wParam)),
                                              message - WM_CTLCOLORMSGBOX);
        // A null brush means the control declines, and the parent's default colouring applies.
        if (!b) return FALSE;
        if (result) *result = reinterpret_cast<LRESULT>(b);
        return TRUE;
    }
    return FALSE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

// Runs DoDataExchange in the direction given by the flag. A failed check leaves through a
// CUserException, so fields after the failing one are not exchanged, while those before it already
// are. Other exceptions pass through to the caller.
BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    }
    return TRUE;
}
void CWnd::DoDataExchange(CDataExchange*) {}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_STYLE));
}
DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(::GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE));
}
// Clears the remove bits, then sets the add bits, so a bit named in both ends up set: 0x50000000
// with remove 0x10000000 and add 0x00010000 gives 0x40010000. FALSE means the style was already as
// requested.
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetStyle(), n = (s & ~remove) | add;
    if (s == n) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(static_cast<LONG>(n)));
    // Windows caches frame data, so some style changes show only after a SetWindowPos call.
    // Nonzero flags, such as SWP_FRAMECHANGED, request one that leaves size, position and order
    // alone.
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT flags) {
    DWORD s = GetExStyle(), n = (s & ~remove) | add;
    if (s == n) return FALSE;
    ::SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(n));
    if (flags)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(m_hWnd, cmd);
}
BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}
BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}
CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}
CWnd* CWnd::SetActiveWindow() {
    return FromHandle(::SetActiveWindow(m_hWnd));
}
CWnd* CWnd::GetActiveWindow() {
    return FromHandle(::GetActiveWindow());
}
BOOL CWnd::SetForegroundWindow() {
    return ::SetForegroundWindow(m_hWnd);
}
void CWnd::BringWindowToTop() {
    ::BringWindowToTop(m_hWnd);
}
void CWnd::SetWindowText(LPCSTR text) {
    ::SetWindowTextA(m_hWnd, text);
}
int CWnd::GetWindowText(LPSTR buf, int max) const {
    return ::GetWindowTextA(m_hWnd, buf, max);
}
void CWnd::GetWindowText(CString& text) const {
    int n = ::GetWindowTextLengthA(m_hWnd);
    // One extra byte for the terminator, so the buffer is valid for an empty text too. The
    // reported length may exceed the real one, so the string is built from the count actually
    // copied.
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int got = ::GetWindowTextA(m_hWnd, buf.data(), n + 1);
    text = CString(buf.data(), got);
}
int CWnd::GetWindowTextLength() const {
    return ::GetWindowTextLengthA(m_hWnd);
}
void CWnd::SetFont(HFONT font, BOOL redraw) {
    ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
HFONT CWnd::GetFontHandle() const {
    return reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL big) const {
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::GetWindowRect(LPRECT r) const {
    ::GetWindowRect(m_hWnd, r);
}
void CWnd::GetClientRect(LPRECT r) const {
    ::GetClientRect(m_hWnd, r);
}
void CWnd::ClientToScreen(LPPOINT p) const {
    ::ClientToScreen(m_hWnd, p);
}
// Treats the rectangle as two points, top left and bottom right, which works because RECT stores
// its four values in that order.
void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
void CWnd::ScreenToClient(LPPOINT p) const {
    ::ScreenToClient(m_hWnd, p);
}
void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
void CWnd::MoveWindow(int x, int y, int w, int h, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, w, h, repaint);
}
void CWnd::MoveWindow(LPCRECT r, BOOL repaint) {
    ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}
BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    // the special insert-after values arrive as CWnd pointers (&CWnd::wndTopMost ...) or raw
    HWND after = reinterpret_cast<HWND>(const_cast<CWnd*>(insertAfter));
    // The special values are small numbers, -2 to 1 in the Windows headers, not addresses. The
    // signed comparison keeps them, negatives included, as raw handles; anything above 16 is taken
    // as a real CWnd whose handle is read.
    if (insertAfter && reinterpret_cast<std::intptr_t>(insertAfter) > 16)
        after = insertAfter->m_hWnd;
    return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
}
void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT me, base;
    ::GetWindowRect(m_hWnd, &me);
    HWND over = alternateOwner ? alternateOwner->m_hWnd : ::GetParent(m_hWnd);
    // A child is placed in its parent's client coordinates, which start at 0, 0. Other windows use
    // screen coordinates: the given or actual owner if it is visible and not minimized, else the
    // primary screen.
    if (GetStyle() & WS_CHILD) {
        ::GetClientRect(::GetParent(m_hWnd), &base);
    } else if (over && ::IsWindowVisible(over) && !::IsIconic(over)) {
        ::GetWindowRect(over, &base);
    } else {
        base = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    }
    int w = me.right - me.left, h = me.bottom - me.top;
    // Half of the spare room goes on each side: a 200 by 100 window over a base of 800 by 600 at
    // 0, 0 lands at 300, 250.
    int x = base.left + ((base.right - base.left) - w) / 2;
    int y = base.top + ((base.bottom - base.top) - h) / 2;
    if (!(GetStyle() & WS_CHILD)) {
        // Keeps the window on the primary screen. With a screen 1920 wide and a window of 400, an
        // x of 1700 becomes 1520. The outer max wins if the window is larger than the screen, so
        // its top left corner stays visible.
        x = std::max(0, std::min(x, ::GetSystemMetrics(SM_CXSCREEN) - w));
        y = std::max(0, std::min(y, ::GetSystemMetrics(SM_CYSCREEN) - h));
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(LPCRECT r, BOOL erase) {
    ::InvalidateRect(m_hWnd, r, erase);
}
void CWnd::ValidateRect(LPCRECT r) {
    ::ValidateRect(m_hWnd, r);
}
void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}
BOOL CWnd::RedrawWindow(LPCRECT r, HRGN rgn, UINT flags) {
    return ::RedrawWindow(m_hWnd, r, rgn, flags);
}
CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}
CWnd* CWnd::GetCapture() {
    return FromHandle(::GetCapture());
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}
CWnd* CWnd::GetOwner() const {
    return FromHandle(::GetWindow(m_hWnd, GW_OWNER));
}
CWnd* CWnd::GetTopLevelParent() const {
    return FromHandle(::GetAncestor(m_hWnd, GA_ROOT));
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
void CWnd::GetDlgItem(int id, HWND* out) const {
    *out = ::GetDlgItem(m_hWnd, id);
}
int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
int CWnd::SetDlgCtrlID(int id) {
    return static_cast<int>(::SetWindowLongPtrA(m_hWnd, GWLP_ID, id));
}
CWnd* CWnd::GetWindow(UINT cmd) const {
    return FromHandle(::GetWindow(m_hWnd, cmd));
}
CWnd* CWnd::FindWindow(LPCSTR className, LPCSTR windowName) {
    return FromHandle(::FindWindowA(className, windowName));
}
// Finds a top-level window to own a dialog: the root of the given parent, else of the main window.
// topLevel, if given, is always written, with null when neither exists.
CWnd* CWnd::GetSafeOwner(CWnd* parent, HWND* topLevel) const {
    HWND h = parent ? parent->m_hWnd : nullptr;
    if (!h) {
        CWnd* main = AfxGetMainWnd();
        h = main ? main->m_hWnd : nullptr;
    }
    if (h) h = ::GetAncestor(h, GA_ROOT);
    if (topLevel) *topLevel = h;
    return FromHandle(h);
}

void CWnd::SetDlgItemText(int id, LPCSTR text) {
    ::SetDlgItemTextA(m_hWnd, id, text);
}
int CWnd::GetDlgItemText(int id, LPSTR buf, int max) const {
    return static_cast<int>(::GetDlgItemTextA(m_hWnd, id, buf, max));
}
int CWnd::GetDlgItemText(int id, CString& text) const {
    HWND c = ::GetDlgItem(m_hWnd, id);
    // Cleared first, so a missing control yields an empty text and 0 instead of the caller's old
    // contents.
    text = "";
    if (!c) return 0;
    FromHandle(c)->GetWindowText(text);
    return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
    ::SetDlgItemInt(m_hWnd, id, value, isSigned);
}
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
    return ::GetDlgItemInt(m_hWnd, id, translated, isSigned);
}
void CWnd::CheckDlgButton(int id, UINT check) {
    ::CheckDlgButton(m_hWnd, id, check);
}
UINT CWnd::IsDlgButtonChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id);
}
void CWnd::CheckRadioButton(int first, int last, int check) {
    ::CheckRadioButton(m_hWnd, first, last, check);
}
LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendDlgItemMessageA(m_hWnd, id, message, wParam, lParam);
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
    return ::SetTimer(m_hWnd, id, elapse, proc);
}
BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}
// Without a caption the box carries the application's title.
int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type) {
    if (caption) return ::MessageBoxA(m_hWnd, text, caption, type);
    return ::MessageBoxA(m_hWnd, text, plat::MessageBoxAppTitle().c_str(), type);
}

// The base versions of the handlers from here on ignore their arguments and call Default, so an
// override that calls its base gets the standard processing of the original message. They are
// meant to run during a dispatch; elsewhere Default returns 0. For this one, a result of -1 makes
// window creation fail.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnNcDestroy() {
    Default();
}
// For an ordinary window the default processing destroys it, so an override that does not call
// this version keeps the window open.
void CWnd::OnClose() {
    Default();
}
// The default lets a subclassed control draw itself through its former procedure.
void CWnd::OnPaint() {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnMove(int, int) {
    Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnRButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
void CWnd::OnNcLButtonDown(UINT, CPoint) {
    Default();
}
LRESULT CWnd::OnNcHitTest(CPoint) {
    return Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnEnable(BOOL) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnContextMenu(CWnd*, CPoint) {
    Default();
}
void CWnd::OnActivate(UINT, CWnd*, BOOL) {
    Default();
}
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) {
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnCopyData(CWnd*, COPYDATASTRUCT*) {
    return static_cast<BOOL>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd* wnd, UINT) {
    // the control may colour itself (reflection); else the default
    LRESULT r = 0;
    // Reached when a derived handler calls its base. OnWndMsg found a map entry and so did not
    // reflect the message; doing it here still gives the control its say before the default brush
    // is used.
    if (wnd && ReflectLastMsg(wnd->m_hWnd, &r)) return reinterpret_cast<HBRUSH>(r);
    return reinterpret_cast<HBRUSH>(Default());
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnHScroll(UINT, UINT, CWnd*) {
    Default();
}
void CWnd::OnVScroll(UINT, UINT, CWnd*) {
    Default();
}

// The application object's main window when there is one.
CWnd* AfxGetMainWnd() {
    if (CWinApp* app = AfxGetApp()) return app->m_pMainWnd;
    return g_mainWnd;
}
// Stores the pointer where AfxGetMainWnd will look for it, so both depend on whether the
// application object exists at the time of the call.
void AfxSetMainWnd(CWnd* wnd) {
    if (CWinApp* app = AfxGetApp())
        app->m_pMainWnd = wnd;
    else
        g_mainWnd = wnd;
}

// Offers a queued message to the attached windows from its target up to the top-level window,
// before it is dispatched. The first that returns TRUE consumes it. Messages posted to the thread
// have no window and are not offered.
BOOL AfxPreTranslateMessage(MSG* msg) {
    if (!msg->hwnd) return FALSE;
    HWND stop = ::GetAncestor(msg->hwnd, GA_ROOT);
    for (HWND h = msg->hwnd; h; h = ::GetParent(h)) {
        CWnd* w = CWnd::FromHandlePermanent(h);
        if (w && w->PreTranslateMessage(msg)) return TRUE;
        // The test comes after the offer, so the top-level window gets its turn too. It is needed
        // because GetParent returns the owner of a popup, and the walk would otherwise go on into
        // the owner window.
        if (h == stop) break;
    }
    return FALSE;
}

// Handles one message, waiting if the queue is empty. An application object supplies its own pump;
// without one, FALSE reports WM_QUIT, and a message consumed by PreTranslateMessage is neither
// translated nor dispatched.
BOOL AfxPumpMessage() {
    if (CWinApp* app = AfxGetApp()) return app->PumpMessage();
    MSG m;
    if (!::GetMessageA(&m, nullptr, 0, 0)) return FALSE;
    if (!AfxPreTranslateMessage(&m)) {
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
    return TRUE;
}

namespace {
// Wrappers FromHandle made for menus nobody wrapped; those of destroyed menus are dropped
// whenever the map has doubled since the last sweep (a popup menu is loaded for each show).
struct MenuWrappers {
    std::mutex mu;
    std::unordered_map<HMENU, std::unique_ptr<CMenu>> map;
    std::size_t sweepAt = kMinSweep;
    static constexpr std::size_t kMinSweep = 64;
};
MenuWrappers& Menus() {
    static auto* m = new MenuWrappers;
    return *m;
}
} // namespace

// Counts the wrappers held now, including those of destroyed menus that no sweep has removed yet.
std::size_t plat::ui::TemporaryMenuCount() {
    auto& m = Menus();
    std::lock_guard lk(m.mu);
    return m.map.size();
}

// Returns a wrapper that belongs to the map, so callers must not delete it. Repeated calls with
// the same handle give the same object until a sweep finds the menu destroyed.
CMenu* CMenu::FromHandle(HMENU h) {
    if (!h) return nullptr;
    auto& m = Menus();
    std::lock_guard lk(m.mu);
    if (m.map.size() >= m.sweepAt) {
        std::erase_if(m.map, [](const auto& e) { return !::IsMenu(e.first); });
        // The next sweep waits until the map is twice the size of what survived, but not below 64:
        // 40 survivors set it to 80, 10 leave it at 64. This keeps the average cost of a call low
        // even with many live menus.
        m.sweepAt = std::max(MenuWrappers::kMinSweep, m.map.size() * 2);
    }
    auto& slot = m.map[h];
    if (!slot) slot = std::make_unique<CMenu>();
    slot->m_hMenu = h; // a wrapper that does not own the menu: it never destroys it
    return slot.get();
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    // Called without a buffer, the function reports the length only. A text of 4 characters then
    // needs 5 bytes with its terminator; a missing item gives 0 and ends as an empty string.
    int n = ::GetMenuStringA(m_hMenu, item, nullptr, 0, flags);
    std::string buf(static_cast<size_t>(n) + 1, '\0');
    int got = ::GetMenuStringA(m_hMenu, item, buf.data(), n + 1, flags);
    text = CString(buf.data(), got);
    return got;
}

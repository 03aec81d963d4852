// The window table: classes, creation and destruction, the window tree, styles, geometry,
// visibility, enabling, focus, text, and the default window procedure.
#include "wm_internal.h"

#include "plat/clock.h"
#include "plat/ui/gdi.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

namespace plat::ui {

thread_local bool g_applyingGeometry = false;
void PurgeWindow(const std::shared_ptr<ThreadQueue>& q, HWND hwnd);
void RegisterBasicControls();
void RegisterDialogClass();
// One-shot callback for the next window this thread creates. CreateWindowExA runs it once the
// handle is in the table but before the face exists and before the first message.
extern thread_local std::function<void(HWND)> t_createHook;
void ApplyFont(HWND hwnd, HFONT font);
void DropCanvas(HWND hwnd);
void AttachUiThread();
QWidget* CreateDefaultFace(HWND hwnd, QWidget* parentFace);
void FaceTextChanged(QWidget* face, const std::string& text);

namespace {

// Shared by every thread and guarded by WmLock(). Windows refer to one another by handle, not by
// pointer, so code that follows a parent, child or owner has to cope with a handle that is no
// longer in wins.
struct Table {
    std::unordered_map<HWND, std::shared_ptr<Window>> wins;
    std::vector<HWND> topLevels; // z-order, front = top
    // Keyed by the lowercased name, so class names compare without regard to case; WndClass::name
    // keeps the spelling given at registration.
    std::map<std::string, std::shared_ptr<WndClass>> classes;
    std::map<ATOM, std::string> atoms;
    std::map<std::string, UINT> registeredMessages;
    // Counts up from 0xC000, below the 0x10000 limit that IsAtom tests, so an atom passed in place
    // of a name pointer can be told from a string.
    ATOM nextAtom = 0xC000;
    // Grows by 4 for each window and is not reused: the first is 0x20000, the second 0x20004. A
    // stale handle therefore does not come to mean a newer window.
    std::uintptr_t nextHandle = 0x20000;
};
Table& T() {
    // Allocated once and not freed, so the table still exists while static objects are destroyed
    // at exit.
    static auto* t = new Table;
    return *t;
}

// A handle with no entry in the table. GetWin returns null for it, so functions that accept the
// desktop must test for it before they look the window up.
const HWND kDesktop = reinterpret_cast<HWND>(0x10010);

std::string Lower(const char* s) {
    std::string r = s ? s : "";
    // std::tolower is undefined for negative values, which a plain char above 0x7F can be; hence
    // the cast.
    for (auto& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

bool IsAtom(LPCSTR s) {
    // Such small values are atoms, not addresses, and must not be dereferenced. A null pointer
    // counts as an atom too.
    return reinterpret_cast<std::uintptr_t>(s) < 0x10000;
}

// Turns an atom or a name into the table key, then looks the class up. The returned pointer keeps
// the class object alive even if it is unregistered or replaced afterwards.
std::shared_ptr<WndClass> ClassByName(LPCSTR name) {
    std::lock_guard lk(WmLock());
    auto& t = T();
    std::string key;
    if (IsAtom(name)) {
        auto it = t.atoms.find(static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name)));
        if (it == t.atoms.end()) return nullptr;
        key = it->second;
    } else {
        key = Lower(name);
    }
    auto it = t.classes.find(key);
    return it == t.classes.end() ? nullptr : it->second;
}

// Only WS_CHILD decides this. An owned popup is top-level although GetParent reports its owner.
bool IsTopLevel(const Window& w) {
    return !(w.style & WS_CHILD);
}

// Windows below hwnd in the tree, parents before children.
void CollectTree(HWND hwnd, std::vector<HWND>& out) {
    // The starting window comes first, even if its handle is unknown. For A with children B and C,
    // and D inside B, the result is A, B, D, C. DestroyWindow walks this list both ways and
    // EnumChildWindows skips its first entry.
    out.push_back(hwnd);
    auto w = GetWin(hwnd);
    if (!w) return;
    std::vector<HWND> kids;
    {
        // The child list is copied so that the recursion does not iterate over a vector another
        // thread may change.
        std::lock_guard lk(WmLock());
        kids = w->children;
    }
    for (HWND c : kids)
        CollectTree(c, out);
}

// Moves a window to the front of its band. Topmost windows go first; others go just behind the
// leading topmost ones. With [T1, T2, A, B] and T1 and T2 topmost, placing B gives [T1, T2, B, A].
// The caller must hold WmLock().
void PlaceTopLevel(HWND hwnd, bool topmost) {
    auto& v = T().topLevels;
    std::erase(v, hwnd);
    auto pos = v.begin();
    if (!topmost) {
        while (pos != v.end()) {
            // The count check comes first because operator[] would add an empty entry for a
            // missing handle.
            auto w = T().wins.count(*pos) ? T().wins[*pos] : nullptr;
            if (!w || !(w->exStyle & WS_EX_TOPMOST)) break;
            ++pos;
        }
    }
    v.insert(pos, hwnd);
}

// A window belongs to the thread that created it. Functions that send messages or touch the face
// test this first and pass the call on through RunOnOwner when it is false.
bool OnOwnerThread(const std::shared_ptr<Window>& w) {
    return w->queue == CurrentQueue();
}

// Says that there is a face and that it belongs to the UI queue, not that the caller is on that
// thread. The caller has to settle that separately, as FlashWindow does with OnOwnerThread.
bool HasFaceThread(const std::shared_ptr<Window>& w) {
    return w->face && w->queue->isUi;
}

// Applies a geometry the model has to the face without echo.
void ApplyGeometry(const std::shared_ptr<Window>& w) {
    if (!HasFaceThread(w)) return;
    SyncFaceGeometry(w);
}

// Reports the stored rectangle, WM_SIZE before WM_MOVE. The rectangle is copied first, because a
// WM_SIZE handler may change it or destroy the window. For a child the WM_MOVE position is
// relative to its parent, as its rect is.
void SendSizeMove(HWND hwnd, bool moved, bool sized) {
    auto w = GetWin(hwnd);
    if (!w) return;
    RECT r;
    bool minimized;
    {
        std::lock_guard lk(WmLock());
        r = w->rect;
        minimized = w->minimized;
    }
    if (sized)
        SendMessageA(hwnd, WM_SIZE,
                     minimized ? SIZE_MINIMIZED : (w->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED),
                     MAKELPARAM(r.right - r.left, r.bottom - r.top));
    if (moved) SendMessageA(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
}

// Lets the window adjust its tracking limits and applies the minimum to the face when the window
// has WS_THICKFRAME. If the handler changes nothing, that minimum is 112 by 27 from
// GetSystemMetrics.
void QueryMinMax(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w || !IsTopLevel(*w)) return;
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    if (HasFaceThread(w) && (w->style & WS_THICKFRAME)) {
        w->face->setMinimumSize(std::max<int>(0, mmi.ptMinTrackSize.x),
                                std::max<int>(0, mmi.ptMinTrackSize.y));
    }
}

// The single place where a queue's focus changes. The new value is stored before any message goes
// out, so GetFocus inside a handler already gives it. fromFace means Qt has moved its focus
// already and need not be told.
void SetFocusInternal(const std::shared_ptr<ThreadQueue>& q, HWND to, bool fromFace) {
    HWND old = q->focus;
    // Also ends the echo: when the face reports the focus that was set below, FaceGotFocus arrives
    // here with the same window and nothing is sent twice.
    if (old == to) return;
    q->focus = to;
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    // The WM_KILLFOCUS handler may have moved the focus elsewhere. Without this second check the
    // window would get WM_SETFOCUS for a focus it no longer has.
    if (to && q->focus == to) {
        HWND root = GetAncestor(to, GA_ROOT);
        if (root) q->active = root;
        SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        if (!fromFace) {
            auto w = GetWin(to);
            // The focus is compared once more because the WM_SETFOCUS handler can pass it on, as a
            // dialog does to one of its controls.
            if (w && HasFaceThread(w) && q->focus == to) w->face->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace

// Recursive because functions that hold it call others that take it, such as UnregisterClassA
// calling ClassByName. Release it before sending a message: a handler on another thread may need
// it while the sender waits.
std::recursive_mutex& WmLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

// Returns null for an unknown handle. The pointer keeps the Window object alive after
// DestroyWindow has removed it, so after sending a message use IsWindow, not the pointer, to learn
// whether the window still exists.
std::shared_ptr<Window> GetWin(HWND hwnd) {
    std::lock_guard lk(WmLock());
    auto it = T().wins.find(hwnd);
    return it == T().wins.end() ? nullptr : it->second;
}

std::shared_ptr<WndClass> FindClass(const std::string& name) {
    return ClassByName(name.c_str());
}

// Adds a class without an atom, so it can be found by name only. CS_GLOBALCLASS lets
// RegisterClassExA replace it later with a class of the same name, and a face factory keeps
// UnregisterClassA from removing it.
void RegisterSystemClass(const char* name, WNDPROC proc, UINT style, int wndExtra,
                         FaceFactory face) {
    auto c = std::make_shared<WndClass>();
    c->name = name;
    c->wc.cbSize = sizeof(WNDCLASSEXA);
    c->wc.style = style | CS_GLOBALCLASS;
    c->wc.lpfnWndProc = proc;
    c->wc.cbWndExtra = wndExtra;
    c->face = face;
    std::lock_guard lk(WmLock());
    T().classes[Lower(name)] = c;
}

// Runs the window's procedure on the calling thread. The procedure pointer is read under the lock
// but called without it. A handle that is already gone gives 0, which DestroyWindow relies on when
// a handler destroyed part of the tree early.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lk(WmLock());
        auto it = T().wins.find(hwnd);
        if (it == T().wins.end()) return 0;
        proc = it->second->proc;
    }
    ++g_procDepth;
    // The flag is saved and cleared for the length of the call and then put back, so nested calls
    // each restore what they found.
    bool old = g_inPumpWait;
    g_inPumpWait = false;
    LRESULT r = proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
    g_inPumpWait = old;
    --g_procDepth;
    return r;
}

// A child's rect is relative to its parent, so the parents' origins are added up to the first
// window without WS_CHILD. A child at (10, 20) inside a child at (5, 5) of a top-level window at
// (100, 200) starts at (115, 225).
RECT ScreenRect(const std::shared_ptr<Window>& w) {
    std::lock_guard lk(WmLock());
    RECT r = w->rect;
    HWND p = (w->style & WS_CHILD) ? w->parent : nullptr;
    while (p) {
        auto pw = T().wins.count(p) ? T().wins[p] : nullptr;
        if (!pw) break;
        r.left += pw->rect.left;
        r.right += pw->rect.left;
        r.top += pw->rect.top;
        r.bottom += pw->rect.top;
        p = (pw->style & WS_CHILD) ? pw->parent : nullptr;
    }
    return r;
}

} // namespace plat::ui

using namespace plat::ui;

// ---- classes ---------------------------------------------------------------------------

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lk(WmLock());
    auto& t = T();
    std::string key = Lower(wc->lpszClassName);
    auto it = t.classes.find(key);
    // Only an entry without CS_GLOBALCLASS blocks the name. A global one is replaced; windows
    // already made from it keep the old class object through their own pointer.
    if (it != t.classes.end() && !(it->second->wc.style & CS_GLOBALCLASS)) {
        SetLastError(1410); // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // These pointers belong to the caller and may not outlive the call. The class name was copied
    // into c->name; the menu name is not kept.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    t.classes[key] = c;
    ATOM a = t.nextAtom++;
    t.atoms[a] = key;
    return a;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
    // Zero-initialised, so the one field WNDCLASSA lacks, the small icon, stays null.
    WNDCLASSEXA ex{};
    ex.cbSize = sizeof ex;
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExA(&ex);
}

BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
    std::lock_guard lk(WmLock());
    auto c = ClassByName(className);
    // A global class that has a face factory, as the built-in controls do, cannot be removed. A
    // global class without one can.
    if (!c || (c->wc.style & CS_GLOBALCLASS && c->face)) return FALSE;
    // Windows are matched by class object, not by name, so a window made from a class that has
    // since been replaced does not block its successor.
    for (auto& [h, w] : T().wins)
        if (w->cls == c) {
            SetLastError(1412); // ERROR_CLASS_HAS_WINDOWS
            return FALSE;
        }
    T().classes.erase(Lower(c->name.c_str()));
    return TRUE;
}

BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc) {
    auto c = ClassByName(className);
    if (!c) {
        SetLastError(1411); // ERROR_CLASS_DOES_NOT_EXIST
        return FALSE;
    }
    // A null wc is allowed: the return value alone tells whether the class exists.
    if (wc) {
        *wc = WNDCLASSA{};
        wc->style = c->wc.style;
        wc->lpfnWndProc = c->wc.lpfnWndProc;
        wc->cbClsExtra = c->wc.cbClsExtra;
        wc->cbWndExtra = c->wc.cbWndExtra;
        wc->hInstance = c->wc.hInstance;
        wc->hIcon = c->wc.hIcon;
        wc->hCursor = c->wc.hCursor;
        wc->hbrBackground = c->wc.hbrBackground;
        // Hands back the caller's own pointer, because the stored structure's name pointer was
        // cleared at registration.
        wc->lpszClassName = className;
    }
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buf, int max) {
    auto w = GetWin(hwnd);
    if (!w || !buf || max <= 0) return 0;
    // Leaves room for the terminator. "Button" into a buffer of 5 gives "Butt" and returns 4.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), max - 1);
    std::memcpy(buf, w->cls->name.data(), static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}

// Reads the class object the window was created with, even if the name has since been registered
// anew.
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    switch (index) {
    case GCLP_HBRBACKGROUND:
        return reinterpret_cast<ULONG_PTR>(w->cls->wc.hbrBackground);
    case GCLP_HCURSOR:
        return reinterpret_cast<ULONG_PTR>(w->cls->wc.hCursor);
    case GCLP_HICON:
        return reinterpret_cast<ULONG_PTR>(w->cls->wc.hIcon);
    case GCLP_WNDPROC:
        return reinterpret_cast<ULONG_PTR>(w->cls->wc.lpfnWndProc);
    case GCL_STYLE:
        return w->cls->wc.style;
    default:
        return 0;
    }
}

// ---- creation and destruction ------------------------------------------------------------

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
    // The process's main thread owns the Qt application; it is made on first need.
    if (!QCoreApplication::instance() && ::gettid() == ::getpid()) plat::EnsureUiApplication();
    // Both calls have to come before the lookup below, so that it can find the classes they
    // register.
    RegisterBasicControls();
    RegisterDialogClass();
    auto cls = ClassByName(className);
    if (!cls) {
        SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    // HWND_MESSAGE is a marker, not a window, so it is cleared before the parent lookup. Such a
    // window gets no face and no place in topLevels, so EnumWindows and FindWindowA do not come
    // across it.
    bool messageOnly = parent == HWND_MESSAGE;
    if (messageOnly) parent = nullptr;
    std::shared_ptr<Window> pw;
    if (parent) {
        pw = GetWin(parent);
        if (!pw) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
    }
    // This also catches WS_CHILD combined with HWND_MESSAGE, whose parent was just cleared.
    if ((style & WS_CHILD) && !pw) {
        SetLastError(1406); // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    auto q = CurrentQueue();
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->queue = q;
    w->style = style;
    // A window that is neither a child nor a popup gets a caption whether or not the caller asked
    // for one.
    if (!(style & WS_CHILD) && (style & WS_POPUP) == 0) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    w->exStyle = exStyle;
    w->proc = cls->wc.lpfnWndProc;
    w->inst = inst;
    // Zeroed bytes that GetWindowLongPtrA and SetWindowLongPtrA reach with indexes from 0 up. A
    // negative size counts as none.
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wc.cbWndExtra)), 0);
    if (windowName && !IsAtom(windowName)) w->text = windowName;
    if (style & WS_CHILD) {
        w->parent = parent;
        // For a child the menu argument carries the control id, the value GetDlgItem searches for.
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (pw) {
        // The owner is the top-level window around the given parent. Passing a button as the
        // parent makes the dialog that holds it the owner, and destroying that dialog destroys
        // this window too.
        w->owner = GetAncestor(parent, GA_ROOT);
    }
    // CW_USEDEFAULT in x replaces y as well. Windows step by 24 pixels through eight places: the
    // fourth lands at (152, 132) and the ninth is back at (80, 60).
    if (x == CW_USEDEFAULT) {
        static int cascade = 0;
        x = 80 + (cascade % 8) * 24;
        y = 60 + (cascade % 8) * 24;
        ++cascade;
    }
    // The width alone decides; the height passed with it is ignored in that case.
    if (width == CW_USEDEFAULT) {
        width = 480;
        height = 360;
    }
    w->rect = {x, y, x + std::max(0, width), y + std::max(0, height)};
    HWND hwnd;
    {
        std::lock_guard lk(WmLock());
        auto& t = T();
        hwnd = reinterpret_cast<HWND>(t.nextHandle);
        t.nextHandle += 4;
        w->hwnd = hwnd;
        // From here on the handle resolves, which the hook, the face and the handlers of the first
        // messages need.
        t.wins[hwnd] = w;
        // A new child goes to the end of its parent's list, below its siblings, while a new
        // top-level window goes to the front of its band.
        if (w->parent)
            pw->children.push_back(hwnd);
        else if (!messageOnly)
            PlaceTopLevel(hwnd, (exStyle & WS_EX_TOPMOST) != 0);
    }
    if (t_createHook) {
        // The hook is moved out and cleared before it runs, so a window created inside it does not
        // trigger it again. The explicit null is needed because a moved-from std::function has an
        // unspecified value.
        auto hook = std::move(t_createHook);
        t_createHook = nullptr;
        hook(hwnd);
    }
    // The face, hidden until the window shows.
    if (q->isUi && !messageOnly) {
        // Only a real child is nested inside its parent's face. An owned window gets no parent
        // widget here; ShowWindow links it to its owner.
        QWidget* parentFace = w->parent && pw->face ? pw->face.data() : nullptr;
        QWidget* face =
            cls->face ? cls->face(hwnd, parentFace) : CreateDefaultFace(hwnd, parentFace);
        if (face) {
            // Lets code that has only the widget find its window; DestroyWindow clears the
            // property again.
            face->setProperty("plat_hwnd",
                              QVariant::fromValue<qulonglong>(reinterpret_cast<qulonglong>(hwnd)));
            // Stored before the sync calls, which take the window and work on its face. All this
            // precedes WM_NCCREATE, so handlers can already use the face.
            w->face = face;
            SyncFaceFlags(w);
            SyncFaceGeometry(w);
            if (!w->text.empty()) FaceTextChanged(face, w->text);
        }
    }
    // Carries the caller's arguments, but with default position and size resolved. The style is
    // the one passed in, without the caption bits added above.
    CREATESTRUCTA cs{};
    cs.lpCreateParams = param;
    cs.hInstance = inst;
    cs.hMenu = menu;
    cs.hwndParent = parent;
    cs.cx = width;
    cs.cy = height;
    cs.x = x;
    cs.y = y;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = windowName;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    // WM_GETMINMAXINFO therefore arrives before WM_NCCREATE, so a procedure that sets up its state
    // in WM_NCCREATE must cope with having none yet.
    QueryMinMax(hwnd);
    // A zero answer refuses the window. DefWindowProcA answers TRUE, so a procedure that passes
    // the message on lets creation proceed.
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // The handler may have destroyed the window itself; going on would send WM_CREATE to a dead
    // handle.
    if (!IsWindow(hwnd)) return nullptr;
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        // Set after DestroyWindow so that an error code left behind by the teardown does not
        // replace it.
        SetLastError(1400);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    w->created = true;
    // The first WM_SIZE and WM_MOVE come after WM_CREATE, so children made there already exist
    // when the procedure lays them out.
    SendSizeMove(hwnd, true, true);
    if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id),
                     reinterpret_cast<LPARAM>(hwnd));
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) {
        {
            std::lock_guard lk(WmLock());
            // ShowWindow compares against this bit. If it stayed set, the window would count as
            // visible already and no WM_SHOWWINDOW would be sent.
            w->style &= ~WS_VISIBLE;
        }
        ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    }
    // Any of the messages above may have ended in the window's destruction, so the handle is
    // checked a last time before it is returned.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// Teardown order: owned windows, notice to the parent, hiding, WM_DESTROY, WM_NCDESTROY, removal
// from the table, and last the face. The handles stay valid until both messages have gone through
// the whole tree.
BOOL DestroyWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [hwnd] { return static_cast<LRESULT>(DestroyWindow(hwnd)); }));
    {
        std::lock_guard lk(WmLock());
        // Stops re-entry: a handler that calls DestroyWindow on a window already going down gets
        // TRUE and nothing runs twice.
        if (w->destroying) return TRUE;
        w->destroying = true;
    }
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        std::lock_guard lk(WmLock());
        for (auto& [h, o] : T().wins)
            if (o->owner == hwnd && !o->destroying) owned.push_back(h);
    }
    for (HWND o : owned)
        DestroyWindow(o);

    auto q = w->queue;
    // The parent is told while the child's handle is still valid, so it can still query the child.
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(w->parent))
        SendMessageA(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id),
                     reinterpret_cast<LPARAM>(hwnd));
    if (w->style & WS_VISIBLE) {
        {
            std::lock_guard lk(WmLock());
            // The bit is cleared directly instead of through ShowWindow, so the window gets no
            // WM_SHOWWINDOW on its way out.
            w->style &= ~WS_VISIBLE;
        }
        if (HasFaceThread(w)) w->face->hide();
    }
    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    for (HWND h : tree) {
        // The queue must not keep handles that are about to disappear. They are dropped without
        // WM_KILLFOCUS or WM_CAPTURECHANGED.
        if (q->focus == h) q->focus = nullptr;
        if (q->capture == h) q->capture = nullptr;
        if (q->active == h) q->active = nullptr;
    }
    // WM_DESTROY parents first, WM_NCDESTROY children first.
    for (HWND h : tree) {
        // Null if a parent's WM_DESTROY handler has already destroyed this child; CallProc then
        // returns 0 for it.
        auto x = GetWin(h);
        if (x) {
            std::lock_guard lk(WmLock());
            x->destroying = true;
        }
        CallProc(h, WM_DESTROY, 0, 0);
    }
    // For the tree A, B, D, C this order is C, D, B, A, so a parent's WM_NCDESTROY comes after
    // those of its children.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        CallProc(*it, WM_NCDESTROY, 0, 0);
    QWidget* face = nullptr;
    {
        std::lock_guard lk(WmLock());
        auto& t = T();
        for (HWND h : tree) {
            auto x = t.wins.count(h) ? t.wins[h] : nullptr;
            // Breaks the link from widget to window, so the face no longer names a handle that is
            // gone.
            if (x && x->face) x->face->setProperty("plat_hwnd", QVariant());
            t.wins.erase(h);
            std::erase(t.topLevels, h);
        }
        // Only the top of the destroyed tree has to be taken out of a child list; the parents of
        // the others are erased along with them.
        if (w->parent) {
            auto pit = t.wins.find(w->parent);
            if (pit != t.wins.end()) std::erase(pit->second->children, hwnd);
        }
        face = w->face;
    }
    for (HWND h : tree) {
        PurgeWindow(q, h);
        DropCanvas(h);
    }
    // Only the face of the destroyed window is handed on. Faces of its children were given their
    // parent's face as parent widget.
    if (face) RetireFace(face);
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    // The desktop handle counts as a window although it has no entry; GetWin still returns null
    // for it.
    if (hwnd == kDesktop) return TRUE;
    std::lock_guard lk(WmLock());
    return T().wins.count(hwnd) ? TRUE : FALSE;
}

// ---- state -------------------------------------------------------------------------------

BOOL IsWindowVisible(HWND hwnd) {
    if (hwnd == kDesktop) return TRUE;
    std::lock_guard lk(WmLock());
    while (hwnd) {
        auto it = T().wins.find(hwnd);
        if (it == T().wins.end()) return FALSE;
        if (!(it->second->style & WS_VISIBLE)) return FALSE;
        // A child is visible only if each parent above it is. The walk ends at the first window
        // without WS_CHILD, so a hidden owner does not count.
        hwnd = (it->second->style & WS_CHILD) ? it->second->parent : nullptr;
    }
    return TRUE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    std::lock_guard lk(WmLock());
    // Looks at the window's own bit only; a disabled parent does not make its children report as
    // disabled.
    return (w->style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    if (!parent || !hwnd) return FALSE;
    std::lock_guard lk(WmLock());
    auto it = T().wins.find(hwnd);
    // Climbs parent links to any depth. A window is not its own child, and the climb stops at a
    // top-level window, so an owned popup is not a child of its owner.
    while (it != T().wins.end() && (it->second->style & WS_CHILD)) {
        HWND p = it->second->parent;
        if (p == parent) return TRUE;
        it = T().wins.find(p);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    auto w = GetWin(hwnd);
    return w && w->minimized;
}
BOOL IsZoomed(HWND hwnd) {
    auto w = GetWin(hwnd);
    return w && w->maximized;
}

// The result is whether the window was disabled before, not whether the call worked.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(EnableWindow(hwnd, enable)); }));
    bool wasDisabled;
    {
        std::lock_guard lk(WmLock());
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    // Nothing to do when the state already fits: a disabled window with enable FALSE compares true
    // with true and returns here, without WM_ENABLE.
    if (wasDisabled == !enable) return wasDisabled;
    if (HasFaceThread(w)) w->face->setEnabled(enable != FALSE);
    if (!enable) {
        auto q = w->queue;
        // A disabled window must not keep the keyboard, so the focus is cleared if it is on the
        // window or anywhere below it. The capture is released only if the window itself holds it.
        if (q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus)))
            SetFocusInternal(q, nullptr, false);
        if (q->capture == hwnd) ReleaseCapture();
    }
    SendMessageA(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// Returns whether the window was visible before. Works in this order: WM_SHOWWINDOW, the style
// bit, the face, then the queue's focus and active window.
BOOL ShowWindow(HWND hwnd, int cmd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(ShowWindow(hwnd, cmd)); }));
    bool wasVisible;
    {
        std::lock_guard lk(WmLock());
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    bool show = cmd != SW_HIDE;
    // Sent only when visibility really changes, and before the bit changes, so IsWindowVisible
    // inside the handler still reflects the old state.
    if (show != wasVisible) SendMessageA(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (!IsWindow(hwnd)) return wasVisible;
    {
        std::lock_guard lk(WmLock());
        if (show)
            w->style |= WS_VISIBLE;
        else
            w->style &= ~WS_VISIBLE;
    }
    // Children and WS_EX_NOACTIVATE windows are shown without activation whatever the command is.
    bool activate = show && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE &&
                    cmd != SW_SHOWMINNOACTIVE && !(w->style & WS_CHILD) &&
                    !(w->exStyle & WS_EX_NOACTIVATE);
    bool wasMin = w->minimized;
    w->minimized = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
    // The maximized flag survives minimizing. After SW_MAXIMIZE and SW_MINIMIZE, SW_SHOW brings
    // the window back maximized, while SW_RESTORE clears the flag and brings it back at normal
    // size.
    if (cmd == SW_MAXIMIZE) w->maximized = true;
    if (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) w->maximized = false;
    if (HasFaceThread(w)) {
        QWidget* f = w->face;
        // Has to be set before the widget is shown, since Qt consults it at that moment.
        f->setAttribute(Qt::WA_ShowWithoutActivating, !activate);
        if (!show) {
            f->hide();
        } else if (w->minimized && !(w->style & WS_CHILD)) {
            f->showMinimized();
        } else if (w->maximized && !(w->style & WS_CHILD)) {
            f->showMaximized();
        } else {
            if (!(w->style & WS_CHILD) &&
                (f->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
                f->showNormal();
            f->show();
            if (!(w->style & WS_CHILD)) {
                // Checked after show() because a widget has no QWindow until its native window is
                // made. The transient parent tells the desktop that this window belongs with its
                // owner.
                if (QWindow* wh = f->windowHandle(); wh && w->owner) {
                    auto ow = GetWin(w->owner);
                    if (ow && ow->face && ow->face->windowHandle())
                        wh->setTransientParent(ow->face->windowHandle());
                }
                if (QGuiApplication::platformName() != "offscreen") f->raise();
                if (activate) f->activateWindow();
            }
        }
    }
    if (!show) {
        auto q = w->queue;
        // A hidden window gives up the focus, also when one of its descendants holds it.
        if (q->focus && (q->focus == hwnd || IsChild(hwnd, q->focus)))
            SetFocusInternal(q, nullptr, false);
        if (q->active == hwnd) q->active = nullptr;
    } else if (activate) {
        std::lock_guard lk(WmLock());
        // Keeps the stored z-order in step with an activating show. SW_SHOWNA and the other
        // non-activating commands leave the window's place as it is.
        PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
        w->queue->active = hwnd;
    }
    if (w->minimized != wasMin) SendSizeMove(hwnd, false, true);
    return wasVisible;
}

// The model is updated first, then the face, then z-order and visibility; the messages go out last
// and only if the position or size changed.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(RunOnOwner(hwnd, [=] {
            return static_cast<LRESULT>(SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags));
        }));
    bool moved = false, sized = false;
    {
        std::lock_guard lk(WmLock());
        RECT r = w->rect;
        if (!(flags & SWP_NOMOVE) && (r.left != x || r.top != y)) {
            // A move shifts all four edges and so keeps the size: (10, 10, 110, 60) moved to x 30,
            // y 10 becomes (30, 10, 130, 60).
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
            moved = true;
        }
        if (!(flags & SWP_NOSIZE) && (r.right - r.left != cx || r.bottom - r.top != cy)) {
            r.right = r.left + std::max(0, cx);
            r.bottom = r.top + std::max(0, cy);
            sized = true;
        }
        w->rect = r;
    }
    // The model already holds the new rectangle, so when the face reports the same one back,
    // FaceGeometryChanged finds no difference and sends nothing.
    if (moved || sized) ApplyGeometry(w);
    if (!(flags & SWP_NOZORDER)) {
        bool top = !(w->style & WS_CHILD);
        bool flagsChanged = false;
        {
            std::lock_guard lk(WmLock());
            // The topmost bit has to change before PlaceTopLevel below, which is given the band
            // from it.
            if (insertAfter == HWND_TOPMOST && !(w->exStyle & WS_EX_TOPMOST)) {
                w->exStyle |= WS_EX_TOPMOST;
                flagsChanged = true;
            } else if (insertAfter == HWND_NOTOPMOST && (w->exStyle & WS_EX_TOPMOST)) {
                w->exStyle &= ~WS_EX_TOPMOST;
                flagsChanged = true;
            }
            if (top) {
                auto& v = T().topLevels;
                if (insertAfter == HWND_BOTTOM) {
                    std::erase(v, hwnd);
                    v.push_back(hwnd);
                } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
                           insertAfter == HWND_NOTOPMOST) {
                    PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
                } else if (std::find(v.begin(), v.end(), insertAfter) != v.end()) {
                    // Erasing shifts the elements, so the neighbour is looked up again afterwards.
                    // In [A, B, C], putting C after A gives [A, C, B]. An insertAfter that is not
                    // in the list leaves the order alone.
                    std::erase(v, hwnd);
                    v.insert(std::find(v.begin(), v.end(), insertAfter) + 1, hwnd);
                }
            } else if (w->parent) {
                auto pw = T().wins.count(w->parent) ? T().wins[w->parent] : nullptr;
                if (pw) {
                    auto& v = pw->children;
                    std::erase(v, hwnd);
                    // For a child, HWND_TOP and a handle that is not a sibling both end up in the
                    // last branch, which puts it in front.
                    if (insertAfter == HWND_BOTTOM)
                        v.push_back(hwnd);
                    else if (std::find(v.begin(), v.end(), insertAfter) != v.end())
                        v.insert(std::find(v.begin(), v.end(), insertAfter) + 1, hwnd);
                    else
                        v.insert(v.begin(), hwnd);
                }
            }
        }
        if (flagsChanged) SyncFaceFlags(w);
        if (HasFaceThread(w)) {
            if (insertAfter == HWND_BOTTOM)
                w->face->lower();
            else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST ||
                     insertAfter == HWND_NOTOPMOST)
                w->face->raise();
        }
    }
    // Shown only after the geometry is set, so the window appears in its final place.
    if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
    if (moved || sized) {
        // Built from the stored rectangle rather than the arguments, because SWP_NOMOVE or
        // SWP_NOSIZE makes part of the arguments meaningless.
        WINDOWPOS wp{hwnd,
                     insertAfter,
                     w->rect.left,
                     w->rect.top,
                     w->rect.right - w->rect.left,
                     w->rect.bottom - w->rect.top,
                     flags};
        SendMessageA(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
        SendSizeMove(hwnd, moved, sized);
    }
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int w, int h, BOOL repaint) {
    // SWP_NOZORDER matters here: the null insertAfter would otherwise mean HWND_TOP and raise the
    // window.
    BOOL ok = SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    if (ok && repaint) InvalidateRect(hwnd, nullptr, TRUE);
    return ok;
}

BOOL BringWindowToTop(HWND hwnd) {
    // The zeros are ignored because of the two flags; only the z-order changes.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL SetForegroundWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    BringWindowToTop(hwnd);
    SetActiveWindow(hwnd);
    return TRUE;
}

HWND GetForegroundWindow() {
    // Reads the UI queue's active window from any thread, whereas GetActiveWindow reads the
    // calling thread's own queue.
    auto q = UiQueue();
    return q ? q->active : nullptr;
}

HWND GetActiveWindow() {
    return CurrentQueue()->active;
}

HWND SetActiveWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    if (!OnOwnerThread(w))
        return reinterpret_cast<HWND>(
            RunOnOwner(hwnd, [=] { return reinterpret_cast<LRESULT>(SetActiveWindow(hwnd)); }));
    auto q = w->queue;
    // Activation belongs to the top-level window: passing a button activates the window that
    // contains it.
    HWND root = GetAncestor(hwnd, GA_ROOT);
    HWND old = q->active;
    if (old == root) return old;
    // Stored before the messages, so GetActiveWindow in either handler already gives the new
    // window. The old window hears of it first.
    q->active = root;
    if (old && IsWindow(old))
        SendMessageA(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(root));
    SendMessageA(root, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    auto rw = GetWin(root);
    if (rw && HasFaceThread(rw)) rw->face->activateWindow();
    return old;
}

HWND SetFocus(HWND hwnd) {
    // Null is allowed and clears the calling thread's focus. For a window of another thread the
    // call moves there, so q is the owner's queue by the time it is used.
    auto q = CurrentQueue();
    if (hwnd) {
        auto w = GetWin(hwnd);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (!OnOwnerThread(w))
            return reinterpret_cast<HWND>(
                RunOnOwner(hwnd, [=] { return reinterpret_cast<LRESULT>(SetFocus(hwnd)); }));
    }
    HWND old = q->focus;
    SetFocusInternal(q, hwnd, false);
    return old;
}

HWND GetFocus() {
    return CurrentQueue()->focus;
}

namespace plat::ui {
// The face saw Qt focus arrive on a window: keep the model and send the messages.
void FaceGotFocus(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return;
    SetFocusInternal(w->queue, hwnd, true);
}
void FaceActivated(HWND hwnd, bool active) {
    auto w = GetWin(hwnd);
    if (!w) return;
    auto q = w->queue;
    if (active) {
        // Already recorded, for instance by SetActiveWindow before it activated the face; a second
        // WM_ACTIVATE is not sent.
        if (q->active == hwnd) return;
        HWND old = q->active;
        q->active = hwnd;
        {
            std::lock_guard lk(WmLock());
            PlaceTopLevel(hwnd, (w->exStyle & WS_EX_TOPMOST) != 0);
        }
        SendMessageA(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    } else if (q->active == hwnd) {
        SendMessageA(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
    }
}
// The face was moved or resized by the desktop or the person.
void FaceGeometryChanged(HWND hwnd, const QRect& g) {
    auto w = GetWin(hwnd);
    if (!w) return;
    bool moved, sized;
    {
        std::lock_guard lk(WmLock());
        // RECT edges are exclusive, so they are built from width and height. A face at (10, 20) of
        // 100 by 50 gives (10, 20, 110, 70), while QRect::right() would give 109.
        RECT r{g.x(), g.y(), g.x() + g.width(), g.y() + g.height()};
        moved = r.left != w->rect.left || r.top != w->rect.top;
        sized = (r.right - r.left) != (w->rect.right - w->rect.left) ||
                (r.bottom - r.top) != (w->rect.bottom - w->rect.top);
        w->rect = r;
    }
    if (moved || sized) SendSizeMove(hwnd, moved, sized);
}
void FaceMinimized(HWND hwnd, bool minimized, bool maximized) {
    auto w = GetWin(hwnd);
    if (!w || (w->minimized == minimized && w->maximized == maximized)) return;
    // Both flags are stored before the message because SendSizeMove picks SIZE_MINIMIZED,
    // SIZE_MAXIMIZED or SIZE_RESTORED from them.
    w->minimized = minimized;
    w->maximized = maximized;
    SendSizeMove(hwnd, false, true);
}
} // namespace plat::ui

HWND SetCapture(HWND hwnd) {
    auto q = CurrentQueue();
    HWND old = q->capture;
    auto w = GetWin(hwnd);
    // An unknown window leaves the present capture untouched.
    if (!w) return old;
    q->capture = hwnd;
    // The old holder is told after the queue has changed, and not at all when the same window
    // captures again.
    if (old && old != hwnd && IsWindow(old))
        SendMessageA(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    if (HasFaceThread(w)) w->face->grabMouse();
    return old;
}

BOOL ReleaseCapture() {
    auto q = CurrentQueue();
    HWND old = q->capture;
    // Cleared before WM_CAPTURECHANGED goes out, so a handler that calls ReleaseCapture again
    // finds nothing to release and the two cannot chase each other.
    q->capture = nullptr;
    if (old) {
        auto w = GetWin(old);
        if (w && HasFaceThread(w)) w->face->releaseMouse();
        if (IsWindow(old)) SendMessageA(old, WM_CAPTURECHANGED, 0, 0);
    }
    return TRUE;
}

HWND GetCapture() {
    return CurrentQueue()->capture;
}

// ---- text --------------------------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(
        SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buf, int max) {
    auto w = GetWin(hwnd);
    if (!w || !buf || max <= 0) {
        // Leaves the caller a valid empty string even when the window does not exist.
        if (buf && max > 0) buf[0] = 0;
        return 0;
    }
    // On the owner's thread the procedure answers and may supply its own text. From other threads
    // the stored text is copied directly, without waiting for the owner.
    if (OnOwnerThread(w))
        return static_cast<int>(SendMessageA(hwnd, WM_GETTEXT, static_cast<WPARAM>(max),
                                             reinterpret_cast<LPARAM>(buf)));
    std::lock_guard lk(WmLock());
    // max includes the terminator: "Hello" with max 4 gives "Hel" and returns 3.
    int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
    std::memcpy(buf, w->text.data(), static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}

int GetWindowTextLengthA(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    // Same split as in GetWindowTextA, so the length and the text come from the same source.
    if (OnOwnerThread(w)) return static_cast<int>(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::lock_guard lk(WmLock());
    return static_cast<int>(w->text.size());
}

// ---- geometry ----------------------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    if (hwnd == kDesktop) {
        *rect = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        return TRUE;
    }
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRect(w);
    return TRUE;
}

// The frame lies outside the rectangle, so the client area is the whole window moved to (0, 0).
// ClientToScreen and ScreenToClient depend on this when they use the window's corner as the client
// origin.
BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect) return FALSE;
    RECT r;
    if (!GetWindowRect(hwnd, &r)) return FALSE;
    *rect = {0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    pt->x += r.left;
    pt->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    RECT r;
    if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
    pt->x -= r.left;
    pt->y -= r.top;
    return TRUE;
}

// A null window stands for screen coordinates, origin (0, 0). From a window at (100, 50) to one at
// (30, 20) the offset is (70, 30), so (5, 5) becomes (75, 35). The result packs the offset, x in
// the low word and y in the high word.
int MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
    RECT a{0, 0, 0, 0}, b{0, 0, 0, 0};
    if (from) GetWindowRect(from, &a);
    if (to) GetWindowRect(to, &b);
    LONG dx = a.left - b.left, dy = a.top - b.top;
    for (UINT i = 0; i < count; ++i) {
        pts[i].x += dx;
        pts[i].y += dy;
    }
    return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

// The desktop draws frames and captions outside the window's rectangle: nothing to add.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
    return rect ? TRUE : FALSE;
}
BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL) {
    return rect ? TRUE : FALSE;
}

// ---- tree --------------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    // For a top-level window this is the owner, so a non-null result does not prove that the
    // window is a child.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Rewires the model under the lock and then the face. The stored rect keeps its numbers, which
// from then on are read relative to the new parent, or to the screen. Returns the previous parent,
// null for a former top-level window.
HWND SetParent(HWND child, HWND newParent) {
    auto w = GetWin(child);
    if (!w) return nullptr;
    HWND old;
    {
        std::lock_guard lk(WmLock());
        old = w->parent;
        if (old) {
            auto pit = T().wins.find(old);
            if (pit != T().wins.end()) std::erase(pit->second->children, child);
        }
        std::erase(T().topLevels, child);
        auto np = newParent ? GetWin(newParent) : nullptr;
        if (np) {
            w->parent = newParent;
            np->children.push_back(child);
            // The style has to follow the link, because ScreenRect, IsChild, GetParent and others
            // go by WS_CHILD, not by the parent field alone.
            w->style |= WS_CHILD;
            w->style &= ~WS_POPUP;
        } else {
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            // Also reached when newParent is not a known window: the child then becomes top-level.
            PlaceTopLevel(child, (w->exStyle & WS_EX_TOPMOST) != 0);
        }
    }
    if (HasFaceThread(w)) {
        auto np = newParent ? GetWin(newParent) : nullptr;
        // Read first because QWidget::setParent hides the widget; it is shown again below if it
        // was visible.
        bool vis = w->face->isVisible();
        w->face->setParent(np && np->face ? np->face.data() : nullptr);
        SyncFaceFlags(w);
        SyncFaceGeometry(w);
        if (vis) w->face->show();
    }
    return old;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    std::lock_guard lk(WmLock());
    // A top-level window's parent is the desktop here, unlike GetParent, which gives its owner or
    // null.
    if (flags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : kDesktop;
    HWND cur = hwnd;
    for (;;) {
        auto it = T().wins.find(cur);
        if (it == T().wins.end()) break;
        if ((it->second->style & WS_CHILD) && it->second->parent) {
            cur = it->second->parent;
            continue;
        }
        // For a button in a dialog owned by a main window, GA_ROOT stops at the dialog, while
        // GA_ROOTOWNER goes on to the main window.
        if (flags == GA_ROOTOWNER && it->second->owner) {
            cur = it->second->owner;
            continue;
        }
        break;
    }
    return cur;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    std::lock_guard lk(WmLock());
    if (cmd == GW_OWNER) return w->owner;
    if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Siblings are the parent's children for a child and topLevels otherwise. Both lists run from
    // top to bottom, so GW_HWNDNEXT gives the window just below.
    const std::vector<HWND>* sib = &T().topLevels;
    if (w->style & WS_CHILD) {
        auto pit = T().wins.find(w->parent);
        if (pit == T().wins.end()) return nullptr;
        sib = &pit->second->children;
    }
    auto pos = std::find(sib->begin(), sib->end(), hwnd);
    switch (cmd) {
    case GW_HWNDFIRST:
        return sib->empty() ? nullptr : sib->front();
    case GW_HWNDLAST:
        return sib->empty() ? nullptr : sib->back();
    case GW_HWNDNEXT:
        // The position is at the end when the window is not in the list, as for a message-only
        // window; there is no neighbour then.
        return (pos == sib->end() || pos + 1 == sib->end()) ? nullptr : *(pos + 1);
    case GW_HWNDPREV:
        return (pos == sib->end() || pos == sib->begin()) ? nullptr : *(pos - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd || hwnd == kDesktop) {
        std::lock_guard lk(WmLock());
        return T().topLevels.empty() ? nullptr : T().topLevels.front();
    }
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() {
    return kDesktop;
}

HWND GetDlgItem(HWND dlg, int id) {
    auto w = GetWin(dlg);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    std::lock_guard lk(WmLock());
    // Direct children only, in z-order, so when two share an id the upper one is returned.
    for (HWND c : w->children) {
        auto it = T().wins.find(c);
        if (it != T().wins.end() && static_cast<int>(it->second->id) == id) return c;
    }
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = GetWin(hwnd);
    // A top-level window has no control id; its menu argument was not stored as one.
    if (!w || !(w->style & WS_CHILD)) return 0;
    return static_cast<int>(w->id);
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    auto w = GetWin(parent);
    if (!w) return nullptr;
    RECT pr;
    GetClientRect(parent, &pr);
    // pt is in the parent's client coordinates, the same system as the children's rects. Right and
    // bottom edges are outside: in a parent 100 wide, x 99 hits and x 100 does not.
    if (pt.x < pr.left || pt.y < pr.top || pt.x >= pr.right || pt.y >= pr.bottom) return nullptr;
    std::lock_guard lk(WmLock());
    // The first hit is the uppermost child. Hidden and disabled children are hit too; if none
    // matches, the parent itself is returned, which callers must tell from a child.
    for (HWND c : w->children) {
        auto cw = T().wins[c];
        const RECT& r = cw->rect;
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return c;
    }
    return parent;
}

HWND WindowFromPoint(POINT pt) {
    std::vector<HWND> tops;
    {
        std::lock_guard lk(WmLock());
        // Copied so that the lock is not held across the search.
        tops = T().topLevels;
    }
    for (HWND h : tops) {
        if (!IsWindowVisible(h)) continue;
        RECT r;
        GetWindowRect(h, &r);
        if (pt.x < r.left || pt.y < r.top || pt.x >= r.right || pt.y >= r.bottom) continue;
        HWND cur = h;
        for (;;) {
            // Each level starts again from the screen point, since ChildWindowFromPoint wants it
            // relative to the window being searched. The descent ends when that call returns the
            // window itself.
            POINT cp = pt;
            ScreenToClient(cur, &cp);
            HWND c = ChildWindowFromPoint(cur, cp);
            if (!c || c == cur || !IsWindowVisible(c)) break;
            cur = c;
        }
        return cur;
    }
    return nullptr;
}

HWND FindWindowExA(HWND parent, HWND childAfter, LPCSTR className, LPCSTR windowName) {
    std::vector<HWND> list;
    {
        std::lock_guard lk(WmLock());
        if (parent && parent != kDesktop) {
            auto pw = GetWin(parent);
            if (!pw) return nullptr;
            list = pw->children;
        } else {
            list = T().topLevels;
        }
    }
    auto cls = className ? ClassByName(className) : nullptr;
    // Without this return a null class would mean "any class" below, and an unknown name would
    // match every window.
    if (className && !cls) return nullptr;
    // With childAfter given, windows up to and including it are skipped: in [A, B, C] with A, the
    // search tests B and C. If it is not in the list, nothing is found.
    bool after = childAfter == nullptr;
    for (HWND h : list) {
        if (!after) {
            after = h == childAfter;
            continue;
        }
        auto w = GetWin(h);
        if (!w) continue;
        std::lock_guard lk(WmLock());
        if (cls && w->cls != cls) continue;
        // The text has to match exactly, case included, while the class name was resolved without
        // regard to case.
        if (windowName && w->text != windowName) continue;
        return h;
    }
    return nullptr;
}

HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
    return FindWindowExA(nullptr, nullptr, className, windowName);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> tops;
    {
        std::lock_guard lk(WmLock());
        tops = T().topLevels;
    }
    // Works on a copy, so the callback may create or destroy windows. Those destroyed meanwhile
    // are skipped, and new ones are not visited.
    for (HWND h : tops)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> all;
    CollectTree(parent, all);
    // Starts at 1 because CollectTree puts the parent itself first. Descendants at all depths are
    // visited, each before its own children.
    for (size_t i = 1; i < all.size(); ++i)
        if (IsWindow(all[i]) && !proc(all[i], lParam)) return FALSE;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    // The table holds only windows of this process, so its own id is the answer for each of them.
    if (processId) *processId = static_cast<DWORD>(::getpid());
    return w->queue->tid;
}

// ---- long values, properties ---------------------------------------------------------------

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    std::lock_guard lk(WmLock());
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
        return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT:
        return reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
    case GWL_STYLE:
        // The LONG cast sign-extends: a style with WS_POPUP, 0x80000000, comes back negative, as a
        // 32-bit LONG would.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    default:
        // An index from 0 up is a byte offset into the extra bytes. The full pointer size is tried
        // first, then a LONG. With 8-byte pointers, 4-byte LONGs and 12 extra bytes, offset 0
        // reads 8 bytes and offset 8 reads 4. memcpy allows unaligned offsets.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
            LONG v;
            std::memcpy(&v, w->extra.data() + index, sizeof v);
            return v;
        }
        SetLastError(1413); // ERROR_INVALID_INDEX
        return 0;
    }
}

// Plain values are swapped under the lock on whatever thread calls. Style changes leave the switch
// instead, because they touch the face and send a message and so must run on the owner's thread.
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old;
    DWORD oldStyle, newStyle;
    {
        std::lock_guard lk(WmLock());
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            // CallProc reads this for each message, so the new procedure takes effect with the
            // next one. The old pointer is returned so that the new procedure can chain to it
            // through CallWindowProcA.
            w->proc = reinterpret_cast<WNDPROC>(value);
            return old;
        case GWLP_HINSTANCE:
            old = reinterpret_cast<LONG_PTR>(w->inst);
            w->inst = reinterpret_cast<HINSTANCE>(value);
            return old;
        case GWLP_HWNDPARENT:
            old = reinterpret_cast<LONG_PTR>(w->owner);
            if (!(w->style & WS_CHILD)) w->owner = reinterpret_cast<HWND>(value);
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            return old;
        case GWLP_ID:
            old = w->id;
            w->id = value;
            return old;
        case GWL_STYLE:
        case GWL_EXSTYLE:
            break;
        default:
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                std::memcpy(&old, w->extra.data() + index, sizeof old);
                std::memcpy(w->extra.data() + index, &value, sizeof value);
                return old;
            }
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
                // Only the low 32 bits are written when a full pointer does not fit, so the bytes
                // after them are untouched.
                LONG o, v = static_cast<LONG>(value);
                std::memcpy(&o, w->extra.data() + index, sizeof o);
                std::memcpy(w->extra.data() + index, &v, sizeof v);
                return o;
            }
            SetLastError(1413);
            return 0;
        }
        if (index == GWL_STYLE) {
            oldStyle = w->style;
            newStyle = static_cast<DWORD>(value);
        } else {
            oldStyle = w->exStyle;
            newStyle = static_cast<DWORD>(value);
        }
    }
    if (!OnOwnerThread(w)) {
        // The forwarded call runs this function from the top, so it reads the old style afresh on
        // the owner's thread.
        return RunOnOwner(hwnd, [=] { return SetWindowLongPtrA(hwnd, index, value); });
    }
    {
        std::lock_guard lk(WmLock());
        if (index == GWL_STYLE)
            w->style = newStyle;
        else
            w->exStyle = newStyle;
    }
    if (HasFaceThread(w)) {
        SyncFaceFlags(w);
        if (index == GWL_STYLE) {
            // XOR leaves the bits that differ, so the face is enabled, disabled, shown or hidden
            // only when the matching bit really changed.
            if ((oldStyle ^ newStyle) & WS_DISABLED) w->face->setEnabled(!(newStyle & WS_DISABLED));
            if ((oldStyle ^ newStyle) & WS_VISIBLE)
                w->face->setVisible((newStyle & WS_VISIBLE) != 0);
        }
    }
    SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), 0);
    return static_cast<LONG_PTR>(static_cast<LONG>(oldStyle));
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    auto w = GetWin(hwnd);
    if (!w || !name) return FALSE;
    std::lock_guard lk(WmLock());
    // An atom is stored under its decimal text, 0xC000 as "49152". GetPropA and RemovePropA must
    // build the key in the same way or they will not find the entry.
    w->props[IsAtom(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name))
                          : std::string(name)] = data;
    return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
    auto w = GetWin(hwnd);
    if (!w || !name) return nullptr;
    std::lock_guard lk(WmLock());
    auto it = w->props.find(IsAtom(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name))
                                         : std::string(name));
    return it == w->props.end() ? nullptr : it->second;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
    auto w = GetWin(hwnd);
    if (!w || !name) return nullptr;
    std::lock_guard lk(WmLock());
    auto key =
        IsAtom(name) ? std::to_string(reinterpret_cast<std::uintptr_t>(name)) : std::string(name);
    auto it = w->props.find(key);
    if (it == w->props.end()) return nullptr;
    // The entry goes but the data stays the caller's concern: properties are only stored here, not
    // freed.
    HANDLE h = it->second;
    w->props.erase(it);
    return h;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard lk(WmLock());
    auto& m = T().registeredMessages;
    auto key = Lower(name);
    auto it = m.find(key);
    if (it != m.end()) return it->second;
    // The id comes from the number of names so far: the first gets 0xC000, the second 0xC001. This
    // works only as long as entries are not removed, since a smaller map would hand out an id
    // twice.
    UINT id = 0xC000 + static_cast<UINT>(m.size());
    m[key] = id;
    return id;
}

// ---- painting requests ---------------------------------------------------------------------

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    // A QPointer turns null when the widget is deleted, so the queued call below can tell that the
    // face has gone in the meantime.
    QPointer<QWidget> face = w->face;
    if (!face) return TRUE;
    QRect qr =
        rect ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
             : QRect();
    auto apply = [face, qr] {
        if (!face) return;
        // A null QRect, used when no rectangle was given, means the whole face.
        if (qr.isNull())
            face->update();
        else
            face->update(qr);
    };
    // Widgets may be touched only on the UI thread, so other threads queue the update and return
    // without waiting for it.
    if (plat::IsUiThread())
        apply();
    else
        QMetaObject::invokeMethod(face.data(), apply, Qt::QueuedConnection);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
    return IsWindow(hwnd);
}

BOOL UpdateWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return FALSE;
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [=] { return static_cast<LRESULT>(UpdateWindow(hwnd)); }));
    // repaint() paints before it returns, whereas update() in InvalidateRect waits for the event
    // loop.
    if (HasFaceThread(w) && w->face->isVisible()) w->face->repaint();
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    if (!hwnd) return FALSE;
    // Invalidation comes before the update, so RDW_INVALIDATE with RDW_UPDATENOW marks the area
    // first and then paints at once.
    if (flags & (RDW_INVALIDATE | RDW_ERASE | RDW_FRAME))
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) != 0);
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) UpdateWindow(hwnd);
    return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL) {
    auto w = GetWin(hwnd);
    // The call is not forwarded to the owner, so from another thread nothing is flashed; the
    // result only says whether the window exists.
    if (w && HasFaceThread(w) && OnOwnerThread(w)) QApplication::alert(w->face);
    return w ? TRUE : FALSE;
}

// ---- input state ---------------------------------------------------------------------------

namespace plat::ui {
thread_local bool t_keyDown[256];
void NoteKeyState(int vk, bool down) {
    // The range check lets callers pass whatever code they have: 0, negative values and anything
    // from 256 up are ignored.
    if (vk > 0 && vk < 256) t_keyDown[vk] = down;
}
} // namespace plat::ui

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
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
    // Combines both sources: a key counts as down if either Qt or NoteKeyState says so.
    if (vk > 0 && vk < 256 && plat::ui::t_keyDown[vk]) down = true;
    return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int vk) {
    // Gives the same answer as GetKeyState, so the two cannot disagree within one thread.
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
        QSize s(1024, 768);
        if (QGuiApplication::instance())
            if (QScreen* sc = QGuiApplication::primaryScreen()) s = sc->geometry().size();
        // Width and height indexes share one branch; this picks the side, so SM_CXFULLSCREEN on a
        // 1920 by 1080 screen gives 1920.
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
        // An unknown index gives 0, which a caller cannot tell from a real size of 0.
        return 0;
    }
}

// ---- default procedure --------------------------------------------------------------------

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    // Calls the given procedure directly instead of the window's current one, so a replacement
    // procedure can pass a message to its predecessor without ending up in itself.
    return proc(hwnd, msg, wParam, lParam);
}

// Handles what a window procedure passes on, and everything for a window without one. Text, icons
// and fonts are kept here, so a procedure that swallows those messages must keep them itself.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    switch (msg) {
    case WM_NCCREATE:
        // Needed for creation: 0 would make CreateWindowExA destroy the window again.
        return TRUE;
    case WM_SETTEXT: {
        const char* s = reinterpret_cast<const char*>(lParam);
        std::string text = s ? s : "";
        {
            std::lock_guard lk(WmLock());
            w->text = text;
        }
        // Done after the lock is released, with the local copy, so the face can call back into the
        // window functions.
        if (HasFaceThread(w)) FaceTextChanged(w->face, text);
        return TRUE;
    }
    case WM_GETTEXT: {
        char* buf = reinterpret_cast<char*>(lParam);
        int max = static_cast<int>(wParam);
        if (!buf || max <= 0) return 0;
        std::lock_guard lk(WmLock());
        int n = std::min<int>(static_cast<int>(w->text.size()), max - 1);
        std::memcpy(buf, w->text.data(), static_cast<size_t>(n));
        buf[n] = 0;
        return n;
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard lk(WmLock());
        return static_cast<LRESULT>(w->text.size());
    }
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits are masked off before comparing: 0xF012 is treated as 0xF010, SC_MOVE.
        switch (wParam & 0xFFF0) {
        case SC_CLOSE:
            // Sent as WM_CLOSE rather than destroying directly, so the window's procedure can ask
            // the user or refuse.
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
            StartMoveLoop(hwnd, pt);
            break;
        }
        default:
            break;
        }
        return 0;
    case WM_NCHITTEST: {
        RECT r;
        GetWindowRect(hwnd, &r);
        // lParam holds screen coordinates, matching GetWindowRect. The macros read signed values,
        // so points left of or above the primary screen stay negative.
        int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        return (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) StartMoveLoop(hwnd, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION && (w->style & WS_MAXIMIZEBOX))
            ShowWindow(hwnd, IsZoomed(hwnd) ? SW_RESTORE : SW_MAXIMIZE);
        return 0;
    case WM_SETCURSOR:
        // The parent decides first. If its procedure also ends up here, the question climbs on
        // until some window answers TRUE or the top-level one is reached.
        if ((w->style & WS_CHILD) && w->parent &&
            SendMessageA(w->parent, WM_SETCURSOR, wParam, lParam))
            return TRUE;
        return FALSE;
    case WM_MOUSEACTIVATE:
        return 1; // MA_ACTIVATE
    case WM_CONTEXTMENU:
    case WM_MOUSEWHEEL:
        // Passed up from child to parent until a procedure handles it; at a top-level window it
        // ends with 0.
        if ((w->style & WS_CHILD) && w->parent) return SendMessageA(w->parent, msg, wParam, lParam);
        return 0;
    case WM_ERASEBKGND: {
        HBRUSH b = w->cls->wc.hbrBackground;
        // The answer 0 means that nothing was erased, either for lack of a class brush or of a
        // device context in wParam.
        if (!b || !wParam) return 0;
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, b);
        return 1;
    }
    case WM_SETICON: {
        // Icons live among the window's properties under these names, where WM_GETICON looks for
        // them. The previous icon is returned to the sender.
        const char* key = wParam == ICON_BIG ? "plat.icon.big" : "plat.icon.small";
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
        // lParam says whether to redraw now; a sender that sets many fonts can pass 0 and repaint
        // once at the end.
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
        // Edits and list boxes get the window colour and a matching brush; the other controls get
        // the button face colour and a hollow brush.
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
        // Sent to the root, so Alt+F4 closes the whole window even when a control inside it has
        // the focus.
        if (wParam == VK_F4) SendMessageA(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default:
        return 0;
    }
}

// ---- keyboard translation -----------------------------------------------------------------

namespace plat::ui {
// Joins a key press to its text: the key message carries only the key code, so the bytes wait here
// until that message is translated.
struct PendingChars {
    HWND hwnd;
    WPARAM vk;
    std::string bytes;
};
thread_local std::deque<PendingChars> t_pendingChars;
void NoteKeyText(HWND hwnd, WPARAM vk, const std::string& bytes) {
    // Drops the oldest entry once more than 64 wait, so text of key messages that nobody
    // translates cannot pile up.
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
        // Window and key code must both match. Entries passed over on the way are removed, so text
        // of an earlier press cannot turn up after a later key.
        if (p.hwnd != msg->hwnd || p.vk != msg->wParam) continue;
        // A key pressed with Alt arrives as WM_SYSKEYDOWN and yields WM_SYSCHAR, which keeps it
        // apart from typed text.
        UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        for (unsigned char c : p.bytes)
            PostMessageA(msg->hwnd, charMsg, c, msg->lParam);
        // TRUE only if at least one character message was posted; a key noted with no text, such
        // as an arrow key, gives FALSE.
        return !p.bytes.empty();
    }
    return FALSE;
}

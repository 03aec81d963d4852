// The window table, window classes, and the creation and destruction of windows.
#include "platform/src/ui/window_table.h"

#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_face.h"
#include "platform/src/ui/window_order.h"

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

// The table is created on first use and never deleted, so code that runs during static destruction
// can still reach it. Callers hold WmLock() while they use it.
Table& T() {
    static auto* t = new Table;
    return *t;
}

// Null gives an empty string. The cast to unsigned char matters because std::tolower is undefined
// for negative values, which a plain char above 127 may have.
std::string Lower(const char* s) {
    std::string r = s ? s : "";
    for (auto& c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// A pointer value below 0x10000 carries a number, not an address, and must not be dereferenced.
// Null passes this test too, as atom 0.
bool IsAtom(LPCSTR s) {
    return reinterpret_cast<std::uintptr_t>(s) < 0x10000;
}

// An atom is first turned into its lower-case key, then both kinds of argument share one lookup. A
// null name counts as atom 0 and finds nothing, since atoms are handed out from 0xC000. The
// returned pointer keeps the class alive after the lock is released.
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

bool IsTopLevel(const Window& w) {
    return !(w.style & WS_CHILD);
}

// Windows below hwnd in the tree, parents before children.
void CollectTree(HWND hwnd, std::vector<HWND>& out) {
    // The starting window goes in first, before the lookup, so the result holds at least hwnd
    // itself even when it has no table entry.
    out.push_back(hwnd);
    auto w = GetWin(hwnd);
    if (!w) return;
    std::vector<HWND> kids;
    {
        // The child list is copied so that the recursion walks a private vector and is not upset
        // when the real list changes.
        std::lock_guard lk(WmLock());
        kids = w->children;
    }
    for (HWND c : kids)
        CollectTree(c, out);
}

// The caller holds WmLock(). With A and B topmost and C not, the list is A, B, C; placing an
// ordinary D skips A and B and gives A, B, D, C, while a topmost D goes to the front.
void PlaceTopLevel(HWND hwnd, bool topmost) {
    auto& v = T().topLevels;
    // Removing the handle first turns a repeated call into a move, so a window is never listed
    // twice.
    std::erase(v, hwnd);
    auto pos = v.begin();
    if (!topmost) {
        while (pos != v.end()) {
            auto w = T().wins.count(*pos) ? T().wins[*pos] : nullptr;
            if (!w || !(w->exStyle & WS_EX_TOPMOST)) break;
            ++pos;
        }
    }
    v.insert(pos, hwnd);
}

bool OnOwnerThread(const std::shared_ptr<Window>& w) {
    return w->queue == CurrentQueue();
}

// This looks at the window's face and at its queue, not at the calling thread.
bool HasFaceThread(const std::shared_ptr<Window>& w) {
    return w->face && w->queue->isUi;
}

// Applies a geometry the model has to the face without echo.
void ApplyGeometry(const std::shared_ptr<Window>& w) {
    if (!HasFaceThread(w)) return;
    SyncFaceGeometry(w);
}

// The rectangle is read under the lock and the messages go out after it is released, so handlers
// may call back into the window functions. A rectangle of {80, 60, 560, 420} gives WM_SIZE with
// 480 by 360, then WM_MOVE with 80, 60.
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

void QueryMinMax(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w || !IsTopLevel(*w)) return;
    // The structure is filled before sending, so a window that ignores the message keeps these
    // defaults. Of the answer, the minimum track size alone is used afterwards.
    MINMAXINFO mmi{};
    mmi.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mmi.ptMaxTrackSize = mmi.ptMaxSize;
    mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMIN), GetSystemMetrics(SM_CYMIN)};
    SendMessageA(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The minimum reaches the face only for windows with a sizing frame. Negative answers are
    // raised to 0, as Qt does not accept negative minimum sizes.
    if (HasFaceThread(w) && (w->style & WS_THICKFRAME)) {
        w->face->setMinimumSize(std::max<int>(0, mmi.ptMinTrackSize.x),
                                std::max<int>(0, mmi.ptMinTrackSize.y));
    }
}

// The new focus is stored before any message is sent, so handlers already see it, and a call for
// the window that has the focus ends at once. Going from A to B, A gets WM_KILLFOCUS naming B,
// then B gets WM_SETFOCUS naming A.
void SetFocusInternal(const std::shared_ptr<ThreadQueue>& q, HWND to, bool fromFace) {
    HWND old = q->focus;
    if (old == to) return;
    q->focus = to;
    if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
    // The WM_KILLFOCUS handler may itself have moved the focus. In that case the nested call has
    // done the work and this one must not send a stale WM_SETFOCUS; the same test is repeated
    // before the face is touched.
    if (to && q->focus == to) {
        HWND root = GetAncestor(to, GA_ROOT);
        if (root) q->active = root;
        SendMessageA(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
        if (!fromFace) {
            auto w = GetWin(to);
            if (w && HasFaceThread(w) && q->focus == to) w->face->setFocus(Qt::OtherFocusReason);
        }
    }
}

// The mutex is recursive because functions that hold it call others that take it again, as
// UnregisterClassA does with ClassByName.
std::recursive_mutex& WmLock() {
    static auto* m = new std::recursive_mutex;
    return *m;
}

// The shared pointer keeps the Window object alive even if DestroyWindow removes its entry
// meanwhile. After sending a message, callers therefore need IsWindow to learn whether the window
// still exists.
std::shared_ptr<Window> GetWin(HWND hwnd) {
    std::lock_guard lk(WmLock());
    auto it = T().wins.find(hwnd);
    return it == T().wins.end() ? nullptr : it->second;
}

bool InDestruction(HWND hwnd) {
    std::lock_guard lk(WmLock());
    auto it = T().wins.find(hwnd);
    return it != T().wins.end() && it->second->destroying;
}

std::shared_ptr<WndClass> FindClass(const std::string& name) {
    return ClassByName(name.c_str());
}

void RegisterSystemClass(const char* name, WNDPROC proc, UINT style, int wndExtra,
                         FaceFactory face) {
    auto c = std::make_shared<WndClass>();
    c->name = name;
    c->wc.cbSize = sizeof(WNDCLASSEXA);
    // The global flag lets RegisterClassExA replace this class with a program's own class of the
    // same name.
    c->wc.style = style | CS_GLOBALCLASS;
    c->wc.lpfnWndProc = proc;
    c->wc.cbWndExtra = wndExtra;
    c->face = face;
    std::lock_guard lk(WmLock());
    T().classes[Lower(name)] = c;
}

// The procedure is read under the lock but called without it. A handle that has left the table
// yields 0, which DestroyWindow relies on when a handler removes part of the tree early.
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc;
    {
        std::lock_guard lk(WmLock());
        auto it = T().wins.find(hwnd);
        if (it == T().wins.end()) return 0;
        proc = it->second->proc;
    }
    ++g_procDepth;
    // The pump-wait flag is cleared while the procedure runs and put back afterwards, so nested
    // calls each restore the value they found.
    bool old = g_inPumpWait;
    g_inPumpWait = false;
    LRESULT r = proc ? proc(hwnd, msg, wParam, lParam) : DefWindowProcA(hwnd, msg, wParam, lParam);
    g_inPumpWait = old;
    --g_procDepth;
    return r;
}

// Child rectangles are relative to the parent, so each ancestor's origin is added up to and
// including the top-level window. A child at {10, 20, 110, 70} in a window placed at 80, 60 gives
// {90, 80, 190, 130}.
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
    // A name is taken only if its class lacks CS_GLOBALCLASS. Windows made from a replaced class
    // keep it through their own pointer.
    if (it != t.classes.end() && !(it->second->wc.style & CS_GLOBALCLASS)) {
        SetLastError(1410); // ERROR_CLASS_ALREADY_EXISTS
        return 0;
    }
    auto c = std::make_shared<WndClass>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // These pointers belong to the caller and may not outlive the call. The class name has been
    // copied into c->name; the menu name is dropped.
    c->wc.lpszClassName = nullptr;
    c->wc.lpszMenuName = nullptr;
    t.classes[key] = c;
    ATOM a = t.nextAtom++;
    // The atom maps to the name and not to the class object, so it resolves to whichever class
    // holds that name at lookup time.
    t.atoms[a] = key;
    return a;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
    if (!wc) return 0;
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
    // Global classes that bring their own face factory cannot be unregistered.
    if (!c || (c->wc.style & CS_GLOBALCLASS && c->face)) return FALSE;
    // Windows are matched by class object, so those still using a replaced class of the same name
    // do not block the removal.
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
    // A null wc makes the call a plain test for existence.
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
        // The stored name pointer was cleared at registration, so the caller gets back its own
        // argument, which may be an atom.
        wc->lpszClassName = className;
    }
    return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buf, int max) {
    auto w = GetWin(hwnd);
    if (!w || !buf || max <= 0) return 0;
    // One byte is kept for the terminator: a six-letter name with max 4 copies three letters and
    // returns 3.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), max - 1);
    std::memcpy(buf, w->cls->name.data(), static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}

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
    // The built-in classes must be registered before the lookup, or their names would not be
    // found.
    RegisterBasicControls();
    RegisterDialogClass();
    auto cls = ClassByName(className);
    if (!cls) {
        SetLastError(1407); // ERROR_CANNOT_FIND_WND_CLASS
        return nullptr;
    }
    // HWND_MESSAGE is a marker, not a window in the table, so it is cleared before the parent
    // lookup. Such a window gets no z-order entry and no face.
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
    if ((style & WS_CHILD) && !pw) {
        SetLastError(1406); // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    auto q = CurrentQueue();
    auto w = std::make_shared<Window>();
    w->cls = cls;
    w->queue = q;
    w->style = style;
    // A window that is neither child nor popup is an overlapped one and gets a caption. The
    // CREATESTRUCTA below still carries the style as passed in.
    if (!(style & WS_CHILD) && (style & WS_POPUP) == 0) w->style |= WS_CLIPSIBLINGS | WS_CAPTION;
    w->exStyle = exStyle;
    w->proc = cls->wc.lpfnWndProc;
    w->inst = inst;
    w->extra.assign(static_cast<size_t>(std::max(0, cls->wc.cbWndExtra)), 0);
    if (windowName && !IsAtom(windowName)) w->text = windowName;
    // For a child the menu argument is its control id. Otherwise a given parent becomes the owner,
    // and GetAncestor raises it to its top-level window.
    if (style & WS_CHILD) {
        w->parent = parent;
        w->id = reinterpret_cast<LONG_PTR>(menu);
    } else if (pw) {
        w->owner = GetAncestor(parent, GA_ROOT);
    }
    // Default positions step by 24 pixels and repeat after eight windows: 80, 60, then 104, 84, up
    // to 248, 228, then 80, 60 again. The y passed in is ignored here.
    if (x == CW_USEDEFAULT) {
        static int cascade = 0;
        x = 80 + (cascade % 8) * 24;
        y = 60 + (cascade % 8) * 24;
        ++cascade;
    }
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
        // The entry must exist before the first message, since procedures are found through the
        // table by handle.
        t.wins[hwnd] = w;
        if (w->parent)
            pw->children.push_back(hwnd);
        else if (!messageOnly)
            PlaceTopLevel(hwnd, (exStyle & WS_EX_TOPMOST) != 0);
    }
    if (t_createHook) {
        // The hook is moved out and cleared before it runs, so it fires once and windows created
        // inside it do not trigger it again. It runs before WM_NCCREATE.
        auto hook = std::move(t_createHook);
        t_createHook = nullptr;
        hook(hwnd);
    }
    // The face, hidden until the window shows.
    if (q->isUi && !messageOnly) {
        // Only a child's face is nested in another face; an owned window gets a null parent here.
        QWidget* parentFace = w->parent && pw->face ? pw->face.data() : nullptr;
        QWidget* face =
            cls->face ? cls->face(hwnd, parentFace) : CreateDefaultFace(hwnd, parentFace);
        if (face) {
            face->setProperty("plat_hwnd",
                              QVariant::fromValue<qulonglong>(reinterpret_cast<qulonglong>(hwnd)));
            w->face = face;
            SyncFaceFlags(w);
            SyncFaceGeometry(w);
            if (!w->text.empty()) FaceTextChanged(face, w->text);
        }
    }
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
    QueryMinMax(hwnd);
    if (!SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    // A handler may have destroyed the window while its message was being handled, so its
    // existence is checked again after each creation message.
    if (!IsWindow(hwnd)) return nullptr;
    if (SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(hwnd);
        SetLastError(1400);
        return nullptr;
    }
    if (!IsWindow(hwnd)) return nullptr;
    w->created = true;
    SendSizeMove(hwnd, true, true);
    if (w->parent && !(exStyle & WS_EX_NOPARENTNOTIFY))
        SendMessageA(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, w->id),
                     reinterpret_cast<LPARAM>(hwnd));
    if (IsWindow(hwnd) && (style & WS_VISIBLE)) {
        {
            std::lock_guard lk(WmLock());
            // The visible bit is taken off first so that ShowWindow starts from a hidden window.
            w->style &= ~WS_VISIBLE;
        }
        ShowWindow(hwnd, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Destruction runs on the thread that owns the window; a call from elsewhere is handed over
    // and its result returned.
    if (!OnOwnerThread(w))
        return static_cast<BOOL>(
            RunOnOwner(hwnd, [hwnd] { return static_cast<LRESULT>(DestroyWindow(hwnd)); }));
    {
        std::lock_guard lk(WmLock());
        // Test and set happen under one lock, so a second call, for example from a WM_DESTROY
        // handler, returns TRUE without repeating the work.
        if (w->destroying) return TRUE;
        w->destroying = true;
    }
    // Owned windows go first.
    std::vector<HWND> owned;
    {
        // The handles are gathered first because each nested DestroyWindow erases entries from the
        // map being walked.
        std::lock_guard lk(WmLock());
        for (auto& [h, o] : T().wins)
            if (o->owner == hwnd && !o->destroying) owned.push_back(h);
    }
    for (HWND o : owned)
        DestroyWindow(o);

    auto q = w->queue;
    if (w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY) && IsWindow(w->parent))
        SendMessageA(w->parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_DESTROY, w->id),
                     reinterpret_cast<LPARAM>(hwnd));
    if (w->style & WS_VISIBLE) {
        {
            std::lock_guard lk(WmLock());
            w->style &= ~WS_VISIBLE;
        }
        if (HasFaceThread(w)) w->face->hide();
    }
    std::vector<HWND> tree;
    CollectTree(hwnd, tree);
    // Focus, capture and activation are dropped without messages before WM_DESTROY, so the queue
    // no longer points at windows of this tree.
    for (HWND h : tree) {
        if (q->focus == h) q->focus = nullptr;
        if (q->capture == h) q->capture = nullptr;
        if (q->active == h) q->active = nullptr;
    }
    // WM_DESTROY parents first, WM_NCDESTROY children first.
    for (HWND h : tree) {
        auto x = GetWin(h);
        if (x) {
            std::lock_guard lk(WmLock());
            // Descendants are marked as well, so a handler that destroys its own children finds
            // them already in destruction.
            x->destroying = true;
        }
        CallProc(h, WM_DESTROY, 0, 0);
    }
    // For a parent P with children A and B, WM_DESTROY goes to P, A, B and WM_NCDESTROY to B, A,
    // P. The entries stay until both passes are over, because CallProc needs them.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        CallProc(*it, WM_NCDESTROY, 0, 0);
    QWidget* face = nullptr;
    {
        std::lock_guard lk(WmLock());
        auto& t = T();
        for (HWND h : tree) {
            auto x = t.wins.count(h) ? t.wins[h] : nullptr;
            if (x && x->face) x->face->setProperty("plat_hwnd", QVariant());
            t.wins.erase(h);
            std::erase(t.topLevels, h);
        }
        // Only the root of the tree has a parent that survives, so one child list needs
        // correcting.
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
    // Only the root's face is retired here; the faces of its children were created with their
    // parent's face as parent.
    if (face) RetireFace(face);
    if (!(w->style & WS_CHILD) && w->queue->isUi) ArrangeWindowOrder();
    return TRUE;
}

// The desktop handle counts as a window although GetWin finds no entry for it. A window being
// destroyed still counts until its entry is erased.
BOOL IsWindow(HWND hwnd) {
    if (hwnd == kDesktop) return TRUE;
    std::lock_guard lk(WmLock());
    return T().wins.count(hwnd) ? TRUE : FALSE;
}

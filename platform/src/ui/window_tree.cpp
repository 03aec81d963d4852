// The window tree (parents, owners, children, finding and enumerating windows), window
// long values and properties, and registered messages.
#include "platform/src/ui/window_table.h"

#include "plat/ui/gdi.h"

#include <algorithm>
#include <cstring>

using namespace plat::ui;

// ---- tree --------------------------------------------------------------------------------

HWND GetParent(HWND hwnd) {
    auto w = GetWin(hwnd);
    if (!w) return nullptr;
    // A child answers with its parent and any other window with its owner, so a non-null result
    // does not prove that the window is a child.
    return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// The table is changed first under the lock and the Qt face follows once the lock is released. The
// result is the previous parent, null when the window had none.
HWND SetParent(HWND child, HWND newParent) {
    auto w = GetWin(child);
    if (!w) return nullptr;
    HWND old;
    {
        std::lock_guard lk(WmLock());
        old = w->parent;
        // The old parent is looked up again by handle, since it may already have left the table.
        if (old) {
            auto pit = T().wins.find(old);
            if (pit != T().wins.end()) std::erase(pit->second->children, child);
        }
        // The handle leaves both kinds of sibling list before it enters one, so it cannot be
        // listed twice. Setting the same parent again therefore moves the window to the end:
        // children {A, B} become {B, A}.
        std::erase(T().topLevels, child);
        auto np = newParent ? GetWin(newParent) : nullptr;
        // A new parent handle that GetWin does not know takes the same path as null, and the
        // window becomes a top-level one.
        if (np) {
            w->parent = newParent;
            np->children.push_back(child);
            w->style |= WS_CHILD;
            w->style &= ~WS_POPUP;
        } else {
            w->parent = nullptr;
            w->style &= ~WS_CHILD;
            PlaceTopLevel(child, (w->exStyle & WS_EX_TOPMOST) != 0);
        }
    }
    if (HasFaceThread(w)) {
        auto np = newParent ? GetWin(newParent) : nullptr;
        // Qt hides a widget when its parent changes, so the visibility has to be read before
        // setParent and restored by show() at the end.
        bool vis = w->face->isVisible();
        w->face->setParent(np && np->face ? np->face.data() : nullptr);
        // setParent also resets the widget's window flags and moves it to (0,0), so flags and
        // geometry are applied again from the model.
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
    // This is a single step that does not climb: a window without WS_CHILD has the desktop as its
    // parent here, and its owner is not reported.
    if (flags == GA_PARENT) return (w->style & WS_CHILD) ? w->parent : kDesktop;
    HWND cur = hwnd;
    // Climbs through the parents first and crosses to an owner only for GA_ROOTOWNER. For a button
    // in a dialog that a frame owns, GA_ROOT stops at the dialog, while GA_ROOTOWNER goes on to
    // the frame and stops there because it has no owner.
    for (;;) {
        auto it = T().wins.find(cur);
        if (it == T().wins.end()) break;
        if ((it->second->style & WS_CHILD) && it->second->parent) {
            cur = it->second->parent;
            continue;
        }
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
    // Siblings are the parent's children for a WS_CHILD window and the top-level list for all
    // others. Both run from the top of the z-order downwards, so GW_HWNDNEXT means the window
    // below.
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
        // The end checks come before the pointer arithmetic, also for a handle missing from its
        // list. With siblings {A, B, C}, next of A is B and next of C is null.
        return (pos == sib->end() || pos + 1 == sib->end()) ? nullptr : *(pos + 1);
    case GW_HWNDPREV:
        return (pos == sib->end() || pos == sib->begin()) ? nullptr : *(pos - 1);
    default:
        return nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    // Null and the desktop handle both ask for the first top-level window, as the desktop's
    // children are kept in topLevels.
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
    // Looks at direct children only, from the top of the z-order, so the first one wins when
    // several share an id.
    for (HWND c : w->children) {
        auto it = T().wins.find(c);
        // The id is stored as a LONG_PTR and narrowed to int for the comparison, so one stored as
        // 0xFFFFFFFF is found by -1.
        if (it != T().wins.end() && static_cast<int>(it->second->id) == id) return c;
    }
    SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    auto w = GetWin(hwnd);
    // Zero stands for an unknown handle and for a window that is not a child, and it is also what
    // a child whose id is 0 returns.
    if (!w || !(w->style & WS_CHILD)) return 0;
    return static_cast<int>(w->id);
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    auto w = GetWin(parent);
    if (!w) return nullptr;
    RECT pr;
    GetClientRect(parent, &pr);
    // The point is in client coordinates of the parent. Outside the client area the answer is
    // null, while inside it with no child hit the answer is the parent itself; WindowFromPoint
    // relies on that difference.
    if (pt.x < pr.left || pt.y < pr.top || pt.x >= pr.right || pt.y >= pr.bottom) return nullptr;
    std::lock_guard lk(WmLock());
    for (HWND c : w->children) {
        auto cw = T().wins[c];
        const RECT& r = cw->rect;
        // Child rectangles are in the parent's client coordinates, so no conversion is needed.
        // Right and bottom are exclusive: a child from 10 to 20 takes 10 through 19, and adjoining
        // children do not share a pixel.
        if (pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom) return c;
    }
    return parent;
}

HWND WindowFromPoint(POINT pt) {
    std::vector<HWND> tops;
    {
        std::lock_guard lk(WmLock());
        // Works on a copy, so this function does not hold the lock during the geometry and
        // visibility calls below.
        tops = T().topLevels;
    }
    for (HWND h : tops) {
        if (!IsWindowVisible(h)) continue;
        RECT r;
        GetWindowRect(h, &r);
        if (pt.x < r.left || pt.y < r.top || pt.x >= r.right || pt.y >= r.bottom) continue;
        HWND cur = h;
        // Goes one level deeper each turn. It ends when ChildWindowFromPoint answers null or cur
        // itself, or when the child hit is not visible.
        for (;;) {
            // Converts a fresh copy of the screen point each turn, since each level has its own
            // client origin.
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
    // A class name that is not registered cannot match, so the search ends before looking at a
    // window.
    if (className && !cls) return nullptr;
    // The search starts behind childAfter. With {A, B, C} and childAfter A, A only sets the flag
    // and B is the first one tested; a childAfter that is not in the list yields null.
    bool after = childAfter == nullptr;
    for (HWND h : list) {
        if (!after) {
            after = h == childAfter;
            continue;
        }
        // The list is a copy, so a window may have gone since it was taken.
        auto w = GetWin(h);
        if (!w) continue;
        std::lock_guard lk(WmLock());
        // Classes are compared by object identity and titles by their whole text, case included. A
        // null argument leaves its criterion out.
        if (cls && w->cls != cls) continue;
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
        // The callback runs over a copy without this function's lock, so it may create or destroy
        // windows. The IsWindow test skips those destroyed meanwhile, and a zero answer ends the
        // walk with FALSE.
        tops = T().topLevels;
    }
    for (HWND h : tops)
        if (IsWindow(h) && !proc(h, lParam)) return FALSE;
    return TRUE;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
    std::vector<HWND> all;
    CollectTree(parent, all);
    // Starts at entry 1, leaving out the first handle that CollectTree gathers.
    for (size_t i = 1; i < all.size(); ++i)
        if (IsWindow(all[i]) && !proc(all[i], lParam)) return FALSE;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    auto w = GetWin(hwnd);
    if (!w) return 0;
    // The table holds windows of this process alone, so the process id is its own. The thread id
    // comes from the queue that the window belongs to.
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
        // Going through LONG extends the sign: a style with the top bit set, such as WS_POPUP,
        // comes back negative in a wider LONG_PTR.
        return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_ID:
        return w->id;
    default:
        // Indexes from 0 up are byte offsets into the extra bytes, and the width read depends on
        // what fits. With 12 extra bytes and an 8-byte LONG_PTR, index 4 reads 8 bytes, index 8
        // only a LONG, and index 9 fails.
        if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
            LONG_PTR v;
            // memcpy is used because the offset need not be aligned for the type.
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
        // Plain values are stored and returned here on whichever thread calls. Only the two style
        // indexes leave the switch, because they also change the face and send a message.
        switch (index) {
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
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
            // The width rule is the getter's, so a value is read back from the bytes it was
            // written to. Where only a LONG fits, the value is cut to a LONG.
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w->extra.size()) {
                std::memcpy(&old, w->extra.data() + index, sizeof old);
                std::memcpy(w->extra.data() + index, &value, sizeof value);
                return old;
            }
            if (index >= 0 && static_cast<size_t>(index) + sizeof(LONG) <= w->extra.size()) {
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
    // Nothing has been stored for a style yet, so the whole call can be repeated on the owner
    // thread, which reads the old style afresh.
    if (!OnOwnerThread(w)) {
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
            // The exclusive or picks the bits that changed. Going from 0x10000000 to 0x18000000
            // changes WS_DISABLED alone, so the face is disabled and its visibility is left as it
            // was.
            if ((oldStyle ^ newStyle) & WS_DISABLED) w->face->setEnabled(!(newStyle & WS_DISABLED));
            if ((oldStyle ^ newStyle) & WS_VISIBLE)
                w->face->setVisible((newStyle & WS_VISIBLE) != 0);
        }
    }
    // Sent last, so the handler sees the new style in the table. lParam is 0, so there is no style
    // structure for it to read.
    SendMessageA(hwnd, WM_STYLECHANGED, static_cast<WPARAM>(index), 0);
    return static_cast<LONG_PTR>(static_cast<LONG>(oldStyle));
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
    auto w = GetWin(hwnd);
    if (!w || !name) return FALSE;
    std::lock_guard lk(WmLock());
    // An atom is a small number in place of a pointer and must not be read as text, so its decimal
    // digits become the key. Setting a name again replaces the old handle.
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
    // Null means either no such property or one stored as null.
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
    HANDLE h = it->second;
    // Only the entry goes; the handle is returned and what it refers to is left to the caller.
    w->props.erase(it);
    return h;
}

UINT RegisterWindowMessageA(LPCSTR name) {
    if (!name || !*name) return 0;
    std::lock_guard lk(WmLock());
    auto& m = T().registeredMessages;
    // The lower-case key makes names that differ only in case share one id.
    auto key = Lower(name);
    auto it = m.find(key);
    if (it != m.end()) return it->second;
    // The id comes from the size of the map: an empty one gives 0xC000, one with two names 0xC002.
    // Entries must therefore not be erased, or a later name would get an id already in use.
    UINT id = 0xC000 + static_cast<UINT>(m.size());
    m[key] = id;
    return id;
}

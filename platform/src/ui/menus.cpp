// Menus and popup menus.
#include "platform/src/ui/gdi_internal.h"

#include "plat/ui/menus.h"

#include <QAction>
#include <QMenu>

#include <cstring>

namespace {

// Keeps the Win32 menu calls on top of menu objects that GetMenuObj looks up by handle. Calls that
// take a command or a position with flags find their item through FindItem and read or change it
// in place. TrackPopupMenu either hands a copy of the tree to the installed responder or builds a
// temporary QMenu from it, then returns the chosen command or posts it to the owner as WM_COMMAND.
// The mutex guards the responder alone, not the menus.
std::mutex g_mu;
std::function<UINT(const std::vector<plat::PopupMenuItem>&)> g_responder;

using plat::ui::GetMenuObj;
using plat::ui::MenuItem;

// The item of a menu by command (searching submenus) or by position.
MenuItem* FindItem(HMENU menu, UINT item, UINT flags, HMENU* owner = nullptr,
                   size_t* index = nullptr) {
    // The returned pointer leads into the items vector, so it must not be used after items are
    // added to or removed from that menu.
    auto m = GetMenuObj(menu);
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return nullptr;
        if (owner) *owner = menu;
        if (index) *index = item;
        return &m->items[item];
    }
    // Depth first in item order, so the first match wins when two items share a command. owner
    // then names the submenu that really holds it, which callers need to insert or erase there.
    for (size_t i = 0; i < m->items.size(); ++i) {
        auto& it = m->items[i];
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            if (owner) *owner = menu;
            if (index) *index = i;
            return &it;
        }
        if (it.sub)
            if (MenuItem* r = FindItem(it.sub, item, flags, owner, index)) return r;
    }
    return nullptr;
}

MenuItem Make(UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    MenuItem it;
    // MF_BYPOSITION tells how to find an item and is not part of its state.
    it.flags = flags & ~(MF_BYPOSITION);
    if (flags & MF_POPUP)
        it.sub = reinterpret_cast<HMENU>(idOrPopup);
    else
        it.id = idOrPopup;
    // For bitmap and owner-drawn items the Win32 text argument is a handle or caller data, not a
    // string to copy.
    if (text && !(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW))) it.text = text;
    return it;
}

std::vector<plat::PopupMenuItem> Snapshot(HMENU menu) {
    std::vector<plat::PopupMenuItem> out;
    auto m = GetMenuObj(menu);
    if (!m) return out;
    for (auto& it : m->items) {
        plat::PopupMenuItem p{static_cast<UINT>(it.id), it.flags, it.text, {}};
        if (it.sub) p.sub = Snapshot(it.sub);
        out.push_back(std::move(p));
    }
    return out;
}

void Fill(QMenu* q, HMENU menu) {
    auto m = GetMenuObj(menu);
    if (!m) return;
    for (auto& it : m->items) {
        if (it.flags & MF_SEPARATOR) {
            q->addSeparator();
            continue;
        }
        QString text = plat::ui::ToQ(it.text);
        // Win32 menu text sets the shortcut off with a tab; the spaces keep it as part of the
        // label.
        text.replace('\t', "    ");
        if (it.sub) {
            QMenu* sub = q->addMenu(text);
            sub->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
            Fill(sub, it.sub);
            continue;
        }
        QAction* a = q->addAction(text);
        // TrackPopupMenu reads the command back from here once exec returns the action.
        a->setData(static_cast<qulonglong>(it.id));
        a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        if (it.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

} // namespace

HMENU CreateMenu() {
    return plat::ui::NewMenu(std::make_shared<plat::ui::MenuObj>());
}
HMENU CreatePopupMenu() {
    auto m = std::make_shared<plat::ui::MenuObj>();
    m->popup = true;
    return plat::ui::NewMenu(m);
}
BOOL DestroyMenu(HMENU menu) {
    return plat::ui::DeleteMenuObj(menu) ? TRUE : FALSE;
}
BOOL IsMenu(HMENU menu) {
    return GetMenuObj(menu) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    auto m = GetMenuObj(menu);
    if (!m) return FALSE;
    m->items.push_back(Make(flags, idOrPopup, text));
    return TRUE;
}
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    HMENU owner = menu;
    size_t index = 0;
    if (position == static_cast<UINT>(-1)) return AppendMenuA(menu, flags, idOrPopup, text);
    // An item that is not found means append: by position 3 in a menu of three items, the new one
    // becomes the fourth.
    if (!FindItem(menu, position, flags, &owner, &index))
        return AppendMenuA(menu, flags, idOrPopup, text);
    auto m = GetMenuObj(owner);
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(index),
                    Make(flags, idOrPopup, text));
    return TRUE;
}
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
    MenuItem* it = FindItem(menu, position, flags);
    if (!it) return FALSE;
    *it = Make(flags, idOrPopup, text);
    return TRUE;
}
// Unlinks the item only; a submenu it held stays alive, unlike in DeleteMenu.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    HMENU owner = nullptr;
    size_t index = 0;
    if (!FindItem(menu, position, flags, &owner, &index)) return FALSE;
    auto m = GetMenuObj(owner);
    m->items.erase(m->items.begin() + static_cast<std::ptrdiff_t>(index));
    return TRUE;
}
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    MenuItem* it = FindItem(menu, position, flags);
    if (!it) return FALSE;
    // Read before RemoveMenu, whose erase makes the item pointer invalid.
    HMENU sub = it->sub;
    BOOL ok = RemoveMenu(menu, position, flags);
    if (ok && sub) DestroyMenu(sub);
    return ok;
}
HMENU GetSubMenu(HMENU menu, int position) {
    auto m = GetMenuObj(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size()) return nullptr;
    return m->items[static_cast<size_t>(position)].sub;
}
int GetMenuItemCount(HMENU menu) {
    auto m = GetMenuObj(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}
UINT GetMenuItemID(HMENU menu, int position) {
    auto m = GetMenuObj(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    auto& it = m->items[static_cast<size_t>(position)];
    if (it.sub) return static_cast<UINT>(-1);
    return (it.flags & MF_SEPARATOR) ? 0 : static_cast<UINT>(it.id);
}
int GetMenuStringA(HMENU menu, UINT item, LPSTR buf, int max, UINT flags) {
    MenuItem* it = FindItem(menu, item, flags);
    if (!it) return 0;
    if (!buf || max <= 0) return static_cast<int>(it->text.size());
    // One byte is kept for the terminator: a text of 4 bytes with max 3 copies 2 bytes and returns
    // 2.
    int n = std::min<int>(static_cast<int>(it->text.size()), max - 1);
    std::memcpy(buf, it->text.data(), static_cast<size_t>(n));
    buf[n] = 0;
    return n;
}
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    MenuItem* it = FindItem(menu, item, flags);
    if (!it) return static_cast<UINT>(-1);
    UINT s = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP);
    // The item count sits above the low byte: an enabled submenu of 3 items gives 0x310, MF_POPUP
    // plus 3 shifted left by 8.
    if (it->sub) s |= static_cast<UINT>(GetMenuItemCount(it->sub)) << 8;
    return s;
}
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
    // check carries both the lookup mode and the new state; without MF_CHECKED the mark is
    // cleared.
    MenuItem* it = FindItem(menu, item, check);
    if (!it) return static_cast<DWORD>(-1);
    DWORD old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
    MenuItem* it = FindItem(menu, item, enable);
    if (!it) return -1;
    BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    // Without TPM_RETURNCMD the choice can reach the caller only as a message, so an owner is
    // required.
    if (!IsMenu(menu) || (!owner && !(flags & TPM_RETURNCMD))) return FALSE;
    std::function<UINT(const std::vector<plat::PopupMenuItem>&)> responder;
    {
        std::lock_guard lk(g_mu);
        // Copied so that it runs without the lock; a responder may then call SetPopupMenuResponder
        // without blocking on g_mu.
        responder = g_responder;
    }
    // 0 stands for nothing chosen, which is also the outcome off the user-interface thread without
    // a responder.
    UINT chosen = 0;
    if (responder) {
        chosen = responder(Snapshot(menu));
    } else if (plat::IsUiThread()) {
        QMenu q;
        Fill(&q, menu);
        if (QAction* a = q.exec(QPoint(x, y))) chosen = static_cast<UINT>(a->data().toULongLong());
    }
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    if (chosen && !(flags & TPM_NONOTIFY))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

namespace plat {
void SetPopupMenuResponder(std::function<UINT(const std::vector<PopupMenuItem>&)> responder) {
    std::lock_guard lk(g_mu);
    g_responder = std::move(responder);
}
} // namespace plat

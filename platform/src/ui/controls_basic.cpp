// The standard controls on Qt widgets: Button, Static, Edit, ComboBox, ListBox, one file each.
// Each has a class procedure (the messages of the control) and a face (the Qt widget). Input
// goes to the Qt widget natively; the face turns its signals into the notifications the
// parent expects (WM_COMMAND with BN_/EN_/CBN_/LBN_ codes). Here: what they share, and their
// registration.
#include "platform/src/ui/controls_basic_internal.h"

#include "plat/ui/control_classes.h"
#include "plat/ui/listview_tab.h"
#include "platform/src/ui/gdi_internal.h"

#include <algorithm>
#include <cstring>

namespace plat::ui::basic {

bool KeyMessage(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return false;
    MSG x{};
    x.hwnd = h;
    x.message = m;
    x.wParam = w;
    x.lParam = l;
    DeliverNativeKey(h, x);
    return true;
}

DWORD StyleOf(HWND h) {
    return static_cast<DWORD>(GetWindowLongPtrA(h, GWL_STYLE));
}

std::string GetText(HWND h) {
    int n = GetWindowTextLengthA(h);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    int got = GetWindowTextA(h, s.data(), n + 1);
    s.resize(static_cast<size_t>(std::max(got, 0)));
    return s;
}

// Byte offsets of the ANSI text at each character of a Qt text (size + 1 entries). The
// program counts in bytes of its code page, and a multi-line text's "\n" as "\r\n".
std::vector<int> ByteOffsets(const QString& s, bool crlf) {
    std::vector<int> at(static_cast<size_t>(s.size()) + 1, 0);
    int bytes = 0;
    for (int i = 0; i < s.size();) {
        int n = s[i].isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
        int b = crlf && s[i] == '\n' ? 2 : static_cast<int>(FromQ(s.mid(i, n)).size());
        for (int k = 0; k < n; ++k)
            at[static_cast<size_t>(i + k)] = bytes;
        bytes += b;
        i += n;
    }
    at.back() = bytes;
    return at;
}
int ByteOf(const QString& s, int charIndex, bool crlf) {
    auto at = ByteOffsets(s, crlf);
    return at[static_cast<size_t>(std::clamp<int>(charIndex, 0, static_cast<int>(s.size())))];
}
// The character at a byte offset (an offset inside a character or past the end rounds to
// the character's start or the end).
int CharOf(const QString& s, int byteOffset, bool crlf) {
    auto at = ByteOffsets(s, crlf);
    if (byteOffset < 0 || byteOffset >= at.back()) return static_cast<int>(s.size());
    auto it = std::upper_bound(at.begin(), at.end(), byteOffset);
    return static_cast<int>(it - at.begin()) - 1;
}

void Notify(HWND h, WORD code) {
    HWND parent = GetParent(h);
    if (parent && IsWindow(parent))
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), code),
                     reinterpret_cast<LPARAM>(h));
}

QString Unprefix(const std::string& text, bool noPrefix) {
    QString s = ToQ(text);
    if (noPrefix) return s;
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == '&' && i + 1 < s.size()) {
            ++i;
        }
        out += s[i];
    }
    return out;
}

QString QtPrefix(const std::string& text) {
    return ToQ(text);
} // Qt buttons use '&' the same way

// Messages common to both lists; cb = combo box numbering, else list box.
LRESULT ListMessage(ListModelFace* f, bool cb, UINT m, WPARAM w, LPARAM l, bool& handled) {
    handled = true;
    const LRESULT err = cb ? CB_ERR : LB_ERR;
    auto idx = static_cast<int>(w);
    auto valid = [&] { return f && idx >= 0 && idx < static_cast<int>(f->items.size()); };
    UINT k = cb ? m : m; // message values differ; map list box ones onto combo ones
    if (!cb) {
        switch (m) {
        case LB_ADDSTRING:
            k = CB_ADDSTRING;
            break;
        case LB_INSERTSTRING:
            k = CB_INSERTSTRING;
            break;
        case LB_DELETESTRING:
            k = CB_DELETESTRING;
            break;
        case LB_RESETCONTENT:
            k = CB_RESETCONTENT;
            break;
        case LB_GETCOUNT:
            k = CB_GETCOUNT;
            break;
        case LB_GETCURSEL:
            k = CB_GETCURSEL;
            break;
        case LB_SETCURSEL:
            k = CB_SETCURSEL;
            break;
        case LB_GETTEXT:
            k = CB_GETLBTEXT;
            break;
        case LB_GETTEXTLEN:
            k = CB_GETLBTEXTLEN;
            break;
        case LB_GETITEMDATA:
            k = CB_GETITEMDATA;
            break;
        case LB_SETITEMDATA:
            k = CB_SETITEMDATA;
            break;
        case LB_FINDSTRING:
            k = CB_FINDSTRING;
            break;
        case LB_FINDSTRINGEXACT:
            k = CB_FINDSTRINGEXACT;
            break;
        default:
            k = 0;
            break;
        }
    }
    if (!f) {
        handled = k != 0;
        return err;
    }
    switch (k) {
    case CB_ADDSTRING:
    case CB_INSERTSTRING: {
        if (!l) return err;
        int cur = f->Cur();
        int at = f->Insert(k == CB_ADDSTRING ? -1
                           : idx < 0         ? static_cast<int>(f->items.size())
                                             : idx,
                           reinterpret_cast<const char*>(l));
        if (cur >= 0 && at <= cur) f->Reselect(cur + 1); // the selection stays on its item
        return at;
    }
    case CB_DELETESTRING: {
        if (!valid()) return err;
        int cur = f->Cur();
        f->items.erase(f->items.begin() + idx);
        f->Rebuild();
        if (cur == idx)
            f->Reselect(-1);
        else if (cur > idx)
            f->Reselect(cur - 1);
        return static_cast<LRESULT>(f->items.size());
    }
    case CB_RESETCONTENT:
        f->items.clear();
        f->Rebuild();
        return 0;
    case CB_GETCOUNT:
        return static_cast<LRESULT>(f->items.size());
    case CB_GETCURSEL:
        return f->Cur();
    case CB_SETCURSEL:
        if (!valid()) {
            f->SetCur(-1);
            return err;
        }
        f->SetCur(idx);
        return idx;
    case CB_GETLBTEXT:
        if (!valid() || !l) return err;
        std::memcpy(reinterpret_cast<char*>(l), f->items[static_cast<size_t>(idx)].text.c_str(),
                    f->items[static_cast<size_t>(idx)].text.size() + 1);
        return static_cast<LRESULT>(f->items[static_cast<size_t>(idx)].text.size());
    case CB_GETLBTEXTLEN:
        return valid() ? static_cast<LRESULT>(f->items[static_cast<size_t>(idx)].text.size()) : err;
    case CB_GETITEMDATA:
        return valid() ? f->items[static_cast<size_t>(idx)].data : err;
    case CB_SETITEMDATA:
        if (!valid()) return err;
        f->items[static_cast<size_t>(idx)].data = l;
        return TRUE;
    case CB_FINDSTRING:
        return l ? f->Find(idx, reinterpret_cast<const char*>(l), false) : err;
    case CB_FINDSTRINGEXACT:
        return l ? f->Find(idx, reinterpret_cast<const char*>(l), true) : err;
    case CB_SELECTSTRING: {
        int i = l ? f->Find(idx, reinterpret_cast<const char*>(l), false) : -1;
        if (i >= 0) f->SetCur(i);
        return i >= 0 ? i : err;
    }
    default:
        handled = false;
        return 0;
    }
}

} // namespace plat::ui::basic

namespace plat::ui {

void RegisterBasicControls() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterButtonControl();
    RegisterStaticControl();
    RegisterEditControl();
    RegisterComboBoxControl();
    RegisterListBoxControl();
    RegisterCommonControls();
    RegisterMoreControls();
}

} // namespace plat::ui

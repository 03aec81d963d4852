// The dialog manager: the dialog class, dialogs from templates, modal loops, keyboard
// navigation, and the routing of keys of native controls through the message queue.
#include "platform/src/ui/controls_internal.h"

#include "plat/ui/dialogs.h"
#include "plat/ui/resfile.h"
#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/window_order.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace plat::ui {

// Builds dialogs from template resources, runs them modally or modelessly, and gives them keyboard
// navigation. Create parses the template, scales its units to pixels, makes the window and its
// controls, then sends WM_INITDIALOG; DefDlgProcA offers each message to the dialog's procedure
// before its own defaults. A record per dialog, kept in a map under g_dlgMu until WM_NCDESTROY,
// carries the result, the owner and the font. EndDialog marks that record as ended, and
// RunModalLoop, which pumps messages through IsDialogMessageA, then stops. Keys for native
// controls are parked as Qt events, posted as messages, and handed back by DeliverNativeKey when
// dispatched.
thread_local std::function<void(HWND)> t_createHook;

namespace {

// The state of one dialog. It is held by shared pointer, so RunModalLoop can still read the result
// after the window is destroyed and the map entry is gone.
struct DlgInfo {
    bool ended = false;
    INT_PTR result = 0;
    HWND owner = nullptr;
    // True only while this dialog is the one that disabled its owner. Whoever enables the owner
    // again, EndDialog or RunModalLoop, clears it, so the owner is not enabled a second time.
    bool disabledOwner = false;
    // Pixel size of the dialog's base units; Create replaces these defaults with values measured
    // from the template's font.
    int baseX = 6, baseY = 13;
    // Owned by the record and deleted at WM_NCDESTROY, since the controls use it until then.
    HFONT font = nullptr;
    std::vector<HBITMAP> bitmaps; // loaded for the template's bitmap controls; go with it
    // Id of the default push button; 0 means there is none.
    WORD defId = 0;
};
std::mutex g_dlgMu;
// Allocated once and never deleted, so a window that goes away while the process exits still finds
// the map.
std::map<HWND, std::shared_ptr<DlgInfo>>& Dlgs() {
    static auto* m = new std::map<HWND, std::shared_ptr<DlgInfo>>;
    return *m;
}
// Returns null for a window without a record: not a dialog, still inside CreateWindowExA, or past
// WM_NCDESTROY. The returned copy keeps the record alive after the lock is released.
std::shared_ptr<DlgInfo> Info(HWND h) {
    std::lock_guard lk(g_dlgMu);
    auto it = Dlgs().find(h);
    return it == Dlgs().end() ? nullptr : it->second;
}
// Carries the dialog procedure from Create to the WM_NCCREATE of the window being made. It is per
// thread, so dialogs created on two threads at once cannot take each other's procedure.
thread_local DLGPROC t_pendingProc = nullptr;

// One control as the template stores it, with position and size in dialog units rather than
// pixels.
struct CtlTemplate {
    DWORD style, exStyle;
    int x, y, cx, cy;
    std::uint32_t id;
    std::string cls, text;
};
struct DlgTemplate {
    DWORD style, exStyle;
    int x, y, cx, cy;
    std::string menu, cls, caption, face;
    int pt, weight, italic, charset;
    std::vector<CtlTemplate> controls;
};

// Reads the template in its stored order. Each read moves the reader forward, so a field must be
// read even when nobody uses it, or all later fields shift. False means the data ended or failed
// on the way, and the partly filled template must not be used.
bool Parse(std::span<const std::uint8_t> d, DlgTemplate& t) {
    plat::res::Reader r(d.data(), d.size());
    t.style = r.U32();
    t.exStyle = r.U32();
    t.x = r.I16();
    t.y = r.I16();
    t.cx = r.I16();
    t.cy = r.I16();
    t.menu = r.Str();
    t.cls = r.Str();
    t.caption = r.Str();
    t.pt = r.U16();
    t.weight = r.U16();
    t.italic = r.U8();
    t.charset = r.U8();
    t.face = r.Str();
    int n = r.U16();
    // Checking ok on each round stops a damaged count, which can be as high as 65535, from adding
    // that many empty controls.
    for (int i = 0; i < n && r.ok; ++i) {
        CtlTemplate c;
        c.style = r.U32();
        c.exStyle = r.U32();
        c.x = r.I16();
        c.y = r.I16();
        c.cx = r.I16();
        c.cy = r.I16();
        c.id = r.U32();
        c.cls = r.Str();
        c.text = r.Str();
        t.controls.push_back(std::move(c));
    }
    return r.ok;
}

// Looks at direct children in window order and returns the first that is visible, enabled and a
// tab stop, or null.
HWND FirstTabStop(HWND dlg) {
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG st = GetWindowLongA(c, GWL_STYLE);
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) return c;
    }
    return nullptr;
}

// Maps the five standard classes to one spelling whatever the case in the template; other names
// pass unchanged, so classes registered by the program work too.
std::string ControlClass(const std::string& c) {
    if (strcasecmp(c.c_str(), "BUTTON") == 0) return "Button";
    if (strcasecmp(c.c_str(), "STATIC") == 0) return "Static";
    if (strcasecmp(c.c_str(), "EDIT") == 0) return "Edit";
    if (strcasecmp(c.c_str(), "COMBOBOX") == 0) return "ComboBox";
    if (strcasecmp(c.c_str(), "LISTBOX") == 0) return "ListBox";
    return c;
}

// The family that shows a template's face: the face itself when the machine has it; else the
// desktop's sans-serif font, as dialogs fall back to the shell's font (a fixed-pitch face
// keeps its fixed-pitch stand-in).
// Asking the font database takes longer than making a small dialog, so each face is asked
// about once.
QString TemplateFamily(const std::string& face) {
    static std::mutex mu;
    static std::map<std::string, QString> known;
    // Held during the font query as well, so two threads that ask for the same face do not both
    // pay for it.
    std::lock_guard lk(mu);
    if (auto it = known.find(face); it != known.end()) return it->second;
    const QString f = ToQ(face);
    QString family = f;
    // An empty face stays empty without asking the font database.
    if (!f.isEmpty() && !QFontDatabase::hasFamily(f) && !QFontInfo(QFont(f)).fixedPitch())
        family = QStringLiteral("Sans Serif");
    known.emplace(face, family);
    return family;
}

struct BaseUnits {
    int x, y;
};

// The dialog units of a template's font: its average character width and its height.
// Measured once per font, as the family is asked once per face.
BaseUnits TemplateUnits(const QFont& font) {
    static std::mutex mu;
    static std::map<QString, BaseUnits> known; // by the font's description
    // The description includes family, size, weight and slant, so fonts that differ in one of them
    // are measured separately.
    const QString key = font.toString();
    std::lock_guard lk(mu);
    if (auto it = known.find(key); it != known.end()) return it->second;
    QFontMetrics fm(font);
    int avg = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The 52 letters divided by 26 give twice the average width, and (n + 1) / 2 halves that with
    // rounding: 364 pixels give 14, then 7; 390 give 15, then 8. The floor of 1 keeps a broken
    // font from shrinking every dialog to nothing.
    const BaseUnits units{std::max(1, (avg / 26 + 1) / 2), std::max(1, fm.height())};
    known.emplace(key, units);
    return units;
}

// Makes the dialog and its controls hidden and shows it at the end only when it is modeless; a
// modal one is shown by RunModalLoop. Returns null when the resource is missing or malformed, a
// window cannot be made, or the dialog is destroyed during WM_INITDIALOG.
HWND Create(HINSTANCE inst, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
    plat::EnsureUiApplication();
    const auto* data = FindResourceData(inst, name, RT_DIALOG);
    if (!data) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    DlgTemplate t;
    if (!Parse(*data, t)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto info = std::make_shared<DlgInfo>();
    QFont font(TemplateFamily(t.face));
    // Points become pixels at 96 per inch, cut to whole pixels: 9 points give 12, 8 give 10. Qt
    // needs a size above zero, hence the floor.
    font.setPixelSize(std::max(1, t.pt * 96 / 72));
    // A weight below 10 counts as unset and becomes 400; others are held between 100 and 900.
    font.setWeight(
        static_cast<QFont::Weight>(std::clamp(t.weight / 10 * 10 == 0 ? 400 : t.weight, 100, 900)));
    font.setItalic(t.italic != 0);
    const BaseUnits units = TemplateUnits(font);
    info->baseX = units.x;
    info->baseY = units.y;
    auto fo = std::make_shared<GdiObj>();
    fo->kind = GdiObj::Font;
    fo->font = font;
    info->font = static_cast<HFONT>(NewGdi(fo));
    // A horizontal unit is a quarter of the average character width, a vertical one an eighth of
    // the height. With base units of 7 by 16, 50 across give 87 pixels and 14 down give 28.
    auto px = [&](int v) { return v * info->baseX / 4; };
    auto py = [&](int v) { return v * info->baseY / 8; };

    DWORD style = t.style;
    int w = px(t.cx), h = py(t.cy);
    int x = px(t.x), y = py(t.y);
    HWND owner = parent;
    // WS_CAPTION consists of two style bits, so both are compared; a plain border has just one of
    // them. The dialog is widened when its title needs more room.
    if (!(style & WS_CHILD) && (style & WS_CAPTION) == WS_CAPTION)
        w = std::max(w, CaptionRoom(ToQ(t.caption)));
    if (!(style & WS_CHILD)) {
        // The area the dialog is placed against: the owner's top-level window, or the screen when
        // there is no owner.
        RECT base{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
        if (owner) GetWindowRect(GetAncestor(owner, GA_ROOT), &base);
        // A position of 0,0 is taken as unset and centres too. On a base from 0 to 1920, a width
        // of 400 gives x = 760. Negative results are raised to 0 to keep the title bar on the
        // screen.
        if ((style & DS_CENTER) || (t.x == 0 && t.y == 0)) {
            x = base.left + ((base.right - base.left) - w) / 2;
            y = base.top + ((base.bottom - base.top) - h) / 2;
            x = std::max(0, x);
            y = std::max(0, y);
        } else if (!(style & DS_ABSALIGN)) {
            // Template positions count from the base's corner unless DS_ABSALIGN makes them screen
            // positions.
            x += base.left;
            y += base.top;
        }
    }
    std::string cls = t.cls.empty() ? "#32770" : t.cls;
    t_pendingProc = proc;
    // Created without WS_VISIBLE, so nobody sees the dialog before its controls exist and
    // WM_INITDIALOG has run.
    HWND dlg = CreateWindowExA(t.exStyle | WS_EX_CONTROLPARENT, cls.c_str(), t.caption.c_str(),
                               style & ~WS_VISIBLE, x, y, w, h, parent, nullptr, inst, nullptr);
    // Cleared in case creation failed before WM_NCCREATE took it; otherwise the next dialog on
    // this thread would receive this procedure.
    t_pendingProc = nullptr;
    if (!dlg) {
        // No record is in the map yet, so WM_NCDESTROY could not free the font.
        DeleteGdi(info->font);
        return nullptr;
    }
    info->owner = (style & WS_CHILD) ? nullptr : (owner ? GetAncestor(owner, GA_ROOT) : nullptr);
    {
        std::lock_guard lk(g_dlgMu);
        // From here on destroying the window also frees the font and bitmaps, so the later error
        // path needs only DestroyWindow.
        Dlgs()[dlg] = info;
    }
    SendMessageA(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
    for (auto& c : t.controls) {
        std::string ccls = ControlClass(c.cls);
        std::string text = c.text;
        bool image = !text.empty() && text[0] == '#';
        // The id passes through a signed 32-bit value, so 0xFFFFFFFF in the template becomes -1 in
        // the wider handle and still matches a lookup of -1.
        HWND ctl = CreateWindowExA(
            c.exStyle, ccls.c_str(), image ? "" : text.c_str(), c.style | WS_CHILD, px(c.x),
            py(c.y), px(c.cx), py(c.cy), dlg,
            reinterpret_cast<HMENU>(static_cast<std::intptr_t>(static_cast<std::int32_t>(c.id))),
            inst, nullptr);
        if (!ctl) {
            // With DS_NOFAILCREATE a control that cannot be made is left out; otherwise one such
            // control fails the whole dialog.
            if (t.style & DS_NOFAILCREATE) continue;
            DestroyWindow(dlg);
            // Set after DestroyWindow, whose handlers could overwrite the last error.
            SetLastError(1407);
            return nullptr;
        }
        if (image && strcasecmp(ccls.c_str(), "Static") == 0) {
            // The number after the sign is the resource id: "#105" loads resource 105.
            LPCSTR res = MAKEINTRESOURCE(std::atoi(text.c_str() + 1));
            DWORD type = c.style & SS_TYPEMASK;
            if (type == SS_BITMAP) {
                HBITMAP bmp = LoadBitmapA(inst, res);
                if (bmp) info->bitmaps.push_back(bmp);
                SendMessageA(ctl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
            } else
                SendMessageA(ctl, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconA(inst, res)), 0);
        }
        SendMessageA(ctl, WM_SETFONT, reinterpret_cast<WPARAM>(info->font), FALSE);
        // The class is checked as well, because the low style bits mean other things in other
        // classes. The first default button in the template wins.
        if ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON &&
            strcasecmp(ccls.c_str(), "Button") == 0 && !info->defId)
            info->defId = static_cast<WORD>(c.id);
    }
    HWND first = FirstTabStop(dlg);
    if (SendMessageA(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dlg)) {
        // Asked again, since the handler may have hidden, disabled or added controls. It may also
        // have destroyed the dialog, hence the IsWindow checks around it.
        HWND f = FirstTabStop(dlg);
        if (f) SetFocus(f);
    }
    if (!IsWindow(dlg)) return nullptr;
    // A dialog that called EndDialog during WM_INITDIALOG stays hidden.
    if ((style & WS_VISIBLE) && !modal && !Info(dlg)->ended) ShowWindow(dlg, SW_SHOW);
    return dlg;
}

// The whole behaviour lives in DefDlgProcA, so a template with its own window class gets the same
// by calling that function.
LRESULT DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    return DefDlgProcA(h, m, w, l);
}

// ---- keys of native controls ----------------------------------------------------------
struct PendingKey {
    // Twelve bits, 0 to 4095, which travel in the message's lParam and find this entry again.
    unsigned serial;
    HWND hwnd;
    // Becomes null by itself when the widget is deleted while the message still waits in the
    // queue.
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
};
thread_local std::deque<PendingKey> t_keys;
thread_local unsigned t_keySerial = 0;
// Set while DeliverNativeKey sends an event; without it the filter would catch that event and post
// it again without end.
thread_local bool t_redelivering = false;

// Application-wide filter that swallows a native control's key and posts it as a key message
// instead, so message loops and IsDialogMessageA see it before the control does.
class KeyRouter : public QObject {
public:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (t_redelivering || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease))
            return false;
        auto* w = qobject_cast<QWidget*>(obj);
        if (!w || dynamic_cast<WindowFace*>(w)) return false; // plain windows post their own keys
        // Keys in an open drop-down (a combo's list) belong to it: they close it or choose,
        // and no dialog sees them as its Enter or Escape. A key whose shortcut check already
        // chose (the list then fades out) does nothing more.
        if (QWidget* top = w->window(); top->windowType() == Qt::Popup) {
            HWND combo = plat::WindowOfWidget(w);
            char cls[16] = {};
            // While the list is open the key passes to it; once it has closed the key is
            // swallowed.
            if (combo && GetClassNameA(combo, cls, sizeof cls) && strcasecmp(cls, "ComboBox") == 0)
                return SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) == 0;
            return !top->isVisible();
        }
        HWND h = plat::WindowOfWidget(w);
        // Widgets that belong to no window of this layer keep Qt's own key handling.
        if (!h || !IsWindow(h)) return false;
        auto* ke = static_cast<QKeyEvent*>(e);
        WPARAM vk = VirtualKeyOf(ke);
        if (!vk) return false;
        unsigned serial = (++t_keySerial) & 0xFFF;
        // Keys that a dialog uses itself, such as Tab, are never handed back and leave their entry
        // behind. Dropping the oldest keeps the queue at 65 entries or fewer.
        if (t_keys.size() > 64) t_keys.pop_front();
        // Qt's event does not outlive this call, so a clone is kept.
        t_keys.push_back({serial, h, obj, std::unique_ptr<QEvent>(e->clone())});
        bool down = e->type() == QEvent::KeyPress;
        bool alt = ke->modifiers() & Qt::AltModifier;
        // The low word is a repeat count of 1, the serial fills bits 16 to 27, bit 30 says the key
        // was already down and bit 31 marks a release. Serial 5 gives 0x00050001 when pressed and
        // 0xC0050001 when released.
        LPARAM lp = 1 | (static_cast<LPARAM>(serial) << 16) |
                    (ke->isAutoRepeat() ? (1L << 30) : 0) | (down ? 0 : (3L << 30));
        UINT msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
        PostMessageA(h, msg, vk, lp);
        return true;
    }
};

} // namespace

// Finds the parked event of a key message and sends it to its widget. False means nothing was
// delivered: the message has no entry, for instance because the program made it itself, or the
// widget is gone.
bool DeliverNativeKey(HWND hwnd, const MSG& msg) {
    unsigned serial = static_cast<unsigned>((msg.lParam >> 16) & 0xFFF);
    for (auto it = t_keys.begin(); it != t_keys.end(); ++it) {
        if (it->serial != serial || it->hwnd != hwnd) continue;
        // Taken out of the queue before sending, because the handler may run a message loop of its
        // own that adds or removes entries.
        PendingKey k = std::move(*it);
        t_keys.erase(it);
        if (!k.receiver) return false;
        // The earlier value is restored rather than false, so a delivery nested inside another
        // does not reopen the filter for the outer one.
        bool old = t_redelivering;
        t_redelivering = true;
        QCoreApplication::sendEvent(k.receiver, k.event.get());
        t_redelivering = old;
        return true;
    }
    return false;
}

// A call before the application exists leaves router null, so a later call can still install the
// filter; after that, further calls do nothing.
void InstallKeyRouting() {
    static KeyRouter* router = nullptr;
    if (router || !qApp) return;
    router = new KeyRouter;
    qApp->installEventFilter(router);
}

// Must run before Create makes a dialog whose template names no class, since that one uses this
// name.
void RegisterDialogClass() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterSystemClass("#32770", DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, 32, nullptr);
}

} // namespace plat::ui

using namespace plat::ui;

// Lets the dialog procedure answer first; a result of zero means the message was not handled and
// the defaults below apply.
LRESULT DefDlgProcA(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE && t_pendingProc) {
        SetWindowLongPtrA(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(t_pendingProc));
        // Cleared at once, so a dialog window made from inside the procedure does not pick it up.
        t_pendingProc = nullptr;
    }
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dlg, DWLP_DLGPROC));
    if (proc) {
        // Reset for each message, so a handler that sets no result does not return one left by an
        // earlier message.
        SetWindowLongPtrA(dlg, DWLP_MSGRESULT, 0);
        INT_PTR r = proc(dlg, msg, wParam, lParam);
        if (r) {
            // For these messages the procedure's return value is itself the answer, such as a
            // brush; for the others the answer is what it stored in DWLP_MSGRESULT.
            switch (msg) {
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_INITDIALOG:
            case WM_QUERYDRAGICON:
            case WM_COMPAREITEM:
                return r;
            default:
                return IsWindow(dlg) ? GetWindowLongPtrA(dlg, DWLP_MSGRESULT) : 0;
            }
        }
        if (!IsWindow(dlg)) return 0;
    }
    switch (msg) {
    case WM_INITDIALOG:
        return TRUE;
    // Closing becomes a posted Cancel command, so the program's IDCANCEL code decides what
    // happens. A disabled Cancel button blocks closing; a missing one does not.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dlg, IDCANCEL);
        if (!cancel || IsWindowEnabled(cancel))
            PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    // The high word tells a real default id from the plain 0 that means none.
    case DM_GETDEFID: {
        auto i = Info(dlg);
        return i && i->defId ? MAKELRESULT(i->defId, DC_HASDEFID) : 0;
    }
    // The old default button loses its heavy look before the new one gets it, so two are never
    // marked at once.
    case DM_SETDEFID: {
        auto i = Info(dlg);
        if (i) {
            if (HWND old = GetDlgItem(dlg, i->defId))
                SendMessageA(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            i->defId = static_cast<WORD>(wParam);
            if (HWND now = GetDlgItem(dlg, i->defId))
                SendMessageA(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
        return TRUE;
    }
    // With lParam set, wParam is the control itself; otherwise a nonzero wParam means the previous
    // tab stop and zero the next.
    case WM_NEXTDLGCTL: {
        HWND to = lParam ? reinterpret_cast<HWND>(wParam)
                         : GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
        if (to) SetFocus(to);
        return 0;
    }
    case WM_NCDESTROY: {
        std::shared_ptr<DlgInfo> i;
        {
            std::lock_guard lk(g_dlgMu);
            auto it = Dlgs().find(dlg);
            if (it != Dlgs().end()) {
                // Keeps the record past the erase, so the GDI objects are deleted after the lock
                // is released.
                i = it->second;
                Dlgs().erase(it);
            }
        }
        if (i && i->font) DeleteGdi(i->font);
        if (i)
            for (HBITMAP bmp : i->bitmaps)
                DeleteGdi(bmp);
        return DefWindowProcA(dlg, msg, wParam, lParam);
    }
    default:
        return DefWindowProcA(dlg, msg, wParam, lParam);
    }
}

HWND CreateDialogParamA(HINSTANCE inst, LPCSTR templateName, HWND parent, DLGPROC proc,
                        LPARAM param) {
    return Create(inst, templateName, parent, proc, param, false);
}

INT_PTR DialogBoxParamA(HINSTANCE inst, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabled = false;
    // An owner that is already disabled, say by an outer dialog, is left alone and therefore not
    // enabled when this dialog closes.
    if (root && IsWindowEnabled(root)) {
        EnableWindow(root, FALSE);
        disabled = true;
    }
    HWND dlg = Create(inst, templateName, owner, proc, param, true);
    if (!dlg) {
        if (disabled) EnableWindow(root, TRUE);
        return -1;
    }
    // If WM_INITDIALOG already called EndDialog, the owner was not yet known there; with these two
    // set, RunModalLoop enables it.
    if (auto i = Info(dlg)) {
        i->owner = root;
        i->disabledOwner = disabled;
    }
    return plat::RunModalLoop(dlg, root, nullptr);
}

// Marks the dialog as ended and hides it but does not destroy it; a modal loop notices the flag
// and returns the result. A modeless dialog still needs DestroyWindow.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    auto i = Info(dlg);
    if (!i) return FALSE;
    i->ended = true;
    i->result = result;
    // Enabled before the dialog hides, so that activation can go back to the owner and not to some
    // other window.
    if (i->disabledOwner && i->owner && IsWindow(i->owner)) {
        EnableWindow(i->owner, TRUE);
        i->disabledOwner = false;
    }
    ShowWindow(dlg, SW_HIDE);
    PostMessageA(dlg, WM_NULL, 0, 0); // wakes its loop
    return TRUE;
}

namespace plat {

void HookNextWindowCreate(std::function<void(HWND)> fn) {
    ui::t_createHook = std::move(fn);
}

// Has no dialog procedure, so the defaults of DefDlgProcA answer all messages. With modal set, the
// dialog stays hidden until RunModalLoop shows it.
HWND CreateDialogFromTemplate(HINSTANCE inst, LPCSTR templateName, HWND parent, bool modal) {
    return ui::Create(inst, templateName, parent, nullptr, 0, modal);
}

// Also true for a window that has no record, such as one already destroyed, so a caller's loop
// stops there too.
bool DialogEnded(HWND dlg) {
    auto i = ui::Info(dlg);
    return !i || i->ended;
}

// Runs messages until the dialog ends or is destroyed and returns its result, or -1 when there is
// no dialog, its loop already runs, or WM_QUIT arrives.
INT_PTR RunModalLoop(HWND dlg, HWND owner, const std::function<bool(MSG&)>& preTranslate,
                     bool destroy) {
    auto i = ui::Info(dlg);
    if (!i || ui::ModalRunning(dlg)) return -1; // no second loop inside the first
    if (owner && !i->owner) i->owner = owner;
    if (i->owner && IsWindowEnabled(i->owner) && !i->ended) {
        EnableWindow(i->owner, FALSE);
        i->disabledOwner = true;
    }
    ui::NoteModalLoop(dlg, true);
    if (!i->ended) {
        ShowWindow(dlg, SW_SHOW);
        UpdateWindow(dlg);
    }
    bool quit = false;
    int quitCode = 0;
    while (!i->ended && IsWindow(dlg)) {
        MSG m;
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        // A true result means the caller used up the message.
        if (preTranslate && preTranslate(m)) continue;
        // IsDialogMessageA dispatches the dialog's own messages itself, so only those of other
        // windows are dispatched here.
        if (!IsDialogMessageA(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    ui::NoteModalLoop(dlg, false);
    // Needed when the dialog was destroyed without EndDialog; after EndDialog the flag is already
    // clear.
    if (i->disabledOwner && i->owner && IsWindow(i->owner)) {
        EnableWindow(i->owner, TRUE);
        i->disabledOwner = false;
    }
    INT_PTR r = quit ? -1 : i->result;
    if (destroy && IsWindow(dlg)) DestroyWindow(dlg);
    // This loop consumed WM_QUIT, so it is posted again for the loop outside to end as well.
    if (quit) PostQuitMessage(quitCode);
    return r;
}

} // namespace plat

// True means the message belonged to the dialog and is finished, either used for navigation or
// dispatched here, so the caller must not dispatch it again.
BOOL IsDialogMessageA(HWND dlg, LPMSG msg) {
    if (!msg || !dlg || !IsWindow(dlg)) return FALSE;
    if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The focused control says which keys it wants; those break out of the switch and are
        // dispatched to it normally.
        LRESULT code =
            SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        bool shift = GetKeyState(VK_SHIFT) < 0;
        switch (msg->wParam) {
        case VK_TAB:
            if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
            if (HWND n = GetNextDlgTabItem(dlg, msg->hwnd == dlg ? nullptr : msg->hwnd, shift))
                SetFocus(n);
            return TRUE;
        case VK_RETURN: {
            if (code & DLGC_WANTALLKEYS) break;
            int id;
            HWND btn;
            // Enter on a focused push button presses that button; elsewhere it presses the default
            // button, or IDOK when there is none.
            if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
                btn = msg->hwnd;
                id = GetDlgCtrlID(btn);
            } else {
                LRESULT d = SendMessageA(dlg, DM_GETDEFID, 0, 0);
                id = HIWORD(d) == DC_HASDEFID ? LOWORD(d) : IDOK;
                btn = GetDlgItem(dlg, id);
            }
            // A disabled button swallows the key; a missing one still sends the command, with a
            // null handle.
            if (!btn || IsWindowEnabled(btn))
                SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                             reinterpret_cast<LPARAM>(btn));
            return TRUE;
        }
        case VK_ESCAPE: {
            if (code & DLGC_WANTALLKEYS) break;
            HWND btn = GetDlgItem(dlg, IDCANCEL);
            SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(btn));
            return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN:
            if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
            if (HWND n = GetNextDlgGroupItem(dlg, msg->hwnd,
                                             msg->wParam == VK_LEFT || msg->wParam == VK_UP)) {
                SetFocus(n);
                // Radio buttons are clicked on arrival, so the choice follows the focus.
                if (SendMessageA(n, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON)
                    SendMessageA(n, BM_CLICK, 0, 0);
            }
            return TRUE;
        default:
            break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

UINT GetDlgItemTextA(HWND dlg, int id, LPSTR buf, int max) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) {
        // A missing control still leaves a terminated empty string, which GetDlgItemInt relies on.
        if (buf && max > 0) buf[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(c, buf, max));
}
BOOL SetDlgItemTextA(HWND dlg, int id, LPCSTR text) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SetWindowTextA(c, text) : FALSE;
}
// Accepts one decimal number with spaces around it: " 42 " gives 42, while "12x" and an empty
// field fail. "-5" fails unless isSigned is set.
UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
    char buf[64];
    GetDlgItemTextA(dlg, id, buf, sizeof buf);
    char* end = nullptr;
    const char* p = buf;
    while (*p == ' ')
        ++p;
    long long v = std::strtoll(p, &end, 10);
    bool ok = end != p && (isSigned || v >= 0) && v <= 0xFFFFFFFFLL;
    while (ok && *end == ' ')
        ++end;
    ok = ok && *end == 0;
    if (translated) *translated = ok;
    // A failure and a real zero both return 0; only translated tells them apart.
    return ok ? static_cast<UINT>(v) : 0;
}
BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
    // The same bits print differently: 0xFFFFFFFF is "-1" when signed and "4294967295" otherwise.
    std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    return SetDlgItemTextA(dlg, id, s.c_str());
}
BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    HWND c = GetDlgItem(dlg, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}
UINT IsDlgButtonChecked(HWND dlg, int id) {
    HWND c = GetDlgItem(dlg, id);
    return c ? static_cast<UINT>(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}
BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    // Clears every other button from first to last, and skips ids that have no control.
    for (int id = first; id <= last; ++id)
        if (HWND c = GetDlgItem(dlg, id))
            SendMessageA(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    return TRUE;
}
LRESULT SendDlgItemMessageA(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dlg, id);
    return c ? SendMessageA(c, msg, wParam, lParam) : 0;
}
// Uses the same scaling as Create: with base units of 7 by 16, a right edge of 100 becomes 175 and
// a bottom of 20 becomes 40.
BOOL MapDialogRect(HWND dlg, LPRECT r) {
    auto i = Info(dlg);
    if (!i || !r) return FALSE;
    r->left = r->left * i->baseX / 4;
    r->right = r->right * i->baseX / 4;
    r->top = r->top * i->baseY / 8;
    r->bottom = r->bottom * i->baseY / 8;
    return TRUE;
}
LONG GetDialogBaseUnits() {
    return MAKELONG(8, 16);
}

// Collects the usable tab stops among the direct children and steps through them in a circle: with
// A, B and C, the next after C is A. A control that is not in the list, or null, gives the first
// stop, or the last when going back.
HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> stops;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        LONG st = GetWindowLongA(c, GWL_STYLE);
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) stops.push_back(c);
    }
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), ctl);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    if (previous) return it == stops.begin() ? stops.back() : *(it - 1);
    return (it + 1 == stops.end()) ? stops.front() : *(it + 1);
}

// A group runs from a WS_GROUP control up to the next one. Hidden and disabled controls still mark
// its bounds but are skipped as targets, and the step wraps round inside the group.
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        all.push_back(c);
    auto it = std::find(all.begin(), all.end(), ctl);
    if (it == all.end()) return nullptr;
    auto first = it;
    while (first != all.begin() && !(GetWindowLongA(*first, GWL_STYLE) & WS_GROUP))
        --first;
    // Starts behind the control, whose own WS_GROUP would otherwise end the group at once.
    auto last = it + 1;
    while (last != all.end() && !(GetWindowLongA(*last, GWL_STYLE) & WS_GROUP))
        ++last;
    std::vector<HWND> group;
    for (auto p = first; p != last; ++p) {
        LONG st = GetWindowLongA(*p, GWL_STYLE);
        if ((st & WS_VISIBLE) && !(st & WS_DISABLED)) group.push_back(*p);
    }
    auto g = std::find(group.begin(), group.end(), ctl);
    if (group.empty() || g == group.end()) return nullptr;
    if (previous) return g == group.begin() ? group.back() : *(g - 1);
    return g + 1 == group.end() ? group.front() : *(g + 1);
}

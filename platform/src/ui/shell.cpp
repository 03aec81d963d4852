// Shell services: ShellExecuteA, sounds, the notification-area icon and file dialogs.
#include "platform/src/ui/gdi_internal.h"
#include "platform/src/ui/sound_internal.h"

#include "plat/files.h"
#include "plat/machine.h"
#include "plat/text.h"
#include "plat/ui/shell.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

// Carries out Win32 shell calls with Qt and posix_spawn: opening files and web addresses, playing
// sounds, showing tray icons and asking for file names. Opening, sounds and file dialogs first
// pack their arguments into a call record, and an installed sink or responder answers in place of
// the real action. Files to open go through the folder checks before Spawn starts a process. Tray
// icons live in one list without a lock, so Shell_NotifyIconA moves its work to the UI thread when
// there is a queue for it; clicks come back to the owning window as posted messages.
extern char** environ;

namespace {

// Guards the private folder, the sinks and the responder. It is not recursive, and the exec, start
// and sound sinks run while it is held, so such a sink must not call a setter or start anything
// through this code.
std::mutex g_mu;
std::string g_privateFolder; // of SetPrivateDocumentFolder
std::function<int(const plat::ShellExecuteCall&)> g_execSink;
std::function<bool(const plat::ProcessStartCall&)> g_startSink;
std::function<BOOL(const plat::SoundCall&)> g_soundSink;
std::function<std::optional<std::string>(const plat::FileDialogCall&)> g_fileResponder;

std::string Str(LPCSTR s) {
    return s ? s : "";
}

// Splits a parameter line at blanks, keeping "quoted parts" together; no shell is involved.
std::vector<std::string> SplitParams(const std::string& p) {
    // The flag any records that a quote was seen, so that "" still yields an empty argument: a "b
    // c" "" gives a, then b c, then an empty string. Quotes are dropped, cannot be escaped, and an
    // unclosed one runs to the end of the line.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (char c : p) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !cur.empty()) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
        }
    }
    if (any || !cur.empty()) out.push_back(cur);
    return out;
}

// The desktop's opener, by its absolute path: PATH names no program here.
constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";

// Starts argv[0], an absolute path.
bool Spawn(const std::vector<std::string>& argv, const std::string& dir) {
    {
        std::lock_guard lk(g_mu);
        if (g_startSink) return g_startSink({argv, dir});
    }
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which outlive the call; posix_spawn takes them as
    // non-const and needs the closing null.
    for (auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Changes the folder in the child only; with an empty dir the child inherits the caller's.
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    // Without a wait the ended child would stay a zombie. A detached thread does it so the caller
    // is not held up; true therefore means started, not finished well.
    std::thread([pid] { // reap it
        int st;
        ::waitpid(pid, &st, 0);
    })
        .detach();
    return true;
}

// A web address; other schemes may name a program for the desktop to start.
bool IsOpenableAddress(const std::string& target, std::size_t scheme) {
    std::string name = target.substr(0, scheme);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name == "http" || name == "https";
}

// True when exe lies in the folder of the running program or below it.
bool InProgramFolder(const std::filesystem::path& exe) {
    std::error_code ec;
    // When the program's own path cannot be resolved, nothing counts as inside its folder.
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    if (ec) return false;
    const std::filesystem::path folder = self.parent_path();
    // Compares whole path components, so /opt/app does not match /opt/app2/x as a plain text
    // prefix would. The path must already be canonical, or a ".." could lead out of the folder.
    auto f = folder.begin();
    auto e = exe.begin();
    for (; f != folder.end(); ++f, ++e)
        if (e == exe.end() || *e != *f) return false;
    return true;
}

// True when file is a document of the user's alone that no one else could have put there: a
// regular file of the user's, not a link, not executable, closed to others, in the folder of
// private documents itself (where the program writes the pages it hands to the browser), a
// folder of the user's alone inside the machine root.
bool UsersPrivateDocument(const std::string& full, const std::filesystem::path& real) {
    std::string registered;
    {
        // Copied out so that the file system calls below run without the lock.
        std::lock_guard lk(g_mu);
        registered = g_privateFolder;
    }
    // Until a folder is registered, no document qualifies.
    if (registered.empty()) return false;
    std::error_code rec;
    const std::filesystem::path pages = std::filesystem::canonical(registered, rec);
    // Only a direct child passes; a file in a subfolder has another parent.
    if (rec || real.parent_path() != pages) return false;
    struct stat st {};
    // Looks at the path as given, not the resolved one, because lstat must see a link in the last
    // place. Mode 0600 passes, 0644 fails on the read bits for others, and 0700 fails on the
    // owner's execute bit.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IXUSR | 077)) != 0)
        return false;
    struct stat dir {};
    const std::string folder = real.parent_path().string();
    // Mode 0700 passes here, while 0755 fails: others must have no access to the folder at all.
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::geteuid() ||
        (dir.st_mode & 077) != 0)
        return false;
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(plat::MachineRoot(), ec);
    if (ec) return false;
    auto r = root.begin();
    auto f = real.begin();
    for (; r != root.end(); ++r, ++f)
        if (f == real.end() || *f != *r) return false;
    return true;
}

// ---- tray ----
struct TrayEntry {
    // Window and id together identify an icon; Shell_NotifyIconA refuses a second entry with the
    // same pair.
    HWND hwnd;
    UINT id;
    // Zero means that clicks are not reported.
    UINT callback = 0;
    HICON icon = nullptr;
    std::string tip;
    // Made by ApplyQt and released by NIM_DELETE; destroying the entry does not delete it.
    QSystemTrayIcon* qt = nullptr;
};
// The list is never destroyed, so nothing in it is torn down during static destruction at exit.
// Entries are held by pointer, which keeps their addresses fixed while the vector grows.
std::vector<std::unique_ptr<TrayEntry>>& Tray() {
    static auto* v = new std::vector<std::unique_ptr<TrayEntry>>;
    return *v;
}
TrayEntry* FindTray(HWND h, UINT id) {
    for (auto& e : Tray())
        if (e->hwnd == h && e->id == id) return e.get();
    return nullptr;
}

// The tip holds at most 127 bytes; a double-byte character is never split.
std::string CutTip(const char* s) {
    std::string out;
    // Reads no further than 128 bytes even without a terminator. After 126 single bytes a
    // double-byte character would make 128, so the tip ends at 126.
    size_t i = 0, n = ::strnlen(s, 128);
    while (i < n) {
        size_t len = IsDBCSLeadByte(static_cast<BYTE>(s[i])) ? 2 : 1;
        if (i + len > n) break; // a lead byte without its trail byte
        if (out.size() + len > 127) break;
        out.append(s + i, len);
        i += len;
    }
    return out;
}

// The message a click on the icon sends its window.
UINT TrayMessage(QSystemTrayIcon::ActivationReason r) {
    return r == QSystemTrayIcon::DoubleClick   ? WM_LBUTTONDBLCLK
           : r == QSystemTrayIcon::Context     ? WM_RBUTTONUP
           : r == QSystemTrayIcon::MiddleClick ? WM_MBUTTONUP
                                               : WM_LBUTTONUP;
}

// Qt's icon in the desktop's tray tells a right or middle press only when it does not end a
// double click: a right-click soon after the one before (a command chosen from the icon's
// menu and its dialog closed at once) was lost. Such a press reaches the icon's window as a
// double click, and counts as the click it is.
class TrayDoubleClickFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* ev) override {
        // The filter sits on the application and sees the events of its objects, so other events
        // leave at once. Left double clicks also pass through, to be reported by Qt itself.
        if (ev->type() != QEvent::MouseButtonDblClick || !o->isWidgetType()) return false;
        const Qt::MouseButton button = static_cast<QMouseEvent*>(ev)->button();
        if (button != Qt::RightButton && button != Qt::MiddleButton) return false;
        auto* w = static_cast<QWidget*>(o);
        if (!w->isWindow()) return false;
        // The icon's widget is recognised by its place: its rectangle on the screen must equal the
        // geometry of a visible entry.
        const QRect at(w->mapToGlobal(QPoint(0, 0)), w->size());
        for (auto& e : Tray()) {
            if (!e->qt || !e->qt->isVisible() || e->qt->geometry() != at) continue;
            plat::SimulateTrayMouse(e->hwnd, e->id,
                                    TrayMessage(button == Qt::RightButton
                                                    ? QSystemTrayIcon::Context
                                                    : QSystemTrayIcon::MiddleClick));
            // Consumed here, so the press is not handled a second time by the widget.
            return true;
        }
        return false;
    }
};

void ApplyQt(TrayEntry& e) {
    // Off the UI thread only the entry's own fields are kept, since Qt widgets may not be touched
    // there.
    if (!plat::IsUiThread()) return;
    if (!e.qt) {
        // The application owns the filter. QPointer turns null when that application is destroyed,
        // so a later one gets a filter of its own.
        static QPointer<TrayDoubleClickFilter> filter; // one for the application's life
        if (!filter) {
            filter = new TrayDoubleClickFilter(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(filter);
        }
        e.qt = new QSystemTrayIcon;
        // The handler keeps the window and id instead of the entry's address: the Qt icon is
        // deleted later than the entry, and SimulateTrayMouse looks the pair up again.
        HWND h = e.hwnd;
        UINT id = e.id;
        QObject::connect(e.qt, &QSystemTrayIcon::activated, e.qt,
                         [h, id](QSystemTrayIcon::ActivationReason r) {
                             plat::SimulateTrayMouse(h, id, TrayMessage(r));
                         });
    }
    if (auto o = plat::ui::GetGdi(e.icon); o && !o->image.isNull())
        e.qt->setIcon(QIcon(QPixmap::fromImage(o->image)));
    e.qt->setToolTip(plat::ui::ToQ(e.tip));
    // An icon added without a picture stays hidden until a NIM_MODIFY brings one.
    if (QSystemTrayIcon::isSystemTrayAvailable() && !e.qt->icon().isNull()) e.qt->show();
}

} // namespace

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCmd) {
    plat::ShellExecuteCall call{Str(operation), Str(file), Str(parameters), Str(directory),
                                showCmd};
    {
        // A sink gets the call before any check, and its number is returned unchanged.
        std::lock_guard lk(g_mu);
        if (g_execSink)
            return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(g_execSink(call)));
    }
    // By the Win32 convention a value above 32 means success, hence 42 below; the SE_ERR codes lie
    // under it.
    auto result = [](int v) { return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(v)); };
    if (call.file.empty()) return result(SE_ERR_FNF);
    // Converted before backslashes are replaced, because in a double-byte code page the second
    // byte of a character can equal a backslash.
    std::string target = plat::AnsiToUtf8(call.file);
    std::string dir = plat::AnsiToUtf8(call.directory);
    std::replace(dir.begin(), dir.end(), '\\', '/');
    const std::size_t scheme = target.find("://");
    // A mail address is no longer opened: nothing asks for one.
    const bool url = scheme != std::string::npos || target.rfind("mailto:", 0) == 0;
    // A mailto: target without "://" has no scheme position and is refused before that value could
    // be used as a length.
    if (url && (scheme == std::string::npos || !IsOpenableAddress(target, scheme)))
        return result(SE_ERR_ACCESSDENIED);
    if (!url) {
        std::replace(target.begin(), target.end(), '\\', '/');
        struct stat st {};
        // A relative file is taken from the given directory: docs/a.txt with /app becomes
        // /app/docs/a.txt.
        std::string full = (!dir.empty() && target[0] != '/') ? dir + "/" + target : target;
        if (::stat(full.c_str(), &st) != 0) return result(SE_ERR_FNF);
        // Only a file installed with the caller is run or opened; one from elsewhere is
        // refused, also for the desktop to open.
        std::error_code ec;
        // Links and ".." are resolved first, so the folder checks judge where the file really
        // lies, and that resolved path is the one started.
        const std::filesystem::path real = std::filesystem::canonical(full, ec);
        if (ec) return result(SE_ERR_ACCESSDENIED);
        if (!InProgramFolder(real)) {
            // From elsewhere only a private document of the user's is opened, never run.
            if (!UsersPrivateDocument(full, real)) return result(SE_ERR_ACCESSDENIED);
            // The parameters are not passed on when a document is opened.
            return result(Spawn({kDesktopOpener, real.string()}, dir) ? 42 : SE_ERR_NOASSOC);
        }
        // Folders carry the execute bit too, so the regular-file test sends them on to the
        // desktop's opener.
        if (S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR)) {
            if (!call.operation.empty() && call.operation != "open")
                return result(SE_ERR_ACCESSDENIED);
            std::vector<std::string> argv{real.string()};
            // Characters such as * or ; reach the program as they are.
            for (auto& p : SplitParams(plat::AnsiToUtf8(call.parameters)))
                argv.push_back(p);
            return result(Spawn(argv, dir) ? 42 : SE_ERR_ACCESSDENIED);
        }
        target = real.string();
    }
    // Reached by web addresses, whose text is left unchanged, and by installed files that are not
    // programs.
    return result(Spawn({kDesktopOpener, target}, dir) ? 42 : SE_ERR_NOASSOC);
}

BOOL sndPlaySoundA(LPCSTR sound, UINT flags) {
    // The sink sees a null sound as an empty name.
    plat::SoundCall call{Str(sound), flags};
    {
        std::lock_guard lk(g_mu);
        if (g_soundSink) return g_soundSink(call);
    }
    if (!sound) return TRUE; // stop: nothing plays in the background here
    return plat::ui::PlaySoundFile(plat::ToHostPath(call.sound), flags);
}

BOOL PlaySoundA(LPCSTR sound, HMODULE, DWORD flags) {
    // The module is ignored and the name is treated as a file, so SND_FILENAME is removed before
    // the flags reach the sink or the player.
    return sndPlaySoundA(sound, flags & ~SND_FILENAME);
}

BOOL Shell_NotifyIconA(DWORD message, PNOTIFYICONDATAA d) {
    if (!d) return FALSE;
    // The caller waits for the result, so d stays valid while the UI thread reads it.
    if (!plat::IsUiThread() && plat::ui::UiQueue())
        return static_cast<BOOL>(plat::ui::RunOnQueue(plat::ui::UiQueue(), [message, d] {
            return static_cast<LRESULT>(Shell_NotifyIconA(message, d));
        }));
    TrayEntry* e = FindTray(d->hWnd, d->uID);
    switch (message) {
    case NIM_ADD: {
        // Adding the same icon twice fails, as does adding one for a window that does not exist.
        if (e || !IsWindow(d->hWnd)) return FALSE;
        auto n = std::make_unique<TrayEntry>();
        n->hwnd = d->hWnd;
        n->id = d->uID;
        e = n.get();
        Tray().push_back(std::move(n));
        // A new entry takes its fields the same way as a modified one.
        [[fallthrough]];
    }
    case NIM_MODIFY:
        if (!e) return FALSE;
        // Fields whose flag is missing keep their earlier value.
        if (d->uFlags & NIF_MESSAGE) e->callback = d->uCallbackMessage;
        if (d->uFlags & NIF_ICON) e->icon = d->hIcon;
        if (d->uFlags & NIF_TIP) e->tip = CutTip(d->szTip);
        ApplyQt(*e);
        return TRUE;
    case NIM_DELETE: {
        if (!e) return FALSE;
        if (e->qt) {
            e->qt->hide();
            // Deletion waits for the event loop, in case a signal of this icon is still being
            // delivered.
            e->qt->deleteLater();
        }
        auto& v = Tray();
        // Frees the entry; e must not be used after this.
        v.erase(std::remove_if(v.begin(), v.end(), [e](auto& p) { return p.get() == e; }), v.end());
        return TRUE;
    }
    // Nothing is changed; the answer only tells whether the icon exists.
    case NIM_SETFOCUS:
    case NIM_SETVERSION:
        return e ? TRUE : FALSE;
    default:
        return FALSE;
    }
}

namespace {
BOOL FileDialog(LPOPENFILENAMEA ofn, bool save) {
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    plat::FileDialogCall call;
    call.save = save;
    call.title = Str(ofn->lpstrTitle);
    if (ofn->lpstrFilter) { // "name\0pattern\0...\0\0"
        const char* p = ofn->lpstrFilter;
        // Walks pairs of strings until an empty name. "Text\0*.txt;*.log\0\0" becomes "Text (*.txt
        // *.log)", and ";;" separates entries for Qt. A name that already has a parenthesis is
        // used alone, as Qt reads the patterns from there.
        while (*p) {
            std::string name = p;
            p += name.size() + 1;
            std::string pat = p;
            p += pat.size() + 1;
            if (!call.filter.empty()) call.filter += ";;";
            std::string q = pat;
            std::replace(q.begin(), q.end(), ';', ' ');
            call.filter += name.find('(') != std::string::npos ? name : name + " (" + q + ")";
        }
    }
    call.initialDir = Str(ofn->lpstrInitialDir);
    call.fileName = std::string(ofn->lpstrFile,
                                ::strnlen(ofn->lpstrFile, ofn->nMaxFile)); // never past the buffer
    call.defExt = Str(ofn->lpstrDefExt);
    call.flags = ofn->Flags;
    std::optional<std::string> answer;
    std::function<std::optional<std::string>(const plat::FileDialogCall&)> responder;
    {
        std::lock_guard lk(g_mu);
        // Copied so that the responder runs without the lock and may itself call the setters.
        responder = g_fileResponder;
    }
    if (responder) {
        answer = responder(call);
    } else {
        // The owner may be a control, so its top-level window becomes the dialog's parent.
        QWidget* owner =
            ofn->hwndOwner ? plat::WidgetOf(GetAncestor(ofn->hwndOwner, GA_ROOT)) : nullptr;
        QString dir = plat::ui::ToQ(
            call.initialDir.empty() ? call.fileName : call.initialDir + "/" + call.fileName);
        QString f = save ? QFileDialog::getSaveFileName(owner, plat::ui::ToQ(call.title), dir,
                                                        plat::ui::ToQ(call.filter))
                         : QFileDialog::getOpenFileName(owner, plat::ui::ToQ(call.title), dir,
                                                        plat::ui::ToQ(call.filter));
        // An empty name means the user cancelled; answer then stays unset and the call returns
        // FALSE.
        if (!f.isEmpty()) answer = plat::ui::FromQ(f);
    }
    if (!answer) return FALSE;
    std::string path = *answer;
    if (save && !call.defExt.empty()) {
        // The dot is searched from the last separator on, so with txt /a.b/report becomes
        // /a.b/report.txt, while /a.b/report.doc is kept.
        auto slash = path.find_last_of("/\\");
        if (path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
            path += "." + call.defExt;
    }
    // The terminator needs a byte too. A path that does not fit leaves the caller's buffer
    // unchanged.
    if (path.size() + 1 > ofn->nMaxFile) return FALSE;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    // For /tmp/a.txt the slash is at 4 and the dot at 6, giving file offset 5 and extension offset
    // 7. A dot before the last slash belongs to a folder and gives 0.
    auto slash = path.find_last_of("/\\");
    ofn->nFileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
    auto dot = path.find_last_of('.');
    ofn->nFileExtension = static_cast<WORD>(
        dot == std::string::npos || (slash != std::string::npos && dot < slash) ? 0 : dot + 1);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        std::string title = path.substr(ofn->nFileOffset);
        std::strncpy(ofn->lpstrFileTitle, title.c_str(), ofn->nMaxFileTitle - 1);
        // strncpy writes no terminator when the title fills the space, so it is set here.
        ofn->lpstrFileTitle[ofn->nMaxFileTitle - 1] = 0;
    }
    return TRUE;
}
} // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    return FileDialog(ofn, false);
}
BOOL GetSaveFileNameA(LPOPENFILENAMEA ofn) {
    return FileDialog(ofn, true);
}

namespace plat {

// Passing an empty function to this or the other setters brings the real behaviour back.
void SetShellExecuteSink(std::function<int(const ShellExecuteCall&)> sink) {
    std::lock_guard lk(g_mu);
    g_execSink = std::move(sink);
}
void SetProcessStartSink(std::function<bool(const ProcessStartCall&)> sink) {
    std::lock_guard lk(g_mu);
    g_startSink = std::move(sink);
}
void SetPrivateDocumentFolder(const std::string& hostFolder) {
    std::lock_guard lk(g_mu);
    // Stored as given and resolved at each check, so the folder may be created afterwards.
    g_privateFolder = hostFolder;
}
void SetSoundSink(std::function<BOOL(const SoundCall&)> sink) {
    std::lock_guard lk(g_mu);
    g_soundSink = std::move(sink);
}
void SetFileDialogResponder(
    std::function<std::optional<std::string>(const FileDialogCall&)> responder) {
    std::lock_guard lk(g_mu);
    g_fileResponder = std::move(responder);
}

std::optional<TrayIconState> GetTrayIcon(HWND hwnd, UINT id) {
    TrayEntry* e = FindTray(hwnd, id);
    if (!e) return std::nullopt;
    // A copy of the moment; visible is false as long as no Qt icon was made.
    return TrayIconState{e->icon, e->tip, e->callback, e->qt && e->qt->isVisible()};
}

// Real clicks take this path too. The message carries the icon's id in wParam and the mouse
// message in lParam, and is posted, so the window handles it later from its message loop.
bool SimulateTrayMouse(HWND hwnd, UINT id, UINT mouseMessage) {
    TrayEntry* e = FindTray(hwnd, id);
    if (!e || !e->callback || !IsWindow(hwnd)) return false;
    return PostMessageA(hwnd, e->callback, id, mouseMessage) != FALSE;
}

} // namespace plat

// CWinApp: the application object, its message pump and its profile.
#include "plat/ui/app_class.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/registry.h"
#include "plat/ui/ui_app.h"
#include "plat/whole_file.h"
#include "platform/src/ui/display_watch.h"
#include "platform/src/ui/window_order.h"
#include "platform/src/ui/wm_internal.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Set by the constructor and cleared by the destructor. Atomic, so AfxGetApp can read it from
// another thread without a lock.
std::atomic<CWinApp*> g_app{nullptr};

// The name comes from the link to the running binary, not from argv: /opt/x/tool.bin gives "tool".
// If the link can't be read, the name is "app".
std::string ProgramStem() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("app") : exe.stem().string();
}

// ---- the profile as a text file ("[section]" lines, then "entry=value" lines) -------------

struct IniSection {
    std::string name;
    // A vector rather than a map, so that the file's order survives a rewrite. Lookups take the
    // first entry that matches.
    std::vector<std::pair<std::string, std::string>> entries;
};

// Serializes profile file access between the threads of this process. IniSet holds it from reading
// to writing, or two threads' changes could overwrite each other.
std::mutex& IniMutex() {
    static std::mutex mu;
    return mu;
}

// The carriage return is in the set because ReadIni opens the file in binary mode and splits at
// the line feed, so lines end in "\r". A blank line becomes empty.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

bool Same(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// A file that can't be opened gives an empty list, which IniGet treats as "not found" and IniSet
// as a new profile.
std::vector<IniSection> ReadIni(const std::string& path) {
    std::vector<IniSection> out;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        // A lone "[" fails the second test, so t has at least two characters here and size() - 2
        // can't wrap around.
        if (t.front() == '[' && t.back() == ']') {
            out.push_back({Trim(t.substr(1, t.size() - 2)), {}});
            continue;
        }
        size_t eq = t.find('=');
        // Only entries under a section header are kept. WriteIni writes just what this list holds,
        // so skipped lines and ';' lines are gone after the next write.
        if (eq == std::string::npos || out.empty()) continue;
        // The first '=' divides the line: "path=a=b" gives the name "path" and the value "a=b".
        // This is why IniSet refuses '=' in names but allows it in values.
        out.back().entries.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
    }
    return out;
}

// Replaces the whole file from the list, creating its folder first.
bool WriteIni(const std::string& path, const std::vector<IniSection>& ini) {
    std::ostringstream os;
    for (const auto& s : ini) {
        os << '[' << s.name << "]\r\n";
        for (const auto& [k, v] : s.entries)
            os << k << '=' << v << "\r\n";
    }
    plat::MakeFolders(fs::path(path).parent_path().string());
    return plat::WriteWholeFile(path, os.str());
}

// A name or value that would change the file's structure is refused.
bool IniSafe(const char* s, const char* forbidden) {
    return s && std::strpbrk(s, forbidden) == nullptr;
}

// Reads the file anew at each call, so changes made outside the process are seen. value stays
// untouched when nothing matches.
bool IniGet(const std::string& path, LPCSTR section, LPCSTR entry, std::string& value) {
    std::lock_guard lk(IniMutex());
    for (const auto& s : ReadIni(path)) {
        if (!Same(s.name, section)) continue;
        for (const auto& [k, v] : s.entries)
            if (Same(k, entry)) {
                value = v;
                return true;
            }
    }
    return false;
}

// A null entry removes the section and a null value removes the entry. A null section is refused,
// because IniSafe fails on null.
bool IniSet(const std::string& path, LPCSTR section, LPCSTR entry, LPCSTR value) {
    if (!IniSafe(section, "[]\r\n") || (entry && !IniSafe(entry, "=[\r\n")) ||
        (value && !IniSafe(value, "\r\n")))
        return false;
    std::lock_guard lk(IniMutex());
    auto ini = ReadIni(path);
    auto sec = std::find_if(ini.begin(), ini.end(),
                            [&](const IniSection& s) { return Same(s.name, section); });
    if (!entry) { // the whole section goes
        if (sec != ini.end()) ini.erase(sec);
        return WriteIni(path, ini);
    }
    if (sec == ini.end()) {
        // Removing an entry from a section that doesn't exist is already done, so the file is not
        // written.
        if (!value) return TRUE;
        ini.push_back({section, {}});
        // push_back may move the elements, which makes the old iterator invalid, so it is taken
        // again.
        sec = ini.end() - 1;
    }
    auto& es = sec->entries;
    auto it =
        std::find_if(es.begin(), es.end(), [&](const auto& e) { return Same(e.first, entry); });
    if (!value) {
        if (it != es.end()) es.erase(it);
    } else if (it != es.end()) {
        it->second = value;
    } else {
        es.emplace_back(entry, value);
    }
    return WriteIni(path, ini);
}

} // namespace

// ---- CWinApp -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR appName) {
    // The strings are finished before their c_str() pointers are published. Whoever changes one of
    // them later must refresh its pointer too, as SetRegistryKey does.
    exeName_ = ProgramStem();
    appName_ = appName ? appName : exeName_;
    profileName_ = appName_ + ".INI";
    m_pszAppName = appName_.c_str();
    m_pszExeName = exeName_.c_str();
    m_pszProfileName = profileName_.c_str();
    // ExitInstance looks at this message, so a start that fails before any message arrives returns
    // 0.
    m_msgCur.message = WM_NULL;
    g_app.store(this); // the newest application object is the process's
}

CWinApp::~CWinApp() {
    CWinApp* me = this;
    // Clears the global pointer only if it still names this object. An application object
    // constructed later keeps its place.
    g_app.compare_exchange_strong(me, nullptr);
}

CWinApp* AfxGetApp() {
    return g_app.load();
}
LPCSTR AfxGetAppName() {
    CWinApp* app = AfxGetApp();
    return app ? app->m_pszAppName : nullptr;
}

BOOL CWinApp::InitApplication() {
    return TRUE;
}
BOOL CWinApp::InitInstance() {
    return TRUE;
}

// The exit code is the wParam of the WM_QUIT that PumpMessage left in m_msgCur: after
// PostQuitMessage(3) it is 3. Any other last message gives 0.
int CWinApp::ExitInstance() {
    return m_msgCur.message == WM_QUIT ? static_cast<int>(m_msgCur.wParam) : 0;
}

// FALSE tells Run that no idle work is left, so it stops asking until a message sets idle again.
BOOL CWinApp::OnIdle(LONG) {
    return FALSE;
}

// TRUE means the message was consumed, and PumpMessage then neither translates nor dispatches it.
BOOL CWinApp::PreTranslateMessage(MSG* msg) {
    if (AfxPreTranslateMessage(msg)) return TRUE;
    // the main window also sees what goes to windows outside it
    CWnd* main = m_pMainWnd;
    if (main && main->m_hWnd && msg->hwnd) {
        HWND top = ::GetAncestor(msg->hwnd, GA_ROOT);
        // The permanent map must still tie the handle to this very object before the virtual call
        // goes through the pointer. Messages under the main window itself don't take this path.
        if (top != main->m_hWnd && CWnd::FromHandlePermanent(main->m_hWnd) == main)
            return main->PreTranslateMessage(msg);
    }
    return FALSE;
}

// FALSE means WM_QUIT was taken from the queue, and m_msgCur keeps it for ExitInstance. With an
// empty queue GetMessageA blocks, which is where the thread sleeps.
BOOL CWinApp::PumpMessage() {
    if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
    MSG m = m_msgCur; // handlers may pump again
    if (!PreTranslateMessage(&m)) {
        ::TranslateMessage(&m);
        ::DispatchMessageA(&m);
    }
    return TRUE;
}

// Alternates between idle work, while the queue is empty, and pumping until the queue is empty
// again. The only way out is WM_QUIT.
int CWinApp::Run() {
    bool idle = true;
    LONG idleCount = 0;
    MSG peek;
    for (;;) {
        // OnIdle gets a rising count, 0, 1, 2 and so on, until it returns FALSE or a message
        // arrives. The peek leaves the message in the queue for PumpMessage.
        while (idle && !::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE))
            if (!OnIdle(idleCount++)) idle = false;
        // The body runs at least once even with an empty queue: when idle work is finished,
        // PumpMessage is what waits for the next message.
        do {
            if (!PumpMessage()) return ExitInstance();
            // Timer ticks and repaints don't start a new idle round. Otherwise a periodic timer
            // would bring OnIdle back after every tick.
            if (m_msgCur.message != WM_TIMER && m_msgCur.message != WM_PAINT) {
                idle = true;
                idleCount = 0;
            }
        } while (::PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE));
    }
}

using P_cmd = void (CCmdTarget::*)();
using P_cmdRange = void (CCmdTarget::*)(UINT);

// Walks the message maps from the most derived class to its bases and calls the first handler that
// fits, so a derived entry hides a base entry for the same command. FALSE means that no map had
// one.
BOOL CWinApp::OnCmdMsg(UINT id, int code) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->nSig != AfxSig_end; ++e) {
            // Both ends of the identifier range belong to it: an entry from 100 to 109 takes 100
            // and 109.
            if (e->nMessage != WM_COMMAND || e->nCode != static_cast<UINT>(code) || id < e->nID ||
                id > e->nLastID)
                continue;
            // The signature says which type the stored pointer really has. Only the range form
            // receives the identifier, so one handler can tell its commands apart.
            if (e->nSig == AfxSig_cmdRange)
                (this->*std::bit_cast<P_cmdRange>(e->pfn))(id);
            else
                (this->*std::bit_cast<P_cmd>(e->pfn))();
            return TRUE;
        }
        if (!map->pfnGetBaseMap) break;
    }
    return FALSE;
}

void CWinApp::OnHelp() {}

// ---- profile -----------------------------------------------------------------------------

void CWinApp::SetRegistryKey(LPCSTR key) {
    // A key that isn't empty moves the profile from the text file to the registry, since the
    // profile methods branch on m_pszRegistryKey. The profile name also loses ".INI": for the
    // application "Tool" and the key "Acme", the path becomes Software\Acme\Tool. Call it before
    // the first profile access, or earlier values stay behind in the file.
    registryKey_ = key ? key : "";
    m_pszRegistryKey = registryKey_.empty() ? nullptr : registryKey_.c_str();
    profileName_ = appName_;
    m_pszProfileName = profileName_.c_str();
}

void CWinApp::SetRegistryKey(UINT stringId) {
    CString s;
    s.LoadString(stringId);
    SetRegistryKey(s);
}

// Opens the application's key under HKEY_CURRENT_USER and creates it if it is absent. The caller
// closes the handle. Null means that no registry key is set or that the key couldn't be opened.
HKEY CWinApp::GetAppRegistryKey() {
    if (!m_pszRegistryKey || !m_pszProfileName) return nullptr;
    std::string path = std::string("Software\\") + m_pszRegistryKey + "\\" + m_pszProfileName;
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return h;
}

// The caller closes the returned handle. Since the key is created on demand, even reading a
// profile value leaves an empty section key behind.
HKEY CWinApp::GetSectionKey(LPCSTR section) {
    if (!section) return nullptr;
    HKEY app = GetAppRegistryKey();
    if (!app) return nullptr;
    HKEY h = nullptr;
    LSTATUS rc = RegCreateKeyExA(app, section, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &h, nullptr);
    // The section's handle doesn't depend on its parent's, so the parent is closed on success and
    // on failure alike.
    RegCloseKey(app);
    return rc == ERROR_SUCCESS ? h : nullptr;
}

namespace {
// A bare name belongs in the Windows folder, as with private profiles on Windows: "Tool.INI"
// becomes C:\Windows\Tool.INI before it is mapped to the host. A name with a slash of either kind
// is taken as a path.
std::string IniPath(LPCSTR profileName) {
    std::string name = profileName ? profileName : "";
    if (name.find('\\') == std::string::npos && name.find('/') == std::string::npos)
        return plat::ToHostPath("C:\\Windows\\" + name);
    return plat::ToHostPath(name);
}
} // namespace

// A negative default survives the unsigned return type: -1 goes out as 0xFFFFFFFF, and a cast to
// int gives -1 again.
UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
    if (!section || !entry) return static_cast<UINT>(defaultValue);
    if (m_pszRegistryKey) {
        HKEY h = GetSectionKey(section);
        if (!h) return static_cast<UINT>(defaultValue);
        DWORD type = 0, value = 0, size = sizeof value;
        LSTATUS rc =
            RegQueryValueExA(h, entry, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size);
        RegCloseKey(h);
        // A value stored as text or with another size counts as missing, not as something to
        // convert.
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
            return static_cast<UINT>(defaultValue);
        return value;
    }
    std::string text;
    if (!IniGet(IniPath(m_pszProfileName), section, entry, text))
        return static_cast<UINT>(defaultValue);
    // Parsing stops at the first character that isn't a digit: "12 px" gives 12. An entry that
    // exists without a leading number gives 0, not the default.
    return static_cast<UINT>(std::strtol(text.c_str(), nullptr, 10));
}

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
    CString def(defaultValue);
    if (!section || !entry) return def;
    if (m_pszRegistryKey) {
        HKEY h = GetSectionKey(section);
        if (!h) return def;
        DWORD type = 0, size = 0;
        // The first query has no buffer and fetches only the type and the size.
        LSTATUS rc = RegQueryValueExA(h, entry, nullptr, &type, nullptr, &size);
        if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
            RegCloseKey(h);
            return def;
        }
        // The extra zero byte terminates the text even if the value was stored without a
        // terminator.
        std::string buf(size + 1, '\0');
        rc =
            RegQueryValueExA(h, entry, nullptr, &type, reinterpret_cast<LPBYTE>(buf.data()), &size);
        RegCloseKey(h);
        // This includes a value that grew between the two queries and no longer fits: the caller
        // gets the default.
        if (rc != ERROR_SUCCESS) return def;
        return CString(buf.c_str()); // up to the stored zero
    }
    std::string text;
    if (!IniGet(IniPath(m_pszProfileName), section, entry, text)) return def;
    return CString(text);
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
    if (!section || !entry) return FALSE;
    if (m_pszRegistryKey) {
        HKEY h = GetSectionKey(section);
        if (!h) return FALSE;
        // The bits are kept as they are, so GetProfileInt returns a negative number's pattern
        // unchanged.
        DWORD v = static_cast<DWORD>(value);
        LSTATUS rc =
            RegSetValueExA(h, entry, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v);
        RegCloseKey(h);
        return rc == ERROR_SUCCESS;
    }
    return IniSet(IniPath(m_pszProfileName), section, entry, std::to_string(value).c_str());
}

// As in the file form, a null entry deletes the section and a null value deletes the entry.
// Deleting what isn't there counts as success.
BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
    if (!section) return FALSE;
    if (m_pszRegistryKey) {
        if (!entry) { // the section goes
            HKEY app = GetAppRegistryKey();
            if (!app) return FALSE;
            LSTATUS rc = RegDeleteKeyA(app, section);
            RegCloseKey(app);
            return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
        }
        HKEY h = GetSectionKey(section);
        if (!h) return FALSE;
        LSTATUS rc;
        if (!value) {
            rc = RegDeleteValueA(h, entry);
            if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        } else {
            // The stored size includes the terminator: "abc" takes 4 bytes.
            rc = RegSetValueExA(h, entry, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                static_cast<DWORD>(std::strlen(value) + 1));
        }
        RegCloseKey(h);
        return rc == ERROR_SUCCESS;
    }
    // Nulls are passed on as they are, because IniSet gives them the same meaning.
    return IniSet(IniPath(m_pszProfileName), section, entry, value);
}

// ---- resources ---------------------------------------------------------------------------

HICON CWinApp::LoadIcon(UINT id) const {
    return LoadIcon(MAKEINTRESOURCE(id));
}
HICON CWinApp::LoadIcon(LPCSTR name) const {
    // The module that holds the resource is looked up first, so the icon need not be in the
    // program itself.
    return ::LoadIconA(AfxFindResourceHandle(name, RT_GROUP_ICON), name);
}
HICON CWinApp::LoadStandardIcon(LPCSTR name) const {
    // A null module asks for one of the system's predefined icons.
    return ::LoadIconA(nullptr, name);
}
HCURSOR CWinApp::LoadCursor(UINT id) const {
    return ::LoadCursorA(AfxFindResourceHandle(MAKEINTRESOURCE(id), RT_GROUP_CURSOR),
                         MAKEINTRESOURCE(id));
}
HCURSOR CWinApp::LoadStandardCursor(LPCSTR name) const {
    return ::LoadCursorA(nullptr, name);
}

// ---- entry -------------------------------------------------------------------------------

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow) {
    // The application object must exist before this call, since its constructor is what registers
    // it. Without one the result is -1.
    plat::EnsureUiApplication();
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance ? instance : AfxGetInstanceHandle();
    app->cmdLine_ = cmdLine ? cmdLine : "";
    // The object keeps its own writable copy, so m_lpCmdLine stays valid after the caller's buffer
    // is gone.
    app->m_lpCmdLine = app->cmdLine_.data();
    app->m_nCmdShow = cmdShow;
    // If either step returns FALSE, the message loop never starts. A main window that was already
    // created is destroyed first, and ExitInstance still supplies the result.
    if (!app->InitApplication() || !app->InitInstance()) {
        CWnd* main = app->m_pMainWnd;
        if (main && main->m_hWnd && ::IsWindow(main->m_hWnd)) main->DestroyWindow();
        return app->ExitInstance();
    }
    return app->Run();
}

namespace plat {

namespace {

// -1 means that the heartbeat is off, and RecordEnd then does nothing.
std::atomic<int> g_heartbeatFd{-1};
std::terminate_handler g_previousTerminate = nullptr;

void RecordExit() {
    RecordEnd("exit");
}

// Rethrowing the current exception is the way to reach its text. Setting what to null marks the
// line as written; an exception of another type, or none at all, falls through to the general
// text.
[[noreturn]] void RecordTerminate() {
    const char* what = "uncaught error";
    if (std::exception_ptr e = std::current_exception()) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::string line = std::string("uncaught error: ") + x.what();
            RecordEnd(line.c_str());
            what = nullptr;
        } catch (...) {
        }
    }
    if (what) RecordEnd(what);
    // The earlier handler still gets its turn. abort() covers the case that there is none or that
    // it returns.
    if (g_previousTerminate) g_previousTerminate();
    std::abort();
}

// KEVLON_HEARTBEAT_FILE=<file>: the user-interface thread's event loop touches the file every
// 100 ms, so that a watcher outside can tell when the thread stays away from its loop, and
// keeps the window order it told the desktop in <file>.order (off unless set). Every road to
// the end is written into it (RecordEnd).
void StartHeartbeat() {
    const char* path = std::getenv("KEVLON_HEARTBEAT_FILE");
    // A second call changes nothing, so the exit hooks and the timer are installed once.
    if (!path || !*path || g_heartbeatFd.load() >= 0) return;
    // Not blocking (a FIFO there would hold the start up) and only a regular file.
    const int fd =
        ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    // Published before the hooks are installed, so that they have somewhere to write from the
    // start.
    g_heartbeatFd = fd;
    std::atexit(RecordExit);
    std::at_quick_exit(RecordExit);
    g_previousTerminate = std::set_terminate(RecordTerminate);
    auto* timer = new QTimer;
    const std::string orderPath = std::string(path) + ".order";
    // last holds the order that was last published, so an unchanged order costs no file access. It
    // is updated only after the rename succeeds, which makes a failed write try again at the next
    // tick.
    QObject::connect(timer, &QTimer::timeout, [fd, orderPath, last = std::string()]() mutable {
        std::string order = ui::DescribeWindowOrder();
        if (order != last) {
            // Whole for a reader (a rename); no sync: the watcher reads it at once. A link
            // at the temporary name is not followed.
            const std::string tmp = orderPath + ".tmp";
            const int out =
                ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
            bool whole = false;
            if (out >= 0) {
                // A short write counts as a failure, and the unfinished file is not renamed over
                // the good one.
                whole =
                    ::write(out, order.data(), order.size()) == static_cast<ssize_t>(order.size());
                ::close(out);
            }
            if (whole && ::rename(tmp.c_str(), orderPath.c_str()) == 0) last = std::move(order);
        }
        ::futimens(fd, nullptr);
    });
    timer->start(100);
}

// SIGTERM and SIGHUP reach the user-interface thread through a pipe and end the session there.
int g_endPipe[2] = {-1, -1};

// A signal may interrupt any code, even code that holds a lock, so the handler does nothing but
// write(), which is allowed there. The pipe doesn't block: if it is full, the byte is lost, but
// those already in it wake the notifier anyway.
void OnEndSignal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_endPipe[1], &c, 1);
}

void WatchEndSignals() {
    // Without a pipe the handlers aren't installed, and both signals keep the action they had.
    if (::pipe2(g_endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_endPipe[0], QSocketNotifier::Read);
    // Runs from the event loop, where sending messages to windows is possible, unlike in the
    // signal handler. _exit() skips the flushing of streams, hence the explicit fflush.
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        EndSession();
        std::fflush(nullptr);
        ::_exit(0);
    });
    struct sigaction sa {};
    sa.sa_handler = OnEndSignal;
    sigemptyset(&sa.sa_mask);
    // System calls that the signal interrupts are resumed where the system allows it, instead of
    // failing with EINTR.
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

// The display is gone: the session ends as at a desktop's end, without Qt, and the process
// ends before Qt's exit() can run (its statics would go while every worker still runs).
[[noreturn]] void EndAfterDisplayLost() {
    static std::atomic<bool> ending{false};
    // exchange() lets exactly one call through. Ending the session can touch the display again and
    // lead back here.
    if (ending.exchange(true)) {
        // Qt came back to the display during the end: no second end, no exit().
        RecordEnd("the display's connection broke again during the end");
        std::fflush(nullptr);
        ::_exit(kExitDisplayLost);
    }
    ui::StopQtEvents();
    RecordEnd("the display's connection broke");
    // Qt may have left the display's lock taken (Xlib reports from inside a request): an end
    // that gets stuck on it still ends.
    std::thread([] {
        // Whichever comes first ends the process: this timer or the _exit() below. The thread is
        // therefore detached and never joined.
        std::this_thread::sleep_for(std::chrono::seconds(15));
        RecordEnd("the end after the lost display did not finish within 15 s");
        ::_exit(kExitDisplayLost);
    }).detach();
    EndSession();
    std::fflush(nullptr);
    ::_exit(kExitDisplayLost);
}

// The display watch found the connection broken, on this thread.
void OnDisplayBroken() {
    // Doesn't return on either path. The user-interface thread ends the program right here,
    // without waiting for an event loop that may not run again.
    if (IsUiThread()) EndAfterDisplayLost();
    // Another thread found it: the user-interface thread ends the program; this thread must
    // not go on into Qt's exit().
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { EndAfterDisplayLost(); }, Qt::QueuedConnection);
    // pause() returns after each handled signal, so it needs the loop.
    for (;;)
        ::pause();
}

} // namespace

void EndSession() {
    // The handles are collected before any message is sent, because a handler may destroy windows.
    // For the same reason each handle is tested again just before its message.
    std::vector<HWND> windows;
    ::EnumWindows(
        [](HWND h, LPARAM l) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Two passes, so that every window has been asked before the first is told that the session
    // ends. The answers are not used: the end can't be refused.
    for (HWND h : windows)
        if (::IsWindow(h)) ::SendMessageA(h, WM_QUERYENDSESSION, 0, ENDSESSION_CRITICAL);
    for (HWND h : windows)
        if (::IsWindow(h)) ::SendMessageA(h, WM_ENDSESSION, TRUE, ENDSESSION_CRITICAL);
    ReleaseNamedSections();
}

// The application object comes first, because the heartbeat's timer and the signal notifier need
// Qt. The watchers are in place before AfxWinMain runs any of the program's own start-up code.
int RunApplication(int argc, char** argv) {
    EnsureUiApplication();
    StartHeartbeat();
    WatchEndSignals();
    ui::WatchDisplayConnection(OnDisplayBroken);
    std::string line;
    // Leaves out the program's name and joins the rest with single spaces: "prog a b" gives "a b".
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    const int rc = AfxWinMain(nullptr, nullptr, line.data(), SW_SHOWNORMAL);
    const std::string what = "the application returned " + std::to_string(rc);
    RecordEnd(what.c_str());
    return rc;
}

// Appends a line with the reason and the thread, then the call stack. Does nothing unless
// StartHeartbeat opened the file.
void RecordEnd(const char* what) {
    const int fd = g_heartbeatFd.load();
    if (fd < 0) return;
    // One write per line, so that the lines of two threads do not mix.
    char line[512];
    const int n = std::snprintf(line, sizeof line, "end: %s (thread %ld%s)\n", what,
                                static_cast<long>(::gettid()), IsUiThread() ? ", the UI's" : "");
    // snprintf returns the length the full text would have had, so a reason of 600 characters is
    // cut to the 511 bytes that are really in the buffer.
    if (n > 0) (void)!::write(fd, line, std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
    void* frames[48];
    // At most 48 frames. The symbols go straight to the descriptor without allocating memory for
    // the strings, which matters when the heap is damaged.
    const int depth = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, depth, fd);
}

} // namespace plat

// Window manager internals shared by the files of the window layer.
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <QPointer>
#include <QWidget>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::ui {

class ThreadQueue;

// A message sent to a window of another thread (or a call marshalled to the owner thread).
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<LRESULT()> call; // set: run this instead of the window procedure
    LRESULT result = 0;
    bool done = false;                   // guarded by sender->mu
    std::shared_ptr<ThreadQueue> sender; // null: nobody waits (notify)
};

struct Timer {
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    UINT period = 0;
    std::uint64_t due = 0;
    TIMERPROC proc = nullptr;
    int wakeId = 0;
};

// Message queue and input state of one thread.
class ThreadQueue : public std::enable_shared_from_this<ThreadQueue> {
public:
    DWORD tid = 0;
    bool isUi = false;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    std::vector<Timer> timers;
    std::uint64_t wakeSeq = 0;
    bool quit = false;
    int quitCode = 0;
    bool dead = false;
    std::atomic<bool> qtWakePending{false};
    // Input state (owner thread only).
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    int inSendHandler = 0;
    MSG lastMsg{};

    // Wakes the thread if it waits for messages. Callable from any thread.
    void Wake();
};

std::shared_ptr<ThreadQueue> CurrentQueue();
std::shared_ptr<ThreadQueue> QueueOfThread(DWORD tid);
std::shared_ptr<ThreadQueue> UiQueue();
DWORD ThreadIdNow();

// Creates the QWidget face of a window of a class (UI thread). parentFace is the parent's
// face for child windows, else nullptr.
using FaceFactory = QWidget* (*)(HWND hwnd, QWidget* parentFace);

struct WndClass {
    std::string name;
    WNDCLASSEXA wc{};
    FaceFactory face = nullptr;
};

struct Window {
    HWND hwnd = nullptr;
    std::shared_ptr<WndClass> cls;
    std::shared_ptr<ThreadQueue> queue;
    HWND parent = nullptr;      // WS_CHILD windows
    HWND owner = nullptr;       // top-level windows
    std::vector<HWND> children; // first = top of the z-order = first created
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    std::string text;
    RECT rect{}; // in the parent's client coordinates, or screen coordinates for top-level ones
    WNDPROC proc = nullptr;
    LONG_PTR userData = 0;
    HINSTANCE inst = nullptr;
    std::vector<BYTE> extra;
    std::map<std::string, HANDLE> props;
    QPointer<QWidget> face;
    bool destroying = false;
    bool minimized = false;
    bool maximized = false;
    bool created = false;
};

// Window table. All fields of Window objects are guarded by WmLock().
std::recursive_mutex& WmLock();
std::shared_ptr<Window> GetWin(HWND hwnd);
std::shared_ptr<WndClass> FindClass(const std::string& name);
// Registers a class of the window layer itself (controls, dialogs).
void RegisterSystemClass(const char* name, WNDPROC proc, UINT style, int wndExtra,
                         FaceFactory face);

// Calls the window procedure of win on the calling thread (which must be its owner).
LRESULT CallProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// True once the window's destruction has begun: what was posted to it is dropped and what
// other threads send it is answered 0, so that no handler runs on a half-gone window while
// its destruction waits for something (only the messages of the destruction reach it).
bool InDestruction(HWND hwnd);
// Runs fn on the owner thread of hwnd (directly when that is the caller), as a sent message.
LRESULT RunOnOwner(HWND hwnd, const std::function<LRESULT()>& fn);
// Runs fn on the thread of q, as a sent message (directly when that is the caller).
LRESULT RunOnQueue(const std::shared_ptr<ThreadQueue>& q, const std::function<LRESULT()>& fn);
// Installs the Qt message box behind MessageBoxA (once the application exists).
void InstallMessageBoxPresenter();
// Sends to a window of any thread (the body of SendMessageA).
LRESULT SendTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts a message to the queue of the window's owner thread.
BOOL PostTo(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Serves every message sent to the calling thread now waiting.
void ServiceIncoming(const std::shared_ptr<ThreadQueue>& q);
// The display is gone: from now on the UI thread's pumps leave Qt's events alone (Qt ends the
// process on its next look at the display) and wait on the thread's own queue.
void StopQtEvents();
// Waits for something to arrive for q, at most realMs real milliseconds.
void WaitForWorkFor(const std::shared_ptr<ThreadQueue>& q, int realMs);

// Face helpers (UI thread).
void SyncFaceGeometry(const std::shared_ptr<Window>& w);
void SyncFaceFlags(const std::shared_ptr<Window>& w);
void RetireFace(QWidget* face);
void FlushRetiredFaces();
// True while a face applies geometry the model already has (no WM_SIZE/WM_MOVE echo).
extern thread_local bool g_applyingGeometry;
// Depth of window procedures on the calling thread's stack.
extern thread_local int g_procDepth;
// True while our pump waits inside Qt's processEvents (the pump then takes posted messages).
extern thread_local bool g_inPumpWait;

// Moves a top-level window with the pointer from a screen point: byPress for the move of a
// left press on the caption (WM_NCLBUTTONDOWN; it ends at the release), else the system
// menu's move.
void StartMoveLoop(HWND top, POINT screenPt, bool byPress);

// Text where it meets Qt: CP949 bytes <-> QString.
QString ToQ(const std::string& ansi);
std::string FromQ(const QString& s);

// Screen rectangle of a window.
RECT ScreenRect(const std::shared_ptr<Window>& w);

DWORD MessageTimeNow();

// Queues (message_queue.cpp).
// Makes the calling thread the user-interface thread.
void AttachUiThread();
// Drops what waits in q for a window being destroyed.
void PurgeWindow(const std::shared_ptr<ThreadQueue>& q, HWND hwnd);

// What faces tell the window table (window_manager.cpp).
void FaceGotFocus(HWND hwnd);
void FaceActivated(HWND hwnd, bool active);
void FaceGeometryChanged(HWND hwnd, const QRect& g);
void FaceMinimized(HWND hwnd, bool minimized, bool maximized);
void NoteKeyText(HWND hwnd, WPARAM vk, const std::string& bytes);
void NoteKeyState(int vk, bool down);

// Class registrations and hooks of the dialog and control files.
void RegisterBasicControls();
void RegisterDialogClass();
// Routes key presses on the faces of native controls through the thread's message queue,
// so that pumps see them (dialog keys, PreTranslateMessage) before the control does.
void InstallKeyRouting();
// Called with each window a dialog template creates, while the dialog builds it.
extern thread_local std::function<void(HWND)> t_createHook;

} // namespace plat::ui

namespace plat {
// Turns device arrivals and removals into WM_DEVICECHANGE broadcasts, once the user
// interface application exists (devnotify_ui.cpp).
void InstallDeviceBroadcasts();
} // namespace plat

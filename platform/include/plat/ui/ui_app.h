// The user-interface thread: the thread that owns the Qt application. Every window with a
// QWidget face lives on it. Tests make their main thread the user-interface thread by
// calling EnsureUiApplication() (windows created there do it themselves).
#pragma once

#include "plat/win_types.h"

#include <functional>
#include <string>

class QWidget;

namespace plat {

// Creates the Qt application on the calling thread if there is none yet. The calling thread
// becomes the user-interface thread.
void EnsureUiApplication();
// True on the thread of the Qt application.
bool IsUiThread();
// Runs the Qt events and the window messages of the calling thread that are ready now,
// without waiting (a PeekMessage/Dispatch loop).
void PumpPendingMessages();
// Pumps the calling thread's messages until pred() holds or maxMs of the current clock
// pass (0 = no limit). Returns pred().
bool PumpUntil(const std::function<bool()>& pred, DWORD maxMs = 0);
// Pumps the calling thread's messages until pred() holds, for a wait that must end (a thread
// joined that may be sending to this one): a quit that comes meanwhile does not stop the
// pumping; it is held and posted again once pred holds.
void PumpUntilHoldingQuit(const std::function<bool()>& pred);
// The QWidget face of a window (nullptr for windows without one).
QWidget* WidgetOf(HWND hwnd);
// The window whose face is the given widget (or one of its ancestors).
HWND WindowOfWidget(const QWidget* w);
// Writes what the window shows (with its children, and a drag image shown over it) to a
// PNG file, for review (offscreen too).
bool GrabWindowToPng(HWND hwnd, const std::string& path);
// Notes a step on a road to the program's end (a close answered, a quit, exit, an uncaught
// error) with the calling thread's stack in the heartbeat file, where a watcher reads how
// the program ended (nothing without a heartbeat file).
void RecordEnd(const char* what);

} // namespace plat

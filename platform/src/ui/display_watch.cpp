// The display's connection, watched from the connection. Qt gives no word before it ends the
// process when the connection broke: it calls exit() from inside its event processing (its
// warning before that can be switched off by its logging rules). So the program's exit() is
// ours: when the display's connection has an error, the watch's handler ends the program in
// order instead; any other exit() goes on to the C library's.
#include "platform/src/ui/display_watch.h"

#include <QGuiApplication>

#include <dlfcn.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<void (*)()> g_onBroken{nullptr};
std::atomic<xcb_connection_t*> g_connection{nullptr};

bool ConnectionBroken() {
    xcb_connection_t* c = g_connection.load();
    return c && ::xcb_connection_has_error(c) != 0;
}

} // namespace

namespace plat::ui {

void WatchDisplayConnection(void (*onBroken)()) {
    auto* app = qGuiApp;
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    g_onBroken = onBroken;
    g_connection = x11->connection();
}

} // namespace plat::ui

extern "C" void exit(int code) noexcept {
    if (auto onBroken = g_onBroken.load(); onBroken && ConnectionBroken()) onBroken();
    using ExitFn = void (*)(int);
    static const auto next = reinterpret_cast<ExitFn>(::dlsym(RTLD_NEXT, "exit"));
    next(code);
    __builtin_unreachable();
}

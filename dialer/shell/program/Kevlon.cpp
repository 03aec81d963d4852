// The dialer program: the application object runs the main window. With the setting
// KEVLON_SIMULATED_MODEM the simulated modem's module (beside the program) is loaded first
// and plugs the modem on the USB bus; its node binds the driver of the installed package
// (kyt_mdm, which names the port); SIGUSR1 pulls it out and SIGUSR2 plugs it back in while
// the dialer runs. A dial-up peer answers its data calls, and its card (PIN, stored
// messages, phone book) is kept in the machine root between runs.
// KEVLON_SIMULATED_MODEM=quick gives an empty card that is ready at once, kept nowhere.
#include "shell/ZendalApp.h"
#include "shell/program/SimModemModule.h"

#include "engine/GlobalConfig.h"
#include "plat/msgbox.h"
#include "plat/trusted_file.h"
#include "plat/ui/ui_app.h"
#include "ui/MainDlgLink.h"

#include <QTimer>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

CZendalApp g_App;

namespace {

bool HaveDisplay() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (qpa && *qpa) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

// For review: KEVLON_SHOT_PNG=<file> writes the main window to a PNG once it has run
// KEVLON_SHOT_AFTER_MS (default 8000) milliseconds.
void ScheduleShot() {
    const char* path = std::getenv("KEVLON_SHOT_PNG");
    if (!path || !*path) return;
    const char* after = std::getenv("KEVLON_SHOT_AFTER_MS");
    const int ms = after && *after ? std::atoi(after) : 8000;
    plat::EnsureUiApplication();
    const std::string file = path;
    QTimer::singleShot(ms, [file] {
        CWnd* wnd = g_pMainLink ? g_pMainLink->MainWnd() : nullptr;
        const bool ok = wnd && plat::GrabWindowToPng(wnd->GetSafeHwnd(), file);
        std::fprintf(stderr, ok ? "main window written to %s\n" : "no main window for %s\n",
                     file.c_str());
    });
}

// For measurements from outside: KEVLON_READY_LINE=1 prints the line "ready" on stdout once
// the main window is shown and the modem is ready.
void ScheduleReadyLine() {
    const char* want = std::getenv("KEVLON_READY_LINE");
    if (!want || !*want) return;
    plat::EnsureUiApplication();
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer] {
        CWnd* wnd = g_pMainLink ? g_pMainLink->MainWnd() : nullptr;
        if (!wnd || !::IsWindowVisible(wnd->GetSafeHwnd()) || !g_Config.m_bModemReady) return;
        std::puts("ready");
        std::fflush(stdout);
        timer->stop();
        timer->deleteLater();
    });
    timer->start(1);
}

} // namespace

int main(int argc, char** argv) {
    if (!HaveDisplay()) {
        std::puts("Kevlon needs a desktop (or QT_QPA_PLATFORM=offscreen); a headless tour of its "
                  "windows, a picture of each: ./scripts/tour.sh");
        return 2;
    }
    ScheduleShot();
    ScheduleReadyLine();
    const char* simulated = std::getenv("KEVLON_SIMULATED_MODEM");
    if (!simulated || !*simulated) return plat::RunApplication(argc, argv);

    // The module is the one beside the program, whatever the environment says, and only when
    // no one else could have put it there: loading it runs its code.
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ec);
    const std::string module = (self.parent_path() / kSimModemModuleFile).string();
    std::string untrusted;
    if (!ec && !plat::TrustedFile(module, &untrusted)) {
        std::fprintf(stderr, "Kevlon: the simulated modem's module is not loaded: %s\n",
                     untrusted.c_str());
        return 1;
    }
    void* image = ec ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto attach =
        image ? reinterpret_cast<SimModemAttachFn>(dlsym(image, kSimModemAttachSymbol)) : nullptr;
    auto detach =
        image ? reinterpret_cast<SimModemDetachFn>(dlsym(image, kSimModemDetachSymbol)) : nullptr;
    if (!attach || !detach) {
        const char* why = ec      ? "the program's folder is unknown"
                          : image ? "not the simulated modem's module"
                                  : dlerror();
        std::fprintf(stderr, "Kevlon: no simulated modem (%s): %s\n", kSimModemModuleFile, why);
        return 1;
    }
    void* session = attach(simulated);
    if (!session) {
        std::fprintf(stderr, "Kevlon: the simulated modem could not be made\n");
        return 1;
    }
    auto note = reinterpret_cast<SimModemNoteFn>(dlsym(image, kSimModemNoteSymbol));
    if (const char* text = note ? note(session) : nullptr; text && *text) {
        plat::EnsureUiApplication();
        MessageBoxA(nullptr, text, "Kevlon", MB_OK | MB_ICONWARNING);
    }
    int rc = plat::RunApplication(argc, argv);
    detach(session);
    return rc;
}

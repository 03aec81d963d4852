// The dialer's tour: the real program (application object, main window and every dialog it
// opens) over the real driver and the simulated modem, headless, walked through a scripted
// path by a script thread that acts as a person would (buttons pressed, texts typed, the tray
// icon clicked) and writes a picture of each state it reaches.
//
//   kevlon_tour <folder>
//
// A fresh machine root is made for the run; the medium's setup program installs the driver
// packages into it; the simulated modem, owing its PIN, is plugged on the USB bus, where the
// installed kyt_mdm serves it. Each state prints "state: file"; a state that does not come
// within its bound stops the tour with a line saying which and why, and exit code 1.
#include "kev/click_tab.h"
#include "shell/ZendalApp.h"
#include "shell/ZendalDlg.h"
#include "shell/program/SimulatedModemPlug.h"

#include "engine/GlobalConfig.h"
#include "engine/Tavi5900DB.h"
#include "res/resource.h"
#include "res/resource_messages.h"
#include "res/resource_shell.h"
#include "res/resource_shell_dialogs.h"

#include "plat/ddk.h"
#include "plat/devinst.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/text.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "sim/dialup_peer.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

CZendalApp g_App;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CP949 texts of the tour: contacts and a message in Hangul.
const char* const kHongName = "\xC8\xAB\xB1\xE6\xB5\xBF";                  // a person's name
const char* const kKimName = "\xB1\xE8\xBF\xB5\xC8\xF1";                   // another one
const char* const kGreeting = "\xBE\xC8\xB3\xE7\xC7\xCF\xBC\xBC\xBF\xE4";  // a greeting
const char* const kMeeting = "\xC8\xB8\xC0\xC7\xB4\xC2 \xBC\xBC \xBD\xC3"; // a meeting time
const char* const kHongNumber = "01033334444";
const char* const kKimNumber = "01055556666";
const char* const kPin = "2580";

// Real time a state may take to come: generous, for a loaded machine under sanitizers.
constexpr int kBoundMs = 60000;

std::string Utf8(const CString& s) {
    return s.IsEmpty() ? std::string() : plat::AnsiToUtf8(std::string(s.GetString()));
}

class Tour {
public:
    Tour(fs::path out, fs::path root) : out_(std::move(out)), root_(std::move(root)) {
        log_.open(out_ / "tour.log", std::ios::trunc);
    }

    sim::SimulatedModem modem{PinOwed()};
    std::shared_ptr<sim::UsbModemFace> face;
    std::shared_ptr<plat::devinst::UsbDevice> device;
    plat::MessageBoxRecorder boxes;
    std::atomic<bool> ok{false};

    // The script: runs on its own thread while the program's loop runs on the main thread.
    void Run() {
        if (!Script()) Abort();
        ok = true;
    }

    // Writes a line into the tour's log.
    void Log(const std::string& line) {
        std::lock_guard<std::mutex> g(logLock_);
        char at[32];
        std::snprintf(at, sizeof at, "%6.2f  ",
                      std::chrono::duration<double>(Clock::now() - start_).count());
        log_ << at << line << '\n';
        log_.flush();
    }

    // Answers the dialer's message boxes as the tour's person: the import offer of the card's
    // messages is declined (they stay on the card for the card folder), the rest take their
    // default button. Every box goes into the log.
    int Answer(const plat::MessageBoxCall& c) {
        Log("message box: \"" + plat::AnsiToUtf8(c.text) + "\"");
        if (c.text.rfind("There are message(s)", 0) == 0) return IDCANCEL;
        return plat::MessageBoxDefaultButton(c.type);
    }

private:
    // A window may still be waiting for a person: the tour ends here, leaving no machine root.
    [[noreturn]] void Abort() {
        std::error_code ec;
        if (!std::getenv("KEVLON_TOUR_KEEP_ROOT")) fs::remove_all(root_, ec);
        std::fflush(stdout);
        std::_Exit(1);
    }

    static sim::ModemScenario PinOwed() {
        sim::ModemScenario s = sim::ModemScenario::Default();
        s.pinEnabled = true;
        s.pin = kPin;
        s.pinVerified = false;
        s.moackDelayMs = 300; // the network acknowledges a sent message soon
        return s;
    }

    // Runs fn on the user-interface thread (inside whatever loop it runs, modal ones too)
    // and waits for it. False when the thread did not get to it within the bound.
    bool OnUi(const std::function<void()>& fn, int boundMs = kBoundMs) {
        auto done = std::make_shared<std::promise<void>>();
        auto fut = done->get_future();
        auto call = std::make_shared<std::function<void()>>(fn);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [call, done] {
                (*call)();
                done->set_value();
            },
            Qt::QueuedConnection);
        if (fut.wait_for(std::chrono::milliseconds(boundMs)) == std::future_status::ready)
            return true;
        // The call may still run later: it must not reach this frame's locals then.
        std::fprintf(stdout, "tour: the window thread did not answer within %d s\n",
                     boundMs / 1000);
        Abort();
    }
    // Starts fn on the user-interface thread without waiting (for what opens a modal loop).
    static void OnUiLater(std::function<void()> fn) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn),
                                  Qt::QueuedConnection);
    }

    // Waits until pred (run on the user-interface thread) holds; a miss fails the state.
    bool Until(const std::string& state, const std::function<bool()>& pred,
               const std::function<std::string()>& detail = nullptr, int boundMs = kBoundMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            bool held = false;
            OnUi([&] { held = pred(); });
            if (held) return true;
            if (Clock::now() > end) {
                std::string why;
                if (detail) OnUi([&] { why = detail(); });
                Fail(state, "did not come within " + std::to_string(boundMs / 1000) + " s" +
                                (why.empty() ? "" : " (" + why + ")"));
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    void Fail(const std::string& state, const std::string& why) {
        std::printf("tour: FAILED at state %s: %s\n", state.c_str(), why.c_str());
        std::fflush(stdout);
        Log("FAILED at " + state + ": " + why);
    }

    // Writes a picture of the window for the state and prints its line.
    bool Shot(const std::string& state, HWND hwnd) {
        const std::string file = Name(state);
        bool written = false;
        OnUi([&] {
            plat::PumpPendingMessages();
            written =
                hwnd && ::IsWindow(hwnd) && plat::GrabWindowToPng(hwnd, (out_ / file).string());
        });
        if (!written) {
            Fail(state, "no picture could be taken");
            return false;
        }
        Printed(state, file);
        return true;
    }
    std::string Name(const std::string& state) {
        char n[16];
        std::snprintf(n, sizeof n, "%02d_", ++shots_);
        return n + state + ".png";
    }
    void Printed(const std::string& state, const std::string& file) {
        std::printf("%s: %s\n", state.c_str(), (out_ / file).string().c_str());
        std::fflush(stdout);
        Log(state + ": " + file);
    }

    // The visible top-level windows.
    std::set<HWND> TopWindows() {
        std::set<HWND> s;
        OnUi([&] {
            ::EnumWindows(
                [](HWND h, LPARAM p) -> BOOL {
                    if (::IsWindowVisible(h)) reinterpret_cast<std::set<HWND>*>(p)->insert(h);
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s));
        });
        return s;
    }
    // Waits for a visible top-level window with the caption that is not among before.
    HWND NewWindow(const std::string& state, const std::set<HWND>& before,
                   const std::string& caption) {
        HWND found = nullptr;
        struct Search {
            const std::set<HWND>* before;
            const std::string* caption;
            HWND found;
        };
        Until(state, [&] {
            Search s{&before, &caption, nullptr};
            ::EnumWindows(
                [](HWND h, LPARAM p) -> BOOL {
                    auto* s = reinterpret_cast<Search*>(p);
                    if (!::IsWindowVisible(h) || s->before->count(h)) return TRUE;
                    char text[256] = "";
                    ::GetWindowTextA(h, text, sizeof text);
                    if (*s->caption == text) s->found = h;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s));
            found = s.found;
            return found != nullptr;
        });
        return found;
    }

    // The main window's state, read on the user-interface thread.
    static CZendalDlg* Main() { return g_pMainDlg; }
    static HWND MainHwnd() { return g_pMainDlg ? g_pMainDlg->GetSafeHwnd() : nullptr; }
    static std::string Line(CWnd& w) {
        CString s;
        if (w.GetSafeHwnd()) w.GetWindowText(s);
        return Utf8(s);
    }
    static bool Ready() {
        CZendalDlg* d = Main();
        return d && g_Config.m_bModemReady == 1 && !d->m_ModemInit.IsRunning() &&
               Line(d->m_stStatus1) == "Choose Service";
    }
    static std::string MainLines() {
        CZendalDlg* d = Main();
        if (!d) return "no main window";
        return "status \"" + Line(d->m_stStatus1) + "\" / \"" + Line(d->m_stStatus2) + "\"";
    }

    // A command of the main window, as its button or menu item gives it. Posted: the
    // command may open a modal window.
    static void Command(int id) {
        OnUiLater([id] {
            if (HWND h = MainHwnd()) ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        });
    }
    static void Press(HWND dlg, int id) {
        ::PostMessageA(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    }
    bool Gone(const std::string& state, HWND h) {
        return Until(state, [h] { return !::IsWindow(h) || !::IsWindowVisible(h); });
    }

    // Answers the PIN dialog: its picture as it comes, the code typed, its picture, OK.
    bool EnterPin(bool pictures) {
        const std::string state = pictures ? "startup_pin" : "replug_pin";
        HWND pin = nullptr;
        if (!Until(
                state,
                [&] {
                    pin = ::FindWindowA(nullptr, "Kevlon PIN");
                    return pin && ::IsWindowVisible(pin);
                },
                [] { return MainLines(); }))
            return false;
        if (pictures && !Shot("startup_pin", pin)) return false;
        OnUi([&] { ::SetDlgItemTextA(pin, IDC_CODE_EDIT, kPin); });
        if (pictures && !Shot("pin_entered", pin)) return false;
        Press(pin, IDOK);
        return Gone(state, pin);
    }

    bool Script();
    void Close() {
        OnUiLater([] {
            if (HWND h = MainHwnd()) ::PostMessageA(h, WM_CLOSE, 0, 0);
        });
    }

    fs::path out_;
    fs::path root_;
    std::ofstream log_;
    std::mutex logLock_;
    int shots_ = 0;
    Clock::time_point start_ = Clock::now();
};

bool Tour::Script() {
    // Start-up with the PIN owed, then the main window ready with its signal and clock.
    if (!EnterPin(true)) return false;
    if (!Until(
            "main_ready",
            [] {
                CZendalDlg* d = Main();
                return Ready() &&
                       d->m_nSignalBitmap > static_cast<int>(CZendalDlg::IDB_SIGNAL_NONE) &&
                       !Line(d->m_stClock).empty();
            },
            [] { return MainLines(); }))
        return false;
    HWND main = nullptr;
    OnUi([&] { main = MainHwnd(); });
    if (!Shot("main_ready", main)) return false;

    // A message from a contact arrives; the tray icon blinks. A double click on the icon
    // ends the blink and shows the new-message popup.
    OnUi([] {
        g_Config.m_bTrayIconBlink = 1;
        g_Config.m_bAutoPopup = 0;
    });
    modem.DeliverIncoming(kHongNumber, std::string(kGreeting) + " " + kMeeting, "20261217093000");
    if (!Until(
            "new_message", [] { return Main()->m_bTrayBlinking == 1; }, [] { return MainLines(); }))
        return false;
    {
        // The blink: the icon changes while the timer runs.
        std::set<HICON> icons;
        std::string tip;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (icons.size() < 2 && Clock::now() < end) {
            OnUi([&] {
                if (auto t = plat::GetTrayIcon(MainHwnd(), 128)) {
                    icons.insert(t->icon);
                    tip = plat::AnsiToUtf8(t->tip);
                }
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        Log("tray: blinking, " + std::to_string(icons.size()) +
            " icons seen in turn (new-message phase and normal), tip \"" + tip + "\"");
    }
    const std::set<HWND> beforePopup = TopWindows();
    OnUi([] { plat::SimulateTrayMouse(MainHwnd(), 128, WM_LBUTTONDBLCLK); });
    HWND popup = NewWindow("new_message_popup", beforePopup, "Kevlon New Message");
    if (!popup) return false;
    {
        int blinking = -1;
        OnUi([&] { blinking = Main()->m_bTrayBlinking; });
        Log(std::string("tray: after the double click ") +
            (blinking ? "still blinking" : "steady"));
    }
    if (!Shot("new_message_popup", popup)) return false;

    // The popup's button opens the message box on the received messages; then the card's
    // folder.
    const std::set<HWND> beforeBox = TopWindows();
    Press(popup, IDC_POPUP_MSGBOX);
    HWND box = NewWindow("message_box_received", beforeBox, kMessageBoxCaption);
    if (!box || !Shot("message_box_received", box)) return false;
    OnUi([&] { ::SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDC_BOX_CARD_TAB, BN_CLICKED), 0); });
    if (!Shot("message_box_card", box)) return false;
    Press(box, IDC_BOX_CLOSE);
    if (!Gone("message_box_card", box)) return false;
    OnUi([&] {
        if (::IsWindow(popup) && ::IsWindowVisible(popup)) ::ShowWindow(popup, SW_HIDE);
    });

    // A message composed to a contact by name, and sent.
    const std::set<HWND> beforeCompose = TopWindows();
    Command(IDC_ZD_COMPOSE);
    HWND compose = NewWindow("compose", beforeCompose, "Kevlon New Message");
    if (!compose) return false;
    OnUi([&] {
        ::SetDlgItemTextA(compose, IDC_SEND_RECIPIENTS, kKimName);
        ::SetDlgItemTextA(compose, IDC_SEND_TEXT, kGreeting);
    });
    if (!Shot("compose", compose)) return false;
    const size_t boxesBefore = boxes.Count();
    Press(compose, IDC_SEND_SEND);
    if (!Gone("message_sent", compose)) return false;
    if (!Until("message_sent", [&] {
            auto calls = boxes.Calls();
            for (size_t i = boxesBefore; i < calls.size(); ++i)
                if (calls[i].text.rfind("Total : 1 SMS, 1 SMS Successful", 0) == 0) return true;
            return false;
        }))
        return false;
    const std::set<HWND> beforeSent = TopWindows();
    Command(IDC_ZD_SENT);
    HWND sent = NewWindow("message_sent", beforeSent, kMessageBoxCaption);
    if (!sent || !Shot("message_sent", sent)) return false;
    Press(sent, IDC_BOX_CLOSE);
    if (!Gone("message_sent", sent)) return false;

    // The address book with the contacts, loaded a moment after it opens.
    const std::set<HWND> beforeBook = TopWindows();
    Command(IDC_ZD_ADDRBOOK);
    HWND book = NewWindow("address_book", beforeBook, "QLM_8620_ADDRESSBOOK");
    if (!book) return false;
    if (!Until("address_book", [&] {
            auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(book));
            CWnd* list = dlg ? dlg->GetDlgItem(IDC_AB_LIST) : nullptr;
            return list && ::IsWindowEnabled(book) &&
                   ::SendMessageA(list->m_hWnd, LVM_GETITEMCOUNT, 0, 0) >= 2;
        }))
        return false;
    if (!Shot("address_book", book)) return false;
    Press(book, IDCANCEL);
    if (!Gone("address_book", book)) return false;

    // The settings: each page of the tabbed dialog, then the single-page one.
    const std::set<HWND> beforeSettings = TopWindows();
    Command(IDC_ZD_SETTINGS);
    HWND settings = NewWindow("settings", beforeSettings, "Kevlon Settings");
    if (!settings) return false;
    const char* const pages[] = {"settings_window", "settings_network", "settings_info",
                                 "settings_pin"};
    for (int i = 0; i < 4; ++i) {
        OnUi([&] { kev::ClickTab(::GetDlgItem(settings, IDC_SETTING_TAB), i); });
        if (!Shot(pages[i], settings)) return false;
    }
    Press(settings, IDCANCEL);
    if (!Gone("settings", settings)) return false;
    const std::set<HWND> beforeOptions = TopWindows();
    Command(ID_ZD_SETTINGS_PAGE);
    HWND options = NewWindow("settings_options", beforeOptions, "Kevlon Settings");
    if (!options || !Shot("settings_options", options)) return false;
    Press(options, IDC_SETTINGS_CLOSE);
    if (!Gone("settings_options", options)) return false;

    // The version dialog.
    const std::set<HWND> beforeVersion = TopWindows();
    Command(ID_ZD_VERSION);
    HWND version = NewWindow("version", beforeVersion, "");
    if (!version || !Shot("version", version)) return false;
    Press(version, IDOK);
    if (!Gone("version", version)) return false;

    // A data session: connected with its statistics, then ended; the modem comes back.
    Command(IDC_ZD_INTERNET);
    if (!Until(
            "data_session", [] { return Line(Main()->m_stStatus1).rfind("[Rx:", 0) == 0; },
            [] { return MainLines(); }))
        return false;
    if (!Shot("data_session", main)) return false;
    Command(IDC_ZD_INTERNET);
    if (!Until(
            "data_session_ended",
            [] {
                return Main()->m_bCallActive == 0 &&
                       Line(Main()->m_stStatus1) == "Connection Closed";
            },
            [] { return MainLines(); }))
        return false;
    if (!Shot("data_session_ended", main)) return false;
    if (!Until(
            "data_session_ended", [] { return Ready() && Main()->m_bAfterSession == 0; },
            [] { return MainLines(); }))
        return false;

    // The modem pulled out, then plugged back in: the card asks for its PIN again.
    modem.Unplug();
    if (!Until(
            "unplugged", [] { return Line(Main()->m_stStatus1) == "QLM-8620 Modem unplugged!!!"; },
            [] { return MainLines(); }))
        return false;
    if (!Shot("unplugged", main)) return false;
    // The device leaves the bus with it; plugged back once it has gone.
    if (device) device->Unplug();
    if (!Until("replugged", [&] { return !(device && device->Present()); })) return false;
    if (face) face->DetachPeer();
    modem.Plug();
    device = PlugSimulatedModem(modem, face);
    if (!EnterPin(false)) return false;
    if (!Until(
            "replugged", [] { return Ready(); }, [] { return MainLines(); }))
        return false;
    if (!Shot("replugged", main)) return false;

    // The tray icon's right-click menu: the items it offers go into the log (the headless
    // platform answers a popup menu through its responder instead of drawing it).
    std::vector<std::string> items;
    std::atomic<bool> tracked{false};
    plat::SetPopupMenuResponder([&](const std::vector<plat::PopupMenuItem>& menu) -> UINT {
        for (const auto& it : menu)
            items.push_back(it.flags & MF_SEPARATOR ? std::string("(separator)")
                                                    : plat::AnsiToUtf8(it.text));
        tracked = true;
        return 0; // dismissed
    });
    OnUi([] { plat::SimulateTrayMouse(MainHwnd(), 128, WM_RBUTTONUP); }); // posted
    const bool menuShown = Until("tray_menu", [&] { return tracked.load(); });
    plat::SetPopupMenuResponder(nullptr);
    if (!menuShown) return false;
    std::string list;
    for (auto& it : items)
        list += (list.empty() ? "" : ", ") + it;
    Log("tray menu (popup 3 of menu 211): " + (list.empty() ? std::string("no items") : list));
    std::printf("tray_menu: %s (items: %s)\n", (out_ / "tour.log").c_str(),
                list.empty() ? "none" : list.c_str());
    std::fflush(stdout);

    // The end: the close question answered with OK.
    Close();
    return true;
}

// Seeds the dialer's store in the fresh machine root: two contacts with Hangul names and a
// dial-up profile, chosen.
bool SeedStore() {
    Tavi5900DB db;
    if (db.Init() == -1) return false;
    const std::pair<const char*, const char*> contacts[] = {{kHongName, kHongNumber},
                                                            {kKimName, kKimNumber}};
    for (auto& [name, number] : contacts) {
        _NPhoneBook rec{};
        std::strncpy(rec.Name, name, sizeof rec.Name - 1);
        std::strncpy(rec.PhoneNum, number, sizeof rec.PhoneNum - 1);
        rec.PhoneType = 1;
        rec.Sex = 1;
        rec.CharImage = 6;
        if (db.SaveAddressBook(&rec, 1) != DB_OK) return false;
    }
    const bool ok = db.InsertNetworkConnProfile("Home", "#777", "velocity", "velocity") == 0 &&
                    db.SetSelectedProfile("Home") == 0;
    db.Close();
    return ok;
}

// Copies the installation medium into the machine root and runs its setup program there.
bool InstallPackages(const fs::path& bin, const fs::path& root) {
    std::error_code ec;
    fs::copy(bin / "medium", root / "medium", fs::copy_options::recursive, ec);
    if (ec) {
        std::printf("tour: the medium could not be copied: %s\n", ec.message().c_str());
        return false;
    }
    const std::string setup = (root / "medium" / "Installation" / "64bit" / "Setup.exe").string();
    char* args[] = {const_cast<char*>(setup.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, setup.c_str(), nullptr, nullptr, args, environ) != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::puts("usage: kevlon_tour <folder>");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    std::error_code ec;
    fs::create_directories(out, ec);
    for (const auto& e : fs::directory_iterator(out, ec))
        if (e.path().extension() == ".png") fs::remove(e.path(), ec);
    std::string tmpl = (fs::temp_directory_path() / "kevlon-tour-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) {
        std::puts("tour: no temporary machine root");
        return 1;
    }
    const fs::path root = tmpl;
    ::setenv("KEVLON_MACHINE_ROOT", root.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    plat::SetMachineRoot(root.string());
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    const auto started = Clock::now();

    int rc = 1;
    if (!InstallPackages(bin, root)) {
        std::puts("tour: FAILED at state install: the medium's setup program failed");
    } else if (!SeedStore()) {
        std::puts("tour: FAILED at state install: the dialer's store could not be prepared");
    } else {
        auto tour = std::make_unique<Tour>(out, root);
        tour->boxes.answer = [t = tour.get()](const plat::MessageBoxCall& c) {
            return t->Answer(c);
        };
        plat::SetSoundSink([t = tour.get()](const plat::SoundCall& c) {
            t->Log("sound: " + c.sound);
            return TRUE;
        });
        auto peer = sim::DialupPeer::Attach(tour->modem);
        tour->device = PlugSimulatedModem(tour->modem, tour->face);
        plat::EnsureUiApplication();
        std::thread script([&] { tour->Run(); });
        plat::RunApplication(1, argv);
        script.join();
        plat::devinst::UnplugAllDevices();
        plat::ddk::UnplugAll();
        if (tour->face) tour->face->DetachPeer();
        tour->modem.SetDialPeer(nullptr);
        plat::SetSoundSink(nullptr);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
        if (tour->ok) {
            std::printf("tour: every state reached in %.1f s; log %s\n", ms / 1000.0,
                        (out / "tour.log").c_str());
            rc = 0;
        }
    }
    if (!std::getenv("KEVLON_TOUR_KEEP_ROOT")) fs::remove_all(root, ec);
    std::fflush(stdout);
    return rc;
}

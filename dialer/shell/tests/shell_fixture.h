// Shared set-up of the shell's tests: the user-interface thread, the dialer's language
// module as built, the test clock, a simulated modem on the USB bus served by kyt_mdm on
// COM5, scripted installation exports and message boxes, and the main window.
#pragma once
#include "engine/GlobalConfig.h"
#include "shell/ZendalDlg.h"
#include "shell/tests/fake_corvet.h"

#include "engine/AtCommand.h"
#include "engine/ComThread.h"
#include "plat/ddk.h"
#include "plat/msgbox.h"
#include "plat/test_clock.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace shelltest {

namespace fs = std::filesystem;

inline fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Answers the dialer's own modal dialogs from another thread, as a person would: waits for a
// window of the caption, types into its edits and presses a button.
class DialogDriver {
public:
    struct Step {
        std::string caption;
        std::vector<std::pair<int, std::string>> edits;
        int button = IDOK;
    };
    explicit DialogDriver(std::vector<Step> steps) : steps_(std::move(steps)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~DialogDriver() {
        stop_ = true;
        thread_.join();
    }
    int Done() const { return done_.load(); }

private:
    void Run() {
        for (const Step& s : steps_) {
            HWND h = nullptr;
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop_ && !h && std::chrono::steady_clock::now() < end) {
                h = ::FindWindowA(nullptr, s.caption.c_str());
                // Shown only once its initialisation has filled it.
                if (h && !::IsWindowVisible(h)) h = nullptr;
                if (!h) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (!h) return;
            for (auto& [id, text] : s.edits)
                ::SetDlgItemTextA(h, id, text.c_str());
            // Sent: returns once the dialog has handled the press.
            ::SendMessageA(h, WM_COMMAND, static_cast<WPARAM>(s.button), 0);
            ++done_;
        }
    }
    std::vector<Step> steps_;
    std::atomic<bool> stop_{false};
    std::atomic<int> done_{0};
    std::thread thread_;
};

class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        module_ = LoadLibraryA((BinDir() / "LangEng.lng").c_str());
        ASSERT_NE(module_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(module_);
        module_ = nullptr;
    }

    void SetUp() override {
        AfxSetResourceHandle(module_);
        plat::ddk::ClearViolations();
        // Time moves only while the dialer's threads are blocked and the driver's queues
        // and the bus are idle: virtual time never overtakes a reply on its way.
#if defined(__SANITIZE_THREAD__)
        // Every step runs several times slower under the thread sanitizer: the governor
        // waits longer before it takes a busy thread for a stuck one.
        clock->GovernThreads(std::chrono::seconds(20));
#else
        clock->GovernThreads();
#endif
        clock->SetIdleGate([] { return plat::ddk::QueuesAndBusesIdle(); });
        clock->SetRealSlices(std::chrono::microseconds(0), std::chrono::microseconds(1000));
        fakecorvet::Reset();
        g_Config.Load();
        g_Config.m_bIsFirst = 0;
        g_Config.m_bModemReady = 0;
        boxes.answer = [this](const plat::MessageBoxCall& c) { return Answer(c); };
        plat::SetSoundSink([this](const plat::SoundCall& c) {
            std::lock_guard<std::mutex> g(soundLock);
            sounds.push_back(c.sound);
            return TRUE;
        });
    }

    void TearDown() override {
        CloseMain();
        s_status1Log = nullptr;
        ReleaseModem();
        plat::SetSoundSink(nullptr);
        EXPECT_TRUE(plat::ddk::Violations().empty());
        EXPECT_EQ(clock->GovernorTimeouts(), 0u) << "a thread stayed busy while time was due";
        g_OpenWindowList.RemoveAll();
        AfxSetResourceHandle(nullptr);
    }

public:
    // Answers a message box: the scripted answer for a text that begins with a key,
    // else the default button.
    int Answer(const plat::MessageBoxCall& c) {
        for (auto& [prefix, button] : answers)
            if (c.text.rfind(prefix, 0) == 0) return button;
        return plat::MessageBoxDefaultButton(c.type);
    }

    void PlugModem() {
        plug = sim::PlugUsbModem(modem, "COM5");
    }
    // Closes the channel and takes the modem off the bus, waiting until the driver let go.
    void ReleaseModem() {
        g_ComThread.Shutdown();
        plat::ddk::UnplugAll();
        plat::ddk::DrainQueues();
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (plat::ddk::IsDriverLoaded("kyt_mdm") && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (plug.face) plug.face->DetachPeer();
        plug = {};
        // Device-change broadcasts of this unplug are handed out now, not to the next window.
        for (int i = 0; i < 20; ++i) {
            plat::PumpPendingMessages();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    void OpenMain() {
        dlg = std::make_unique<CZendalDlg>();
        ASSERT_TRUE(dlg->Create(IDD_ZENDAL_DIALOG, nullptr));
        dlg->ShowWindow(SW_SHOW);
    }
    // The modem plugged and the main window open and ready (the card-message import
    // declined).
    void StartReady() {
        answers.push_back({"There are message(s)", IDCANCEL});
        PlugModem();
        OpenMain();
        ASSERT_TRUE(PumpFor([&] { return Ready() && Status1() == "Choose Service"; }));
    }
    void CloseMain() {
        if (!dlg) return;
        dlg->m_ModemInit.Stop();
        if (dlg->m_hWnd) dlg->DestroyWindow();
        dlg.reset();
    }

    // Real time a PumpFor may take: the thread sanitizer makes every step of a cut table's
    // long time-outs many times slower.
#ifdef __SANITIZE_THREAD__
    static constexpr auto kPumpRealBound = std::chrono::seconds(300);
#else
    static constexpr auto kPumpRealBound = std::chrono::seconds(30);
#endif
    // Pumps the user-interface thread until pred holds, moving the test clock by stepMs
    // while the window is idle (timers run); fails after kPumpRealBound of real time. The clock
    // waits for the dialer's threads, the driver and the bus, so a step never overtakes
    // their work; the pause lets threads the clock does not know of run.
    bool PumpFor(const std::function<bool()>& pred, DWORD stepMs = 5) {
        auto end = std::chrono::steady_clock::now() + kPumpRealBound;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) {
                if (dlg)
                    ADD_FAILURE() << "still \"" << Status1().GetString() << "\" / \""
                                  << Status2().GetString() << "\", start-up "
                                  << (dlg->m_ModemInit.IsRunning() ? "running" : "ended");
                return false;
            }
            plat::PumpPendingMessages();
            clock->Advance(stepMs);
            plat::BlockedScope pause([] { return false; });
            std::this_thread::sleep_for(std::chrono::microseconds(400));
        }
        return true;
    }
    // Records every text status line 1 shows from now on: while the modem starts again the
    // line changes faster than a test samples it.
    void RecordStatus1() {
        s_status1Log = &status1Log;
        s_status1Proc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
            dlg->m_stStatus1.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Status1Spy)));
    }
    bool Status1Shown(const std::string& text) {
        return std::find(status1Log.begin(), status1Log.end(), text) != status1Log.end();
    }
    static LRESULT Status1Spy(HWND h, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_SETTEXT && l && s_status1Log)
            s_status1Log->push_back(reinterpret_cast<LPCSTR>(l));
        return ::CallWindowProcA(s_status1Proc, h, msg, w, l);
    }
    CString Status1() {
        return Text(dlg->m_stStatus1);
    }
    CString Status2() {
        return Text(dlg->m_stStatus2);
    }
    static CString Text(CWnd& w) {
        CString s;
        if (w.m_hWnd) w.GetWindowText(s);
        return s;
    }
    bool Ready() {
        return g_Config.m_bModemReady == 1 && !dlg->m_ModemInit.IsRunning();
    }
    bool BoxShown(const std::string& text) {
        for (auto& c : boxes.Calls())
            if (c.text == text) return true;
        return false;
    }
    std::vector<std::string> Sounds() {
        std::lock_guard<std::mutex> g(soundLock);
        return sounds;
    }

    static inline HMODULE module_ = nullptr;
    static inline std::vector<std::string>* s_status1Log = nullptr;
    static inline WNDPROC s_status1Proc = nullptr;
    std::vector<std::string> status1Log;
    plat::ScopedTestClock clock;
    sim::SimulatedModem modem{sim::ModemScenario::Default()};
    sim::UsbModemPlug plug;
    plat::MessageBoxRecorder boxes;
    std::vector<std::pair<std::string, int>> answers;
    std::mutex soundLock;
    std::vector<std::string> sounds;
    std::unique_ptr<CZendalDlg> dlg;
};

} // namespace shelltest

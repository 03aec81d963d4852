// Test fixture of the serial channel and the AT layer: a simulated modem on an in-process
// port named COM3, the test clock (moving only while that line is idle, so no test
// depends on the machine's speed), recorders for the main window's callbacks and the
// unplug message, and a fake progress window.
#pragma once

#include "engine/AtCommand.h"
#include "engine/ComThread.h"

#include "kev/eventually.h"
#include "plat/test_clock.h"
#include "sim/in_process_face.h"
#include "sim/simulated_modem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

// Counts the unplug messages the watcher hands to the main window.
inline std::atomic<int> g_unplugSent{0};
inline void RecordUnplug() {
    ++g_unplugSent;
}

// Records the main window's callbacks.
struct CallbackLog {
    std::mutex lock;
    std::vector<__SMS> messages;
    std::vector<std::string> memStates;
    std::vector<int> levels;
    // Copies taken under the lock (the watcher thread appends while a test reads).
    std::vector<__SMS> Messages() {
        std::lock_guard<std::mutex> lk(lock);
        return messages;
    }
    std::vector<std::string> MemStates() {
        std::lock_guard<std::mutex> lk(lock);
        return memStates;
    }
    std::vector<int> Levels() {
        std::lock_guard<std::mutex> lk(lock);
        return levels;
    }
};
inline CallbackLog* g_log = nullptr;
inline void OnNewMessage(const __SMS* p, CString state) {
    std::lock_guard<std::mutex> lk(g_log->lock);
    if (p)
        g_log->messages.push_back(*p);
    else
        g_log->memStates.push_back(state.Str());
}
inline void OnSignal(int n) {
    std::lock_guard<std::mutex> lk(g_log->lock);
    g_log->levels.push_back(n);
}

// A progress window that only counts its steps.
struct FakeProgress : IProgressStep {
    std::atomic<int> steps{0};
    FakeProgress() { g_pProgressWnd = this; }
    ~FakeProgress() { g_pProgressWnd = nullptr; }
    int StepIt() override { return ++steps; }
};

// One cut of a flow's line: the modem silent or pulled out after `after` exchanges.
struct LineCut {
    std::size_t after = 0;
    sim::FaultKind kind = sim::FaultKind::NoReply;
    std::string Name() const {
        return (kind == sim::FaultKind::Unplug ? "pulled out after " : "silent after ") +
               std::to_string(after);
    }
};
// Every cut of a flow of n exchanges: after 0 .. n-1 of them, silent and pulled out.
inline std::vector<LineCut> LineCutsOf(std::size_t n) {
    std::vector<LineCut> cuts;
    for (std::size_t k = 0; k < n; ++k)
        for (auto kind : {sim::FaultKind::NoReply, sim::FaultKind::Unplug})
            cuts.push_back({k, kind});
    return cuts;
}

class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(sim::ModemScenario s = Ready()) : modem(std::move(s)) {}

    static sim::ModemScenario Ready() {
        sim::ModemScenario s;
        s.echo = true; // as after the handshake
        return s;
    }

    void SetUp() override {
        // A timed wait runs out only after 20 ms of real time: the device-event thread's
        // 200 ms polls are about the only waits that run out here, and they must not race
        // the virtual time ahead of a test's own thread.
        clock->SetRealSlices(std::chrono::microseconds(500), std::chrono::microseconds(20000));
        // Time moves only while the channel's threads are blocked and the line is idle.
        clock->GovernThreads();
        line.GateClock(*clock);
        g_log = &log;
        g_unplugSent = 0;
        g_ComThread.SetUnplugNotify(RecordUnplug);
        SetAtBusy(0);
        ASSERT_EQ(OpenModemPort(3, 230400), 1);
        WaitAttached();
        SetNewMessageCallback(OnNewMessage);
        SetSignalLevelCallback(OnSignal);
    }
    void TearDown() override {
        g_ComThread.Shutdown();
        clock->SetIdleGate(nullptr);
        SetNewMessageCallback(nullptr);
        SetSignalLevelCallback(nullptr);
        g_log = nullptr;
        g_ComThread.EmptyReceiveBuffer();
    }

    // The removal request is pending once the device-event thread has started.
    static void WaitAttached() {
        ASSERT_TRUE(kev::Eventually([] { return g_bModemAttached.load() != 0; }));
    }
    // Lets real time pass until pred holds (what the clock's gate cannot see: threads
    // that are not the line's reader).
    template <class Pred> static bool Eventually(Pred pred) { return kev::Eventually(pred); }
    // Waits until the line is idle: the modem has answered all it was sent, and the
    // channel's reader has handled every byte of it.
    void Settle() {
        ASSERT_TRUE(kev::Eventually([this] { return line.Idle(); }));
    }
    // The number of exchanges (command lines) a flow has with the modem.
    std::size_t ExchangesOf(const std::function<void()>& flow) {
        Commands();
        flow();
        return Commands().size();
    }
    // Sleeps yield less real time: a cut table runs its flows' time-outs by the thousand.
    void ShortSleeps() {
        clock->SetRealSlices(std::chrono::microseconds(50), std::chrono::microseconds(20000));
    }
    // Cuts the line as the cut says, from the next command on.
    void Cut(const LineCut& cut) {
        Commands();
        modem.CutAfter(cut.after, cut.kind);
    }
    // The modem answers again: a silence ends; a modem pulled out is plugged in again (it
    // powers on) and the port opened again.
    void Replug() {
        modem.ClearFaults();
        if (modem.Plugged()) return;
        ASSERT_TRUE(kev::Eventually([] { return g_bModemAttached.load() == 0; }));
        g_ComThread.ClosePort();
        modem.Plug();
        modem.Configure([](sim::ModemScenario& s) { s.echo = true; });
        ASSERT_EQ(OpenModemPort(3, 230400), 1);
        WaitAttached();
        // As the start-up's handshake does: a reply the modem sent just before it went,
        // and that nobody took, is no answer to what comes now.
        g_ComThread.EmptyReceiveBuffer();
        SetNewMessageCallback(OnNewMessage);
        SetSignalLevelCallback(OnSignal);
    }
    // Virtual time since the clock was at fromMs.
    std::uint64_t MsSince(std::uint64_t fromMs) { return clock->NowMs() - fromMs; }

    // The commands the modem received since the last call.
    std::vector<std::string> Commands() {
        Settle();
        auto all = modem.Commands();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    plat::ScopedTestClock clock;
    sim::SimulatedModem modem;
    sim::InProcessFace line{modem, "COM3"};
    CallbackLog log;

private:
    std::size_t seen_ = 0;
};

} // namespace enginetest

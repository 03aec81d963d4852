// Test fixture of the serial channel and the AT layer: a simulated modem on the far end
// of a pseudo-terminal mapped as COM3, the test clock, recorders for the main window's
// callbacks and the unplug message, and a fake progress window.
#pragma once

#include "AtCommand.h"
#include "ComThread.h"

#include "plat/serial_ports.h"
#include "plat/test_clock.h"
#include "sim/simulated_modem.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace enginetest {

// Carries a SimulatedModem's bytes over a pseudo-terminal: what the dialer writes to
// the tty reaches HostWrite, what the modem sends goes out on the master side. An
// unplug hangs the line up (the master side closes).
class PtyLine {
public:
    PtyLine(sim::SimulatedModem& modem, const std::string& com) : modem_(modem) {
        int slave = -1;
        char name[256] = {};
        if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        slave_ = slave; // kept open to see what the dialer has not read yet
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        int p[2];
        if (::pipe(p) == 0) {
            wakeRead_ = p[0];
            wakeWrite_ = p[1];
        }
        slavePath_ = name;
        EXPECT_TRUE(plat::MapSerialPort(com, slavePath_));
        modem_.SetOutputSink([this](std::string_view bytes) { Send(bytes); });
        modem_.SetUnplugHandler([this] { Hangup(); });
        pump_ = std::thread([this] { Pump(); });
    }

    ~PtyLine() {
        modem_.SetUnplugHandler(nullptr);
        stop_ = true;
        Wake();
        if (pump_.joinable()) pump_.join();
        modem_.SetOutputSink(nullptr);
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
        if (wakeRead_ >= 0) ::close(wakeRead_);
        if (wakeWrite_ >= 0) ::close(wakeWrite_);
    }

    // The line hangs up: the far end is gone.
    void Hangup() {
        hangup_ = true;
        Wake();
        if (std::this_thread::get_id() != pump_.get_id()) {
            for (int i = 0; i < 2000 && !closed_; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    const std::string& SlavePath() const { return slavePath_; }

    // No byte in flight: the modem has read all the dialer wrote, and the dialer's reader
    // all the modem sent.
    bool Quiet() {
        if (pumping_) return false;
        int n = 0;
        std::lock_guard<std::mutex> lk(fdLock_);
        if (master_ >= 0 && ::ioctl(master_, FIONREAD, &n) == 0 && n > 0) return false;
        if (master_ >= 0 && slave_ >= 0 && ::ioctl(slave_, FIONREAD, &n) == 0 && n > 0)
            return false;
        return true;
    }

private:
    void Send(std::string_view bytes) {
        std::lock_guard<std::mutex> lk(fdLock_);
        std::size_t off = 0;
        while (master_ >= 0 && off < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + off, bytes.size() - off);
            if (n > 0) {
                off += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd pfd{master_, POLLOUT, 0};
                ::poll(&pfd, 1, 10);
            } else {
                break;
            }
        }
    }
    void Wake() {
        if (wakeWrite_ >= 0) [[maybe_unused]]
            auto r = ::write(wakeWrite_, "x", 1);
    }
    void CloseMaster() {
        std::lock_guard<std::mutex> lk(fdLock_);
        if (master_ >= 0) ::close(master_);
        master_ = -1;
        closed_ = true;
    }
    void Pump() {
        char buf[4096];
        while (!stop_) {
            if (hangup_) {
                CloseMaster();
                hangup_ = false;
            }
            pollfd fds[2] = {{master_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
            int n = ::poll(fds, 2, 50);
            if (n <= 0) continue;
            if (fds[1].revents & POLLIN) [[maybe_unused]]
                auto r = ::read(wakeRead_, buf, sizeof(buf));
            if (master_ >= 0 && (fds[0].revents & POLLIN)) {
                pumping_ = true;
                ssize_t got = ::read(master_, buf, sizeof(buf));
                if (got > 0) modem_.HostWrite(std::string_view(buf, static_cast<std::size_t>(got)));
                pumping_ = false;
            }
        }
    }

    sim::SimulatedModem& modem_;
    int master_ = -1;
    int slave_ = -1;
    int wakeRead_ = -1, wakeWrite_ = -1;
    std::string slavePath_;
    std::mutex fdLock_;
    std::atomic<bool> stop_{false}, hangup_{false}, closed_{false}, pumping_{false};
    std::thread pump_;
};

// The test clock, except that a sleep first lets the bytes in flight on the line arrive
// (in real time, bounded): virtual time never runs ahead of a reply already on its way.
class LineClock : public plat::Clock {
public:
    LineClock() : inner_(std::make_shared<plat::TestClock>()) {}
    plat::TestClock& Inner() { return *inner_; }
    void SetQuiet(std::function<bool()> quiet) {
        std::lock_guard<std::mutex> lk(lock_);
        quiet_ = std::move(quiet);
    }
    std::uint64_t NowMs() override { return inner_->NowMs(); }
    void SleepMs(DWORD ms) override {
        WaitQuiet();
        inner_->SleepMs(ms);
    }
    int Schedule(DWORD delayMs, std::function<void()> fn) override {
        return inner_->Schedule(delayMs, std::move(fn));
    }
    void Cancel(int id) override { inner_->Cancel(id); }
    std::int64_t WallTimeMs() override { return inner_->WallTimeMs(); }
    bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, DWORD timeoutMs,
                 const std::function<bool()>& pred, DWORD pollMs = 0) override {
        return inner_->WaitFor(lk, cv, timeoutMs, pred, pollMs);
    }

private:
    void WaitQuiet() {
        for (int i = 0; i < 30000; ++i) { // at most about 3 s of real time
            {
                std::lock_guard<std::mutex> lk(lock_);
                if (!quiet_ || quiet_()) return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }
    std::shared_ptr<plat::TestClock> inner_;
    std::mutex lock_;
    std::function<bool()> quiet_;
};

// Installs a LineClock for the scope.
class ScopedLineClock {
public:
    ScopedLineClock() : clock_(std::make_shared<LineClock>()) { plat::SetClock(clock_); }
    ~ScopedLineClock() {
        clock_->SetQuiet(nullptr);
        plat::SetClock(nullptr);
    }
    plat::TestClock* operator->() { return &clock_->Inner(); }
    LineClock& Line() { return *clock_; }

private:
    std::shared_ptr<LineClock> clock_;
};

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

class EngineTest : public ::testing::Test {
protected:
    explicit EngineTest(sim::ModemScenario s = Ready()) : modem(std::move(s)) {}

    static sim::ModemScenario Ready() {
        sim::ModemScenario s;
        s.echo = true; // as after the handshake
        return s;
    }

    void SetUp() override {
        clock->SetRealSlices(std::chrono::microseconds(500), std::chrono::microseconds(3000));
        clock.Line().SetQuiet([this] { return line.Quiet(); });
        g_log = &log;
        g_unplugSent = 0;
        g_pfnSendModemUnplugged = RecordUnplug;
        SetAtBusy(0);
        ASSERT_EQ(OpenModemPort(3, 230400), 1);
        WaitAttached();
        SetNewMessageCallback(OnNewMessage);
        SetSignalLevelCallback(OnSignal);
    }
    void TearDown() override {
        g_ComThread.Shutdown();
        clock.Line().SetQuiet(nullptr);
        SetNewMessageCallback(nullptr);
        SetSignalLevelCallback(nullptr);
        g_log = nullptr;
        g_ComThread.EmptyReceiveBuffer();
    }

    // The removal request is pending once the device-event thread has started.
    static void WaitAttached() {
        for (int i = 0; i < 2000 && !g_bModemAttached; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        ASSERT_TRUE(g_bModemAttached);
    }
    // Lets real time pass until pred holds (threads of the pty and the reader).
    template <class Pred> static bool Eventually(Pred pred, int ms = 2000) {
        for (int i = 0; i < ms * 2; ++i) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return pred();
    }
    // Waits until the line is idle, so that the modem's records are complete.
    void Settle() {
        Eventually([this] { return line.Quiet(); });
    }
    // Command lines the modem received since the last call.
    // The commands the modem received since the last call. With `atLeast`, first waits
    // (bounded) until that many have arrived: a quiet line can still hide a write that
    // has not reached it yet.
    std::vector<std::string> Commands(std::size_t atLeast = 0) {
        if (atLeast) Eventually([&] { return modem.Commands().size() >= seen_ + atLeast; });
        Settle();
        auto all = modem.Commands();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }

    ScopedLineClock clock;
    sim::SimulatedModem modem;
    PtyLine line{modem, "COM3"};
    CallbackLog log;

private:
    std::size_t seen_ = 0;
};

} // namespace enginetest

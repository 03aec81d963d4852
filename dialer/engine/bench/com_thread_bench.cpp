// Serial channel figures over a real pseudo-terminal against the simulated modem, on the
// real clock:
//  - BM_ReplyToWaitReturn: time from the last byte of a reply entering the pty to
//    WaitResponse returning 1. Arg 0: the reply follows the command at once (every
//    exchange of the dialer); arg 1: the reply comes 0-99 ms late, a different delay each
//    round, so that it lands anywhere within the wait's 100 ms step.
//  - BM_ReaderThroughput: bytes per second carried by the reader thread from the pty
//    into the receive buffer, for a stream of plain text lines; "x_230400" is that rate
//    over the payload rate of a 230400 baud 8N1 line (23,040 bytes/s). A pty has no
//    baud rate, so this is the reader's own ceiling.
#include "engine/AtCommand.h"
#include "engine/ComThread.h"

#include "plat/machine.h"
#include "plat/serial_ports.h"
#include "sim/simulated_modem.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

using SteadyNs = std::chrono::steady_clock;

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyNs::now().time_since_epoch())
        .count();
}

// The modem on the master side of a pty whose slave is mapped as COM3. The modem's output
// goes out through Send, which stamps the moment its last byte has entered the pty.
class Line {
public:
    explicit Line(sim::SimulatedModem& modem) : modem_(modem) {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        if (!plat::MapSerialPort("COM3", name)) std::abort();
        modem_.SetOutputSink([this](std::string_view b) { Send(b); });
        pump_ = std::thread([this] { Pump(); });
    }
    ~Line() {
        stop_ = true;
        pump_.join();
        modem_.SetOutputSink(nullptr);
        ::close(master_);
        ::close(slave_);
    }
    std::int64_t LastByteNs() const { return lastByteNs_; }

private:
    void Send(std::string_view b) {
        std::lock_guard<std::mutex> lk(writeLock_);
        std::size_t off = 0;
        while (off < b.size()) {
            ssize_t n = ::write(master_, b.data() + off, b.size() - off);
            if (n > 0) {
                off += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{master_, POLLOUT, 0};
                ::poll(&p, 1, 10);
            } else {
                return;
            }
        }
        lastByteNs_ = NowNs();
    }
    // Commands written by the channel reach the modem.
    void Pump() {
        char buf[4096];
        while (!stop_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            ssize_t got = ::read(master_, buf, sizeof buf);
            if (got > 0) modem_.HostWrite(std::string_view(buf, static_cast<std::size_t>(got)));
        }
    }

    sim::SimulatedModem& modem_;
    int master_ = -1, slave_ = -1;
    std::mutex writeLock_;
    std::atomic<std::int64_t> lastByteNs_{0};
    std::atomic<bool> stop_{false};
    std::thread pump_;
};

// A temporary machine root (the port map, the channel's logs) with the modem plugged in.
struct World {
    std::filesystem::path root;
    std::filesystem::path oldCwd = std::filesystem::current_path();
    sim::SimulatedModem modem{[] {
        sim::ModemScenario s;
        s.echo = true; // as after the handshake
        return s;
    }()};
    Line* line = nullptr;

    World() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kev-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
        plat::SetMachineRoot(root.string());
        std::filesystem::current_path(root);
        line = new Line(modem);
    }
    ~World() {
        g_ComThread.Shutdown();
        delete line;
        std::filesystem::current_path(oldCwd);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

World& TheWorld() {
    static World w;
    return w;
}

void WaitAttached() {
    for (int i = 0; i < 4000 && !g_bModemAttached; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
}

void BM_ReplyToWaitReturn(benchmark::State& state) {
    World& w = TheWorld();
    SetAtBusy(0);
    if (OpenModemPort(3, 230400) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    WaitAttached();
    const bool late = state.range(0) != 0;
    unsigned delay = 0;
    double sumMs = 0, maxMs = 0, minMs = 1e9;
    CString reply;
    for (auto _ : state) {
        if (late) {
            delay = (delay + 37) % 100;
            w.modem.AddFault(sim::FaultRule::Late("AT*QX*HWVER", delay));
        }
        g_ComThread.WriteCommand("AT*QX*HWVER?\r\n");
        const int r = g_ComThread.WaitResponse("AT*QX*HWVER", reply, FALSE, nullptr);
        const std::int64_t back = NowNs();
        if (r != 1) {
            state.SkipWithError("no OK");
            break;
        }
        const double s = static_cast<double>(back - w.line->LastByteNs()) / 1e9;
        state.SetIterationTime(s);
        sumMs += s * 1e3;
        minMs = std::min(minMs, s * 1e3);
        maxMs = std::max(maxMs, s * 1e3);
        SetAtBusy(0);
    }
    if (state.iterations() > 0) {
        state.counters["mean_ms"] = sumMs / static_cast<double>(state.iterations());
        state.counters["min_ms"] = minMs;
        state.counters["max_ms"] = maxMs;
    }
    g_ComThread.Shutdown();
}
BENCHMARK(BM_ReplyToWaitReturn)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Bytes the reader has put in the receive buffer; the callback takes them out again (as
// the AT layer's cuts do), so the buffer stays small and never reaches its cap.
std::atomic<std::uint64_t> g_received{0};
void CountAndDrop(DWORD) {
    // The receive mutex is the reader's already; taking it again here does not block.
    g_received += g_ComThread.ReceiveBufferCopy().size();
    g_ComThread.EmptyReceiveBuffer();
}

void BM_ReaderThroughput(benchmark::State& state) {
    World& w = TheWorld();
    if (g_ComThread.OpenPort("\\\\.\\COM3", 230400, CountAndDrop) != 1) {
        state.SkipWithError("open failed");
        return;
    }
    WaitAttached();
    // Plain text lines, no final result and no report in them.
    const std::string lineText = "*QX*PBR:12,\"Contact name 12\",\"01012345678\",0123456789\r\n";
    std::string stream;
    const std::size_t total = static_cast<std::size_t>(state.range(0));
    while (stream.size() < total)
        stream += lineText;
    stream.resize(total);
    std::uint64_t bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        g_received = 0;
        const auto t0 = SteadyNs::now();
        w.modem.InjectOutput(stream);
        for (int i = 0; i < 200000 && g_received < total; ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto t1 = SteadyNs::now();
        if (g_received != total) {
            state.SkipWithError("bytes lost");
            break;
        }
        const double s = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(s);
        seconds += s;
        bytes += total;
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    if (seconds > 0) state.counters["x_230400"] = static_cast<double>(bytes) / seconds / 23040.0;
    g_ComThread.Shutdown();
}
BENCHMARK(BM_ReaderThroughput)
    ->Arg(1 << 20)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The dialer as a user starts it: the time from starting the Kevlon program (a real process,
// the simulated modem plugged in, a machine root whose driver packages the medium's setup
// program installed) to its main window shown with the modem ready, next to a bare dialog
// of the same size, each with the processor time its user-interface (main) thread spent up to
// then (ui_cpu_ms); and, run by hand (--benchmark_filter=Idle), the dialer's CPU time and
// peak memory while it sits idle for a minute with the signal poll running, beside a bare
// dialog and a thread that only wakes every millisecond (KEV_IDLE_SECONDS changes the
// minute).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// Starts a program with extra environment settings in front of this one's; -1 when it
// could not be started.
pid_t Spawn(const std::string& path, const std::vector<std::string>& env,
            const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> all = env;
    for (char** e = environ; *e; ++e)
        all.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& s : all)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string arg0 = path;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, path.c_str(), actions, nullptr, argv, envp.data()) == 0 ? pid : -1;
}

// Runs a program with extra environment settings; returns its exit status (-1: no start).
int RunToEnd(const std::string& path, const std::vector<std::string>& env) {
    const pid_t pid = Spawn(path, env, nullptr);
    if (pid < 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A machine root of its own with the driver packages installed from the built medium.
struct Machine {
    fs::path root;
    std::string error;
    Machine() {
        root = fs::temp_directory_path() / ("kev-bench-root-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        std::error_code ec;
        fs::copy(BinDir() / "medium", root / "medium", fs::copy_options::recursive, ec);
        if (ec) {
            error = "no medium next to the program: " + ec.message();
            return;
        }
        const int rc = RunToEnd((root / "medium/Installation/64bit/Setup.exe").string(),
                                {"KEVLON_MACHINE_ROOT=" + root.string()});
        if (rc != 0) error = "the medium's setup program failed (" + std::to_string(rc) + ")";
    }
    ~Machine() { fs::remove_all(root); }
};

Machine& PreparedMachine() {
    static Machine m;
    return m;
}

// A started program whose stdout is read here; ended (SIGTERM, then waited for) on release.
class Child {
public:
    Child(const std::string& path, const std::vector<std::string>& env) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        pid_ = Spawn(path, env, &actions);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // Reads stdout until a line "ready"; false when the program ended or the time ran out.
    bool WaitReady(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        std::string got;
        while (Clock::now() < end) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return false;
            got.append(buf, static_cast<size_t>(n));
            if (got.find("ready\n") != std::string::npos) return true;
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
};

std::vector<std::string> DialerEnv(const Machine& m) {
    return {"KEVLON_MACHINE_ROOT=" + m.root.string(), "KEVLON_SIMULATED_MODEM=quick",
            "KEVLON_READY_LINE=1", "QT_QPA_PLATFORM=offscreen"};
}

// Processor time (ms) a process's main thread has run so far, from the scheduler's count in
// nanoseconds; -1 when it cannot be read.
double MainThreadCpuMs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
    double ns = -1;
    return f >> ns ? ns / 1e6 : -1;
}

void TimeStartToReady(benchmark::State& state, const std::string& program,
                      const std::vector<std::string>& env) {
    double uiCpuMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Child child(program, env);
        const bool ready = child.WaitReady(std::chrono::seconds(60));
        const auto took = Clock::now() - start;
        uiCpuMs += MainThreadCpuMs(child.Pid());
        if (!ready) {
            state.SkipWithError(("no ready line from " + program).c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
    state.counters["ui_cpu_ms"] = uiCpuMs / static_cast<double>(state.iterations());
}

void BM_KevlonStartToReady(benchmark::State& state) {
    Machine& m = PreparedMachine();
    if (!m.error.empty()) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    TimeStartToReady(state, (BinDir() / "Kevlon").string(), DialerEnv(m));
}
BENCHMARK(BM_KevlonStartToReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_BareDialogStartToShown(benchmark::State& state) {
    TimeStartToReady(state, (BinDir() / "bare_dialog").string(), {"QT_QPA_PLATFORM=offscreen"});
}
BENCHMARK(BM_BareDialogStartToShown)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// CPU time (user + system, ms) of a process so far.
double CpuMs(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    // Fields after the command's closing parenthesis; utime and stime are fields 14 and 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i >= 14) ticks += std::stod(field);
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A value in kB of /proc/<pid>/status ("VmHWM", "VmRSS").
double StatusKb(pid_t pid, const std::string& key) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1));
    return 0;
}

void BM_KevlonIdleMinute(benchmark::State& state) {
    Machine& m = PreparedMachine();
    if (!m.error.empty()) {
        state.SkipWithError(m.error.c_str());
        return;
    }
    const char* s = std::getenv("KEV_IDLE_SECONDS");
    const int seconds = s && *s ? std::atoi(s) : 60;
    for (auto _ : state) {
        Child child((BinDir() / "Kevlon").string(), DialerEnv(m));
        if (!child.WaitReady(std::chrono::seconds(60))) {
            state.SkipWithError("no ready line from Kevlon");
            return;
        }
        const double cpuAtReady = CpuMs(child.Pid());
        const double rssAtReady = StatusKb(child.Pid(), "VmRSS");
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = CpuMs(child.Pid()) - cpuAtReady;
        state.SetIterationTime(seconds);
        state.counters["idle_s"] = seconds;
        state.counters["cpu_ms"] = cpu;
        state.counters["cpu_pct"] = cpu / (seconds * 10.0);
        state.counters["rss_ready_MiB"] = rssAtReady / 1024.0;
        state.counters["rss_end_MiB"] = StatusKb(child.Pid(), "VmRSS") / 1024.0;
        state.counters["peak_rss_MiB"] = StatusKb(child.Pid(), "VmHWM") / 1024.0;
    }
}
BENCHMARK(BM_KevlonIdleMinute)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// Baselines of the idle figures, over the same time: a bare dialog's memory and CPU, and
// the CPU of a thread that does nothing but wake every millisecond (the driver's poll
// rate), which is what such a poll costs on this machine at the least.
void BM_BareDialogIdleMinute(benchmark::State& state) {
    const char* s = std::getenv("KEV_IDLE_SECONDS");
    const int seconds = s && *s ? std::atoi(s) : 60;
    for (auto _ : state) {
        Child child((BinDir() / "bare_dialog").string(), {"QT_QPA_PLATFORM=offscreen"});
        if (!child.WaitReady(std::chrono::seconds(60))) {
            state.SkipWithError("no ready line from the bare dialog");
            return;
        }
        const double cpuAtReady = CpuMs(child.Pid());
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = (CpuMs(child.Pid()) - cpuAtReady) / (seconds * 10.0);
        state.counters["rss_end_MiB"] = StatusKb(child.Pid(), "VmRSS") / 1024.0;
    }
}
BENCHMARK(BM_BareDialogIdleMinute)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_MillisecondWakerIdleMinute(benchmark::State& state) {
    const char* s = std::getenv("KEV_IDLE_SECONDS");
    const int seconds = s && *s ? std::atoi(s) : 60;
    for (auto _ : state) {
        double cpuMs = 0;
        long wakes = 0;
        std::thread waker([&] {
            const auto end = Clock::now() + std::chrono::seconds(seconds);
            timespec t0{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
            while (Clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ++wakes;
            }
            timespec t1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
            cpuMs = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
        });
        waker.join();
        state.SetIterationTime(seconds);
        state.counters["cpu_pct"] = cpuMs / (seconds * 10.0);
        state.counters["us_per_wake"] = wakes ? cpuMs * 1000.0 / static_cast<double>(wakes) : 0;
    }
}
BENCHMARK(BM_MillisecondWakerIdleMinute)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();

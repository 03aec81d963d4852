// A stand-in for pppd, for the tests of the dial-up service's tty backend: it reads the
// options file it is given, runs the connect command on the tty as pppd does, and then
// plays what can be seen of pppd from outside: its log lines, its exit status and the
// counters of its interface. What it does is chosen by the file named in
// KEV_PPPD_SCENARIO ("key=value" lines):
//   record=<path>     write the arguments, the options, the password read from the
//                     passwordfd descriptor and the chat script there
//   fail_at=lcp|auth  end during link set-up (status 10) or authentication (status 19)
//   stats_dir=<dir>   where "<ifname>/statistics/{rx,tx}_bytes" are written
//   rx_per_tick=<n>, tx_per_tick=<n>   bytes per 100 ms of session
//   drop_after_ms=<n> the modem hangs up after this long in session (status 16)
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

void Say(const std::string& line) {
    std::string l = line + "\n";
    if (::write(2, l.data(), l.size()) < 0) std::_Exit(1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The value of a quoted option ("..." with backslash escapes).
std::string Unquote(const std::string& s) {
    std::string out;
    size_t i = s.find('"');
    if (i == std::string::npos) return s;
    for (++i; i < s.size() && s[i] != '"'; ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        out.push_back(s[i]);
    }
    return out;
}

void Pause(int ms) {
    for (int i = 0; i < ms / 10 && !g_stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace

int main(int argc, char** argv) {
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGHUP, OnSignal);
    // A dialer killed in a test takes its stand-in with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    std::string optionsPath, password;
    int passwordFd = -1;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "file") == 0) optionsPath = argv[i + 1];
        if (std::strcmp(argv[i], "passwordfd") == 0) passwordFd = std::atoi(argv[i + 1]);
    }
    // As the plugin does: everything up to the end, then the descriptor is closed.
    char chunk[256];
    for (ssize_t n; passwordFd >= 0 && (n = ::read(passwordFd, chunk, sizeof chunk)) > 0;)
        password.append(chunk, static_cast<size_t>(n));
    if (passwordFd >= 0) ::close(passwordFd);
    const std::string options = ReadFile(optionsPath);
    std::string tty, connect;
    std::istringstream in(options);
    for (std::string line; std::getline(in, line);) {
        if ((line.rfind("/", 0) == 0 || line.rfind("\"/", 0) == 0) && tty.empty())
            tty = Unquote(line);
        if (line.rfind("connect ", 0) == 0) connect = Unquote(line.substr(8));
    }
    std::map<std::string, std::string> sc;
    if (const char* path = std::getenv("KEV_PPPD_SCENARIO")) {
        std::istringstream s(ReadFile(path));
        for (std::string line; std::getline(s, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos) sc[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    auto num = [&](const char* key, long def) {
        return sc.count(key) ? std::atol(sc[key].c_str()) : def;
    };
    if (sc.count("record")) {
        std::string chatPath;
        auto f = connect.find(" -f '");
        if (f != std::string::npos)
            chatPath = connect.substr(f + 5, connect.find('\'', f + 5) - f - 5);
        std::ofstream rec(sc["record"]);
        for (int i = 0; i < argc; ++i)
            rec << "arg " << argv[i] << "\n";
        rec << "--- options\n"
            << options << "--- passwordfd\n"
            << password << "\n--- chat\n"
            << ReadFile(chatPath);
    }

    Say("pppd 2.4.9 started by tester, uid 1000");
    // The connect command on the tty, as pppd runs it.
    int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        Say("Failed to open " + tty + ": No such file or directory");
        return 7;
    }
    ::tcflush(fd, TCIOFLUSH); // what an earlier call left on the line is not this call's
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fd, 0);
        ::dup2(fd, 1);
        ::execl("/bin/sh", "sh", "-c", connect.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int ws = 0;
    while (::waitpid(child, &ws, 0) < 0 && errno == EINTR) {
    }
    if (g_stop) {
        Say("Terminating on signal 15");
        return 5;
    }
    if (!WIFEXITED(ws) || WEXITSTATUS(ws) != 0) {
        Say("Connect script failed");
        return 8;
    }
    Say("Serial connection established.");
    Say("Using interface ppp0");
    Say("Connect: ppp0 <--> " + tty);
    Pause(100);
    if (sc["fail_at"] == "lcp") {
        Say("LCP: timeout sending Config-Requests");
        return static_cast<int>(num("exit_status", 10));
    }
    if (sc["fail_at"] == "auth") {
        Say("PAP authentication failed");
        return static_cast<int>(num("exit_status", 19));
    }
    Say("PAP authentication succeeded");
    Pause(100);
    Say("local  IP address 10.64.0.2");
    Say("remote IP address 10.64.0.1");

    const std::string stats = sc["stats_dir"] + "/ppp0/statistics";
    std::filesystem::create_directories(stats);
    long rx = 0, tx = 0;
    const long dropAfter = num("drop_after_ms", 0);
    const auto start = std::chrono::steady_clock::now();
    while (!g_stop) {
        rx += num("rx_per_tick", 1000);
        tx += num("tx_per_tick", 100);
        std::ofstream(stats + "/rx_bytes") << rx << "\n";
        std::ofstream(stats + "/tx_bytes") << tx << "\n";
        if (dropAfter &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(dropAfter)) {
            Say("Modem hangup");
            Say("Connection terminated.");
            return 16;
        }
        Pause(100);
    }
    Say("Terminating on signal 15");
    Say("Connection terminated.");
    return 5;
}

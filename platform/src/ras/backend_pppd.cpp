// The tty backend: pppd with a chat script that dials the entry's number. States come from
// pppd's log lines, counters from the ppp interface, a failed dial's code from pppd's (and
// chat's) exit status; hang-up ends pppd.
#include "platform/src/ras/backend.h"

#include "plat/errors.h"
#include "plat/machine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::ras {

namespace {

constexpr DWORD kLineSpeed = 460800;
constexpr auto kTermGrace = std::chrono::seconds(3);
// How often the follower looks for pppd's end when it cannot wait for it.
constexpr int kReapPollMs = 100;
// pppd reads the password from this descriptor (its passwordfd plugin): it is never in a file.
constexpr int kPasswordFd = 3;

bool Executable(const std::string& path) {
    return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

// The program: the setting when given (an absolute path), else the system's own in /usr/sbin,
// /sbin, /usr/bin or /bin. PATH is not searched: the program found receives the password.
std::string FindProgram(const std::string& setting, const char* name) {
    if (!setting.empty()) return setting[0] == '/' && Executable(setting) ? setting : std::string();
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (Executable(dir + std::string(name))) return dir + std::string(name);
    return std::string();
}

// A text for a quoted pppd option; false when it holds a control character.
bool Quote(const std::string& s, std::string& out) {
    out = "\"";
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) return false;
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
    return true;
}

// A path for a shell command line: single-quoted.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out.push_back(c);
    }
    return out + "'";
}

bool WritePrivate(int dir, const std::string& name, const std::string& text) {
    int fd =
        ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// The process a file of a dial's makes names ("<pid>-<n>.chat", ".options", ".chatstatus"),
// or 0 for any other name.
pid_t MadeByDialOf(const std::string& name) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < name.size() && name[i] >= '0' && name[i] <= '9' && i - from < 10)
            ++i;
        return i > from;
    };
    if (!digits()) return 0;
    const long pid = std::atol(name.c_str());
    if (i >= name.size() || name[i++] != '-' || !digits()) return 0;
    const std::string rest = name.substr(i);
    if (rest != ".chat" && rest != ".options" && rest != ".chatstatus") return 0;
    return pid > 0 && pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Removes what dials of processes that are gone left in the run folder: only the files a
// dial makes, by their exact names.
void RemoveLeftovers(int dir) {
    const int walk = ::dup(dir);
    DIR* d = walk >= 0 ? ::fdopendir(walk) : nullptr;
    if (!d) {
        if (walk >= 0) ::close(walk);
        return;
    }
    std::vector<std::string> gone;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        const pid_t pid = MadeByDialOf(name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            gone.push_back(name);
    }
    ::closedir(d);
    for (const std::string& name : gone)
        ::unlinkat(dir, name.c_str(), 0);
}

std::uint64_t ReadCounter(const std::string& path) {
    std::ifstream f(path);
    std::uint64_t v = 0;
    f >> v;
    return f ? v : 0;
}

// The error of a chat status (written by the connect command).
DWORD ChatError(int status) {
    switch (status) {
    case 3:
        return ERROR_NO_ANSWER; // time-out
    case 4:
        return ERROR_NO_CARRIER;
    case 5:
        return ERROR_LINE_BUSY;
    case 6:
        return ERROR_NO_ANSWER;
    case 7:
        return ERROR_NO_DIALTONE;
    case 8:
        return ERROR_FROM_DEVICE;
    default:
        return ERROR_HARDWARE_FAILURE;
    }
}

// The error of pppd's exit status (its manual's list).
DWORD PppdError(int status, int chatStatus) {
    switch (status) {
    case 3:
    case 4:
        return ERROR_PPP_NOT_AVAILABLE; // no rights / no PPP in the kernel
    case 6:
    case 7:
        return ERROR_PORT_NOT_AVAILABLE;
    case 8:
        return ChatError(chatStatus);
    case 10:
        return ERROR_PPP_LCP_TERMINATED;
    case 11:
    case 19:
        return ERROR_AUTHENTICATION_FAILURE;
    case 15:
        return ERROR_PPP_TIMEOUT;
    case 0:
    case 16:
        return ERROR_DISCONNECTION;
    default:
        return ERROR_PPP_FAILED;
    }
}

std::atomic<unsigned> g_runSerial{0};

class PppdBackend : public Backend {
public:
    explicit PppdBackend(DialRequest req)
        : req_(std::move(req)), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PppdBackend() override {
        if (stop_ >= 0) ::close(stop_);
    }
    PppdBackend(const PppdBackend&) = delete;
    PppdBackend& operator=(const PppdBackend&) = delete;

    DWORD Run(Link& link) override {
        settings_ = CurrentRasSettings();
        link.State(RASCS_OpenPort);
        DWORD r = Prepare();
        if (r == 0) r = Start();
        if (r != 0) {
            Cleanup();
            return r;
        }
        link.State(RASCS_PortOpened);
        link.State(RASCS_ConnectDevice);
        link.bps = kLineSpeed;
        r = Follow(link);
        Cleanup();
        FreeLine();
        return link.HangUpRequested() ? 0 : r;
    }

    void Abort() override {
        pid_t pid = pid_.load();
        if (pid > 0) ::kill(-pid, SIGTERM);
        // Wakes the follower at once, whatever pppd does with the signal.
        const std::uint64_t one = 1;
        if (stop_ >= 0) (void)!::write(stop_, &one, sizeof(one));
    }

    void RefreshCounters(Link& link) override {
        std::string dir;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (ifname_.empty()) return;
            dir = settings_.netStatsDir + "/" + ifname_ + "/statistics/";
        }
        link.rxBytes = ReadCounter(dir + "rx_bytes");
        link.txBytes = ReadCounter(dir + "tx_bytes");
    }

private:
    // Writes the chat script and the options file (owner-only; the password is in neither).
    DWORD Prepare() {
        pppd_ = FindProgram(settings_.pppdPath, "pppd");
        const std::string chat = FindProgram(settings_.chatPath, "chat");
        if (pppd_.empty() || chat.empty()) return ERROR_PPP_PROGRAM_MISSING;
        std::string user, password;
        if (!Quote(req_.user, user) || !Quote(req_.password, password))
            return ERROR_INVALID_PARAMETER;
        // The run folder is reached without a link, so that its mode and clean-up touch
        // nothing elsewhere.
        const std::string dir = MachinePath("ras/run");
        const int run = OpenOwnFolder(dir);
        if (run < 0) return ERROR_CANNOT_WRITE_PHONEBOOK;
        ::fchmod(run, 0700);
        RemoveLeftovers(run);
        const std::string base = std::to_string(::getpid()) + "-" + std::to_string(++g_runSerial);
        chatFile_ = dir + "/" + base + ".chat";
        optionsFile_ = dir + "/" + base + ".options";
        statusFile_ = dir + "/" + base + ".chatstatus";
        std::string script = "ABORT \"NO CARRIER\"\n"
                             "ABORT \"BUSY\"\n"
                             "ABORT \"NO ANSWER\"\n"
                             "ABORT \"NO DIALTONE\"\n"
                             "ABORT \"ERROR\"\n"
                             "TIMEOUT 60\n"
                             "\"\" \"AT\"\n"
                             "OK \"ATDT" +
                             req_.number +
                             "\"\n"
                             "CONNECT \"\"\n";
        const DWORD opts = req_.entry.dwfOptions;
        std::string connect = ShellQuote(chat) + " -v -f " + ShellQuote(chatFile_) +
                              "; s=$?; echo $s > " + ShellQuote(statusFile_) + "; exit $s";
        std::string quotedConnect, tty;
        if (!Quote(connect, quotedConnect) || !Quote(req_.ttyPath, tty)) {
            ::close(run);
            return ERROR_INVALID_PARAMETER;
        }
        std::string options = tty + "\n" + std::to_string(kLineSpeed) +
                              "\n"
                              "nodetach\n"
                              "noauth\n"
                              "crtscts\n"
                              "user " +
                              user + "\nconnect " + quotedConnect + "\n";
        if (opts & RASEO_RemoteDefaultGateway) options += "defaultroute\n";
        if (!(opts & RASEO_SwCompression)) options += "noccp\n";
        if (!(opts & RASEO_IpHeaderCompression)) options += "novj\n";
        if (!(req_.entry.dwfNetProtocols & RASNP_Ip)) options += "noip\n";
        const bool written = WritePrivate(run, base + ".chat", script) &&
                             WritePrivate(run, base + ".options", options);
        ::close(run);
        return written ? 0 : ERROR_CANNOT_WRITE_PHONEBOOK;
    }

    // The password goes into a pipe that pppd reads once: a kill at any moment leaves no
    // copy of it anywhere. -1 when the pipe cannot be made.
    int PasswordPipe() const {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
        const bool ok = req_.password.size() < PIPE_BUF &&
                        ::write(fds[1], req_.password.data(), req_.password.size()) ==
                            static_cast<ssize_t>(req_.password.size());
        ::close(fds[1]);
        if (ok) return fds[0];
        ::close(fds[0]);
        return -1;
    }

    DWORD Start() {
        const int secret = PasswordPipe();
        if (secret < 0) return ERROR_PPP_FAILED;
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            ::close(secret);
            return ERROR_PPP_FAILED;
        }
        // Everything the child needs is made before the fork.
        std::vector<std::string> args = {pppd_,
                                         "file",
                                         optionsFile_,
                                         "plugin",
                                         "passwordfd.so",
                                         "passwordfd",
                                         std::to_string(kPasswordFd),
                                         "logfd",
                                         "2"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            ::close(secret);
            return ERROR_PPP_FAILED;
        }
        if (pid == 0) {
            ::setpgid(0, 0);
            int devnull = ::open("/dev/null", O_RDONLY);
            if (devnull >= 0) ::dup2(devnull, 0);
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            if (secret == kPasswordFd)
                ::fcntl(secret, F_SETFD, 0);
            else
                ::dup2(secret, kPasswordFd);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::setpgid(pid, pid);
        ::close(fds[1]);
        ::close(secret);
        out_ = fds[0];
        pid_ = pid;
        return 0;
    }

    // Follows pppd's log until it ends; returns the error of its end. Sleeps until pppd
    // writes, ends or a hang-up is asked for (and, after the hang-up, until its grace ends).
    DWORD Follow(Link& link) {
        ::pthread_setname_np(::pthread_self(), "pppd follower");
        std::string buf;
        bool authNotified = false, terminating = false, killed = false;
        std::chrono::steady_clock::time_point termAt;
        int status = -1;
        // Readable when pppd has ended; without it (an old kernel) its end is looked for
        // now and then.
#ifdef SYS_pidfd_open
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid_.load(), 0));
#else
        const int pidFd = -1;
#endif
        int out = out_;
        while (true) {
            int timeoutMs = pidFd < 0 || stop_ < 0 ? kReapPollMs : -1;
            if (terminating && !killed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    termAt + kTermGrace - std::chrono::steady_clock::now());
                const int leftMs = static_cast<int>(std::max<long long>(left.count(), 0));
                timeoutMs = timeoutMs < 0 ? leftMs : std::min(timeoutMs, leftMs);
            }
            pollfd p[3] = {{out, POLLIN, 0}, {stop_, POLLIN, 0}, {pidFd, POLLIN, 0}};
            ::poll(p, 3, timeoutMs);
            if (p[0].revents) {
                char chunk[512];
                ssize_t n = ::read(out, chunk, sizeof(chunk));
                if (n > 0)
                    buf.append(chunk, static_cast<size_t>(n));
                else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    out = -1; // every writer has gone: nothing more to read
            }
            if (p[1].revents) {
                std::uint64_t requests = 0;
                (void)!::read(stop_, &requests, sizeof(requests)); // the flag is the link's
            }
            size_t eol;
            while ((eol = buf.find('\n')) != std::string::npos) {
                std::string line = buf.substr(0, eol);
                buf.erase(0, eol + 1);
                OnLine(link, line, authNotified);
            }
            int ws = 0;
            pid_t done = ::waitpid(pid_, &ws, WNOHANG);
            if (done == pid_) {
                status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 5;
                break;
            }
            if (link.HangUpRequested() && !terminating) {
                terminating = true;
                termAt = std::chrono::steady_clock::now();
                ::kill(-pid_, SIGTERM);
            }
            if (terminating && !killed && std::chrono::steady_clock::now() - termAt >= kTermGrace) {
                killed = true;
                ::kill(-pid_, SIGKILL);
            }
        }
        if (pidFd >= 0) ::close(pidFd);
        pid_ = -1;
        ::close(out_);
        out_ = -1;
        if (link.HangUpRequested()) return 0;
        int chatStatus = -1;
        std::ifstream(statusFile_) >> chatStatus;
        return PppdError(status, chatStatus);
    }

    void OnLine(Link& link, const std::string& line, bool& authNotified) {
        auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
        if (has("Serial connection established")) {
            link.State(RASCS_DeviceConnected);
            link.State(RASCS_AllDevicesConnected);
        } else if (has("Using interface ")) {
            std::lock_guard<std::mutex> g(mu_);
            ifname_ = line.substr(line.find("Using interface ") + 16);
        } else if (has("Connect: ")) {
            link.State(RASCS_Authenticate);
        } else if (has("authentication succeeded")) {
            authNotified = true;
            link.State(RASCS_AuthNotify);
        } else if (has("local  IP address")) {
            if (!authNotified) {
                link.State(RASCS_Authenticate);
                link.State(RASCS_AuthNotify);
                authNotified = true;
            }
            link.State(RASCS_Authenticated);
            link.State(RASCS_Projected);
            link.State(RASCS_Connected);
        }
    }

    // Waits up to ms for a line starting with `want` on the tty; false on time-out.
    static bool WaitLine(int fd, const char* want, DWORD ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::string buf;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0) continue;
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n <= 0) return false;
            buf.append(chunk, static_cast<size_t>(n));
            size_t eol;
            while ((eol = buf.find_first_of("\r\n")) != std::string::npos) {
                const std::string line = buf.substr(0, eol);
                buf.erase(0, eol + 1);
                if (line.rfind(want, 0) == 0) return true;
            }
        }
        return false;
    }

    static bool Send(int fd, const std::string& bytes) {
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // pppd has ended: the modem must not stay in a call or a dial. DTR is dropped (a modem
    // ends both), a character stops a dial still waiting for its answer, and "ATH" must be
    // answered "OK" (after the escape to command mode when the call is still up, as on a
    // line without DTR). True when the modem confirmed that the line is free.
    bool FreeLine() {
        if (req_.ttyPath.empty()) return false;
        const int fd = ::open(req_.ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        termios t{};
        if (::tcgetattr(fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            ::tcsetattr(fd, TCSANOW, &t);
        }
        const auto guard = std::chrono::milliseconds(settings_.escapeGuardMs);
        int dtr = TIOCM_DTR;
        if (::ioctl(fd, TIOCMBIC, &dtr) == 0) {
            std::this_thread::sleep_for(guard);
            ::ioctl(fd, TIOCMBIS, &dtr);
        }
        ::tcflush(fd, TCIFLUSH);
        if (Send(fd, "\r")) WaitLine(fd, "NO CARRIER", settings_.escapeGuardMs);
        bool free = Send(fd, "ATH\r") && WaitLine(fd, "OK", settings_.linkTimeoutMs);
        if (!free) {
            std::this_thread::sleep_for(guard);
            free = Send(fd, "+++");
            std::this_thread::sleep_for(guard);
            free = free && WaitLine(fd, "OK", settings_.linkTimeoutMs) && Send(fd, "ATH\r") &&
                   WaitLine(fd, "OK", settings_.linkTimeoutMs);
        }
        ::close(fd);
        return free;
    }

    void Cleanup() {
        for (const std::string* f : {&chatFile_, &optionsFile_, &statusFile_})
            if (!f->empty()) ::unlink(f->c_str());
    }

    DialRequest req_;
    RasSettings settings_;
    std::string pppd_, chatFile_, optionsFile_, statusFile_;
    std::atomic<pid_t> pid_{-1};
    int out_ = -1;
    const int stop_; // eventfd: a hang-up was asked for
    std::mutex mu_;
    std::string ifname_;
};

} // namespace

DWORD CheckPppd(const DialRequest& req) {
    const RasSettings s = CurrentRasSettings();
    if (FindProgram(s.pppdPath, "pppd").empty() || FindProgram(s.chatPath, "chat").empty())
        return ERROR_PPP_PROGRAM_MISSING;
    int fd = ::open(s.pppDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return ERROR_PPP_NOT_AVAILABLE;
    ::close(fd);
    std::string q;
    if (!Quote(req.user, q) || !Quote(req.password, q)) return ERROR_INVALID_PARAMETER;
    return 0;
}

std::unique_ptr<Backend> MakePppdBackend(DialRequest req) {
    return std::make_unique<PppdBackend>(std::move(req));
}

} // namespace plat::ras

#include "sim/serial_face.h"

#include "plat/serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace sim {

namespace {
// How long output may wait for a line nobody reads before it is dropped (an overrun).
constexpr int kFullLineGiveUpMs = 200;
} // namespace

SerialFace::SerialFace(SimulatedModem& modem, std::string com)
    : modem_(modem), com_(std::move(com)) {
    modem_.SetUnplugHandler([this] { HangUpLine(); });
    Plug();
}

SerialFace::~SerialFace() {
    modem_.SetUnplugHandler(nullptr);
    modem_.SetOutputSink(nullptr);
    HangUpLine();
    JoinThread();
}

bool SerialFace::Plug() {
    HangUpLine();
    JoinThread();
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0) return false;
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        return false;
    }
    int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (slave < 0 || wake < 0) {
        if (slave >= 0) ::close(slave);
        if (wake >= 0) ::close(wake);
        ::close(master);
        return false;
    }
    // A port nobody can find is no plugged modem.
    if (!plat::MapSerialPort(com_, name)) {
        ::close(wake);
        ::close(slave);
        ::close(master);
        return false;
    }
    termios t{};
    if (::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, B230400);
        ::cfsetospeed(&t, B230400);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    {
        std::lock_guard<std::mutex> g(mu_);
        master_ = master;
        slave_ = slave;
        wake_ = wake;
        tty_ = name;
        stop_ = false;
    }
    modem_.SetOutputSink([this](std::string_view bytes) { Output(bytes); });
    modem_.Plug();
    thread_ = std::thread([this, master, wake] { Serve(master, wake); });
    return true;
}

void SerialFace::Unplug() {
    modem_.Unplug(); // calls HangUpLine through the unplug handler
    HangUpLine();    // in case the modem was already unplugged
}

bool SerialFace::Connected() const {
    std::lock_guard<std::mutex> g(mu_);
    return !stop_;
}

bool SerialFace::Quiet() const {
    if (pumping_) return false;
    std::lock_guard<std::mutex> g(mu_);
    if (stop_) return true;
    int toModem = 0, toUser = 0;
    ::ioctl(master_, FIONREAD, &toModem);
    ::ioctl(slave_, FIONREAD, &toUser);
    return toModem == 0 && toUser == 0 && !pumping_;
}

std::string SerialFace::TtyPath() const {
    std::lock_guard<std::mutex> g(mu_);
    return tty_;
}

// Closing the master hangs up the line: the port's user sees POLLHUP / EIO.
void SerialFace::HangUpLine() {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (stop_) return;
        stop_ = true;
        ::close(master_);
        ::close(slave_);
        master_ = slave_ = -1;
        std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
    }
    plat::UnmapSerialPort(com_);
}

// Joins the line's thread (unless called on it) and frees its wake-up descriptor.
void SerialFace::JoinThread() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    if (!thread_.joinable() && wake_ >= 0) {
        ::close(wake_);
        wake_ = -1;
    }
}

// Host bytes from the line to the modem, until the line hangs up.
void SerialFace::Serve(int master, int wake) {
    char buf[4096];
    while (true) {
        pollfd fds[2] = {{wake, POLLIN, 0}, {master, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        ssize_t n;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (stop_) return;
            pumping_ = true;
            n = ::read(master, buf, sizeof buf);
        }
        if (n > 0) modem_.HostWrite(std::string_view(buf, static_cast<size_t>(n)));
        pumping_ = false;
    }
}

// Modem bytes onto the line. A line that nobody reads drops what does not fit.
void SerialFace::Output(std::string_view bytes) {
    std::lock_guard<std::mutex> g(mu_);
    int waited = 0;
    while (!bytes.empty() && !stop_) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
            waited = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return;
        if (waited >= kFullLineGiveUpMs) return;
        pollfd p{master_, POLLOUT, 0};
        ::poll(&p, 1, 10);
        waited += 10;
    }
}

} // namespace sim

// A serial port backed by a Linux tty: overlapped reads, writes, port-event waits and the
// modem-removal request, served by one poll() thread per open port.
#include "platform/src/core/serial/tty_device_file.h"

#include "plat/clock.h"
#include "plat/modem_requests.h"
#include "plat/serial_ports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#ifndef FILE_FLAG_OVERLAPPED
// OpenTtyDevice tests this bit to decide whether requests may stay pending or are waited for
// inside the call.
#define FILE_FLAG_OVERLAPPED 0x40000000
#endif

namespace plat {

namespace {

// Ttys open in this process (by device number): a port opens once.
std::mutex g_openLock;
// Keyed by device number and not by path, so a symlink to an open tty is recognised as the same
// port. OpenTtyDevice inserts, Shutdown erases, both under g_openLock.
std::set<dev_t> g_openTtys;

struct BaudEntry {
    DWORD baud;
    speed_t speed;
};
// The rates a port can be set to; SetCommState refuses a rate that is not listed.
const BaudEntry kBauds[] = {
    {110, B110},       {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

bool BaudToSpeed(DWORD baud, speed_t* speed) {
    for (const auto& b : kBauds)
        if (b.baud == baud) {
            *speed = b.speed;
            return true;
        }
    return false;
}

DWORD SpeedToBaud(speed_t speed) {
    for (const auto& b : kBauds)
        if (b.speed == speed) return b.baud;
    // A speed outside the table is reported as 9600, so a new device starts with a rate that
    // SetCommState accepts.
    return 9600;
}

// EBUSY is what open() gives for a tty that another process holds in exclusive mode, hence access
// denied.
DWORD OpenErrno(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
        return ERROR_ACCESS_DENIED;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// Sets or clears modem lines; a pseudo-terminal has none, which is not an error.
bool SetModemLines(int fd, int bits, bool on) {
    // TIOCMBIS and TIOCMBIC touch only the lines named in bits, so DTR can change without
    // disturbing RTS.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0) return true;
    return errno == ENOTTY || errno == EINVAL;
}

// Also carries ERROR_IO_PENDING, which Issue and overlapped callers read as "started", not as a
// failure.
BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// Requests that cannot finish at once wait in pending_, where the port's thread, a timer, a cancel
// or Shutdown takes them out. Whoever removes one under mu_ notes its result as a Completion and
// calls RunCompletions after releasing mu_. As removal happens under the lock, a request is
// completed once. Methods that change what the thread should poll for call Wake, since the thread
// may be asleep with an older set of events.
class TtyDevice : public DeviceFile {
public:
    // Takes over fd, which Shutdown closes. The reported settings start from the tty's present
    // speed and otherwise 8 data bits, no parity and one stop bit, so GetCommState has an answer
    // before the first SetCommState.
    TtyDevice(int fd, dev_t rdev, bool overlapped) : fd_(fd), rdev_(rdev), overlapped_(overlapped) {
        termios t{};
        DWORD baud = ::tcgetattr(fd_, &t) == 0 ? SpeedToBaud(cfgetospeed(&t)) : 9600;
        std::memset(&dcb_, 0, sizeof dcb_);
        dcb_.DCBlength = sizeof dcb_;
        dcb_.BaudRate = baud;
        dcb_.fBinary = 1;
        dcb_.fDtrControl = DTR_CONTROL_ENABLE;
        dcb_.fRtsControl = RTS_CONTROL_ENABLE;
        dcb_.XonLim = 2048;
        dcb_.XoffLim = 512;
        dcb_.ByteSize = 8;
        dcb_.Parity = NOPARITY;
        dcb_.StopBits = ONESTOPBIT;
        dcb_.XonChar = 0x11;
        dcb_.XoffChar = 0x13;
    }
    ~TtyDevice() override { Shutdown(); }

    // Call once, before the device is handed out: pending requests are served by the thread
    // started here. On false no thread exists, and the destructor still closes the tty.
    bool Start() {
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return false;
        thread_ = std::thread([this] { Run(); });
        return true;
    }

    // Ends the port even while something else still holds a shared_ptr to it, such as a timer
    // callback; later calls then see closed_ and fail.
    void OnLastHandleClosed() override { Shutdown(); }

    BOOL Read(void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        return Issue(ov, done, [&](OVERLAPPED* o, DWORD* d) { return StartRead(buf, len, d, o); });
    }
    BOOL Write(const void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        return Issue(ov, done, [&](OVERLAPPED* o, DWORD* d) { return StartWrite(buf, len, d, o); });
    }
    BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* ov) override {
        return Issue(ov, nullptr, [&](OVERLAPPED* o, DWORD*) { return StartWait(mask, o); });
    }
    BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outLen, DWORD* returned,
                   OVERLAPPED* ov) override {
        if (code != kIoctlModemRemoval) return Fail(ERROR_INVALID_FUNCTION);
        // The answer is one DWORD, written to out when the far end hangs up, so the buffer has to
        // stay valid until the request completes.
        if (!out || outLen < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        return Issue(ov, returned,
                     [&](OVERLAPPED* o, DWORD* r) { return StartRemovalWatch(out, r, o); });
    }

    BOOL CancelIo() override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (closed_) return Fail(ERROR_INVALID_HANDLE);
            auto me = std::this_thread::get_id();
            // Cancels only what the calling thread started, going by the thread id that Pend
            // recorded.
            CancelWhere([me](const Request& r) { return r.thread == me; }, done);
        }
        Wake();
        RunCompletions(done);
        return TRUE;
    }

    BOOL GetCommState(DCB* dcb) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
        *dcb = dcb_;
        return TRUE;
    }

    // Line settings to termios (raw, no translation), then DTR and RTS.
    BOOL SetCommState(const DCB* dcb) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        speed_t speed;
        // Everything is checked before the tty is touched. The size range also guards the index
        // below: ByteSize 8 picks sizes[3], which is CS8.
        if (!dcb || !BaudToSpeed(dcb->BaudRate, &speed) || dcb->ByteSize < 5 || dcb->ByteSize > 8 ||
            dcb->Parity > SPACEPARITY || dcb->StopBits > TWOSTOPBITS)
            return Fail(ERROR_INVALID_PARAMETER);
        termios t{};
        if (::tcgetattr(fd_, &t) != 0) return Fail(ERROR_GEN_FAILURE);
        ::cfmakeraw(&t);
        // Cleared first, so parity, size, stop bits or flow control from an earlier call do not
        // linger in the flags read from the tty.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        // CLOCAL ignores the carrier line and CREAD switches the receiver on.
        t.c_cflag |= CLOCAL | CREAD;
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[dcb->ByteSize - 5];
        switch (dcb->Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            // CMSPAR makes the parity bit constant: 1 together with PARODD, 0 without it.
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        // termios has no one-and-a-half setting, so 1.5 and 2 stop bits both select CSTOPB.
        if (dcb->StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
        // CRTSCTS covers both directions, so asking for either CTS or RTS flow control turns on
        // both.
        if (dcb->fOutxCtsFlow || dcb->fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF);
        if (dcb->fOutX) t.c_iflag |= IXON;
        if (dcb->fInX) t.c_iflag |= IXOFF;
        t.c_cc[VSTART] = static_cast<cc_t>(dcb->XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb->XoffChar);
        // With both at zero a read returns at once even when nothing has arrived, which ReadNow
        // relies on while mu_ is held.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        if (::tcsetattr(fd_, TCSANOW, &t) != 0) return Fail(ERROR_GEN_FAILURE);
        // Under handshake control the line is left as it is; otherwise it is raised or lowered to
        // match.
        if (dcb->fDtrControl != DTR_CONTROL_HANDSHAKE &&
            !SetModemLines(fd_, TIOCM_DTR, dcb->fDtrControl == DTR_CONTROL_ENABLE))
            return Fail(ERROR_GEN_FAILURE);
        if (dcb->fRtsControl == RTS_CONTROL_ENABLE || dcb->fRtsControl == RTS_CONTROL_DISABLE) {
            if (!SetModemLines(fd_, TIOCM_RTS, dcb->fRtsControl == RTS_CONTROL_ENABLE))
                return Fail(ERROR_GEN_FAILURE);
        }
        // Stored last, when each step has worked, so GetCommState returns the settings of the last
        // successful call.
        dcb_ = *dcb;
        dcb_.DCBlength = sizeof(DCB);
        return TRUE;
    }

    BOOL GetCommTimeouts(COMMTIMEOUTS* t) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!t) return Fail(ERROR_INVALID_PARAMETER);
        *t = timeouts_;
        return TRUE;
    }
    BOOL SetCommTimeouts(const COMMTIMEOUTS* t) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!t) return Fail(ERROR_INVALID_PARAMETER);
        // Applies to reads started from now on; a pending read keeps the timer it was given.
        timeouts_ = *t;
        return TRUE;
    }

    BOOL GetCommMask(DWORD* mask) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!mask) return Fail(ERROR_INVALID_PARAMETER);
        *mask = mask_;
        return TRUE;
    }
    // A new mask completes a pending port-event wait with mask 0.
    BOOL SetCommMask(DWORD mask) override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (closed_) return Fail(ERROR_INVALID_HANDLE);
            mask_ = mask;
            // The wait ends as a success with an empty mask, not as cancelled. The mask is written
            // before the completion runs, so the waiter finds it set.
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->kind == Kind::Wait) {
                    *it->mask = 0;
                    done.push_back({it->ov, STATUS_SUCCESS, 0});
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // The thread has to rebuild its events: whether a wait asks for input depends on mask_.
        Wake();
        RunCompletions(done);
        return TRUE;
    }

    BOOL PurgeComm(DWORD flags) override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(mu_);
            if (closed_) return Fail(ERROR_INVALID_HANDLE);
            // The ABORT flags cancel pending requests, the CLEAR flags drop bytes held by the tty.
            // They are independent: PURGE_RXCLEAR alone leaves a pending read waiting.
            if (flags & PURGE_RXABORT)
                CancelWhere([](const Request& r) { return r.kind == Kind::Read; }, done);
            if (flags & PURGE_TXABORT)
                CancelWhere([](const Request& r) { return r.kind == Kind::Write; }, done);
        }
        Wake();
        RunCompletions(done);
        bool ok = true;
        if ((flags & PURGE_RXCLEAR) && ::tcflush(fd_, TCIFLUSH) != 0) ok = false;
        if ((flags & PURGE_TXCLEAR) && ::tcflush(fd_, TCOFLUSH) != 0) ok = false;
        return ok ? TRUE : Fail(ERROR_GEN_FAILURE);
    }

    // The queue sizes are ignored; the tty's own buffers are used.
    BOOL SetupComm(DWORD, DWORD) override {
        std::lock_guard<std::mutex> g(mu_);
        return closed_ ? Fail(ERROR_INVALID_HANDLE) : TRUE;
    }

    BOOL ClearCommError(DWORD* errors, COMSTAT* stat) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (errors) *errors = 0;
        if (stat) {
            std::memset(stat, 0, sizeof *stat);
            stat->cbInQue = Available();
            // The output count adds what the tty still holds to what pending writes have not
            // handed over. With 25 bytes in the tty and a 100-byte write that has sent 60, it is
            // 25 + 40 = 65.
            int out = 0;
            if (::ioctl(fd_, TIOCOUTQ, &out) == 0 && out > 0)
                stat->cbOutQue = static_cast<DWORD>(out);
            for (const auto& r : pending_)
                if (r.kind == Kind::Write)
                    stat->cbOutQue += static_cast<DWORD>(r.data.size() - r.sent);
        }
        return TRUE;
    }

    BOOL EscapeCommFunction(DWORD func) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        bool ok;
        switch (func) {
        case SETDTR:
            ok = SetModemLines(fd_, TIOCM_DTR, true);
            break;
        case CLRDTR:
            ok = SetModemLines(fd_, TIOCM_DTR, false);
            break;
        case SETRTS:
            ok = SetModemLines(fd_, TIOCM_RTS, true);
            break;
        case CLRRTS:
            ok = SetModemLines(fd_, TIOCM_RTS, false);
            break;
        case SETBREAK:
            // As with the modem lines, a device that has no break signal is not an error.
            ok = ::ioctl(fd_, TIOCSBRK) == 0 || errno == ENOTTY || errno == EINVAL;
            break;
        case CLRBREAK:
            ok = ::ioctl(fd_, TIOCCBRK) == 0 || errno == ENOTTY || errno == EINVAL;
            break;
        case SETXOFF:
            // Suspends our own output until SETXON; nothing is sent to the far end.
            ok = ::tcflow(fd_, TCOOFF) == 0;
            break;
        case SETXON:
            ok = ::tcflow(fd_, TCOON) == 0;
            break;
        default:
            return Fail(ERROR_INVALID_PARAMETER);
        }
        return ok ? TRUE : Fail(ERROR_GEN_FAILURE);
    }

    BOOL GetCommModemStatus(DWORD* status) override {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!status) return Fail(ERROR_INVALID_PARAMETER);
        int bits = 0;
        // Translates the tty's modem bits one by one to the Windows flags.
        if (::ioctl(fd_, TIOCMGET, &bits) == 0) {
            *status = ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
                      ((bits & TIOCM_RI) ? MS_RING_ON : 0) | ((bits & TIOCM_CD) ? MS_RLSD_ON : 0);
        } else {
            // No modem lines (pseudo-terminal): the lines are up while the far end is there.
            *status = hungUp_ ? 0 : (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
        }
        return TRUE;
    }

private:
    enum class Kind { Read, Write, Wait, Removal };
    // One operation that has not finished. ov and the caller's buf, mask or out are borrowed
    // pointers and have to stay valid until the request completes; write data is copied into the
    // request instead.
    struct Request {
        Request(Kind k, OVERLAPPED* o) : kind(k), ov(o) {}
        Kind kind;
        OVERLAPPED* ov;
        // Set by Pend and compared by CancelIo.
        std::thread::id thread;
        // Lets a timer find its read. Pend counts up from 1, so 0 means not queued yet.
        std::uint64_t id = 0;
        char* buf = nullptr; // read
        DWORD len = 0;
        std::string data; // write: the bytes, and how many went out
        size_t sent = 0;
        DWORD* mask = nullptr; // port-event wait
        void* out = nullptr;   // removal request
        int timer = -1;        // read time-out on the clock
    };
    // A result noted while mu_ is held and delivered by RunCompletions after it is released.
    struct Completion {
        OVERLAPPED* ov;
        NTSTATUS status;
        ULONG_PTR bytes;
    };
    using Completions = std::vector<Completion>;

    // Runs a request on an OVERLAPPED; without one (or on a handle opened without
    // FILE_FLAG_OVERLAPPED) waits for it here. start returns TRUE when done at once,
    // FALSE with ERROR_IO_PENDING when pending, FALSE with another error on failure.
    template <class Start> BOOL Issue(OVERLAPPED* ov, DWORD* count, Start start) {
        if (ov && overlapped_) return start(ov, count);
        // Living on the stack is enough, because this call does not return before the request has
        // completed.
        OVERLAPPED local{};
        DWORD n = 0;
        if (!start(&local, &n)) {
            if (GetLastError() != ERROR_IO_PENDING) return FALSE;
            // No limit is needed here: a read time-out arrives as an ordinary completion, and so
            // do a cancel and the closing of the port.
            WaitOverlappedNoEvent(&local, INFINITE);
        }
        // Immediate and pending requests both leave their status and byte count in the OVERLAPPED,
        // so one path reads either result.
        NTSTATUS st = static_cast<NTSTATUS>(static_cast<ULONG>(local.Internal));
        if (count) *count = static_cast<DWORD>(local.InternalHigh);
        if (st != STATUS_SUCCESS) return Fail(NtStatusToWin32(st));
        return TRUE;
    }

    // Fills in the OVERLAPPED as well as count, so a caller that waits on it sees the same outcome
    // as for a pending request.
    BOOL DoneNow(OVERLAPPED* ov, DWORD* count, DWORD bytes) {
        if (count) *count = bytes;
        CompleteOverlapped(ov, STATUS_SUCCESS, bytes);
        return TRUE;
    }

    // Call with mu_ held. The OVERLAPPED is marked pending before the request is queued, and the
    // thread cannot complete it until the lock is released. Returns FALSE with ERROR_IO_PENDING.
    BOOL Pend(Request r) {
        r.thread = std::this_thread::get_id();
        r.id = ++nextId_;
        MarkOverlappedPending(r.ov);
        pending_.push_back(std::move(r));
        Wake();
        return Fail(ERROR_IO_PENDING);
    }

    // The Windows convention for "return what is there": a MAXDWORD interval with both totals
    // zero.
    bool ImmediateReads() const {
        return timeouts_.ReadIntervalTimeout == MAXDWORD &&
               timeouts_.ReadTotalTimeoutMultiplier == 0 && timeouts_.ReadTotalTimeoutConstant == 0;
    }

    DWORD Available() const {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<DWORD>(n) : 0;
    }

    // Reads what has arrived (never blocks): bytes, 0 when nothing, -1 on a dead line.
    ssize_t ReadNow(void* buf, DWORD len) {
        // Returns early so that a zero-length request is not taken for an empty or dead line.
        if (len == 0) return 0;
        ssize_t n = ::read(fd_, buf, len);
        if (n > 0) return n;
        // With VMIN 0 an empty line reads 0 bytes; a hung-up line fails (EIO) or reads 0
        // too, and poll() reports its hang-up.
        if (n == 0 || errno == EAGAIN || errno == EINTR) return 0;
        return -1;
    }

    BOOL StartRead(void* buf, DWORD len, DWORD* count, OVERLAPPED* ov) {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!buf && len) return Fail(ERROR_INVALID_PARAMETER);
        // A read goes straight to the tty only when none is queued; otherwise it would take bytes
        // meant for an earlier one.
        bool queued = false;
        for (const auto& r : pending_)
            queued |= r.kind == Kind::Read;
        if (!queued) {
            ssize_t n = ReadNow(buf, len);
            // Zero bytes on a line known to be hung up is a failure, but bytes that are still
            // buffered are delivered.
            if (n < 0 || (n == 0 && hungUp_)) return Fail(ERROR_GEN_FAILURE);
            // Any data completes the read, without waiting for a full buffer: 3 bytes present and
            // len 16 returns 3.
            if (n > 0 || ImmediateReads() || len == 0)
                return DoneNow(ov, count, static_cast<DWORD>(n));
        }
        if (hungUp_) return Fail(ERROR_GEN_FAILURE);
        Request r(Kind::Read, ov);
        r.buf = static_cast<char*>(buf);
        r.len = len;
        // Constant plus multiplier times length: 100 and 2 with a 50-byte read give 200. A total
        // of 0 sets no timer, and the read waits until data, a cancel or a hang-up.
        DWORD total = timeouts_.ReadTotalTimeoutConstant;
        if (timeouts_.ReadTotalTimeoutMultiplier &&
            timeouts_.ReadTotalTimeoutMultiplier != MAXDWORD)
            total += timeouts_.ReadTotalTimeoutMultiplier * len;
        // The id that Pend will assign, known in advance because mu_ is held from here until the
        // request is queued.
        std::uint64_t id = nextId_ + 1;
        if (total) {
            // A weak pointer, so a running timer does not keep a closed device alive; if the
            // device is gone the callback does nothing.
            std::weak_ptr<TtyDevice> weak = std::static_pointer_cast<TtyDevice>(shared_from_this());
            // If the timer fires on another thread before Pend has run, ReadTimedOut waits for mu_
            // and then finds the request in the list.
            r.timer = CurrentClock().Schedule(total, [weak, id] {
                if (auto self = weak.lock()) self->ReadTimedOut(id);
            });
        }
        return Pend(std::move(r));
    }

    // A read whose total time-out ran out completes with what it has: nothing.
    void ReadTimedOut(std::uint64_t id) {
        Completions done;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto it = pending_.begin(); it != pending_.end(); ++it) {
                // If data or a cancel got there first, no request has this id and nothing happens.
                // Ids are not reused, so a late timer cannot hit a newer read.
                if (it->id == id) {
                    done.push_back({it->ov, STATUS_SUCCESS, 0});
                    pending_.erase(it);
                    break;
                }
            }
        }
        RunCompletions(done);
    }

    BOOL StartWrite(const void* buf, DWORD len, DWORD* count, OVERLAPPED* ov) {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        if (!buf && len) return Fail(ERROR_INVALID_PARAMETER);
        if (hungUp_) return Fail(ERROR_GEN_FAILURE);
        Request r(Kind::Write, ov);
        // The bytes are copied, so later parts are sent from the request and not from the caller's
        // buffer.
        r.data.assign(static_cast<const char*>(buf), len);
        // With a write already queued this one goes behind it, which keeps the bytes in the order
        // of the calls.
        bool queued = false;
        for (const auto& p : pending_)
            queued |= p.kind == Kind::Write;
        if (!queued) {
            // May send only a part; sent remembers how far it got and Serve goes on from there
            // when the line has room.
            if (!WriteSome(r)) return Fail(ERROR_GEN_FAILURE);
            if (r.sent == r.data.size()) return DoneNow(ov, count, len);
        }
        return Pend(std::move(r));
    }

    // Writes as much of a request as the line takes now; false on a dead line.
    bool WriteSome(Request& r) {
        while (r.sent < r.data.size()) {
            ssize_t n = ::write(fd_, r.data.data() + r.sent, r.data.size() - r.sent);
            if (n > 0) {
                r.sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A full line is still alive, so the rest stays queued; other failures end the
            // request.
            return n < 0 && errno == EAGAIN;
        }
        return true;
    }

    BOOL StartWait(DWORD* mask, OVERLAPPED* ov) {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        // With an empty mask there would be nothing to wait for.
        if (!mask || mask_ == 0) return Fail(ERROR_INVALID_PARAMETER);
        // One port-event wait at a time; a second one is refused while the first is pending.
        for (const auto& r : pending_)
            if (r.kind == Kind::Wait) return Fail(ERROR_INVALID_PARAMETER);
        // Input that is already buffered counts as the event, so data that arrived before the call
        // is not missed.
        if ((mask_ & EV_RXCHAR) && Available() > 0) {
            *mask = EV_RXCHAR;
            return DoneNow(ov, nullptr, 0);
        }
        Request r(Kind::Wait, ov);
        r.mask = mask;
        return Pend(std::move(r));
    }

    BOOL StartRemovalWatch(void* out, DWORD* returned, OVERLAPPED* ov) {
        std::lock_guard<std::mutex> g(mu_);
        if (closed_) return Fail(ERROR_INVALID_HANDLE);
        // After a hang-up the thread no longer polls the tty, so a later request has to be
        // answered here.
        if (hungUp_) {
            DWORD gone = 1;
            // out is an untyped buffer that may not be aligned for a DWORD, hence memcpy.
            std::memcpy(out, &gone, sizeof gone);
            return DoneNow(ov, returned, sizeof gone);
        }
        Request r(Kind::Removal, ov);
        r.out = out;
        return Pend(std::move(r));
    }

    // Call with mu_ held, then pass done to RunCompletions once it is released. A cancelled write
    // reports the bytes that had already gone out, for example 60 of 100.
    template <class Pred> void CancelWhere(Pred pred, Completions& done) {
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (pred(*it)) {
                // The timer is only noted here and cancelled without the lock, because its
                // callback, ReadTimedOut, needs mu_ too.
                if (it->timer >= 0) timersToCancel_.push_back(it->timer);
                done.push_back({it->ov, STATUS_CANCELLED, it->kind == Kind::Write ? it->sent : 0});
                it = pending_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Call without mu_: it takes the lock itself, briefly, to collect the timers. Cancels and
    // completions then run unlocked, so what they trigger may call back into the port.
    void RunCompletions(Completions& done) {
        std::vector<int> timers;
        {
            std::lock_guard<std::mutex> g(mu_);
            timers.swap(timersToCancel_);
        }
        for (int id : timers)
            CurrentClock().Cancel(id);
        for (const auto& c : done)
            CompleteOverlapped(c.ov, c.status, c.bytes);
        done.clear();
    }

    // The eventfd makes poll() return. A failed write can be ignored: it means the counter is
    // full, so the descriptor is readable anyway.
    void Wake() {
        if (wake_ >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        }
    }

    // The port's thread: waits for data, room to write and hang-up, and completes requests.
    void Run() {
        while (true) {
            // Rebuilt in every round from pending_, so a finished or cancelled request no longer
            // asks for events.
            pollfd fds[2] = {{wake_, POLLIN, 0}, {fd_, 0, 0}};
            // After a hang-up only the wake descriptor is polled; the tty would report its hang-up
            // at once each time and the loop would spin.
            nfds_t count = 1;
            {
                std::lock_guard<std::mutex> g(mu_);
                if (stop_) return;
                if (!hungUp_) {
                    for (const auto& r : pending_) {
                        if (r.kind == Kind::Read || (r.kind == Kind::Wait && (mask_ & EV_RXCHAR)))
                            fds[1].events |= POLLIN;
                        // Asked for only while a write waits, since an idle line is nearly always
                        // writable and poll() would not sleep.
                        if (r.kind == Kind::Write) fds[1].events |= POLLOUT;
                    }
                    count = 2; // hang-up is reported even with no event asked for
                }
            }
            // After EINTR the revents are still zero, so the round falls through without serving
            // anything.
            if (::poll(fds, count, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                // One read resets the counter, however many Wake calls came before it.
                [[maybe_unused]] ssize_t n = ::read(wake_, &v, sizeof v);
            }
            Completions done;
            {
                std::lock_guard<std::mutex> g(mu_);
                // Checked again because Shutdown may have run while poll() slept.
                if (stop_) return;
                if (count == 2) Serve(fds[1].revents, done);
            }
            RunCompletions(done);
        }
    }

    // Called by Run with mu_ held. Input is served before the hang-up, so bytes that arrive
    // together with it still reach a waiting read.
    void Serve(short revents, Completions& done) {
        if (revents & POLLIN) {
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->kind == Kind::Read) {
                    ssize_t n = ReadNow(it->buf, it->len);
                    // An earlier read took the data: with 10 bytes there and two reads of 16, the
                    // first completes with 10 and the second stays queued.
                    if (n == 0) {
                        ++it;
                        continue;
                    }
                    if (it->timer >= 0) timersToCancel_.push_back(it->timer);
                    done.push_back({it->ov, n < 0 ? STATUS_UNSUCCESSFUL : STATUS_SUCCESS,
                                    static_cast<ULONG_PTR>(n < 0 ? 0 : n)});
                    it = pending_.erase(it);
                } else if (it->kind == Kind::Wait && (mask_ & EV_RXCHAR) && Available() > 0) {
                    *it->mask = EV_RXCHAR;
                    done.push_back({it->ov, STATUS_SUCCESS, 0});
                    it = pending_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        if (revents & POLLOUT) {
            for (auto it = pending_.begin(); it != pending_.end();) {
                // Only writes matter here; other kinds are stepped over.
                if (it->kind != Kind::Write) {
                    ++it;
                    continue;
                }
                bool alive = WriteSome(*it);
                if (alive && it->sent < it->data.size())
                    break; // the line is full again; keep the order
                // Completed in full, or failed with the count that did go out before the line
                // died.
                done.push_back({it->ov, alive ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, it->sent});
                it = pending_.erase(it);
            }
        }
        if (revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // The far end is gone: the removal request completes with bit 0 set; reads and
            // writes fail; a port-event wait stays until the mask changes or the port closes.
            hungUp_ = true;
            // No further events will come from the tty, so what depends on it is finished now and
            // not left waiting.
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->kind == Kind::Wait) {
                    ++it;
                    continue;
                }
                if (it->kind == Kind::Removal) {
                    DWORD gone = 1;
                    std::memcpy(it->out, &gone, sizeof gone);
                    done.push_back({it->ov, STATUS_SUCCESS, sizeof gone});
                } else {
                    if (it->timer >= 0) timersToCancel_.push_back(it->timer);
                    done.push_back(
                        {it->ov, STATUS_UNSUCCESSFUL, it->kind == Kind::Write ? it->sent : 0});
                }
                it = pending_.erase(it);
            }
        }
    }

    // Ends the port: every pending request is cancelled, the thread stops, the tty closes.
    void Shutdown() {
        Completions done;
        {
            std::lock_guard<std::mutex> g(mu_);
            // Both the last handle's closing and the destructor come here; the second call finds
            // the work done.
            if (closed_) return;
            closed_ = true;
            // Set in the same locked step that empties pending_, so no request can slip in
            // afterwards: the Start methods test closed_ under mu_.
            stop_ = true;
            CancelWhere([](const Request&) { return true; }, done);
        }
        // The thread may be in poll() without a limit and would not notice stop_ by itself.
        Wake();
        if (thread_.joinable()) {
            // A thread cannot join itself, which matters when Shutdown runs on the port's own
            // thread. Otherwise the join ensures that nobody polls the descriptors when they are
            // closed below.
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();
            else
                thread_.join();
        }
        RunCompletions(done);
        ::ioctl(fd_, TIOCNXCL); // the tty may outlive this descriptor (a far end holds it)
        ::close(fd_);
        if (wake_ >= 0) ::close(wake_);
        // The device number is released only after the tty is closed, so a new open in this
        // process does not meet the old descriptor's lock.
        std::lock_guard<std::mutex> g(g_openLock);
        g_openTtys.erase(rdev_);
    }

    // Guards the request list, the settings and the state flags below. It is not recursive, so
    // helpers that expect it held must not take it.
    std::mutex mu_;
    int fd_;
    dev_t rdev_;
    bool overlapped_;
    int wake_ = -1;
    std::thread thread_;
    bool stop_ = false;
    bool closed_ = false;
    // Set by Serve and not reset; after a hang-up the port has to be opened again.
    bool hungUp_ = false;
    // In order of arrival, which is the order in which reads and writes are served.
    std::list<Request> pending_;
    std::uint64_t nextId_ = 0;
    std::vector<int> timersToCancel_;
    // Zero until SetCommMask is called, and StartWait refuses to wait until then.
    DWORD mask_ = 0;
    DCB dcb_;
    // All zero at first, so a read without data waits with no time limit.
    COMMTIMEOUTS timeouts_{};
};

} // namespace

std::shared_ptr<DeviceFile> OpenTtyDevice(const std::string& ttyPath, DWORD flags, DWORD* err) {
    // O_NONBLOCK keeps open() from waiting for a carrier and later reads and writes from blocking.
    // O_NOCTTY keeps the port from becoming the process's controlling terminal.
    int fd = ::open(ttyPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = OpenErrno(errno);
        return nullptr;
    }
    struct stat st {};
    termios t{};
    // A path that exists but is not a tty is reported as not found. The settings read here are the
    // base for the raw mode below.
    if (::fstat(fd, &st) != 0 || !::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
        ::close(fd);
        *err = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    {
        // Once per process, and once across processes (the lock dies with the descriptor).
        std::lock_guard<std::mutex> g(g_openLock);
        // The set is asked first, then the file lock, which does not wait: a port in use fails at
        // once.
        if (g_openTtys.count(st.st_rdev) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            *err = ERROR_ACCESS_DENIED;
            return nullptr;
        }
        // Added under the same lock as the test, so two threads opening one tty cannot both pass.
        g_openTtys.insert(st.st_rdev);
    }
    ::ioctl(fd, TIOCEXCL);
    // A serial port carries bytes unchanged from the start.
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    // Reads return at once when nothing has arrived, as SetCommState also arranges, so the first
    // read does not depend on that call.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    // From here the device owns the descriptor and the entry in g_openTtys, so error paths must
    // not close or erase them.
    auto dev = std::make_shared<TtyDevice>(fd, st.st_rdev, (flags & FILE_FLAG_OVERLAPPED) != 0);
    if (!dev->Start()) {
        *err = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr; // the destructor closes the tty
    }
    *err = 0;
    return dev;
}

} // namespace plat

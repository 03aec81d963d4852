/*
 * Lets code in the same process open the simulated modem as a serial device: it registers a
 * provider for one COM name and carries bytes between the open port and the modem. Writes reach
 * the modem on the caller's thread; the modem's output is queued for reads and completes a pending
 * port-event wait. Waits and removal requests sit in a list until an event, a cancel or the close
 * ends them. One mutex guards the port and its link to the face; completions are collected under
 * it and run after it is released.
 */
#include "sim/in_process_face.h"

#include "plat/handles.h"
#include "plat/modem_requests.h"
#include "plat/serial_ports.h"

#include <strings.h>

#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace sim {

namespace {

BOOL Fail(DWORD code) {
    SetLastError(code);
    return FALSE;
}

// A request already taken off the pending list, with its result. The OVERLAPPED belongs to whoever
// issued the request and must stay valid until Run has completed it.
struct Completion {
    OVERLAPPED* ov;
    NTSTATUS status;
    ULONG_PTR bytes;
};
using Completions = std::vector<Completion>;

// Call this without the shared lock: a completion can wake a thread that goes straight back into
// the port. Clearing the list keeps an entry from being completed twice.
void Run(Completions& done) {
    for (const auto& c : done)
        plat::CompleteOverlapped(c.ov, c.status, c.bytes);
    done.clear();
}

} // namespace

// What the face and its open port share; one lock for both.
struct InProcessFace::Shared : std::enable_shared_from_this<Shared> {
    Shared(SimulatedModem& m, std::string c) : modem(m), com(std::move(c)) {}
    // Held by reference, so the modem must outlive this state, which an open port keeps alive even
    // after the face is destroyed.
    SimulatedModem& modem;
    const std::string com;
    mutable std::mutex mu;
    // Weak, so that the face does not keep a port alive by itself.
    std::weak_ptr<Port> open; // the port while a handle to it is open
    int provider = -1;

    void Output(std::string_view bytes);
    void HangUp();
    std::shared_ptr<plat::DeviceFile> Open(DWORD* err);
    bool Idle() const;
};

struct InProcessFace::Port : plat::DeviceFile {
    enum class Kind { Wait, Removal };
    struct Request {
        Kind kind;
        OVERLAPPED* ov;
        // The issuing thread, which CancelIo uses to pick out its own requests.
        std::thread::id thread;
        DWORD* mask = nullptr; // port-event wait
        void* out = nullptr;   // removal request
    };

    // The initializer of dcb has zeroed it before this body runs, so the fields not set here are
    // 0.
    explicit Port(std::shared_ptr<Shared> s) : shared(std::move(s)) {
        dcb.DCBlength = sizeof dcb;
        dcb.BaudRate = 230400;
        dcb.fBinary = 1;
        dcb.ByteSize = 8;
    }

    std::shared_ptr<Shared> shared;
    // Guarded by shared->mu.
    std::string rx; // the modem's bytes not read yet
    // A hung-up port can still be read until rx is empty, and nothing clears the flag, so the user
    // must open a new port. A closed port refuses calls with ERROR_INVALID_HANDLE.
    bool hungUp = false;
    bool closed = false;
    DWORD eventMask = 0;
    std::list<Request> pending;
    std::thread::id reader; // the thread that waits for port events
    DCB dcb{};
    COMMTIMEOUTS timeouts{};

    // The caller holds shared->mu.
    bool WaitPending() const {
        for (const auto& r : pending)
            if (r.kind == Kind::Wait) return true;
        return false;
    }

    // Runs a request that may stay pending; without an OVERLAPPED waits for it here.
    template <class Start> BOOL Issue(OVERLAPPED* ov, DWORD* count, Start start) {
        // start either succeeds, fails with ERROR_IO_PENDING or fails outright. With an OVERLAPPED
        // from the caller, that result is passed on as it is.
        if (ov) return start(ov, count);
        OVERLAPPED local{};
        DWORD n = 0;
        if (!start(&local, &n)) {
            if (GetLastError() != ERROR_IO_PENDING) return FALSE;
            // The local OVERLAPPED is in the pending list by now, so this frame must not end
            // before the request completes; hence the wait has no time limit.
            plat::WaitOverlappedNoEvent(&local, INFINITE);
        }
        // Internal is as wide as a pointer; the casts keep its low 32 bits and read them as a
        // signed status.
        const auto st = static_cast<NTSTATUS>(static_cast<ULONG>(local.Internal));
        if (count) *count = static_cast<DWORD>(local.InternalHigh);
        return st == STATUS_SUCCESS ? TRUE : Fail(plat::NtStatusToWin32(st));
    }

    // Call this without the shared lock, for the same reason as Run. A null ov is fine: the count
    // alone then carries the result.
    static BOOL DoneNow(OVERLAPPED* ov, DWORD* count, DWORD bytes) {
        if (count) *count = bytes;
        if (ov) plat::CompleteOverlapped(ov, STATUS_SUCCESS, bytes);
        return TRUE;
    }

    // The caller holds shared->mu, so no other thread can complete the request between marking it
    // and listing it. FALSE with ERROR_IO_PENDING is the Win32 way to say that the request has
    // started.
    BOOL Pend(Request r) {
        r.thread = std::this_thread::get_id();
        plat::MarkOverlappedPending(r.ov);
        pending.push_back(r);
        return Fail(ERROR_IO_PENDING);
    }

    // Moves the matching requests from the list to done. The caller holds shared->mu and runs done
    // after letting it go.
    template <class Pred> void CancelWhere(Pred pred, Completions& done) {
        for (auto it = pending.begin(); it != pending.end();) {
            if (pred(*it)) {
                done.push_back({it->ov, STATUS_CANCELLED, 0});
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Reads return at once with what has arrived (the channel's setting: an interval
    // time-out of MAXDWORD); a hung-up line with nothing left fails.
    BOOL Read(void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        DWORD n;
        {
            std::lock_guard<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            if (!buf && len) return Fail(ERROR_INVALID_PARAMETER);
            if (rx.empty() && hungUp) return Fail(ERROR_GEN_FAILURE);
            // With 5 bytes queued, a read of 16 returns 5 and leaves the queue empty. An empty
            // queue on a live line is a success with 0 bytes.
            n = static_cast<DWORD>(std::min<std::size_t>(len, rx.size()));
            std::memcpy(buf, rx.data(), n);
            rx.erase(0, n);
        }
        return DoneNow(ov, done, n);
    }

    // The modem takes the bytes on this thread; its replies are queued before this returns.
    BOOL Write(const void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        {
            std::lock_guard<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            if (!buf && len) return Fail(ERROR_INVALID_PARAMETER);
            if (hungUp) return Fail(ERROR_GEN_FAILURE);
        }
        // The lock is released by now because the modem's replies come back through Output, which
        // takes the same mutex, possibly on this very thread.
        shared->modem.HostWrite(std::string_view(static_cast<const char*>(buf), len));
        return DoneNow(ov, done, len);
    }

    BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* ov) override {
        return Issue(ov, nullptr, [&](OVERLAPPED* o, DWORD*) -> BOOL {
            std::unique_lock<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            // One wait at a time, and none while no events are chosen.
            if (!mask || eventMask == 0 || WaitPending()) return Fail(ERROR_INVALID_PARAMETER);
            // Idle compares this with the thread that asks.
            reader = std::this_thread::get_id();
            // Bytes that came before the wait complete it at once; otherwise they would go
            // unreported until more arrived.
            if ((eventMask & EV_RXCHAR) && !rx.empty()) {
                *mask = EV_RXCHAR;
                g.unlock();
                return DoneNow(o, nullptr, 0);
            }
            Request r{Kind::Wait, o, {}};
            // The pointer is written at completion, so the caller's mask must stay valid until
            // then.
            r.mask = mask;
            return Pend(r);
        });
    }

    BOOL IoControl(DWORD code, const void*, DWORD, void* out, DWORD outLen, DWORD* returned,
                   OVERLAPPED* ov) override {
        if (code != plat::kIoctlModemRemoval) return Fail(ERROR_INVALID_FUNCTION);
        if (!out || outLen < sizeof(DWORD)) return Fail(ERROR_INSUFFICIENT_BUFFER);
        // A removal request stays pending while the line is up and completes when HangUp runs. A
        // port that has hung up already answers at once with 1.
        return Issue(ov, returned, [&](OVERLAPPED* o, DWORD* r) -> BOOL {
            std::unique_lock<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            if (hungUp) {
                const DWORD gone = 1;
                // Copied as bytes because the caller's buffer need not be aligned for a DWORD.
                std::memcpy(out, &gone, sizeof gone);
                g.unlock();
                return DoneNow(o, r, sizeof gone);
            }
            Request req{Kind::Removal, o, {}};
            req.out = out;
            return Pend(req);
        });
    }

    BOOL CancelIo() override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            const auto me = std::this_thread::get_id();
            // As with Win32 CancelIo, requests issued by other threads stay pending.
            CancelWhere([me](const Request& r) { return r.thread == me; }, done);
        }
        Run(done);
        return TRUE;
    }

    // A new mask completes a pending port-event wait with mask 0.
    BOOL SetCommMask(DWORD mask) override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(shared->mu);
            if (closed) return Fail(ERROR_INVALID_HANDLE);
            eventMask = mask;
            // The wait ends even if the new mask equals the old one. Removal requests do not
            // depend on the mask and stay.
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->kind == Kind::Wait) {
                    *it->mask = 0;
                    done.push_back({it->ov, STATUS_SUCCESS, 0});
                    it = pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
        Run(done);
        return TRUE;
    }

    BOOL GetCommMask(DWORD* mask) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (!mask) return Fail(ERROR_INVALID_PARAMETER);
        *mask = eventMask;
        return TRUE;
    }

    BOOL PurgeComm(DWORD flags) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        // Writes are not queued in the port, so the receive queue is all there is to clear; other
        // flags succeed without effect.
        if (flags & PURGE_RXCLEAR) rx.clear();
        return TRUE;
    }

    BOOL GetCommState(DCB* out) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (!out) return Fail(ERROR_INVALID_PARAMETER);
        *out = dcb;
        return TRUE;
    }
    BOOL SetCommState(const DCB* in) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        // Settings are checked and stored for GetCommState, but they do not change how bytes move
        // or how fast.
        if (!in || in->BaudRate == 0 || in->ByteSize < 5 || in->ByteSize > 8)
            return Fail(ERROR_INVALID_PARAMETER);
        dcb = *in;
        // The caller's own length value is not kept, so GetCommState reports the true size.
        dcb.DCBlength = sizeof(DCB);
        return TRUE;
    }
    BOOL GetCommTimeouts(COMMTIMEOUTS* t) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (!t) return Fail(ERROR_INVALID_PARAMETER);
        *t = timeouts;
        return TRUE;
    }
    BOOL SetCommTimeouts(const COMMTIMEOUTS* t) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (!t) return Fail(ERROR_INVALID_PARAMETER);
        // Stored just to be read back; Read does not consult them.
        timeouts = *t;
        return TRUE;
    }
    // The sizes are ignored because rx grows as needed.
    BOOL SetupComm(DWORD, DWORD) override {
        std::lock_guard<std::mutex> g(shared->mu);
        return closed ? Fail(ERROR_INVALID_HANDLE) : TRUE;
    }
    BOOL ClearCommError(DWORD* errors, COMSTAT* stat) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (errors) *errors = 0;
        if (stat) {
            std::memset(stat, 0, sizeof *stat);
            // The one counter that is filled in; the rest of the structure stays 0.
            stat->cbInQue = static_cast<DWORD>(rx.size());
        }
        return TRUE;
    }
    BOOL EscapeCommFunction(DWORD) override {
        std::lock_guard<std::mutex> g(shared->mu);
        return closed ? Fail(ERROR_INVALID_HANDLE) : TRUE;
    }
    BOOL GetCommModemStatus(DWORD* status) override {
        std::lock_guard<std::mutex> g(shared->mu);
        if (closed) return Fail(ERROR_INVALID_HANDLE);
        if (!status) return Fail(ERROR_INVALID_PARAMETER);
        *status = hungUp ? 0 : (MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
        return TRUE;
    }

    // The last handle went: every pending request is cancelled, the name opens again.
    void OnLastHandleClosed() override {
        Completions done;
        {
            std::lock_guard<std::mutex> g(shared->mu);
            if (closed) return;
            // Set before the requests are cancelled, so a thread woken by its cancellation cannot
            // queue a new one.
            closed = true;
            rx.clear();
            CancelWhere([](const Request&) { return true; }, done);
            // Clearing the link lets the name be opened again even if something still holds this
            // object. A link to another port is left alone.
            if (shared->open.lock().get() == this) shared->open.reset();
        }
        Run(done);
    }
};

void InProcessFace::Shared::Output(std::string_view bytes) {
    Completions done;
    {
        std::lock_guard<std::mutex> g(mu);
        auto port = open.lock();
        if (!port || port->closed || port->hungUp) return; // nobody reads the line
        port->rx.append(bytes);
        // One arrival completes the wait once; later bytes just add to rx until the user waits
        // again. Without EV_RXCHAR in the mask, the bytes are queued silently.
        if (port->eventMask & EV_RXCHAR) {
            for (auto it = port->pending.begin(); it != port->pending.end();) {
                if (it->kind == Port::Kind::Wait) {
                    *it->mask = EV_RXCHAR;
                    done.push_back({it->ov, STATUS_SUCCESS, 0});
                    it = port->pending.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    Run(done);
}

// The far end is gone: the removal request completes with bit 0 set, writes fail, reads
// fail once the queue is empty; a port-event wait stays until the mask changes or the
// port closes.
void InProcessFace::Shared::HangUp() {
    Completions done;
    {
        std::lock_guard<std::mutex> g(mu);
        auto port = open.lock();
        if (!port || port->closed) return;
        // Set under the same lock that IoControl uses, so a removal request is either listed
        // already and completed below, or sees the flag and completes itself.
        port->hungUp = true;
        for (auto it = port->pending.begin(); it != port->pending.end();) {
            if (it->kind == Port::Kind::Removal) {
                const DWORD gone = 1;
                std::memcpy(it->out, &gone, sizeof gone);
                done.push_back({it->ov, STATUS_SUCCESS, sizeof gone});
                it = port->pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    Run(done);
}

std::shared_ptr<plat::DeviceFile> InProcessFace::Shared::Open(DWORD* err) {
    auto port = std::make_shared<Port>(shared_from_this());
    // Plugged takes the modem's lock while mu is held. The modem must therefore not hold its own
    // lock when it calls Output or HangUp.
    std::lock_guard<std::mutex> g(mu);
    *err = !modem.Plugged() ? ERROR_FILE_NOT_FOUND : !open.expired() ? ERROR_ACCESS_DENIED : 0;
    if (*err) return nullptr; // an unplugged modem has no port; a port opens once
    open = port;
    return port;
}

// True when the port's user has nothing left to do: no open port, or an empty queue with a wait
// pending. The reader's own thread gets true as well, so it is not held up waiting for itself.
bool InProcessFace::Shared::Idle() const {
    std::lock_guard<std::mutex> g(mu);
    auto port = open.lock();
    if (!port || port->closed || std::this_thread::get_id() == port->reader) return true;
    return port->rx.empty() && port->WaitPending();
}

InProcessFace::InProcessFace(SimulatedModem& modem, std::string com)
    : shared_(std::make_shared<Shared>(modem, std::move(com))) {
    // The callbacks below hold weak pointers, so neither the provider nor the modem keeps this
    // state alive.
    std::weak_ptr<Shared> weak = shared_;
    shared_->provider =
        plat::AddDeviceProvider(50,
                                [weak](const std::string& name, DWORD, DWORD, DWORD,
                                       DWORD* err) -> std::shared_ptr<plat::DeviceFile> {
                                    auto s = weak.lock();
                                    // Names match without regard to case. Another name returns
                                    // null and leaves err untouched, while a refused Open sets it.
                                    if (!s || ::strcasecmp(name.c_str(), s->com.c_str()) != 0)
                                        return nullptr;
                                    return s->Open(err);
                                });
    modem.SetOutputSink([weak](std::string_view bytes) {
        if (auto s = weak.lock()) s->Output(bytes);
    });
    modem.SetUnplugHandler([weak] {
        if (auto s = weak.lock()) s->HangUp();
    });
}

InProcessFace::~InProcessFace() {
    // The modem's callbacks go first, then the provider, so no new port can open after the final
    // HangUp and miss it. A port that is still open sees the line as hung up.
    shared_->modem.SetUnplugHandler(nullptr);
    shared_->modem.SetOutputSink(nullptr);
    plat::RemoveDeviceProvider(shared_->provider);
    shared_->HangUp();
}

bool InProcessFace::Idle() const {
    return shared_->Idle();
}

// The gate may outlive the face; once the face is gone it reports idle, so the clock is not
// blocked.
void InProcessFace::GateClock(plat::TestClock& clock) {
    std::weak_ptr<Shared> weak = shared_;
    clock.SetIdleGate([weak] {
        auto s = weak.lock();
        return !s || s->Idle();
    });
}

const std::string& InProcessFace::ComName() const {
    return shared_->com;
}

} // namespace sim

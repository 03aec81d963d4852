// The user side of a driver's device: CreateFileA on its DOS name opens a file object with
// IRP_MJ_CREATE; reads, writes, DeviceIoControl and the comm functions become IRPs and the
// serial control requests; closing the last handle sends IRP_MJ_CLEANUP, cancels the
// requests still outstanding, and IRP_MJ_CLOSE follows once they have ended. Requests still
// pending when their thread ends are cancelled.
#include "platform/src/ddk/ddk_internal.h"

#include "plat/clock.h"
#include "platform/src/ddk/io_manager.h"

#include <map>
#include <set>
#include <thread>
#include <vector>

namespace plat::ddk::detail {

namespace {

// Turns file operations on a driver's device into IRPs and their results into Win32 return values.
// Requests pass through DriverFile::Issue, which builds an IRP with a shared UserRequest, files it
// under the file (pending_) and under the issuing thread (g_byThread), calls the driver and waits
// if asked. The completion callback copies output back, publishes the status, leaves both indexes
// and calls RequestDone. Teardown has a fixed order: refuse new I/O, let running dispatches
// return, send cleanup, cancel the leftovers, and close once pending_ is empty.
constexpr DWORD kFileFlagOverlapped = 0x40000000;

class DriverFile;

// State of one IRP, shared by the issuing call, the completion callback, both indexes and
// cancellers, so it outlives whichever finishes first. The mutex m guards the flags, the cancel
// count and the result; the other fields are set before the request is published.
struct UserRequest {
    // Holds the file alive while the request runs. It stays null for create, close and a cleanup
    // sent from the destructor, where shared_from_this can no longer give an owner.
    std::shared_ptr<DriverFile> keep;
    DriverFile* file = nullptr;
    PIRP irp = nullptr;
    OVERLAPPED* ov = nullptr;
    void* out = nullptr;
    DWORD outLen = 0;
    UCHAR major = 0;
    // The issuing thread: the key in g_byThread and what CancelIo compares against.
    std::thread::id thread;
    std::mutex m;
    std::condition_variable cv;
    // Set together with status and info, which mean nothing until it is true.
    bool done = false;
    bool completing = false; // the IRP is being completed: no new cancel may start
    int cancelling = 0;      // cancels in flight on this IRP
    // Set by a completion that found cancels in flight; the last canceller to return then frees
    // the IRP.
    bool freeByCanceller = false;
    NTSTATUS status = STATUS_PENDING;
    ULONG_PTR info = 0;
};

std::mutex g_reqLock;
// A thread's entry goes away with its last request, so a later thread that reuses the id starts
// with an empty set.
std::map<std::thread::id, std::set<std::shared_ptr<UserRequest>>> g_byThread;

// Cancels a request unless its completion has begun. The IRP stays allocated until the
// cancel returns: a completion that races with it leaves the free to the canceller.
void CancelRequest(UserRequest& r) {
    PIRP irp;
    {
        std::lock_guard<std::mutex> g(r.m);
        // Past this point in its life the IRP may already be freed, so the pointer must not be
        // used.
        if (r.done || r.completing) return;
        // Raised under the same mutex the completion checks. With two cancels in flight the
        // completion reads 2 and leaves the IRP alone; the first canceller back brings the count
        // to 1, the second to 0 and frees it.
        ++r.cancelling;
        irp = r.irp;
    }
    // Called without r.m: the driver may complete the IRP inside this call, and the completion
    // callback locks r.m itself.
    IoCancelIrp(irp);
    bool freeIt;
    {
        std::lock_guard<std::mutex> g(r.m);
        freeIt = --r.cancelling == 0 && r.freeByCanceller;
    }
    if (freeIt) IoFreeIrp(irp);
}

// Cancels what a thread still has outstanding, without waiting for the requests to end. It works
// on a copy of the set because a completion, possibly running inside the cancel, takes g_reqLock
// and erases from the original.
void CancelThreadRequests(std::thread::id id) {
    std::set<std::shared_ptr<UserRequest>> reqs;
    {
        std::lock_guard<std::mutex> g(g_reqLock);
        auto it = g_byThread.find(id);
        if (it == g_byThread.end()) return;
        reqs = it->second;
    }
    for (auto& r : reqs)
        CancelRequest(*r);
}

// One instance per thread; its destructor runs at thread exit and cancels the thread's remaining
// requests. Issue sets used, so a thread that sent nothing skips the lookup.
struct ThreadGuard {
    bool used = false;
    ~ThreadGuard() {
        if (used) CancelThreadRequests(std::this_thread::get_id());
    }
};
thread_local ThreadGuard t_guard;

// The top two bits of an NTSTATUS are its severity, and 3 means error. 0xC0000001 gives 3, while
// the warning 0x80000005 gives 2 and so counts as a result with valid data. The unsigned cast
// keeps the shift from dragging the sign bit along.
bool NtError(NTSTATUS s) {
    return (static_cast<ULONG>(s) >> 30) == 3;
}

// An open file on a device, moving one way through opened_, cleaning_, cleaned_, closing_ and
// closed_. It must be owned by a shared_ptr, since requests take a reference through
// shared_from_this. Its lock_ guards pending_, the dispatch count and the teardown flags.
class DriverFile : public DeviceFile {
public:
    DriverFile(PDEVICE_OBJECT dev, bool overlapped) : dev_(dev), overlapped_(overlapped) {
        // The file's own device reference. Close gives it back, or the destructor when the open
        // did not succeed.
        AddDeviceRef(dev_);
        std::memset(&fo_, 0, sizeof fo_);
        fo_.Type = 5;
        fo_.Size = sizeof fo_;
        fo_.DeviceObject = dev_;
    }
    ~DriverFile() override {
        // Passes false because the last shared owner is gone here and shared_from_this would
        // throw. Cleanup normally closes as well, so the next line acts just when closed_ is still
        // unset.
        if (opened_ && !cleaned_) Cleanup(false);
        if (opened_ && !closed_) Close();
        // Without a successful create, Close does not run, so the reference taken by the
        // constructor is dropped here instead.
        if (!opened_) ReleaseDeviceRef(dev_);
    }

    NTSTATUS Create() {
        // Waits for the driver, and takes no extra reference because the caller holds the file
        // meanwhile.
        NTSTATUS s = Issue(IRP_MJ_CREATE, 0, nullptr, 0, nullptr, 0, nullptr, true, nullptr, false);
        // A refused create leaves this false, which keeps cleanup and close from being sent for a
        // file the driver did not accept.
        opened_ = NT_SUCCESS(s);
        if (opened_) node_ = NodeFileOpened(dev_);
        return s;
    }

    void OnLastHandleClosed() override { Cleanup(true); }

    BOOL Read(void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        return Finish(IRP_MJ_READ, 0, nullptr, 0, buf, len, done, ov);
    }
    BOOL Write(const void* buf, DWORD len, DWORD* done, OVERLAPPED* ov) override {
        return Finish(IRP_MJ_WRITE, 0, buf, len, nullptr, 0, done, ov);
    }
    BOOL IoControl(DWORD code, const void* in, DWORD inLen, void* out, DWORD outLen,
                   DWORD* returned, OVERLAPPED* ov) override {
        return Finish(IRP_MJ_DEVICE_CONTROL, code, in, inLen, out, outLen, returned, ov);
    }
    BOOL CancelIo() override {
        std::vector<std::shared_ptr<UserRequest>> mine;
        {
            // Copied under the lock, cancelled after it: a completion erases from pending_ under
            // the same lock and may run inside the cancel.
            std::lock_guard<std::mutex> g(lock_);
            for (auto& r : pending_)
                if (r->thread == std::this_thread::get_id()) mine.push_back(r);
        }
        for (auto& r : mine)
            CancelRequest(*r);
        // Success means the cancels were asked for. A cancelled request still reports its end
        // through its own completion.
        return TRUE;
    }

    // Builds the DCB from four driver queries. They run first, so a failure leaves the caller's
    // structure untouched.
    BOOL GetCommState(DCB* dcb) override {
        SERIAL_BAUD_RATE baud{};
        SERIAL_LINE_CONTROL lc{};
        SERIAL_CHARS chars{};
        SERIAL_HANDFLOW hf{};
        if (!Sync(IOCTL_SERIAL_GET_BAUD_RATE, nullptr, 0, &baud, sizeof baud) ||
            !Sync(IOCTL_SERIAL_GET_LINE_CONTROL, nullptr, 0, &lc, sizeof lc) ||
            !Sync(IOCTL_SERIAL_GET_CHARS, nullptr, 0, &chars, sizeof chars) ||
            !Sync(IOCTL_SERIAL_GET_HANDFLOW, nullptr, 0, &hf, sizeof hf))
            return FALSE;
        // Saved across the memset so the caller gets its own length back; a zero length is
        // replaced by the structure's size.
        DWORD len = dcb->DCBlength;
        std::memset(dcb, 0, sizeof *dcb);
        dcb->DCBlength = len ? len : sizeof *dcb;
        dcb->BaudRate = baud.BaudRate;
        // Win32 supports binary mode only, so this is constant and not read from the driver.
        dcb->fBinary = 1;
        dcb->fParity = lc.Parity != NO_PARITY;
        dcb->ByteSize = lc.WordLength;
        dcb->Parity = lc.Parity;
        dcb->StopBits = lc.StopBits;
        dcb->fOutxCtsFlow = (hf.ControlHandShake & SERIAL_CTS_HANDSHAKE) != 0;
        dcb->fOutxDsrFlow = (hf.ControlHandShake & SERIAL_DSR_HANDSHAKE) != 0;
        // Handshake is tested before plain control, so it wins if the driver reports both bits.
        dcb->fDtrControl = (hf.ControlHandShake & SERIAL_DTR_HANDSHAKE) ? DTR_CONTROL_HANDSHAKE
                           : (hf.ControlHandShake & SERIAL_DTR_CONTROL) ? DTR_CONTROL_ENABLE
                                                                        : DTR_CONTROL_DISABLE;
        dcb->fDsrSensitivity = (hf.ControlHandShake & SERIAL_DSR_SENSITIVITY) != 0;
        dcb->fAbortOnError = (hf.ControlHandShake & SERIAL_ERROR_ABORT) != 0;
        dcb->fOutX = (hf.FlowReplace & SERIAL_AUTO_TRANSMIT) != 0;
        dcb->fInX = (hf.FlowReplace & SERIAL_AUTO_RECEIVE) != 0;
        dcb->fErrorChar = (hf.FlowReplace & SERIAL_ERROR_CHAR) != 0;
        dcb->fNull = (hf.FlowReplace & SERIAL_NULL_STRIPPING) != 0;
        dcb->fTXContinueOnXoff = (hf.FlowReplace & SERIAL_XOFF_CONTINUE) != 0;
        // RTS mode is a two-bit field, not two flags: control is 0x40, handshake 0x80 and toggle
        // 0xC0. Testing single bits would mistake toggle for control, so the masked value is
        // compared whole.
        switch (hf.FlowReplace & SERIAL_RTS_MASK) {
        case SERIAL_RTS_CONTROL:
            dcb->fRtsControl = RTS_CONTROL_ENABLE;
            break;
        case SERIAL_RTS_HANDSHAKE:
            dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
            break;
        case SERIAL_TRANSMIT_TOGGLE:
            dcb->fRtsControl = RTS_CONTROL_TOGGLE;
            break;
        default:
            dcb->fRtsControl = RTS_CONTROL_DISABLE;
            break;
        }
        dcb->XonLim = static_cast<WORD>(hf.XonLimit);
        dcb->XoffLim = static_cast<WORD>(hf.XoffLimit);
        dcb->EofChar = static_cast<char>(chars.EofChar);
        dcb->ErrorChar = static_cast<char>(chars.ErrorChar);
        dcb->EvtChar = static_cast<char>(chars.EventChar);
        dcb->XonChar = static_cast<char>(chars.XonChar);
        dcb->XoffChar = static_cast<char>(chars.XoffChar);
        return TRUE;
    }

    // Translates the DCB into four driver structures and sends them in turn, then sets the DTR and
    // RTS lines. The first failure ends the call, and settings already sent stay in force.
    BOOL SetCommState(const DCB* dcb) override {
        SERIAL_BAUD_RATE baud{dcb->BaudRate};
        SERIAL_LINE_CONTROL lc{dcb->StopBits, dcb->Parity, dcb->ByteSize};
        // The zero in third place is the break character, for which a DCB has no field.
        SERIAL_CHARS chars{static_cast<UCHAR>(dcb->EofChar),
                           static_cast<UCHAR>(dcb->ErrorChar),
                           0,
                           static_cast<UCHAR>(dcb->EvtChar),
                           static_cast<UCHAR>(dcb->XonChar),
                           static_cast<UCHAR>(dcb->XoffChar)};
        // Starts at zero because a disabled DTR or RTS is expressed by the absence of its bits.
        SERIAL_HANDFLOW hf{};
        if (dcb->fDtrControl == DTR_CONTROL_ENABLE) hf.ControlHandShake |= SERIAL_DTR_CONTROL;
        if (dcb->fDtrControl == DTR_CONTROL_HANDSHAKE) hf.ControlHandShake |= SERIAL_DTR_HANDSHAKE;
        if (dcb->fOutxCtsFlow) hf.ControlHandShake |= SERIAL_CTS_HANDSHAKE;
        if (dcb->fOutxDsrFlow) hf.ControlHandShake |= SERIAL_DSR_HANDSHAKE;
        if (dcb->fDsrSensitivity) hf.ControlHandShake |= SERIAL_DSR_SENSITIVITY;
        if (dcb->fAbortOnError) hf.ControlHandShake |= SERIAL_ERROR_ABORT;
        if (dcb->fOutX) hf.FlowReplace |= SERIAL_AUTO_TRANSMIT;
        if (dcb->fInX) hf.FlowReplace |= SERIAL_AUTO_RECEIVE;
        if (dcb->fErrorChar) hf.FlowReplace |= SERIAL_ERROR_CHAR;
        if (dcb->fNull) hf.FlowReplace |= SERIAL_NULL_STRIPPING;
        if (dcb->fTXContinueOnXoff) hf.FlowReplace |= SERIAL_XOFF_CONTINUE;
        switch (dcb->fRtsControl) {
        case RTS_CONTROL_ENABLE:
            hf.FlowReplace |= SERIAL_RTS_CONTROL;
            break;
        case RTS_CONTROL_HANDSHAKE:
            hf.FlowReplace |= SERIAL_RTS_HANDSHAKE;
            break;
        case RTS_CONTROL_TOGGLE:
            hf.FlowReplace |= SERIAL_TRANSMIT_TOGGLE;
            break;
        default:
            break;
        }
        hf.XonLimit = dcb->XonLim;
        hf.XoffLimit = dcb->XoffLim;
        if (!Sync(IOCTL_SERIAL_SET_BAUD_RATE, &baud, sizeof baud, nullptr, 0) ||
            !Sync(IOCTL_SERIAL_SET_LINE_CONTROL, &lc, sizeof lc, nullptr, 0) ||
            !Sync(IOCTL_SERIAL_SET_CHARS, &chars, sizeof chars, nullptr, 0) ||
            !Sync(IOCTL_SERIAL_SET_HANDFLOW, &hf, sizeof hf, nullptr, 0))
            return FALSE;
        // The flow settings describe how DTR is run; this request drives the line itself. In
        // handshake mode neither is sent and the line is left to the driver.
        if (dcb->fDtrControl == DTR_CONTROL_ENABLE) {
            if (!Sync(IOCTL_SERIAL_SET_DTR, nullptr, 0, nullptr, 0)) return FALSE;
        } else if (dcb->fDtrControl == DTR_CONTROL_DISABLE) {
            if (!Sync(IOCTL_SERIAL_CLR_DTR, nullptr, 0, nullptr, 0)) return FALSE;
        }
        // Handshake and toggle likewise leave the RTS line to the driver.
        if (dcb->fRtsControl == RTS_CONTROL_ENABLE) {
            if (!Sync(IOCTL_SERIAL_SET_RTS, nullptr, 0, nullptr, 0)) return FALSE;
        } else if (dcb->fRtsControl == RTS_CONTROL_DISABLE) {
            if (!Sync(IOCTL_SERIAL_CLR_RTS, nullptr, 0, nullptr, 0)) return FALSE;
        }
        return TRUE;
    }

    BOOL GetCommTimeouts(COMMTIMEOUTS* t) override {
        SERIAL_TIMEOUTS st{};
        // Both timeout structures list the same five values in the same order, so the copies in
        // this method and the next are by position.
        if (!Sync(IOCTL_SERIAL_GET_TIMEOUTS, nullptr, 0, &st, sizeof st)) return FALSE;
        *t = {st.ReadIntervalTimeout, st.ReadTotalTimeoutMultiplier, st.ReadTotalTimeoutConstant,
              st.WriteTotalTimeoutMultiplier, st.WriteTotalTimeoutConstant};
        return TRUE;
    }
    BOOL SetCommTimeouts(const COMMTIMEOUTS* t) override {
        SERIAL_TIMEOUTS st{t->ReadIntervalTimeout, t->ReadTotalTimeoutMultiplier,
                           t->ReadTotalTimeoutConstant, t->WriteTotalTimeoutMultiplier,
                           t->WriteTotalTimeoutConstant};
        return Sync(IOCTL_SERIAL_SET_TIMEOUTS, &st, sizeof st, nullptr, 0);
    }
    BOOL GetCommMask(DWORD* mask) override {
        ULONG m = 0;
        if (!Sync(IOCTL_SERIAL_GET_WAIT_MASK, nullptr, 0, &m, sizeof m)) return FALSE;
        *mask = m;
        return TRUE;
    }
    BOOL SetCommMask(DWORD mask) override {
        ULONG m = mask;
        return Sync(IOCTL_SERIAL_SET_WAIT_MASK, &m, sizeof m, nullptr, 0);
    }
    // Goes through Finish and not Sync because the wait may stay pending. The caller's mask is the
    // output buffer itself, so with an overlapped call it must stay valid until completion.
    BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* ov) override {
        DWORD got = 0;
        return Finish(IRP_MJ_DEVICE_CONTROL, IOCTL_SERIAL_WAIT_ON_MASK, nullptr, 0, mask,
                      sizeof(DWORD), &got, ov);
    }
    BOOL PurgeComm(DWORD flags) override {
        ULONG f = flags;
        return Sync(IOCTL_SERIAL_PURGE, &f, sizeof f, nullptr, 0);
    }
    BOOL SetupComm(DWORD inQueue, DWORD outQueue) override {
        SERIAL_QUEUE_SIZE q{inQueue, outQueue};
        return Sync(IOCTL_SERIAL_SET_QUEUE_SIZE, &q, sizeof q, nullptr, 0);
    }
    // Both outputs are optional, but the status request is sent either way. The COMSTAT is zeroed
    // first, so the hold flags, which are not filled here, read as clear.
    BOOL ClearCommError(DWORD* errors, COMSTAT* stat) override {
        SERIAL_STATUS s{};
        if (!Sync(IOCTL_SERIAL_GET_COMMSTATUS, nullptr, 0, &s, sizeof s)) return FALSE;
        if (errors) *errors = s.Errors;
        if (stat) {
            std::memset(stat, 0, sizeof *stat);
            stat->cbInQue = s.AmountInInQueue;
            stat->cbOutQue = s.AmountInOutQueue;
            stat->fEof = s.EofReceived;
            stat->fTxim = s.WaitForImmediate;
        }
        return TRUE;
    }
    // Maps each function to a control code that carries no data. An unknown function fails here
    // without reaching the driver.
    BOOL EscapeCommFunction(DWORD func) override {
        ULONG code;
        switch (func) {
        case SETXOFF:
            code = IOCTL_SERIAL_SET_XOFF;
            break;
        case SETXON:
            code = IOCTL_SERIAL_SET_XON;
            break;
        case SETRTS:
            code = IOCTL_SERIAL_SET_RTS;
            break;
        case CLRRTS:
            code = IOCTL_SERIAL_CLR_RTS;
            break;
        case SETDTR:
            code = IOCTL_SERIAL_SET_DTR;
            break;
        case CLRDTR:
            code = IOCTL_SERIAL_CLR_DTR;
            break;
        case SETBREAK:
            code = IOCTL_SERIAL_SET_BREAK_ON;
            break;
        case CLRBREAK:
            code = IOCTL_SERIAL_SET_BREAK_OFF;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        return Sync(code, nullptr, 0, nullptr, 0);
    }
    BOOL GetCommModemStatus(DWORD* status) override {
        ULONG s = 0;
        // The mask below keeps the four line states and drops the change bits: a driver value of
        // 0x3B is returned as 0x30, CTS and DSR on.
        if (!Sync(IOCTL_SERIAL_GET_MODEMSTATUS, nullptr, 0, &s, sizeof s)) return FALSE;
        *status = s & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
        return TRUE;
    }

    // Called by the completion callback after the request's result is out. Until Cleanup sets
    // cleaned_ it just removes the entry; later the call that empties pending_ starts the close.
    void RequestDone(const std::shared_ptr<UserRequest>& r) {
        bool closeNow = false;
        {
            std::lock_guard<std::mutex> g(lock_);
            pending_.erase(r);
            closeNow = cleaned_ && !closed_ && pending_.empty() && !closing_;
            // Claims the close under the lock, so that this method and Cleanup cannot both start
            // it.
            if (closeNow) closing_ = true;
        }
        if (closeNow) {
            // IRP_MJ_CLOSE at PASSIVE_LEVEL, once the last request has ended.
            auto self = std::static_pointer_cast<DriverFile>(shared_from_this());
            // The captured pointer keeps the file alive until the queued close has run.
            QueueWork([self] { self->Close(); });
        }
    }

private:
    // Admits a request to the driver unless cleanup has begun; counted until its dispatch
    // routine returns.
    struct DispatchTicket {
        DriverFile& f;
        bool admitted = false;
        DispatchTicket(DriverFile& file, bool io) : f(file) {
            // Cleanup and close must pass even though cleaning_ is set by then, so they are
            // neither refused nor counted.
            if (!io) return;
            std::lock_guard<std::mutex> g(f.lock_);
            // Checked under the same lock as the increment: either Cleanup sees this request in
            // the count, or the request sees the flag.
            if (f.cleaning_ || f.cleaned_) return;
            ++f.dispatching_;
            admitted = true;
        }
        // Issue calls this as soon as the dispatch returns, before waiting for completion.
        // Otherwise Cleanup would wait on a blocked read that its own cancel has yet to end.
        // Clearing admitted makes the destructor's second call do nothing.
        void Leave() {
            if (!admitted) return;
            admitted = false;
            std::lock_guard<std::mutex> g(f.lock_);
            if (--f.dispatching_ == 0) f.dispatchCv_.notify_all();
        }
        ~DispatchTicket() { Leave(); }
    };

    // Sends one IRP. Returns STATUS_PENDING if it has not ended on return, otherwise its final
    // status, with the byte count in info when asked for.
    NTSTATUS Issue(UCHAR major, ULONG code, const void* in, DWORD inLen, void* out, DWORD outLen,
                   OVERLAPPED* ov, bool wait, ULONG_PTR* info, bool keep = true) {
        // A request that found the handle before another thread closed it must not reach
        // the driver after its cleanup: nothing would end it there. Admitted, it holds the
        // device: the file's reference goes only after cleanup.
        const bool io =
            major == IRP_MJ_READ || major == IRP_MJ_WRITE || major == IRP_MJ_DEVICE_CONTROL;
        DispatchTicket ticket(*this, io);
        if (io && !ticket.admitted) return STATUS_INVALID_HANDLE;
        if (Record(dev_)->deleted) return STATUS_DELETE_PENDING;
        t_guard.used = true;
        auto req = std::make_shared<UserRequest>();
        // Forms a cycle, as the file's pending_ holds the request too; the completion callback
        // breaks it.
        if (keep) req->keep = std::static_pointer_cast<DriverFile>(shared_from_this());
        req->file = this;
        req->ov = ov;
        req->out = out;
        req->outLen = outLen;
        req->major = major;
        req->thread = std::this_thread::get_id();
        // System buffer between caller and driver; it stays null when there is nothing to
        // transfer.
        void* sys = nullptr;
        if (major == IRP_MJ_READ && outLen) {
            // Zeroed, so bytes the driver counts but does not write come back as zeros and not as
            // old heap contents.
            sys = std::calloc(1, outLen);
        } else if (major == IRP_MJ_WRITE && inLen) {
            sys = std::malloc(inLen);
            std::memcpy(sys, in, inLen);
        } else if (major == IRP_MJ_DEVICE_CONTROL && (inLen || outLen)) {
            // Input and output share one buffer as large as the larger of the two. With 4 bytes in
            // and 16 out it holds 16: the input, then 12 zeros.
            sys = std::calloc(1, std::max(inLen, outLen));
            if (in && inLen) std::memcpy(sys, in, inLen);
        }
        // Runs when the IRP completes, either inside IoCallDriver on this thread or later on
        // another. The request it captures keeps the state valid for it.
        PIRP irp = NewRequestIrp(dev_->StackSize, [req, sys](PIRP d) {
            NTSTATUS s = d->IoStatus.Status;
            ULONG_PTR n = d->IoStatus.Information;
            // Warnings count as results, so their data is copied too. The copy is capped: if the
            // driver reports 20 bytes for a 16-byte buffer, 16 are written.
            if (!NtError(s) && sys && req->out) {
                if (req->major == IRP_MJ_READ || req->major == IRP_MJ_DEVICE_CONTROL)
                    std::memcpy(req->out, sys, std::min<ULONG_PTR>(n, req->outLen));
            }
            std::free(sys);
            bool canceller;
            {
                std::lock_guard<std::mutex> g(req->m);
                // From here new cancels turn back. This must precede the free below, or a
                // canceller could pick up a freed IRP.
                req->completing = true;
                canceller = req->cancelling > 0;
                req->freeByCanceller = canceller;
            }
            if (!canceller) IoFreeIrp(d);
            {
                std::lock_guard<std::mutex> g(req->m);
                req->status = s;
                req->info = n;
                // Comes after the output copy: a synchronous waiter returns once it sees this, and
                // its buffer may vanish with its stack frame.
                req->done = true;
            }
            if (req->ov) plat::CompleteOverlapped(req->ov, s, n);
            req->cv.notify_all();
            {
                std::lock_guard<std::mutex> g(g_reqLock);
                auto it = g_byThread.find(req->thread);
                if (it != g_byThread.end()) {
                    it->second.erase(req);
                    if (it->second.empty()) g_byThread.erase(it);
                }
            }
            // Must come before the reset below, which may drop the last reference and destroy the
            // file.
            req->file->RequestDone(req);
            req->keep.reset();
        });
        // Stored before the request enters either index, since that is where cancellers find it.
        req->irp = irp;
        irp->AssociatedIrp.SystemBuffer = sys;
        irp->UserBuffer = out;
        irp->RequestorMode = UserMode;
        irp->Tail.Overlay.Thread = KeGetCurrentThread();
        irp->Tail.Overlay.OriginalFileObject = &fo_;
        irp->IoStatus.Status = STATUS_SUCCESS;
        PIO_STACK_LOCATION st = IoGetNextIrpStackLocation(irp);
        st->MajorFunction = major;
        st->FileObject = &fo_;
        if (major == IRP_MJ_READ) st->Parameters.Read.Length = outLen;
        if (major == IRP_MJ_WRITE) st->Parameters.Write.Length = inLen;
        if (major == IRP_MJ_DEVICE_CONTROL) {
            st->Parameters.DeviceIoControl.IoControlCode = code;
            st->Parameters.DeviceIoControl.InputBufferLength = inLen;
            st->Parameters.DeviceIoControl.OutputBufferLength = outLen;
        }
        {
            // Indexed before the driver is called, because the IRP may complete inside that call.
            // An entry added afterwards would not be removed, and pending_ would not empty for the
            // close.
            std::lock_guard<std::mutex> g(lock_);
            pending_.insert(req);
        }
        {
            std::lock_guard<std::mutex> g(g_reqLock);
            g_byThread[req->thread].insert(req);
        }
        // Marked before the call, so that the mark cannot overwrite a completion that happens
        // during it.
        if (ov) plat::MarkOverlappedPending(ov);
        NTSTATUS s = IoCallDriver(dev_, irp);
        ticket.Leave();
        std::unique_lock<std::mutex> lk(req->m);
        if (s == STATUS_PENDING && wait)
            plat::CurrentClock().WaitFor(lk, req->cv, INFINITE, [&] { return req->done; });
        // The done flag decides, not the dispatch result: a request that was pended but has
        // already finished returns its final status.
        if (!req->done) return STATUS_PENDING;
        if (info) *info = req->info;
        return req->status;
    }

    // Maps a request to the Win32 convention: BOOL plus last error.
    BOOL Finish(UCHAR major, ULONG code, const void* in, DWORD inLen, void* out, DWORD outLen,
                DWORD* done, OVERLAPPED* ov) {
        ULONG_PTR info = 0;
        // A call returns early only if the file was opened overlapped and an OVERLAPPED was
        // passed; otherwise it waits.
        const bool wait = !(overlapped_ && ov);
        NTSTATUS s = Issue(major, code, in, inLen, out, outLen, ov, wait, &info);
        if (s == STATUS_PENDING) {
            SetLastError(ERROR_IO_PENDING);
            return FALSE;
        }
        // The count is stored for failed requests too, but left alone while one is pending.
        if (done) *done = static_cast<DWORD>(info);
        if (NtError(s)) {
            SetLastError(plat::NtStatusToWin32(s));
            return FALSE;
        }
        return TRUE;
    }

    // Control request for the comm functions: it waits even on an overlapped file. The returned
    // byte count is dropped, so a short answer still succeeds.
    BOOL Sync(ULONG code, const void* in, DWORD inLen, void* out, DWORD outLen) {
        ULONG_PTR info = 0;
        NTSTATUS s =
            Issue(IRP_MJ_DEVICE_CONTROL, code, in, inLen, out, outLen, nullptr, true, &info);
        if (NtError(s)) {
            SetLastError(plat::NtStatusToWin32(s));
            return FALSE;
        }
        return TRUE;
    }

    // Runs once per file; later calls return at the first check. Pass keep as false from the
    // destructor.
    void Cleanup(bool keep) {
        {
            std::unique_lock<std::mutex> g(lock_);
            if (!opened_ || cleaned_ || cleaning_) return;
            cleaning_ = true; // later requests fail; those being dispatched finish first
            // Gives up lock_ while waiting, so dispatching threads can leave and lower the count.
            plat::CurrentClock().WaitFor(g, dispatchCv_, INFINITE,
                                         [&] { return dispatching_ == 0; });
        }
        Issue(IRP_MJ_CLEANUP, 0, nullptr, 0, nullptr, 0, nullptr, true, nullptr, keep);
        // Closing the handle cancels what the driver's cleanup left pending (a held
        // notification, queued reads and writes), so that the device is closed, and free for
        // the next open, as soon as those requests have ended.
        std::vector<std::shared_ptr<UserRequest>> left;
        {
            std::lock_guard<std::mutex> g(lock_);
            left.assign(pending_.begin(), pending_.end());
        }
        for (auto& r : left)
            CancelRequest(*r);
        bool closeNow;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Set after the cancels, so requests that end during them do not start a close behind
            // this method's back. What is still pending now leaves the close to RequestDone.
            cleaned_ = true;
            closeNow = pending_.empty() && !closed_ && !closing_;
            if (closeNow) closing_ = true;
        }
        if (closeNow) Close();
    }

    // Ends the file's life at the driver. Setting closed_ before sending the IRP keeps that IRP's
    // own completion from asking for another close.
    void Close() {
        {
            std::lock_guard<std::mutex> g(lock_);
            if (closed_) return;
            closed_ = true;
        }
        // A deleted device gets no close IRP, but the node and reference bookkeeping below still
        // has to happen.
        if (!Record(dev_)->deleted)
            Issue(IRP_MJ_CLOSE, 0, nullptr, 0, nullptr, 0, nullptr, true, nullptr, false);
        // Uses the device, so it comes before the reference is given up.
        NodeFileClosed(dev_);
        ReleaseDeviceRef(dev_);
        node_.reset();
    }

    PDEVICE_OBJECT dev_;
    bool overlapped_;
    FILE_OBJECT fo_;
    std::mutex lock_;
    std::set<std::shared_ptr<UserRequest>> pending_;
    bool opened_ = false;
    bool cleaned_ = false;
    bool cleaning_ = false;
    std::shared_ptr<void> node_;
    // Admitted I/O calls still inside the driver's dispatch routine, not requests awaiting
    // completion.
    int dispatching_ = 0;
    std::condition_variable dispatchCv_;
    bool closing_ = false;
    bool closed_ = false;
};

// Opens by NT path when the name starts with a backslash, otherwise through the DOS link: COM5 is
// looked up as \DosDevices\COM5.
std::shared_ptr<DeviceFile> Open(const std::string& name, DWORD flags, DWORD* err) {
    std::u16string target;
    if (!name.empty() && name[0] == '\\') {
        target = Wide(name);
    } else {
        auto t = LinkTarget(Wide("\\DosDevices\\" + name));
        // A null result with error 0 says that no such link exists, as distinct from a device that
        // was found and failed to open.
        if (!t) {
            *err = 0;
            return nullptr;
        }
        target = *t;
    }
    // A removal may delete the device at any moment: it is held from the moment it is found.
    PDEVICE_OBJECT dev = ReferenceDeviceTop(target);
    if (!dev) {
        *err = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    auto file = std::make_shared<DriverFile>(dev, (flags & kFileFlagOverlapped) != 0);
    ReleaseDeviceRef(dev); // the file holds its own
    NTSTATUS s = file->Create();
    // Returning drops the file, whose destructor releases the device without sending cleanup or
    // close.
    if (!NT_SUCCESS(s)) {
        *err = plat::NtStatusToWin32(s);
        return nullptr;
    }
    *err = 0;
    return file;
}

} // namespace
} // namespace plat::ddk::detail

namespace plat::ddk {

// Opens overlapped, so a call that passes an OVERLAPPED may stay pending. A missing link, reported
// by Open as error 0, becomes file not found here.
std::shared_ptr<DeviceFile> OpenDevice(const std::string& name, DWORD* err) {
    DWORD e = 0;
    auto f = detail::Open(name, detail::kFileFlagOverlapped, &e);
    if (!f && e == 0) e = ERROR_FILE_NOT_FOUND;
    if (err) *err = e;
    return f;
}

// Repeated calls register the provider once.
void RegisterDeviceProvider() {
    static std::once_flag once;
    std::call_once(once, [] {
        plat::AddDeviceProvider(0, [](const std::string& name, DWORD, DWORD, DWORD flags,
                                      DWORD* err) { return detail::Open(name, flags, err); });
    });
}

} // namespace plat::ddk

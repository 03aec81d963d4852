// Open, close, read and write: one handle at a time, reads served from the ring with total
// timeouts, writes sent straight to the bulk OUT pipe with an optional write timeout.
#include "driver/src/kyt_driver.h"

// Runs the life of one serial handle over a USB device, from create through reads and writes to
// cleanup and close. A read takes ring data at once when no other read waits; otherwise it becomes
// the current read with a timer, or queues behind it. Ring data, the timer, a cancel or a purge
// then ends it, and the path that clears its cancel routine completes it. Writes are queued only
// to be tracked and timed, and leave the queue in WriteComplete. The device lock guards the
// queues, current read and timer count, and is dropped before requests are completed.
static void ReadCancel(PDEVICE_OBJECT dev, PIRP irp);

// ---- timer bookkeeping ----------------------------------------------------------------------
// The count holds one unit per timer that is queued or whose DPC is queued or running; the
// DPC gives its unit back when it ends. Callers hold the device lock.

static void SetIdleState(PDEVICE_EXTENSION ext) {
    // The event mirrors the count: set at zero, cleared above it. DispatchCleanup sleeps on it, so
    // a change to the count must be followed by this call under the same lock hold.
    if (ext->TimerCount <= 0) {
        ext->TimerCount = 0;
        KeSetEvent(&ext->TimersIdle, 0, FALSE);
    } else {
        KeClearEvent(&ext->TimersIdle);
    }
}

void ArmTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc, LARGE_INTEGER due) {
    // A DPC pulled from its queue will not run to give its unit back, so it is returned here.
    // KeSetTimer answers TRUE when the timer was still queued; that unit carries over to the new
    // due time, and only a timer that was not queued adds one.
    if (KeRemoveQueueDpc(dpc)) --ext->TimerCount;
    if (!KeSetTimer(timer, due, dpc)) ++ext->TimerCount;
    SetIdleState(ext);
}

void CancelTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc) {
    // At most one unit is returned. If neither call succeeds, the timer was idle or its DPC is
    // already running, and a running DPC gives up its own unit through TimerDone.
    if (KeCancelTimer(timer))
        --ext->TimerCount;
    else if (KeRemoveQueueDpc(dpc))
        --ext->TimerCount;
    SetIdleState(ext);
}

void TimerDone(PDEVICE_EXTENSION ext) {
    // Takes the device lock itself, so a DPC must have let go of it before calling; spin locks are
    // not recursive.
    SpinLockGuard deviceLock(&ext->DeviceLock);
    --ext->TimerCount;
    SetIdleState(ext);
}

static LARGE_INTEGER DueFromMs(ULONGLONG ms) {
    LARGE_INTEGER due;
    // The clamp keeps the product within a signed 64-bit value.
    const ULONGLONG maxMs = 0x7FFFFFFFFFFFFFFFULL / 10000;
    if (ms > maxMs) ms = maxMs;
    // Negative due times are relative, in units of 100 ns: 500 ms becomes -5,000,000. Zero is an
    // absolute time long past, so a timer set with it expires at once.
    due.QuadPart = ms ? -static_cast<LONGLONG>(ms * 10000) : 0;
    return due;
}

static LARGE_INTEGER ReadDueTime(const SERIAL_TIMEOUTS& t, ULONG length) {
    const ULONG RI = t.ReadIntervalTimeout, RM = t.ReadTotalTimeoutMultiplier,
                RC = t.ReadTotalTimeoutConstant;
    // Widened before multiplying, since a 32-bit product could wrap. With length 10, multiplier 2
    // and constant 100 the total is 120 ms, a due time of -1,200,000.
    const ULONGLONG total = static_cast<ULONGLONG>(length) * RM + RC;
    if (RI != 0 && RI != MAXDWORD) {
        // An interval of 20000 or more gives one second whatever the totals are. A shorter one
        // gives way to the totals if either is set, and otherwise expires after 100 ns, which
        // leaves just what the ring holds by then.
        if (RI >= 20000) return DueFromMs(1000);
        if (RM || RC) return DueFromMs(total);
        LARGE_INTEGER tiny;
        tiny.QuadPart = -1;
        return tiny;
    }
    if (RI == 0) return DueFromMs(total);
    // From here the interval is MAXDWORD. With both totals zero the timer expires at once, so the
    // read does not wait for data.
    if (RM == 0 && RC == 0) return DueFromMs(0);
    if (RM != MAXDWORD && RC != MAXDWORD) return DueFromMs(total);
    return DueFromMs(RC); // RM or RC is MAXULONG: the constant alone
}

// Makes the first queued read current and arms its timer. Device lock held.
static void PromoteQueuedRead(PDEVICE_EXTENSION ext) {
    // The timer starts when a read becomes current, so time spent in the queue does not count
    // against it. The due time is the one stored in ReadTimeout, not one kept per queued read.
    if (ext->CurrentRead || QueueIsEmpty(&ext->ReadQueue)) return;
    PIRP_QUEUE_NODE node = QueuePopHead(&ext->ReadQueue);
    ext->CurrentRead = node->Irp;
    ExFreePool(node);
    ArmTimer(ext, ext->ReadTimer, ext->ReadDpc, ext->ReadTimeout);
}

static ULONG FillRead(PDEVICE_EXTENSION ext, PIRP irp) {
    // Needs the device lock, which guards the ring against other readers. A zero length or a
    // missing buffer yields 0 and leaves the ring untouched.
    ULONG len = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    if (!len || !irp->AssociatedIrp.SystemBuffer) return 0;
    return RingRead(ext->Ring, static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer), len);
}

static void FinishRead(PDEVICE_EXTENSION ext, PIRP irp, NTSTATUS status, ULONG n) {
    // Call without the device lock, as completion can run other drivers' code that sends a new
    // request here. After completion the request pointer serves only as the tag of the remove lock
    // and must not be dereferenced.
    CompleteIrp(irp, status, n);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
}

// ---- create, cleanup, close -------------------------------------------------------------------

// Readies the port for a new handle, with the open-removal mutex held: a removal cannot
// run meanwhile, and finds the port open when it runs next. On success the remove lock is
// held for the request.
static NTSTATUS OpenPort(PDEVICE_EXTENSION ext, PIRP irp) {
    if (IsRemoved(ext)) return STATUS_NOT_SUPPORTED;
    // Exchanging 1 for 1 changes nothing; it is an atomic read of the flag.
    if (InterlockedCompareExchange(&ext->OpenFlag, 1, 1)) return STATUS_ACCESS_DENIED;
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return status;

    // Allocated before the spin lock is taken, and from nonpaged pool because it is touched at
    // raised IRQL.
    if (!ext->HandFlow)
        ext->HandFlow = static_cast<SERIAL_HANDFLOW*>(
            ExAllocatePoolWithTag(NonPagedPool, sizeof(SERIAL_HANDFLOW), TAG_HANDFLOW));
    if (!ext->HandFlow) {
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_NO_MEMORY;
    }

    SpinLockGuard deviceLock(&ext->DeviceLock);
    ext->HandFlow->ControlHandShake = SERIAL_DTR_CONTROL | SERIAL_CTS_HANDSHAKE;
    ext->HandFlow->FlowReplace = SERIAL_RTS_HANDSHAKE;
    ext->HandFlow->XonLimit = 2048;
    ext->HandFlow->XoffLimit = 512;
    ext->ModemStatus = 0;
    ext->EventCharSeen = 0;
    ext->TimerCount = 0;
    // Baud 0 and 7 data bits, so that the first settings reach the device.
    ext->BaudRate = 0;
    ext->LineControl = {0, 0, 7};
    // The queues are empty: every request of the last handle ended before its close.
    ext->CurrentRead = nullptr;
    RingReset(ext->Ring);
    KeSetEvent(&ext->TimersIdle, 0, FALSE);
    // Set last under the lock: reads and writes test this flag first, so they are let in only once
    // the state above is reset.
    InterlockedExchange(&ext->OpenFlag, 1);
    deviceLock.Release();

    ResetPipe(ext, FindPipe(ext, UsbdPipeTypeBulk, TRUE));
    StoreControlLines(ext, SERIAL_DTR_STATE | SERIAL_RTS_STATE);
    SetControlLineState(irp, ext);
    StartReaders(ext);
    StartWorkerThread(ext);
    return STATUS_SUCCESS;
}

NTSTATUS DispatchCreate(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    // The count includes attempts still in progress. A successful open keeps its unit until
    // DispatchClose, while a refused one gives it back below.
    InterlockedIncrement(&ext->OpenCount);
    InterlockedIncrement(&ext->OpenInProgress);
    const bool second =
        InterlockedCompareExchange(&ext->OpenCount, 0, 0) > 1; // a close may drop it meanwhile
    NTSTATUS status = STATUS_ACCESS_DENIED;
    if (!second) {
        // A removal under way ends first; the open then finds the device removed.
        KeWaitForSingleObject(&ext->OpenRemoveMutex, Executive, KernelMode, FALSE, nullptr);
        status = OpenPort(ext, irp);
        KeReleaseMutex(&ext->OpenRemoveMutex, FALSE);
    }
    InterlockedDecrement(&ext->OpenInProgress);
    // OpenPort has already let go of the remove lock on its failure paths, so only the count is
    // undone here.
    if (!NT_SUCCESS(status)) {
        InterlockedDecrement(&ext->OpenCount);
        return CompleteIrp(irp, status);
    }
    CompleteIrp(irp, STATUS_SUCCESS);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return STATUS_SUCCESS;
}

NTSTATUS DispatchCleanup(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        return CompleteIrp(irp, STATUS_ACCESS_DENIED);
    KeSetEvent(&ext->WorkerStop, 0, FALSE);
    StopWorkerThread(ext);
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);

    CancelQueuedWaits(ext);
    // Brings the event in line with the count before the wait below. The lock must be dropped
    // first, since a thread cannot block while holding a spin lock.
    SpinLockGuard deviceLock(&ext->DeviceLock);
    SetIdleState(ext);
    deviceLock.Release();
    StopReaders(ext);
    KeWaitForSingleObject(&ext->TimersIdle, Executive, KernelMode, FALSE, nullptr);

    // The control lines are sent using this same request, so both calls must come before it is
    // completed.
    ChangeControlLines(ext, 0, (SERIAL_DTR_STATE | SERIAL_RTS_STATE));
    SetControlLineState(irp, ext);
    CompleteIrp(irp, STATUS_SUCCESS);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return STATUS_SUCCESS;
}

NTSTATUS DispatchClose(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);
    // The flow-control block lives until no request of the handle can touch it, and goes
    // before the port is free: a new open may allocate its own at once.
    if (ext->HandFlow) ExFreePool(ext->HandFlow);
    ext->HandFlow = nullptr;
    // The flag falls before the count. A new create gets past the count test only after the
    // decrement, and must by then find the flag clear or OpenPort would refuse it.
    InterlockedExchange(&ext->OpenFlag, 0);
    InterlockedDecrement(&ext->OpenCount);
    CompleteIrp(irp, STATUS_SUCCESS);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return STATUS_SUCCESS;
}

// ---- reads -------------------------------------------------------------------------------------

NTSTATUS DispatchRead(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    if (IsRemoved(ext)) return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        return CompleteIrp(irp, STATUS_ACCESS_DENIED);
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);

    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Read.Length;
    PIRP served = nullptr;
    ULONG servedCount = 0;
    SpinLockGuard deviceLock(&ext->DeviceLock);
    // While a wait for the event character is set and the character has been seen, ring data is
    // not handed out here; the read goes on to wait.
    if (!((ext->WaitMask & SERIAL_EV_RXFLAG) && ext->EventCharSeen)) {
        // Direct service is allowed only when no earlier read waits, which keeps data in request
        // order. A read that gets 0 bytes, such as one of zero length, falls through and waits for
        // its timer.
        if (!ext->CurrentRead && QueueIsEmpty(&ext->ReadQueue)) {
            if (RingCount(ext->Ring)) {
                ULONG n = FillRead(ext, irp);
                if (n > 0) {
                    deviceLock.Release();
                    FinishRead(ext, irp, STATUS_SUCCESS, n);
                    return STATUS_SUCCESS;
                }
            }
        } else if (RingCount(ext->Ring) && ext->CurrentRead &&
                   IoSetCancelRoutine(ext->CurrentRead, nullptr)) {
            // Clearing the cancel routine succeeded, so this thread owns the older read. It is
            // filled before the next one is promoted, but completed only after the lock is
            // dropped, on each exit below.
            served = ext->CurrentRead;
            ext->CurrentRead = nullptr;
            CancelTimer(ext, ext->ReadTimer, ext->ReadDpc);
            servedCount = FillRead(ext, served);
            PromoteQueuedRead(ext);
        }
    }
    LARGE_INTEGER due = ReadDueTime(ext->Timeouts, length);
    if (!ext->ReadTimer || !ext->ReadDpc) {
        deviceLock.Release();
        if (served) FinishRead(ext, served, STATUS_SUCCESS, servedCount);
        FinishRead(ext, irp, STATUS_UNSUCCESSFUL, 0);
        return STATUS_UNSUCCESSFUL;
    }
    // The routine is set before Cancel is tested, so a cancel at any moment is caught by one side.
    // If the second exchange returns null, ReadCancel has been called and is waiting for the
    // device lock; the read is then stored as usual and ReadCancel finds it.
    IoSetCancelRoutine(irp, ReadCancel);
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        deviceLock.Release();
        if (served) FinishRead(ext, served, STATUS_SUCCESS, servedCount);
        FinishRead(ext, irp, STATUS_CANCELLED, 0);
        return STATUS_CANCELLED;
    }
    // Marked before the lock is dropped, because from then on another thread may complete the
    // read.
    IoMarkIrpPending(irp);
    if (!ext->CurrentRead && QueueIsEmpty(&ext->ReadQueue)) {
        ext->CurrentRead = irp;
        ext->ReadTimeout = due;
        ArmTimer(ext, ext->ReadTimer, ext->ReadDpc, due);
    } else if (!QueuePushTail(&ext->ReadQueue, irp)) {
        IoSetCancelRoutine(irp, nullptr);
        // The pending mark is withdrawn because this path returns an error rather than
        // STATUS_PENDING.
        IoGetCurrentIrpStackLocation(irp)->Control &= ~SL_PENDING_RETURNED;
        deviceLock.Release();
        if (served) FinishRead(ext, served, STATUS_SUCCESS, servedCount);
        FinishRead(ext, irp, STATUS_INSUFFICIENT_RESOURCES, 0);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    deviceLock.Release();
    if (served) FinishRead(ext, served, STATUS_SUCCESS, servedCount);
    return STATUS_PENDING;
}

void CompleteCurrentRead(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    PIRP cur = ext->CurrentRead;
    // One byte in the ring is enough to end a read of 100; it does not wait to be filled. A null
    // from the exchange means ReadCancel owns the read, so it is left in place.
    if (!cur || !RingCount(ext->Ring) || !IoSetCancelRoutine(cur, nullptr)) {
        return;
    }
    ext->CurrentRead = nullptr;
    CancelTimer(ext, ext->ReadTimer, ext->ReadDpc);
    ULONG n = FillRead(ext, cur);
    PromoteQueuedRead(ext);
    deviceLock.Release();
    FinishRead(ext, cur, STATUS_SUCCESS, n);
}

void ReadTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    SpinLockGuard deviceLock(&ext->DeviceLock);
    PIRP cur = ext->CurrentRead;
    // A timer armed again after this expiry belongs to another read.
    if (!KeReadStateTimer(ext->ReadTimer) || !cur || !IoSetCancelRoutine(cur, nullptr)) {
        deviceLock.Release();
        TimerDone(ext);
        return;
    }
    ext->CurrentRead = nullptr;
    // Promotion arms the timer and adds a unit while this DPC still holds its own: the count goes
    // from 1 to 2, and TimerDone brings it back to 1.
    PromoteQueuedRead(ext);
    ULONG n = FillRead(ext, cur);
    deviceLock.Release();
    // A timeout counts as success, with whatever was in the ring, possibly 0 bytes.
    FinishRead(ext, cur, STATUS_SUCCESS, n);
    TimerDone(ext);
}

static void ReadCancel(PDEVICE_OBJECT dev, PIRP irp) {
    // The I/O manager calls in with the cancel spin lock held. It is released before the device
    // lock is taken, so the two are never nested here.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PDEVICE_EXTENSION ext = Ext(dev);
    SpinLockGuard deviceLock(&ext->DeviceLock);
    bool found = false;
    if (ext->CurrentRead == irp) {
        ext->CurrentRead = nullptr;
        CancelTimer(ext, ext->ReadTimer, ext->ReadDpc);
        PromoteQueuedRead(ext);
        found = true;
    } else {
        found = QueueRemoveIrp(&ext->ReadQueue, irp) != FALSE;
    }
    deviceLock.Release();
    if (found) FinishRead(ext, irp, STATUS_CANCELLED, 0);
}

void PurgeReads(PDEVICE_EXTENSION ext, BOOLEAN currentSucceeds) {
    // Requests are gathered under the lock and completed after it, 64 per pass. With a current
    // read and 100 queued, the first pass ends the current one and 63 others, and the second the
    // remaining 37.
    PIRP done[64];
    NTSTATUS statuses[64];
    for (;;) {
        ULONG count = 0;
        bool more = false;
        SpinLockGuard deviceLock(&ext->DeviceLock);
        PIRP cur = ext->CurrentRead;
        if (cur && IoSetCancelRoutine(cur, nullptr)) {
            ext->CurrentRead = nullptr;
            CancelTimer(ext, ext->ReadTimer, ext->ReadDpc);
            done[count] = cur;
            statuses[count++] = currentSucceeds ? STATUS_SUCCESS : STATUS_CANCELLED;
        }
        IRP_QUEUE keep;
        QueueInit(&keep);
        while (PIRP_QUEUE_NODE node = QueuePopHead(&ext->ReadQueue)) {
            // Room is tested first, so a request that does not fit keeps its cancel routine and
            // stays cancellable until the next pass.
            if (count < 64 && IoSetCancelRoutine(node->Irp, nullptr)) {
                done[count] = node->Irp;
                statuses[count++] = STATUS_CANCELLED;
                ExFreePool(node);
            } else {
                // Only lack of room asks for another pass. Requests already being cancelled do
                // not, or the loop would spin until their cancel routines got the lock.
                if (count >= 64) more = true;
                node->Link.Flink = &keep.Head;
                node->Link.Blink = keep.Head.Blink;
                keep.Head.Blink->Flink = &node->Link;
                keep.Head.Blink = &node->Link;
            }
        }
        // Requests whose cancel is on the way go back; their cancel routine finds them.
        while (keep.Head.Flink != &keep.Head) {
            PLIST_ENTRY e = keep.Head.Flink;
            keep.Head.Flink = e->Flink;
            e->Flink->Blink = &keep.Head;
            auto node = CONTAINING_RECORD(e, IRP_QUEUE_NODE, Link);
            node->Link.Flink = &ext->ReadQueue.Head;
            node->Link.Blink = ext->ReadQueue.Head.Blink;
            ext->ReadQueue.Head.Blink->Flink = &node->Link;
            ext->ReadQueue.Head.Blink = &node->Link;
        }
        deviceLock.Release();
        for (ULONG i = 0; i < count; ++i)
            FinishRead(ext, done[i], statuses[i], 0);
        if (!more) break;
    }
}

// ---- writes ------------------------------------------------------------------------------------

NTSTATUS DispatchWrite(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    if (IsRemoved(ext)) return CompleteIrp(irp, STATUS_NOT_SUPPORTED);
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        return CompleteIrp(irp, STATUS_ACCESS_DENIED);
    const ULONG length = IoGetCurrentIrpStackLocation(irp)->Parameters.Write.Length;
    auto data = static_cast<PUCHAR>(irp->AssociatedIrp.SystemBuffer);
    if (!length || !data) return CompleteIrp(irp, STATUS_UNSUCCESSFUL);

    NoteConnectFilter(ext, data, length);

    LARGE_INTEGER due;
    due.QuadPart = 0;
    const ULONG WM = ext->Timeouts.WriteTotalTimeoutMultiplier,
                WC = ext->Timeouts.WriteTotalTimeoutConstant;
    // A due time of 0 means no timer here, unlike for reads.
    if (WM || WC) due = DueFromMs(static_cast<ULONGLONG>(length) * WM + WC);

    // A write in the USB stack keeps the device (its timer, DPC and queue) alive.
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);

    SpinLockGuard deviceLock(&ext->DeviceLock);
    // The single write timer covers the head of the queue. A write that joins others gets its time
    // when WriteComplete arms the timer again.
    const bool wasEmpty = QueueIsEmpty(&ext->WriteQueue) != FALSE;
    // Queued before it is sent, because the write can complete before SendBulkOut returns and
    // WriteComplete looks for its node. The lock is dropped before sending for the same reason.
    if (!QueuePushTail(&ext->WriteQueue, irp)) {
        deviceLock.Release();
        CompleteIrp(irp, STATUS_INSUFFICIENT_RESOURCES);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    ext->WriteTimeout = due;
    if (wasEmpty && due.QuadPart != 0) ArmTimer(ext, ext->WriteTimer, ext->WriteDpc, due);
    deviceLock.Release();
    return SendBulkOut(ext, irp, data, length);
}

NTSTATUS WriteComplete(PDEVICE_OBJECT dev, PIRP irp, PVOID context) {
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    PDEVICE_EXTENSION ext = Ext(dev);
    auto urb = static_cast<PURB>(context);
    bool deferred = false;
    SpinLockGuard deviceLock(&ext->DeviceLock);
    CancelTimer(ext, ext->WriteTimer, ext->WriteDpc);
    // The request's own node leaves the queue, whatever ended it.
    PIRP_QUEUE_NODE node = QueueTakeIrp(&ext->WriteQueue, irp);
    if (node) {
        // A canceller is still using this request outside the lock. The node and the final
        // completion pass to CancelHeadWrite, and the status returned below halts completion until
        // then.
        if (node->Flags & QUEUE_NODE_CANCELLING) {
            node->Flags |= QUEUE_NODE_DEFERRED;
            deferred = true;
        } else {
            ExFreePool(node);
        }
    }
    // The next write gets a full period from now, using the timeout stored by the latest
    // DispatchWrite.
    if (!QueueIsEmpty(&ext->WriteQueue) && ext->WriteTimeout.QuadPart != 0)
        ArmTimer(ext, ext->WriteTimer, ext->WriteDpc, ext->WriteTimeout);
    deviceLock.Release();

    CheckWaitAfterWrite(ext);

    // Read before the URB is freed; the USB stack has replaced the requested length with the
    // number of bytes moved.
    const ULONG n = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    irp->IoStatus.Information =
        (USBD_SUCCESS(urb->UrbHeader.Status) && NT_SUCCESS(irp->IoStatus.Status) && n) ? n : 0;
    ExFreePool(urb);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    return deferred ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
}

// Cancels the first queued write. Its node stays queued, marked, until the write has
// completed, so that the request cannot be freed under the canceller.
void CancelHeadWrite(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    PIRP_QUEUE_NODE node = QueuePeekHead(&ext->WriteQueue);
    // A marked node already has a canceller, and a second one could use it after the first has
    // freed it.
    if (!node || (node->Flags & QUEUE_NODE_CANCELLING)) {
        return;
    }
    node->Flags |= QUEUE_NODE_CANCELLING;
    PIRP irp = node->Irp;
    // IoCancelIrp may complete the write on this very thread, and WriteComplete takes the device
    // lock, so holding it here would deadlock.
    deviceLock.Release();

    IoCancelIrp(irp);

    deviceLock.Acquire();
    // The node is still valid, as WriteComplete does not free a marked one. If deferred, it has
    // left the queue and is freed here; if not, clearing the mark lets WriteComplete free it
    // later.
    const bool deferred = (node->Flags & QUEUE_NODE_DEFERRED) != 0;
    if (deferred)
        ExFreePool(node);
    else
        node->Flags &= ~QUEUE_NODE_CANCELLING;
    deviceLock.Release();
    // Resumes the completion that WriteComplete halted; the request must not be touched
    // afterwards.
    if (deferred) IoCompleteRequest(irp, IO_NO_INCREMENT);
}

void WriteTimeoutDpc(PKDPC, PVOID context, PVOID, PVOID) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    // A timer that is no longer signalled was armed again for another write, so this expiry must
    // not cancel the new head.
    if (KeReadStateTimer(ext->WriteTimer)) CancelHeadWrite(ext);
    TimerDone(ext);
}

// An orderly removal while the port is open: end every request that holds the remove lock.
void QuiesceOpenPort(PDEVICE_EXTENSION ext, PIRP) {
    CompleteHeldRemoval(ext);
    KeSetEvent(&ext->WorkerStop, 0, FALSE);
    StopWorkerThread(ext);
    CancelQueuedWaits(ext);
    PurgeReads(ext, FALSE);
    // A cancelled write may stay at the head until the USB stack returns it, so the same one can
    // be tried repeatedly; the limit of 1024 keeps this from looping forever. A head marked by
    // another canceller ends the loop.
    for (int i = 0; i < 1024 && !QueueIsEmpty(&ext->WriteQueue); ++i) {
        PIRP_QUEUE_NODE head = QueuePeekHead(&ext->WriteQueue);
        if (head && (head->Flags & QUEUE_NODE_CANCELLING)) break;
        CancelHeadWrite(ext);
    }
    SpinLockGuard deviceLock(&ext->DeviceLock);
    // Comes after the loop because each completed write may have armed the timer for the next.
    CancelTimer(ext, ext->WriteTimer, ext->WriteDpc);
}

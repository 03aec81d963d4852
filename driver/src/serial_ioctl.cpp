// Serial control requests, wait masks, the event worker and the private unplug request.
#include "driver/src/kyt_driver.h"

// Answers the serial control requests of an open port, mostly by reading or changing the device
// extension, and holds two kinds of request for later. Event waits sit in WaitQueue until a worker
// thread, polling every millisecond, or CheckWaitAfterWrite finds a matching event; one removal
// notification sits in HeldRemovalIrp until the device goes. Both are guarded by DeviceLock, and
// whoever clears a request's cancel routine owns it and completes it after dropping that lock.
// Everything else is completed at the end of DispatchDeviceControl, which holds a remove-lock
// reference for the whole time.
static void WaitOnMaskCancel(PDEVICE_OBJECT dev, PIRP irp);
static void RemovalNotifyCancel(PDEVICE_OBJECT dev, PIRP irp);

// ---- wait events -------------------------------------------------------------------------------

// Takes the first queued wait unless its cancel has begun. Device lock held.
static PIRP TakeFirstWait(PDEVICE_EXTENSION ext) {
    PIRP_QUEUE_NODE node = QueuePeekHead(&ext->WaitQueue);
    // A null result from IoSetCancelRoutine means the cancel routine is already running. The node
    // must then stay queued, because that routine finds and removes it itself.
    if (!node || !IoSetCancelRoutine(node->Irp, nullptr)) return nullptr;
    QueuePopHead(&ext->WaitQueue);
    PIRP irp = node->Irp;
    ExFreePool(node);
    return irp;
}

// The event bits are the wait's output; 0 tells the caller that the wait ended without an event.
static void CompleteWait(PIRP irp, ULONG events) {
    if (irp->AssociatedIrp.SystemBuffer)
        *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer) = events;
    CompleteIrp(irp, STATUS_SUCCESS, sizeof(ULONG));
}

// Called by the worker thread on each tick. One call completes at most one wait, with all the
// events found put together in a single value.
void CheckWaitEvents(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    if (QueueIsEmpty(&ext->WaitQueue)) {
        return;
    }
    // The tests below use this copy while the bits are cleared in ModemStatus itself, so one
    // event's clearing cannot hide another.
    const ULONG snapshot = ext->ModemStatus & KYT_WAIT_STATUS_BITS;
    ULONG events = 0;
    const bool data = RingCount(ext->Ring) != 0;
    if ((ext->WaitMask & SERIAL_EV_RXFLAG) && data) {
        ext->EventCharSeen = 0;
        events |= SERIAL_EV_RXFLAG;
    }
    if ((ext->WaitMask & SERIAL_EV_RXCHAR) && data) events |= SERIAL_EV_RXCHAR;
    if (snapshot || events) {
        // A change bit is consumed only if the mask asks for it; otherwise it stays for a later
        // wait or for a modem status query.
        if ((ext->WaitMask & SERIAL_EV_RLSD) && (snapshot & SERIAL_MSR_DDCD)) {
            events |= SERIAL_EV_RLSD;
            ext->ModemStatus &= ~SERIAL_MSR_DDCD;
        }
        if ((ext->WaitMask & SERIAL_EV_CTS) && (snapshot & (SERIAL_MSR_DCTS | SERIAL_MSR_CTS))) {
            events |= SERIAL_EV_CTS;
            ext->ModemStatus &= ~(SERIAL_MSR_DCTS | SERIAL_MSR_CTS);
        }
        if ((ext->WaitMask & SERIAL_EV_DSR) && (snapshot & SERIAL_MSR_DDSR)) {
            events |= SERIAL_EV_DSR;
            ext->ModemStatus &= ~SERIAL_MSR_DDSR;
        }
    }
    PIRP irp = events ? TakeFirstWait(ext) : nullptr;
    // Completion may run the code of other drivers, which can call back into this one, so the spin
    // lock is dropped first.
    deviceLock.Release();
    if (irp) CompleteWait(irp, events);
}

// Looks only at received data, not at modem lines. RXFLAG also needs EventCharSeen, which is
// cleared here so that one event character is reported once.
void CheckWaitAfterWrite(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    ULONG events = 0;
    if (!QueueIsEmpty(&ext->WaitQueue) && RingCount(ext->Ring)) {
        if ((ext->WaitMask & SERIAL_EV_RXFLAG) && ext->EventCharSeen) {
            ext->EventCharSeen = 0;
            events |= SERIAL_EV_RXFLAG;
        }
        if (ext->WaitMask & SERIAL_EV_RXCHAR) events |= SERIAL_EV_RXCHAR;
    }
    PIRP irp = events ? TakeFirstWait(ext) : nullptr;
    deviceLock.Release();
    if (irp) CompleteWait(irp, events);
}

// Takes one wait per round, so the lock is not held while a request is being completed.
void CancelQueuedWaits(PDEVICE_EXTENSION ext) {
    for (;;) {
        SpinLockGuard deviceLock(&ext->DeviceLock);
        PIRP irp = TakeFirstWait(ext);
        deviceLock.Release();
        if (!irp) return; // the rest (if any) are being cancelled by their routines
        CompleteIrp(irp, STATUS_CANCELLED);
    }
}

static void WaitOnMaskCancel(PDEVICE_OBJECT dev, PIRP irp) {
    // The I/O manager calls a cancel routine with the cancel spin lock held. It is released before
    // the device lock is taken, so the two are never nested here.
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PDEVICE_EXTENSION ext = Ext(dev);
    SpinLockGuard deviceLock(&ext->DeviceLock);
    BOOLEAN found = QueueRemoveIrp(&ext->WaitQueue, irp);
    deviceLock.Release();
    // If the request is no longer in the queue, it is not this routine's to complete.
    if (found) CompleteIrp(irp, STATUS_CANCELLED);
}

// ---- worker thread
// -------------------------------------------------------------------------------

static void WorkerThread(PVOID context) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    // 16 is the lowest real-time priority, which keeps ordinary threads from delaying the polling.
    KeSetPriorityThread(KeGetCurrentThread(), 16);
    // Held for the life of the thread, so that the extension cannot go away under it.
    // PsTerminateSystemThread does not return, so a failure ends here.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, ext)))
        PsTerminateSystemThread(STATUS_SUCCESS);
    LARGE_INTEGER ms;
    // Negative means relative, in units of 100 ns: 10000 of them are 1 ms.
    ms.QuadPart = -10000;
    for (;;) {
        // A timeout is the normal case and leads to the next check; STATUS_SUCCESS means that
        // WorkerStop was set.
        if (KeWaitForSingleObject(&ext->WorkerStop, Executive, KernelMode, FALSE, &ms) ==
            STATUS_SUCCESS) {
            IoReleaseRemoveLock(&ext->RemoveLock, ext);
            PsTerminateSystemThread(STATUS_SUCCESS);
        }
        CheckWaitEvents(ext);
    }
}

NTSTATUS StartWorkerThread(PDEVICE_EXTENSION ext) {
    // A stop signal left from an earlier run would end the new thread at its first wait.
    KeClearEvent(&ext->WorkerStop);
    HANDLE handle;
    NTSTATUS status = PsCreateSystemThread(&handle, THREAD_ALL_ACCESS, nullptr, nullptr, nullptr,
                                           WorkerThread, ext);
    if (!NT_SUCCESS(status)) return status;
    PVOID thread = nullptr;
    // StopWorkerThread needs the thread object to wait on. The reference keeps it valid after the
    // handle is closed and even after the thread has ended.
    status =
        ObReferenceObjectByHandle(handle, THREAD_ALL_ACCESS, nullptr, KernelMode, &thread, nullptr);
    if (NT_SUCCESS(status)) ext->WorkerThread = thread;
    ZwClose(handle);
    return status;
}

// Does not set WorkerStop itself: unless the event is set elsewhere, the wait below does not end.
void StopWorkerThread(PDEVICE_EXTENSION ext) {
    // The exchange gives the pointer to one caller only, so a second call finds null and the
    // reference is dropped once.
    PVOID thread = InterlockedExchangePointer(&ext->WorkerThread, nullptr);
    if (!thread) return;
    KeWaitForSingleObject(thread, Executive, KernelMode, FALSE, nullptr);
    ObDereferenceObject(thread);
}

// ---- the private unplug request
// --------------------------------------------------------------------

// Completes the held notification with the value 1 (surprise removal). The path that
// clears its cancel routine owns it; a cancel already on its way completes it instead.
void CompleteHeldRemoval(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    PIRP irp = ext->HeldRemovalIrp;
    if (irp && IoSetCancelRoutine(irp, nullptr))
        ext->HeldRemovalIrp = nullptr;
    else
        irp = nullptr;
    deviceLock.Release();
    if (!irp) return;
    *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer) = 1;
    CompleteIrp(irp, STATUS_SUCCESS, sizeof(ULONG));
    // Gives back the reference the request kept while it was held; irp serves only as the tag
    // here, since the request is already completed.
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
}

static void RemovalNotifyCancel(PDEVICE_OBJECT dev, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    PDEVICE_EXTENSION ext = Ext(dev);
    SpinLockGuard deviceLock(&ext->DeviceLock);
    // The lock makes this test agree with CompleteHeldRemoval and NotifyRemoval, which change the
    // pointer under the same lock.
    const bool held = ext->HeldRemovalIrp == irp;
    if (held) ext->HeldRemovalIrp = nullptr;
    deviceLock.Release();
    if (!held) return;
    CompleteIrp(irp, STATUS_CANCELLED);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
}

// Completes or holds the request and settles the remove-lock reference on every path, so the
// dispatcher must do neither afterwards.
static NTSTATUS NotifyRemoval(PDEVICE_EXTENSION ext, PIRP irp, ULONG outLen) {
    if (outLen < sizeof(ULONG) || !irp->AssociatedIrp.SystemBuffer) {
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return CompleteIrp(irp, STATUS_BUFFER_TOO_SMALL);
    }
    SpinLockGuard deviceLock(&ext->DeviceLock);
    // There is room for one notification only; a second is refused and the first stays in place.
    if (ext->HeldRemovalIrp) {
        deviceLock.Release();
        *static_cast<PULONG>(irp->AssociatedIrp.SystemBuffer) = 2;
        CompleteIrp(irp, STATUS_UNSUCCESSFUL, sizeof(ULONG));
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_UNSUCCESSFUL;
    }
    IoMarkIrpPending(irp);
    IoSetCancelRoutine(irp, RemovalNotifyCancel);
    // A cancel that came before the routine was set has called nothing, so it is handled here. If
    // the routine was already taken, it is waiting for the device lock; the request is then stored
    // below so that it can be found.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        deviceLock.Release();
        CompleteIrp(irp, STATUS_CANCELLED);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        // The request was marked pending above, so STATUS_PENDING is the required result although
        // it is already completed.
        return STATUS_PENDING;
    }
    ext->HeldRemovalIrp = irp; // keeps its remove-lock reference
    return STATUS_PENDING;
}

// ---- the dispatch
// --------------------------------------------------------------------------------

static NTSTATUS SendImmediateCharComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    // Stops completion processing here, because the request belongs to SendImmediateChar, which
    // still reads its status and frees it.
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// Sends one byte straight down the bulk pipe and waits for it. The returned status covers only the
// preparation; whether the byte went out shows in count, which stays 0 if the transfer fails.
static NTSTATUS SendImmediateChar(PDEVICE_EXTENSION ext, UCHAR ch, PULONG count) {
    *count = 0;
    PPIPE_ENTRY pipe = FindPipe(ext, UsbdPipeTypeBulk, FALSE);
    if (!pipe) return STATUS_UNSUCCESSFUL;
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TAG_BULKOUT_URB));
    if (!urb) return STATUS_UNSUCCESSFUL;
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(ext->LowerDevice->StackSize + 1), FALSE);
    if (!irp) {
        ExFreePool(urb);
        return STATUS_UNSUCCESSFUL;
    }
    UCHAR byte = ch;
    RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe->Info.PipeHandle, &byte, nullptr, 1, 0, nullptr);
    urb->UrbHeader.UsbdDeviceHandle = ext->UsbdDeviceHandle;
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, SendImmediateCharComplete, &event, TRUE, TRUE, TRUE);
    // The event and the byte live on this stack, so the function must not return while the
    // transfer is under way.
    if (IoCallDriver(ext->LowerDevice, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
    if (NT_SUCCESS(irp->IoStatus.Status))
        *count = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    ExFreePool(urb);
    IoFreeIrp(irp);
    return STATUS_SUCCESS;
}

static NTSTATUS SetHandflow(PDEVICE_EXTENSION ext, PIRP irp, const SERIAL_HANDFLOW& hf,
                            ULONG_PTR* info) {
    // Unknown bits are refused before anything is stored, so a rejected request leaves the old
    // settings in force.
    if ((hf.ControlHandShake & KYT_HANDSHAKE_UNKNOWN_BITS) ||
        (hf.FlowReplace & KYT_FLOWREPLACE_UNKNOWN_BITS))
        return STATUS_INVALID_PARAMETER;
    if (!ext->HandFlow) return STATUS_INVALID_PARAMETER;
    *ext->HandFlow = hf;
    *info = sizeof(SERIAL_HANDFLOW);
    NTSTATUS status = STATUS_SUCCESS;
    // Handshaking is not run here; asking for it just raises the line. If both lines are asked
    // for, each is sent in turn and the status of the second is returned.
    if (hf.FlowReplace & SERIAL_RTS_HANDSHAKE) {
        ChangeControlLines(ext, SERIAL_RTS_STATE, 0);
        status = SetControlLineState(irp, ext);
    }
    if (hf.ControlHandShake & SERIAL_DTR_HANDSHAKE) {
        ChangeControlLines(ext, SERIAL_DTR_STATE, 0);
        status = SetControlLineState(irp, ext);
    }
    return status;
}

NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    // Exchanging 1 for 1 changes nothing; it is an atomic way to read the flag.
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        return CompleteIrp(irp, STATUS_ACCESS_DENIED);
    // The request itself is the tag, so each release must name the same irp.
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);
    if (IsRemoved(ext)) {
        CompleteIrp(irp, STATUS_NOT_SUPPORTED);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_NOT_SUPPORTED;
    }

    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    const ULONG code = st->Parameters.DeviceIoControl.IoControlCode;
    const ULONG inLen = st->Parameters.DeviceIoControl.InputBufferLength;
    const ULONG outLen = st->Parameters.DeviceIoControl.OutputBufferLength;
    PVOID buf = irp->AssociatedIrp.SystemBuffer;
    ULONG_PTR info = 0;
    status = STATUS_SUCCESS;

    // The system buffer is null when both lengths are 0, so the pointer is tested along with the
    // length.
    auto needIn = [&](ULONG n) { return inLen >= n && buf; };
    auto needOut = [&](ULONG n) { return outLen >= n && buf; };
// A bare if rather than a do-while wrapper: the break has to leave the switch and reach the common
// completion below it.
#define NEED_IN(n)                                                                                 \
    if (!needIn(n)) {                                                                              \
        status = STATUS_BUFFER_TOO_SMALL;                                                          \
        break;                                                                                     \
    }
#define NEED_OUT(n)                                                                                \
    if (!needOut(n)) {                                                                             \
        status = STATUS_BUFFER_TOO_SMALL;                                                          \
        break;                                                                                     \
    }

    switch (code) {
    case IOCTL_SERIAL_SET_BAUD_RATE: {
        NEED_IN(sizeof(ULONG));
        ULONG rate = *static_cast<PULONG>(buf);
        // The device is told only about a real change; setting the current rate again succeeds
        // without USB traffic.
        if (rate != ext->BaudRate) {
            ext->BaudRate = rate;
            SetLineCoding(ext);
        }
        info = sizeof(ULONG);
        break;
    }
    case IOCTL_SERIAL_SET_LINE_CONTROL: {
        NEED_IN(sizeof(SERIAL_LINE_CONTROL));
        auto lc = *static_cast<SERIAL_LINE_CONTROL*>(buf);
        // Compared field by field; one difference is enough to send all the line settings again.
        if (lc.StopBits != ext->LineControl.StopBits || lc.Parity != ext->LineControl.Parity ||
            lc.WordLength != ext->LineControl.WordLength) {
            ext->LineControl = lc;
            SetLineCoding(ext);
        }
        break;
    }
    // Accepted with success and no effect, so that programs which send them as routine setup can
    // go on.
    case IOCTL_SERIAL_SET_QUEUE_SIZE:
    case IOCTL_SERIAL_SET_BREAK_ON:
    case IOCTL_SERIAL_SET_BREAK_OFF:
    case IOCTL_SERIAL_RESET_DEVICE:
    case IOCTL_SERIAL_SET_XOFF:
    case IOCTL_SERIAL_SET_XON:
    case IOCTL_SERIAL_XOFF_COUNTER:
    case IOCTL_SERIAL_LSRMST_INSERT:
    case IOCTL_SERIAL_SET_FIFO_CONTROL:
        break;
    case IOCTL_SERIAL_IMMEDIATE_CHAR: {
        if (inLen != 1 || !buf) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        ULONG sent = 0;
        // The status is not used; a failed send shows as a byte count of 0.
        SendImmediateChar(ext, *static_cast<PUCHAR>(buf), &sent);
        info = sent;
        break;
    }
    case IOCTL_SERIAL_SET_TIMEOUTS: {
        NEED_IN(sizeof(SERIAL_TIMEOUTS));
        // The guard releases the lock when break leaves this block, before the request is
        // completed.
        SpinLockGuard deviceLock(&ext->DeviceLock);
        ext->Timeouts = *static_cast<SERIAL_TIMEOUTS*>(buf);
        break;
    }
    case IOCTL_SERIAL_GET_TIMEOUTS:
        NEED_OUT(sizeof(SERIAL_TIMEOUTS));
        *static_cast<SERIAL_TIMEOUTS*>(buf) = ext->Timeouts;
        info = sizeof(SERIAL_TIMEOUTS);
        break;
    case IOCTL_SERIAL_SET_DTR:
    case IOCTL_SERIAL_CLR_DTR:
    case IOCTL_SERIAL_SET_RTS:
    case IOCTL_SERIAL_CLR_RTS:
        if (code == IOCTL_SERIAL_SET_DTR) ChangeControlLines(ext, SERIAL_DTR_STATE, 0);
        if (code == IOCTL_SERIAL_CLR_DTR) ChangeControlLines(ext, 0, SERIAL_DTR_STATE);
        if (code == IOCTL_SERIAL_SET_RTS) ChangeControlLines(ext, SERIAL_RTS_STATE, 0);
        if (code == IOCTL_SERIAL_CLR_RTS) ChangeControlLines(ext, 0, SERIAL_RTS_STATE);
        // The stored line states are changed first, since this call sends what is stored.
        status = SetControlLineState(irp, ext);
        break;
    case IOCTL_SERIAL_GET_WAIT_MASK:
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = ext->WaitMask;
        info = sizeof(ULONG);
        break;
    case IOCTL_SERIAL_SET_WAIT_MASK: {
        NEED_IN(sizeof(ULONG));
        ULONG mask = *static_cast<PULONG>(buf);
        SpinLockGuard deviceLock(&ext->DeviceLock);
        // A new mask ends the oldest wait that is not being cancelled, with 0 events, whatever the
        // mask is.
        PIRP waiting = TakeFirstWait(ext);
        if (mask == 0)
            ext->WaitMask = 0;
        else
            ext->WaitMask |= mask;
        deviceLock.Release();
        if (waiting) CompleteWait(waiting, 0);
        break;
    }
    case IOCTL_SERIAL_WAIT_ON_MASK: {
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = 0;
        // Held until the request is in the queue. A cancel routine that starts in between waits
        // for this lock and then finds the request.
        SpinLockGuard deviceLock(&ext->DeviceLock);
        // A removal cancels the queued waits after it marks the device: none may come after.
        if (IsRemoved(ext)) {
            deviceLock.Release();
            status = STATUS_DELETE_PENDING;
            break;
        }
        IoSetCancelRoutine(irp, WaitOnMaskCancel);
        // Catches a cancel made before the routine was set. If the routine has already been taken,
        // the request is queued all the same, and the routine removes it.
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            deviceLock.Release();
            status = STATUS_CANCELLED;
            break;
        }
        IoMarkIrpPending(irp);
        if (!QueuePushTail(&ext->WaitQueue, irp)) {
            IoSetCancelRoutine(irp, nullptr);
            // The request is now completed at once with an error, so the pending mark must come
            // off again.
            st->Control &= ~SL_PENDING_RETURNED;
            deviceLock.Release();
            status = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        deviceLock.Release();
        // A queued wait keeps no remove-lock reference, so removal does not wait for it and has to
        // empty the queue itself.
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_PENDING;
    }
    case IOCTL_SERIAL_PURGE: {
        NEED_IN(sizeof(ULONG));
        ULONG mask = *static_cast<PULONG>(buf);
        // Reads are aborted before the ring is cleared when both are asked for. The bits are
        // independent, and one request may carry several.
        if (mask & SERIAL_PURGE_RXABORT) PurgeReads(ext, TRUE);
        if (mask & SERIAL_PURGE_TXABORT) CancelHeadWrite(ext);
        if (mask & SERIAL_PURGE_RXCLEAR) RingReset(ext->Ring);
        info = sizeof(ULONG);
        break;
    }
    case IOCTL_SERIAL_GET_BAUD_RATE:
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = ext->BaudRate;
        info = sizeof(ULONG);
        break;
    case IOCTL_SERIAL_GET_LINE_CONTROL:
        NEED_OUT(sizeof(SERIAL_LINE_CONTROL));
        *static_cast<SERIAL_LINE_CONTROL*>(buf) = ext->LineControl;
        info = sizeof(SERIAL_LINE_CONTROL);
        break;
    case IOCTL_SERIAL_GET_CHARS:
        NEED_OUT(sizeof(SERIAL_CHARS));
        *static_cast<SERIAL_CHARS*>(buf) = ext->Chars;
        info = sizeof(SERIAL_CHARS);
        break;
    case IOCTL_SERIAL_SET_CHARS: {
        NEED_IN(sizeof(SERIAL_CHARS));
        SpinLockGuard deviceLock(&ext->DeviceLock);
        ext->Chars = *static_cast<SERIAL_CHARS*>(buf);
        info = sizeof(SERIAL_CHARS);
        break;
    }
    case IOCTL_SERIAL_GET_HANDFLOW:
        NEED_OUT(sizeof(SERIAL_HANDFLOW));
        // HandFlow is a pointer and may be null; SetHandflow refuses the request in the same way.
        if (!ext->HandFlow) {
            status = STATUS_INVALID_PARAMETER;
            break;
        }
        *static_cast<SERIAL_HANDFLOW*>(buf) = *ext->HandFlow;
        info = sizeof(SERIAL_HANDFLOW);
        break;
    case IOCTL_SERIAL_SET_HANDFLOW:
        NEED_IN(sizeof(SERIAL_HANDFLOW));
        status = SetHandflow(ext, irp, *static_cast<SERIAL_HANDFLOW*>(buf), &info);
        break;
    case IOCTL_SERIAL_GET_MODEMSTATUS: {
        NEED_OUT(sizeof(ULONG));
        SpinLockGuard deviceLock(&ext->DeviceLock);
        *static_cast<PULONG>(buf) = (ext->ModemStatus | SERIAL_MSR_CTS) & 0xFF;
        // Reading uses up the change bits, so the same change is neither reported again nor able
        // to complete a later wait.
        ext->ModemStatus &= ~(SERIAL_MSR_DCTS | SERIAL_MSR_DDSR | SERIAL_MSR_DDCD);
        info = sizeof(ULONG);
        break;
    }
    case IOCTL_SERIAL_GET_COMMSTATUS: {
        NEED_OUT(sizeof(SERIAL_STATUS));
        auto s = static_cast<SERIAL_STATUS*>(buf);
        // Only the input count is filled in; the other fields report 0.
        RtlZeroMemory(s, sizeof(SERIAL_STATUS));
        s->AmountInInQueue = RingCount(ext->Ring);
        info = sizeof(SERIAL_STATUS);
        break;
    }
    case IOCTL_SERIAL_GET_PROPERTIES: {
        NEED_OUT(sizeof(SERIAL_COMMPROP));
        auto p = static_cast<SERIAL_COMMPROP*>(buf);
        // The properties are fixed values, not read from the device; fields not set below report
        // 0.
        RtlZeroMemory(p, sizeof(SERIAL_COMMPROP));
        p->PacketLength = sizeof(SERIAL_COMMPROP);
        p->PacketVersion = 2;
        p->ServiceMask = SERIAL_SP_SERIALCOMM;
        p->MaxTxQueue = 1500;
        p->MaxRxQueue = 1500;
        p->MaxBaud = SERIAL_BAUD_USER;
        p->ProvSubType = SERIAL_SP_RS232;
        p->ProvCapabilities = 0xFF;
        p->SettableParams = 0x7F;
        p->SettableBaud = 0x1006FFFF;
        p->SettableData = 0x000F;
        p->SettableStopParity = 0x1F07;
        info = sizeof(SERIAL_COMMPROP);
        break;
    }
    case IOCTL_SERIAL_GET_DTRRTS:
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = ControlLinesNow(ext) & (SERIAL_DTR_STATE | SERIAL_RTS_STATE);
        info = sizeof(ULONG);
        break;
    // A size of 0 says that there is no configuration block, in line with the refusal of the two
    // COMMCONFIG requests below.
    case IOCTL_SERIAL_CONFIG_SIZE:
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = 0;
        info = sizeof(ULONG);
        break;
    case IOCTL_SERIAL_GET_COMMCONFIG:
    case IOCTL_SERIAL_SET_COMMCONFIG:
        status = STATUS_INVALID_PARAMETER;
        break;
    case IOCTL_SERIAL_GET_STATS: {
        NEED_OUT(sizeof(SERIALPERF_STATS));
        auto s = static_cast<SERIALPERF_STATS*>(buf);
        RtlZeroMemory(s, sizeof(SERIALPERF_STATS));
        // Only the received count is reported; the rest of the structure stays 0.
        s->ReceivedCount = ext->Stats.ReceivedCount;
        info = sizeof(SERIALPERF_STATS);
        break;
    }
    case IOCTL_SERIAL_CLEAR_STATS:
        ext->Stats.ReceivedCount = 0;
        ext->Stats.TransmittedCount = 0;
        break;
    case IOCTL_SERIAL_GET_MODEM_CONTROL:
        NEED_OUT(sizeof(ULONG));
        *static_cast<PULONG>(buf) = ControlLinesNow(ext);
        info = sizeof(ULONG);
        break;
    case IOCTL_SERIAL_SET_MODEM_CONTROL:
        NEED_IN(sizeof(ULONG));
        // Replaces the stored line value as a whole, unlike the DTR and RTS requests, which change
        // one bit.
        StoreControlLines(ext, *static_cast<PULONG>(buf));
        status = SetControlLineState(irp, ext);
        info = sizeof(ULONG);
        break;
    case IOCTL_USBMODEM_NOTIFY_REMOVAL:
        // Returns directly, because the request may be held or completed already and the shared
        // ending must not touch it.
        return NotifyRemoval(ext, irp, outLen);
#ifdef KYT_VARIANT_PORT
    // In this variant these codes get their own status instead of the STATUS_INVALID_PARAMETER of
    // the default case.
    case IOCTL_KYT_REFUSED_SERIAL:
    case IOCTL_KYT_REFUSED_UNKNOWN:
        status = STATUS_NOT_SUPPORTED;
        break;
#endif
    default:
        status = STATUS_INVALID_PARAMETER;
        break;
    }
#undef NEED_IN
#undef NEED_OUT
    // Some cases set info before they know the outcome; a failed request must report no bytes.
    if (!NT_SUCCESS(status) && status != STATUS_BUFFER_TOO_SMALL) info = 0;
    if (status == STATUS_BUFFER_TOO_SMALL) info = 0;
    CompleteIrp(irp, status, info);
    IoReleaseRemoveLock(&ext->RemoveLock, irp);
    // Taken from the local variable, since the request may no longer exist after its completion.
    return status;
}

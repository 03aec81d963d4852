// The two circulating USB readers (bulk in into the ring, interrupt in into the modem
// status), the bulk-out sending of writes and the connect filter.
#include "driver/src/kyt_driver.h"

// Keeps two reads circulating on the modem's USB pipes and sends the port's writes out. Each
// reader owns one IRP that its completion routine sends again through SubmitBulkIn or
// SubmitInterrupt, until a stop request, a closed port or a fatal error ends it. Bulk data goes
// into the ring and wakes waiting reads; interrupt data updates the modem status. A reader that
// ends sets its stopped event, which StopReaders waits for before it frees the IRP. The bulk
// reader also holds a remove-lock reference that passes from step to step and is returned once, at
// its end.
BOOLEAN IsFatalUsbError(DEVICE_POWER_STATE power, USBD_STATUS usbd, NTSTATUS status) {
    if (usbd == KYT_USBD_STATUS_READER_ENDS) return TRUE;
    if (status == STATUS_DEVICE_REMOVED) return TRUE;
    if (status == STATUS_DEVICE_NOT_CONNECTED) return TRUE;
    // Powered off is final only while the device is in D3; in other power states the completion
    // routines send the read again.
    if (power == PowerDeviceD3 && status == STATUS_DEVICE_POWERED_OFF) return TRUE;
    if (usbd == USBD_STATUS_INVALID_PARAMETER) return TRUE;
    if (usbd == USBD_STATUS_CANCELED) return TRUE;
    if (status == STATUS_CANCELLED) return TRUE;
    if (usbd == USBD_STATUS_ENDPOINT_HALTED) return TRUE;
    // Both codes must agree here: a gone device reported with some other NTSTATUS is not taken as
    // fatal by this test.
    if (usbd == USBD_STATUS_DEVICE_GONE && status == STATUS_NO_SUCH_DEVICE) return TRUE;
    return FALSE;
}

// Room for the lower stack plus one extra location. The IRP belongs to the driver, which reuses it
// for each transfer and frees it in StopOne.
static PIRP AllocReaderIrp(PDEVICE_EXTENSION ext) {
    return IoAllocateIrp(static_cast<CCHAR>(ext->LowerDevice->StackSize + 1), FALSE);
}

// Starts and stops of the readers are serialised: a surprise removal may stop them while
// the port's cleanup does the same.
void StartReaders(PDEVICE_EXTENSION ext) {
    KeWaitForSingleObject(&ext->ReaderMutex, Executive, KernelMode, FALSE, nullptr);
    // A filled slot means the reader has not been stopped by StopOne yet, even if it ended by
    // itself after an error. Such a reader is started again only after StopReaders has emptied the
    // slot.
    if (ext->HasInterruptPipe && !ext->IntIrp) {
        ext->IntIrp = AllocReaderIrp(ext);
        if (ext->IntIrp) {
            // Both events are cleared before the first submit, because a reader may end inside
            // that call and set its stopped event; clearing later would lose the signal and leave
            // StopOne waiting.
            KeClearEvent(&ext->IntStopped);
            KeClearEvent(&ext->IntStopRequest);
            ResetPipe(ext, FindPipe(ext, UsbdPipeTypeInterrupt, TRUE));
            SubmitInterrupt(ext);
        }
    }
    if (!ext->BulkInIrp) {
        ext->BulkInIrp = AllocReaderIrp(ext);
        if (ext->BulkInIrp) {
            KeClearEvent(&ext->BulkInStopped);
            KeClearEvent(&ext->BulkInStopRequest);
            ResetPipe(ext, FindPipe(ext, UsbdPipeTypeBulk, TRUE));
            // The reference taken here belongs to the reader from now on. If the device is already
            // being removed, nothing is sent, and the stopped event is set so that a later StopOne
            // does not wait for a reader that never ran.
            if (NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, ext->BulkInIrp)))
                SubmitBulkIn(ext);
            else
                KeSetEvent(&ext->BulkInStopped, 0, FALSE);
        }
    }
    KeReleaseMutex(&ext->ReaderMutex, FALSE);
}

static NTSTATUS BulkInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);
static NTSTATUS InterruptComplete(PDEVICE_OBJECT, PIRP irp, PVOID context);

// Leaves the bulk-in reader stopped: the reference it held goes back.
static NTSTATUS BulkInEnds(PDEVICE_EXTENSION ext, NTSTATUS status) {
    KeSetEvent(&ext->BulkInStopped, 0, FALSE);
    IoReleaseRemoveLock(&ext->RemoveLock, ext);
    return status;
}

static void BulkInRestartWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    PIO_WORKITEM item = ext->BulkInRestartItem;
    // Cleared before the reader resumes: SubmitBulkIn at the end may store a new work item in this
    // slot, which a later clear would erase.
    ext->BulkInRestartItem = nullptr;
    // Wait in 100 ms steps while the ring is nearly full; a stop request ends the wait.
    while (RingCount(ext->Ring) > RING_THRESHOLD) {
        LARGE_INTEGER step;
        // Kernel timeouts count in units of 100 ns, and a negative value is relative: 100 times
        // 10,000 units make 100 ms.
        step.QuadPart = -100 * 10000LL;
        if (KeWaitForSingleObject(&ext->BulkInStopRequest, Executive, KernelMode, FALSE, &step) ==
            STATUS_SUCCESS)
            break;
    }
    IoFreeWorkItem(item);
    if (KeReadStateEvent(&ext->BulkInStopRequest) || !ext->BulkInIrp) {
        BulkInEnds(ext, STATUS_SUCCESS);
        return;
    }
    ResetPipe(ext, FindPipe(ext, UsbdPipeTypeBulk, TRUE));
    SubmitBulkIn(ext); // the reference this item held travels on
}

// The caller must hold the reader's remove-lock reference. Each path that sends nothing gives it
// back through BulkInEnds; otherwise it passes to the work item or to BulkInComplete, so callers
// need not look at the result.
NTSTATUS SubmitBulkIn(PDEVICE_EXTENSION ext) {
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        return BulkInEnds(ext, STATUS_UNSUCCESSFUL);
    // With the ring this full no read is issued, which leaves further data waiting on the device's
    // side. The waiting is left to a work item, because this may be running in a completion
    // routine at DISPATCH_LEVEL, where blocking is not allowed.
    if (RingCount(ext->Ring) > RING_THRESHOLD) {
        PIO_WORKITEM item = IoAllocateWorkItem(ext->DeviceObject);
        if (!item) return BulkInEnds(ext, STATUS_UNSUCCESSFUL);
        // Stored before queueing, as the work item may start at once and fetches itself from this
        // slot.
        ext->BulkInRestartItem = item;
        IoQueueWorkItem(item, BulkInRestartWorkItem, DelayedWorkQueue, ext);
        return STATUS_SUCCESS;
    }
    PIRP irp = ext->BulkInIrp;
    PPIPE_ENTRY pipe = FindPipe(ext, UsbdPipeTypeBulk, TRUE);
    if (!irp || !pipe) return BulkInEnds(ext, STATUS_UNSUCCESSFUL);
    // Resets the IRP for another trip, including its cancel flag. A cancel that arrived between
    // two trips would be forgotten here, which is why the stop event is checked again before
    // sending.
    IoReuseIrp(irp, STATUS_SUCCESS);
    PURB urb = ext->BulkInUrb;
    RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    UsbBuildInterruptOrBulkTransferRequest(
        urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe->Info.PipeHandle, ext->BulkInBuffer,
        nullptr, 4096, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    urb->UrbHeader.UsbdDeviceHandle = ext->UsbdDeviceHandle;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, BulkInComplete, ext, TRUE, TRUE, TRUE);
    irp->IoStatus.Status = STATUS_SUCCESS;
    // A stop asked for while the request was idle: do not send it again.
    if (KeReadStateEvent(&ext->BulkInStopRequest)) return BulkInEnds(ext, STATUS_CANCELLED);
    return IoCallDriver(ext->LowerDevice, irp);
}

#if KYT_CONNECT_FILTER
static bool HoldsConnect(const UCHAR* p, ULONG n) {
    static const char kConnect[] = "CONNECT";
    // Written as i + 7 <= n because n - 7 would wrap for short input. With n = 6 the loop does not
    // run; with n = 9 it tries offsets 0, 1 and 2. A word split over two transfers is not found.
    for (ULONG i = 0; i + 7 <= n; ++i)
        if (std::memcmp(p + i, kConnect, 7) == 0) return true;
    return false;
}
#endif

void NoteConnectFilter(PDEVICE_EXTENSION ext, const UCHAR* data, ULONG length) {
#if KYT_CONNECT_FILTER
    // Only data starting with ATS7= changes the setting. Seven bytes with '1' in sixth place, such
    // as ATS7=1 and a carriage return, switch the filter on; ATS7=0 or the longer ATS7=10 switches
    // it off.
    if (length >= 5 && data[0] == 'A' && data[1] == 'T' && data[2] == 'S' && data[3] == '7' &&
        data[4] == '=')
        ext->FilterConnect = (length == 7 && data[5] == '1') ? TRUE : FALSE;
#else
    (void)ext;
    (void)data;
    (void)length;
#endif
}

// Takes in one finished bulk read and sends the next. Errors that IsFatalUsbError does not list
// are passed over and the read is repeated, as is a successful transfer of zero bytes.
static NTSTATUS BulkInComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    PURB urb = ext->BulkInUrb;
    const ULONG n = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    bool dropped = false;
    if (NT_SUCCESS(irp->IoStatus.Status) && n > 0) {
        SpinLockGuard deviceLock(&ext->DeviceLock);
        ext->Stats.ReceivedCount += n;
        if (ext->WaitMask & SERIAL_EV_RXFLAG) {
            const UCHAR specials[6] = {ext->Chars.EofChar,   ext->Chars.ErrorChar,
                                       ext->Chars.BreakChar, ext->Chars.EventChar,
                                       ext->Chars.XonChar,   ext->Chars.XoffChar};
            // EventCharSeen stays set once a match is found, so the scan stops there and later
            // transfers skip it while the flag is up. A special character of zero counts as not
            // configured and matches nothing.
            for (ULONG i = 0; i < n && !ext->EventCharSeen; ++i)
                for (UCHAR c : specials)
                    if (c && ext->BulkInBuffer[i] == c) ext->EventCharSeen = 1;
        }
        deviceLock.Release();
#if KYT_CONNECT_FILTER
        if (ext->FilterConnect && HoldsConnect(ext->BulkInBuffer, n)) dropped = true;
#endif
        if (!dropped) {
            RingWrite(ext->Ring, ext->BulkInBuffer, n);
            if (RingCount(ext->Ring)) {
                CheckWaitEvents(ext);
                CompleteCurrentRead(ext);
            }
        }
    } else if (IsFatalUsbError(ext->DevicePower, urb->UrbHeader.Status, irp->IoStatus.Status)) {
        // Once this signals the stopped event, StopOne may free the IRP, so nothing after it may
        // touch irp. The returned status also keeps the I/O manager away from it.
        BulkInEnds(ext, STATUS_SUCCESS);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (!dropped && KeReadStateEvent(&ext->BulkInStopRequest)) {
        BulkInEnds(ext, STATUS_SUCCESS);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    // The remove-lock reference of the request travels with it.
    SubmitBulkIn(ext);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS SubmitInterrupt(PDEVICE_EXTENSION ext) {
    PIRP irp = ext->IntIrp;
    PPIPE_ENTRY pipe = FindPipe(ext, UsbdPipeTypeInterrupt, TRUE);
    // The conditions for ending are gathered in one place, before the IRP is reused. Setting the
    // stopped event here lets StopOne finish even when no transfer was ever sent.
    if (!InterlockedCompareExchange(&ext->OpenFlag, 1, 1) || !irp || !pipe ||
        KeReadStateEvent(&ext->IntStopRequest)) {
        KeSetEvent(&ext->IntStopped, 0, FALSE);
        return STATUS_UNSUCCESSFUL;
    }
    IoReuseIrp(irp, STATUS_SUCCESS);
    PURB urb = ext->IntUrb;
    RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    UsbBuildInterruptOrBulkTransferRequest(
        urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), pipe->Info.PipeHandle, ext->IntBuffer,
        nullptr, 16, USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK, nullptr);
    urb->UrbHeader.UsbdDeviceHandle = ext->UsbdDeviceHandle;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, InterruptComplete, ext, TRUE, TRUE, TRUE);
    return IoCallDriver(ext->LowerDevice, irp);
}

static NTSTATUS InterruptComplete(PDEVICE_OBJECT, PIRP irp, PVOID context) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    PURB urb = ext->IntUrb;
    const ULONG n = urb->UrbBulkOrInterruptTransfer.TransferBufferLength;
    if (NT_SUCCESS(irp->IoStatus.Status) && n > 0) {
        ULONG lines = 0;
        // The length is capped at the 16 bytes requested, so the parser is not told of more than
        // the transfer asked for. Notifications it does not accept leave the modem status alone.
        if (ParseSerialState(static_cast<const UCHAR*>(ext->IntBuffer), n < 16 ? n : 16, &lines))
            UpdateModemStatus(ext, lines);
    } else if (IsFatalUsbError(ext->DevicePower, urb->UrbHeader.Status, irp->IoStatus.Status)) {
        KeSetEvent(&ext->IntStopped, 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    if (KeReadStateEvent(&ext->IntStopRequest)) {
        KeSetEvent(&ext->IntStopped, 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    SubmitInterrupt(ext);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

void UpdateModemStatus(PDEVICE_EXTENSION ext, ULONG lines) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    struct Line {
        ULONG bit, delta;
    };
    // Compares each line with its stored state. If DCD was off and is now on, its state bit is
    // flipped and its delta bit set; a following notification with DCD still on clears the delta
    // again. The other status bits are not touched.
    for (Line l : {Line{SERIAL_MSR_DSR, SERIAL_MSR_DDSR}, Line{SERIAL_MSR_DCD, SERIAL_MSR_DDCD}}) {
        const bool on = (lines & l.bit) != 0;
        const bool was = (ext->ModemStatus & l.bit) != 0;
        if (on != was) {
            ext->ModemStatus ^= l.bit;
            ext->ModemStatus |= l.delta;
        } else {
            ext->ModemStatus &= ~l.delta;
        }
    }
}

// Stops one reader: asks it to stop and waits until it says it has. The reader reads its
// slot while it runs, so the slot is cleared only once it has stopped.
static void StopOne(PDEVICE_EXTENSION ext, PIRP& slot, PKEVENT stopRequest, PKEVENT stopped) {
    PIRP irp = slot;
    if (!irp) return;
    (void)ext;
    KeSetEvent(stopRequest, 0, FALSE);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    // A zero timeout only looks whether the reader has already ended. If not, the cancel brings
    // back a read still waiting for data, and the second wait lasts until the reader has reported
    // its end.
    if (KeWaitForSingleObject(stopped, Executive, KernelMode, FALSE, &zero) != STATUS_SUCCESS) {
        IoCancelIrp(irp);
        KeWaitForSingleObject(stopped, Executive, KernelMode, FALSE, nullptr);
    }
    slot = nullptr;
    IoFreeIrp(irp);
    // Both events are left clear, so the next start does not meet an old stop request.
    KeClearEvent(stopRequest);
    KeClearEvent(stopped);
}

void StopReaders(PDEVICE_EXTENSION ext) {
    if (IsRemoved(ext)) return;
    KeWaitForSingleObject(&ext->ReaderMutex, Executive, KernelMode, FALSE, nullptr);
    StopOne(ext, ext->BulkInIrp, &ext->BulkInStopRequest, &ext->BulkInStopped);
    StopOne(ext, ext->IntIrp, &ext->IntStopRequest, &ext->IntStopped);
    KeReleaseMutex(&ext->ReaderMutex, FALSE);
}

NTSTATUS SendBulkOut(PDEVICE_EXTENSION ext, PIRP irp, PVOID data, ULONG length) {
    PPIPE_ENTRY pipe = FindPipe(ext, UsbdPipeTypeBulk, FALSE);
    auto urb = pipe ? static_cast<PURB>(ExAllocatePoolWithTag(
                          NonPagedPool, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TAG_BULKOUT_URB))
                    : nullptr;
    // Without a pipe or a URB the write is finished here: it leaves the queue under the lock
    // before it is completed, since a completed IRP must no longer be reachable. The timer is
    // cancelled when no other write remains, and the write's remove-lock reference is released, so
    // the caller must not use irp afterwards.
    if (!urb) {
        SpinLockGuard deviceLock(&ext->DeviceLock);
        QueueRemoveIrp(&ext->WriteQueue, irp);
        if (QueueIsEmpty(&ext->WriteQueue)) CancelTimer(ext, ext->WriteTimer, ext->WriteDpc);
        deviceLock.Release();
        CompleteIrp(irp, STATUS_UNSUCCESSFUL);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return STATUS_UNSUCCESSFUL;
    }
    RtlZeroMemory(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER));
    UsbBuildInterruptOrBulkTransferRequest(urb, sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER),
                                           pipe->Info.PipeHandle, data, nullptr, length, 0,
                                           nullptr);
    urb->UrbHeader.UsbdDeviceHandle = ext->UsbdDeviceHandle;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    // The URB goes along as the routine's context, because this function returns while the
    // transfer may still be using it. The data buffer must likewise stay valid until the write
    // completes.
    IoSetCompletionRoutine(irp, WriteComplete, urb, TRUE, TRUE, TRUE);
    return IoCallDriver(ext->LowerDevice, irp);
}

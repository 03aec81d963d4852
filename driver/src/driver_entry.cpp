// Driver set-up, plug and play and port naming.
#include "driver/src/kyt_driver.h"

#include "plat/ddk/import_thunks.h"

// Number of the last device added. It is not lowered on removal, so a device plugged in again gets
// a new number and name.
static LONG g_DeviceCounter = 0;
// The driver's own copy of its registry path, allocated in DriverEntry and freed in DriverUnload.
UNICODE_STRING g_RegistryPath = {0, 0, nullptr};

static const GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

// Copies the registry path first, since the caller's string is only good for the duration of this
// call, and then fills the dispatch table. Both failure returns come before a buffer is held, so
// neither has anything to free.
KDDK_IMAGE_EXPORT NTSTATUS DriverEntry(PDRIVER_OBJECT driver, PUNICODE_STRING registryPath) {
    g_DeviceCounter = 0;
    // The copy keeps a terminator: a path with no room left for it in a counted string is
    // refused rather than wrapped to a short buffer.
    if (registryPath->Length > MAXUSHORT - sizeof(WCHAR)) return STATUS_INVALID_PARAMETER;
    g_RegistryPath.Length = registryPath->Length;
    // Length counts bytes without the terminator and MaximumLength includes it: a 50-character
    // path gives 100 and 102.
    g_RegistryPath.MaximumLength = static_cast<USHORT>(registryPath->Length + sizeof(WCHAR));
    g_RegistryPath.Buffer = static_cast<PWSTR>(
        ExAllocatePoolWithTag(PagedPool, g_RegistryPath.MaximumLength, KYT_REGPATH_TAG));
    if (!g_RegistryPath.Buffer) return STATUS_INSUFFICIENT_RESOURCES;
    RtlCopyMemory(g_RegistryPath.Buffer, registryPath->Buffer, registryPath->Length);
    // Length is in bytes but the index is in characters, hence the division: 100 bytes put the
    // terminator at index 50.
    g_RegistryPath.Buffer[registryPath->Length / sizeof(WCHAR)] = 0;

    driver->MajorFunction[IRP_MJ_CREATE] = DispatchCreate;
    driver->MajorFunction[IRP_MJ_CLOSE] = DispatchClose;
    driver->MajorFunction[IRP_MJ_CLEANUP] = DispatchCleanup;
    driver->MajorFunction[IRP_MJ_READ] = DispatchRead;
    driver->MajorFunction[IRP_MJ_WRITE] = DispatchWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = DispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_POWER] = DispatchPower;
    driver->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = DispatchSystemControl;
    driver->MajorFunction[IRP_MJ_PNP] = DispatchPnp;
    driver->DriverUnload = DriverUnload;
    driver->DriverExtension->AddDevice = AddDevice;
    return STATUS_SUCCESS;
}

void DriverUnload(PDRIVER_OBJECT) {
    if (g_RegistryPath.Buffer) ExFreePool(g_RegistryPath.Buffer);
    g_RegistryPath.Buffer = nullptr;
}

// Takes the pointer by reference and nulls it, so freeing the same field again does nothing. The
// clean-up paths rely on this, as a failed start is followed by a removal that frees the same
// fields.
template <class T> static void FreeAndClear(T*& p) {
    if (p) ExFreePool(p);
    p = nullptr;
}

// Leaves out the timers and DPCs, which on removal must first be cancelled and flushed. The null
// Ring it leaves behind is what DispatchPnp tests to refuse another start.
static void FreeDeviceBlocks(PDEVICE_EXTENSION ext) {
    FreeAndClear(ext->BulkInBuffer);
    FreeAndClear(ext->IntBuffer);
    FreeAndClear(ext->IntUrb);
    FreeAndClear(ext->BulkInUrb);
    FreeAndClear(ext->DeviceDesc);
    FreeAndClear(ext->ConfigDesc);
    if (ext->Ring) RingFree(ext->Ring);
    ext->Ring = nullptr;
}

// Creates the named device object, allocates the blocks it needs, attaches to the stack above pdo
// and sets the initial state. The USB device is not touched here; that waits for StartDevice.
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo) {
    ULONG instance = static_cast<ULONG>(InterlockedIncrement(&g_DeviceCounter));
    WCHAR name[64];
    const char16_t* prefix = KYT_DEVICE_PREFIX;
    size_t n = 0;
    while (prefix[n]) {
        name[n] = prefix[n];
        ++n;
    }
    // Four digits, filled from the right: instance 12 gives "0012". Instance 10001 wraps to
    // "0001". DeviceNameOf must build the same name, since the DOS link and the SERIALCOMM entry
    // refer to it.
    ULONG v = instance % 10000;
    for (int d = 3; d >= 0; --d) {
        name[n + d] = static_cast<WCHAR>(u'0' + v % 10);
        v /= 10;
    }
    name[n + 4] = 0;
    UNICODE_STRING devName;
    RtlInitUnicodeString(&devName, name);

    PDEVICE_OBJECT dev = nullptr;
    NTSTATUS status = IoCreateDevice(driver, sizeof(DEVICE_EXTENSION), &devName,
                                     FILE_DEVICE_SERIAL_PORT, 0, FALSE, &dev);
    if (!NT_SUCCESS(status)) return status;
    PDEVICE_EXTENSION ext = Ext(dev);
    // Clean-up depends on this zeroing: a null pointer means not allocated, an empty DosName means
    // no link, and a null InterfaceLink.Buffer means no interface registered.
    RtlZeroMemory(ext, sizeof(DEVICE_EXTENSION));
    ext->Instance = instance;
    SetRemoved(ext, 0);

    // The ring, buffers, URBs, timers and DPCs, in this order.
    bool ok = (ext->Ring = RingAlloc()) != nullptr;
    // After the first failure ok stays false and later calls return null without allocating. The
    // caller can therefore ask for everything in a row and test ok once.
    auto alloc = [&](ULONG size, ULONG tag) -> PVOID {
        if (!ok) return nullptr;
        PVOID p = ExAllocatePoolWithTag(NonPagedPool, size, tag);
        ok = p != nullptr;
        return p;
    };
    ext->BulkInBuffer = static_cast<PUCHAR>(alloc(4096, TAG_BULKIN_BUFFER));
    ext->IntBuffer = static_cast<PUCHAR>(alloc(16, TAG_INT_BUFFER));
    ext->IntUrb = static_cast<PURB>(alloc(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TAG_INT_URB));
    ext->BulkInUrb =
        static_cast<PURB>(alloc(sizeof(_URB_BULK_OR_INTERRUPT_TRANSFER), TAG_BULKIN_URB));
    ext->ReadTimer = static_cast<PKTIMER>(alloc(sizeof(KTIMER), TAG_READ_TIMER));
    ext->ReadDpc = static_cast<PKDPC>(alloc(sizeof(KDPC), TAG_READ_DPC));
    // With ok still true, both the timer and its DPC exist. The extension is passed as context so
    // that the DPC can find its device.
    if (ok) {
        KeInitializeTimer(ext->ReadTimer);
        KeInitializeDpc(ext->ReadDpc, ReadTimeoutDpc, ext);
    }
    ext->WriteTimer = static_cast<PKTIMER>(alloc(sizeof(KTIMER), TAG_WRITE_TIMER));
    ext->WriteDpc = static_cast<PKDPC>(alloc(sizeof(KDPC), TAG_WRITE_DPC));
    if (ok) {
        KeInitializeTimer(ext->WriteTimer);
        KeInitializeDpc(ext->WriteDpc, WriteTimeoutDpc, ext);
    }
    // Each field is now either a valid block or null, so all can be released without knowing which
    // allocation failed. No timer has been armed yet. The device goes last because the extension
    // lives inside it.
    if (!ok) {
        FreeDeviceBlocks(ext);
        FreeAndClear(ext->ReadTimer);
        FreeAndClear(ext->ReadDpc);
        FreeAndClear(ext->WriteTimer);
        FreeAndClear(ext->WriteDpc);
        IoDeleteDevice(dev);
        return STATUS_UNSUCCESSFUL;
    }

    KeInitializeEvent(&ext->WorkerStop, NotificationEvent, FALSE);
    ext->HasInterruptPipe = 0;
    ext->BaudRate = 9600;
    ext->LineControl = {0, 0, 8};

    dev->Flags &= ~DO_DEVICE_INITIALIZING;
    // Reads and writes reach the driver through a system buffer that the I/O manager provides, not
    // through the caller's own address.
    dev->Flags |= DO_BUFFERED_IO;
    ext->Pdo = pdo;
    ext->LowerDevice = IoAttachDeviceToDeviceStack(dev, pdo);

    // The device counts as powered down until StartDevice has read its descriptor and switches to
    // D0.
    ext->DevicePower = PowerDeviceD3;
    POWER_STATE ps;
    ps.DeviceState = PowerDeviceD3;
    PoSetPowerState(dev, DevicePowerState, ps);
    // The power flags have to agree with the device below, as they decide how the power manager
    // calls the stack.
    dev->Flags |= ext->LowerDevice->Flags & (DO_POWER_PAGABLE | DO_POWER_INRUSH);

    ext->OpenFlag = 0;
    ext->OpenCount = 0;
    ext->OpenInProgress = 0;
    ext->ControlLines = 0;
    ext->HeldRemovalIrp = nullptr;
    ext->BulkInIrp = nullptr;
    ext->IntIrp = nullptr;
    ext->DeviceObject = dev;

    // Notification events stay signalled until they are reset, so a stop request is not used up by
    // the first wait that sees it.
    KeInitializeEvent(&ext->TimersIdle, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->BulkInStopped, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->IntStopped, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->IntStopRequest, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->BulkInStopRequest, NotificationEvent, FALSE);
    KeInitializeEvent(&ext->ClassEvent, NotificationEvent, FALSE);
    KeInitializeMutex(&ext->ClassMutex, 1);
    KeInitializeMutex(&ext->ReaderMutex, 1);
    KeInitializeMutex(&ext->OpenRemoveMutex, 1);
    KeInitializeSpinLock(&ext->DeviceLock);
    // The two zeros set no limit on how long or how many times the lock may be held.
    IoInitializeRemoveLock(&ext->RemoveLock, KYT_REMOVE_LOCK_TAG, 0, 0);
    QueueInit(&ext->ReadQueue);
    QueueInit(&ext->WaitQueue);
    QueueInit(&ext->WriteQueue);
    return STATUS_SUCCESS;
}

// Returning STATUS_MORE_PROCESSING_REQUIRED halts completion here, so the request still belongs to
// the caller of ForwardAndWait, who must complete it.
static NTSTATUS SyncForwardComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
    KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

// On return the lower drivers are done with the request, but it is not completed; the caller may
// change the results first and then has to call CompleteIrp.
NTSTATUS ForwardAndWait(PDEVICE_EXTENSION ext, PIRP irp) {
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The completion routine is stored in the next stack location, so that location needs its own
    // copy of the parameters instead of being skipped.
    IoCopyCurrentIrpStackLocationToNext(irp);
    IoSetCompletionRoutine(irp, SyncForwardComplete, &event, TRUE, TRUE, TRUE);
    NTSTATUS status = IoCallDriver(ext->LowerDevice, irp);
    if (status == STATUS_PENDING) {
        // The event lives on this stack, so the function may not return before it is set. The
        // result is then read from the request, because status only says STATUS_PENDING.
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = irp->IoStatus.Status;
    }
    return status;
}

// Gives no result: if memory runs out the entry is simply not written, and the start of the device
// goes on.
static void WriteSerialCommValue(PCWSTR valueName, PCWSTR keyPath, PWSTR data, ULONG dataLength) {
    auto path = static_cast<PWSTR>(ExAllocatePoolWithTag(NonPagedPool, 255, TAG_SERIALCOMM_PATH));
    if (!path) return;
    RtlZeroMemory(path, 255);
    size_t i = 0;
    while (keyPath[i] && (i + 1) * sizeof(WCHAR) < 255) {
        path[i] = keyPath[i];
        ++i;
    }
    RtlWriteRegistryValue(RTL_REGISTRY_ABSOLUTE | RTL_REGISTRY_OPTIONAL, path, valueName, REG_SZ,
                          data, dataLength);
    ExFreePool(path);
}

// Rebuilds the name AddDevice gave the device from the stored instance number. The bound n + 5 <
// cap leaves room for four digits and the terminator.
static void DeviceNameOf(PDEVICE_EXTENSION ext, WCHAR* out, size_t cap) {
    const char16_t* prefix = KYT_DEVICE_PREFIX;
    size_t n = 0;
    while (prefix[n] && n + 5 < cap) {
        out[n] = prefix[n];
        ++n;
    }
    ULONG v = ext->Instance % 10000;
    for (int d = 3; d >= 0; --d) {
        out[n + d] = static_cast<WCHAR>(u'0' + v % 10);
        v /= 10;
    }
    out[n + 4] = 0;
}

// Clearing the first character marks the link as gone, so a surprise removal and the removal after
// it can both call this.
static void DeleteDosLink(PDEVICE_EXTENSION ext) {
    if (ext->DosName[0]) {
        UNICODE_STRING link;
        RtlInitUnicodeString(&link, ext->DosName);
        IoDeleteSymbolicLink(&link);
        ext->DosName[0] = 0;
    }
}

// Keeps the recorded state and the one reported to the power manager in step.
static void SetPower(PDEVICE_EXTENSION ext, DEVICE_POWER_STATE state) {
    ext->DevicePower = state;
    POWER_STATE ps;
    ps.DeviceState = state;
    PoSetPowerState(ext->DeviceObject, DevicePowerState, ps);
}

// The lower drivers must start first, since the descriptor is read through them. The port name
// then comes from the registry and is published as a SERIALCOMM entry, a DOS link and a device
// interface. Each failure is returned as STATUS_UNSUCCESSFUL, and DispatchPnp then calls
// StartFailure to undo the work.
static NTSTATUS StartDevice(PDEVICE_EXTENSION ext, PIRP irp) {
    ForwardAndWait(ext, irp); // the lower status is not looked at

    NTSTATUS status = GetDeviceDescriptor(ext);
    if (!NT_SUCCESS(status)) return STATUS_UNSUCCESSFUL;

    SetPower(ext, PowerDeviceD0);

    HANDLE key;
    status = IoOpenDeviceRegistryKey(ext->Pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key);
    if (!NT_SUCCESS(status)) return STATUS_UNSUCCESSFUL;
    UCHAR buffer[1000];
    ULONG got = 0;
    UNICODE_STRING valueName;
    RtlInitUnicodeString(&valueName, u"PortName");
    // The buffer must hold the header, the value's name and its data together; a value too large
    // for 1000 bytes fails the start.
    status = ZwQueryValueKey(key, &valueName, KeyValueFullInformation, buffer, sizeof buffer, &got);
    if (!NT_SUCCESS(status)) {
        ZwClose(key);
        return STATUS_UNSUCCESSFUL;
    }
    auto info = reinterpret_cast<PKEY_VALUE_FULL_INFORMATION>(buffer);
    // DataOffset counts from the start of the structure, not from the end of its header.
    auto portName = reinterpret_cast<PWSTR>(buffer + info->DataOffset);
    ULONG portChars = info->DataLength / sizeof(WCHAR);
    // Registry strings may be stored with or without terminators. "COM5" stored as 10 bytes counts
    // 5 characters and is cut to 4.
    while (portChars && portName[portChars - 1] == 0)
        --portChars;

    // "\DosDevices\" + PortName in a 255-character buffer; the first 100 are kept, always
    // terminated.
    WCHAR link[255];
    const char16_t* dos = u"\\DosDevices\\";
    size_t n = 0;
    while (dos[n]) {
        link[n] = dos[n];
        ++n;
    }
    for (ULONG i = 0; i < portChars && n < 254; ++i)
        link[n++] = portName[i];
    link[n] = 0;
    // For COM5 the link has 12 + 4 = 16 characters and is kept whole. DosName holds 100, so at
    // most 99 are copied and the last place is left for the terminator.
    size_t keep = n < 99 ? n : 99;
    RtlCopyMemory(ext->DosName, link, keep * sizeof(WCHAR));
    ext->DosName[keep] = 0;
    // portName points into the local buffer, so it stays usable after the key is closed.
    ZwClose(key);

    WCHAR devName[64];
    DeviceNameOf(ext, devName, 64);
    WCHAR portZ[128];
    ULONG pc = portChars < 127 ? portChars : 127;
    RtlCopyMemory(portZ, portName, pc * sizeof(WCHAR));
    portZ[pc] = 0;
    // The value is named after the device and holds the port name. The length is in bytes with the
    // terminator: 10 for COM5.
    WriteSerialCommValue(devName, u"\\REGISTRY\\MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM", portZ,
                         (pc + 1) * sizeof(WCHAR));

    UNICODE_STRING linkUs, devUs;
    RtlInitUnicodeString(&linkUs, ext->DosName);
    RtlInitUnicodeString(&devUs, devName);
    status = IoCreateUnprotectedSymbolicLink(&linkUs, &devUs);
    if (!NT_SUCCESS(status)) {
        // The link was not created, and the name may belong to another device. Emptying DosName
        // keeps DeleteDosLink from removing that link.
        ext->DosName[0] = 0;
        return STATUS_UNSUCCESSFUL;
    }

    RegisterWmi(ext->DeviceObject);

    // The interface name outlives a stop, so a restart only enables it again; it is freed at
    // removal.
    if (!ext->InterfaceLink.Buffer)
        IoRegisterDeviceInterface(ext->Pdo, &kComPortInterface, nullptr, &ext->InterfaceLink);
    if (ext->InterfaceLink.Buffer) IoSetDeviceInterfaceState(&ext->InterfaceLink, TRUE);

    if (ext->HasInterruptPipe) ResetPipe(ext, FindPipe(ext, UsbdPipeTypeInterrupt, TRUE));
    return STATUS_SUCCESS;
}

// The timers and DPCs stay allocated until removal. No interface needs disabling, because
// StartDevice has no failing return after it enables one.
static void StartFailure(PDEVICE_EXTENSION ext) {
    FreeDeviceBlocks(ext);
    DeleteDosLink(ext);
    SetPower(ext, PowerDeviceD3);
    IoWMIRegistrationControl(ext->DeviceObject, WMIREG_ACTION_DEREGISTER);
}

// Only switches the interface off. The name is kept, so that a later start can enable it again or
// a removal can free it.
static void DisableInterface(PDEVICE_EXTENSION ext) {
    if (ext->InterfaceLink.Buffer) IoSetDeviceInterfaceState(&ext->InterfaceLink, FALSE);
}

// Each request takes the remove lock on entry and gives it back once, after it has been completed
// or passed down; only removal gives it back earlier, when it waits for the other holders. Once
// that wait has begun, new requests fail at the acquire.
NTSTATUS DispatchPnp(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = IoAcquireRemoveLock(&ext->RemoveLock, irp);
    if (!NT_SUCCESS(status)) return CompleteIrp(irp, status);

    switch (st->MinorFunction) {
    case IRP_MN_START_DEVICE:
        if (!ext->Ring) {
            // A start after a failed one: the blocks it needs are gone.
            status = STATUS_UNSUCCESSFUL;
        } else {
            status = StartDevice(ext, irp);
            if (!NT_SUCCESS(status)) StartFailure(ext);
        }
        // ForwardAndWait kept the request from completing, so it is finished here with our own
        // status.
        CompleteIrp(irp, status);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return status;

    case IRP_MN_STOP_DEVICE:
        // Only what the next start reads or creates again is dropped. The ring, buffers and URBs
        // stay, so the device can be restarted.
        FreeAndClear(ext->DeviceDesc);
        FreeAndClear(ext->ConfigDesc);
        DeleteDosLink(ext);
        IoWMIRegistrationControl(dev, WMIREG_ACTION_DEREGISTER);
        DisableInterface(ext);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(ext->LowerDevice, irp);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return status;

    case IRP_MN_QUERY_CAPABILITIES: {
        // The drivers below fill in the capabilities, so the request goes down first and the
        // answer is changed on its way back.
        status = ForwardAndWait(ext, irp);
        PDEVICE_CAPABILITIES caps = st->Parameters.DeviceCapabilities.Capabilities;
        if (NT_SUCCESS(status) && caps) {
            // Tells the system that the device may be unplugged without warning the user.
            caps->SurpriseRemovalOK = 1;
            ext->Capabilities = *caps;
        }
        // CompleteIrp sets Information to 0 by default, so the value from below is handed on
        // explicitly.
        CompleteIrp(irp, status, irp->IoStatus.Information);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return status;
    }

    case IRP_MN_SURPRISE_REMOVAL: {
        // An open under way finishes first; one that comes meanwhile waits and then finds
        // the device removed.
        KeWaitForSingleObject(&ext->OpenRemoveMutex, Executive, KernelMode, FALSE, nullptr);
        DisableInterface(ext);
        CompleteHeldRemoval(ext);
        // Drops DTR and leaves RTS as it was: DTR and RTS both set become RTS alone.
        ChangeControlLines(ext, 0, SERIAL_DTR_STATE);
        UpdateModemStatus(ext, 0);
        DeleteDosLink(ext);
        // Only asks the worker to end; the removal that follows waits for it in StopWorkerThread.
        KeSetEvent(&ext->WorkerStop, 0, FALSE);
        StopReaders(ext);
        // Set before the mutex is released, so that an open waiting on it sees the device as gone.
        SetRemoved(ext, 1);
        // Nothing stays pending on a device that is gone.
        CancelQueuedWaits(ext);
        PurgeReads(ext, FALSE);
        KeReleaseMutex(&ext->OpenRemoveMutex, FALSE);
        // The blocks and the device object are kept, because handles may still be open;
        // IRP_MN_REMOVE_DEVICE frees them.
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(ext->LowerDevice, irp);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return status;
    }

    case IRP_MN_REMOVE_DEVICE: {
        // An open under way finishes first, so that its port is quiesced below; one that
        // comes meanwhile waits and then finds the device removed.
        KeWaitForSingleObject(&ext->OpenRemoveMutex, Executive, KernelMode, FALSE, nullptr);
        // An orderly removal may come while the port is open: end what holds the remove
        // lock first (the held notification, queued reads and waits, the worker).
        if (InterlockedCompareExchange(&ext->OpenFlag, 1, 1) == 1 && !IsRemoved(ext))
            QuiesceOpenPort(ext, irp);
        StopReaders(ext);
        // Waits until all other holders have let go, which is why queued requests and the readers
        // are ended first; one still pending would block the removal here for good.
        IoReleaseRemoveLockAndWait(&ext->RemoveLock, irp);
        SetRemoved(ext, 1);
        KeReleaseMutex(&ext->OpenRemoveMutex, FALSE);
        // A wait queued while the port was being quiesced ends too.
        CancelQueuedWaits(ext);
        // The worker uses the extension, so it must have ended before anything below is freed.
        StopWorkerThread(ext);
        if (ext->InterfaceLink.Buffer) {
            IoSetDeviceInterfaceState(&ext->InterfaceLink, FALSE);
            RtlFreeUnicodeString(&ext->InterfaceLink);
        }
        DeleteDosLink(ext);
        WCHAR devName[64];
        DeviceNameOf(ext, devName, 64);
        // The path is relative to the DEVICEMAP key, so this names the same place that StartDevice
        // wrote by its absolute path.
        RtlDeleteRegistryValue(RTL_REGISTRY_DEVICEMAP, u"\\SerialComm", devName);
        // Timers may not fire into freed blocks.
        if (ext->ReadTimer) KeCancelTimer(ext->ReadTimer);
        if (ext->WriteTimer) KeCancelTimer(ext->WriteTimer);
        // Cancelling a timer does not take back a DPC it has already queued, so that is removed
        // separately.
        if (ext->ReadDpc) KeRemoveQueueDpc(ext->ReadDpc);
        if (ext->WriteDpc) KeRemoveQueueDpc(ext->WriteDpc);
        // Waits for DPCs already running on other processors. Only after this may the timers, DPCs
        // and buffers be freed.
        KeFlushQueuedDpcs();
        FreeDeviceBlocks(ext);
        FreeAndClear(ext->ReadTimer);
        FreeAndClear(ext->ReadDpc);
        FreeAndClear(ext->WriteTimer);
        FreeAndClear(ext->WriteDpc);
        // FreeDeviceBlocks does not cover the flow-control block, so it is released here.
        FreeAndClear(ext->HandFlow);
        SetPower(ext, PowerDeviceD3);
        IoWMIRegistrationControl(dev, WMIREG_ACTION_DEREGISTER);
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoSkipCurrentIrpStackLocation(irp);
        // The lower drivers handle the removal while we are still attached; then we detach, and
        // the device is deleted last because ext is part of it. The remove lock was already
        // released by the wait above.
        status = IoCallDriver(ext->LowerDevice, irp);
        IoDetachDevice(ext->LowerDevice);
        IoDeleteDevice(dev);
        return status;
    }

    // Other requests pass down with their status unchanged, so the drivers below decide the
    // result.
    default:
        IoSkipCurrentIrpStackLocation(irp);
        status = IoCallDriver(ext->LowerDevice, irp);
        IoReleaseRemoveLock(&ext->RemoveLock, irp);
        return status;
    }
}

// Power management (system to device power mapping, restoration after power-up) and the
// one WMI data block.
#include "driver/src/kyt_driver.h"

#ifdef KYT_VARIANT_MODEM
// Turns system power changes into device power changes and brings the port back to life after
// power-up. DispatchPower parks a system set-power request in HeldSystemPowerIrp and asks for a
// matching device request, which comes back through DispatchPower. The completion routine of that
// device request updates DevicePower and, when power rises, queues a work item that resends the
// line settings and restarts the readers. Once the device request has ended, the parked system
// request goes down the stack. The WMI half registers a GUID list and lets WmiSystemControl decide
// who finishes each request.
static const GUID kWmiBlock = {
    0xBBA21300, 0x6DD3, 0x11D2, {0xB8, 0x44, 0x00, 0xC0, 0x4F, 0xAD, 0x51, 0x72}};
#else
static const GUID kWmiBlock = {
    0xBBA21300, 0x6DD3, 0x11D2, {0xB8, 0x44, 0x00, 0xC0, 0x4F, 0xAD, 0x51, 0x73}};
#endif
// One instance and no flags. RegisterWmi states the number of entries separately in GuidCount, so
// the two must change together.
static WMIGUIDREGINFO g_WmiGuids[1] = {{&kWmiBlock, 1, 0}};

// Allocated by QueuePowerUpWorkItem and freed by PowerUpWorkItem.
struct POWERUP_CONTEXT {
    PDEVICE_OBJECT DeviceObject;
    PIO_WORKITEM WorkItem;
};

// Runs in a system worker thread at passive level, where it may block; the completion routine that
// queues it may run at dispatch level.
static void PowerUpWorkItem(PDEVICE_OBJECT, PVOID context) {
    auto ctx = static_cast<POWERUP_CONTEXT*>(context);
    PDEVICE_EXTENSION ext = Ext(ctx->DeviceObject);
    SetLineCoding(ext);
    // The extra stack location is for this driver itself, on top of those the lower drivers need.
    PIRP irp = IoAllocateIrp(static_cast<CCHAR>(ext->LowerDevice->StackSize + 1), FALSE);
    if (irp) {
        SetControlLineState(irp, ext);
        IoFreeIrp(irp);
    }
    // Readers were stopped when the device left D0; fresh ones start now.
    if (InterlockedCompareExchange(&ext->OpenFlag, 1, 1) && !IsRemoved(ext)) StartReaders(ext);
    IoFreeWorkItem(ctx->WorkItem);
    ExFreePool(ctx);
    // Comes last: until this release a removal waits, which keeps the extension valid for the
    // lines above.
    IoReleaseRemoveLock(&ext->RemoveLock, ext);
}

static NTSTATUS QueuePowerUpWorkItem(PDEVICE_OBJECT dev, DEVICE_POWER_STATE current,
                                     DEVICE_POWER_STATE next) {
    // Device states grow as power falls (D0 is 1, D3 is 4). From D3 to D0, 1 >= 4 is false and
    // work is queued; from D0 to D3, 4 >= 1 ends here.
    if (next >= current) return STATUS_SUCCESS;
    PDEVICE_EXTENSION ext = Ext(dev);
    // On success this reference passes to the work item, which releases it; the failure path below
    // must release it here.
    if (!NT_SUCCESS(IoAcquireRemoveLock(&ext->RemoveLock, ext))) return STATUS_UNSUCCESSFUL;
    auto ctx = static_cast<POWERUP_CONTEXT*>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(POWERUP_CONTEXT), TAG_POWERUP_CTX));
    PIO_WORKITEM item = ctx ? IoAllocateWorkItem(dev) : nullptr;
    if (!item) {
        if (ctx) ExFreePool(ctx);
        IoReleaseRemoveLock(&ext->RemoveLock, ext);
        return STATUS_UNSUCCESSFUL;
    }
    ctx->DeviceObject = dev;
    ctx->WorkItem = item;
    IoQueueWorkItem(item, PowerUpWorkItem, DelayedWorkQueue, ctx);
    return STATUS_SUCCESS;
}

// The outcome of the device request is not examined: the held system request goes down either way.
static void DevicePowerRequestComplete(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context,
                                       PIO_STATUS_BLOCK) {
    auto dev = static_cast<PDEVICE_OBJECT>(context);
    PDEVICE_EXTENSION ext = Ext(dev);
    PIRP sirp = ext->HeldSystemPowerIrp;
    ext->HeldSystemPowerIrp = nullptr;
    if (!sirp) return;
    IoCopyCurrentIrpStackLocationToNext(sirp);
    PoStartNextPowerIrp(sirp);
    PoCallDriver(ext->LowerDevice, sirp);
}

static NTSTATUS HandleSystemSetPower(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    SYSTEM_POWER_STATE sys = st->Parameters.Power.State.SystemState;
    // Stored before PoRequestPowerIrp, because the completion callback may run before that call
    // returns and looks for the request here.
    ext->HeldSystemPowerIrp = irp;
    ext->LastSystemPower = sys;
    POWER_STATE ps;
    // The capability table is indexed by system state, so a value outside its range must not reach
    // it. PowerSystemSleeping3, for instance, reads DeviceState[4].
    ps.DeviceState = (sys > PowerSystemUnspecified && sys < PowerSystemMaximum)
                         ? ext->Capabilities.DeviceState[sys]
                         : PowerDeviceD3;
    // The table may hold no mapping for a state; then working means D0 and everything else D3.
    if (ps.DeviceState == PowerDeviceUnspecified)
        ps.DeviceState = sys == PowerSystemWorking ? PowerDeviceD0 : PowerDeviceD3;
    IoMarkIrpPending(irp);
    NTSTATUS status =
        PoRequestPowerIrp(ext->Pdo, IRP_MN_SET_POWER, ps, DevicePowerRequestComplete, dev, nullptr);
    if (!NT_SUCCESS(status)) {
        // Without a device request the system request still goes on down.
        ext->HeldSystemPowerIrp = nullptr;
        IoCopyCurrentIrpStackLocationToNext(irp);
        PoStartNextPowerIrp(irp);
        PoCallDriver(ext->LowerDevice, irp);
    }
    // Returned on both paths, since the request has already been marked pending.
    return STATUS_PENDING;
}

static NTSTATUS SetDevicePowerComplete(PDEVICE_OBJECT dev, PIRP irp, PVOID) {
    if (irp->PendingReturned) IoMarkIrpPending(irp);
    PDEVICE_EXTENSION ext = Ext(dev);
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    const DEVICE_POWER_STATE next = st->Parameters.Power.State.DeviceState;
    const DEVICE_POWER_STATE current = ext->DevicePower;
    // The device did not change state, so DevicePower keeps its value.
    if (!NT_SUCCESS(irp->IoStatus.Status)) {
        // Readers stopped for a lower state start again in the state that stays.
        if (next > current && current == PowerDeviceD0)
            QueuePowerUpWorkItem(dev, PowerDeviceD3, PowerDeviceD0);
        PoStartNextPowerIrp(irp);
        return irp->IoStatus.Status;
    }
    POWER_STATE ps;
    ps.DeviceState = next;
    PoSetPowerState(dev, DevicePowerState, ps);
    // Needs the old state, so it comes before DevicePower is overwritten.
    if (next < current) QueuePowerUpWorkItem(dev, current, next);
    ext->DevicePower = next;
    PoStartNextPowerIrp(irp);
    return irp->IoStatus.Status;
}

static NTSTATUS HandleDeviceSetPower(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    const DEVICE_POWER_STATE next = st->Parameters.Power.State.DeviceState;
    // No change of state: the request is passed on without a completion routine, so nothing is
    // stopped or restored.
    if (next == ext->DevicePower) {
        PoStartNextPowerIrp(irp);
        IoSkipCurrentIrpStackLocation(irp);
        return PoCallDriver(ext->LowerDevice, irp);
    }
    // Leaving D0: the readers stop first, so that none is in the USB stack twice later.
    if (next > ext->DevicePower && ext->DevicePower == PowerDeviceD0 &&
        InterlockedCompareExchange(&ext->OpenFlag, 1, 1))
        StopReaders(ext);
    IoCopyCurrentIrpStackLocationToNext(irp);
    // Called on success, error and cancel, because a failed power-down must also restart the
    // readers.
    IoSetCompletionRoutine(irp, SetDevicePowerComplete, ext, TRUE, TRUE, TRUE);
    return PoCallDriver(ext->LowerDevice, irp);
}

NTSTATUS DispatchPower(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    if (st->MinorFunction == IRP_MN_SET_POWER) {
        if (st->Parameters.Power.Type == SystemPowerState) return HandleSystemSetPower(dev, irp);
        return HandleDeviceSetPower(dev, irp);
    }
    // Requests other than set-power go down untouched, but the power manager must still be told
    // that the next one may come.
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(ext->LowerDevice, irp);
}

static NTSTATUS QueryWmiRegInfo(PDEVICE_OBJECT dev, PULONG regFlags, PUNICODE_STRING,
                                PUNICODE_STRING* registryPath, PUNICODE_STRING,
                                PDEVICE_OBJECT* pdo) {
    *regFlags = WMIREG_FLAG_INSTANCE_PDO;
    *registryPath = &g_RegistryPath;
    *pdo = Ext(dev)->Pdo;
    return STATUS_SUCCESS;
}

NTSTATUS RegisterWmi(PDEVICE_OBJECT dev) {
    PDEVICE_EXTENSION ext = Ext(dev);
    ext->WmiLib.GuidCount = 1;
    ext->WmiLib.GuidList = g_WmiGuids;
    ext->WmiLib.QueryWmiRegInfo = QueryWmiRegInfo;
    ext->WmiLib.QueryWmiDataBlock = nullptr;
    ext->WmiLib.SetWmiDataBlock = nullptr;
    ext->WmiLib.SetWmiDataItem = nullptr;
    ext->WmiLib.ExecuteWmiMethod = nullptr;
    ext->WmiLib.WmiFunctionControl = nullptr;
    // Registration makes WMI ask for the GUID list, which arrives through DispatchSystemControl
    // and is answered by QueryWmiRegInfo; WmiLib must be filled in before.
    return IoWMIRegistrationControl(dev, WMIREG_ACTION_REGISTER);
}

NTSTATUS DispatchSystemControl(PDEVICE_OBJECT dev, PIRP irp) {
    PDEVICE_EXTENSION ext = Ext(dev);
    SYSCTL_IRP_DISPOSITION disposition = IrpForward;
    NTSTATUS status = WmiSystemControl(&ext->WmiLib, dev, irp, &disposition);
    switch (disposition) {
    // The library has already completed the request, so it must not be touched again.
    case IrpProcessed:
        return status;
    // The library has filled in the result but leaves the completion to this driver.
    case IrpNotCompleted:
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    // Covers requests meant for another driver and those that are not WMI requests at all.
    default:
        IoSkipCurrentIrpStackLocation(irp);
        return IoCallDriver(ext->LowerDevice, irp);
    }
}

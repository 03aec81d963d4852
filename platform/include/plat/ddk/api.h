// The kernel routines a driver calls, declared once in a list: the list gives the global
// declarations, the import table that the loader hands to a driver image, and (in the
// image, see import_thunks.h) the thunks that call through it. Small routines that work
// only on the caller's own data are inline below.
#pragma once

#include "plat/ddk/serial.h"
#include "plat/ddk/types.h"
#include "plat/ddk/usb.h"

#include <atomic>
#include <cstring>

#ifndef KDDK_DRIVER_IMAGE
#include "plat/kernel.h"
#endif

// X(return type, name, (parameters), (arguments))
#define KDDK_API_LIST(X)                                                                           \
    X(NTSTATUS, IoCreateDevice,                                                                    \
      (PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize, PUNICODE_STRING DeviceName,         \
       ULONG DeviceType, ULONG DeviceCharacteristics, BOOLEAN Exclusive,                           \
       PDEVICE_OBJECT * DeviceObject),                                                             \
      (DriverObject, DeviceExtensionSize, DeviceName, DeviceType, DeviceCharacteristics,           \
       Exclusive, DeviceObject))                                                                   \
    X(void, IoDeleteDevice, (PDEVICE_OBJECT DeviceObject), (DeviceObject))                         \
    X(PDEVICE_OBJECT, IoAttachDeviceToDeviceStack,                                                 \
      (PDEVICE_OBJECT SourceDevice, PDEVICE_OBJECT TargetDevice), (SourceDevice, TargetDevice))    \
    X(void, IoDetachDevice, (PDEVICE_OBJECT TargetDevice), (TargetDevice))                         \
    X(NTSTATUS, IoCreateSymbolicLink, (PUNICODE_STRING LinkName, PUNICODE_STRING DeviceName),      \
      (LinkName, DeviceName))                                                                      \
    X(NTSTATUS, IoCreateUnprotectedSymbolicLink,                                                   \
      (PUNICODE_STRING LinkName, PUNICODE_STRING DeviceName), (LinkName, DeviceName))              \
    X(NTSTATUS, IoDeleteSymbolicLink, (PUNICODE_STRING LinkName), (LinkName))                      \
    X(NTSTATUS, IoRegisterDeviceInterface,                                                         \
      (PDEVICE_OBJECT Pdo, const GUID* InterfaceClassGuid, PUNICODE_STRING ReferenceString,        \
       PUNICODE_STRING SymbolicLinkName),                                                          \
      (Pdo, InterfaceClassGuid, ReferenceString, SymbolicLinkName))                                \
    X(NTSTATUS, IoSetDeviceInterfaceState, (PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable),     \
      (SymbolicLinkName, Enable))                                                                  \
    X(NTSTATUS, IoOpenDeviceRegistryKey,                                                           \
      (PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK DesiredAccess,               \
       PHANDLE DevInstRegKey),                                                                     \
      (DeviceObject, DevInstKeyType, DesiredAccess, DevInstRegKey))                                \
    X(NTSTATUS, IoCallDriver, (PDEVICE_OBJECT DeviceObject, PIRP Irp), (DeviceObject, Irp))        \
    X(void, IoCompleteRequest, (PIRP Irp, CCHAR PriorityBoost), (Irp, PriorityBoost))              \
    X(PIRP, IoAllocateIrp, (CCHAR StackSize, BOOLEAN ChargeQuota), (StackSize, ChargeQuota))       \
    X(void, IoFreeIrp, (PIRP Irp), (Irp))                                                          \
    X(void, IoReuseIrp, (PIRP Irp, NTSTATUS Status), (Irp, Status))                                \
    X(BOOLEAN, IoCancelIrp, (PIRP Irp), (Irp))                                                     \
    X(void, IoAcquireCancelSpinLock, (PKIRQL Irql), (Irql))                                        \
    X(void, IoReleaseCancelSpinLock, (KIRQL Irql), (Irql))                                         \
    X(PIRP, IoBuildDeviceIoControlRequest,                                                         \
      (ULONG IoControlCode, PDEVICE_OBJECT DeviceObject, PVOID InputBuffer,                        \
       ULONG InputBufferLength, PVOID OutputBuffer, ULONG OutputBufferLength,                      \
       BOOLEAN InternalDeviceIoControl, PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock),            \
      (IoControlCode, DeviceObject, InputBuffer, InputBufferLength, OutputBuffer,                  \
       OutputBufferLength, InternalDeviceIoControl, Event, IoStatusBlock))                         \
    X(void, IoInitializeRemoveLock,                                                                \
      (PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG MaxLockedMinutes, ULONG HighWatermark),      \
      (Lock, AllocateTag, MaxLockedMinutes, HighWatermark))                                        \
    X(NTSTATUS, IoAcquireRemoveLock, (PIO_REMOVE_LOCK Lock, PVOID Tag), (Lock, Tag))               \
    X(void, IoReleaseRemoveLock, (PIO_REMOVE_LOCK Lock, PVOID Tag), (Lock, Tag))                   \
    X(void, IoReleaseRemoveLockAndWait, (PIO_REMOVE_LOCK Lock, PVOID Tag), (Lock, Tag))            \
    X(PIO_WORKITEM, IoAllocateWorkItem, (PDEVICE_OBJECT DeviceObject), (DeviceObject))             \
    X(void, IoQueueWorkItem,                                                                       \
      (PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE QueueType,     \
       PVOID Context),                                                                             \
      (IoWorkItem, WorkerRoutine, QueueType, Context))                                             \
    X(void, IoFreeWorkItem, (PIO_WORKITEM IoWorkItem), (IoWorkItem))                               \
    X(NTSTATUS, IoWMIRegistrationControl, (PDEVICE_OBJECT DeviceObject, ULONG Action),             \
      (DeviceObject, Action))                                                                      \
    X(NTSTATUS, WmiSystemControl,                                                                  \
      (PWMILIB_CONTEXT WmiLibInfo, PDEVICE_OBJECT DeviceObject, PIRP Irp,                          \
       PSYSCTL_IRP_DISPOSITION IrpDisposition),                                                    \
      (WmiLibInfo, DeviceObject, Irp, IrpDisposition))                                             \
    X(POWER_STATE, PoSetPowerState,                                                                \
      (PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State),                     \
      (DeviceObject, Type, State))                                                                 \
    X(void, PoStartNextPowerIrp, (PIRP Irp), (Irp))                                                \
    X(NTSTATUS, PoCallDriver, (PDEVICE_OBJECT DeviceObject, PIRP Irp), (DeviceObject, Irp))        \
    X(NTSTATUS, PoRequestPowerIrp,                                                                 \
      (PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,                   \
       PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP * Irp),                     \
      (DeviceObject, MinorFunction, PowerState, CompletionFunction, Context, Irp))                 \
    X(void, KeInitializeSpinLock, (PKSPIN_LOCK SpinLock), (SpinLock))                              \
    X(void, KeAcquireSpinLock, (PKSPIN_LOCK SpinLock, PKIRQL OldIrql), (SpinLock, OldIrql))        \
    X(void, KeReleaseSpinLock, (PKSPIN_LOCK SpinLock, KIRQL NewIrql), (SpinLock, NewIrql))         \
    X(void, KeAcquireSpinLockAtDpcLevel, (PKSPIN_LOCK SpinLock), (SpinLock))                       \
    X(void, KeReleaseSpinLockFromDpcLevel, (PKSPIN_LOCK SpinLock), (SpinLock))                     \
    X(void, KeRaiseIrql, (KIRQL NewIrql, PKIRQL OldIrql), (NewIrql, OldIrql))                      \
    X(void, KeLowerIrql, (KIRQL NewIrql), (NewIrql))                                               \
    X(KIRQL, KeGetCurrentIrql, (), ())                                                             \
    X(void, KeInitializeEvent, (PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State),                   \
      (Event, Type, State))                                                                        \
    X(LONG, KeSetEvent, (PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait),                       \
      (Event, Increment, Wait))                                                                    \
    X(LONG, KeResetEvent, (PRKEVENT Event), (Event))                                               \
    X(void, KeClearEvent, (PRKEVENT Event), (Event))                                               \
    X(LONG, KeReadStateEvent, (PRKEVENT Event), (Event))                                           \
    X(void, KeInitializeMutex, (PRKMUTEX Mutex, ULONG Level), (Mutex, Level))                      \
    X(LONG, KeReleaseMutex, (PRKMUTEX Mutex, BOOLEAN Wait), (Mutex, Wait))                         \
    X(NTSTATUS, KeWaitForSingleObject,                                                             \
      (PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,         \
       PLARGE_INTEGER Timeout),                                                                    \
      (Object, WaitReason, WaitMode, Alertable, Timeout))                                          \
    X(void, KeInitializeTimer, (PKTIMER Timer), (Timer))                                           \
    X(BOOLEAN, KeSetTimer, (PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc),                      \
      (Timer, DueTime, Dpc))                                                                       \
    X(BOOLEAN, KeCancelTimer, (PKTIMER Timer), (Timer))                                            \
    X(BOOLEAN, KeReadStateTimer, (PKTIMER Timer), (Timer))                                         \
    X(void, KeInitializeDpc,                                                                       \
      (PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext),                     \
      (Dpc, DeferredRoutine, DeferredContext))                                                     \
    X(BOOLEAN, KeInsertQueueDpc, (PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2),       \
      (Dpc, SystemArgument1, SystemArgument2))                                                     \
    X(BOOLEAN, KeRemoveQueueDpc, (PRKDPC Dpc), (Dpc))                                              \
    X(void, KeFlushQueuedDpcs, (), ())                                                             \
    X(NTSTATUS, KeDelayExecutionThread,                                                            \
      (KPROCESSOR_MODE WaitMode, BOOLEAN Alertable, PLARGE_INTEGER Interval),                      \
      (WaitMode, Alertable, Interval))                                                             \
    X(PKTHREAD, KeGetCurrentThread, (), ())                                                        \
    X(KPRIORITY, KeSetPriorityThread, (PKTHREAD Thread, KPRIORITY Priority), (Thread, Priority))   \
    X(NTSTATUS, PsCreateSystemThread,                                                              \
      (PHANDLE ThreadHandle, ULONG DesiredAccess, POBJECT_ATTRIBUTES ObjectAttributes,             \
       HANDLE ProcessHandle, PCLIENT_ID ClientId, PKSTART_ROUTINE StartRoutine,                    \
       PVOID StartContext),                                                                        \
      (ThreadHandle, DesiredAccess, ObjectAttributes, ProcessHandle, ClientId, StartRoutine,       \
       StartContext))                                                                              \
    X(NTSTATUS, PsTerminateSystemThread, (NTSTATUS ExitStatus), (ExitStatus))                      \
    X(NTSTATUS, ObReferenceObjectByHandle,                                                         \
      (HANDLE Handle, ACCESS_MASK DesiredAccess, POBJECT_TYPE ObjectType,                          \
       KPROCESSOR_MODE AccessMode, PVOID * Object, PVOID HandleInformation),                       \
      (Handle, DesiredAccess, ObjectType, AccessMode, Object, HandleInformation))                  \
    X(void, ObDereferenceObject, (PVOID Object), (Object))                                         \
    X(NTSTATUS, ZwClose, (HANDLE Handle), (Handle))                                                \
    X(NTSTATUS, ZwQueryValueKey,                                                                   \
      (HANDLE KeyHandle, PUNICODE_STRING ValueName,                                                \
       KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass, PVOID KeyValueInformation,            \
       ULONG Length, PULONG ResultLength),                                                         \
      (KeyHandle, ValueName, KeyValueInformationClass, KeyValueInformation, Length, ResultLength)) \
    X(void, RtlFreeUnicodeString, (PUNICODE_STRING UnicodeString), (UnicodeString))                \
    X(NTSTATUS, RtlWriteRegistryValue,                                                             \
      (ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType, PVOID ValueData,          \
       ULONG ValueLength),                                                                         \
      (RelativeTo, Path, ValueName, ValueType, ValueData, ValueLength))                            \
    X(NTSTATUS, RtlDeleteRegistryValue, (ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName),         \
      (RelativeTo, Path, ValueName))                                                               \
    X(void, ExFreePool, (PVOID P), (P))                                                            \
    X(void, ExFreePoolWithTag, (PVOID P, ULONG Tag), (P, Tag))                                     \
    X(PUSB_INTERFACE_DESCRIPTOR, USBD_ParseConfigurationDescriptorEx,                              \
      (PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor, PVOID StartPosition,                 \
       LONG InterfaceNumber, LONG AlternateSetting, LONG InterfaceClass, LONG InterfaceSubClass,   \
       LONG InterfaceProtocol),                                                                    \
      (ConfigurationDescriptor, StartPosition, InterfaceNumber, AlternateSetting, InterfaceClass,  \
       InterfaceSubClass, InterfaceProtocol))                                                      \
    X(PURB, USBD_CreateConfigurationRequestEx,                                                     \
      (PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,                                      \
       PUSBD_INTERFACE_LIST_ENTRY InterfaceList),                                                  \
      (ConfigurationDescriptor, InterfaceList))

// Expands the list into one global prototype per entry; KeLowerIrql, for instance, becomes void
// KeLowerIrql(KIRQL NewIrql). The args column goes unused here: it repeats the parameter names
// without their types, as a forwarding body needs them for its call. A routine added to the list
// gets both its prototype and its table slot from that one entry, so the two signatures cannot
// drift apart.
#define KDDK_DECLARE(ret, name, params, args) ret name params;
KDDK_API_LIST(KDDK_DECLARE)
#undef KDDK_DECLARE

// Pool allocations carry the image that made them, so that an unload can report what the
// image still holds. Inside a driver image the thunk passes its own image.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);

// What the loader hands to a driver image before its entry point runs.
struct KddkImportTable {
    // Stands ahead of the slots made from the list, so its offset stays put when the list grows or
    // is reordered.
    ULONG Version;
    // Identifies the image to the host; it is the value for the first argument of PoolAllocate,
    // which ties a block to the image that asked for it.
    PVOID Image;
    // Written by hand because its signature differs from ExAllocatePoolWithTag by the leading
    // Image. That is also why the routine is not in the list, where one signature serves both the
    // global declaration and the table slot.
    PVOID (*PoolAllocate)(PVOID Image, POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
// Turns an entry into a function pointer of the same name and signature. The slots lie in list
// order, so host and image must be built from the same list: an entry put in the middle shifts the
// later slots, and an image built with the old list would then call the wrong routine.
#define KDDK_MEMBER(ret, name, params, args) ret(*name) params;
    KDDK_API_LIST(KDDK_MEMBER)
#undef KDDK_MEMBER
};
// A plain constant that does not follow the list by itself. A change to the list alters the layout
// of KddkImportTable but leaves this number as it is, so whoever changes the layout has to raise
// it by hand.
#define KDDK_IMPORT_VERSION 1

// ---- inline routines ------------------------------------------------------------------

inline void RtlInitUnicodeString(PUNICODE_STRING dst, PCWSTR src) {
    // Counts WCHAR units up to the terminator. With a null src the count stays 0, and dst ends up
    // with a null Buffer and both lengths 0, which is a valid empty string.
    size_t n = 0;
    if (src)
        while (src[n])
            ++n;
    // Borrows the text instead of copying it, so src must outlive dst. The cast only removes const
    // for the field's type: if src is a literal, nothing may write through Buffer, and the string
    // must not go to RtlFreeUnicodeString, as it was not allocated here.
    dst->Buffer = const_cast<PWSTR>(src);
    // Both lengths are in bytes, not characters, and Length leaves out the terminator while
    // MaximumLength includes it. With a 2-byte WCHAR, "abc" gives Length 6 and MaximumLength 8.
    // The fields are USHORT, so the byte count including the terminator has to fit in 16 bits.
    dst->Length = static_cast<USHORT>(n * sizeof(WCHAR));
    dst->MaximumLength = static_cast<USHORT>(src ? dst->Length + sizeof(WCHAR) : 0);
}

inline void RtlCopyUnicodeString(PUNICODE_STRING dst, PCUNICODE_STRING src) {
    // An absent source empties dst but keeps its Buffer and MaximumLength, so the same storage can
    // take a later copy. No terminator is written on this path; readers have to go by Length.
    if (!src || !src->Buffer) {
        dst->Length = 0;
        return;
    }
    // Nothing is allocated: dst must already own a Buffer of MaximumLength bytes, and a longer
    // source is cut to fit. The function returns void, so a caller who must know about a cut
    // compares dst->Length with src->Length. A 10-byte source copied into a 6-byte buffer leaves
    // Length 6.
    USHORT n = src->Length < dst->MaximumLength ? src->Length : dst->MaximumLength;
    std::memcpy(dst->Buffer, src->Buffer, n);
    dst->Length = n;
    // The terminator is added where there is room for it and is not counted in Length. With a
    // 2-byte WCHAR, 10 bytes copied into a 12-byte buffer put a 0 at index 5; into a 10-byte
    // buffer they fit exactly and stay unterminated, so Buffer cannot be taken for a C string in
    // general.
    if (n + sizeof(WCHAR) <= dst->MaximumLength) dst->Buffer[n / sizeof(WCHAR)] = 0;
}

#define RtlZeroMemory(d, n) std::memset((d), 0, (n))
// The two ranges must not overlap, as with memcpy; RtlMoveMemory is the one for overlapping
// ranges.
#define RtlCopyMemory(d, s, n) std::memcpy((d), (s), (n))
#define RtlMoveMemory(d, s, n) std::memmove((d), (s), (n))
// Takes the length before the fill value, the reverse of memset, so the macro swaps the two.
// Callers used to memset must mind the order: RtlFillMemory(p, 16, 0xFF) fills 16 bytes with 0xFF.
#define RtlFillMemory(d, n, f) std::memset((d), (f), (n))

// Interlocked operations: a driver image carries its own; elsewhere they are the
// platform's (plat/kernel.h).
#ifdef KDDK_DRIVER_IMAGE
inline LONG InterlockedIncrement(LONG volatile* p) {
    // fetch_add returns the value before the addition, so 1 is added again to return the new one.
    // The result belongs to this very call; reading *p afterwards could show another thread's
    // change.
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).fetch_add(1) + 1;
}
inline LONG InterlockedDecrement(LONG volatile* p) {
    // Returns the new value, which is what reference counting relies on: when two threads drop a
    // count of 2, one gets 1 and the other gets 0, so exactly one of them sees the last release.
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).fetch_sub(1) - 1;
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
    // Returns the value that was there before, unlike the increment and decrement above, which
    // return the new one.
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).exchange(v);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG v, LONG cmp) {
    // On failure compare_exchange_strong writes the value it found into cmp; on success cmp
    // already equals the old value, so returning cmp gives the old value in both cases. With *p at
    // 5 and v at 9, a cmp of 5 stores 9 and returns 5, while a cmp of 4 stores nothing and also
    // returns 5. Callers detect success by comparing the result with the cmp they passed. The weak
    // form would not do: it may fail although the values match, which would look like success.
    std::atomic_ref<LONG>(*const_cast<LONG*>(p)).compare_exchange_strong(cmp, v);
    return cmp;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
    // Swaps a whole pointer in one step, so of several threads that exchange the same slot for
    // null just one receives the old pointer and becomes responsible for it.
    return std::atomic_ref<PVOID>(*const_cast<PVOID*>(p)).exchange(v);
}
#endif

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP irp) {
    // The location of the driver that is handling the request now. The pointer moves as the
    // request travels, so a location fetched before a skip or a step down is no longer the current
    // one afterwards.
    return irp->Tail.Overlay.CurrentStackLocation;
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
    // Locations are used from high addresses to low ones, so the next lower driver's is one
    // element before the current one. There is no check for the end: the request must have been
    // allocated with enough locations for the drivers below.
    return irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSkipCurrentIrpStackLocation(PIRP irp) {
    // Steps back up by one, so that the step down made in IoCallDriver lands on this same location
    // and the lower driver sees the caller's parameters unchanged. A CurrentLocation of 3 goes to
    // 4 here and back to 3 on the call. Do not follow this with IoSetCompletionRoutine: the next
    // location is then the driver's own, and the routine stored there by the driver above would be
    // overwritten.
    irp->CurrentLocation++;
    irp->Tail.Overlay.CurrentStackLocation++;
}
inline void IoSetNextIrpStackLocation(PIRP irp) {
    // The opposite of the skip: makes the next lower location the current one. It suits the
    // creator of a request who wants a location of its own, for instance to keep a device object
    // or context there. The index and the pointer describe the same position and have to move
    // together, here as in the skip.
    irp->CurrentLocation--;
    irp->Tail.Overlay.CurrentStackLocation--;
}
inline void IoCopyCurrentIrpStackLocationToNext(PIRP irp) {
    PIO_STACK_LOCATION cur = IoGetCurrentIrpStackLocation(irp);
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    // Copies the members that lie before CompletionRoutine and leaves that one and those after it
    // alone. If the routine were copied too, it would be called a second time, once for the lower
    // location and once for this one.
    std::memcpy(next, cur, offsetof(IO_STACK_LOCATION, CompletionRoutine));
    // Clears the invoke and pending flags of the lower location, which describe this driver's own
    // level and must not be inherited. It also fixes the order of calls: copy first, then
    // IoSetCompletionRoutine. The other way round the flags would be wiped and the routine would
    // not run.
    next->Control = 0;
}
inline void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context,
                                   BOOLEAN onSuccess, BOOLEAN onError, BOOLEAN onCancel) {
    // The routine goes into the lower driver's location, not the caller's own, so it is found
    // there when that driver completes the request. This needs a location below the current one;
    // the lowest driver of a stack has none to spare.
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->CompletionRoutine = routine;
    next->Context = context;
    // Starts from zero so that flags left from an earlier use of the location do not survive. The
    // three conditions are then independent bits: TRUE, FALSE, FALSE leaves SL_INVOKE_ON_SUCCESS
    // alone, and with all three FALSE the routine is stored but not asked for.
    next->Control = 0;
    if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (onError) next->Control |= SL_INVOKE_ON_ERROR;
    if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
inline void IoMarkIrpPending(PIRP irp) {
    // Adds the bit with |= because the same Control byte holds the invoke flags that the driver
    // above set through IoSetCompletionRoutine; a plain assignment would lose its completion
    // routine. Mark the request before it is queued or handed on, since another thread may
    // complete it from then on, and return STATUS_PENDING from the dispatch routine to match.
    IoGetCurrentIrpStackLocation(irp)->Control |= SL_PENDING_RETURNED;
}
inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP irp, PDRIVER_CANCEL routine) {
    // The exchange is atomic because cancellation may take the routine out at the same moment, and
    // only one side may win. A driver about to complete a queued request passes null: if it gets
    // its routine back, the request is its own to complete; if it gets null although it had set
    // one, the cancel routine has been claimed and will finish the request, so the driver must
    // leave it alone.
    return std::atomic_ref<PDRIVER_CANCEL>(irp->CancelRoutine).exchange(routine);
}

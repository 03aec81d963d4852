// Kernel-side scalar types, status codes and the objects of the driver model: IRPs with
// their stack locations, device and driver objects, dispatcher objects (events, mutexes,
// timers), DPCs, remove locks, capabilities, power and WMI records.
//
// Every object a driver embeds in its own memory (device extension, pool blocks) is plain
// data that is valid when zero-filled and initialised by the Ke*/Io* initialisers.
#pragma once

#include "plat/errors.h"
#include "plat/registry.h"
#include "plat/win_types.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

using KIRQL = UCHAR;
using PKIRQL = KIRQL*;
using CCHAR = char;
using CSHORT = std::int16_t;
using PCHAR = char*;
using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PLONG = LONG*;
using PWCHAR = WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using KPRIORITY = LONG;
using KPROCESSOR_MODE = CCHAR;
using ACCESS_MASK = ULONG;
using PNTSTATUS = NTSTATUS*;
using PSIZE_T = SIZE_T*;

// The levels are ordered numbers, so code may compare them. Blocking belongs at PASSIVE_LEVEL;
// code at DISPATCH_LEVEL, such as a DPC or the holder of a spin lock, must not wait or touch
// pageable memory.
#define PASSIVE_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2

#define KernelMode 0
#define UserMode 1

// A sign test: success and informational codes are non-negative as a 32-bit value, warnings
// (0x8...) and errors (0xC...) are negative. So STATUS_DEVICE_POWERED_OFF, 0x8000000F, counts as a
// failure although it is only of warning severity.
#define NT_SUCCESS(s) (static_cast<NTSTATUS>(s) >= 0)

#ifndef STATUS_DEVICE_POWERED_OFF
#define STATUS_DEVICE_POWERED_OFF static_cast<NTSTATUS>(0x8000000FL)
#endif
#ifndef STATUS_WMI_GUID_NOT_FOUND
#define STATUS_WMI_GUID_NOT_FOUND static_cast<NTSTATUS>(0xC0000295L)
#endif
#ifndef STATUS_ALERTED
// Positive, so NT_SUCCESS accepts it. The caller of an alertable wait has to compare with
// STATUS_SUCCESS to know that the object was really signalled.
#define STATUS_ALERTED static_cast<NTSTATUS>(0x00000101L)
#endif
#ifndef STATUS_OBJECT_TYPE_MISMATCH
#define STATUS_OBJECT_TYPE_MISMATCH static_cast<NTSTATUS>(0xC0000024L)
#endif

// Two views of the same eight bytes; LowPart comes first, which matches QuadPart on a
// little-endian machine. HighPart is signed because it carries the sign. As a kernel timeout a
// negative value is relative, in units of 100 ns: -10000000 means one second from now.
union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Check a byte count computed in a wider type against this before storing it in a USHORT, or it
// wraps: 65538 would be stored as 2.
#define MAXUSHORT 0xFFFF // the largest Length of a counted string
// With two-byte characters "COM7" has Length 8, so divide by sizeof(WCHAR) before using it as an
// index. Buffer need not end in a zero, so string functions that look for a terminator can run
// past the end.
struct UNICODE_STRING {
    USHORT Length;        // bytes, without a terminator
    USHORT MaximumLength; // bytes
    PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;
using PCUNICODE_STRING = const UNICODE_STRING*;

// An intrusive circular list: the links sit inside the listed record and CONTAINING_RECORD leads
// back to it. An empty list is a head whose two links point to itself, so a zero-filled head is
// not yet an empty list.
struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

#ifndef KEV_GUID_DEFINED
#define KEV_GUID_DEFINED
// The guard lets another header supply the type first. Either definition needs this 4-2-2-8 byte
// layout, since GUIDs are compared and passed as 16 raw bytes.
struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
};
#endif
using LPGUID = GUID*;
using LPCGUID = const GUID*;

// Subtracts the field's offset from the field's address: for a field at offset 0x10, address
// 0x1010 gives the record at 0x1000. A null address is not recognised and yields a bogus pointer,
// so test for null first.
#define CONTAINING_RECORD(address, type, field)                                                    \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// ---- dispatcher objects ---------------------------------------------------------------

enum KEV_DISPATCHER_TYPE : UCHAR {
    // Numbering starts at 1, so the Type of a zero-filled header matches none of these kinds.
    KevNotificationEventObject = 1,
    KevSynchronizationEventObject = 2,
    KevMutantObject = 3,
    KevThreadObject = 4,
    KevTimerObject = 5,
};

// This is the first member of KEVENT, KMUTEX and KTIMER, so a wait that gets an untyped object
// pointer can read the header and tell the kind from Type. Keep it first in each of them.
struct DISPATCHER_HEADER {
    UCHAR Type;
    UCHAR Spare[3];
    LONG SignalState;
    ULONG_PTR Reserved;
};

// A notification event stays signalled until it is reset and releases every waiter; a
// synchronization event releases one waiter and resets itself. The values here are 0 and 1 while
// the header's Type uses 1 and 2, so one must be mapped to the other, not copied.
enum EVENT_TYPE { NotificationEvent, SynchronizationEvent };

struct KEVENT {
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

// Unlike an event, a mutex belongs to the thread that acquired it: that thread has to release it,
// and may acquire it again while holding it, with one release for each acquisition.
struct KMUTEX {
    DISPATCHER_HEADER Header;
    ULONG_PTR OwnerThread; // an id of the owning thread, 0 when free
    ULONG Level;
};
using PKMUTEX = KMUTEX*;
using PRKMUTEX = KMUTEX*;

// Declared ahead because the routine's signature names KDPC while the structure below stores a
// pointer to that routine.
struct KDPC;
using PKDEFERRED_ROUTINE = void (*)(KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                                    PVOID SystemArgument2);
// A DPC object can be in the queue once at a time, and Inserted records that. Queueing it again
// before it runs does not give a second call. Its memory must stay valid until the routine can no
// longer be called.
struct KDPC {
    UCHAR Type;
    UCHAR Importance;
    volatile UCHAR Inserted;
    UCHAR Spare;
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
};
using PKDPC = KDPC*;
using PRKDPC = KDPC*;

// Dpc may be null for a timer that is only waited on. Cancelling a timer does not take back a DPC
// it has already queued, so before freeing the memory the owner must deal with both the timer and
// its DPC.
struct KTIMER {
    DISPATCHER_HEADER Header;
    LARGE_INTEGER DueTime;
    KDPC* Dpc;
    ULONG_PTR Generation;
    BOOLEAN Inserted;
};
using PKTIMER = KTIMER*;

// Thread objects are made by PsCreateSystemThread; drivers only hold pointers.
struct KTHREAD;
using PKTHREAD = KTHREAD*;
using PRKTHREAD = KTHREAD*;
using PETHREAD = KTHREAD*;
using PEPROCESS = PVOID;

using KSPIN_LOCK = ULONG_PTR;
using PKSPIN_LOCK = KSPIN_LOCK*;

enum KWAIT_REASON { Executive = 0, UserRequest = 6 };
// Paged pool may be touched only below DISPATCH_LEVEL. Data used by a DPC or under a spin lock
// must come from one of the nonpaged types.
enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1, NonPagedPoolNx = 512 };

// ---- I/O ------------------------------------------------------------------------------

struct IO_STATUS_BLOCK {
    // Both members share storage, so writing one destroys the other.
    union {
        NTSTATUS Status;
        PVOID Pointer;
    };
    // By convention the number of bytes transferred. For buffered requests it also sets how much
    // is copied back to the caller, so it must not exceed the output buffer's length.
    ULONG_PTR Information;
};
using PIO_STATUS_BLOCK = IO_STATUS_BLOCK*;

// These structures point at one another and the callback types below take pointers to them, so the
// names have to exist before the definitions.
struct DEVICE_OBJECT;
struct DRIVER_OBJECT;
struct IRP;
struct FILE_OBJECT;
using PDEVICE_OBJECT = DEVICE_OBJECT*;
using PDRIVER_OBJECT = DRIVER_OBJECT*;
using PIRP = IRP*;
using PFILE_OBJECT = FILE_OBJECT*;

using PDRIVER_DISPATCH = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
using PDRIVER_CANCEL = void (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp);
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp, PVOID Context);
using PDRIVER_ADD_DEVICE = NTSTATUS (*)(PDRIVER_OBJECT DriverObject, PDEVICE_OBJECT Pdo);
using PDRIVER_UNLOAD = void (*)(PDRIVER_OBJECT DriverObject);
using PDRIVER_INITIALIZE = NTSTATUS (*)(PDRIVER_OBJECT DriverObject, PUNICODE_STRING RegistryPath);
using PKSTART_ROUTINE = void (*)(PVOID StartContext);

// A major code is also the index of its handler in DRIVER_OBJECT::MajorFunction.
#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_FLUSH_BUFFERS 0x09
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
// The highest index, not a count: the dispatch table has 0x1b + 1 = 28 entries, and a loop that
// fills it must include this value.
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

// In an orderly stop or removal the query comes first and the stack may refuse it; the matching
// CANCEL code takes an accepted query back. SURPRISE_REMOVAL has no query, and REMOVE_DEVICE still
// follows it.
#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_SURPRISE_REMOVAL 0x17

// Minor codes start again for each major code, so test the major first: 0x02 is SET_POWER here but
// REMOVE_DEVICE under IRP_MJ_PNP.
#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_POWER_SEQUENCE 0x01
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

#define IRP_MN_QUERY_ALL_DATA 0x00
#define IRP_MN_QUERY_SINGLE_INSTANCE 0x01
#define IRP_MN_REGINFO 0x08

// Bits of IO_STACK_LOCATION::Control. The three INVOKE bits select the outcomes for which the
// completion routine runs; 0x20 | 0x40 | 0x80 = 0xE0 asks for every outcome. A dispatch routine
// that marks the IRP pending must also return STATUS_PENDING.
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

#define IO_NO_INCREMENT 0

// Decides where read and write data is found: buffered devices use AssociatedIrp.SystemBuffer,
// direct ones MdlAddress. With neither flag only UserBuffer is given, which is valid just in the
// requesting process.
#define DO_BUFFERED_IO 0x00000004
#define DO_DIRECT_IO 0x00000010
// Set on a new device object; a driver that creates one in AddDevice clears it when the object is
// ready to take requests.
#define DO_DEVICE_INITIALIZING 0x00000080
// Asks for power IRPs at PASSIVE_LEVEL, so power code may be pageable. It must not be combined
// with DO_POWER_INRUSH.
#define DO_POWER_PAGABLE 0x00002000
#define DO_POWER_INRUSH 0x00004000

#define FILE_DEVICE_UNKNOWN 0x00000022
#define FILE_DEVICE_SERIAL_PORT 0x0000001b
#define FILE_DEVICE_BUS_EXTENDER 0x0000002a
#define FILE_DEVICE_USB FILE_DEVICE_UNKNOWN

#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
// Packs the device type from bit 16, access from bit 14, function from bit 2 and the method in the
// two lowest bits. Type 0x22 with function 0, METHOD_NEITHER and any access gives 0x220000 | 3 =
// 0x00220003.
#define CTL_CODE(DeviceType, Function, Method, Access)                                             \
    ((static_cast<ULONG>(DeviceType) << 16) | ((Access) << 14) | ((Function) << 2) | (Method))

#define THREAD_ALL_ACCESS 0x001FFFFF
#define PLUGPLAY_REGKEY_DEVICE 1
#define PLUGPLAY_REGKEY_DRIVER 2

// Each value is one more than the usual S number: S0 is 1 and S3 is 4. Larger values mean deeper
// sleep, so anything above PowerSystemWorking is a transition away from the running state.
enum SYSTEM_POWER_STATE {
    PowerSystemUnspecified = 0,
    PowerSystemWorking = 1,
    PowerSystemSleeping1 = 2,
    PowerSystemSleeping2 = 3,
    PowerSystemSleeping3 = 4,
    PowerSystemHibernate = 5,
    PowerSystemShutdown = 6,
    PowerSystemMaximum = 7
};
// Shifted by one as well: D0 is 1 and D3 is 4, and a larger value means less power.
enum DEVICE_POWER_STATE {
    PowerDeviceUnspecified = 0,
    PowerDeviceD0 = 1,
    PowerDeviceD1 = 2,
    PowerDeviceD2 = 3,
    PowerDeviceD3 = 4,
    PowerDeviceMaximum = 5
};
// The union does not say which member is valid; Parameters.Power.Type does. The same stored 4 is
// PowerSystemSleeping3 as a system state and PowerDeviceD3 as a device state.
union POWER_STATE {
    SYSTEM_POWER_STATE SystemState;
    DEVICE_POWER_STATE DeviceState;
};
enum POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState = 1 };
enum POWER_ACTION { PowerActionNone = 0, PowerActionSleep = 2, PowerActionShutdown = 4 };

// The sender of QUERY_CAPABILITIES prepares Size, Version and the defaults, then the stack fills
// in the rest. The one-bit flags and the 14 reserved bits make up exactly one 32-bit word, so a
// new flag has to come out of Reserved.
struct DEVICE_CAPABILITIES {
    USHORT Size;
    USHORT Version;
    ULONG DeviceD1 : 1;
    ULONG DeviceD2 : 1;
    ULONG LockSupported : 1;
    ULONG EjectSupported : 1;
    ULONG Removable : 1;
    ULONG DockDevice : 1;
    ULONG UniqueID : 1;
    ULONG SilentInstall : 1;
    ULONG RawDeviceOK : 1;
    ULONG SurpriseRemovalOK : 1;
    ULONG WakeFromD0 : 1;
    ULONG WakeFromD1 : 1;
    ULONG WakeFromD2 : 1;
    ULONG WakeFromD3 : 1;
    ULONG HardwareDisabled : 1;
    ULONG NonDynamic : 1;
    ULONG WarmEjectSupported : 1;
    ULONG NoDisplayInUI : 1;
    ULONG Reserved : 14;
    ULONG Address;
    ULONG UINumber;
    // Indexed directly by SYSTEM_POWER_STATE, giving the highest-powered device state allowed in
    // that system state. Valid indexes are 0 to 6; for S3 look at entry 4.
    DEVICE_POWER_STATE DeviceState[PowerSystemMaximum];
    SYSTEM_POWER_STATE SystemWake;
    DEVICE_POWER_STATE DeviceWake;
    ULONG D1Latency;
    ULONG D2Latency;
    ULONG D3Latency;
};
using PDEVICE_CAPABILITIES = DEVICE_CAPABILITIES*;

// Each driver layer that handles the IRP has its own location. MajorFunction and MinorFunction
// decide which member of Parameters is valid; reading another one reinterprets the same bytes.
struct IO_STACK_LOCATION {
    UCHAR MajorFunction;
    UCHAR MinorFunction;
    UCHAR Flags;
    UCHAR Control;
    union {
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Read;
        struct {
            ULONG Length;
            ULONG Key;
            LARGE_INTEGER ByteOffset;
        } Write;
        // With METHOD_BUFFERED input and output share SystemBuffer, so take what is needed from
        // the input before writing the output. The two lengths are separate limits and each must
        // be checked.
        struct {
            ULONG OutputBufferLength;
            ULONG InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct {
            PDEVICE_CAPABILITIES Capabilities;
        } DeviceCapabilities;
        struct {
            ULONG SystemContext;
            POWER_STATE_TYPE Type;
            POWER_STATE State;
            POWER_ACTION ShutdownType;
        } Power;
        // ProviderId holds the address of the device object the request is meant for. A driver
        // that finds another device there passes the IRP down.
        struct {
            ULONG_PTR ProviderId;
            PVOID DataPath;
            ULONG BufferSize;
            PVOID Buffer;
        } WMI;
        struct {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
    PDEVICE_OBJECT DeviceObject;
    PFILE_OBJECT FileObject;
    // A driver's routine is stored in the location of the next lower driver, together with its
    // Context and the INVOKE bits. Returning STATUS_MORE_PROCESSING_REQUIRED stops completion
    // there and leaves the IRP with that driver.
    PIO_COMPLETION_ROUTINE CompletionRoutine;
    PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct MDL;
using PMDL = MDL*;

// IRP::Cancel is set by IoCancelIrp under the cancel lock and read by drivers without it;
// loads and stores go through atomic_ref so the lock-free reads stay sound.
struct IrpCancelFlag {
    BOOLEAN value;
    // atomic_ref needs a non-const object, hence the cast; the flag is only loaded, not changed.
    // The default sequentially consistent order applies here and in the store below.
    operator BOOLEAN() const {
        return std::atomic_ref<BOOLEAN>(const_cast<BOOLEAN&>(value)).load();
    }
    // Lets driver code write a plain BOOLEAN to Irp->Cancel and still get an atomic store.
    IrpCancelFlag& operator=(BOOLEAN v) {
        std::atomic_ref<BOOLEAN>(value).store(v);
        return *this;
    }
};

// sizeof(IRP) does not cover a usable request: the allocation also needs StackCount stack
// locations behind the structure.
struct IRP {
    CSHORT Type;
    USHORT Size;
    PMDL MdlAddress;
    ULONG Flags;
    union {
        IRP* MasterIrp;
        LONG IrpCount;
        PVOID SystemBuffer;
    } AssociatedIrp;
    IO_STATUS_BLOCK IoStatus;
    KPROCESSOR_MODE RequestorMode;
    // During completion this takes over SL_PENDING_RETURNED from the lower location. A completion
    // routine that lets completion continue marks its own location pending when this is set.
    BOOLEAN PendingReturned;
    CCHAR StackCount;
    // Counts down as the IRP travels to lower drivers, and CurrentStackLocation moves with it.
    // Changing one without the other makes a driver read another layer's parameters.
    CCHAR CurrentLocation;
    IrpCancelFlag Cancel;
    KIRQL CancelIrql;
    // Exchange it atomically with null before completing a cancellable IRP. Whoever gets the
    // non-null pointer owns the completion, which keeps a racing cancel from completing the
    // request a second time.
    PDRIVER_CANCEL CancelRoutine;
    PVOID UserBuffer;
    PIO_STATUS_BLOCK UserIosb;
    PKEVENT UserEvent;
    struct {
        struct {
            // Scratch space for the driver that currently owns the IRP; do not expect the contents
            // to survive passing it on.
            PVOID DriverContext[4];
            PVOID Thread;
            PIO_STACK_LOCATION CurrentStackLocation;
            PFILE_OBJECT OriginalFileObject;
        } Overlay;
    } Tail;
    PVOID KevRequest; // the I/O manager's own record of a request it built
    // IO_STACK_LOCATION[StackCount] follow.
};

struct FILE_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;
    // Free for the driver's state of this one open, which later requests find again through the
    // stack location's FileObject.
    PVOID FsContext;
    PVOID FsContext2;
    UNICODE_STRING FileName;
    ULONG Flags;
};

struct DEVICE_OBJECT {
    CSHORT Type;
    USHORT Size;
    LONG ReferenceCount;
    PDRIVER_OBJECT DriverObject;
    // Links the devices of one driver, starting at DRIVER_OBJECT::DeviceObject. AttachedDevice
    // instead leads to the next device above in the same stack, often of another driver.
    PDEVICE_OBJECT NextDevice;
    PDEVICE_OBJECT AttachedDevice;
    PIRP CurrentIrp;
    ULONG Flags;
    ULONG Characteristics;
    PVOID DeviceExtension;
    ULONG DeviceType;
    // The number of stack locations an IRP sent to this device needs: one more than the device
    // below. Over a bus device of 1, the attached function device has 2.
    CCHAR StackSize;
    ULONG AlignmentRequirement;
    PVOID KevNode; // the model's record of the device object
};

struct DRIVER_EXTENSION {
    PDRIVER_OBJECT DriverObject;
    PDRIVER_ADD_DEVICE AddDevice;
    ULONG Count;
    UNICODE_STRING ServiceKeyName;
};

struct DRIVER_OBJECT {
    CSHORT Type;
    CSHORT Size;
    PDEVICE_OBJECT DeviceObject;
    ULONG Flags;
    PVOID DriverStart;
    ULONG DriverSize;
    DRIVER_EXTENSION* DriverExtension;
    UNICODE_STRING DriverName;
    PDRIVER_INITIALIZE DriverInit;
    PDRIVER_UNLOAD DriverUnload;
    PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
    PVOID KevImage; // the model's record of the loaded image
};

// Every acquisition counted in IoCount needs its release, or the final release-and-wait on removal
// does not return. Once Removed is set new acquisitions fail, so the device extension can go away
// after the wait.
struct IO_REMOVE_LOCK {
    struct {
        BOOLEAN Removed;
        BOOLEAN Reserved[3];
        LONG IoCount;
        KEVENT RemoveEvent;
    } Common;
    ULONG Tag;
};
using PIO_REMOVE_LOCK = IO_REMOVE_LOCK*;

struct IO_WORKITEM;
using PIO_WORKITEM = IO_WORKITEM*;
using PIO_WORKITEM_ROUTINE = void (*)(PDEVICE_OBJECT DeviceObject, PVOID Context);
enum WORK_QUEUE_TYPE { CriticalWorkQueue = 0, DelayedWorkQueue = 1, HyperCriticalWorkQueue = 2 };

using PREQUEST_POWER_COMPLETE = void (*)(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction,
                                         POWER_STATE PowerState, PVOID Context,
                                         PIO_STATUS_BLOCK IoStatus);

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;
struct CLIENT_ID {
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
};
using PCLIENT_ID = CLIENT_ID*;
using POBJECT_TYPE = PVOID;

// ---- registry -------------------------------------------------------------------------

#define RTL_REGISTRY_ABSOLUTE 0
#define RTL_REGISTRY_SERVICES 1
#define RTL_REGISTRY_CONTROL 2
#define RTL_REGISTRY_WINDOWS_NT 3
#define RTL_REGISTRY_DEVICEMAP 4
#define RTL_REGISTRY_USER 5
// A flag in the top bit that is combined with one of the roots above, so mask it off before
// comparing: 0x80000001 is the services root with the key optional.
#define RTL_REGISTRY_OPTIONAL 0x80000000

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation = 0,
    KeyValueFullInformation = 1,
    KeyValuePartialInformation = 2
};
// Variable in size: the name runs on from Name[1] and the data starts DataOffset bytes from the
// start of the structure. NameLength is in bytes and no terminator is promised; "PortName" gives
// 16.
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};
using PKEY_VALUE_FULL_INFORMATION = KEY_VALUE_FULL_INFORMATION*;

// ---- WMI library ----------------------------------------------------------------------

#define WMIREG_ACTION_REGISTER 1
#define WMIREG_ACTION_DEREGISTER 2
// Instance names come from the physical device object, so the QueryWmiRegInfo callback has to
// return it through its Pdo parameter.
#define WMIREG_FLAG_INSTANCE_PDO 0x00000020

// Tells the dispatch routine what is left to do: nothing for IrpProcessed, complete the IRP for
// IrpNotCompleted, pass it down for IrpNotWmi and IrpForward.
enum SYSCTL_IRP_DISPOSITION { IrpProcessed, IrpNotCompleted, IrpNotWmi, IrpForward };
using PSYSCTL_IRP_DISPOSITION = SYSCTL_IRP_DISPOSITION*;

struct WMIGUIDREGINFO {
    LPCGUID Guid;
    ULONG InstanceCount;
    ULONG Flags;
};
using PWMIGUIDREGINFO = WMIGUIDREGINFO*;

using PWMI_QUERY_REGINFO = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PULONG RegFlags,
                                        PUNICODE_STRING InstanceName, PUNICODE_STRING* RegistryPath,
                                        PUNICODE_STRING MofResourceName, PDEVICE_OBJECT* Pdo);
using PWMI_QUERY_DATABLOCK = NTSTATUS (*)(PDEVICE_OBJECT DeviceObject, PIRP Irp, ULONG GuidIndex,
                                          ULONG InstanceIndex, ULONG InstanceCount,
                                          PULONG InstanceLengthArray, ULONG BufferAvail,
                                          PUCHAR Buffer);
using PWMI_SET_DATABLOCK = NTSTATUS (*)(PDEVICE_OBJECT, PIRP, ULONG, ULONG, ULONG, PUCHAR);
using PWMI_SET_DATAITEM = NTSTATUS (*)(PDEVICE_OBJECT, PIRP, ULONG, ULONG, ULONG, ULONG, PUCHAR);
using PWMI_EXECUTE_METHOD = NTSTATUS (*)(PDEVICE_OBJECT, PIRP, ULONG, ULONG, ULONG, ULONG, ULONG,
                                         PUCHAR);
using PWMI_FUNCTION_CONTROL = NTSTATUS (*)(PDEVICE_OBJECT, PIRP, ULONG, int, BOOLEAN);

// The GuidIndex handed to the callbacks is a position in GuidList, so the order of the list must
// agree with the driver's own index constants. The set, method and control callbacks may be null
// if not supported.
struct WMILIB_CONTEXT {
    ULONG GuidCount;
    PWMIGUIDREGINFO GuidList;
    PWMI_QUERY_REGINFO QueryWmiRegInfo;
    PWMI_QUERY_DATABLOCK QueryWmiDataBlock;
    PWMI_SET_DATABLOCK SetWmiDataBlock;
    PWMI_SET_DATAITEM SetWmiDataItem;
    PWMI_EXECUTE_METHOD ExecuteWmiMethod;
    PWMI_FUNCTION_CONTROL WmiFunctionControl;
};
using PWMILIB_CONTEXT = WMILIB_CONTEXT*;

// Pool tags are four characters read in memory order; 'md01' in source is written as
// KEV_TAG('m','d','0','1').
constexpr ULONG KEV_TAG(char a, char b, char c, char d) {
    // Each char goes through UCHAR first, or a negative one would sign-extend over the higher
    // bytes. 'm','d','0','1' gives 0x3130646D, which lies in little-endian memory as 6D 64 30 31.
    return static_cast<ULONG>(static_cast<UCHAR>(a)) |
           (static_cast<ULONG>(static_cast<UCHAR>(b)) << 8) |
           (static_cast<ULONG>(static_cast<UCHAR>(c)) << 16) |
           (static_cast<ULONG>(static_cast<UCHAR>(d)) << 24);
}

// USB modem serial-port driver: per-device context and the routines shared by its parts.
// One source, two variants: KYT_VARIANT_MODEM (kyt_mdm) or KYT_VARIANT_PORT (kyt_prt).
#pragma once

#include "plat/ddk/api.h"

#if !defined(KYT_VARIANT_MODEM) && !defined(KYT_VARIANT_PORT)
#error "build with KYT_VARIANT_MODEM or KYT_VARIANT_PORT"
#endif

// ---- variant table ----------------------------------------------------------------------

#ifdef KYT_VARIANT_MODEM
#define KYT_DEVICE_PREFIX u"\\Device\\KYT_MowiUXP1_DS_"
#define KYT_REMOVE_LOCK_TAG KEV_TAG('S', 's', 'm', '2')
#define KYT_REGPATH_TAG KEV_TAG('M', '2', 'k', ' ')
#define IOCTL_USBMODEM_NOTIFY_REMOVAL 0x00222000
#define KYT_SENDS_CLASS_REQUESTS 1
#define KYT_CONNECT_FILTER 1
#else
#define KYT_DEVICE_PREFIX u"\\Device\\KYT_MowiUXP1_DM_"
#define KYT_REMOVE_LOCK_TAG KEV_TAG('S', 's', 'p', '2')
#define KYT_REGPATH_TAG KEV_TAG('P', '2', 'k', ' ')
#define IOCTL_USBMODEM_NOTIFY_REMOVAL 0x00222004
#define KYT_SENDS_CLASS_REQUESTS 0
#define KYT_CONNECT_FILTER 0
#endif

// Pool tags by allocation.
#define TAG_RESET_URB KEV_TAG('m', 'd', '0', '1')
#define TAG_BULKIN_BUFFER KEV_TAG('m', 'd', '0', '2')
#define TAG_INT_BUFFER KEV_TAG('m', 'd', '0', '3')
#define TAG_INT_URB KEV_TAG('m', 'd', '0', '4')
#define TAG_BULKIN_URB KEV_TAG('m', 'd', '0', '5')
#define TAG_READ_TIMER KEV_TAG('m', 'd', '0', '6')
#define TAG_READ_DPC KEV_TAG('m', 'd', '0', '7')
#define TAG_WRITE_TIMER KEV_TAG('m', 'd', '0', '8')
#define TAG_WRITE_DPC KEV_TAG('m', 'd', '0', '9')
#define TAG_SERIALCOMM_PATH KEV_TAG('m', 'd', '1', '2')
#define TAG_DEVDESC_URB KEV_TAG('m', 'd', '1', '3')
#define TAG_DEVDESC KEV_TAG('m', 'd', '1', '4')
#define TAG_CFGDESC_URB KEV_TAG('m', 'd', '1', '5')
#define TAG_CFGDESC_FIRST KEV_TAG('m', 'd', '1', '6')
#define TAG_CFGDESC_FULL KEV_TAG('m', 'd', '1', '7')
#define TAG_CFGDESC_COPY KEV_TAG('m', 'd', '1', '8')
#define TAG_IFACE_LIST KEV_TAG('m', 'd', '1', '9')
#define TAG_HANDFLOW KEV_TAG('m', 'd', '2', '0')
#define TAG_LINECODING_URB KEV_TAG('m', 'd', '2', '4')
#define TAG_CTRLLINE_URB KEV_TAG('m', 'd', '2', '6')
#define TAG_BULKOUT_URB KEV_TAG('m', 'd', '2', '8')
#define TAG_RING KEV_TAG('m', 'd', '2', '9')
#define TAG_QUEUE_NODE KEV_TAG('m', 'd', '3', '0')
#define TAG_POWERUP_CTX KEV_TAG('m', 'd', '3', '1')

// ---- receive ring and request queues -------------------------------------------------------

#define RING_SLOTS 0x40001UL
#define RING_CAPACITY 0x40000UL
#define RING_THRESHOLD 0x3EC00UL

struct RING_BUFFER {
    ULONG Spare;
    ULONG ReadIndex;
    ULONG WriteIndex;
    KSPIN_LOCK Lock;
    UCHAR Data[RING_SLOTS];
};
using PRING_BUFFER = RING_BUFFER*;

#define QUEUE_NODE_CANCELLING 0x1 // a canceller holds the request
#define QUEUE_NODE_DEFERRED 0x2   // it completed meanwhile; the canceller finishes it

struct IRP_QUEUE_NODE {
    LIST_ENTRY Link;
    PIRP Irp;
    ULONG Flags;
};
using PIRP_QUEUE_NODE = IRP_QUEUE_NODE*;

struct IRP_QUEUE {
    LIST_ENTRY Head;
    KSPIN_LOCK Lock;
};
using PIRP_QUEUE = IRP_QUEUE*;

PRING_BUFFER RingAlloc();
void RingFree(PRING_BUFFER ring);
ULONG RingCount(PRING_BUFFER ring);
ULONG RingWrite(PRING_BUFFER ring, const UCHAR* source, ULONG length);
ULONG RingRead(PRING_BUFFER ring, UCHAR* destination, ULONG length);
void RingReset(PRING_BUFFER ring);

void QueueInit(PIRP_QUEUE queue);
BOOLEAN QueuePushTail(PIRP_QUEUE queue, PIRP irp);
PIRP_QUEUE_NODE QueuePopHead(PIRP_QUEUE queue);
PIRP_QUEUE_NODE QueuePeekHead(PIRP_QUEUE queue);
BOOLEAN QueueIsEmpty(PIRP_QUEUE queue);
BOOLEAN QueueRemoveIrp(PIRP_QUEUE queue, PIRP irp);
// Unlinks the node of irp and hands it to the caller (null when absent); same rotation.
PIRP_QUEUE_NODE QueueTakeIrp(PIRP_QUEUE queue, PIRP irp);

// ---- pipe table -------------------------------------------------------------------------------

struct PIPE_ENTRY {
    UCHAR PipeIndex;
    USBD_PIPE_INFORMATION Info;
};
using PPIPE_ENTRY = PIPE_ENTRY*;

#pragma pack(push, 1)
struct LINE_CODING {
    ULONG dwDTERate;
    UCHAR bCharFormat;
    UCHAR bParityType;
    UCHAR bDataBits;
};
#pragma pack(pop)
static_assert(sizeof(LINE_CODING) == 7);

// ---- device extension ---------------------------------------------------------------------

struct DEVICE_EXTENSION {
    BOOLEAN FilterConnect;                    // 1
    PUSB_CONFIGURATION_DESCRIPTOR ConfigDesc; // 2
    LONG OpenFlag;                            // 3
    ULONG Instance;                           // 4
    PIRP CurrentRead;                         // 5
    UCHAR InterfaceNumber;                    // 6
    DEVICE_CAPABILITIES Capabilities;         // 7
    UNICODE_STRING InterfaceLink;             // 8
    PUSB_DEVICE_DESCRIPTOR DeviceDesc;        // 9
    PVOID UsbdDeviceHandle;                   // 10
    PDEVICE_OBJECT DeviceObject;              // 11
    DEVICE_POWER_STATE DevicePower;           // 12
    WCHAR DosName[100];                       // 13
    LONG TimerCount;                          // 14
    KEVENT TimersIdle;                        // 15
    ULONG BaudRate;                           // 16
    KEVENT BulkInStopped;                     // 17
    KEVENT IntStopped;                        //
    KEVENT IntStopRequest;                    //
    KEVENT BulkInStopRequest;                 //
    KEVENT WorkerStop;                        //
    PUCHAR IntBuffer;                         // 18
    PURB IntUrb;                              //
    KEVENT ClassEvent;                        // 19
    PURB ClassUrb;                            //
    ULONG ModemStatus;                        // 20
    ULONG ControlLines;                       // 21
    PRING_BUFFER Ring;                        // 22
    PDEVICE_OBJECT Pdo;                       // 23
    PVOID WorkerThread;                       // 24
    PIPE_ENTRY Pipes[3][2];                   // 25
    PIRP HeldSystemPowerIrp;                  // 26
    PKTIMER ReadTimer;                        // 27
    PKDPC ReadDpc;                            //
    PIO_WORKITEM BulkInRestartItem;           // 28
    SERIAL_HANDFLOW* HandFlow;                // 29
    PKTIMER WriteTimer;                       // 30
    PKDPC WriteDpc;                           //
    PUCHAR BulkInBuffer;                      // 31
    PIRP BulkInIrp;                           // 32
    PIRP IntIrp;                              //
    KMUTEX ReaderMutex;                       // starts and stops of the readers
    IRP_QUEUE ReadQueue;                      // 33
    LARGE_INTEGER ReadTimeout;                // 34
    PURB BulkInUrb;                           // 35
    LONG Removed;                             // 36 (set by PnP, read by every dispatch)
    IO_REMOVE_LOCK RemoveLock;                // 37
    PIRP HeldRemovalIrp;                      // 38
    KMUTEX ClassMutex;                        // 39
    SERIAL_LINE_CONTROL LineControl;          // 40
    SERIAL_CHARS Chars;                       // 41
    UCHAR EventCharSeen;                      // 42
    KSPIN_LOCK DeviceLock;                    // 43
    PDEVICE_OBJECT LowerDevice;               // 44
    SERIALPERF_STATS Stats;                   // 45
    SERIAL_TIMEOUTS Timeouts;                 // 46
    ULONG LastSystemPower;                    // 47
    LONG OpenCount;                           // 48
    LONG OpenInProgress;                      //
    UCHAR HasInterruptPipe;                   // 49
    IRP_QUEUE WaitQueue;                      // 50
    ULONG WaitMask;                           // 51
    IRP_QUEUE WriteQueue;                     // 52
    LARGE_INTEGER WriteTimeout;               // 53
    WMILIB_CONTEXT WmiLib;                    // 54
};
using PDEVICE_EXTENSION = DEVICE_EXTENSION*;

inline PDEVICE_EXTENSION Ext(PDEVICE_OBJECT dev) {
    return static_cast<PDEVICE_EXTENSION>(dev->DeviceExtension);
}

// The control-line bits are changed by requests and by a surprise removal on the PnP
// thread; every access goes through the device lock.
inline ULONG ControlLinesNow(PDEVICE_EXTENSION ext) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->DeviceLock, &irql);
    ULONG v = ext->ControlLines;
    KeReleaseSpinLock(&ext->DeviceLock, irql);
    return v;
}
inline void ChangeControlLines(PDEVICE_EXTENSION ext, ULONG set, ULONG clear) {
    KIRQL irql;
    KeAcquireSpinLock(&ext->DeviceLock, &irql);
    ext->ControlLines = (ext->ControlLines & ~clear) | set;
    KeReleaseSpinLock(&ext->DeviceLock, irql);
}
inline void StoreControlLines(PDEVICE_EXTENSION ext, ULONG v) {
    ChangeControlLines(ext, v, ~ULONG(0));
}

// The removed flag is set on the PnP thread while requests run on others.
inline bool IsRemoved(PDEVICE_EXTENSION ext) {
    return InterlockedCompareExchange(&ext->Removed, 0, 0) != 0;
}
inline void SetRemoved(PDEVICE_EXTENSION ext, LONG removed) {
    InterlockedExchange(&ext->Removed, removed);
}

extern UNICODE_STRING g_RegistryPath;

// ---- routines by part -------------------------------------------------------------------------

// set-up and plug and play
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
NTSTATUS DispatchPnp(PDEVICE_OBJECT dev, PIRP irp);
void DriverUnload(PDRIVER_OBJECT driver);
NTSTATUS ForwardAndWait(PDEVICE_EXTENSION ext, PIRP irp);

// USB configuration, pipes and class requests
NTSTATUS GetDeviceDescriptor(PDEVICE_EXTENSION ext);
NTSTATUS GetConfigDescriptor(PDEVICE_EXTENSION ext);
NTSTATUS SelectConfiguration(PDEVICE_EXTENSION ext, PUSB_CONFIGURATION_DESCRIPTOR cfg);
PPIPE_ENTRY FindPipe(PDEVICE_EXTENSION ext, USBD_PIPE_TYPE type, BOOLEAN in);
NTSTATUS SubmitUrbSync(PDEVICE_EXTENSION ext, PURB urb);
void ResetPipe(PDEVICE_EXTENSION ext, PPIPE_ENTRY pipe);
NTSTATUS SetLineCoding(PDEVICE_EXTENSION ext);
NTSTATUS SetControlLineState(PIRP irp, PDEVICE_EXTENSION ext);

// USB readers, modem status, bulk out
void StartReaders(PDEVICE_EXTENSION ext);
void StopReaders(PDEVICE_EXTENSION ext);
NTSTATUS SubmitBulkIn(PDEVICE_EXTENSION ext);
NTSTATUS SubmitInterrupt(PDEVICE_EXTENSION ext);
void UpdateModemStatus(PDEVICE_EXTENSION ext, ULONG lines);
BOOLEAN IsFatalUsbError(DEVICE_POWER_STATE power, USBD_STATUS usbd, NTSTATUS status);
NTSTATUS SendBulkOut(PDEVICE_EXTENSION ext, PIRP irp, PVOID data, ULONG length);
void NoteConnectFilter(PDEVICE_EXTENSION ext, const UCHAR* data, ULONG length);

// open, close, read, write
NTSTATUS DispatchCreate(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchCleanup(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchRead(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchWrite(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS WriteComplete(PDEVICE_OBJECT dev, PIRP irp, PVOID context);
void ReadTimeoutDpc(PKDPC dpc, PVOID context, PVOID a1, PVOID a2);
void WriteTimeoutDpc(PKDPC dpc, PVOID context, PVOID a1, PVOID a2);
void CompleteCurrentRead(PDEVICE_EXTENSION ext);
void ArmTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc, LARGE_INTEGER due);
void CancelTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc);
void TimerDone(PDEVICE_EXTENSION ext);
void CancelHeadWrite(PDEVICE_EXTENSION ext);
void PurgeReads(PDEVICE_EXTENSION ext, BOOLEAN currentSucceeds);
void QuiesceOpenPort(PDEVICE_EXTENSION ext, PIRP irp);

// serial control requests
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT dev, PIRP irp);
void CheckWaitEvents(PDEVICE_EXTENSION ext);
void CheckWaitAfterWrite(PDEVICE_EXTENSION ext);
NTSTATUS StartWorkerThread(PDEVICE_EXTENSION ext);
void StopWorkerThread(PDEVICE_EXTENSION ext);
void CancelQueuedWaits(PDEVICE_EXTENSION ext);
void CompleteHeldRemoval(PDEVICE_EXTENSION ext);

// power and WMI
NTSTATUS DispatchPower(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchSystemControl(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS RegisterWmi(PDEVICE_OBJECT dev);

// Completes irp with status and information.
inline NTSTATUS CompleteIrp(PIRP irp, NTSTATUS status, ULONG_PTR info = 0) {
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = info;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

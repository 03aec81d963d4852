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

// One per modem: everything the driver knows of the device and its open port.
struct DEVICE_EXTENSION {
    BOOLEAN FilterConnect;                    // drop "CONNECT" chunks after ATS7=1 (modem image)
    PUSB_CONFIGURATION_DESCRIPTOR ConfigDesc; // the device's whole configuration descriptor
    LONG OpenFlag;                            // 1 while the port is open
    ULONG Instance;                           // number of this device, for its port name
    PIRP CurrentRead;                         // the read being filled from the ring
    UCHAR InterfaceNumber;                    // first interface: target of class requests
    DEVICE_CAPABILITIES Capabilities;         // from the bus: power states per system state
    UNICODE_STRING InterfaceLink;             // the COM-port device interface
    PUSB_DEVICE_DESCRIPTOR DeviceDesc;        // the device descriptor as read at start
    PVOID UsbdDeviceHandle;                   // the bus's handle of the device, for URBs
    PDEVICE_OBJECT DeviceObject;              // our own device object
    DEVICE_POWER_STATE DevicePower;           // current device power state
    WCHAR DosName[100];                       // the "\DosDevices\COMn" link; empty when none
    LONG TimerCount;                          // armed read and write timers
    KEVENT TimersIdle;                        // set while no timer is armed
    ULONG BaudRate;                           // last rate the host set
    // Reader stops: each reader sets its Stopped event when it has let go of its request;
    // a Stop request asks it to.
    KEVENT BulkInStopped;
    KEVENT IntStopped;
    KEVENT IntStopRequest;
    KEVENT BulkInStopRequest;
    KEVENT WorkerStop;               // ends the wait-event worker thread
    PUCHAR IntBuffer;                // the interrupt reader's buffer (16 bytes)
    PURB IntUrb;                     // the interrupt reader's request block
    KEVENT ClassEvent;               // set when a control-line request completes
    PURB ClassUrb;                   // the control-line request in flight
    ULONG ModemStatus;               // modem status bits (SERIAL_MSR_*)
    ULONG ControlLines;              // DTR and RTS as the host set them
    PRING_BUFFER Ring;               // received bytes waiting for reads
    PDEVICE_OBJECT Pdo;              // the bus's device object for this modem
    PVOID WorkerThread;              // the thread that checks wait events every ms
    PIPE_ENTRY Pipes[3][2];          // pipes per interface, from the configuration
    PIRP HeldSystemPowerIrp;         // a system power request held for its device one
    PKTIMER ReadTimer;               // read time-out
    PKDPC ReadDpc;                   //   and its DPC
    PIO_WORKITEM BulkInRestartItem;  // restarts the bulk reader once the ring drains
    SERIAL_HANDFLOW* HandFlow;       // flow control as the host set it (while open)
    PKTIMER WriteTimer;              // write time-out
    PKDPC WriteDpc;                  //   and its DPC
    PUCHAR BulkInBuffer;             // the bulk reader's buffer (4 KB)
    PIRP BulkInIrp;                  // the bulk reader's circulating request
    PIRP IntIrp;                     // the interrupt reader's circulating request
    KMUTEX ReaderMutex;              // starts and stops of the readers
    IRP_QUEUE ReadQueue;             // reads waiting for bytes
    LARGE_INTEGER ReadTimeout;       // due time of the current read
    PURB BulkInUrb;                  // the bulk reader's request block
    LONG Removed;                    // set by PnP, read by every dispatch
    IO_REMOVE_LOCK RemoveLock;       // keeps the device while requests run
    PIRP HeldRemovalIrp;             // the unplug notification request held
    KMUTEX ClassMutex;               // one control-line request at a time
    SERIAL_LINE_CONTROL LineControl; // word length, parity, stop bits
    SERIAL_CHARS Chars;              // special characters (EOF, event, XON, ...)
    UCHAR EventCharSeen;             // a special character arrived (EV_RXFLAG)
    KSPIN_LOCK DeviceLock;           // guards the port state above and below
    PDEVICE_OBJECT LowerDevice;      // where our requests go down the stack
    SERIALPERF_STATS Stats;          // byte and error counters
    SERIAL_TIMEOUTS Timeouts;        // read and write time-outs as the host set them
    ULONG LastSystemPower;           // last system power state asked for
    LONG OpenCount;                  // opens in progress or done
    LONG OpenInProgress;             // opens not finished yet
    UCHAR HasInterruptPipe;          // the configuration has an interrupt IN pipe
    IRP_QUEUE WaitQueue;             // wait-on-mask requests held
    ULONG WaitMask;                  // events the host waits for (SERIAL_EV_*)
    IRP_QUEUE WriteQueue;            // writes waiting for the bulk OUT pipe
    LARGE_INTEGER WriteTimeout;      // due time of the current write
    WMILIB_CONTEXT WmiLib;           // the WMI library's registration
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

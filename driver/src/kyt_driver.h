// USB modem serial-port driver: per-device context and the routines shared by its parts.
// One source, two variants: KYT_VARIANT_MODEM (kyt_mdm) or KYT_VARIANT_PORT (kyt_prt).
#pragma once

#include "plat/ddk/api.h"
#include "plat/modem_requests.h"

#if !defined(KYT_VARIANT_MODEM) && !defined(KYT_VARIANT_PORT)
#error "build with KYT_VARIANT_MODEM or KYT_VARIANT_PORT"
#endif

// ---- variant table ----------------------------------------------------------------------

#ifdef KYT_VARIANT_MODEM
#define KYT_DEVICE_PREFIX u"\\Device\\KYT_MowiUXP1_DS_"
#define KYT_REMOVE_LOCK_TAG KEV_TAG('S', 's', 'm', '2')
#define KYT_REGPATH_TAG KEV_TAG('M', '2', 'k', ' ')
#define IOCTL_USBMODEM_NOTIFY_REMOVAL plat::kIoctlModemRemoval
#define KYT_SENDS_CLASS_REQUESTS 1
#define KYT_CONNECT_FILTER 1
#else
#define KYT_DEVICE_PREFIX u"\\Device\\KYT_MowiUXP1_DM_"
#define KYT_REMOVE_LOCK_TAG KEV_TAG('S', 's', 'p', '2')
#define KYT_REGPATH_TAG KEV_TAG('P', '2', 'k', ' ')
#define IOCTL_USBMODEM_NOTIFY_REMOVAL plat::kIoctlPortRemoval
#define KYT_SENDS_CLASS_REQUESTS 0
#define KYT_CONNECT_FILTER 0
#endif

// ---- named values --------------------------------------------------------------------------

// Modem status bits a wait-on-mask looks at: the three line changes and CTS.
#define KYT_WAIT_STATUS_BITS (SERIAL_MSR_DCTS | SERIAL_MSR_DDSR | SERIAL_MSR_DDCD | SERIAL_MSR_CTS)
// Flow-control bits the port does not know; a handflow setting with any of them is refused.
#define KYT_HANDSHAKE_UNKNOWN_BITS                                                                 \
    (~ULONG(SERIAL_DTR_MASK | SERIAL_CTS_HANDSHAKE | SERIAL_DSR_HANDSHAKE | SERIAL_DCD_HANDSHAKE | \
            SERIAL_DSR_SENSITIVITY | SERIAL_ERROR_ABORT))
#define KYT_FLOWREPLACE_UNKNOWN_BITS                                                               \
    (~ULONG(SERIAL_AUTO_TRANSMIT | SERIAL_AUTO_RECEIVE | SERIAL_ERROR_CHAR |                       \
            SERIAL_NULL_STRIPPING | SERIAL_BREAK_CHAR | SERIAL_RTS_MASK | SERIAL_XOFF_CONTINUE))
// Private requests of the family's other drivers that the port variant answers as not
// supported: serial-port function 0xFA0 and unknown-device function 0xD05.
#define IOCTL_KYT_REFUSED_SERIAL                                                                   \
    CTL_CODE(FILE_DEVICE_SERIAL_PORT, 0xFA0, METHOD_BUFFERED, FILE_ANY_ACCESS)
#define IOCTL_KYT_REFUSED_UNKNOWN                                                                  \
    CTL_CODE(FILE_DEVICE_UNKNOWN, 0xD05, METHOD_BUFFERED, FILE_ANY_ACCESS)
// A USBD status that ends a circulating reader, as a removal does.
#define KYT_USBD_STATUS_READER_ENDS static_cast<USBD_STATUS>(0x00010000)
// Request type of a class request to the interface, host to device.
#define KYT_CLASS_INTERFACE_OUT 0x21
// Request type of a class notification from the interface, device to host.
#define KYT_CLASS_INTERFACE_IN 0xA1
// A SERIAL_STATE notification: 8-byte header, then the 2-byte state.
#define KYT_SERIAL_STATE_LENGTH 10
#define KYT_SERIAL_STATE_RX_CARRIER 0x01 // reported as DCD
#define KYT_SERIAL_STATE_TX_CARRIER 0x02 // reported as DSR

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
    KSPIN_LOCK Lock; // the indexes; taken after the device lock, never before it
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
    KSPIN_LOCK Lock; // the list; taken after the device lock, never before it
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
    KMUTEX OpenRemoveMutex;          // an open and a removal run one at a time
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
    KSPIN_LOCK DeviceLock;           // guards the port state; taken before the ring's lock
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

// Holds a spin lock for its scope. Release() lets it go early (to complete a request or
// call down the stack outside it); Acquire() takes it again. A guard still holding the lock
// releases it when it goes, at the level it was taken from.
class SpinLockGuard {
public:
    explicit SpinLockGuard(PKSPIN_LOCK lock) : lock_(lock) { Acquire(); }
    ~SpinLockGuard() {
        if (held_) Release();
    }
    SpinLockGuard(const SpinLockGuard&) = delete;
    SpinLockGuard& operator=(const SpinLockGuard&) = delete;
    void Acquire() {
        KeAcquireSpinLock(lock_, &irql_);
        held_ = true;
    }
    void Release() {
        held_ = false;
        KeReleaseSpinLock(lock_, irql_);
    }

private:
    PKSPIN_LOCK lock_;
    KIRQL irql_ = PASSIVE_LEVEL;
    bool held_ = false;
};

inline PDEVICE_EXTENSION Ext(PDEVICE_OBJECT dev) {
    return static_cast<PDEVICE_EXTENSION>(dev->DeviceExtension);
}

// The control-line bits are changed by requests and by a surprise removal on the PnP
// thread; every access goes through the device lock.
inline ULONG ControlLinesNow(PDEVICE_EXTENSION ext) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    ULONG v = ext->ControlLines;
    return v;
}
inline void ChangeControlLines(PDEVICE_EXTENSION ext, ULONG set, ULONG clear) {
    SpinLockGuard deviceLock(&ext->DeviceLock);
    ext->ControlLines = (ext->ControlLines & ~clear) | set;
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
// Lock order: the device lock before a ring's or a queue's own lock; no spin lock is held
// while a request is completed or sent down the stack. "Passive" below: PASSIVE_LEVEL, no
// spin lock held, may wait. "Any": at or below DISPATCH_LEVEL, waits for nothing.

// set-up and plug and play (passive)
NTSTATUS AddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo);
NTSTATUS DispatchPnp(PDEVICE_OBJECT dev, PIRP irp);
void DriverUnload(PDRIVER_OBJECT driver);
// Sends irp down and waits for it to come back. Passive.
NTSTATUS ForwardAndWait(PDEVICE_EXTENSION ext, PIRP irp);

// USB configuration, pipes and class requests (passive: each waits for its URB)
NTSTATUS GetDeviceDescriptor(PDEVICE_EXTENSION ext);
NTSTATUS GetConfigDescriptor(PDEVICE_EXTENSION ext);
NTSTATUS SelectConfiguration(PDEVICE_EXTENSION ext, PUSB_CONFIGURATION_DESCRIPTOR cfg);
// Looks up the pipe table filled by SelectConfiguration. Any.
PPIPE_ENTRY FindPipe(PDEVICE_EXTENSION ext, USBD_PIPE_TYPE type, BOOLEAN in);
NTSTATUS SubmitUrbSync(PDEVICE_EXTENSION ext, PURB urb);
void ResetPipe(PDEVICE_EXTENSION ext, PPIPE_ENTRY pipe);
NTSTATUS SetLineCoding(PDEVICE_EXTENSION ext);
// Sends the control lines to the device; one at a time (class mutex). Passive.
NTSTATUS SetControlLineState(PIRP irp, PDEVICE_EXTENSION ext);

// USB readers, modem status, bulk out
// Start and stop both readers under the reader mutex. Passive.
void StartReaders(PDEVICE_EXTENSION ext);
void StopReaders(PDEVICE_EXTENSION ext);
// Send the circulating reader down again (also from its completion). Any; no lock held.
NTSTATUS SubmitBulkIn(PDEVICE_EXTENSION ext);
NTSTATUS SubmitInterrupt(PDEVICE_EXTENSION ext);
// Records line changes; takes the device lock. Any.
void UpdateModemStatus(PDEVICE_EXTENSION ext, ULONG lines);
// Pure. Any.
BOOLEAN IsFatalUsbError(DEVICE_POWER_STATE power, USBD_STATUS usbd, NTSTATUS status);
// Sends one write down the bulk OUT pipe; takes the device lock. Any; no lock held.
NTSTATUS SendBulkOut(PDEVICE_EXTENSION ext, PIRP irp, PVOID data, ULONG length);
// Watches written bytes for the dial command. Any.
void NoteConnectFilter(PDEVICE_EXTENSION ext, const UCHAR* data, ULONG length);
// True when data is a SERIAL_STATE notification; *lines gets the SERIAL_MSR_DCD and
// SERIAL_MSR_DSR bits it reports. Pure. Any.
BOOLEAN ParseSerialState(const UCHAR* data, ULONG length, ULONG* lines);

// open, close, read, write (dispatch routines: passive)
NTSTATUS DispatchCreate(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchCleanup(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchClose(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchRead(PDEVICE_OBJECT dev, PIRP irp);
NTSTATUS DispatchWrite(PDEVICE_OBJECT dev, PIRP irp);
// Completion of a bulk OUT write. Any; no lock held.
NTSTATUS WriteComplete(PDEVICE_OBJECT dev, PIRP irp, PVOID context);
// Time-out DPCs (DISPATCH_LEVEL); each takes the device lock.
void ReadTimeoutDpc(PKDPC dpc, PVOID context, PVOID a1, PVOID a2);
void WriteTimeoutDpc(PKDPC dpc, PVOID context, PVOID a1, PVOID a2);
// Completes the current read with what the ring holds; takes the device lock. Any.
void CompleteCurrentRead(PDEVICE_EXTENSION ext);
// Arm and cancel a time-out timer, keeping the timer count. Device lock held.
void ArmTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc, LARGE_INTEGER due);
void CancelTimer(PDEVICE_EXTENSION ext, PKTIMER timer, PKDPC dpc);
// A timer's DPC has run; takes the device lock. Any.
void TimerDone(PDEVICE_EXTENSION ext);
// Take down the head write or the reads; each takes the device lock. Any; no lock held.
void CancelHeadWrite(PDEVICE_EXTENSION ext);
void PurgeReads(PDEVICE_EXTENSION ext, BOOLEAN currentSucceeds);
// Ends everything queued on an open port for a removal. Passive.
void QuiesceOpenPort(PDEVICE_EXTENSION ext, PIRP irp);

// serial control requests
NTSTATUS DispatchDeviceControl(PDEVICE_OBJECT dev, PIRP irp);
// Complete a waiting wait-on-mask when its events happened; take the device lock (then the
// ring's). Any; no lock held.
void CheckWaitEvents(PDEVICE_EXTENSION ext);
void CheckWaitAfterWrite(PDEVICE_EXTENSION ext);
// The event worker thread, started at open and stopped (and waited for) at close. Passive.
NTSTATUS StartWorkerThread(PDEVICE_EXTENSION ext);
void StopWorkerThread(PDEVICE_EXTENSION ext);
// Complete the queued waits and the held unplug request; take the device lock. Any; no lock
// held.
void CancelQueuedWaits(PDEVICE_EXTENSION ext);
void CompleteHeldRemoval(PDEVICE_EXTENSION ext);

// power and WMI (passive)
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

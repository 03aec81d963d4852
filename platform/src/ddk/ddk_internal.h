// Shared internals of the driver model.
#pragma once

#include "plat/ddk.h"
#include "plat/devnotify.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

namespace plat::ddk::detail {

// One lock and condition for every dispatcher object: a signal wakes all waiters, which
// re-check their own object.
std::mutex& DispatcherLock();
std::condition_variable& DispatcherCv();

void Violation(const std::string& text);

// IRQL of the calling thread.
KIRQL CurrentIrql();
void SetIrql(KIRQL irql);
// Runs fn at DISPATCH_LEVEL on this thread.
template <class F> void AtDispatch(F&& fn) {
    KIRQL old = CurrentIrql();
    SetIrql(DISPATCH_LEVEL);
    fn();
    SetIrql(old);
}

// Relative milliseconds of a kernel due time or timeout (negative = relative, 100 ns
// units; rounded up so that nothing fires early). Positive (absolute) values are taken
// as relative to now.
DWORD DueToMs(LONGLONG due);

// Work queue (PASSIVE_LEVEL system worker threads) and the DPC queue.
void QueueWork(std::function<void()> fn);
void QueueDpcCall(std::function<void()> fn);
bool QueuesIdle();
// No removal runs on a thread of its own.
bool PnpIdle();

// A call into a driver's code (dispatch, completion or cancel routine) in flight on this
// thread. An image is unmapped only once no other thread is inside one: a routine that
// wakes the unload (an event set in a completion routine) still has its own return to run.
class DriverCallGuard {
public:
    DriverCallGuard();
    ~DriverCallGuard();
    DriverCallGuard(const DriverCallGuard&) = delete;
    DriverCallGuard& operator=(const DriverCallGuard&) = delete;
};
// Waits (bounded) until the only calls into drivers in flight are this thread's own.
void WaitDriverCallsDone();

// Pool.
PVOID PoolAllocate(PVOID image, POOL_TYPE type, SIZE_T size, ULONG tag);
std::string ImageName(PVOID image);

// Registry glue: HKLM sub-key paths, narrow strings.
bool RegReadString(const std::string& key, const std::string& name, std::string* out);
bool RegWriteString(const std::string& key, const std::string& name, const std::string& value);
bool RegDeleteValue(const std::string& key, const std::string& name);

// Result of a request the model sends and waits for.
struct SyncIrpResult {
    NTSTATUS status;
    ULONG_PTR information;
};

// Device objects.
struct DeviceRecord;
DeviceRecord* Record(PDEVICE_OBJECT dev);
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT dev);

// The device node of a PDO (for the registry key and the power manager).
class NodeImpl;
NodeImpl* NodeOfPdo(PDEVICE_OBJECT pdo);
std::string NodeInstanceId(PDEVICE_OBJECT pdo);
void NodeDeviceDeleted(PDEVICE_OBJECT dev);
void NodeFilesChanged(PDEVICE_OBJECT fdo);
// An open file keeps its device node alive (the returned reference) until it has closed.
std::shared_ptr<void> NodeFileOpened(PDEVICE_OBJECT dev);
void NodeFileClosed(PDEVICE_OBJECT dev);
SyncIrpResult SendSyncIrp(PDEVICE_OBJECT target,
                          const std::function<void(PIO_STACK_LOCATION)>& setup, NTSTATUS initial);
DEVICE_CAPABILITIES NodeCapabilities(NodeImpl* node);

// Images.
void ImageDeviceCreated(PDRIVER_OBJECT driver);
void ImageDeviceDeleted(PDRIVER_OBJECT driver);
// A deleted device object that is still referenced holds its image loaded until released.
void ImageDeviceHeld(PDRIVER_OBJECT driver);
void ImageDeviceReleased(PDRIVER_OBJECT driver);

// The bus driver's own driver object.
PDRIVER_OBJECT BusDriverObject();

// Device-change reports: queued while the model holds its locks, handed to the sink by
// FlushDeviceChanges. A ChangeScope around a model operation that takes locks (declared
// before them) delivers what the operation queued once the locks are gone.
constexpr UINT kDeviceArrival = 0x8000;        // DBT_DEVICEARRIVAL
constexpr UINT kDeviceRemoveComplete = 0x8004; // DBT_DEVICEREMOVECOMPLETE
constexpr DWORD kDevTypePort = 3;              // DBT_DEVTYP_PORT
constexpr DWORD kDevTypeInterface = 5;         // DBT_DEVTYP_DEVICEINTERFACE
void QueueDeviceChange(DeviceChange change);
void FlushDeviceChanges();
class ChangeScope {
public:
    ChangeScope();
    ~ChangeScope();
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
};
// "\??\X" as user mode writes it ("\\?\X").
std::string UserModeLink(const std::string& link);

// Helpers for wide text.
std::u16string FromUnicode(PCUNICODE_STRING s);
std::string Lower(std::string s);

} // namespace plat::ddk::detail

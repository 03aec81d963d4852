// Host side of the driver model: loading driver images for device nodes, the USB bus on
// which simulated devices are plugged, the plug-and-play and power managers' actions,
// pool accounting and the checks that tests read back.
#pragma once

#include "plat/ddk/types.h"
#include "plat/ddk/usb.h"
#include "plat/handles.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat::ddk {

// ---- pool -----------------------------------------------------------------------------

struct PoolBlock {
    const void* address;
    size_t size;
    ULONG tag;
    POOL_TYPE type;
    std::string image; // service name of the image that allocated it ("" = the model itself)
};
std::string TagText(ULONG tag);
// Blocks still allocated; image "" lists all of them.
std::vector<PoolBlock> OutstandingPool(const std::string& image = "");
// Makes allocations with the tag fail: the first `skip` succeed, the next `count` fail.
void FailPoolAllocations(ULONG tag, int skip = 0, int count = 1);
void ClearPoolFailures();

// Rule breaks the model saw (wait above PASSIVE_LEVEL, a request completed twice, a block
// freed twice, a spin lock released by another thread ...). Tests expect none.
std::vector<std::string> Violations();
void ClearViolations();

// ---- driver images ----------------------------------------------------------------------

struct UnloadReport {
    std::string service;
    std::vector<PoolBlock> leaks; // what the image still held when it unloaded
};
// Reports of every image unloaded so far (oldest first).
std::vector<UnloadReport> UnloadReports();
// Folder where images "<service>.so" are looked up; the default is the folder of the
// running program.
void SetDriverFolder(const std::string& folder);
bool IsDriverLoaded(const std::string& service);

// ---- USB bus ----------------------------------------------------------------------------

struct UsbSetupPacket {
    UCHAR bmRequestType;
    UCHAR bRequest;
    USHORT wValue;
    USHORT wIndex;
    USHORT wLength;
};

class UsbPort;

// A device on the bus, as the bus sees it. Called on bus threads.
class UsbFunction {
public:
    virtual ~UsbFunction() = default;
    virtual std::vector<UCHAR> DeviceDescriptor() = 0;
    virtual std::vector<UCHAR> ConfigurationDescriptor() = 0;
    // A class or vendor control transfer; data holds the OUT bytes or receives IN bytes.
    virtual USBD_STATUS Control(const UsbSetupPacket& setup, std::vector<UCHAR>& data) = 0;
    // Bytes of a bulk OUT transfer on endpoint ep.
    virtual USBD_STATUS BulkOut(UCHAR ep, const UCHAR* data, size_t len) = 0;
    // The host posted an IN transfer on ep (the device may answer through UsbPort::QueueIn).
    virtual void InRequested(UCHAR /*ep*/) {}
    virtual void Connected(UsbPort* /*port*/) {}
    virtual void Disconnected() {}
    // Pipe reset (CLEAR_FEATURE(ENDPOINT_HALT)) on ep.
    virtual void PipeReset(UCHAR /*ep*/) {}
};

// The bus end of one plugged device.
class UsbPort {
public:
    virtual ~UsbPort() = default;
    // Queues one chunk for ep: one IN transfer completes with at most one chunk (a chunk
    // longer than the transfer is split).
    virtual void QueueIn(UCHAR ep, std::vector<UCHAR> chunk) = 0;
    // The next IN transfer on ep fails with these statuses.
    virtual void QueueInError(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) = 0;
    // The next OUT transfer on ep fails.
    virtual void FailNextOut(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) = 0;
    // While held, OUT transfers stay pending until released (oldest first).
    virtual void HoldOut(bool hold) = 0;
    virtual size_t HeldOut() = 0;
    virtual void ReleaseOut(size_t count) = 0;
    // IN transfers waiting for data on ep.
    virtual size_t PendingIn(UCHAR ep) = 0;
    // The next select-configuration request fails with this USBD status.
    virtual void FailNextSelectConfiguration(USBD_STATUS usbd) = 0;
    virtual DEVICE_POWER_STATE PowerState() = 0;
    // Waits (briefly, on the real clock) until the bus has handed out every queued chunk.
    virtual bool WaitInDrained(UCHAR ep, int timeoutMs = 2000) = 0;
};

// ---- device nodes -----------------------------------------------------------------------

struct DeviceNodeConfig {
    std::string instanceId;   // e.g. "USB\\VID_4C3E&PID_070A\\6&1A2B3C4D&0&2"
    std::string service;      // function driver image, e.g. "kyt_mdm"
    std::string portName;     // written as PortName under Device Parameters ("" = as is)
    std::string hardwareId;   // "USB\\Vid_4C3E&Pid_070A&MI_00" ...
    bool deliverStart = true; // send START after AddDevice
    std::string imagePath;    // Linux path of the driver image ("" = "<service>.so" in the
                              // driver folder)
};

class DeviceNode {
public:
    virtual ~DeviceNode() = default;
    virtual const DeviceNodeConfig& Config() const = 0;
    // Result of AddDevice and of the last START.
    virtual NTSTATUS AddStatus() const = 0;
    virtual NTSTATUS StartStatus() const = 0;
    virtual PDEVICE_OBJECT Fdo() const = 0;
    virtual PDEVICE_OBJECT Pdo() const = 0;
    virtual UsbPort& Port() = 0;
    virtual bool Present() const = 0;
    virtual bool RemoveSent() const = 0;

    // Surprise removal: the device is gone; pending and new transfers fail, the stack gets
    // SURPRISE_REMOVAL at once and REMOVE once no handle of it is open.
    virtual void Unplug() = 0;
    // Unplug on a thread of the model (UnplugAll waits for it): for a device that vanishes
    // while the bus is inside one of its transfers.
    virtual void UnplugLater() = 0;
    // Orderly removal (uninstall, disable): QUERY_REMOVE, then REMOVE unless vetoed.
    virtual NTSTATUS Remove() = 0;
    // QUERY_STOP and STOP, then START again (resource rebalance).
    virtual NTSTATUS StopAndStart() = 0;
    virtual NTSTATUS Start() = 0;
    // A system power transition through the stack (S-IRP); waits until it completes.
    virtual NTSTATUS SetSystemPower(SYSTEM_POWER_STATE state) = 0;
    // Sends IRP_MJ_SYSTEM_CONTROL with the WMI minor to the stack; returns its status.
    virtual NTSTATUS WmiRequest(UCHAR minor, std::vector<UCHAR>* out = nullptr) = 0;
    // The device power state the bus device was last set to.
    virtual DEVICE_POWER_STATE PdoPowerState() const = 0;
    // The capabilities the bus reports (DeviceState[] maps system to device states).
    virtual DEVICE_CAPABILITIES& BusCapabilities() = 0;
};

// Plugs a device on the USB bus: creates its node and bus device object, loads the
// function driver, AddDevice, QUERY_CAPABILITIES, START.
std::shared_ptr<DeviceNode> PlugUsbDevice(std::shared_ptr<UsbFunction> device,
                                          const DeviceNodeConfig& config);
// Every node plugged since the machine root was set (present or not).
std::vector<std::shared_ptr<DeviceNode>> DeviceNodes();
// The next PoRequestPowerIrp fails (STATUS_INSUFFICIENT_RESOURCES).
void FailNextPowerRequest();
// Unplugs every present device and waits until their stacks are gone (tests' tear-down).
void UnplugAll();
// Threads of removals the model still holds: running, or ended and not yet let go.
size_t RemovalThreads();
// Of those, the ones whose work is not over yet.
size_t RemovalThreadsAtWork();

// ---- namespace, interfaces, WMI -------------------------------------------------------------

std::u16string Wide(const std::string& s);
std::string Narrow(const std::u16string& s);
bool DeviceNameExists(const std::string& name);
// Target of a symbolic link ("\\DosDevices\\COM7"), case-insensitive.
std::optional<std::string> SymbolicLinkTarget(const std::string& link);
struct DeviceInterfaceRecord {
    std::string link;
    GUID guid;
    bool enabled;
};
std::vector<DeviceInterfaceRecord> DeviceInterfaces();
struct WmiRegistration {
    PDEVICE_OBJECT device;
    bool registered;
};
bool WmiRegistered(PDEVICE_OBJECT device);

// Opens a device by its DOS name ("COM7") or device name, as CreateFileA("\\\\.\\COM7")
// does through the device namespace. On failure returns null and sets *err (Win32).
std::shared_ptr<DeviceFile> OpenDevice(const std::string& name, DWORD* err);
// Registers the driver model's DOS names with the device namespace (idempotent).
void RegisterDeviceProvider();

// Waits until the model's DPC queue and work queue are idle (used by tests for
// deterministic checks).
void DrainQueues();
// The model's DPC queue and work queue are idle, no removal runs and nothing moves on a
// USB bus.
bool QueuesAndBusesIdle();

} // namespace plat::ddk

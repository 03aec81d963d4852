// Internal records of the I/O manager.
#pragma once

#include "platform/src/ddk/ddk_internal.h"

#include <atomic>
#include <optional>

namespace plat::ddk::detail {

struct DeviceRecord {
    std::u16string name;
    PDEVICE_OBJECT lower = nullptr; // device this one is attached to
    PDEVICE_OBJECT pdo = nullptr;   // bottom of the stack
    std::atomic<int> refs{1};       // the device itself + files and work items on it
    std::atomic<bool> deleted{false};
    std::atomic<int> workItems{0};
    std::atomic<int> queuedWork{0};
    POWER_STATE devicePower{};
    NodeImpl* node = nullptr; // set on bus devices (PDOs)
};

// Owner of an IRP built by the model itself: run when the IRP completes past its last
// stack location; it frees the IRP.
struct RequestRecord {
    std::function<void(PIRP)> finish;
};

void InitDriverObject(PDRIVER_OBJECT drv);
bool IrpLive(PIRP irp);
PDEVICE_OBJECT FindDevice(const std::u16string& name);
// The top of the named device's stack with a reference taken (ReleaseDeviceRef gives it
// back); nullptr when no device has the name.
PDEVICE_OBJECT ReferenceDeviceTop(const std::u16string& name);
std::optional<std::u16string> LinkTarget(const std::u16string& link);
void AddDeviceRef(PDEVICE_OBJECT dev);
void ReleaseDeviceRef(PDEVICE_OBJECT dev);
PIRP NewRequestIrp(CCHAR stackSize, std::function<void(PIRP)> finish);
HANDLE InsertKernelHandle(const std::string& regKey);
bool KernelHandleKey(HANDLE h, std::string* key);

} // namespace plat::ddk::detail

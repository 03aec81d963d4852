// Host side of device installation: USB devices plugged into the machine's device tree,
// bound to drivers by the installed driver packages, and the modems that Linux's own USB
// serial drivers serve.
//
// A plugged USB device is one parent node (class of its package, e.g. "USB") and one child
// node per function (interface). The parent's function is the platform's composite bus:
// its children appear once a package for the parent is installed. A child whose hardware
// id an installed package names gets the package's service image loaded (through the
// driver model) after the class installer of its class ran; without a package it stays
// present with a problem code. Nodes stay in the tree, not present, after unplug.
#pragma once

#include "plat/ddk/host.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat::devinst {

struct UsbInterfaceFunction {
    UCHAR interfaceNumber;                      // the child's "MI_xx"
    std::shared_ptr<ddk::UsbFunction> function; // what the child's driver talks to
    // Called once the child's driver is loaded for it (the function may unplug its node).
    std::function<void(std::shared_ptr<ddk::DeviceNode>)> bound;
};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual std::string InstanceId() const = 0;
    virtual std::vector<std::string> ChildInstanceIds() const = 0;
    // The driver-model node of child i (null while no driver is bound).
    virtual std::shared_ptr<ddk::DeviceNode> ChildNode(size_t i) const = 0;
    virtual bool Present() const = 0;
    // Surprise removal of the device and all its children.
    virtual void Unplug() = 0;
};

// Plugs a device with this vendor and product id and serial number ("" = none); the
// children are created once the parent is bound (at once, or when its package arrives).
std::shared_ptr<UsbDevice> PlugUsbDevice(USHORT vendorId, USHORT productId,
                                         const std::string& serial,
                                         std::vector<UsbInterfaceFunction> functions);

// Unplugs every device plugged in this process (tests' tear-down).
void UnplugAllDevices();

// Looks for modems served by Linux's USB serial drivers: devices under
// "<sysfs>/bus/usb/devices" (machine setting "sysfs", default "/sys") whose vendor and
// product id an installed package names and whose interfaces carry a tty. Each becomes a
// present, started node of the package's class with the tty mapped to its COM port. Run
// by every device-information list; returns the number of such modems present.
int ScanHostUsbSerial();

// Windows path ("...\INF") of the machine's INF folder and of its driver folder.
std::string InfFolder();
std::string DriversFolder();

} // namespace plat::devinst

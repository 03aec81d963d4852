// Device arrivals and removals, as the system announces them to windows (WM_DEVICECHANGE).
// The driver model reports an interface or port coming and going; the window layer, when
// present, installs the sink that turns reports into broadcasts.
#pragma once

#include "plat/win_types.h"

#include <functional>
#include <string>

namespace plat {

struct DeviceChange {
    UINT event = 0;       // DBT_DEVICEARRIVAL (0x8000) or DBT_DEVICEREMOVECOMPLETE (0x8004)
    DWORD deviceType = 0; // DBT_DEVTYP_DEVICEINTERFACE (5) or DBT_DEVTYP_PORT (3)
    GUID classGuid{};     // interface class (device interfaces only)
    std::string name;     // interface symbolic link, or port name such as "COM5"
};

using DeviceChangeSink = std::function<void(const DeviceChange&)>;

// Installs the sink (nullptr removes it); returns the previous one.
DeviceChangeSink SetDeviceChangeSink(DeviceChangeSink sink);
// Hands a change to the sink; without one the report is dropped. Callable from any thread;
// the sink is called on the reporting thread, outside any lock of this module.
void ReportDeviceChange(const DeviceChange& change);

} // namespace plat

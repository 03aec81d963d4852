// The device file of a tty-backed serial port (internal to the serial-port map).
#pragma once

#include "plat/handles.h"

#include <memory>
#include <string>

namespace plat {

// Opens a tty exclusively, in raw mode. nullptr with *err = 2 (no such tty), 5 (already
// open, here or in another process; or no permission) or another Win32 code.
std::shared_ptr<DeviceFile> OpenTtyDevice(const std::string& ttyPath, DWORD flags, DWORD* err);

} // namespace plat

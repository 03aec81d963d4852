// Helpers shared by the kernel-object sources of the stand-in (not a public header).
#pragma once

#include "plat/win_types.h"

#include <string>

#include <sys/types.h>

namespace plat::core {

// A file name made of the name's safe characters (others escaped as %XX); long names
// are cut and end in a hash.
std::string SafeFileName(const std::string& name);
// 16 hex digits of a 64-bit FNV-1a hash.
std::string HashHex(const std::string& text);
// Lock file "<root>/kernel/ipc/<kind>-<name>.lock" that makes a named object of the
// machine visible to other processes.
std::string IpcLockPath(const std::string& kind, const std::string& name);

// Locks on byte `offset` of fd (fcntl record locks, owned by the process).
bool LockByte(int fd, off_t offset, bool exclusive, bool wait);
void UnlockByte(int fd, off_t offset);

} // namespace plat::core

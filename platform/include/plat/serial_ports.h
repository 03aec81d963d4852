// The machine's serial-port map: which tty backs a COM name, and the device aliases
// ("\\.\<FriendlyName>") that lead to a COM name.
//
// Kept in the file "<machine root>/serial-ports", one entry a line:
//   COM3=/dev/pts/5
//   alias KYT 1x USB Modem (COM3)=COM3
// Names compare without case, as device names do. CreateFileA("\\.\COM3") opens the tty
// through the device provider of this map (priority 100, after in-process drivers); an
// alias whose COM name has no tty is passed on to the other providers (a driver's port).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace plat {

// Maps a COM name ("COM3") to a tty path; replaces an earlier mapping. False on a bad
// name (empty, or holding '=' or a line end) or when the file cannot be written.
[[nodiscard]] bool MapSerialPort(const std::string& com, const std::string& ttyPath);
// Removes the mapping of a COM name (its aliases stay: they may lead to a driver's port).
bool UnmapSerialPort(const std::string& com);
// Makes "\\.\<alias>" (the prefix is optional here) lead to a COM name.
[[nodiscard]] bool AddSerialAlias(const std::string& alias, const std::string& com);
bool RemoveSerialAlias(const std::string& alias);

// The tty path behind "COM3", "\\.\COM3", an alias or "\\.\<alias>"; "" when none.
std::string LookupSerialPort(const std::string& name);
// The COM name an alias (or a COM name) leads to; "" when unknown.
std::string ResolveSerialAlias(const std::string& name);
// All mapped ports as (COM name, tty path), in file order.
std::vector<std::pair<std::string, std::string>> SerialPorts();

// Registers the tty device provider once; the map functions above call it too.
void EnsureSerialPortProvider();

} // namespace plat

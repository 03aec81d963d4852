// Device-node queries: does a node of a driver row exist, is it running, which COM port
// does it have.
#pragma once

#include "plat/win_types.h"

BOOL FindDeviceNode(const char* cls, const char* displayName, const char* hardwareId);
BOOL FindStartedDevice(const char* cls, const char* displayName, const char* hardwareId);
BOOL IsAnyDriverDeviceStarted();
// The port of the started Modem node (AttachedTo of its class key) or Ports node (PortName
// of its hardware key); 255 when a node runs but its value is missing; 0xFFFF when none runs.
DWORD ReadModemAttachedPort(const char* cls, const char* displayName, const char* hardwareId);
DWORD ReadPortsPortNumber(const char* cls, const char* displayName, const char* hardwareId);

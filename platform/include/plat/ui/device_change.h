// Device-change broadcasts (WM_DEVICECHANGE): the records that come with them and the
// registration of a window for the interfaces of one class.
//
// A port arriving or leaving is announced to every top-level window, as is
// DBT_DEVNODES_CHANGED (without a record). A device interface arriving or leaving is
// announced only to the windows registered for its class. The message is sent on the
// user-interface thread; the record lives until the handler returns.
#pragma once

#include "plat/ui/messages.h"
#include "plat/win_types.h"

#include <cstddef>

// Event types (wParam of WM_DEVICECHANGE); the common three are in messages.h.
#define DBT_QUERYCHANGECONFIG 0x0017
#define DBT_CONFIGCHANGED 0x0018
#define DBT_CONFIGCHANGECANCELED 0x0019
#define DBT_DEVICEQUERYREMOVE 0x8001
#define DBT_DEVICEQUERYREMOVEFAILED 0x8002
#define DBT_DEVICEREMOVEPENDING 0x8003
#define DBT_DEVICETYPESPECIFIC 0x8005
#define DBT_CUSTOMEVENT 0x8006
#define DBT_USERDEFINED 0xFFFF

// Record types (dbch_devicetype).
#define DBT_DEVTYP_OEM 0x00000000
#define DBT_DEVTYP_DEVNODE 0x00000001
#define DBT_DEVTYP_VOLUME 0x00000002
#define DBT_DEVTYP_PORT 0x00000003
#define DBT_DEVTYP_NET 0x00000004
#define DBT_DEVTYP_DEVICEINTERFACE 0x00000005
#define DBT_DEVTYP_HANDLE 0x00000006

// RegisterDeviceNotificationA flags.
#define DEVICE_NOTIFY_WINDOW_HANDLE 0x00000000
#define DEVICE_NOTIFY_SERVICE_HANDLE 0x00000001
#define DEVICE_NOTIFY_ALL_INTERFACE_CLASSES 0x00000004

struct DEV_BROADCAST_HDR {
    DWORD dbch_size;
    DWORD dbch_devicetype;
    DWORD dbch_reserved;
};
using PDEV_BROADCAST_HDR = DEV_BROADCAST_HDR*;

struct DEV_BROADCAST_DEVICEINTERFACE_A {
    DWORD dbcc_size;
    DWORD dbcc_devicetype;
    DWORD dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1]; // the interface's symbolic link, zero-terminated, runs past the struct
};
using PDEV_BROADCAST_DEVICEINTERFACE_A = DEV_BROADCAST_DEVICEINTERFACE_A*;
using DEV_BROADCAST_DEVICEINTERFACE = DEV_BROADCAST_DEVICEINTERFACE_A;
using PDEV_BROADCAST_DEVICEINTERFACE = DEV_BROADCAST_DEVICEINTERFACE_A*;

struct DEV_BROADCAST_PORT_A {
    DWORD dbcp_size;
    DWORD dbcp_devicetype;
    DWORD dbcp_reserved;
    char dbcp_name[1]; // "COM5", zero-terminated, runs past the struct
};
using PDEV_BROADCAST_PORT_A = DEV_BROADCAST_PORT_A*;
using DEV_BROADCAST_PORT = DEV_BROADCAST_PORT_A;
using PDEV_BROADCAST_PORT = DEV_BROADCAST_PORT_A*;

static_assert(sizeof(DEV_BROADCAST_HDR) == 12);
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28);
static_assert(offsetof(DEV_BROADCAST_PORT_A, dbcp_name) == 12);

// Registers a window for the arrivals and removals of the device interfaces of the
// filter's class (a DEV_BROADCAST_DEVICEINTERFACE_A; DEVICE_NOTIFY_ALL_INTERFACE_CLASSES
// ignores the class). Only window recipients are supported. NULL with the error on failure.
HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags);
#define RegisterDeviceNotification RegisterDeviceNotificationA
BOOL UnregisterDeviceNotification(HDEVNOTIFY handle);

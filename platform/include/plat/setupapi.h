// Device installation: the device-information lists of the machine's device tree, the
// configuration manager's node status, driver packages in the machine's INF folder and
// the service control manager.
//
// The device tree is kept in the registry (HKLM\SYSTEM\CurrentControlSet\Enum\<instance>),
// so nodes outlive the process that saw them plugged ("phantom" nodes). Which nodes are
// present and started is known to the process that runs the devices (see devinst.h).
#pragma once

#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/win_types.h"

// ---- SetupAPI ---------------------------------------------------------------------------------

using HDEVINFO = void*;
using DI_FUNCTION = UINT;
using PCSTR = const char*;
using PSTR = char*;
using PBYTE = BYTE*;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};
using PSP_DEVINFO_DATA = SP_DEVINFO_DATA*;

struct SP_DEVINFO_LIST_DETAIL_DATA_A {
    DWORD cbSize;
    GUID ClassGuid;
    HANDLE RemoteMachineHandle;
    CHAR RemoteMachineName[263];
};
using PSP_DEVINFO_LIST_DETAIL_DATA_A = SP_DEVINFO_LIST_DETAIL_DATA_A*;

#define DIGCF_DEFAULT 0x00000001
#define DIGCF_PRESENT 0x00000002
#define DIGCF_ALLCLASSES 0x00000004
#define DIGCF_PROFILE 0x00000008
#define DIGCF_DEVICEINTERFACE 0x00000010

#define SPDRP_DEVICEDESC 0x00000000
#define SPDRP_HARDWAREID 0x00000001
#define SPDRP_COMPATIBLEIDS 0x00000002
#define SPDRP_SERVICE 0x00000004
#define SPDRP_CLASS 0x00000007
#define SPDRP_CLASSGUID 0x00000008
#define SPDRP_DRIVER 0x00000009
#define SPDRP_MFG 0x0000000B
#define SPDRP_FRIENDLYNAME 0x0000000C

#define DIF_REMOVE 0x00000005
#define DIF_DESTROYPRIVATEDATA 0x00000013

#define SPOST_NONE 0
#define SPOST_PATH 1
#define SPOST_URL 2

#ifndef ERROR_WRITE_FAULT
#define ERROR_WRITE_FAULT 29L
#endif
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_DEVICE_IN_USE 2404L
#define ERROR_DI_DO_DEFAULT 0xE000020EL
#define ERROR_NO_SUCH_DEVINST 0xE000020BL
#define ERROR_INVALID_CLASS_INSTALLER 0xE000020DL
#define ERROR_NO_DRIVER_SELECTED 0xE0000203L
#define ERROR_SECTION_NOT_FOUND 0xE0000101L
#define ERROR_LINE_NOT_FOUND 0xE0000102L
#define ERROR_WRONG_INF_STYLE 0xE0000100L
#define ERROR_INF_IN_USE_BY_DEVICES 0xE000023DL

// Flags: DIGCF_ALLCLASSES (else classGuid selects one class), DIGCF_PRESENT (else phantom
// nodes are listed too). Enumerator and parent window are not used.
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA data);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list);
// Text properties as REG_SZ, the hardware ids as REG_MULTI_SZ. A buffer too small fails
// with ERROR_INSUFFICIENT_BUFFER and *requiredSize; a property the node lacks with
// ERROR_INVALID_DATA.
BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO list, PSP_DEVINFO_DATA data, DWORD property,
                                       PDWORD regType, PBYTE buffer, DWORD size,
                                       PDWORD requiredSize);
BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO list, PSP_DEVINFO_DATA data, PSTR buffer, DWORD size,
                                 PDWORD requiredSize);
BOOL SetupDiGetDeviceInfoListDetailA(HDEVINFO list, PSP_DEVINFO_LIST_DETAIL_DATA_A detail);
// DIF_REMOVE: a present node's driver stack is removed (QUERY_REMOVE, REMOVE), then the
// node leaves the tree. DIF_DESTROYPRIVATEDATA: nothing is kept per node, succeeds.
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO list, PSP_DEVINFO_DATA data);

// Copies a driver package into the machine's INF folder as "oemNN.inf" (an identical
// package already there keeps its name), registers its service and copies its driver
// files into "SYSTEM32\DRIVERS". Present nodes without a driver that the package names are
// bound at once. The destination is the full Windows path of the copy.
BOOL SetupCopyOEMInfA(PCSTR sourceInf, PCSTR mediaLocation, DWORD mediaType, DWORD copyStyle,
                      PSTR destination, DWORD destinationSize, PDWORD requiredSize,
                      PSTR* destinationComponent);

// Removes a copied package ("oemNN.inf", a plain name in the INF folder) and its ".PNF".
// A package a device's driver key still names stays (ERROR_INF_IN_USE_BY_DEVICES) unless
// SUOI_FORCEDELETE is given.
#define SUOI_FORCEDELETE 0x00000001
BOOL SetupUninstallOEMInfA(PCSTR infFileName, DWORD flags, PVOID reserved);

// ---- configuration manager ("Cfgmgr32.dll") ------------------------------------------------

using CONFIGRET = DWORD;
using DEVINST = DWORD;
using DEVNODE = DWORD;
using PDEVINST = DEVINST*;
using PNP_VETO_TYPE = int;
using HMACHINE = HANDLE;

#define CR_SUCCESS 0x00000000
#define CR_INVALID_POINTER 0x00000003
#define CR_INVALID_FLAG 0x00000004
#define CR_INVALID_DEVNODE 0x00000005
#define CR_NO_SUCH_DEVNODE 0x0000000D
#define CR_NO_SUCH_VALUE 0x00000025
#define CR_REMOVE_VETOED 0x00000017
#define CR_CALL_NOT_IMPLEMENTED 0x00000034

#define DN_DRIVER_LOADED 0x00000002
#define DN_STARTED 0x00000008
#define DN_DISABLEABLE 0x00002000
#define DN_REMOVABLE 0x00004000
#define DN_HAS_PROBLEM 0x00000400

#define CM_PROB_NOT_CONFIGURED 0x00000001
#define CM_PROB_FAILED_START 0x0000000A
#define CM_PROB_DISABLED 0x00000016
#define CM_PROB_FAILED_INSTALL 0x0000001C

#define CM_LOCATE_DEVNODE_NORMAL 0x00000000
#define CM_LOCATE_DEVNODE_PHANTOM 0x00000001

// Present node: CR_SUCCESS, DN_* flags, and the problem code (0 once its driver started).
// A phantom node: CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags);
CONFIGRET CM_Get_DevNode_StatusEx(PULONG status, PULONG problem, DEVINST node, ULONG flags,
                                  HMACHINE machine);
// By instance id (NULL: the root of the tree).
CONFIGRET CM_Locate_DevNodeA(PDEVINST node, const char* instanceId, ULONG flags);
CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG flags);
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG flags);
// Disable stops a started node's driver (problem CM_PROB_DISABLED); Enable starts it again.
CONFIGRET CM_Disable_DevNode(DEVINST node, ULONG flags);
CONFIGRET CM_Enable_DevNode(DEVINST node, ULONG flags);
// Orderly removal of a node and its children (the driver may veto).
CONFIGRET CM_Query_Remove_SubTree(DEVINST node, ULONG flags);
CONFIGRET CM_Remove_SubTree(DEVINST node, ULONG flags);
CONFIGRET CM_Request_Device_EjectA(DEVINST node, PNP_VETO_TYPE* vetoType, LPSTR vetoName,
                                   ULONG nameLength, ULONG flags);
// Binds present nodes without a driver to the installed packages.
CONFIGRET CM_Reenumerate_DevNode(DEVINST node, ULONG flags);
CONFIGRET CM_Set_DevNode_Problem(DEVINST node, ULONG problem, ULONG flags);

// ---- service control manager ----------------------------------------------------------------

KEV_DECLARE_HANDLE(SC_HANDLE);
#define SC_MANAGER_CONNECT 0x0001
#define SC_MANAGER_CREATE_SERVICE 0x0002
#define SC_MANAGER_ALL_ACCESS 0xF003F
#define SERVICE_QUERY_STATUS 0x0004
#define SERVICE_ALL_ACCESS 0xF01FF
#define DELETE_ACCESS 0x00010000
#define SERVICE_KERNEL_DRIVER 0x00000001
#define SERVICE_DEMAND_START 0x00000003
#define SERVICE_ERROR_NORMAL 0x00000001
#define ERROR_SERVICE_MARKED_FOR_DELETE 1072L
#define ERROR_SERVICE_EXISTS 1073L
#define ERROR_INVALID_SERVICE_CONTROL 1052L

// Services are the keys of HKLM\SYSTEM\CurrentControlSet\Services.
SC_HANDLE OpenSCManagerA(const char* machine, const char* database, DWORD access);
SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* name, DWORD access);
SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPath, const char* loadOrderGroup, LPDWORD tagId,
                         const char* dependencies, const char* account, const char* password);
// Removes the service's key; a driver still loaded keeps running until it unloads.
BOOL DeleteService(SC_HANDLE service);
BOOL CloseServiceHandle(SC_HANDLE handle);

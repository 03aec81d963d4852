// The installation record of the selected model and the removal of its drivers.
#pragma once

#include "plat/win_types.h"

BOOL WriteInstallRegistry();
BOOL DeleteInstallRegistry();
// State 0 (no record, result 0), 1 (record, some row without a node) or 2 (every row has one).
BOOL CheckInstallState(DWORD* state);
// Removes every node with the row's class and hardware id; true when there was one and
// every removal succeeded.
BOOL RemoveDriverDevices(const char* cls, const char* displayName, const char* hardwareId,
                         BOOL deleteFiles);
void UnInstallDriverFile();
// Removes the copies of the packages ("oemNN.inf") the record names; a copy a device still
// uses stays.
void DeleteRecordedPackages();
void DeleteInfAndPnf(const char* infName);
BOOL DeleteDriverService(const char* name);

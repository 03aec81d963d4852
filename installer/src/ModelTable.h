// The installation library's model table: the modems it knows, their USB modes and the
// driver rows of each mode; and the classification of the running Windows.
#pragma once

#include "plat/win_types.h"

constexpr int MAX_MODEL = 50;
constexpr int MAX_MODE = 20;
constexpr int MAX_DRIVER = 20;
constexpr DWORD NO_MODEL_SELECTED = 0xFFFF;

struct DriverInfo {
    char Class[50];
    char DisplayName[50];
    char HardwareId[50];
    char SYSFile[50];
    char VxDFile[50];
    char INFFile[512];
    char CatalogFile[50];
    char OEMInf[512];
};

struct ModeInfo {
    ULONG VendorId;
    ULONG ProductId;
    UCHAR DriverCount;
    DriverInfo Driver[MAX_DRIVER];
};

struct ModelInfo {
    char Name[20];
    char Vendor[50];
    UCHAR ModeCount;
    ModeInfo Mode[MAX_MODE];
};

// Library-wide state; callers use the library from one thread at a time.
extern ModelInfo g_Models[MAX_MODEL];
extern DWORD g_dwModelCount;
extern DWORD g_dwSelectedModel;
extern int WindowsVersionCode;

// Codes of DetectWindowsVersion.
constexpr int WINVER_XP_X64 = 20;
constexpr int WINVER_VISTA_X64 = 23;

// Classifies the running Windows (0 = unknown or newer); fills text with a description.
int DetectWindowsVersion(char* text, size_t size);
inline bool IsSupportedWindows(int code) {
    return code >= WINVER_XP_X64 && code <= WINVER_VISTA_X64;
}
// Builds the table (empty on unsupported Windows); selects no model.
void InitModelTable();
// The selected model, or nullptr.
ModelInfo* SelectedModel();

// Library load: classifies Windows and builds the table.
void CorvetProcessAttach();

/*
 * Keeps the registry record of an installed model and undoes an installation. The record is a tree
 * of model, mode and driver keys; its presence marks the model as installed, and the device nodes
 * then decide between partly and fully installed. Removal has separate steps for device nodes,
 * stored packages, driver files, services and the record itself, which UXP_Uninstall puts in
 * order. The record has to go last, because the package step reads the names of the stored INF
 * copies from it. Except for the service step, the work rests on the globally selected model or
 * the model table.
 */
#include "installer/src/InstallRecord.h"

#include "installer/src/DeviceQuery.h"
#include "installer/src/ModelTable.h"
#include "installer/src/Trace.h"

#include "plat/files.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/setupapi.h"
#include "plat/sysinfo.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr const char* kRecordRoot = "Software\\MowiSoft\\UXP For Windows";

// Models of one vendor share the vendor key, so DeleteInstallRegistry may remove it only when no
// other model is left under it.
std::string ModelKey(const ModelInfo& m) {
    return std::string(kRecordRoot) + "\\" + m.Vendor + "\\" + m.Name;
}

// Writes a text value without its terminator.
bool PutText(HKEY key, const char* name, const char* text) {
    // Readers must supply the terminator themselves, as DeleteRecordedPackages does with a zeroed
    // buffer and a size one byte short.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text))) == ERROR_SUCCESS;
}

// Opens the key if it exists and creates missing parents on the way. On success the caller has to
// close the key.
bool CreateKey(const std::string& path, HKEY* key) {
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, key, nullptr) == ERROR_SUCCESS;
}

// Any failure to open counts as absent, a refused access as well.
bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool HasSubKeys(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    char name[256];
    // Index 0 is enough: if there is a first subkey, the key is not empty.
    const bool any = RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS;
    RegCloseKey(key);
    return any;
}

bool DeleteTree(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    char name[256];
    // A key with subkeys cannot be deleted, so the children go first. The index stays 0 because
    // each deletion moves the next child into that place. The break is needed when a child cannot
    // be deleted, or the loop would meet the same one forever; the final delete then fails and
    // reports it upwards.
    while (RegEnumKeyA(key, 0, name, sizeof name) == ERROR_SUCCESS)
        if (!DeleteTree(path + "\\" + name)) break;
    RegCloseKey(key);
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS;
}

// Deletes a key only when it has no subkeys.
bool DeleteIfEmpty(const std::string& path) {
    // A key that cannot be opened also passes this test, but then the delete below fails and the
    // answer is still false.
    if (HasSubKeys(path)) return false;
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str()) == ERROR_SUCCESS;
}

std::string WindowsFolder() {
    char windir[MAX_PATH] = {};
    GetWindowsDirectoryA(windir, sizeof windir);
    return windir;
}

// A failed delete is traced and not reported, so a file that is already gone does not stop the
// rest of an uninstall.
void DeleteTraced(const std::string& path) {
    if (!DeleteFileA(path.c_str())) Trace("Delete File : " + path);
}

// Swaps the last three characters, so "abc.inf" becomes "abc.PNF", the precompiled form Windows
// keeps beside an INF. The name must end in a three-letter extension; one shorter than three
// characters comes back unchanged.
std::string PnfOf(const std::string& inf) {
    return inf.size() < 3 ? inf : inf.substr(0, inf.size() - 3) + "PNF";
}

} // namespace

BOOL WriteInstallRegistry() {
    ModelInfo* model = SelectedModel();
    if (!model) return FALSE;
    const std::string modelKey = ModelKey(*model);
    // An existing record is left as it is, with its first date and OEMInf values, and counts as
    // success.
    if (KeyExists(modelKey)) return TRUE; // written once per model
    HKEY key = nullptr;
    if (!CreateKey(modelKey, &key)) return FALSE;
    SYSTEMTIME t{};
    GetLocalTime(&t);
    char text[64];
    std::snprintf(text, sizeof text, "%d/%02d/%02d  %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    bool ok = PutText(key, "InstallationDate", text);
    std::snprintf(text, sizeof text, "%02d", model->ModeCount);
    ok = ok && PutText(key, "Number Of Mode", text);
    RegCloseKey(key);
    // From here on a failure leaves a partial tree behind; UXP_Install answers FALSE by deleting
    // the record.
    if (!ok) return FALSE;
    for (int m = 0; m < model->ModeCount; ++m) {
        const ModeInfo& mode = model->Mode[m];
        char modeName[16];
        // DeleteRecordedPackages builds the same MODE_ and DRIVER_ names with two digits from 00,
        // so both formats have to change together.
        std::snprintf(modeName, sizeof modeName, "MODE_%02d", m);
        const std::string modeKey = modelKey + "\\" + modeName;
        if (!CreateKey(modeKey, &key)) return FALSE;
        // Hexadecimal in lower case without padding: 0x0ABC is stored as "abc". The counts are
        // decimal with at least two digits.
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(mode.VendorId));
        ok = PutText(key, "VID", text);
        std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(mode.ProductId));
        ok = ok && PutText(key, "PID", text);
        std::snprintf(text, sizeof text, "%02d", mode.DriverCount);
        ok = ok && PutText(key, "Number Of Driver", text);
        RegCloseKey(key);
        if (!ok) return FALSE;
        for (int d = 0; d < mode.DriverCount; ++d) {
            const DriverInfo& row = mode.Driver[d];
            char driverName[16];
            std::snprintf(driverName, sizeof driverName, "DRIVER_%02d", d);
            if (!CreateKey(modeKey + "\\" + driverName, &key)) return FALSE;
            // The chain stops at the first value that fails. OEMInf is the path UXP_Install put
            // into the row just before.
            ok = PutText(key, "Class", row.Class) && PutText(key, "DisplayName", row.DisplayName) &&
                 PutText(key, "SYSFile", row.SYSFile) && PutText(key, "VxDFile", row.VxDFile) &&
                 PutText(key, "INFFile", row.INFFile) &&
                 PutText(key, "CatalogFile", row.CatalogFile) &&
                 PutText(key, "OEMInf", row.OEMInf) && PutText(key, "HardwareId", row.HardwareId);
            RegCloseKey(key);
            if (!ok) return FALSE;
        }
    }
    return TRUE;
}

// Answers TRUE in every case, even without a model or when a key could not be deleted, so the
// result does not prove that the record is gone.
BOOL DeleteInstallRegistry() {
    ModelInfo* model = SelectedModel();
    if (!model) return TRUE;
    DeleteTree(ModelKey(*model));
    const std::string vendorKey = std::string(kRecordRoot) + "\\" + model->Vendor;
    // Goes up one level at a time, and only while the level below was really deleted. Another
    // model's record therefore keeps its parents.
    if (DeleteIfEmpty(vendorKey) && DeleteIfEmpty(kRecordRoot)) DeleteIfEmpty("Software\\MowiSoft");
    return TRUE;
}

// The pointer must not be null, as it is written first. FALSE means no model or no record;
// otherwise the state tells the rest.
BOOL CheckInstallState(DWORD* state) {
    *state = 0;
    ModelInfo* model = SelectedModel();
    if (!model || !KeyExists(ModelKey(*model))) return FALSE;
    *state = 1;
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            const DriverInfo& row = model->Mode[m].Driver[d];
            // One missing node settles the state at 1. The node only has to exist, not to run.
            if (!FindDeviceNode(row.Class, row.DisplayName, row.HardwareId)) return TRUE;
        }
    *state = 2;
    return TRUE;
}

// Removes each node that fits the row and answers TRUE only if at least one was found and all
// found were removed. FALSE thus also covers "nothing there", which UXP_Uninstall tells apart with
// FindDeviceNode.
BOOL RemoveDriverDevices(const char* cls, const char* displayName, const char* hardwareId,
                         BOOL deleteFiles) {
    ModelInfo* model = SelectedModel();
    // The legacy enumeration key of the first systems; only looked at.
    if (model) {
        char sub[64];
        // Ids are padded to four upper-case digits here: 0x0ABC and 0x0012 give
        // "Enum\USB\Vid_0ABC&Pid_0012".
        std::snprintf(sub, sizeof sub, "Enum\\USB\\Vid_%04X&Pid_%04X",
                      static_cast<unsigned>(model->Mode[0].VendorId),
                      static_cast<unsigned>(model->Mode[0].ProductId));
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            Trace("ENUMFINDKEY+++++");
            char name[256];
            // Nothing is deleted in this loop, so the index has to advance, unlike in DeleteTree.
            for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
                Trace(name);
            Trace("ENUMFINDKEY-------");
            RegCloseKey(key);
        }
    }

    Trace("INVALID_HANDLE_VALUE++++");
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
    if (list == INVALID_HANDLE_VALUE) return FALSE;
    Trace("INVALID_HANDLE_VALUE----");

    bool found = false, allRemoved = true;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    // Removing a node takes it out of the list's tree, not out of the list itself.
    for (DWORD i = 0; SetupDiEnumDeviceInfo(list, i, &data); ++i) {
        char nodeClass[200] = {}, desc[200] = {}, hwid[200] = {};
        SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_CLASS, nullptr,
                                          reinterpret_cast<BYTE*>(nodeClass), sizeof nodeClass - 1,
                                          nullptr);
        SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_HARDWAREID, nullptr,
                                          reinterpret_cast<BYTE*>(hwid), sizeof hwid - 1, nullptr);
        // The class must be equal to the letter, while the hardware id needs only to begin with
        // the row's id, in any case.
        if (std::strcmp(nodeClass, cls) != 0 ||
            strncasecmp(hwid, hardwareId, std::strlen(hardwareId)) != 0)
            continue;
        found = true;
        SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_DEVICEDESC, nullptr,
                                          reinterpret_cast<BYTE*>(desc), sizeof desc - 1, nullptr);
        Trace(std::string("DeviceDesc = ") + desc);
        // A node with the row's hardware id but another description is removed as well, but its
        // INF files and class key are left alone.
        if (strncasecmp(desc, displayName, std::strlen(displayName)) != 0) {
            if (!SetupDiCallClassInstaller(DIF_REMOVE, list, &data)) allRemoved = false;
            SetupDiCallClassInstaller(DIF_DESTROYPRIVATEDATA, list, &data);
            continue;
        }
        char driver[200] = {};
        // Read before DIF_REMOVE, because the driver property leads to the class key and is tied
        // to the node about to go.
        SetupDiGetDeviceRegistryPropertyA(list, &data, SPDRP_DRIVER, nullptr,
                                          reinterpret_cast<BYTE*>(driver), sizeof driver - 1,
                                          nullptr);
        Trace("SPDRP_DRIVER : \n");
        Trace(driver);
        Trace("\n");
        // The test for an empty driver matters: without it classKey would end at the Class key
        // itself, and DeleteTree would be aimed at the drivers of every class.
        if (deleteFiles && driver[0]) {
            const std::string classKey =
                std::string("System\\CurrentControlSet\\Control\\Class\\") + driver;
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, classKey.c_str(), 0, KEY_READ | KEY_WOW64_64KEY,
                              &key) != ERROR_SUCCESS) {
                Trace("EEEEEEEERRRRRRRRRRROOOOOOOORRRRRR\n");
            } else {
                char infPath[256] = {};
                DWORD size = sizeof infPath - 1, type = 0;
                const bool haveInf =
                    RegQueryValueExA(key, "InfPath", nullptr, &type,
                                     reinterpret_cast<BYTE*>(infPath), &size) == ERROR_SUCCESS;
                RegCloseKey(key);
                if (haveInf && infPath[0]) {
                    // The INF name has to be read before the class key that holds it is deleted.
                    // Without an InfPath value both the files and the key stay.
                    DeleteInfAndPnf(infPath);
                    DeleteTree(classKey);
                }
            }
        }
        char num[16];
        // A failure is remembered but does not end the loop, so the remaining nodes still get
        // their turn.
        if (!SetupDiCallClassInstaller(DIF_REMOVE, list, &data)) {
            allRemoved = false;
            // The error code is taken before the next Trace, since later calls may change it.
            std::snprintf(num, sizeof num, "%d", static_cast<int>(GetLastError()));
            Trace(num);
            Trace("E r r o r 1111111 \n");
            Trace("\n");
        }
        // A failure here is only traced; the result depends on DIF_REMOVE alone.
        if (!SetupDiCallClassInstaller(DIF_DESTROYPRIVATEDATA, list, &data)) {
            std::snprintf(num, sizeof num, "%d", static_cast<int>(GetLastError()));
            Trace(num);
            Trace("E r r o r 22222222 \n");
            Trace("\n");
        }
    }
    SetupDiDestroyDeviceInfoList(list);
    return found && allRemoved;
}

void UnInstallDriverFile() {
    Trace("UnInstallDriverFile");
    const std::string windir = WindowsFolder();
    if (ModelInfo* model = SelectedModel())
        for (int m = 0; m < model->ModeCount; ++m)
            for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
                const DriverInfo& row = model->Mode[m].Driver[d];
                // The driver and INF files are those of the selected model only, and without a
                // model this part is skipped.
                DeleteTraced(windir + "\\SYSTEM32\\DRIVERS\\" + row.SYSFile);
                DeleteTraced(windir + "\\INF\\" + row.INFFile);
            }
    // The PNF files are deleted for the first three table entries, whichever model is selected.
    // The MAX_MODEL test keeps the index inside the table.
    for (int i = 0; i < 3 && i < MAX_MODEL; ++i)
        for (int m = 0; m < g_Models[i].ModeCount; ++m)
            for (int d = 0; d < g_Models[i].Mode[m].DriverCount; ++d)
                DeleteTraced(windir + "\\INF\\" + PnfOf(g_Models[i].Mode[m].Driver[d].INFFile));
    // Deleted by its fixed name, whether or not a row lists it.
    DeleteTraced(windir + "\\System32\\Drivers\\kyt_flt.sys");
    Trace("UnInstallDriverFile Success");
}

// Takes the names from the registry and not from the table rows, because the rows hold them only
// in the process that ran UXP_Install. It has to run before DeleteInstallRegistry.
void DeleteRecordedPackages() {
    ModelInfo* model = SelectedModel();
    if (!model) return;
    for (int m = 0; m < model->ModeCount; ++m)
        for (int d = 0; d < model->Mode[m].DriverCount; ++d) {
            char sub[32];
            std::snprintf(sub, sizeof sub, "\\MODE_%02d\\DRIVER_%02d", m, d);
            HKEY key = nullptr;
            // A row without a record key is skipped, and the others are still handled.
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, (ModelKey(*model) + sub).c_str(), 0, KEY_READ,
                              &key) != ERROR_SUCCESS)
                continue;
            char oemInf[512] = {};
            DWORD size = sizeof oemInf - 1, type = 0;
            const bool have =
                RegQueryValueExA(key, "OEMInf", nullptr, &type, reinterpret_cast<BYTE*>(oemInf),
                                 &size) == ERROR_SUCCESS &&
                type == REG_SZ;
            RegCloseKey(key);
            if (!have || !oemInf[0]) continue;
            // The record holds the copy's full path; the store takes its name.
            const char* name = std::strrchr(oemInf, '\\');
            // "C:\Windows\INF\oem12.inf" becomes "oem12.inf"; a value without a backslash is used
            // whole.
            name = name ? name + 1 : oemInf;
            // A package that is no longer in the store counts as done and leaves no trace line.
            if (!SetupUninstallOEMInfA(name, 0, nullptr) && GetLastError() != ERROR_FILE_NOT_FOUND)
                Trace(std::string("Delete OEM Inf : ") + name + "\n");
        }
}

void DeleteInfAndPnf(const char* infName) {
    // The name comes from the registry: only a plain file name of the INF folder is taken.
    const std::string name = infName;
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name == "." ||
        name == "..")
        return;
    // For "oem12.inf" this deletes "oem12.inf" and then "oem12.PNF" in the INF folder.
    const std::string path = WindowsFolder() + "\\INF\\" + name;
    DeleteTraced(path);
    DeleteTraced(PnfOf(path));
}

// FALSE only means that the service manager could not be opened; a service that does not exist
// still gives TRUE.
BOOL DeleteDriverService(const char* name) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager) return FALSE;
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    if (service) {
        // DeleteService only marks the service. It disappears once its handles are closed, so the
        // close below is part of the removal.
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return TRUE;
}

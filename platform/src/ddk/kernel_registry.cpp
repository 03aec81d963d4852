// Kernel view of the registry: \REGISTRY\MACHINE is the machine's HKEY_LOCAL_MACHINE, so
// what a driver writes is what user-mode programs read.
#include "platform/src/ddk/ddk_internal.h"
#include "platform/src/ddk/io_manager.h"

#include "plat/registry.h"

namespace plat::ddk::detail {

// Returns false when the key or value is missing, when the value has another type, or when its
// data exceeds 1023 bytes. The caller can't tell these cases apart, and *out is written only on
// success.
bool RegReadString(const std::string& key, const std::string& name, std::string* out) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    char buf[1024];
    // One byte is held back because the registry may store a string without its terminator; with
    // at most 1023 bytes read, buf[len] is still inside the buffer.
    DWORD type = 0, len = sizeof(buf) - 1;
    LSTATUS r =
        RegQueryValueExA(h, name.c_str(), nullptr, &type, reinterpret_cast<LPBYTE>(buf), &len);
    // Closed before the result is looked at, so the failing paths release the key too.
    RegCloseKey(h);
    if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    buf[len] = 0;
    *out = std::string(buf); // stops at the terminator when the data holds one
    return true;
}

bool RegWriteString(const std::string& key, const std::string& name, const std::string& value) {
    HKEY h;
    // Opens the key, or creates it with any missing parents, so callers need no separate create
    // step.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminating zero, as the registry expects for REG_SZ: "abc" is stored as
    // 4 bytes.
    LSTATUS r =
        RegSetValueExA(h, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

// A missing key and a missing value both give false.
bool RegDeleteValue(const std::string& key, const std::string& name) {
    HKEY h;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &h) != ERROR_SUCCESS)
        return false;
    LSTATUS r = RegDeleteValueA(h, name.c_str());
    RegCloseKey(h);
    return r == ERROR_SUCCESS;
}

namespace {

// HKLM sub-key of a kernel path relative to RelativeTo; "" when it is not under HKLM.
std::string MachineKey(ULONG relativeTo, PCWSTR path) {
    std::u16string p;
    for (PCWSTR c = path; c && *c; ++c)
        p += *c;
    std::string n = Narrow(p);
    // The optional flag is masked off first, because it may be combined with any of the base
    // values.
    switch (relativeTo & ~RTL_REGISTRY_OPTIONAL) {
    case RTL_REGISTRY_ABSOLUTE: {
        const std::string root = "\\registry\\machine\\";
        // Compared in lower case, but the result is cut from the original text, so
        // "\Registry\Machine\SOFTWARE\Abc" gives "SOFTWARE\Abc". A path outside this root gives
        // "", which callers treat as not found.
        if (Lower(n).rfind(root, 0) != 0) return {};
        return n.substr(root.size());
    }
    case RTL_REGISTRY_DEVICEMAP:
        return "HARDWARE\\DEVICEMAP" + (n.empty() || n[0] == '\\' ? n : "\\" + n);
    case RTL_REGISTRY_SERVICES:
        // A separator is added only where needed: "Abc" and "\Abc" both end in "Services\Abc",
        // while an empty or null path names the Services key itself.
        return "SYSTEM\\CurrentControlSet\\Services" + (n.empty() || n[0] == '\\' ? n : "\\" + n);
    case RTL_REGISTRY_CONTROL:
        return "SYSTEM\\CurrentControlSet\\Control" + (n.empty() || n[0] == '\\' ? n : "\\" + n);
    default:
        return {};
    }
}

// Stops at the first zero or after maxChars, whichever comes first, so counted data without a
// terminator can be passed. A null pointer gives "".
std::string WideZ(PCWSTR s, size_t maxChars = 0x7FFFFFFF) {
    std::u16string w;
    for (size_t i = 0; s && i < maxChars && s[i]; ++i)
        w += s[i];
    return Narrow(w);
}

} // namespace
} // namespace plat::ddk::detail

using namespace plat::ddk;
using namespace plat::ddk::detail;

NTSTATUS IoOpenDeviceRegistryKey(PDEVICE_OBJECT DeviceObject, ULONG DevInstKeyType, ACCESS_MASK,
                                 PHANDLE DevInstRegKey) {
    std::string inst = NodeInstanceId(DeviceObject);
    if (inst.empty()) return STATUS_INVALID_PARAMETER;
    if (DevInstKeyType != PLUGPLAY_REGKEY_DEVICE) return STATUS_INVALID_PARAMETER;
    std::string key = "SYSTEM\\CurrentControlSet\\Enum\\" + inst + "\\Device Parameters";
    HKEY h;
    // Creates the key if the device has none yet, so later reads through the handle have a key to
    // open.
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h,
                        nullptr) != ERROR_SUCCESS)
        return STATUS_OBJECT_NAME_NOT_FOUND;
    // The kernel handle keeps the key's path, not this HKEY: ZwQueryValueKey opens the key again
    // by path on each call, and ZwClose only has to drop the table entry.
    RegCloseKey(h);
    *DevInstRegKey = InsertKernelHandle(key);
    return STATUS_SUCCESS;
}

NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, PULONG ResultLength) {
    std::string key;
    // Also fails for thread handles, which live in the same table but have no key.
    if (!KernelHandleKey(KeyHandle, &key)) return STATUS_INVALID_HANDLE;
    if (KeyValueInformationClass != KeyValueFullInformation) return STATUS_INVALID_PARAMETER;
    std::u16string name = FromUnicode(ValueName);
    std::string value;
    if (!RegReadString(key, Narrow(name), &value)) return STATUS_OBJECT_NAME_NOT_FOUND;
    std::u16string data = Wide(value);
    // The terminator becomes part of the data, so dataBytes includes it.
    data.push_back(0);
    const ULONG nameBytes = static_cast<ULONG>(name.size() * sizeof(WCHAR));
    // The data follows the name, rounded up to a multiple of 4. If Name sits at offset 20, a
    // 3-character name ends at 26 and the data starts at (20 + 6 + 3) & ~3 = 28.
    const ULONG dataOffset = (offsetof(KEY_VALUE_FULL_INFORMATION, Name) + nameBytes + 3) & ~3u;
    const ULONG dataBytes = static_cast<ULONG>(data.size() * sizeof(WCHAR));
    const ULONG need = dataOffset + dataBytes;
    *ResultLength = need;
    // The needed size has already been stored, so a caller can pass a short buffer first, allocate
    // *ResultLength bytes and call again. Nothing is written to the buffer in this case.
    if (Length < need) return STATUS_BUFFER_TOO_SMALL;
    auto* info = static_cast<PKEY_VALUE_FULL_INFORMATION>(KeyValueInformation);
    info->TitleIndex = 0;
    // Reported for both string types that RegReadString accepts, since it does not hand the type
    // back.
    info->Type = REG_SZ;
    info->DataOffset = dataOffset;
    info->DataLength = dataBytes;
    // In bytes and without a terminator; readers must use this length to find the end of the name.
    info->NameLength = nameBytes;
    std::memcpy(info->Name, name.data(), nameBytes);
    std::memcpy(static_cast<char*>(KeyValueInformation) + dataOffset, data.data(), dataBytes);
    return STATUS_SUCCESS;
}

NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                               PVOID ValueData, ULONG ValueLength) {
    std::string key = MachineKey(RelativeTo, Path);
    if (key.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (ValueType != REG_SZ) return STATUS_INVALID_PARAMETER;
    // ValueLength is in bytes, WideZ counts characters: 10 bytes allow at most 5 characters, fewer
    // if a zero comes earlier.
    std::string value = WideZ(static_cast<PCWSTR>(ValueData), ValueLength / sizeof(WCHAR));
    return RegWriteString(key, WideZ(ValueName), value) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS RtlDeleteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName) {
    std::string key = MachineKey(RelativeTo, Path);
    if (key.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
    return RegDeleteValue(key, WideZ(ValueName)) ? STATUS_SUCCESS : STATUS_OBJECT_NAME_NOT_FOUND;
}

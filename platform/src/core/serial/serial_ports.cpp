/*
 * Keeps a text table that maps port names to tty paths and aliases to port names, and opens
 * devices through it. The public calls take MapLock, load the whole file and search it; those that
 * change it go through Put, which writes the whole file back. OpenSerialDevice, registered once as
 * a device provider, turns a name into a tty or passes an alias target on. The lock is not
 * recursive, so code that holds it must not call a function that takes it.
 */
#include "plat/serial_ports.h"

#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/machine.h"
#include "plat/whole_file.h"
#include "platform/src/core/serial/tty_device_file.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace plat {

namespace {

const char kAliasTag[] = "alias ";

// One line of the file: "COM3=/dev/ttyUSB0" is a port, "alias MODEM=COM3" an alias whose value is
// another name.
struct Entry {
    bool alias = false;
    std::string name;
    std::string value;
};

std::string MapFile() {
    return MachineRoot() + "/serial-ports";
}

// The length test keeps COM1 from matching COM10.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string StripDevicePrefix(const std::string& name) {
    if (name.rfind("\\\\.\\", 0) == 0) return name.substr(4);
    return name;
}

// These characters would break the one-line name=value format when Load reads the file back.
bool ValidName(const std::string& s) {
    return !s.empty() && s.find_first_of("=\r\n") == std::string::npos;
}

// Serialises readers and writers of the file, in this process and across processes.
class MapLock {
public:
    // The mutex is taken before the file lock and released after it, because the destructor body
    // closes fd_ before g_ is destroyed.
    MapLock() : g_(Mutex()) {
        fd_ = plat::OpenOwnFile(MapFile() + ".lock", O_RDWR | O_CREAT, 0600);
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~MapLock() {
        if (fd_ >= 0) ::close(fd_); // drops the lock
    }
    MapLock(const MapLock&) = delete;
    MapLock& operator=(const MapLock&) = delete;

private:
    static std::mutex& Mutex() {
        // Local to the function, so it is ready at first use, even from another file's static
        // initialiser.
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> g_;
    int fd_ = -1;
};

std::vector<Entry> Load() {
    std::vector<Entry> entries;
    // A file that cannot be opened reads as an empty table.
    std::ifstream in(MapFile());
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Entry e;
        if (line.rfind(kAliasTag, 0) == 0) {
            e.alias = true;
            // sizeof counts the terminating zero, so 6 characters are skipped.
            line = line.substr(sizeof kAliasTag - 1);
        }
        size_t eq = line.rfind('=');
        if (eq == std::string::npos || eq == 0) continue;
        e.name = line.substr(0, eq);
        e.value = line.substr(eq + 1);
        entries.push_back(std::move(e));
    }
    return entries;
}

// Rewrites the whole table, so a line that Load skipped is gone after the next change.
bool Save(const std::vector<Entry>& entries) {
    std::string text;
    for (const auto& e : entries)
        text += (e.alias ? kAliasTag : "") + e.name + '=' + e.value + '\n';
    return plat::WriteWholeFile(MapFile(), text);
}

// Sets (or with an empty value removes) one entry.
bool Put(bool alias, const std::string& name, const std::string& value) {
    // Held over load, edit and save together; otherwise two writers could start from the same old
    // table and one change would be lost.
    MapLock lock;
    auto entries = Load();
    bool found = false;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->alias == alias && SameName(it->name, name)) {
            // The first match gets the new value in place and later duplicates are dropped; with
            // an empty value all matches go.
            if (value.empty() || found) {
                it = entries.erase(it);
                continue;
            }
            it->value = value;
            found = true;
        }
        ++it;
    }
    if (!found && !value.empty()) entries.push_back({alias, name, value});
    return Save(entries);
}

std::string Find(const std::vector<Entry>& entries, bool alias, const std::string& name) {
    for (const auto& e : entries)
        if (e.alias == alias && SameName(e.name, name)) return e.value;
    return {};
}

// "\\.\NAME" of a mapped tty opens it; an alias of a COM name without a tty is handed to
// the other providers under that COM name.
std::shared_ptr<DeviceFile> OpenSerialDevice(const std::string& rawName, DWORD access, DWORD share,
                                             DWORD flags, DWORD* err) {
    const std::string name = StripDevicePrefix(rawName);
    std::string tty = LookupSerialPort(name);
    if (!tty.empty()) return OpenTtyDevice(tty, flags, err);
    std::string com = ResolveSerialAlias(name);
    // An alias that names itself is not passed on, since that would only ask for the same name
    // again.
    if (!com.empty() && !SameName(com, name)) {
        auto dev = OpenDeviceName(com, access, share, flags, err);
        if (!dev && *err == 0) *err = ERROR_FILE_NOT_FOUND;
        return dev;
    }
    *err = 0;
    return nullptr;
}

// Registered when this file is linked in (and again, harmlessly, by the functions above).
const bool g_providerRegistered = (EnsureSerialPortProvider(), true);

} // namespace

void EnsureSerialPortProvider() {
    static std::once_flag once;
    std::call_once(once, [] { AddDeviceProvider(100, OpenSerialDevice); });
}

bool MapSerialPort(const std::string& com, const std::string& ttyPath) {
    EnsureSerialPortProvider();
    const std::string name = StripDevicePrefix(com);
    // Empty strings stop here, because Put would take an empty tty path as a request to remove the
    // entry.
    if (!ValidName(name) || !ValidName(ttyPath)) return false;
    return Put(false, name, ttyPath);
}

bool UnmapSerialPort(const std::string& com) {
    EnsureSerialPortProvider();
    return Put(false, StripDevicePrefix(com), {});
}

bool AddSerialAlias(const std::string& alias, const std::string& com) {
    EnsureSerialPortProvider();
    const std::string name = StripDevicePrefix(alias);
    const std::string target = StripDevicePrefix(com);
    if (!ValidName(name) || !ValidName(target)) return false;
    return Put(true, name, target);
}

bool RemoveSerialAlias(const std::string& alias) {
    EnsureSerialPortProvider();
    return Put(true, StripDevicePrefix(alias), {});
}

std::string ResolveSerialAlias(const std::string& rawName) {
    EnsureSerialPortProvider();
    const std::string name = StripDevicePrefix(rawName);
    MapLock lock;
    auto entries = Load();
    // A name with a tty of its own wins over an alias of the same name.
    if (!Find(entries, false, name).empty()) return name;
    return Find(entries, true, name);
}

std::string LookupSerialPort(const std::string& rawName) {
    EnsureSerialPortProvider();
    (void)g_providerRegistered;
    const std::string name = StripDevicePrefix(rawName);
    MapLock lock;
    auto entries = Load();
    std::string tty = Find(entries, false, name);
    if (tty.empty()) {
        // One alias step only: with "alias MODEM=COM3" and "COM3=/dev/ttyUSB0", MODEM gives
        // /dev/ttyUSB0, but an alias of MODEM gives an empty string.
        std::string com = Find(entries, true, name);
        if (!com.empty()) tty = Find(entries, false, com);
    }
    return tty;
}

std::vector<std::pair<std::string, std::string>> SerialPorts() {
    MapLock lock;
    std::vector<std::pair<std::string, std::string>> ports;
    for (const auto& e : Load())
        if (!e.alias) ports.emplace_back(e.name, e.value);
    return ports;
}

} // namespace plat

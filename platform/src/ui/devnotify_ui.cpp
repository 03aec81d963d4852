// WM_DEVICECHANGE: turns the driver model's device-change reports into broadcasts to the
// windows, and keeps the windows' registrations for interface classes.
//
// A report may come from any thread, possibly one that holds locks of its own; it only
// queues a task to the user-interface thread and returns. That task sends the message to
// each target window (a window of another thread runs it on its own thread while the UI
// thread waits and keeps serving what is sent to it) and keeps the record alive meanwhile.
#include "platform/src/ui/wm_internal.h"

#include "plat/devnotify.h"
#include "plat/ui/device_change.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace plat::ui {

namespace {

struct Registration {
    HWND hwnd = nullptr;
    GUID classGuid{};
    bool allClasses = false;
};

struct Registry {
    std::mutex mu;
    std::map<std::uintptr_t, Registration> regs;
    std::uintptr_t next = 0x4D00;
};
Registry& R() {
    static auto* r = new Registry;
    return *r;
}

bool SameGuid(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// The record of one broadcast, laid out as the handlers read it (DWORD-aligned).
std::shared_ptr<std::vector<DWORD>> MakeRecord(const DeviceChange& c) {
    size_t nameAt = c.deviceType == DBT_DEVTYP_DEVICEINTERFACE
                        ? offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)
                        : offsetof(DEV_BROADCAST_PORT_A, dbcp_name);
    size_t size = nameAt + c.name.size() + 1;
    size_t minSize = c.deviceType == DBT_DEVTYP_DEVICEINTERFACE
                         ? sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)
                         : sizeof(DEV_BROADCAST_PORT_A);
    auto rec = std::make_shared<std::vector<DWORD>>((std::max(size, minSize) + 3) / 4, 0);
    auto* bytes = reinterpret_cast<char*>(rec->data());
    auto* hdr = reinterpret_cast<DEV_BROADCAST_HDR*>(bytes);
    hdr->dbch_size = static_cast<DWORD>(size);
    hdr->dbch_devicetype = c.deviceType;
    if (c.deviceType == DBT_DEVTYP_DEVICEINTERFACE)
        reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes)->dbcc_classguid = c.classGuid;
    std::memcpy(bytes + nameAt, c.name.c_str(), c.name.size() + 1);
    return rec;
}

std::vector<HWND> TopLevelWindows() {
    std::vector<HWND> tops;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tops));
    return tops;
}

// The windows registered for an interface of the class, each once, in registration order.
std::vector<HWND> RegisteredFor(const GUID& cls) {
    std::vector<HWND> out;
    auto& r = R();
    std::lock_guard lk(r.mu);
    for (auto it = r.regs.begin(); it != r.regs.end();) {
        if (!IsWindow(it->second.hwnd)) { // its window is gone: the registration with it
            it = r.regs.erase(it);
            continue;
        }
        if ((it->second.allClasses || SameGuid(it->second.classGuid, cls)) &&
            std::find(out.begin(), out.end(), it->second.hwnd) == out.end())
            out.push_back(it->second.hwnd);
        ++it;
    }
    return out;
}

// Runs on the user-interface thread.
void Deliver(const DeviceChange& c) {
    std::shared_ptr<std::vector<DWORD>> rec;
    std::vector<HWND> targets;
    if (c.event == DBT_DEVNODES_CHANGED) {
        targets = TopLevelWindows();
    } else if (c.deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
        rec = MakeRecord(c);
        targets = RegisteredFor(c.classGuid);
    } else if (c.deviceType == DBT_DEVTYP_PORT) {
        rec = MakeRecord(c);
        targets = TopLevelWindows();
    } else {
        return;
    }
    LPARAM lp = rec ? reinterpret_cast<LPARAM>(rec->data()) : 0;
    for (HWND h : targets)
        if (IsWindow(h) && !InDestruction(h)) SendMessageA(h, WM_DEVICECHANGE, c.event, lp);
}

} // namespace

void QueueToUiThread(const DeviceChange& c) {
    auto q = UiQueue();
    if (!q) return; // no user-interface thread: nobody to tell
    auto task = std::make_shared<SentMessage>();
    task->call = [c]() -> LRESULT {
        Deliver(c);
        return 0;
    };
    {
        std::lock_guard lk(q->mu);
        if (q->dead) return;
        q->incoming.push_back(task);
    }
    q->Wake();
}

} // namespace plat::ui

namespace plat {
// Called when the UI application is made: from then on reports become broadcasts.
void InstallDeviceBroadcasts() {
    static std::once_flag once;
    std::call_once(once, [] { SetDeviceChangeSink(&ui::QueueToUiThread); });
}
} // namespace plat

using namespace plat::ui;

HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) {
    if (flags &
        ~static_cast<DWORD>(DEVICE_NOTIFY_SERVICE_HANDLE | DEVICE_NOTIFY_ALL_INTERFACE_CLASSES)) {
        SetLastError(ERROR_INVALID_FLAGS);
        return nullptr;
    }
    if (flags & DEVICE_NOTIFY_SERVICE_HANDLE) { // services do not exist here
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto hwnd = static_cast<HWND>(recipient);
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    auto* hdr = static_cast<const DEV_BROADCAST_HDR*>(filter);
    if (!hdr || hdr->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        hdr->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    Registration reg;
    reg.hwnd = hwnd;
    reg.classGuid = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter)->dbcc_classguid;
    reg.allClasses = (flags & DEVICE_NOTIFY_ALL_INTERFACE_CLASSES) != 0;
    auto& r = R();
    std::lock_guard lk(r.mu);
    std::uintptr_t id = r.next++;
    r.regs[id] = reg;
    return reinterpret_cast<HDEVNOTIFY>(id);
}

BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) {
    auto& r = R();
    std::lock_guard lk(r.mu);
    if (r.regs.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

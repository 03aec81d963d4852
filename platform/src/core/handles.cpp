// The process's handle table, overlapped completion, status mapping and the device
// namespace providers.
#include "plat/handles.h"
#include "plat/clock.h"
#include "plat/kernel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

// HANDLE values are multiples of 4 from 4 upwards, like the platform's; freed values are
// reused only after the counter wraps, so a stale handle rarely names a new object.
struct HandleTable {
    // Guards entries, counts and next together. No KernelObject code runs while it is held here,
    // so an object's own cleanup may use the handle table.
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Keyed by raw address, which stays valid because each counted handle has an entry owning the
    // object. A count is erased when it reaches zero, so a later object at the same address starts
    // afresh.
    std::unordered_map<const KernelObject*, int> counts; // open handles per object
    std::uintptr_t next = 4;
};

HandleTable& Table() {
    static HandleTable* t =
        new HandleTable; // lives until exit: detached threads may still close handles
    return *t;
}

// A multiple of 4 below 2^31, so a handle value survives a trip through a 32-bit integer, and the
// wrap lands exactly on it.
constexpr std::uintptr_t kMaxHandle = 0x3FFFFFFCu;

} // namespace

// Each call makes a new handle, even for an object that already has some. Returns null for a null
// object without using up a value.
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj) {
    if (!obj) return nullptr;
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    std::uintptr_t value = t.next;
    // After a wrap the counter can meet values still open, so taken ones are skipped. Starting
    // from 4, the handles are 4, 8, 12; after kMaxHandle the search goes on at 4, since 0 means no
    // handle.
    while (t.entries.count(value)) {
        value = value >= kMaxHandle ? 4 : value + 4;
    }
    t.next = value >= kMaxHandle ? 4 : value + 4;
    ++t.counts[obj.get()];
    t.entries.emplace(value, std::move(obj));
    return reinterpret_cast<HANDLE>(value);
}

// Returns an owning pointer, so the object outlives a CloseHandle from another thread while the
// caller still works with it.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    if (value == 0 || h == INVALID_HANDLE_VALUE) return nullptr;
    auto& t = Table();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.entries.find(value);
    return it == t.entries.end() ? nullptr : it->second;
}

// Counts handles, not references. When the last handle goes the object is told so, though a wait
// in progress may still own it and keep it alive for a while.
bool RemoveHandle(HANDLE h) {
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    std::shared_ptr<KernelObject> obj;
    bool last = false;
    {
        auto& t = Table();
        std::lock_guard<std::mutex> g(t.lock);
        auto it = t.entries.find(value);
        if (it == t.entries.end()) return false;
        // Moved out before the erase, so that erasing the entry cannot run the object's destructor
        // under the table lock.
        obj = std::move(it->second);
        t.entries.erase(it);
        // With two handles on one object, the first close brings the count from 2 to 1 and only
        // the second sets last.
        auto c = t.counts.find(obj.get());
        if (c != t.counts.end() && --c->second == 0) {
            t.counts.erase(c);
            last = true;
        }
    }
    // Called after the lock is dropped, because the object may close or look up other handles here
    // and the table mutex is not recursive.
    if (last) obj->OnLastHandleClosed();
    return true; // obj is released here, outside the table lock
}

// ---- overlapped completion --------------------------------------------------------------

namespace {
// Waiters for requests without an event wait on this (never destroyed: used up to exit).
std::mutex& g_ovLock = *new std::mutex;
std::condition_variable& g_ovDone = *new std::condition_variable;
} // namespace

// Publishes the result of a request, then wakes both kinds of waiter: those on the request's event
// and those in WaitOverlappedNoEvent.
void CompleteOverlapped(OVERLAPPED* ov, NTSTATUS status, ULONG_PTR bytes) {
    if (!ov) return;
    // The byte count goes first. A reader that sees the final status through an acquire load is
    // then sure to see the matching count too.
    __atomic_store_n(&ov->InternalHigh, bytes, __ATOMIC_RELEASE);
    // The cast through ULONG stops sign extension: STATUS_UNSUCCESSFUL is stored as
    // 0x00000000C0000001 in a 64-bit field, not with its upper half set.
    __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(status)),
                     __ATOMIC_RELEASE);
    HANDLE ev = ov->hEvent;
    if (ev) SetEvent(ev);
    { std::lock_guard<std::mutex> g(g_ovLock); }
    // The status was stored without g_ovLock. Taking and dropping the lock just before this means
    // a waiter has either not yet checked the status, and will see it, or is already asleep and
    // gets this notification.
    g_ovDone.notify_all();
}

// Must run before the request can complete, or it would overwrite a final status with
// STATUS_PENDING. Resetting the event keeps a wait from returning on the signal of an earlier
// request that used the same event.
void MarkOverlappedPending(OVERLAPPED* ov) {
    if (!ov) return;
    __atomic_store_n(&ov->Internal, static_cast<ULONG_PTR>(static_cast<ULONG>(STATUS_PENDING)),
                     __ATOMIC_RELEASE);
    __atomic_store_n(&ov->InternalHigh, ULONG_PTR{0}, __ATOMIC_RELEASE);
    if (ov->hEvent) ResetEvent(ov->hEvent);
}

// Waits until a request without an event leaves STATUS_PENDING (used by GetOverlappedResult).
bool WaitOverlappedNoEvent(OVERLAPPED* ov, DWORD timeoutMs) {
    std::unique_lock<std::mutex> lk(g_ovLock);
    // Polls too: a device may store the final status without CompleteOverlapped.
    return CurrentClock().WaitFor(
        lk, g_ovDone, timeoutMs,
        [ov] {
            return static_cast<NTSTATUS>(__atomic_load_n(&ov->Internal, __ATOMIC_ACQUIRE)) !=
                   STATUS_PENDING;
        },
        5);
}

// Several statuses share one error, so the mapping cannot be reversed: a missing device, file or
// object name all give ERROR_FILE_NOT_FOUND.
DWORD NtStatusToWin32(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return ERROR_SUCCESS;
    case STATUS_PENDING:
        return ERROR_IO_PENDING;
    case STATUS_TIMEOUT:
        return ERROR_TIMEOUT;
    // A wait that ends as abandoned has still obtained the object, so it counts as success.
    case STATUS_ABANDONED:
        return ERROR_SUCCESS;
    case STATUS_BUFFER_OVERFLOW:
        return ERROR_MORE_DATA;
    case STATUS_NO_MORE_ENTRIES:
        return ERROR_NO_MORE_ITEMS;
    case STATUS_UNSUCCESSFUL:
        return ERROR_GEN_FAILURE;
    case STATUS_NOT_IMPLEMENTED:
        return ERROR_INVALID_FUNCTION;
    case STATUS_INVALID_HANDLE:
        return ERROR_INVALID_HANDLE;
    case STATUS_INVALID_PARAMETER:
        return ERROR_INVALID_PARAMETER;
    case STATUS_NO_SUCH_DEVICE:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_NO_SUCH_FILE:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_INVALID_DEVICE_REQUEST:
        return ERROR_INVALID_FUNCTION;
    case STATUS_END_OF_FILE:
        return ERROR_HANDLE_EOF;
    case STATUS_NO_MEMORY:
        return ERROR_NOT_ENOUGH_MEMORY;
    case STATUS_ACCESS_DENIED:
        return ERROR_ACCESS_DENIED;
    case STATUS_BUFFER_TOO_SMALL:
        return ERROR_INSUFFICIENT_BUFFER;
    case STATUS_OBJECT_NAME_INVALID:
        return ERROR_INVALID_NAME;
    case STATUS_OBJECT_NAME_NOT_FOUND:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_OBJECT_NAME_COLLISION:
        return ERROR_ALREADY_EXISTS;
    case STATUS_OBJECT_PATH_NOT_FOUND:
        return ERROR_PATH_NOT_FOUND;
    case STATUS_SHARING_VIOLATION:
        return ERROR_SHARING_VIOLATION;
    case STATUS_DELETE_PENDING:
        return ERROR_ACCESS_DENIED;
    case STATUS_INSUFFICIENT_RESOURCES:
        return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_CONNECTED:
        return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_DEVICE_NOT_READY:
        return ERROR_NOT_READY;
    case STATUS_IO_TIMEOUT:
        return ERROR_SEM_TIMEOUT;
    case STATUS_NOT_SUPPORTED:
        return ERROR_NOT_SUPPORTED;
    case STATUS_DEVICE_DOES_NOT_EXIST:
        return ERROR_DEV_NOT_EXIST;
    case STATUS_CANCELLED:
        return ERROR_OPERATION_ABORTED;
    case STATUS_INVALID_DEVICE_STATE:
        return ERROR_BAD_COMMAND;
    case STATUS_NOT_FOUND:
        return ERROR_NOT_FOUND;
    case STATUS_DEVICE_REMOVED:
        return ERROR_DEVICE_REMOVED;
    // The platform's usual answer for a status that has no Win32 counterpart.
    default:
        return ERROR_MR_MID_NOT_FOUND;
    }
}

// ---- device namespace -------------------------------------------------------------------

namespace {
struct Provider {
    int id;
    int priority;
    DeviceOpener opener;
};
struct Providers {
    std::mutex lock;
    std::vector<Provider> list; // sorted by rising priority, then by registration
    // Ids are not reused after a removal, so an old id cannot remove a newer provider.
    int nextId = 1;
};
Providers& ProviderList() {
    static Providers* p = new Providers;
    return *p;
}
} // namespace

// Lower priorities are asked first. The returned id is what RemoveDeviceProvider needs.
int AddDeviceProvider(int priority, DeviceOpener opener) {
    auto& p = ProviderList();
    std::lock_guard<std::mutex> g(p.lock);
    const int id = p.nextId++;
    // upper_bound finds the place after all equal priorities: adding 10 to a list of 10, 10, 20
    // puts the new provider third, which keeps registration order among equals.
    auto pos = std::upper_bound(p.list.begin(), p.list.end(), priority,
                                [](int prio, const Provider& e) { return prio < e.priority; });
    p.list.insert(pos, Provider{id, priority, std::move(opener)});
    return id;
}

// An unknown id changes nothing. An OpenDeviceName already under way works on its own copy and may
// still call the removed opener.
void RemoveDeviceProvider(int id) {
    auto& p = ProviderList();
    std::lock_guard<std::mutex> g(p.lock);
    p.list.erase(std::remove_if(p.list.begin(), p.list.end(),
                                [id](const Provider& e) { return e.id == id; }),
                 p.list.end());
}

// Asks the providers in turn. A device ends the search, a null with an error set also ends it, and
// a null with the error left at 0 means the name is not theirs and the next one is asked. err must
// not be null.
std::shared_ptr<DeviceFile> OpenDeviceName(const std::string& name, DWORD access, DWORD share,
                                           DWORD flags, DWORD* err) {
    std::vector<DeviceOpener> openers;
    {
        auto& p = ProviderList();
        std::lock_guard<std::mutex> g(p.lock);
        // Copied so that the openers run without the lock; one of them may then add or remove
        // providers without a deadlock.
        for (auto& e : p.list)
            openers.push_back(e.opener);
    }
    for (auto& open : openers) {
        // Reset for each provider, since a value left from the one before would be taken for a
        // refusal.
        DWORD e = 0;
        auto dev = open(name, access, share, flags, &e);
        if (dev) {
            *err = 0;
            return dev;
        }
        // A provider that knows the name but cannot open it settles the matter; its error reaches
        // the caller instead of ERROR_FILE_NOT_FOUND.
        if (e != 0) {
            *err = e;
            return nullptr;
        }
    }
    *err = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

// ---- DeviceFile defaults ------------------------------------------------------------------

namespace {
BOOL NotSupported() {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}
} // namespace

// These defaults let a device override just the operations it supports. They fail at once and
// leave output arguments and any OVERLAPPED untouched, so no completion follows.
BOOL DeviceFile::Read(void*, DWORD, DWORD*, OVERLAPPED*) {
    return NotSupported();
}
BOOL DeviceFile::Write(const void*, DWORD, DWORD*, OVERLAPPED*) {
    return NotSupported();
}
BOOL DeviceFile::IoControl(DWORD, const void*, DWORD, void*, DWORD, DWORD*, OVERLAPPED*) {
    return NotSupported();
}
BOOL DeviceFile::CancelIo() {
    return NotSupported();
}
BOOL DeviceFile::GetCommState(DCB*) {
    return NotSupported();
}
BOOL DeviceFile::SetCommState(const DCB*) {
    return NotSupported();
}
BOOL DeviceFile::GetCommTimeouts(COMMTIMEOUTS*) {
    return NotSupported();
}
BOOL DeviceFile::SetCommTimeouts(const COMMTIMEOUTS*) {
    return NotSupported();
}
BOOL DeviceFile::GetCommMask(DWORD*) {
    return NotSupported();
}
BOOL DeviceFile::SetCommMask(DWORD) {
    return NotSupported();
}
BOOL DeviceFile::WaitCommEvent(DWORD*, OVERLAPPED*) {
    return NotSupported();
}
BOOL DeviceFile::PurgeComm(DWORD) {
    return NotSupported();
}
BOOL DeviceFile::SetupComm(DWORD, DWORD) {
    return NotSupported();
}
BOOL DeviceFile::ClearCommError(DWORD*, COMSTAT*) {
    return NotSupported();
}
BOOL DeviceFile::EscapeCommFunction(DWORD) {
    return NotSupported();
}
BOOL DeviceFile::GetCommModemStatus(DWORD*) {
    return NotSupported();
}

} // namespace plat

// ---- last error ---------------------------------------------------------------------------

namespace {
// One value per thread, starting at 0, so a failure in one thread cannot overwrite the code
// another is about to read.
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

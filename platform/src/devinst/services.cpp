// The service control manager: services are the keys of HKLM\...\Services.
#include "platform/src/devinst/devinst_internal.h"

#include "plat/kernel.h"

#include <memory>
#include <mutex>
#include <set>

using namespace plat::devinst::detail;

namespace {

// What an SC_HANDLE points to: either the manager, whose name stays empty, or one service. The
// access mask is kept from the opening call; DeleteService() tests it.
struct ScObject {
    bool manager = false;
    std::string name;
    DWORD access = 0;
};

// The handles now open. A handle is valid only while its pointer is in this set, which is how
// stale and foreign values are recognised.
struct ScTable {
    std::mutex lock;
    std::set<ScObject*> live;
};
ScTable& T() {
    // Created on first use and never destroyed, so it can still be used while other static objects
    // are being torn down.
    static auto* t = new ScTable;
    return *t;
}

SC_HANDLE Make(ScObject* o) {
    std::lock_guard<std::mutex> g(T().lock);
    T().live.insert(o);
    return reinterpret_cast<SC_HANDLE>(o);
}

// Compares the pointer with the live set before anyone reads through it, so null, closed or
// invented handles give nullptr. It takes the lock itself; calling it with the lock held would
// deadlock, as the mutex is not recursive.
ScObject* Get(SC_HANDLE h) {
    std::lock_guard<std::mutex> g(T().lock);
    auto* o = reinterpret_cast<ScObject*>(h);
    return T().live.count(o) ? o : nullptr;
}

std::string ServiceKey(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

// The name becomes one component of a registry path. A separator in it would address a different
// key: "a\b" would mean the subkey b of service a.
bool ValidName(const char* name) {
    if (!name || !*name) return false;
    std::string n(name);
    return n.size() <= 256 && n.find_first_of("/\\") == std::string::npos;
}

} // namespace

SC_HANDLE OpenSCManagerA(const char* machine, const char*, DWORD access) {
    if (machine && *machine) {
        SetLastError(ERROR_INVALID_PARAMETER); // no remote machines
        return nullptr;
    }
    auto* o = new ScObject;
    o->manager = true;
    o->access = access;
    return Make(o);
}

// The service must already have a key. The access mask is stored without a check here, so a
// missing right shows up only at the operation that needs it.
SC_HANDLE OpenServiceA(SC_HANDLE manager, const char* name, DWORD access) {
    ScObject* m = Get(manager);
    if (!m || !m->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!ValidName(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    if (!RegKeyExists(ServiceKey(name))) {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    auto* o = new ScObject;
    o->name = name;
    o->access = access;
    return Make(o);
}

// Writes the same five values as an INF installation, so both kinds of service read alike. An
// existing key is refused and not updated, and a null display name falls back to the service name.
SC_HANDLE CreateServiceA(SC_HANDLE manager, const char* name, const char* displayName, DWORD access,
                         DWORD serviceType, DWORD startType, DWORD errorControl,
                         const char* binaryPath, const char*, LPDWORD, const char*, const char*,
                         const char*) {
    ScObject* m = Get(manager);
    if (!m || !m->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!ValidName(name) || !binaryPath || !*binaryPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string key = ServiceKey(name);
    if (RegKeyExists(key)) {
        SetLastError(ERROR_SERVICE_EXISTS);
        return nullptr;
    }
    if (!RegPutText(key, "ImagePath", binaryPath) ||
        !RegPutText(key, "DisplayName", displayName ? displayName : name) ||
        !RegPutDword(key, "Type", serviceType) || !RegPutDword(key, "Start", startType) ||
        !RegPutDword(key, "ErrorControl", errorControl)) {
        SetLastError(ERROR_REGISTRY_IO_FAILED);
        return nullptr;
    }
    auto* o = new ScObject;
    o->name = name;
    o->access = access;
    return Make(o);
}

// Deletes the key and everything below it at once. The handle stays open and must still be closed
// with CloseServiceHandle().
BOOL DeleteService(SC_HANDLE service) {
    ScObject* s = Get(service);
    if (!s || s->manager) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((s->access & DELETE_ACCESS) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // The handle can outlive its service: if a second handle has already deleted the key, this one
    // ends here.
    if (!RegKeyExists(ServiceKey(s->name))) {
        SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
        return FALSE;
    }
    if (!RegDeleteTree(ServiceKey(s->name))) {
        SetLastError(ERROR_REGISTRY_IO_FAILED);
        return FALSE;
    }
    return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    std::lock_guard<std::mutex> g(T().lock);
    auto* o = reinterpret_cast<ScObject*>(handle);
    // Erasing and testing in one step under the lock means that only one of two closes of a handle
    // can succeed and reach the delete. The lock is taken directly because Get() would try to take
    // it again.
    if (!T().live.erase(o)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete o;
    return TRUE;
}

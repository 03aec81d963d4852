// The dial-up service: phone book calls, devices, connections and the dial threads.
#include "platform/src/ras/backend.h"
#include "platform/src/ras/phonebook.h"

#include "plat/clock.h"
#include "plat/errors.h"
#include "plat/handles.h"
#include "plat/kernel.h"
#include "plat/protect.h"
#include "plat/registry.h"
#include "plat/serial_ports.h"
#include "plat/text.h"
#include "plat/ui/window.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace plat::ras {

namespace {

const char kModemClassKey[] =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";

// Reads a fixed field that may fill its array with no terminator: strnlen stops at N.
template <size_t N> std::string Field(const char (&f)[N]) {
    return std::string(f, strnlen(f, N));
}
// Cuts s to N - 1 bytes so the terminator always fits: with N of 8, "abcdefghij" is stored as
// "abcdefg".
template <size_t N> void SetField(char (&f)[N], const std::string& s) {
    size_t n = std::min(s.size(), N - 1);
    std::memcpy(f, s.data(), n);
    f[n] = '\0';
}

// ---- devices ----------------------------------------------------------------------------

struct Modem {
    std::string model, friendlyName, attachedTo;
    // Puts the model in front unless the friendly name already holds it, case included: "X100"
    // with "Modem 2" gives "X100 - Modem 2", with "X100 #2" just "X100 #2".
    std::string DeviceName() const {
        if (model.empty() || friendlyName.find(model) != std::string::npos) return friendlyName;
        return model + " - " + friendlyName;
    }
};

std::string RegText(HKEY key, const char* value) {
    char buf[512];
    // One byte is held back for the terminator set below, since registry text need not be stored
    // with one.
    DWORD cb = sizeof(buf) - 1, type = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb) != 0 ||
        type != REG_SZ)
        return std::string();
    buf[std::min<DWORD>(cb, sizeof(buf) - 1)] = '\0';
    return std::string(buf);
}

std::vector<Modem> Modems() {
    std::vector<Modem> out;
    HKEY cls = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kModemClassKey, 0, KEY_READ, &cls) != 0) return out;
    char name[261];
    for (DWORD i = 0; RegEnumKeyA(cls, i, name, sizeof(name)) == 0; ++i) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(cls, name, 0, KEY_READ, &sub) != 0) continue;
        Modem m{RegText(sub, "Model"), RegText(sub, "FriendlyName"), RegText(sub, "AttachedTo")};
        RegCloseKey(sub);
        if (!m.friendlyName.empty()) out.push_back(m);
    }
    RegCloseKey(cls);
    return out;
}

struct Device {
    std::string name;
    std::string openName; // what CreateFileA opens after "\\.\"
};

// Lists modems first, then the serial ports no modem is attached to, so a modem on COM3 appears
// once, under its own name, and COM3 is left out.
std::vector<Device> Devices() {
    std::vector<Device> out;
    std::vector<std::string> modemPorts;
    for (const auto& m : Modems()) {
        out.push_back({m.DeviceName(), m.friendlyName});
        modemPorts.push_back(m.attachedTo);
    }
    for (const auto& port : SerialPorts()) {
        const auto& com = port.first; // a name the lambda below can capture
        bool taken = std::any_of(modemPorts.begin(), modemPorts.end(), [&](const std::string& p) {
            return CompareNoCaseAnsi(p, com) == 0;
        });
        if (!taken) out.push_back({com, com});
    }
    return out;
}

// The device an entry names: a modem by its device or friendly name, or any other name
// as it stands.
Device ResolveDevice(const std::string& entryDevice) {
    for (const auto& d : Devices())
        if (CompareNoCaseAnsi(d.name, entryDevice) == 0 ||
            CompareNoCaseAnsi(d.openName, entryDevice) == 0)
            return d;
    return {entryDevice, entryDevice};
}

// ---- connections ------------------------------------------------------------------------

class Connection : public Link, public std::enable_shared_from_this<Connection> {
public:
    // Set in Dial before the dial thread starts, like the names, the notifier and the backend
    // below, and unchanged from then on, which is why they are read without mu.
    std::uintptr_t id = 0;
    // deviceKey is the resolved port name; Dial and HoldsPort compare it, so two names for one
    // port count as the same.
    std::string entryName, deviceName, deviceKey, number;
    DWORD notifierType = 0;
    LPVOID notifier = nullptr;
    std::unique_ptr<Backend> backend;

    // Guards the fields from state down. The service's mu_ may be held while this one is taken,
    // but not the other way round, or two threads could block each other.
    std::mutex mu;
    std::condition_variable cv;
    RASCONNSTATE state = RASCS_OpenPort;
    DWORD error = 0;
    bool live = true; // listed
    bool threadDone = false;
    std::thread::id runThread; // the connection's own thread opens its port
    bool hangUp = false;       // asked for by RasHangUpA
    // 0 until the link first comes up; RunConnection and the statistics take that to mean never
    // connected.
    std::uint64_t connectedAtMs = 0;
    std::uint64_t endedAtMs = 0;

    HRASCONN Handle() const { return reinterpret_cast<HRASCONN>(id); }

    void State(RASCONNSTATE s) override {
        {
            std::lock_guard<std::mutex> g(mu);
            state = s;
            if (s == RASCS_Connected) connectedAtMs = CurrentClock().NowMs();
        }
        cv.notify_all();
        // Outside the lock, because a callback may call back in, for instance
        // RasGetConnectStatusA, which takes mu again.
        Notify(s, 0);
    }
    // Sleeps up to ms, but HangUp sets hangUp and signals cv, so a pause in the dial ends early.
    bool WaitHangUp(DWORD ms) override {
        std::unique_lock<std::mutex> lk(mu);
        return CurrentClock().WaitFor(lk, cv, ms, [this] { return hangUp; });
    }
    bool HangUpRequested() override {
        std::lock_guard<std::mutex> g(mu);
        return hangUp;
    }

    // Runs on the dial thread. Type 1 is a RASDIALFUNC1 callback and holds the dial up until it
    // returns; 0xFFFFFFFF is a window that gets a posted message and does not; type 0 sends
    // nothing.
    void Notify(RASCONNSTATE s, DWORD err) {
        if (notifierType == 1 && notifier) {
            reinterpret_cast<RASDIALFUNC1>(notifier)(Handle(), WM_RASDIALEVENT, s, err, 0);
        } else if (notifierType == 0xFFFFFFFF && notifier) {
            PostMessageA(static_cast<HWND>(notifier), WM_RASDIALEVENT, s, err);
        }
    }
};

// Priority of the service's claim on ports in the device namespace: before the drivers.
constexpr int kHeldPortPriority = -10;

// Keeps connections in a map from handle number to shared object and runs each on a detached
// thread. Dial adds the object, RunConnection carries it through the backend and marks its end,
// and whichever of HangUp and RunConnection finishes last removes it. A connection that ended by
// itself stays in the map, no longer live, until it is hung up, so its last state and error can
// still be read. Phone book calls keep no copy of the entries: each reads the file again and so
// sees changes by other processes.
class Service : public RasApi {
public:
    // While a connection lives, its port is the service's: others who open it meet a
    // sharing violation (the driver would refuse them too, as a second open).
    Service() {
        // The lambda keeps this for good, so the service must never be destroyed; TheService sees
        // to that.
        AddDeviceProvider(kHeldPortPriority,
                          [this](const std::string& name, DWORD, DWORD, DWORD, DWORD* err) {
                              *err = HoldsPort(name) ? ERROR_SHARING_VIOLATION : 0;
                              return std::shared_ptr<DeviceFile>();
                          });
    }

    // ---- phone book
    DWORD EnumEntries(LPCSTR pbk, RASENTRYNAMEA* buf, LPDWORD cb, LPDWORD count) override {
        // Only the default phone book exists; a path, even its own, is refused here and in the
        // other phone book calls.
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!cb || !count) return ERROR_INVALID_PARAMETER;
        if (buf && buf->dwSize != sizeof(RASENTRYNAMEA)) return ERROR_INVALID_SIZE;
        auto entries = ReadPhoneBook();
        if (!entries) return ERROR_CANNOT_LOAD_PHONEBOOK;
        const DWORD need = static_cast<DWORD>(entries->size() * sizeof(RASENTRYNAMEA));
        if (!buf || *cb < need) {
            *cb = need;
            *count = 0;
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < entries->size(); ++i) {
            RASENTRYNAMEA& r = buf[i];
            std::memset(&r, 0, sizeof(r));
            r.dwSize = sizeof(RASENTRYNAMEA);
            SetField(r.szEntryName, (*entries)[i].name);
        }
        *cb = need;
        *count = static_cast<DWORD>(entries->size());
        return 0;
    }

    // Replaces the record of an entry of exactly that name, case included, or appends a new one.
    // On a replace the stored user, number and password stay.
    DWORD SetEntryProperties(LPCSTR pbk, LPCSTR entry, RASENTRYA* e, DWORD cb) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!ValidEntryName(entry)) return ERROR_INVALID_NAME;
        if (!e) return ERROR_INVALID_PARAMETER;
        if (e->dwSize != sizeof(RASENTRYA) || cb < sizeof(RASENTRYA)) return ERROR_INVALID_SIZE;
        RASENTRYA copy = *e;
        return UpdatePhoneBook([&](std::vector<StoredEntry>& list) -> DWORD {
            for (auto& s : list)
                if (s.name == entry) {
                    s.entry = copy;
                    return 0;
                }
            StoredEntry s;
            s.name = entry;
            s.entry = copy;
            list.push_back(std::move(s));
            return 0;
        });
    }

    DWORD GetEntryProperties(LPCSTR pbk, LPCSTR entry, RASENTRYA* e, LPDWORD cb) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!cb) return ERROR_INVALID_PARAMETER;
        auto found = Find(entry);
        if (!found) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        if (!e || *cb < sizeof(RASENTRYA)) {
            *cb = sizeof(RASENTRYA);
            return ERROR_BUFFER_TOO_SMALL;
        }
        if (e->dwSize != sizeof(RASENTRYA)) return ERROR_INVALID_SIZE;
        *e = found->entry;
        // The stored record comes from file bytes of which Parse checks only the length, so dwSize
        // is set here rather than taken over.
        e->dwSize = sizeof(RASENTRYA);
        *cb = sizeof(RASENTRYA);
        return 0;
    }

    // 0 means that the name is well formed and free at this moment; another process may take it
    // before SetEntryProperties runs, which would then replace that entry.
    DWORD ValidateEntryName(LPCSTR pbk, LPCSTR entry) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!ValidEntryName(entry)) return ERROR_INVALID_NAME;
        auto entries = ReadPhoneBook();
        if (!entries) return ERROR_CANNOT_LOAD_PHONEBOOK;
        for (const auto& s : *entries)
            if (s.name == entry) return ERROR_ALREADY_EXISTS;
        return 0;
    }

    DWORD DeleteEntry(LPCSTR pbk, LPCSTR entry) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!ValidEntryName(entry)) return ERROR_INVALID_NAME;
        return UpdatePhoneBook([&](std::vector<StoredEntry>& list) -> DWORD {
            auto it = std::find_if(list.begin(), list.end(),
                                   [&](const StoredEntry& s) { return s.name == entry; });
            if (it == list.end()) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
            list.erase(it);
            return 0;
        });
    }

    // Needs an existing entry and replaces all its dial values. removePassword leaves sealed
    // empty, which clears a stored password.
    DWORD SetEntryDialParams(LPCSTR pbk, RASDIALPARAMSA* p, BOOL removePassword) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!p) return ERROR_INVALID_PARAMETER;
        if (p->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
        const std::string name = Field(p->szEntryName);
        std::vector<BYTE> sealed;
        if (!removePassword) {
            std::string pw = Field(p->szPassword);
            DATA_BLOB in{static_cast<DWORD>(pw.size()), reinterpret_cast<BYTE*>(pw.data())};
            DATA_BLOB out{0, nullptr};
            // The password is sealed before the update, so a failure here leaves the book
            // untouched.
            BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out);
            std::fill(pw.begin(), pw.end(), '\0');
            if (!ok) return ERROR_CANNOT_WRITE_PHONEBOOK;
            sealed.assign(out.pbData, out.pbData + out.cbData);
            LocalFree(out.pbData);
        }
        return UpdatePhoneBook([&](std::vector<StoredEntry>& list) -> DWORD {
            for (auto& s : list)
                if (s.name == name) {
                    s.user = Field(p->szUserName);
                    s.domain = Field(p->szDomain);
                    s.number = Field(p->szPhoneNumber);
                    s.callback = Field(p->szCallbackNumber);
                    s.sealedPassword = sealed;
                    return 0;
                }
            return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        });
    }

    DWORD GetEntryDialParams(LPCSTR pbk, RASDIALPARAMSA* p, LPBOOL hasPassword) override {
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!p || !hasPassword) return ERROR_INVALID_PARAMETER;
        if (p->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
        auto found = Find(Field(p->szEntryName).c_str());
        if (!found) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
        SetField(p->szUserName, found->user);
        SetField(p->szDomain, found->domain);
        SetField(p->szPhoneNumber, found->number);
        SetField(p->szCallbackNumber, found->callback);
        // Stays empty when none is stored or it cannot be unsealed; hasPassword is then FALSE and
        // the password field is emptied.
        std::string pw;
        *hasPassword = Unseal(*found, pw) ? TRUE : FALSE;
        SetField(p->szPassword, pw);
        std::fill(pw.begin(), pw.end(), '\0');
        return 0;
    }

    // ---- devices
    DWORD EnumDevices(RASDEVINFOA* buf, LPDWORD cb, LPDWORD count) override {
        if (!cb || !count) return ERROR_INVALID_PARAMETER;
        if (buf && buf->dwSize != sizeof(RASDEVINFOA)) return ERROR_INVALID_SIZE;
        auto devs = Devices();
        const DWORD need = static_cast<DWORD>(devs.size() * sizeof(RASDEVINFOA));
        if (!buf || *cb < need) {
            *cb = need;
            *count = static_cast<DWORD>(devs.size());
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < devs.size(); ++i) {
            std::memset(&buf[i], 0, sizeof(RASDEVINFOA));
            buf[i].dwSize = sizeof(RASDEVINFOA);
            SetField(buf[i].szDeviceType, RASDT_Modem);
            SetField(buf[i].szDeviceName, devs[i].name);
        }
        *cb = need;
        *count = static_cast<DWORD>(devs.size());
        return 0;
    }

    // ---- connections
    DWORD Dial(LPCSTR pbk, RASDIALPARAMSA* p, DWORD notifierType, LPVOID notifier,
               LPHRASCONN out) override {
        if (!out) return ERROR_INVALID_PARAMETER;
        *out = nullptr;
        if (pbk) return ERROR_CANNOT_OPEN_PHONEBOOK;
        if (!p) return ERROR_INVALID_PARAMETER;
        if (p->dwSize != sizeof(RASDIALPARAMSA)) return ERROR_INVALID_SIZE;
        if (notifierType != 0 && notifierType != 1 && notifierType != 0xFFFFFFFF)
            return ERROR_INVALID_PARAMETER;
        if (notifierType != 0 && !notifier) return ERROR_INVALID_PARAMETER;
        const std::string name = Field(p->szEntryName);
        auto found = Find(name.c_str());
        if (!found) return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;

        DialRequest req;
        req.entryName = name;
        req.entry = found->entry;
        // What the caller passes comes first; an empty number falls back to the entry record, an
        // empty user or password to the stored dial parameters.
        req.number = Field(p->szPhoneNumber);
        if (req.number.empty()) req.number = Field(found->entry.szLocalPhoneNumber);
        req.user = Field(p->szUserName);
        req.password = Field(p->szPassword);
        if (req.user.empty()) req.user = found->user;
        if (req.password.empty()) Unseal(*found, req.password);
        if (!ValidDialNumber(req.number)) return ERROR_INVALID_PHONE_NUMBER;
        req.device = Field(found->entry.szDeviceName);
        if (req.device.empty()) return ERROR_DEVICE_DOES_NOT_EXIST;
        Device dev = ResolveDevice(req.device);
        req.ttyPath = LookupSerialPort(dev.openName);

        auto conn = std::make_shared<Connection>();
        conn->entryName = name;
        conn->deviceName = dev.name;
        conn->deviceKey = ResolveSerialAlias(dev.openName);
        // A name that resolves to nothing stands for itself; HoldsPort builds its key the same
        // way, and the two must match.
        if (conn->deviceKey.empty()) conn->deviceKey = dev.openName;
        conn->number = req.number;
        conn->notifierType = notifierType;
        conn->notifier = notifier;
        if (!req.ttyPath.empty()) {
            // Tested before the connection is listed, so a missing pppd is a plain return code
            // with no handle to hang up.
            DWORD r = CheckPppd(req);
            if (r != 0) return r;
            conn->backend = MakePppdBackend(std::move(req));
        } else {
            req.ttyPath.clear();
            conn->backend = MakePortBackend(std::move(req));
        }
        {
            // The search and the insert share one hold of mu_, so two dials to the same port
            // cannot both get in. Ended connections still in the map do not block it, since live
            // is false.
            std::lock_guard<std::mutex> g(mu_);
            for (auto& [id, c] : conns_) {
                std::lock_guard<std::mutex> cg(c->mu);
                if (c->live && CompareNoCaseAnsi(c->deviceKey, conn->deviceKey) == 0)
                    return ERROR_PORT_NOT_AVAILABLE;
            }
            conn->id = nextId_++;
            conns_[conn->id] = conn;
            // Counted here and not by the thread itself, or Shutdown could see 0 and return before
            // the thread has started.
            ++threads_;
        }
        *out = conn->Handle();
        // The handle is stored first, because the thread may call the notifier at once and the
        // callback may look at it there. The lambda's copy of conn keeps the object alive even
        // after the map lets it go.
        std::thread([this, conn] { RunConnection(conn); }).detach();
        if (notifierType != 0) return 0;
        // Synchronous: wait until connected or over.
        std::unique_lock<std::mutex> lk(conn->mu);
        // Ends on the link coming up, an error, or live going false. A hang-up from another thread
        // before the link is up leaves error at 0, so it shows only through live and gives
        // ERROR_DISCONNECTION below.
        CurrentClock().WaitFor(lk, conn->cv, INFINITE, [&] {
            return conn->state == RASCS_Connected || conn->error != 0 || !conn->live;
        });
        if (conn->state == RASCS_Connected) return 0;
        return conn->error ? conn->error : ERROR_DISCONNECTION;
    }

    DWORD GetConnectStatus(HRASCONN h, RASCONNSTATUSA* s) override {
        if (!s) return ERROR_INVALID_PARAMETER;
        if (s->dwSize != sizeof(RASCONNSTATUSA)) return ERROR_INVALID_SIZE;
        auto c = Get(h);
        if (!c) return ERROR_INVALID_HANDLE;
        std::lock_guard<std::mutex> g(c->mu);
        s->rasconnstate = c->state;
        s->dwError = c->error;
        SetField(s->szDeviceType, RASDT_Modem);
        SetField(s->szDeviceName, c->deviceName);
        SetField(s->szPhoneNumber, c->number);
        return 0;
    }

    DWORD EnumConnections(RASCONNA* buf, LPDWORD cb, LPDWORD count) override {
        if (!cb || !count) return ERROR_INVALID_PARAMETER;
        if (buf && buf->dwSize != sizeof(RASCONNA)) return ERROR_INVALID_SIZE;
        // Copied out as shared pointers so that no lock is held while the caller's buffer is
        // filled, and each object outlives a hang-up meanwhile.
        std::vector<std::shared_ptr<Connection>> live;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto& [id, c] : conns_) {
                std::lock_guard<std::mutex> cg(c->mu);
                if (c->live) live.push_back(c);
            }
        }
        const DWORD need = static_cast<DWORD>(live.size() * sizeof(RASCONNA));
        if (!buf || *cb < need) {
            *cb = need;
            *count = static_cast<DWORD>(live.size());
            return ERROR_BUFFER_TOO_SMALL;
        }
        for (size_t i = 0; i < live.size(); ++i) {
            RASCONNA& r = buf[i];
            std::memset(&r, 0, sizeof(r));
            r.dwSize = sizeof(RASCONNA);
            r.hrasconn = live[i]->Handle();
            SetField(r.szEntryName, live[i]->entryName);
            SetField(r.szDeviceType, RASDT_Modem);
            SetField(r.szDeviceName, live[i]->deviceName);
        }
        *cb = need;
        *count = static_cast<DWORD>(live.size());
        return 0;
    }

    DWORD HangUp(HRASCONN h) override {
        auto c = Get(h);
        if (!c) return ERROR_INVALID_HANDLE;
        bool done;
        {
            std::lock_guard<std::mutex> g(c->mu);
            // hangUp is set and threadDone read under one lock, and RunConnection does the mirror
            // of this at its end. Whichever comes second sees the other's flag and removes the
            // connection, so it is not left behind in the map.
            c->hangUp = true;
            done = c->threadDone;
        }
        c->cv.notify_all();
        if (done) {
            Forget(c->id);
        } else {
            // Run may have just returned, or may be in a callback that called RasHangUpA, so Abort
            // must bear being called after Run as well.
            c->backend->Abort();
        }
        return 0;
    }

    DWORD GetConnectionStatistics(HRASCONN h, RAS_STATS* s) override {
        if (!s) return ERROR_INVALID_PARAMETER;
        if (s->dwSize != sizeof(RAS_STATS)) return ERROR_INVALID_SIZE;
        auto c = Get(h);
        if (!c) return ERROR_INVALID_HANDLE;
        c->backend->RefreshCounters(*c);
        std::memset(s, 0, sizeof(*s));
        s->dwSize = sizeof(RAS_STATS);
        s->dwBytesRcved = static_cast<DWORD>(c->rxBytes.load());
        s->dwBytesXmited = static_cast<DWORD>(c->txBytes.load());
        s->dwBps = c->bps.load();
        std::lock_guard<std::mutex> g(c->mu);
        if (c->connectedAtMs) {
            // The end time freezes the duration: connected at 10000 and ended at 75000 gives 65000
            // ms however late the call is. Before a connection it stays 0 from the memset.
            std::uint64_t end = c->endedAtMs ? c->endedAtMs : CurrentClock().NowMs();
            s->dwConnectDuration = static_cast<DWORD>(end - c->connectedAtMs);
        }
        return 0;
    }

    DWORD GetErrorString(UINT code, LPSTR buf, DWORD cb) override {
        std::string text = RasErrorText(code);
        // The terminator must fit too: "The line is busy." has 17 characters and needs cb of at
        // least 18. A short buffer is refused, not filled in part.
        if (text.empty() || !buf || cb <= text.size()) return ERROR_INVALID_PARAMETER;
        std::memcpy(buf, text.c_str(), text.size() + 1);
        return 0;
    }

    void Shutdown() {
        std::vector<std::shared_ptr<Connection>> all;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto& [id, c] : conns_)
                all.push_back(c);
        }
        // HangUp locks mu_ through Get, so it runs on a copy of the list after mu_ is released.
        for (auto& c : all)
            HangUp(c->Handle());
        std::unique_lock<std::mutex> lk(mu_);
        idle_.wait(lk, [this] { return threads_ == 0; });
        conns_.clear();
    }

private:
    std::optional<StoredEntry> Find(const char* entry) {
        if (!entry) return std::nullopt;
        auto entries = ReadPhoneBook();
        if (!entries) return std::nullopt;
        for (auto& s : *entries)
            if (s.name == entry) return s;
        return std::nullopt;
    }

    static bool Unseal(const StoredEntry& s, std::string& pw) {
        pw.clear();
        if (s.sealedPassword.empty()) return false;
        std::vector<BYTE> sealed = s.sealedPassword;
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
        DATA_BLOB out{0, nullptr};
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out)) return false;
        pw.assign(reinterpret_cast<char*>(out.pbData), out.cbData);
        std::memset(out.pbData, 0, out.cbData);
        LocalFree(out.pbData);
        return true;
    }

    std::shared_ptr<Connection> Get(HRASCONN h) {
        std::lock_guard<std::mutex> g(mu_);
        auto it = conns_.find(reinterpret_cast<std::uintptr_t>(h));
        return it == conns_.end() ? nullptr : it->second;
    }

    // Whether a live connection other than the calling thread's own holds the port name
    // leads to.
    bool HoldsPort(const std::string& name) {
        std::vector<std::shared_ptr<Connection>> live;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto& [id, c] : conns_) {
                std::lock_guard<std::mutex> cg(c->mu);
                // The dial thread itself must get past, or its backend could not open the port it
                // is dialing on. Before RunConnection stores the id, runThread equals no running
                // thread, so the port is held from others as soon as Dial lists it.
                if (c->live && c->runThread != std::this_thread::get_id()) live.push_back(c);
            }
        }
        if (live.empty()) return false;
        std::string key = ResolveSerialAlias(name);
        if (key.empty()) key = name;
        return std::any_of(live.begin(), live.end(), [&](const std::shared_ptr<Connection>& c) {
            return CompareNoCaseAnsi(c->deviceKey, key) == 0;
        });
    }

    void Forget(std::uintptr_t id) {
        std::lock_guard<std::mutex> g(mu_);
        conns_.erase(id);
    }

    void RunConnection(std::shared_ptr<Connection> c) {
        {
            std::lock_guard<std::mutex> g(c->mu);
            c->runThread = std::this_thread::get_id();
        }
        DWORD err = c->backend->Run(*c);
        bool wasConnected, hungUp;
        RASCONNSTATE last;
        {
            std::lock_guard<std::mutex> g(c->mu);
            wasConnected = c->connectedAtMs != 0;
            hungUp = c->hangUp;
            // A dial that never got through keeps the state it reached, which tells the program
            // the step that failed; a link that was up ends as RASCS_Disconnected.
            if (wasConnected) {
                c->endedAtMs = CurrentClock().NowMs();
                c->state = RASCS_Disconnected;
            }
            // A Run that returns 0 though nobody hung up still counts as a disconnection: a
            // synchronous Dial and the notifier need a nonzero code to see the end.
            if (!hungUp && err == 0) err = ERROR_DISCONNECTION;
            if (!hungUp || wasConnected) c->error = hungUp ? 0 : err;
            last = c->state;
            // Cleared before the notifier runs, so a callback may dial the same port again right
            // away.
            c->live = false;
        }
        c->cv.notify_all();
        // After a hang-up no final notice is sent, so a program must not wait for one.
        if (!hungUp) c->Notify(last, err);
        bool forget;
        {
            // Read only now, since the callback above may itself have called RasHangUpA; that call
            // found threadDone false and left the removal to this thread.
            std::lock_guard<std::mutex> g(c->mu);
            c->threadDone = true;
            forget = c->hangUp;
        }
        if (forget) Forget(c->id);
        std::lock_guard<std::mutex> g(mu_);
        if (--threads_ == 0) idle_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable idle_;
    std::map<std::uintptr_t, std::shared_ptr<Connection>> conns_;
    // Counts up and is not reused, so an old handle fails with ERROR_INVALID_HANDLE and does not
    // reach a later connection. Starting above 0 keeps it apart from a null handle.
    std::uintptr_t nextId_ = 0x5100;
    int threads_ = 0;
};

Service& TheService() {
    static Service* s = new Service; // lives to the end: dial threads may outlast main
    return *s;
}

} // namespace

void ShutdownService() {
    TheService().Shutdown();
}

RasApi& ServiceApi() {
    return TheService();
}

} // namespace plat::ras

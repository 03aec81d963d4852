// The machine's device tree as this process runs it: plugged USB devices, their nodes,
// binding to the installed packages, and the SetupAPI and configuration-manager calls
// over it.
#include "platform/src/devinst/devinst_internal.h"

#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/serial_ports.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace plat::devinst::detail {

namespace {

// Keeps the live USB device tree and answers SetupAPI and configuration-manager calls from it.
// PlugUsbDevice and ScanHostUsbSerial create a Composite, whose Plug writes the parent's record;
// Bind then installs a package, creates the children and attaches each to a driver stack or a
// Linux tty. Lasting facts live in registry records read with ReadNode, while presence and
// problems live in the shared state S(), and NodeStatus joins the two views for callers. The
// state's lock is recursive because these functions nest.
class Composite;

// What is known of a node during this run. Unplugging erases the entry while the registry record
// stays.
struct LiveNode {
    std::string id;
    // Not owning: the Composite is kept alive by the device list.
    Composite* owner = nullptr;
    int child = -1; // -1: the device's own (parent) node
    bool present = true;
    bool bound = false; // a package's driver runs it
    bool disabled = false;
    // Zero means running. A new node starts as not installed until Bind says otherwise.
    ULONG problem = CM_PROB_FAILED_INSTALL;
    // Null for parents, for functions served by Linux and for nodes without a running package.
    std::shared_ptr<ddk::DeviceNode> ddk;
};

// Guarded as a whole by lock, which calls such as CM_Get_Child take again through NodeStatus.
struct TreeState {
    std::recursive_mutex lock;
    std::map<std::string, LiveNode> nodes; // by upper-case instance id
    std::vector<std::shared_ptr<Composite>> devices;
    // Entries are kept when a node goes, so a DEVINST keeps its meaning until the machine root
    // changes.
    std::vector<std::string> handles; // DEVINST n is handles[n - 1]; 1 is the root
    bool hooked = false;
};
// Allocated once and not destroyed at exit, so calls made late in shutdown still find it.
TreeState& S() {
    static auto* s = new TreeState;
    return *s;
}

constexpr const char* kRootId = "HTREE\\ROOT\\0";

// Returns the number of an id, adding it if new. In an empty table the root takes 1, the first
// device gets 2, and asking again for that device in other letter case gives 2 again. The caller
// holds the lock.
DEVINST HandleOf(const std::string& id) {
    auto& h = S().handles;
    if (h.empty()) h.push_back(kRootId);
    for (size_t i = 0; i < h.size(); ++i)
        if (EqualNoCase(h[i], id)) return static_cast<DEVINST>(i + 1);
    h.push_back(id);
    return static_cast<DEVINST>(h.size());
}

std::optional<std::string> IdOf(DEVINST d) {
    auto& h = S().handles;
    // The root is seeded here as well, so DEVINST 1 resolves before any handle has been given out.
    if (h.empty()) h.push_back(kRootId);
    if (d == 0 || d > h.size()) return std::nullopt;
    return h[d - 1];
}

// The pointer stays good while other nodes are added, as map entries do not move, but not once
// this node is erased. Hold the lock while using it.
LiveNode* Live(const std::string& id) {
    auto it = S().nodes.find(Upper(id));
    return it == S().nodes.end() ? nullptr : &it->second;
}

std::string Hex8(size_t v) {
    char b[16];
    // Keeps the low 32 bits, so the text has eight digits whatever the width of size_t:
    // 0x1000000AB gives 000000AB.
    std::snprintf(b, sizeof b, "%08X", static_cast<unsigned>(v & 0xFFFFFFFFu));
    return b;
}

// One plugged device: a parent node, numbered -1, and one child per function. For host devices
// fns_, childIds_ and ttys_ share the same index. An object goes from present to gone once;
// plugging in again makes a new one.
class Composite : public UsbDevice, public std::enable_shared_from_this<Composite> {
public:
    Composite(USHORT vid, USHORT pid, std::string id, std::vector<UsbInterfaceFunction> fns,
              std::string hostDevice = {}, std::vector<std::string> ttys = {})
        : vid_(vid), pid_(pid), id_(std::move(id)), fns_(std::move(fns)),
          hostDevice_(std::move(hostDevice)), ttys_(std::move(ttys)) {
        for (auto& f : fns_) {
            char mi[8];
            std::snprintf(mi, sizeof mi, "MI_%02X", f.interfaceNumber);
            char dev[64];
            std::snprintf(dev, sizeof dev, "USB\\VID_%04X&PID_%04X&%s", vid_, pid_, mi);
            // The hash of the parent's id keeps the children of two equal devices apart. Interface
            // 2 of vendor 1234, product 5678 becomes USB\VID_1234&PID_5678&MI_02\7&, the hash,
            // then &0&0002; mi + 3 skips the MI_ prefix.
            childIds_.push_back(std::string(dev) + "\\7&" + Hex8(std::hash<std::string>{}(id_)) +
                                "&0&00" + std::string(mi + 3));
        }
    }

    std::string InstanceId() const override { return id_; }
    std::vector<std::string> ChildInstanceIds() const override { return childIds_; }
    std::shared_ptr<ddk::DeviceNode> ChildNode(size_t i) const override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // Null for an index out of range and for a child that is not in the tree or has no stack.
        if (i >= childIds_.size()) return nullptr;
        LiveNode* n = Live(childIds_[i]);
        return n ? n->ddk : nullptr;
    }
    // A device is gone once one of its functions has unplugged itself (a surprise removal
    // through its driver node), whether or not anybody looked at the tree since.
    bool Present() const override {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // The query may unplug the device, hence the cast. The recursive lock lets Unplug take it
        // again.
        const_cast<Composite*>(this)->Refresh();
        return present_;
    }
    void Unplug() override;

    USHORT vid() const { return vid_; }
    USHORT pid() const { return pid_; }
    const std::string& hostDevice() const { return hostDevice_; }
    const UsbInterfaceFunction& Function(int i) const { return fns_[static_cast<size_t>(i)]; }

    // The more specific id, with the revision, comes first. ChildHardwareIds keeps the same order.
    std::vector<std::string> ParentHardwareIds() const {
        char a[64], b[64];
        std::snprintf(a, sizeof a, "USB\\Vid_%04X&Pid_%04X&Rev_0000", vid_, pid_);
        std::snprintf(b, sizeof b, "USB\\Vid_%04X&Pid_%04X", vid_, pid_);
        return {a, b};
    }
    std::vector<std::string> ChildHardwareIds(int i) const {
        char a[80], b[64];
        const unsigned mi = fns_[static_cast<size_t>(i)].interfaceNumber;
        std::snprintf(a, sizeof a, "USB\\Vid_%04X&Pid_%04X&Rev_0000&MI_%02X", vid_, pid_, mi);
        std::snprintf(b, sizeof b, "USB\\Vid_%04X&Pid_%04X&MI_%02X", vid_, pid_, mi);
        return {a, b};
    }

    // Creates the node records and live entries of the parent; binds what it can.
    void Plug() {
        // An earlier record is reused, so a device plugged in again keeps its driver key and
        // names.
        NodeRecord rec = ReadNode(id_).value_or(NodeRecord{});
        rec.instanceId = id_;
        rec.hardwareIds = ParentHardwareIds();
        if (rec.desc.empty()) rec.desc = "USB Composite Device";
        // The record and the live entry must both exist before Bind, which gives up if either is
        // missing.
        WriteNode(rec);
        LiveNode n;
        n.id = id_;
        n.owner = this;
        S().nodes[Upper(id_)] = n;
        HandleOf(id_);
        Bind(-1);
    }

    // Binds node i (-1: the parent) to its package when it has none yet.
    void Bind(int i);

    // Marks the device gone when the function unplugged itself through its driver node.
    void Refresh() {
        if (!present_) return;
        for (auto& cid : childIds_)
            if (LiveNode* n = Live(cid))
                if (n->ddk && !n->ddk->Present()) {
                    Unplug();
                    // Unplug has just erased the child entries, so n is no longer valid and the
                    // loop has to end.
                    return;
                }
    }

    void ForgetNode(const std::string& id) { S().nodes.erase(Upper(id)); }

private:
    USHORT vid_, pid_;
    std::string id_;
    std::vector<UsbInterfaceFunction> fns_;
    std::vector<std::string> childIds_;
    std::string hostDevice_;        // sysfs device of a modem Linux serves ("" = simulated)
    std::vector<std::string> ttys_; // its functions' ttys
    // Unplug swaps this to false, and just the caller that saw true does the teardown.
    std::atomic<bool> present_{true};
};

void Composite::Bind(int i) {
    const std::string id = i < 0 ? id_ : childIds_[static_cast<size_t>(i)];
    LiveNode* live = Live(id);
    // Makes repeated calls harmless: a node that is already bound, disabled or gone is left as it
    // is.
    if (!live || !live->present || live->bound || live->disabled) return;
    auto rec = ReadNode(id);
    if (!rec) return;
    auto pkg = FindPackage(rec->hardwareIds);
    if (!pkg) {
        // The node stays unbound, so a later call can try again once a package is installed.
        live->problem = CM_PROB_FAILED_INSTALL;
        return;
    }
    if (i < 0) {
        // The parent's function is the platform's composite bus: its package only has to
        // be installed for the children to appear.
        RunClassInstaller(*rec, *pkg);
        // From here the children exist: each gets a record, a live entry and a handle, and is then
        // bound in turn.
        live->bound = true;
        live->problem = 0;
        for (size_t c = 0; c < childIds_.size(); ++c) {
            // As with the parent, an earlier record supplies what the lines below do not set.
            NodeRecord child = ReadNode(childIds_[c]).value_or(NodeRecord{});
            child.instanceId = childIds_[c];
            child.parent = id_;
            child.hardwareIds = ChildHardwareIds(static_cast<int>(c));
            if (child.desc.empty()) child.desc = "USB Device Interface";
            WriteNode(child);
            LiveNode n;
            n.id = childIds_[c];
            n.owner = this;
            n.child = static_cast<int>(c);
            S().nodes[Upper(n.id)] = n;
            HandleOf(n.id);
            // The recursion goes one level deep, as a child index takes the other branch.
            Bind(static_cast<int>(c));
        }
        return;
    }
    if (!hostDevice_.empty()) {
        // Linux's own driver serves this function: installed, it runs on its tty.
        RunClassInstaller(*rec, *pkg, ttys_[static_cast<size_t>(i)]);
        live->bound = true;
        live->problem = 0;
        return;
    }
    const std::string image =
        pkg->service.empty() ? std::string() : ServiceImageHostPath(pkg->service);
    // Checked before the class installer runs, so a package whose driver has no image claims no
    // driver key or port name.
    if (image.empty()) {
        live->problem = CM_PROB_FAILED_INSTALL;
        return;
    }
    // Runs before the stack is built because it chooses the port name the configuration passes on.
    InstallResult inst = RunClassInstaller(*rec, *pkg);
    ddk::DeviceNodeConfig cfg;
    cfg.instanceId = id;
    cfg.service = pkg->service;
    cfg.portName = inst.portName;
    cfg.hardwareId = rec->hardwareIds.front();
    cfg.imagePath = image;
    const auto& fn = fns_[static_cast<size_t>(i)];
    // Set even if the start fails below. The failure shows as a problem code, and Bind does not
    // retry until the node is disabled and enabled.
    live->bound = true;
    live->ddk = ddk::PlugUsbDevice(fn.function, cfg);
    // A start counts when adding and starting both succeeded and the driver left a device object.
    const bool started = NT_SUCCESS(live->ddk->AddStatus()) &&
                         NT_SUCCESS(live->ddk->StartStatus()) && live->ddk->Fdo();
    live->problem = started ? 0 : CM_PROB_FAILED_START;
    // The callback gets the stack whether or not it started.
    if (fn.bound) fn.bound(live->ddk);
}

// Takes the device out of the tree first and tells its driver stacks afterwards. Registry records
// stay, so the same device finds its settings when it returns.
void Composite::Unplug() {
    std::vector<std::shared_ptr<ddk::DeviceNode>> stacks;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // A second call, or one arriving while the first runs, ends here.
        if (!present_.exchange(false)) return;
        for (auto& cid : childIds_)
            if (LiveNode* n = Live(cid)) {
                // Collected before the erase, which would otherwise drop the tree's reference to
                // the stack.
                if (n->ddk) stacks.push_back(n->ddk);
                S().nodes.erase(Upper(cid));
            }
        S().nodes.erase(Upper(id_));
    }
    // Done after this method has released its lock, since a driver may take time or call back
    // while it stops.
    for (auto& s : stacks)
        s->Unplug();
    // Functions served by Linux have no stack to stop; the link from port name to tty is removed
    // instead.
    if (!hostDevice_.empty())
        for (auto& cid : childIds_)
            if (auto p = RegText(NodeKey(cid) + "\\Device Parameters", "PortName"))
                plat::UnmapSerialPort(*p);
}

void OnRootChanged() {
    std::vector<std::shared_ptr<Composite>> devices;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // The swap empties the shared list while the local copy keeps the devices alive until
        // their nodes, which point to them, are cleared.
        devices.swap(S().devices);
        // DEVINST numbers handed out before the change stop being valid.
        S().handles.clear();
    }
    for (auto& d : devices)
        d->Unplug();
    std::lock_guard<std::recursive_mutex> g(S().lock);
    S().nodes.clear();
}

// Registers the root callback once. Callers hold the lock, which protects the flag.
void Hook() {
    if (S().hooked) return;
    S().hooked = true;
    OnMachineRootChanged(&OnRootChanged);
}

void RefreshAll() {
    // Iterates over a copy, so devices stay alive and the loop stays valid if the list changes
    // while one is unplugged.
    for (auto& d : std::vector<std::shared_ptr<Composite>>(S().devices))
        d->Refresh();
}

} // namespace

// Offers unbound nodes to the installed packages again. Bind skips what already runs, so the call
// can be repeated.
void BindWaitingNodes() {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    for (auto& d : std::vector<std::shared_ptr<Composite>>(S().devices)) {
        if (!d->Present()) continue;
        d->Bind(-1);
        // If the parent is still unbound its children may have no live entry, and Bind returns at
        // once for those.
        for (size_t c = 0; c < d->ChildInstanceIds().size(); ++c)
            d->Bind(static_cast<int>(c));
    }
}

// Status of a present node; an empty result means the node is not in the live tree, even if its
// record exists.
std::optional<LiveStatus> NodeStatus(const std::string& id) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    // Devices that went away by themselves are dropped first, so they are not reported as present.
    RefreshAll();
    LiveNode* n = Live(id);
    if (!n || !n->present) return std::nullopt;
    LiveStatus st{DN_REMOVABLE, n->problem};
    // Disabled hides whatever problem code the node had before.
    if (n->disabled) st.problem = CM_PROB_DISABLED;
    // A node without a problem reports started, loaded and disableable. One lacking a package
    // reports removable and has-problem, with CM_PROB_FAILED_INSTALL.
    if (st.problem == 0)
        st.status |= DN_STARTED | DN_DRIVER_LOADED | DN_DISABLEABLE;
    else
        st.status |= DN_HAS_PROBLEM;
    return st;
}

bool RemoveNode(const std::string& id) {
    // A present parent takes its children's stacks with it; their nodes stay in the tree,
    // not present, as after an unplug.
    std::vector<std::pair<std::string, std::shared_ptr<ddk::DeviceNode>>> stacks;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        if (LiveNode* n = Live(id)) {
            // Children are queued ahead of the parent, so their stacks stop first.
            if (n->child < 0)
                for (auto& c : n->owner->ChildInstanceIds())
                    if (LiveNode* cn = Live(c)) stacks.emplace_back(c, cn->ddk);
            stacks.emplace_back(id, n->ddk);
        }
    }
    for (auto& [nodeId, stack] : stacks) {
        // A refused removal ends the call with the record intact. The lock is not held by this
        // method while the driver answers, and nodes handled earlier in the loop stay removed.
        if (stack && stack->Present() && !NT_SUCCESS(stack->Remove())) return false;
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // Looked up again because the node may have gone while the lock was free.
        if (LiveNode* n = Live(nodeId)) n->owner->ForgetNode(nodeId);
    }
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (auto rec = ReadNode(id)) {
        // Needs the friendly name from the record, so it runs before the keys are deleted.
        ClassInstallerRemove(*rec);
        if (!rec->driver.empty()) RegDeleteTree(std::string(kClassKey) + "\\" + rec->driver);
    }
    // Also reached for a node that is not plugged in: there is no stack to stop, and just its
    // registry data is deleted.
    return RegDeleteTree(NodeKey(id));
}

// Disabling stops the driver stack, and enabling builds a new one through Bind. False means the
// node is absent or its driver refused.
bool DisableNode(const std::string& id, bool disable) {
    std::shared_ptr<ddk::DeviceNode> stack;
    Composite* owner = nullptr;
    int child = -1;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        LiveNode* n = Live(id);
        if (!n || !n->present) return false;
        if (n->disabled == disable) return true;
        stack = n->ddk;
        owner = n->owner;
        child = n->child;
        if (!disable) {
            // Cleared first, because Bind skips disabled nodes. The result is true even if nothing
            // could be bound; NodeStatus then shows the problem.
            n->disabled = false;
            owner->Bind(child);
            return true;
        }
    }
    // On refusal the flags are untouched and the node stays enabled.
    if (stack && !NT_SUCCESS(stack->Remove())) return false;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    if (LiveNode* n = Live(id)) {
        n->disabled = true;
        // Without this, enabling would find the node bound and start nothing.
        n->bound = false;
        n->ddk.reset();
    }
    return true;
}

} // namespace plat::devinst::detail

namespace plat::devinst {
using namespace detail;

// Plugs in a simulated device and returns it, or null if a device with the same id is present.
std::shared_ptr<UsbDevice> PlugUsbDevice(USHORT vendorId, USHORT productId,
                                         const std::string& serial,
                                         std::vector<UsbInterfaceFunction> functions) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Hook();
    RefreshAll(); // a device that went away by itself is not "in already"
    char dev[48];
    std::snprintf(dev, sizeof dev, "USB\\VID_%04X&PID_%04X\\", vendorId, productId);
    std::string id;
    if (!serial.empty()) {
        id = dev + serial;
    } else {
        // A device without a serial number is known by the hub port it sits in.
        for (int port = 1; id.empty(); ++port) {
            std::string candidate = std::string(dev) + "6&" + Hex8(std::hash<std::string>{}(dev)) +
                                    "&0&" + std::to_string(port);
            // Takes the first free port number. Two equal devices get 1 and 2; once the first is
            // unplugged, the next one gets 1 again, and with it the old record.
            if (!Live(candidate)) id = candidate;
        }
    }
    if (LiveNode* existing = Live(id))
        if (existing->present) return nullptr; // the same device is in already
    auto c = std::make_shared<Composite>(vendorId, productId, id, std::move(functions));
    // Listed before Plug, so the list already owns the object when nodes start pointing to it.
    S().devices.push_back(c);
    c->Plug();
    return c;
}

namespace {

// First line of a sysfs attribute without trailing spaces or carriage returns. A missing file
// reads as empty, which callers treat as absent.
std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// The tty of a USB interface folder: "tty/ttyACM0" (ACM driver) or "ttyUSB0" (serial
// converters).
std::string InterfaceTty(const fs::path& iface) {
    // With an error code, a missing folder gives an empty loop instead of an exception.
    std::error_code ec;
    for (auto& e : fs::directory_iterator(iface / "tty", ec))
        return e.path().filename().string();
    for (auto& e : fs::directory_iterator(iface, ec)) {
        std::string n = e.path().filename().string();
        // The folder named just tty is skipped, as it is a container and not a device.
        if (n.rfind("tty", 0) == 0 && n != "tty") return n;
    }
    return {};
}

} // namespace

// Brings the tree in line with the USB serial devices Linux shows in sysfs and returns how many
// modem nodes are present. The first pass plugs in new devices, the second unplugs those no longer
// seen.
int ScanHostUsbSerial() {
    std::string root = MachineSetting("sysfs", "/sys");
    // A relative setting is taken from the machine root, so a test tree can stand in for /sys.
    if (!root.empty() && root[0] != '/') root = MachineRoot() + "/" + root;
    const fs::path devices = fs::path(root) / "bus" / "usb" / "devices";
    std::lock_guard<std::recursive_mutex> g(S().lock);
    Hook();
    std::vector<std::string> seen;
    std::error_code ec;
    std::vector<fs::path> entries;
    for (auto& e : fs::directory_iterator(devices, ec))
        entries.push_back(e.path());
    // Directory order is unspecified; sorting makes new devices get their port names in a
    // repeatable order.
    std::sort(entries.begin(), entries.end());
    for (auto& dev : entries) {
        const std::string name = dev.filename().string();
        // Names with a colon, such as 1-2:1.0, are interfaces. They are picked up under their
        // device below.
        if (name.find(':') != std::string::npos) continue;
        const std::string vidText = ReadLine(dev / "idVendor"),
                          pidText = ReadLine(dev / "idProduct");
        if (vidText.empty() || pidText.empty()) continue;
        const auto vid = static_cast<USHORT>(std::strtoul(vidText.c_str(), nullptr, 16));
        const auto pid = static_cast<USHORT>(std::strtoul(pidText.c_str(), nullptr, 16));
        std::vector<UsbInterfaceFunction> fns;
        std::vector<std::string> ttys;
        for (auto& iface : entries) {
            const std::string in = iface.filename().string();
            // The colon in the prefix matters: device 1-2 must not claim 1-2.1:1.0, which belongs
            // to a device behind it.
            if (in.rfind(name + ":", 0) != 0) continue;
            const std::string tty = InterfaceTty(iface);
            // Skipped before either list grows, which keeps functions and ttys at matching
            // indexes.
            if (tty.empty()) continue;
            UsbInterfaceFunction f;
            f.interfaceNumber = static_cast<UCHAR>(
                std::strtoul(ReadLine(iface / "bInterfaceNumber").c_str(), nullptr, 16));
            fns.push_back(f);
            ttys.push_back("/dev/" + tty);
        }
        if (fns.empty()) continue;
        char dv[48];
        std::snprintf(dv, sizeof dv, "USB\\VID_%04X&PID_%04X\\", vid, pid);
        std::string serial = ReadLine(dev / "serial");
        // Without a serial number the id comes from the sysfs name, so the device keeps its id
        // while it stays in the same port.
        const std::string id =
            std::string(dv) +
            (serial.empty() ? "5&" + Hex8(std::hash<std::string>{}(name)) + "&0&1" : serial);
        // Recorded before the checks below: a device already in the tree must count as seen, or
        // the second pass would unplug it.
        seen.push_back(id);
        if (LiveNode* n = Live(id))
            if (n->present) continue;
        auto c = std::make_shared<Composite>(vid, pid, id, std::move(fns), dev.string(),
                                             std::move(ttys));
        // Not added to the tree, so a later scan looks at it again and can pick it up after a
        // package is installed.
        if (!FindPackage(c->ParentHardwareIds())) continue; // not a device of ours
        S().devices.push_back(c);
        c->Plug();
    }
    int modems = 0;
    for (auto& d : std::vector<std::shared_ptr<Composite>>(S().devices)) {
        // An empty host path marks a simulated device, which sysfs cannot confirm or deny.
        if (d->hostDevice().empty() || !d->Present()) continue;
        if (std::none_of(seen.begin(), seen.end(),
                         [&](const std::string& s) { return EqualNoCase(s, d->InstanceId()); })) {
            d->Unplug();
            continue;
        }
        for (auto& cid : d->ChildInstanceIds())
            if (auto rec = ReadNode(cid))
                if (EqualNoCase(rec->classGuid, kModemClassGuid) && NodeStatus(cid)) ++modems;
    }
    return modems;
}

void UnplugAllDevices() {
    std::vector<std::shared_ptr<Composite>> devices;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        // Copied, as Unplug locks for itself. The devices stay listed but marked gone.
        devices = S().devices;
    }
    for (auto& d : devices)
        d->Unplug();
}

} // namespace plat::devinst

// ---- SetupAPI -------------------------------------------------------------------------------

namespace {

using namespace plat::devinst::detail;

// Snapshot of ids taken when the list is made; later plugging does not alter it.
struct DevInfoList {
    std::vector<std::string> ids;
    GUID classGuid{};
};

std::mutex g_listsLock;
// Lists still open. A handle is the list's address, so it is looked up here before being used.
std::vector<DevInfoList*> g_lists;

DevInfoList* ListOf(HDEVINFO h) {
    std::lock_guard<std::mutex> g(g_listsLock);
    auto* l = static_cast<DevInfoList*>(h);
    // Compares addresses without reading through the handle, so a closed or made-up one gives
    // null.
    return std::find(g_lists.begin(), g_lists.end(), l) == g_lists.end() ? nullptr : l;
}

BOOL Fail(DWORD err) {
    SetLastError(err);
    return FALSE;
}

// Resolves an SP_DEVINFO_DATA to an instance id, setting the last error on failure. The id comes
// from DevInst alone; the list just has to be open.
std::optional<std::string> MemberId(HDEVINFO list, PSP_DEVINFO_DATA data) {
    DevInfoList* l = ListOf(list);
    if (!l) {
        SetLastError(ERROR_INVALID_HANDLE);
        return std::nullopt;
    }
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto id = IdOf(data->DevInst);
    if (!id) SetLastError(ERROR_NO_SUCH_DEVINST);
    return id;
}

BOOL PutText(const std::string& data, DWORD type, PDWORD regType, PBYTE buffer, DWORD size,
             PDWORD required) {
    // Size and type are reported before the buffer is checked, so a caller can ask with a null
    // buffer and allocate what it needs.
    if (required) *required = static_cast<DWORD>(data.size());
    if (regType) *regType = type;
    if (!buffer || size < data.size()) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, data.data(), data.size());
    return TRUE;
}

} // namespace

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR, HWND, DWORD flags) {
    if (!(flags & DIGCF_ALLCLASSES) && !classGuid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Refreshes the tree first, so that devices plugged into the host since the last call are
    // listed.
    plat::devinst::ScanHostUsbSerial();
    auto* l = new DevInfoList;
    // Stays all zero for a list that spans classes.
    if (classGuid && !(flags & DIGCF_ALLCLASSES)) l->classGuid = *classGuid;
    for (auto& id : AllInstanceIds()) {
        auto rec = ReadNode(id);
        if (!rec) continue;
        if (classGuid && !(flags & DIGCF_ALLCLASSES)) {
            GUID g{};
            if (!ParseGuid(rec->classGuid, &g) || std::memcmp(&g, classGuid, sizeof g) != 0)
                continue;
        }
        // Without DIGCF_PRESENT, nodes known just from their records are listed too.
        if ((flags & DIGCF_PRESENT) && !NodeStatus(id)) continue;
        l->ids.push_back(id);
    }
    std::lock_guard<std::mutex> g(g_listsLock);
    g_lists.push_back(l);
    return l;
}

BOOL SetupDiEnumDeviceInfo(HDEVINFO list, DWORD index, PSP_DEVINFO_DATA data) {
    DevInfoList* l = ListOf(list);
    if (!l) return Fail(ERROR_INVALID_HANDLE);
    if (!data || data->cbSize != sizeof(SP_DEVINFO_DATA)) return Fail(ERROR_INVALID_USER_BUFFER);
    // Callers count the index up from 0 until they get this error.
    if (index >= l->ids.size()) return Fail(ERROR_NO_MORE_ITEMS);
    const std::string& id = l->ids[index];
    // A node without a readable class reports a zero GUID.
    std::memset(&data->ClassGuid, 0, sizeof data->ClassGuid);
    if (auto rec = ReadNode(id)) ParseGuid(rec->classGuid, &data->ClassGuid);
    std::lock_guard<std::recursive_mutex> g(S().lock);
    data->DevInst = HandleOf(id);
    data->Reserved = 0;
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO list) {
    std::lock_guard<std::mutex> g(g_listsLock);
    auto* l = static_cast<DevInfoList*>(list);
    auto it = std::find(g_lists.begin(), g_lists.end(), l);
    if (it == g_lists.end()) return Fail(ERROR_INVALID_HANDLE);
    // Removed from the open lists before the delete, so a second destroy fails as an invalid
    // handle.
    g_lists.erase(it);
    delete l;
    return TRUE;
}

BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO list, PSP_DEVINFO_DATA data, DWORD property,
                                       PDWORD regType, PBYTE buffer, DWORD size,
                                       PDWORD requiredSize) {
    auto id = MemberId(list, data);
    if (!id) return FALSE;
    auto rec = ReadNode(*id);
    if (!rec) return Fail(ERROR_NO_SUCH_DEVINST);
    auto text = [&](const std::string& v) -> BOOL {
        // An empty field means the property is not set, which is reported as invalid data and not
        // as empty text.
        if (v.empty()) return Fail(ERROR_INVALID_DATA);
        return PutText(v + '\0', REG_SZ, regType, buffer, size, requiredSize);
    };
    switch (property) {
    case SPDRP_DEVICEDESC:
        return text(rec->desc);
    case SPDRP_HARDWAREID: {
        // Strings each end in a zero and one more closes the list: AB and C take 6 bytes.
        std::string multi;
        for (auto& h : rec->hardwareIds)
            multi += h + '\0';
        multi += '\0';
        return PutText(multi, REG_MULTI_SZ, regType, buffer, size, requiredSize);
    }
    case SPDRP_CLASS:
        return text(rec->cls);
    case SPDRP_CLASSGUID:
        return text(rec->classGuid);
    case SPDRP_DRIVER:
        return text(rec->driver);
    case SPDRP_SERVICE:
        return text(rec->service);
    case SPDRP_MFG:
        return text(rec->mfg);
    case SPDRP_FRIENDLYNAME:
        return text(rec->friendlyName);
    default:
        return Fail(ERROR_INVALID_DATA);
    }
}

BOOL SetupDiGetDeviceInstanceIdA(HDEVINFO list, PSP_DEVINFO_DATA data, PSTR buffer, DWORD size,
                                 PDWORD requiredSize) {
    auto id = MemberId(list, data);
    if (!id) return FALSE;
    // The size counts the terminator and is reported even when the buffer is too small.
    if (requiredSize) *requiredSize = static_cast<DWORD>(id->size() + 1);
    if (!buffer || size < id->size() + 1) return Fail(ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, id->c_str(), id->size() + 1);
    return TRUE;
}

BOOL SetupDiGetDeviceInfoListDetailA(HDEVINFO list, PSP_DEVINFO_LIST_DETAIL_DATA_A detail) {
    DevInfoList* l = ListOf(list);
    if (!l) return Fail(ERROR_INVALID_HANDLE);
    // The size field identifies the structure version, so a mismatch is refused before anything is
    // written.
    if (!detail || detail->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_A))
        return Fail(ERROR_INVALID_USER_BUFFER);
    detail->ClassGuid = l->classGuid;
    detail->RemoteMachineHandle = nullptr;
    detail->RemoteMachineName[0] = '\0';
    return TRUE;
}

BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO list, PSP_DEVINFO_DATA data) {
    auto id = MemberId(list, data);
    if (!id) return FALSE;
    switch (function) {
    case DIF_REMOVE:
        // Checked first so that a false from RemoveNode can be reported as a device in use.
        if (!RegKeyExists(NodeKey(*id))) return Fail(ERROR_NO_SUCH_DEVINST);
        if (!RemoveNode(*id)) return Fail(ERROR_DEVICE_IN_USE);
        return TRUE;
    case DIF_DESTROYPRIVATEDATA:
        return TRUE;
    default:
        // Tells the caller that no special handling took place and the default action applies.
        return Fail(ERROR_DI_DO_DEFAULT);
    }
}

// ---- configuration manager ----------------------------------------------------------------------

CONFIGRET CM_Get_DevNode_Status(PULONG status, PULONG problem, DEVINST node, ULONG flags) {
    if (!status || !problem) return CR_INVALID_POINTER;
    if (flags) return CR_INVALID_FLAG;
    std::optional<std::string> id;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        id = IdOf(node);
    }
    if (!id) return CR_INVALID_DEVNODE;
    // The root has neither a record nor a live entry, so its status is fixed.
    if (*id == kRootId) {
        *status = DN_STARTED | DN_DRIVER_LOADED;
        *problem = 0;
        return CR_SUCCESS;
    }
    auto st = NodeStatus(*id);
    if (!st) return CR_NO_SUCH_DEVNODE;
    *status = st->status;
    *problem = st->problem;
    return CR_SUCCESS;
}

CONFIGRET CM_Get_DevNode_StatusEx(PULONG status, PULONG problem, DEVINST node, ULONG flags,
                                  HMACHINE machine) {
    if (machine) return CR_INVALID_FLAG; // no remote machines
    return CM_Get_DevNode_Status(status, problem, node, flags);
}

CONFIGRET CM_Locate_DevNodeA(PDEVINST node, const char* instanceId, ULONG flags) {
    if (!node) return CR_INVALID_POINTER;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    // A missing or empty id asks for the root of the tree.
    if (!instanceId || !*instanceId) {
        *node = HandleOf(kRootId);
        return CR_SUCCESS;
    }
    if (!RegKeyExists(NodeKey(instanceId))) return CR_NO_SUCH_DEVNODE;
    // A node with a record but no device is found just when phantoms are asked for.
    if (!(flags & CM_LOCATE_DEVNODE_PHANTOM) && !NodeStatus(instanceId)) return CR_NO_SUCH_DEVNODE;
    *node = HandleOf(instanceId);
    return CR_SUCCESS;
}

namespace {

// Present children of a node, in the tree's order.
std::vector<std::string> PresentChildren(const std::string& parent) {
    std::vector<std::string> out;
    for (auto& id : AllInstanceIds()) {
        auto rec = ReadNode(id);
        if (!rec || !NodeStatus(id)) continue;
        const bool top = rec->parent.empty();
        // Nodes without a recorded parent hang directly under the root.
        if ((parent == kRootId && top) || (!top && EqualNoCase(rec->parent, parent)))
            out.push_back(id);
    }
    return out;
}

} // namespace

CONFIGRET CM_Get_Child(PDEVINST child, DEVINST node, ULONG) {
    if (!child) return CR_INVALID_POINTER;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto id = IdOf(node);
    if (!id) return CR_INVALID_DEVNODE;
    auto kids = PresentChildren(*id);
    if (kids.empty()) return CR_NO_SUCH_DEVNODE;
    *child = HandleOf(kids.front());
    return CR_SUCCESS;
}

// Walks on from CM_Get_Child by rebuilding the same list and taking the entry after this node. The
// last child, or a node no longer present, gives CR_NO_SUCH_DEVNODE.
CONFIGRET CM_Get_Sibling(PDEVINST sibling, DEVINST node, ULONG) {
    if (!sibling) return CR_INVALID_POINTER;
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto id = IdOf(node);
    if (!id || *id == kRootId) return CR_INVALID_DEVNODE;
    auto rec = ReadNode(*id);
    if (!rec) return CR_NO_SUCH_DEVNODE;
    auto kids = PresentChildren(rec->parent.empty() ? std::string(kRootId) : rec->parent);
    for (size_t i = 0; i + 1 < kids.size(); ++i)
        if (EqualNoCase(kids[i], *id)) {
            *sibling = HandleOf(kids[i + 1]);
            return CR_SUCCESS;
        }
    return CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Disable_DevNode(DEVINST node, ULONG) {
    std::optional<std::string> id;
    {
        // Held just for the lookup, so that DisableNode can stop the driver without it.
        std::lock_guard<std::recursive_mutex> g(S().lock);
        id = IdOf(node);
    }
    if (!id || *id == kRootId) return CR_INVALID_DEVNODE;
    return DisableNode(*id, true) ? CR_SUCCESS : CR_REMOVE_VETOED;
}

CONFIGRET CM_Enable_DevNode(DEVINST node, ULONG) {
    std::optional<std::string> id;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        id = IdOf(node);
    }
    if (!id || *id == kRootId) return CR_INVALID_DEVNODE;
    return DisableNode(*id, false) ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Query_Remove_SubTree(DEVINST node, ULONG) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto id = IdOf(node);
    if (!id || *id == kRootId) return CR_INVALID_DEVNODE;
    // Answers from presence alone; the driver is not asked whether it would agree.
    return NodeStatus(*id) ? CR_SUCCESS : CR_NO_SUCH_DEVNODE;
}

CONFIGRET CM_Remove_SubTree(DEVINST node, ULONG) {
    std::optional<std::string> id;
    {
        std::lock_guard<std::recursive_mutex> g(S().lock);
        id = IdOf(node);
    }
    if (!id || *id == kRootId) return CR_INVALID_DEVNODE;
    // RemoveNode would also delete the record of an absent node; this call is limited to present
    // ones.
    if (!NodeStatus(*id)) return CR_NO_SUCH_DEVNODE;
    return RemoveNode(*id) ? CR_SUCCESS : CR_REMOVE_VETOED;
}

CONFIGRET CM_Request_Device_EjectA(DEVINST node, PNP_VETO_TYPE* vetoType, LPSTR vetoName,
                                   ULONG nameLength, ULONG flags) {
    // Cleared up front and not filled in later, so a veto shows just in the return code.
    if (vetoType) *vetoType = 0;
    if (vetoName && nameLength) vetoName[0] = '\0';
    return CM_Remove_SubTree(node, flags);
}

CONFIGRET CM_Reenumerate_DevNode(DEVINST, ULONG) {
    // The node argument is ignored and the whole tree is tried. The host is not scanned for new
    // devices here.
    BindWaitingNodes();
    return CR_SUCCESS;
}

CONFIGRET CM_Set_DevNode_Problem(DEVINST node, ULONG problem, ULONG) {
    std::lock_guard<std::recursive_mutex> g(S().lock);
    auto id = IdOf(node);
    if (!id) return CR_INVALID_DEVNODE;
    LiveNode* n = Live(*id);
    if (!n || !n->present) return CR_NO_SUCH_DEVNODE;
    // Changes what NodeStatus reports and nothing else: a nonzero code shows a problem while the
    // driver keeps running, and zero reports the node as started unless it is disabled.
    n->problem = problem;
    return CR_SUCCESS;
}

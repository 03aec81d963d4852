// Driver images, device nodes and the plug-and-play and power managers of the model.
#include "platform/src/ddk/ddk_internal.h"

#include "plat/clock.h"
#include "platform/src/ddk/io_manager.h"
#include "platform/src/ddk/usb_bus.h"

#include "plat/machine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace plat::ddk::detail {

// Removals running on threads of their own (PnpIdle).
std::atomic<int> g_pnpBusy{0};

// Zero means that no UnplugLater removal and no removal after a last close is under way: both
// raise the count before their thread starts and lower it as the last step of their work. Image
// unloads started by ImageDeviceReleased are not counted.
bool PnpIdle() {
    return g_pnpBusy.load() == 0;
}

// One loaded driver image. The image is handed the addresses of drv, table and regPathUs, so an
// Image lives on the heap, stays where it is and is deleted only after dlclose.
struct Image {
    std::string service;
    void* dl = nullptr;
    DRIVER_OBJECT drv{};
    DRIVER_EXTENSION ext{};
    KddkImportTable table{};
    std::u16string regPath;
    UNICODE_STRING regPathUs{};
    // Raised and lowered without the manager's lock, hence atomic.
    std::atomic<int> devices{0};
    // Deleted device objects of the image that a handle or work item still references:
    // their requests may still call into the image.
    std::atomic<int> held{0};
    // Device nodes using the image (under the manager's lock).
    int nodes = 0;
};

namespace {

struct Remover {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done; // its work is over
};

// State shared by all nodes and images. DriverEntry and DriverUnload run with lock held; it is
// recursive so that a call from them back into the manager on the same thread does not block on
// itself.
struct PnpState {
    std::recursive_mutex lock;
    std::map<std::string, Image*> images;
    // Holds a reference to each plugged node until UnplugAll takes the list, so a node unplugged
    // on its own stays listed.
    std::vector<std::shared_ptr<DeviceNode>> nodes;
    std::vector<UnloadReport> reports;
    std::string folder;
    int pdoCounter = 0;
    bool hooked = false;
    std::atomic<int> failPowerRequests{0};
    // Threads finishing a removal after the last handle closed; joined by UnplugAll. One
    // whose work is over is let go when the next starts: an exited thread that nobody joins
    // keeps its stack.
    std::mutex removersLock;
    std::vector<Remover> removers;
};
// Created on first use and not destroyed, so threads still running while the process exits keep
// valid state.
PnpState& P() {
    static PnpState* p = new PnpState;
    return *p;
}

// Runs work on a thread of the model that UnplugAll waits for. Threads whose work is over
// are detached here (they only end; nothing waits on them), so that they do not pile up over
// a long run of plugs.
void StartRemover(std::function<void()> work) {
    // Shared by the thread and its list entry, since either may go first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([work = std::move(work), done]() mutable {
        work();
        work = nullptr; // what it holds goes before the thread counts as done
        *done = true;
    });
    std::lock_guard<std::mutex> g(P().removersLock);
    auto& removers = P().removers;
    // A joinable std::thread must be detached before its entry is erased, because destroying it
    // would terminate the process.
    std::erase_if(removers, [](Remover& r) {
        if (!*r.done) return false;
        r.thread.detach();
        return true;
    });
    // Added after the sweep, so even a thread that has already finished stays listed for UnplugAll
    // to join.
    removers.push_back({std::move(t), std::move(done)});
}

std::string ProgramFolder() {
    char buf[4096];
    // readlink writes no terminator, so the string is built from the returned length.
    // "/opt/app/run" gives "/opt/app"; "/run" gives an empty folder, which still forms the valid
    // path "/name.so".
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0) return ".";
    std::string s(buf, static_cast<size_t>(n));
    auto pos = s.rfind('/');
    return pos == std::string::npos ? "." : s.substr(0, pos);
}

// Returns the image of service, loading it on first use. The caller holds the manager's lock. On
// failure the result is null and *status says why; for an image already loaded *status is left as
// it was.
Image* LoadImage(const std::string& service, const std::string& imagePath, NTSTATUS* status) {
    auto& p = P();
    auto it = p.images.find(Lower(service));
    // Keys are lower case, so names differing only in case share one image. A different imagePath
    // is ignored while the service is loaded.
    if (it != p.images.end()) return it->second;
    std::string folder = p.folder.empty() ? ProgramFolder() : p.folder;
    std::string path = imagePath.empty() ? folder + "/" + service + ".so" : imagePath;
    // RTLD_NOW makes unresolved symbols fail here and not in the middle of a call; RTLD_LOCAL
    // keeps one image's symbols from satisfying another's references.
    void* dl = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        Violation(std::string("driver image not loaded: ") + ::dlerror());
        *status = STATUS_OBJECT_NAME_NOT_FOUND;
        return nullptr;
    }
    auto bind = reinterpret_cast<int (*)(const KddkImportTable*)>(::dlsym(dl, "KddkBindImports"));
    auto entry = reinterpret_cast<PDRIVER_INITIALIZE>(::dlsym(dl, "DriverEntry"));
    if (!bind || !entry) {
        ::dlclose(dl);
        *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    auto* img = new Image;
    img->service = service;
    img->dl = dl;
    img->table.Version = KDDK_IMPORT_VERSION;
    img->table.Image = img;
    img->table.PoolAllocate = &PoolAllocate;
// Expands once for each entry of the API list, storing the global function in the table slot of
// the same name. The table must be complete before bind, and bind must succeed before DriverEntry
// can call anything.
#define KDDK_FILL(ret, name, params, args) img->table.name = &::name;
    KDDK_API_LIST(KDDK_FILL)
#undef KDDK_FILL
    if (!bind(&img->table)) {
        ::dlclose(dl);
        delete img;
        *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    InitDriverObject(&img->drv);
    img->drv.Type = 4;
    img->drv.DriverExtension = &img->ext;
    // The back link by which the device counters below find the image from a driver object.
    img->drv.KevImage = img;
    img->ext.DriverObject = &img->drv;
    img->regPath = Wide("\\REGISTRY\\MACHINE\\SYSTEM\\CurrentControlSet\\Services\\" + service);
    if (img->regPath.size() * sizeof(WCHAR) > MAXUSHORT) { // a counted string holds no more
        ::dlclose(dl);
        delete img;
        *status = STATUS_INVALID_PARAMETER;
        return nullptr;
    }
    // Points into regPath without a copy, so regPath must not change from here on. Lengths are in
    // bytes and leave out the terminator: 60 characters give 120.
    img->regPathUs.Buffer = img->regPath.data();
    img->regPathUs.Length = static_cast<USHORT>(img->regPath.size() * sizeof(WCHAR));
    img->regPathUs.MaximumLength = img->regPathUs.Length;
    *status = entry(&img->drv, &img->regPathUs);
    // A failed DriverEntry gets no DriverUnload call and no unload report; the image is simply
    // dropped.
    if (!NT_SUCCESS(*status)) {
        ::dlclose(dl);
        delete img;
        return nullptr;
    }
    // Entered only after DriverEntry has succeeded, so a failed load leaves nothing behind and the
    // next plug tries again.
    p.images[Lower(service)] = img;
    return img;
}

// Called with the manager's lock held and all three use counts at zero. The order matters:
// DriverUnload may still queue work, the queues and running calls must end before the code is
// unmapped, and leaks are counted once all of these had their chance to free memory.
void UnloadImage(Image* img) {
    auto& p = P();
    if (img->drv.DriverUnload) img->drv.DriverUnload(&img->drv);
    // Nothing of the image may run after this point.
    DrainQueues();
    WaitDriverCallsDone();
    UnloadReport r;
    r.service = img->service;
    r.leaks = OutstandingPool(img->service);
    p.reports.push_back(r);
    p.images.erase(Lower(img->service));
    ::dlclose(img->dl);
    // Comes after dlclose, so the driver object and import table are still there if the image's
    // own destructors use them.
    delete img;
}

// Unloads the image of service when nothing uses it any more. Manager's lock held.
void UnloadIfUnused(const std::string& service) {
    auto& p = P();
    auto it = p.images.find(Lower(service));
    if (it == p.images.end()) return;
    Image* img = it->second;
    // The node count covers times when no device exists, such as during AddDevice: nodes is 1
    // while devices and held are both 0.
    if (img->nodes == 0 && img->devices == 0 && img->held == 0) UnloadImage(img);
}

void OnRootChanged() {
    UnplugAll();
}

} // namespace

std::string ImageName(PVOID image) {
    return image ? static_cast<Image*>(image)->service : std::string();
}

// Drivers without an image behind them are not counted.
void ImageDeviceCreated(PDRIVER_OBJECT driver) {
    if (driver->KevImage) ++static_cast<Image*>(driver->KevImage)->devices;
}
void ImageDeviceDeleted(PDRIVER_OBJECT driver) {
    if (driver->KevImage) --static_cast<Image*>(driver->KevImage)->devices;
}
void ImageDeviceHeld(PDRIVER_OBJECT driver) {
    if (driver->KevImage) ++static_cast<Image*>(driver->KevImage)->held;
}
void ImageDeviceReleased(PDRIVER_OBJECT driver) {
    auto* img = static_cast<Image*>(driver->KevImage);
    if (!img) return;
    // Once the count is down, another thread's removal may unload the image at once: nothing
    // of it is read after that.
    std::string service = img->service;
    // Only the thread that takes the count to zero goes on, so one drop to zero starts one unload
    // check.
    if (--img->held != 0) return;
    // The last reference may go inside the image's own code (a work item freeing itself):
    // the unload runs on a thread of its own, which waits for the image's calls to end.
    StartRemover([service = std::move(service)] {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(P().lock);
        // Looks the image up again by name, because by now it may be unloaded, or in use by a new
        // node, in which case it stays.
        UnloadIfUnused(service);
    });
}

// Sends one request to target and blocks until it completes. setup fills the stack location the
// target will see; initial is the status the caller gets back if no driver sets another.
SyncIrpResult SendSyncIrp(PDEVICE_OBJECT target,
                          const std::function<void(PIO_STACK_LOCATION)>& setup, NTSTATUS initial) {
    struct Waiter {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        SyncIrpResult r{};
    };
    // Shared with the completion callback: the waiting thread may see done and return before
    // notify_all is called, and the condition variable must outlive that call.
    auto w = std::make_shared<Waiter>();
    PIRP irp = NewRequestIrp(target->StackSize, [w](PIRP d) {
        {
            std::lock_guard<std::mutex> g(w->m);
            // The result is copied out before the request is freed below. The sender must not
            // touch irp once IoCallDriver has been called.
            w->r = {d->IoStatus.Status, d->IoStatus.Information};
            w->done = true;
        }
        w->cv.notify_all();
        IoFreeIrp(d);
    });
    irp->IoStatus.Status = initial;
    irp->Tail.Overlay.Thread = KeGetCurrentThread();
    setup(IoGetNextIrpStackLocation(irp));
    IoCallDriver(target, irp);
    std::unique_lock<std::mutex> lk(w->m);
    // The wait has no limit, so a driver that does not complete the request blocks here. A request
    // completed inside IoCallDriver has already set done, and the wait ends at once.
    plat::CurrentClock().WaitFor(lk, w->cv, INFINITE, [&] { return w->done; });
    return w->r;
}

// One plugged device and its stack. Plug builds the stack, Start runs it, and Unplug or Remove
// take it down through FinishRemove and DeletePdo. pnp_ is held across each of these, so two of
// them do not overlap on a node.
class NodeImpl : public DeviceNode {
public:
    NodeImpl(std::shared_ptr<UsbFunction> fn, DeviceNodeConfig cfg)
        : cfg_(std::move(cfg)), bus_(std::make_unique<BusDevice>(std::move(fn))) {
        std::memset(&caps_, 0, sizeof caps_);
        caps_.Size = sizeof caps_;
        caps_.Version = 1;
        caps_.Removable = 1;
        caps_.Address = 0xFFFFFFFF;
        caps_.UINumber = 0xFFFFFFFF;
        caps_.DeviceState[PowerSystemWorking] = PowerDeviceD0;
        // Working maps to D0 and each state from Sleeping1 up to, but not including,
        // PowerSystemMaximum maps to D3.
        for (int s = PowerSystemSleeping1; s < PowerSystemMaximum; ++s)
            caps_.DeviceState[s] = PowerDeviceD3;
    }

    const DeviceNodeConfig& Config() const override { return cfg_; }
    NTSTATUS AddStatus() const override { return addStatus_; }
    NTSTATUS StartStatus() const override { return startStatus_; }
    PDEVICE_OBJECT Fdo() const override { return fdo_; }
    PDEVICE_OBJECT Pdo() const override { return pdo_; }
    UsbPort& Port() override { return *bus_; }
    bool Present() const override { return present_; }
    bool RemoveSent() const override { return removeSent_; }
    DEVICE_CAPABILITIES& BusCapabilities() override { return caps_; }
    DEVICE_POWER_STATE PdoPowerState() const override { return bus_->PowerState(); }

    // Lock order: a node's pnp_ first, then the manager's lock, never the reverse.
    void Plug(int number) {
        std::lock_guard<std::recursive_mutex> g(pnp_);
        // Written before the driver is loaded, so that AddDevice can already read the port name.
        if (!cfg_.portName.empty())
            RegWriteString("SYSTEM\\CurrentControlSet\\Enum\\" + cfg_.instanceId +
                               "\\Device Parameters",
                           "PortName", cfg_.portName);
        // Without a PDO addStatus_ keeps its initial STATUS_UNSUCCESSFUL.
        if (!NT_SUCCESS(bus_->CreatePdo(this, number))) return;
        pdo_ = bus_->Pdo();
        NTSTATUS st = STATUS_SUCCESS;
        {
            // Held over both the load and the count, so no other thread can unload the image
            // before this node is counted as a user.
            std::lock_guard<std::recursive_mutex> pg(P().lock);
            image_ = LoadImage(cfg_.service, cfg_.imagePath, &st);
            if (image_) ++image_->nodes;
        }
        // The PDO stays after a failed load; Unplug or Remove deletes it later.
        if (!image_) {
            addStatus_ = st;
            return;
        }
        // Runs with pnp_ held but without the manager's lock, so other nodes can load images
        // meanwhile.
        addStatus_ = image_->ext.AddDevice ? image_->ext.AddDevice(&image_->drv, pdo_)
                                           : STATUS_INVALID_DEVICE_REQUEST;
        if (!NT_SUCCESS(addStatus_)) {
            MaybeUnload();
            return;
        }
        // The device directly above the PDO. If AddDevice succeeds but attaches nothing, this is
        // null and Start returns STATUS_NO_SUCH_DEVICE.
        fdo_ = pdo_->AttachedDevice;
        DEVICE_CAPABILITIES caps{};
        caps.Size = sizeof caps;
        caps.Version = 1;
        caps.Address = caps.UINumber = 0xFFFFFFFF;
        // The answer is not used; the request gives the drivers of the stack their chance to see
        // and change the capabilities before the start.
        SendPnp(IRP_MN_QUERY_CAPABILITIES, &caps);
        if (cfg_.deliverStart) Start();
    }

    NTSTATUS Start() override {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(pnp_);
        if (!fdo_) return STATUS_NO_SUCH_DEVICE;
        startStatus_ = SendPnp(IRP_MN_START_DEVICE).status;
        // false keeps the PDO, since the device is still plugged in.
        if (!NT_SUCCESS(startStatus_)) FinishRemove(false); // a failed start is followed by REMOVE
        return startStatus_;
    }

    // The device vanishes without asking the driver. With no open files REMOVE follows at once;
    // otherwise FileClosed sends it after the last close. A second call does nothing.
    void Unplug() override {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(pnp_);
        if (!present_) return;
        present_ = false;
        bus_->Disconnect();
        if (fdo_ && !removeSent_) {
            // Set before the request goes out, so a last close during it is noticed. That close
            // starts a thread that waits for pnp_; if REMOVE is sent below first, the thread finds
            // removeSent_ set and does nothing.
            surprise_ = true;
            SendPnp(IRP_MN_SURPRISE_REMOVAL);
            if (openFiles_ == 0) FinishRemove(true);
        } else {
            // No function driver is there or it has had its REMOVE, so only the PDO is left to
            // delete.
            DeletePdo();
        }
    }

    void UnplugLater() override {
        // Raised before the thread exists, so PnpIdle cannot report idle between this call and the
        // start of the work.
        ++g_pnpBusy;
        StartRemover([self = Self()] {
            if (self) self->Unplug();
            --g_pnpBusy;
        });
    }

    // The orderly removal: the driver is asked first, and if it refuses, the cancel request goes
    // out, its status is returned and the device keeps running.
    NTSTATUS Remove() override {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(pnp_);
        if (fdo_ && !removeSent_) {
            NTSTATUS s = SendPnp(IRP_MN_QUERY_REMOVE_DEVICE).status;
            if (!NT_SUCCESS(s)) {
                SendPnp(IRP_MN_CANCEL_REMOVE_DEVICE);
                return s;
            }
            // The PDO is kept for now because the bus is disconnected first; DeletePdo follows
            // below.
            FinishRemove(false);
        }
        if (present_) {
            present_ = false;
            bus_->Disconnect();
        }
        DeletePdo();
        return STATUS_SUCCESS;
    }

    // Stops only if the driver agrees. A refusal is followed by the cancel request and leaves the
    // device started.
    NTSTATUS StopAndStart() override {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(pnp_);
        if (!fdo_) return STATUS_NO_SUCH_DEVICE;
        NTSTATUS s = SendPnp(IRP_MN_QUERY_STOP_DEVICE).status;
        if (!NT_SUCCESS(s)) {
            SendPnp(IRP_MN_CANCEL_STOP_DEVICE);
            return s;
        }
        SendPnp(IRP_MN_STOP_DEVICE);
        // Start takes pnp_ again, which works because the lock is recursive. If it fails, the
        // function driver is removed.
        return Start();
    }

    NTSTATUS SetSystemPower(SYSTEM_POWER_STATE state) override {
        ChangeScope reports;
        std::lock_guard<std::recursive_mutex> g(pnp_);
        // Only the PDO is needed: with no function driver attached the request goes straight to
        // it.
        if (!pdo_) return STATUS_NO_SUCH_DEVICE;
        return SendSyncIrp(
                   TopOfStack(pdo_),
                   [state](PIO_STACK_LOCATION st) {
                       st->MajorFunction = IRP_MJ_POWER;
                       st->MinorFunction = IRP_MN_SET_POWER;
                       st->Parameters.Power.Type = SystemPowerState;
                       st->Parameters.Power.State.SystemState = state;
                       st->Parameters.Power.ShutdownType =
                           state == PowerSystemWorking ? PowerActionNone : PowerActionSleep;
                   },
                   STATUS_NOT_SUPPORTED)
            .status;
    }

    NTSTATUS WmiRequest(UCHAR minor, std::vector<UCHAR>* out) override {
        std::lock_guard<std::recursive_mutex> g(pnp_);
        if (!fdo_) return STATUS_NO_SUCH_DEVICE;
        std::vector<UCHAR> buf(512);
        PDEVICE_OBJECT fdo = fdo_;
        auto r = SendSyncIrp(
            TopOfStack(pdo_),
            [&](PIO_STACK_LOCATION st) {
                st->MajorFunction = IRP_MJ_SYSTEM_CONTROL;
                st->MinorFunction = minor;
                // Names the function device as the one addressed, though the request enters at the
                // top of the stack.
                st->Parameters.WMI.ProviderId = reinterpret_cast<ULONG_PTR>(fdo);
                st->Parameters.WMI.BufferSize = static_cast<ULONG>(buf.size());
                st->Parameters.WMI.Buffer = buf.data();
            },
            STATUS_NOT_SUPPORTED);
        if (out) {
            // Keeps only the bytes reported as written, limited to the buffer: 40 reported gives
            // 40, 600 reported gives 512.
            buf.resize(std::min<size_t>(buf.size(), r.information));
            *out = buf;
        }
        return r.status;
    }

    void FileOpened() { ++openFiles_; }
    void FileClosed() {
        // Only the last close after a surprise removal sends the delayed REMOVE. The thread of its
        // own means the closing thread waits neither for pnp_ nor for the image to unload.
        if (--openFiles_ == 0 && surprise_ && !removeSent_) {
            ++g_pnpBusy;
            // self keeps the node alive until the thread is done; this alone would not.
            StartRemover([this, self = Self()] {
                {
                    ChangeScope reports;
                    std::lock_guard<std::recursive_mutex> g(pnp_);
                    // Checked again under pnp_, as Unplug or Remove may have sent REMOVE in the
                    // meantime.
                    if (!removeSent_) FinishRemove(true);
                }
                --g_pnpBusy;
            });
        }
    }
    void DeviceDeleted(PDEVICE_OBJECT dev) {
        // Forgets a function device that its driver has deleted, so later calls do not use a
        // dangling pointer.
        if (dev == fdo_) fdo_ = nullptr;
    }

    // Weak, so that the node does not keep itself alive. PlugUsbDevice sets it before Plug runs.
    std::weak_ptr<DeviceNode> self_;
    std::string instanceId() const { return cfg_.instanceId; }

private:
    std::shared_ptr<DeviceNode> Self() { return self_.lock(); }

    // Sends a plug-and-play request from the top of the stack, so filters above the function
    // driver see it first. caps is used by the capabilities query and null for the others. pdo_
    // must not be null.
    SyncIrpResult SendPnp(UCHAR minor, PDEVICE_CAPABILITIES caps = nullptr) {
        return SendSyncIrp(
            TopOfStack(pdo_),
            [minor, caps](PIO_STACK_LOCATION st) {
                st->MajorFunction = IRP_MJ_PNP;
                st->MinorFunction = minor;
                st->Parameters.DeviceCapabilities.Capabilities = caps;
            },
            STATUS_NOT_SUPPORTED);
    }

    // Sends REMOVE at most once for a node, then gives up the image. The flag is set before the
    // request, so a file closing while REMOVE runs does not start another removal.
    void FinishRemove(bool deletePdo) {
        if (removeSent_ || !fdo_) return;
        removeSent_ = true;
        SendPnp(IRP_MN_REMOVE_DEVICE);
        // By the end of REMOVE the function driver is expected to have detached from the PDO.
        if (pdo_ && pdo_->AttachedDevice) Violation("function driver still attached after REMOVE");
        fdo_ = nullptr;
        MaybeUnload();
        if (deletePdo) DeletePdo();
    }

    void DeletePdo() {
        if (!pdo_) return;
        // A PDO with a device still attached is left in place, because the attached device would
        // point at freed memory.
        if (pdo_->AttachedDevice) return;
        PDEVICE_OBJECT pdo = pdo_;
        // Cleared before the deletion, so nothing called from there finds the old pointer and a
        // repeated DeletePdo returns early.
        pdo_ = nullptr;
        IoDeleteDevice(pdo);
        bus_->Shutdown();
    }

    // The node lets go of its image; the image unloads once no device object of it is
    // left or referenced by an open handle.
    void MaybeUnload() {
        if (image_) {
            std::lock_guard<std::recursive_mutex> g(P().lock);
            --image_->nodes;
            UnloadIfUnused(image_->service);
        }
        // Cleared so that a later call cannot lower the image's node count a second time.
        image_ = nullptr;
    }

    DeviceNodeConfig cfg_;
    std::unique_ptr<BusDevice> bus_;
    PDEVICE_OBJECT pdo_ = nullptr;
    PDEVICE_OBJECT fdo_ = nullptr;
    // Not null exactly while this node is counted in the image's nodes, apart from the moments of
    // counting itself.
    Image* image_ = nullptr;
    NTSTATUS addStatus_ = STATUS_UNSUCCESSFUL;
    NTSTATUS startStatus_ = STATUS_UNSUCCESSFUL;
    std::atomic<bool> present_{true};
    std::atomic<bool> removeSent_{false};
    std::atomic<bool> surprise_{false};
    std::atomic<int> openFiles_{0};
    DEVICE_CAPABILITIES caps_;
    std::recursive_mutex pnp_;
};

// Accepts any device of a stack: a record that names a PDO leads to it, and otherwise the device
// is taken to be the PDO itself.
NodeImpl* NodeOfPdo(PDEVICE_OBJECT dev) {
    if (!dev) return nullptr;
    DeviceRecord* r = Record(dev);
    PDEVICE_OBJECT pdo = r->pdo ? r->pdo : dev;
    return Record(pdo)->node;
}

std::string NodeInstanceId(PDEVICE_OBJECT pdo) {
    NodeImpl* n = NodeOfPdo(pdo);
    return n ? n->instanceId() : std::string();
}

void NodeDeviceDeleted(PDEVICE_OBJECT dev) {
    DeviceRecord* r = Record(dev);
    // Only devices above the PDO are passed on; the PDO's own deletion is handled by DeletePdo.
    if (r->pdo && r->pdo != dev)
        if (NodeImpl* n = Record(r->pdo)->node) n->DeviceDeleted(dev);
}

// The returned reference keeps the node alive for as long as the opener holds it. It is null, and
// nothing is counted, for a deleted device or one without a node.
std::shared_ptr<void> NodeFileOpened(PDEVICE_OBJECT dev) {
    if (Record(dev)->deleted) return nullptr;
    NodeImpl* n = NodeOfPdo(dev);
    if (!n) return nullptr;
    n->FileOpened();
    return n->self_.lock();
}
void NodeFileClosed(PDEVICE_OBJECT dev) {
    if (Record(dev)->deleted) return; // its stack is gone already
    if (NodeImpl* n = NodeOfPdo(dev)) n->FileClosed();
}
void NodeFilesChanged(PDEVICE_OBJECT) {}

DEVICE_CAPABILITIES NodeCapabilities(NodeImpl* node) {
    return node->BusCapabilities();
}

} // namespace plat::ddk::detail

namespace plat::ddk {
using namespace detail;

// Returns a node even if loading, adding or starting the driver failed; the caller learns that
// from AddStatus and StartStatus.
std::shared_ptr<DeviceNode> PlugUsbDevice(std::shared_ptr<UsbFunction> device,
                                          const DeviceNodeConfig& config) {
    ChangeScope reports;
    RegisterDeviceProvider();
    auto& p = P();
    std::shared_ptr<NodeImpl> node;
    int number = 0;
    {
        std::lock_guard<std::recursive_mutex> g(p.lock);
        // The callback is registered once, on the first plug, so a change of the machine root
        // unplugs everything.
        if (!p.hooked) {
            p.hooked = true;
            OnMachineRootChanged(&OnRootChanged);
        }
        node = std::make_shared<NodeImpl>(std::move(device), config);
        node->self_ = node;
        p.nodes.push_back(node);
        number = ++p.pdoCounter;
    }
    // Called after the manager's lock is released, because Plug takes pnp_ first and the manager's
    // lock second.
    node->Plug(number);
    return node;
}

// Includes threads that have finished but are not yet detached or joined; RemovalThreadsAtWork
// leaves those out.
size_t RemovalThreads() {
    std::lock_guard<std::mutex> g(P().removersLock);
    return P().removers.size();
}

size_t RemovalThreadsAtWork() {
    std::lock_guard<std::mutex> g(P().removersLock);
    return static_cast<size_t>(std::count_if(P().removers.begin(), P().removers.end(),
                                             [](const Remover& r) { return !*r.done; }));
}

// Returns a copy, so the caller can walk it while nodes are plugged or UnplugAll empties the list.
std::vector<std::shared_ptr<DeviceNode>> DeviceNodes() {
    std::lock_guard<std::recursive_mutex> g(P().lock);
    return P().nodes;
}

void UnplugAll() {
    ChangeScope reports;
    std::vector<std::shared_ptr<DeviceNode>> nodes;
    {
        std::lock_guard<std::recursive_mutex> g(P().lock);
        // Takes the list out so that Unplug runs without the manager's lock, which keeps the lock
        // order.
        nodes.swap(P().nodes);
    }
    for (auto& n : nodes)
        n->Unplug();
    // A file closing on a work item may start one more removal: drain until none is left.
    for (;;) {
        std::vector<Remover> removers;
        {
            std::lock_guard<std::mutex> g(P().removersLock);
            // Joined outside removersLock, because a thread being joined may itself start another
            // removal and needs that lock to list it.
            removers.swap(P().removers);
        }
        for (auto& r : removers)
            r.thread.join();
        DrainQueues();
        std::lock_guard<std::mutex> g(P().removersLock);
        // Checked after the drain, since drained work can start new removals; the loop ends only
        // when none were added.
        if (P().removers.empty()) break;
    }
}

std::vector<UnloadReport> UnloadReports() {
    std::lock_guard<std::recursive_mutex> g(P().lock);
    return P().reports;
}

// Affects later loads without an explicit image path; images already loaded stay. An empty folder
// means the program's own.
void SetDriverFolder(const std::string& folder) {
    std::lock_guard<std::recursive_mutex> g(P().lock);
    P().folder = folder;
}

bool IsDriverLoaded(const std::string& service) {
    std::lock_guard<std::recursive_mutex> g(P().lock);
    return P().images.count(Lower(service)) != 0;
}

// Calls add up: two calls make the next two PoRequestPowerIrp calls fail.
void FailNextPowerRequest() {
    ++P().failPowerRequests;
}

} // namespace plat::ddk

using namespace plat::ddk;
using namespace plat::ddk::detail;

// Records a device power state and returns the one recorded before. For a system power type
// nothing is stored and the recorded device state is returned.
POWER_STATE PoSetPowerState(PDEVICE_OBJECT DeviceObject, POWER_STATE_TYPE Type, POWER_STATE State) {
    DeviceRecord* r = Record(DeviceObject);
    POWER_STATE old = r->devicePower;
    if (Type == DevicePowerState) r->devicePower = State;
    return old;
}

void PoStartNextPowerIrp(PIRP) {}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT DeviceObject, UCHAR MinorFunction, POWER_STATE PowerState,
                           PREQUEST_POWER_COMPLETE CompletionFunction, PVOID Context, PIRP* Irp) {
    auto& fails = P().failPowerRequests;
    // Takes one pending failure without going below zero. A failed exchange reloads n: if two
    // threads both read 1, one takes it to 0 and fails its request, while the other sees 0 and
    // goes on. On failure neither the callback nor *Irp is touched.
    for (int n = fails.load(); n > 0;)
        if (fails.compare_exchange_weak(n, n - 1)) return STATUS_INSUFFICIENT_RESOURCES;
    PDEVICE_OBJECT top = TopOfStack(DeviceObject);
    PIRP irp = NewRequestIrp(top->StackSize, [=](PIRP d) {
        // Copied because the request is freed before the callback runs, and the callback is given
        // a pointer to the status.
        IO_STATUS_BLOCK iosb = d->IoStatus;
        IoFreeIrp(d);
        if (CompletionFunction)
            CompletionFunction(DeviceObject, MinorFunction, PowerState, Context, &iosb);
    });
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    PIO_STACK_LOCATION st = IoGetNextIrpStackLocation(irp);
    st->MajorFunction = IRP_MJ_POWER;
    st->MinorFunction = MinorFunction;
    st->Parameters.Power.Type = DevicePowerState;
    st->Parameters.Power.State = PowerState;
    // Handed out before the request is queued, since afterwards it may complete and be freed at
    // any time.
    if (Irp) *Irp = irp;
    // The power manager sends the request from its own thread.
    QueueWork([top, irp] { IoCallDriver(top, irp); });
    return STATUS_PENDING;
}

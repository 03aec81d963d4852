// I/O manager of the driver model: device objects and stacks, IRPs with their stack
// locations, completion and cancellation, remove locks, work items, the object namespace
// (device names, symbolic links, device interfaces) and the WMI library.
#include "platform/src/ddk/io_manager.h"
#include "platform/src/ddk/ddk_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace plat::ddk::detail {

namespace {

// Models kernel devices, requests and names inside one process, with these tables as the shared
// state behind one lock. A request goes down through IoCallDriver, which takes the next stack
// location and calls the driver's dispatch routine, and comes back through IoCompleteRequest,
// which runs completion routines until one keeps the request or the owner's finish function
// receives it. Devices are reference counted: deletion removes the name at once, the memory goes
// with the last reference. Link and interface changes queue reports under the lock for delivery
// after it. The lock is not recursive, so helpers that take it must not be called with it held.
struct Namespace {
    std::mutex lock;
    std::map<std::u16string, PDEVICE_OBJECT> devices; // lower-case name -> device
    std::map<std::u16string, std::u16string> links;   // lower-case link -> target
    std::map<std::u16string, DeviceInterfaceRecord> interfaces;
    std::set<PDEVICE_OBJECT> wmi;
    std::set<PIRP> irps; // live IRPs
};
// The tables are created on first use and never destroyed, so threads still running during process
// exit can go on using them.
Namespace& Ns() {
    static Namespace* n = new Namespace;
    return *n;
}

// Folds ASCII letters only; other characters must match exactly. Table keys for devices, links and
// interfaces all pass through here, so a lookup that skips it misses mixed-case names.
std::u16string LowerW(std::u16string s) {
    for (auto& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

// "\??\X" and "\DosDevices\X" name the same link.
std::u16string LinkKey(std::u16string s) {
    s = LowerW(std::move(s));
    const std::u16string q = u"\\??\\";
    if (s.rfind(q, 0) == 0) s = u"\\dosdevices\\" + s.substr(q.size());
    return s;
}

// One lock serves the cancel state of all IRPs, so a cancel routine that holds on to it delays
// cancellation everywhere.
KSPIN_LOCK g_cancelLock = 0;

// The port name of a DOS link that names a serial port device ("COM5"), else "" (namespace
// lock held).
std::string SerialPortOfLink(const std::u16string& link, const std::u16string& target) {
    const std::u16string dos = u"\\dosdevices\\";
    std::u16string key = LinkKey(link);
    if (key.rfind(dos, 0) != 0) return {};
    auto dev = Ns().devices.find(LowerW(target));
    if (dev == Ns().devices.end() || dev->second->DeviceType != FILE_DEVICE_SERIAL_PORT) return {};
    std::u16string name = link.substr(link.size() - (key.size() - dos.size()));
    return Narrow(name);
}

// An empty port means the link names no serial port, which lets callers pass the result of
// SerialPortOfLink straight in. The report is only queued, so this may run under the namespace
// lock.
void QueuePortChange(UINT event, const std::string& port) {
    if (port.empty()) return;
    plat::DeviceChange c;
    c.event = event;
    c.deviceType = kDevTypePort;
    c.name = port;
    QueueDeviceChange(std::move(c));
}

// Stands in for each major function a driver does not set. The status is returned as a constant
// because completion may already have freed the IRP.
NTSTATUS DefaultDispatch(PDEVICE_OBJECT, PIRP irp) {
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

} // namespace

// Length counts bytes, not characters, and the text need not be terminated. A null string or
// buffer gives an empty name, which IoCreateDevice takes as an unnamed device.
std::u16string FromUnicode(PCUNICODE_STRING s) {
    if (!s || !s->Buffer) return {};
    return std::u16string(s->Buffer, s->Length / sizeof(WCHAR));
}

std::string Lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

DeviceRecord* Record(PDEVICE_OBJECT dev) {
    return static_cast<DeviceRecord*>(dev->KevNode);
}

// Follows the attachments upward without taking a lock; a device with nothing attached is its own
// top.
PDEVICE_OBJECT TopOfStack(PDEVICE_OBJECT dev) {
    while (dev->AttachedDevice)
        dev = dev->AttachedDevice;
    return dev;
}

// Fills the whole table so that IoCallDriver can call through any entry without a null test. It
// has to run before the driver sets its own routines, or it would overwrite them.
void InitDriverObject(PDRIVER_OBJECT drv) {
    for (auto& f : drv->MajorFunction)
        f = DefaultDispatch;
}

// Looks up the pointer value without reading through it, so callers can test an IRP that has
// already been freed.
bool IrpLive(PIRP irp) {
    std::lock_guard<std::mutex> g(Ns().lock);
    return Ns().irps.count(irp) != 0;
}

// The result carries no reference, so it may be deleted once the lock is gone. Code that goes on
// to use the device should take ReferenceDeviceTop instead.
PDEVICE_OBJECT FindDevice(const std::u16string& name) {
    std::lock_guard<std::mutex> g(Ns().lock);
    auto it = Ns().devices.find(LowerW(name));
    return it == Ns().devices.end() ? nullptr : it->second;
}

PDEVICE_OBJECT ReferenceDeviceTop(const std::u16string& name) {
    // Found and held under the namespace lock: a deletion takes the name out under the same
    // lock before it lets go of the device, so the device cannot be freed in between.
    std::lock_guard<std::mutex> g(Ns().lock);
    auto it = Ns().devices.find(LowerW(name));
    if (it == Ns().devices.end()) return nullptr;
    PDEVICE_OBJECT top = TopOfStack(it->second);
    // The reference is on the top device, not on the one that was named, and the caller gives it
    // back with ReleaseDeviceRef on the returned pointer.
    AddDeviceRef(top);
    return top;
}

std::optional<std::u16string> LinkTarget(const std::u16string& link) {
    std::lock_guard<std::mutex> g(Ns().lock);
    auto it = Ns().links.find(LinkKey(link));
    if (it == Ns().links.end()) return std::nullopt;
    return it->second;
}

// Frees the device only when the count reaches zero and IoDeleteDevice has marked it deleted. The
// caller must not touch the device afterwards unless it holds another reference.
void ReleaseDeviceRef(PDEVICE_OBJECT dev) {
    DeviceRecord* r = Record(dev);
    if (--r->refs == 0 && r->deleted) {
        PDRIVER_OBJECT drv = dev->DriverObject;
        // Whatever is needed later is read out before the record and the device are freed. A
        // device that is its own bottom holds no reference on itself, so it is left out here.
        PDEVICE_OBJECT pdo = r->pdo != dev ? r->pdo : nullptr;
        delete r;
        std::free(dev);
        // The image is released after the memory is gone, which balances ImageDeviceHeld in
        // IoDeleteDevice. The reference on the stack's bottom, taken at attachment, goes last and
        // may free that device in turn.
        if (drv) ImageDeviceReleased(drv);
        if (pdo) ReleaseDeviceRef(pdo);
    }
}

void AddDeviceRef(PDEVICE_OBJECT dev) {
    ++Record(dev)->refs;
}

// Attaches the function that takes the request back once completion has passed the topmost
// location. From then on finish owns the IRP and has to free or reuse it; IoFreeIrp deletes the
// record with it.
PIRP NewRequestIrp(CCHAR stackSize, std::function<void(PIRP)> finish) {
    PIRP irp = IoAllocateIrp(stackSize, FALSE);
    irp->KevRequest = new RequestRecord{std::move(finish)};
    return irp;
}

} // namespace plat::ddk::detail

namespace plat::ddk {
using namespace detail;

bool DeviceNameExists(const std::string& name) {
    return FindDevice(Wide(name)) != nullptr;
}

std::optional<std::string> SymbolicLinkTarget(const std::string& link) {
    auto t = LinkTarget(Wide(link));
    if (!t) return std::nullopt;
    return Narrow(*t);
}

// Returns copies, so the caller needs no lock to read them, and includes interfaces that are
// registered but disabled.
std::vector<DeviceInterfaceRecord> DeviceInterfaces() {
    std::lock_guard<std::mutex> g(Ns().lock);
    std::vector<DeviceInterfaceRecord> out;
    for (auto& [k, v] : Ns().interfaces)
        out.push_back(v);
    return out;
}

bool WmiRegistered(PDEVICE_OBJECT device) {
    std::lock_guard<std::mutex> g(Ns().lock);
    return Ns().wmi.count(device) != 0;
}

// Each byte becomes one character of the same value, with no UTF-8 decoding. The unsigned loop
// variable matters: byte 0xE9 becomes 0x00E9, where a signed char would widen to 0xFFE9.
std::u16string Wide(const std::string& s) {
    std::u16string w;
    for (unsigned char c : s)
        w += static_cast<char16_t>(c);
    return w;
}

// Reverses Wide for values below 0x100; anything higher becomes '?', so two different wide names
// can end up as the same narrow text.
std::string Narrow(const std::u16string& s) {
    std::string n;
    for (char16_t c : s)
        n += c < 0x100 ? static_cast<char>(c) : '?';
    return n;
}

} // namespace plat::ddk

using namespace plat::ddk;
using namespace plat::ddk::detail;

// ---- device objects ---------------------------------------------------------------------

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                        PUNICODE_STRING DeviceName, ULONG DeviceType, ULONG DeviceCharacteristics,
                        BOOLEAN, PDEVICE_OBJECT* DeviceObject) {
    // The device and its extension share one zeroed block, and rounding the header up to a
    // multiple of 16 keeps the extension aligned. A header of 200 bytes, for example, would put it
    // at offset 208.
    const size_t head = (sizeof(DEVICE_OBJECT) + 15) & ~size_t(15);
    auto* dev = static_cast<PDEVICE_OBJECT>(std::calloc(1, head + DeviceExtensionSize));
    if (!dev) return STATUS_INSUFFICIENT_RESOURCES;
    auto* rec = new DeviceRecord;
    rec->name = FromUnicode(DeviceName);
    if (!rec->name.empty()) {
        std::lock_guard<std::mutex> g(Ns().lock);
        auto key = LowerW(rec->name);
        // The test and the insertion happen under one hold of the lock, so two drivers cannot both
        // claim a name. Names that differ only in ASCII case collide.
        if (Ns().devices.count(key)) {
            delete rec;
            std::free(dev);
            return STATUS_OBJECT_NAME_COLLISION;
        }
        Ns().devices[key] = dev;
    }
    dev->Type = 3;
    dev->Size = static_cast<USHORT>(head + DeviceExtensionSize);
    dev->DriverObject = DriverObject;
    dev->DeviceExtension = DeviceExtensionSize ? reinterpret_cast<char*>(dev) + head : nullptr;
    dev->DeviceType = DeviceType;
    dev->Characteristics = DeviceCharacteristics;
    // A device starts as a stack of one; attaching it to another device raises this to one more
    // than the device below.
    dev->StackSize = 1;
    dev->Flags = DO_DEVICE_INITIALIZING;
    dev->KevNode = rec;
    {
        std::lock_guard<std::mutex> g(Ns().lock); // the driver's device list
        // New devices go to the head of the driver's list, so walking it from DeviceObject meets
        // the newest first.
        dev->NextDevice = DriverObject->DeviceObject;
        DriverObject->DeviceObject = dev;
    }
    ImageDeviceCreated(DriverObject);
    *DeviceObject = dev;
    return STATUS_SUCCESS;
}

void IoDeleteDevice(PDEVICE_OBJECT DeviceObject) {
    // Declared ahead of the lock guards so that it is destroyed after them, and queued reports
    // reach the sink with the namespace lock free.
    ChangeScope reports;
    DeviceRecord* rec = Record(DeviceObject);
    if (rec->deleted) {
        Violation("IoDeleteDevice twice");
        return;
    }
    {
        std::lock_guard<std::mutex> g(Ns().lock);
        if (!rec->name.empty()) Ns().devices.erase(LowerW(rec->name));
        Ns().wmi.erase(DeviceObject);
        for (auto it = Ns().links.begin(); it != Ns().links.end();) {
            // Targets are compared without regard to case, as device lookups do. The test for an
            // empty name keeps an unnamed device from matching a link whose target is empty.
            if (LowerW(it->second) == LowerW(rec->name) && !rec->name.empty()) {
                Violation("device deleted with a symbolic link still pointing at it");
                QueuePortChange(kDeviceRemoveComplete, SerialPortOfLink(it->first, it->second));
                it = Ns().links.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (DeviceObject->AttachedDevice) Violation("device deleted while another is attached to it");
    // The driver pointer is kept in a local because the device may be freed by the last call of
    // this function.
    PDRIVER_OBJECT drv = DeviceObject->DriverObject;
    {
        std::lock_guard<std::mutex> g(Ns().lock);
        // Walks the address of each link rather than the device, so removing the head of the list
        // and removing a later entry are the same assignment.
        for (PDEVICE_OBJECT* p = &drv->DeviceObject; *p; p = &(*p)->NextDevice) {
            if (*p == DeviceObject) {
                *p = DeviceObject->NextDevice;
                break;
            }
        }
    }
    // The mark has to be set before the reference is dropped, since ReleaseDeviceRef frees only
    // devices marked deleted. Open references, such as a work item's, keep the memory until they
    // are released.
    rec->deleted = true;
    NodeDeviceDeleted(DeviceObject);
    ImageDeviceDeleted(drv);
    // The hold is taken before the final release because that release may free the device at once
    // and give the hold back.
    ImageDeviceHeld(drv);
    ReleaseDeviceRef(DeviceObject);
}

PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                           PDEVICE_OBJECT TargetDevice) {
    // The source goes on top of the whole stack, not directly on the target. Callers send requests
    // down to the returned device, which can differ from TargetDevice.
    PDEVICE_OBJECT top = TopOfStack(TargetDevice);
    top->AttachedDevice = SourceDevice;
    // With a bottom device of size 1, the first attached device gets 2 and the next 3, so an IRP
    // allocated with the top's StackSize has a location for each device.
    SourceDevice->StackSize = static_cast<CCHAR>(top->StackSize + 1);
    Record(SourceDevice)->lower = top;
    // The stack's bottom lives as long as a device on it: a file opened on the upper one
    // reaches the node through it, while a removal may delete it.
    PDEVICE_OBJECT pdo = Record(top)->pdo ? Record(top)->pdo : top;
    // Each attached device refers to the bottom itself, not to its neighbour: the third device in
    // a stack copies the bottom from the second one's record. ReleaseDeviceRef drops this
    // reference when the attached device is freed.
    AddDeviceRef(pdo);
    Record(SourceDevice)->pdo = pdo;
    return top;
}

// Takes the lower device, the one IoAttachDeviceToDeviceStack returned. The upper device keeps its
// reference on the stack's bottom until it is freed itself.
void IoDetachDevice(PDEVICE_OBJECT TargetDevice) {
    if (TargetDevice->AttachedDevice) Record(TargetDevice->AttachedDevice)->lower = nullptr;
    TargetDevice->AttachedDevice = nullptr;
}

// ---- IRPs -------------------------------------------------------------------------------

PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN) {
    if (StackSize < 1) StackSize = 1;
    // The stack locations lie directly behind the header in the same block, so a single free
    // releases both.
    size_t size = sizeof(IRP) + static_cast<size_t>(StackSize) * sizeof(IO_STACK_LOCATION);
    auto* irp = static_cast<PIRP>(std::calloc(1, size));
    irp->Type = 6;
    irp->Size = static_cast<USHORT>(size);
    irp->StackCount = StackSize;
    // Locations are used from the highest down, and a new IRP stands one past the last. With
    // StackSize 3 it starts at 4, and successive calls down use 3, 2 and 1; the location at 4 does
    // not exist and must not be read.
    irp->CurrentLocation = static_cast<CCHAR>(StackSize + 1);
    irp->Tail.Overlay.CurrentStackLocation =
        reinterpret_cast<PIO_STACK_LOCATION>(irp + 1) + StackSize;
    std::lock_guard<std::mutex> g(Ns().lock);
    Ns().irps.insert(irp);
    return irp;
}

void IoFreeIrp(PIRP Irp) {
    {
        std::lock_guard<std::mutex> g(Ns().lock);
        // Leaving the live table comes first, so a second free of the same pointer is reported
        // without reading the memory.
        if (!Ns().irps.erase(Irp)) {
            Violation("IoFreeIrp of an IRP that is not allocated");
            return;
        }
    }
    // An IRP allocated directly by a driver has no request record, and deleting null does nothing.
    delete static_cast<RequestRecord*>(Irp->KevRequest);
    std::free(Irp);
}

void IoReuseIrp(PIRP Irp, NTSTATUS Status) {
    // A driver may cancel a request it keeps while its completion reuses it (a reader being
    // stopped); the cancel lock orders the reset against IoCancelIrp.
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    // The stack count, the request record and the size are saved because the memset clears header
    // and locations alike. Clearing also removes the cancel flag and the cancel routine, while the
    // IRP stays in the live table throughout.
    CCHAR n = Irp->StackCount;
    PVOID req = Irp->KevRequest;
    size_t size = Irp->Size;
    std::memset(Irp, 0, size);
    Irp->Type = 6;
    Irp->Size = static_cast<USHORT>(size);
    Irp->StackCount = n;
    Irp->CurrentLocation = static_cast<CCHAR>(n + 1);
    Irp->Tail.Overlay.CurrentStackLocation = reinterpret_cast<PIO_STACK_LOCATION>(Irp + 1) + n;
    Irp->IoStatus.Status = Status;
    Irp->KevRequest = req;
    IoReleaseCancelSpinLock(irql);
}

namespace plat::ddk::detail {

namespace {
std::atomic<int> g_driverCalls{0};
thread_local int t_driverCalls = 0;
} // namespace

// The count per thread lets a waiting thread discount its own calls, which cannot return while it
// waits. Calls nest, because a dispatch routine may send the IRP on to another driver.
DriverCallGuard::DriverCallGuard() {
    ++t_driverCalls;
    g_driverCalls.fetch_add(1);
}

DriverCallGuard::~DriverCallGuard() {
    g_driverCalls.fetch_sub(1);
    --t_driverCalls;
}

void WaitDriverCallsDone() {
    // With two nested calls here and one on another thread the totals are 3 against 2, so the wait
    // goes on until the other returns. The bound is 50000 sleeps of at least 100 microseconds,
    // five seconds or more, after which the function returns regardless.
    for (int i = 0; i < 50000 && g_driverCalls.load() > t_driverCalls; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

} // namespace plat::ddk::detail

NTSTATUS IoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    if (!IrpLive(Irp)) {
        Violation("IoCallDriver with an IRP that is not allocated");
        return STATUS_INVALID_PARAMETER;
    }
    // Moving to the next location comes before the range test. An IRP with one location goes from
    // 2 to 1 on the first call; a second call down reaches 0 and is refused before any location is
    // read.
    IoSetNextIrpStackLocation(Irp);
    if (Irp->CurrentLocation <= 0) {
        Violation("IRP sent down without a free stack location");
        return STATUS_INVALID_PARAMETER;
    }
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(Irp);
    st->DeviceObject = DeviceObject;
    DriverCallGuard inDriver;
    // The result comes straight from the driver. The IRP must not be read after this call, as the
    // driver may have completed it and its owner freed it.
    return DeviceObject->DriverObject->MajorFunction[st->MajorFunction](DeviceObject, Irp);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp) {
    return IoCallDriver(DeviceObject, Irp);
}

void IoCompleteRequest(PIRP Irp, CCHAR) {
    if (!IrpLive(Irp)) {
        Violation("IoCompleteRequest of an IRP that is not allocated");
        return;
    }
    // A fully completed IRP stands one past its last location, and so does one that was never sent
    // down; neither has a current location to complete.
    if (Irp->CurrentLocation > Irp->StackCount) {
        Violation("IRP completed twice");
        return;
    }
    if (Irp->IoStatus.Status == STATUS_PENDING) Violation("IRP completed with STATUS_PENDING");
    if (std::atomic_ref<PDRIVER_CANCEL>(Irp->CancelRoutine).load())
        Violation("IRP completed with its cancel routine still set");
    // Each round handles one location and moves up. With two locations and the IRP at 1, the first
    // round leaves it at 2, the second at 3, which is past the count and ends the loop.
    for (;;) {
        PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(Irp);
        Irp->PendingReturned = (st->Control & SL_PENDING_RETURNED) ? TRUE : FALSE;
        PIO_COMPLETION_ROUTINE routine = st->CompletionRoutine;
        PVOID ctx = st->Context;
        UCHAR control = st->Control;
        // The location is cleared before its routine runs, since that routine may send the IRP
        // down again and needs the location unused.
        st->CompletionRoutine = nullptr;
        st->Context = nullptr;
        st->Control = 0;
        Irp->CurrentLocation++;
        Irp->Tail.Overlay.CurrentStackLocation++;
        const bool top = Irp->CurrentLocation > Irp->StackCount;
        // The status is read afresh each round because a completion routine may have changed it,
        // which can alter which routines above are invoked.
        const NTSTATUS s = Irp->IoStatus.Status;
        bool invoke = routine && ((NT_SUCCESS(s) && (control & SL_INVOKE_ON_SUCCESS)) ||
                                  (!NT_SUCCESS(s) && (control & SL_INVOKE_ON_ERROR)) ||
                                  (Irp->Cancel && (control & SL_INVOKE_ON_CANCEL)));
        if (invoke) {
            // A completion routine is stored in the location below the driver that set it, so
            // after the move up the current location names that driver's device. At the top the
            // setter was the IRP's allocator, which has no location, and the routine gets a null
            // device.
            PDEVICE_OBJECT dev = top ? nullptr : IoGetCurrentIrpStackLocation(Irp)->DeviceObject;
            DriverCallGuard inDriver;
            // A routine that answers this way has taken the IRP over and may already have freed or
            // reused it, so nothing here touches it again.
            if (routine(dev, Irp, ctx) == STATUS_MORE_PROCESSING_REQUIRED) return;
        } else if (Irp->PendingReturned && !top) {
            // Without a routine to do it, the pending mark is carried up to the next location, so
            // that the drivers above still see PendingReturned.
            IoMarkIrpPending(Irp);
        }
        if (top) break;
    }
    auto* rec = static_cast<RequestRecord*>(Irp->KevRequest);
    if (!rec || !rec->finish) {
        Violation("a driver-allocated IRP completed past its owner");
        return;
    }
    // The function is moved out first because it may free the IRP, which deletes the record that
    // held it while it is still running.
    auto finish = std::move(rec->finish);
    rec->finish = nullptr;
    finish(Irp);
}

void IoAcquireCancelSpinLock(PKIRQL Irql) {
    KeAcquireSpinLock(&g_cancelLock, Irql);
}
void IoReleaseCancelSpinLock(KIRQL Irql) {
    KeReleaseSpinLock(&g_cancelLock, Irql);
}

// Returns TRUE only if a cancel routine was called. On FALSE the IRP is merely flagged, and the
// driver holding it has to notice the flag and complete it.
BOOLEAN IoCancelIrp(PIRP Irp) {
    if (!IrpLive(Irp)) {
        Violation("IoCancelIrp of an IRP that is not allocated");
        return FALSE;
    }
    KIRQL irql;
    IoAcquireCancelSpinLock(&irql);
    Irp->Cancel = TRUE;
    // Taking the routine out in one exchange means that it runs at most once: a driver clearing it
    // at the same time gets either the routine or null, and null tells it that cancellation has
    // the IRP.
    PDRIVER_CANCEL routine = IoSetCancelRoutine(Irp, nullptr);
    if (routine) {
        // The cancel lock is still held when the routine starts, and the routine must release it
        // with this saved IRQL. That is why this path returns without releasing it.
        Irp->CancelIrql = irql;
        DriverCallGuard inDriver;
        routine(IoGetCurrentIrpStackLocation(Irp)->DeviceObject, Irp);
        return TRUE;
    }
    IoReleaseCancelSpinLock(irql);
    return FALSE;
}

PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                   PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                   ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                   PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock) {
    const ULONG method = IoControlCode & 3;
    PVOID sysBuf = nullptr;
    if (method == METHOD_BUFFERED && (InputBufferLength || OutputBufferLength)) {
        // One system buffer carries both directions, so it is as large as the longer of the two.
        // With 8 bytes in and 32 out it has 32, of which the last 24 start as zero.
        sysBuf = std::calloc(1, std::max(InputBufferLength, OutputBufferLength));
        if (InputBuffer && InputBufferLength) std::memcpy(sysBuf, InputBuffer, InputBufferLength);
    }
    // This runs when the request completes. Output is copied back only on success and cut to the
    // caller's buffer: a driver reporting 12 bytes for a 32-byte buffer copies 12, one reporting
    // 40 copies 32.
    PIRP irp = NewRequestIrp(DeviceObject->StackSize, [=](PIRP done) {
        if (sysBuf && OutputBuffer && NT_SUCCESS(done->IoStatus.Status))
            std::memcpy(OutputBuffer, sysBuf,
                        std::min<ULONG_PTR>(done->IoStatus.Information, OutputBufferLength));
        std::free(sysBuf);
        // The status block is filled before the event is set, because the waiter may read it as
        // soon as it wakes. The caller's event, status block and output buffer must stay valid
        // until then.
        if (IoStatusBlock) *IoStatusBlock = done->IoStatus;
        if (Event) KeSetEvent(Event, 0, FALSE);
        IoFreeIrp(done);
    });
    irp->AssociatedIrp.SystemBuffer = sysBuf;
    irp->UserBuffer = OutputBuffer;
    irp->IoStatus.Status = STATUS_SUCCESS;
    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction =
        InternalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IoControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = InputBufferLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = OutputBufferLength;
    next->Parameters.DeviceIoControl.Type3InputBuffer = InputBuffer;
    return irp;
}

// ---- remove lock --------------------------------------------------------------------------

void IoInitializeRemoveLock(PIO_REMOVE_LOCK Lock, ULONG AllocateTag, ULONG, ULONG) {
    std::memset(Lock, 0, sizeof(*Lock));
    // The count starts at 1 for the lock itself, so it cannot reach zero through matched acquires
    // and releases before removal begins.
    Lock->Common.IoCount = 1;
    Lock->Tag = AllocateTag;
    KeInitializeEvent(&Lock->Common.RemoveEvent, NotificationEvent, FALSE);
}

NTSTATUS IoAcquireRemoveLock(PIO_REMOVE_LOCK Lock, PVOID) {
    // Counting comes before the test. In the opposite order a removal could start between the two
    // and finish waiting without seeing this caller.
    InterlockedIncrement(&Lock->Common.IoCount);
    if (std::atomic_ref<BOOLEAN>(Lock->Common.Removed).load()) {
        // The count is taken back on refusal, and if this was the last one the remover may already
        // be waiting, so the event has to be set here too.
        if (InterlockedDecrement(&Lock->Common.IoCount) == 0)
            KeSetEvent(&Lock->Common.RemoveEvent, 0, FALSE);
        return STATUS_DELETE_PENDING;
    }
    return STATUS_SUCCESS;
}

void IoReleaseRemoveLock(PIO_REMOVE_LOCK Lock, PVOID) {
    LONG n = InterlockedDecrement(&Lock->Common.IoCount);
    if (n < 0) Violation("remove lock released more often than acquired");
    if (n == 0) KeSetEvent(&Lock->Common.RemoveEvent, 0, FALSE);
}

// The caller must hold the lock once itself. With one other holder the count is 3: it drops to 2
// for the caller and to 1 for the lock's own share, so this waits until the other release brings
// it to 0. With no other holder it reaches 0 at once and nothing waits.
void IoReleaseRemoveLockAndWait(PIO_REMOVE_LOCK Lock, PVOID) {
    std::atomic_ref<BOOLEAN>(Lock->Common.Removed).store(TRUE);
    InterlockedDecrement(&Lock->Common.IoCount); // the caller's reference
    if (InterlockedDecrement(&Lock->Common.IoCount) > 0)
        KeWaitForSingleObject(&Lock->Common.RemoveEvent, Executive, KernelMode, FALSE, nullptr);
}

// ---- work items ---------------------------------------------------------------------------

struct IO_WORKITEM {
    PDEVICE_OBJECT device;
    std::atomic<bool> queued;
};

PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject) {
    auto* w = new IO_WORKITEM;
    w->device = DeviceObject;
    w->queued = false;
    // The reference keeps the device's memory valid while the item exists, even after
    // IoDeleteDevice; IoFreeWorkItem gives it back.
    AddDeviceRef(DeviceObject);
    ++Record(DeviceObject)->workItems;
    return w;
}

void IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine, WORK_QUEUE_TYPE,
                     PVOID Context) {
    // The exchange tests and sets in one step, so of two threads queueing the same item only one
    // succeeds.
    if (IoWorkItem->queued.exchange(true)) {
        Violation("work item queued twice");
        return;
    }
    PDEVICE_OBJECT dev = IoWorkItem->device;
    ++Record(dev)->queuedWork;
    QueueWork([IoWorkItem, WorkerRoutine, Context, dev] {
        // The flag is cleared before the routine runs, so the routine can queue the same item
        // again. The item is not read after this, since the routine may free it.
        IoWorkItem->queued = false;
        WorkerRoutine(dev, Context);
        --Record(dev)->queuedWork;
    });
}

void IoFreeWorkItem(PIO_WORKITEM IoWorkItem) {
    PDEVICE_OBJECT dev = IoWorkItem->device;
    --Record(dev)->workItems;
    // The item goes first and the reference last, because releasing it may free the device.
    delete IoWorkItem;
    ReleaseDeviceRef(dev);
}

// ---- names ----------------------------------------------------------------------------------

// A DOS link to a serial port device makes the port appear; deleting it, disappear.
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING LinkName, PUNICODE_STRING DeviceName) {
    ChangeScope reports;
    std::lock_guard<std::mutex> g(Ns().lock);
    auto key = LinkKey(FromUnicode(LinkName));
    if (key.empty()) return STATUS_OBJECT_NAME_INVALID;
    if (Ns().links.count(key)) return STATUS_OBJECT_NAME_COLLISION;
    // The target is stored as given and need not exist. A link made before its device gets no port
    // arrival, because the port is recognised through the device table.
    Ns().links[key] = FromUnicode(DeviceName);
    QueuePortChange(kDeviceArrival,
                    SerialPortOfLink(FromUnicode(LinkName), FromUnicode(DeviceName)));
    return STATUS_SUCCESS;
}

NTSTATUS IoCreateUnprotectedSymbolicLink(PUNICODE_STRING LinkName, PUNICODE_STRING DeviceName) {
    return IoCreateSymbolicLink(LinkName, DeviceName);
}

NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING LinkName) {
    ChangeScope reports;
    std::lock_guard<std::mutex> g(Ns().lock);
    auto it = Ns().links.find(LinkKey(FromUnicode(LinkName)));
    if (it == Ns().links.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // The report is built before the erase because it reads the target from the entry. The port is
    // recognised only while the target device still has its name, so a driver should delete the
    // link before the device.
    QueuePortChange(kDeviceRemoveComplete, SerialPortOfLink(FromUnicode(LinkName), it->second));
    Ns().links.erase(it);
    return STATUS_SUCCESS;
}

NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT Pdo, const GUID* InterfaceClassGuid,
                                   PUNICODE_STRING ReferenceString,
                                   PUNICODE_STRING SymbolicLinkName) {
    std::string inst = NodeInstanceId(Pdo);
    if (inst.empty()) return STATUS_INVALID_DEVICE_REQUEST;
    // Backslashes would split the link into path parts, so an instance "A\B\1" becomes "A#B#1"
    // within the name.
    for (auto& c : inst)
        if (c == '\\') c = '#';
    char guid[64];
    std::snprintf(guid, sizeof guid, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  InterfaceClassGuid->Data1, InterfaceClassGuid->Data2, InterfaceClassGuid->Data3,
                  InterfaceClassGuid->Data4[0], InterfaceClassGuid->Data4[1],
                  InterfaceClassGuid->Data4[2], InterfaceClassGuid->Data4[3],
                  InterfaceClassGuid->Data4[4], InterfaceClassGuid->Data4[5],
                  InterfaceClassGuid->Data4[6], InterfaceClassGuid->Data4[7]);
    std::u16string link = u"\\??\\" + Wide(inst) + u"#" + Wide(guid);
    if (ReferenceString && ReferenceString->Length) link += u"\\" + FromUnicode(ReferenceString);
    // The name is handed out as a counted string with room for its terminator.
    if (link.size() * sizeof(WCHAR) > MAXUSHORT - sizeof(WCHAR)) return STATUS_INVALID_PARAMETER;
    {
        std::lock_guard<std::mutex> g(Ns().lock);
        auto key = LowerW(link);
        // Registering the same interface again leaves the record and its enabled state alone, but
        // still hands out the name. A new interface starts disabled and is announced only through
        // IoSetDeviceInterfaceState.
        if (!Ns().interfaces.count(key))
            Ns().interfaces[key] = DeviceInterfaceRecord{Narrow(link), *InterfaceClassGuid, false};
    }
    // The buffer belongs to the caller, who frees it with RtlFreeUnicodeString; the extra zeroed
    // character is the terminator.
    auto* buf = static_cast<PWSTR>(std::calloc(link.size() + 1, sizeof(WCHAR)));
    std::memcpy(buf, link.data(), link.size() * sizeof(WCHAR));
    SymbolicLinkName->Buffer = buf;
    SymbolicLinkName->Length = static_cast<USHORT>(link.size() * sizeof(WCHAR));
    // The longest link accepted has 32766 characters, giving a Length of 65532 and a MaximumLength
    // of 65534, which both fit a USHORT.
    SymbolicLinkName->MaximumLength = static_cast<USHORT>(SymbolicLinkName->Length + sizeof(WCHAR));
    return STATUS_SUCCESS;
}

// Enabling an interface announces its arrival, disabling it its removal; setting the
// state it already has announces nothing.
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable) {
    ChangeScope reports;
    std::lock_guard<std::mutex> g(Ns().lock);
    // Interface names are matched by case folding alone, without the prefix mapping used for DOS
    // links, so the name must have the form that registration returned.
    auto it = Ns().interfaces.find(LowerW(FromUnicode(SymbolicLinkName)));
    if (it == Ns().interfaces.end()) return STATUS_OBJECT_NAME_NOT_FOUND;
    // Any nonzero BOOLEAN means enabled; reducing it to a bool first keeps a value such as 2 from
    // comparing as a change.
    const bool enable = Enable != FALSE;
    if (it->second.enabled == enable) return STATUS_SUCCESS;
    it->second.enabled = enable;
    plat::DeviceChange c;
    c.event = enable ? kDeviceArrival : kDeviceRemoveComplete;
    c.deviceType = kDevTypeInterface;
    c.classGuid = it->second.guid;
    c.name = UserModeLink(it->second.link);
    QueueDeviceChange(std::move(c));
    return STATUS_SUCCESS;
}

void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString) {
    std::free(UnicodeString->Buffer);
    // Clearing the fields makes a second call harmless, since it then frees a null pointer.
    UnicodeString->Buffer = nullptr;
    UnicodeString->Length = UnicodeString->MaximumLength = 0;
}

// ---- WMI --------------------------------------------------------------------------------------

NTSTATUS IoWMIRegistrationControl(PDEVICE_OBJECT DeviceObject, ULONG Action) {
    std::lock_guard<std::mutex> g(Ns().lock);
    if (Action == WMIREG_ACTION_REGISTER) {
        // The set holds each device once, so registering twice still takes one deregistration to
        // undo. IoDeleteDevice also removes the entry.
        Ns().wmi.insert(DeviceObject);
        return STATUS_SUCCESS;
    }
    if (Action == WMIREG_ACTION_DEREGISTER) {
        Ns().wmi.erase(DeviceObject);
        return STATUS_SUCCESS;
    }
    return STATUS_INVALID_PARAMETER;
}

// The WMI library: registration information through the driver's callback; a data-block
// request fails when the driver offers no routine for it.
NTSTATUS WmiSystemControl(PWMILIB_CONTEXT WmiLibInfo, PDEVICE_OBJECT DeviceObject, PIRP Irp,
                          PSYSCTL_IRP_DISPOSITION IrpDisposition) {
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(Irp);
    // A request meant for another device, or for one that is not registered, is left uncompleted
    // here. The disposition tells the driver to pass it down the stack itself.
    if (st->Parameters.WMI.ProviderId != reinterpret_cast<ULONG_PTR>(DeviceObject) ||
        !WmiRegistered(DeviceObject)) {
        *IrpDisposition = IrpForward;
        return Irp->IoStatus.Status;
    }
    NTSTATUS status;
    ULONG_PTR info = 0;
    switch (st->MinorFunction) {
    case IRP_MN_REGINFO: {
        ULONG flags = 0;
        UNICODE_STRING instance{}, mof{};
        PUNICODE_STRING regPath = nullptr;
        PDEVICE_OBJECT pdo = nullptr;
        status =
            WmiLibInfo->QueryWmiRegInfo
                ? WmiLibInfo->QueryWmiRegInfo(DeviceObject, &flags, &instance, &regPath, &mof, &pdo)
                : STATUS_INVALID_DEVICE_REQUEST;
        if (NT_SUCCESS(status)) {
            // Reply: flags, GUID count, first GUID, its instance count, the registry path.
            std::vector<UCHAR> out(sizeof(ULONG) * 2 + sizeof(GUID) + sizeof(ULONG));
            // The fixed part is 4 + 4 + 16 + 4 = 28 bytes, and the path with its terminator
            // follows at offset 28. The count gives all GUIDs of the driver, though only the first
            // is written; without any, its fields stay zero.
            ULONG count = WmiLibInfo->GuidCount;
            std::memcpy(out.data(), &flags, 4);
            std::memcpy(out.data() + 4, &count, 4);
            if (count && WmiLibInfo->GuidList) {
                std::memcpy(out.data() + 8, WmiLibInfo->GuidList[0].Guid, sizeof(GUID));
                std::memcpy(out.data() + 8 + sizeof(GUID), &WmiLibInfo->GuidList[0].InstanceCount,
                            4);
            }
            std::string path = regPath ? Narrow(FromUnicode(regPath)) : std::string();
            out.insert(out.end(), path.begin(), path.end());
            out.push_back(0);
            // The callback has to name the device at the bottom of this device's stack, as
            // recorded when it was attached.
            if (pdo != Record(DeviceObject)->pdo) status = STATUS_INVALID_PARAMETER;
            ULONG n =
                std::min<ULONG>(st->Parameters.WMI.BufferSize, static_cast<ULONG>(out.size()));
            if (st->Parameters.WMI.Buffer) std::memcpy(st->Parameters.WMI.Buffer, out.data(), n);
            // Information is the number of bytes that fit: a path of two characters makes a reply
            // of 31 bytes, of which a 20-byte buffer takes the first 20.
            info = n;
        }
        break;
    }
    case IRP_MN_QUERY_ALL_DATA:
    case IRP_MN_QUERY_SINGLE_INSTANCE:
        status =
            WmiLibInfo->QueryWmiDataBlock ? STATUS_NOT_IMPLEMENTED : STATUS_INVALID_DEVICE_REQUEST;
        break;
    default:
        status = STATUS_INVALID_DEVICE_REQUEST;
        break;
    }
    Irp->IoStatus.Status = status;
    Irp->IoStatus.Information = info;
    // The result is stored in the IRP before completion and returned from the local variable
    // afterwards, as the IRP may be gone by then. The driver must not complete or forward it
    // again.
    IoCompleteRequest(Irp, IO_NO_INCREMENT);
    *IrpDisposition = IrpProcessed;
    return status;
}

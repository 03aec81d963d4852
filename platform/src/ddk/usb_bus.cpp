// The simulated USB bus and its bus driver: descriptors, select-configuration, bulk and
// interrupt transfers, class requests, pipe reset and abort, with their statuses. IN and
// OUT transfers complete on the bus's own thread, in order, at DISPATCH_LEVEL.
#include "platform/src/ddk/usb_bus.h"

#include "platform/src/ddk/io_manager.h"

#include <algorithm>
#include <set>

namespace plat::ddk::detail {

namespace {

// Every bus device alive, for BusesIdle.
std::mutex g_busesLock;
// The set is allocated once and never freed, so a bus destroyed during process exit can still
// remove itself. Callers hold g_busesLock for as long as they use the reference.
std::set<BusDevice*>& Buses() {
    static auto* s = new std::set<BusDevice*>;
    return *s;
}

// Lives in the device extension of the PDO and is filled by CreatePdo. Both pointers are plain and
// own nothing, so the BusDevice has to outlive every request sent to its PDO.
struct PdoExtension {
    BusDevice* bus;
    NodeImpl* node;
};

BusDevice* BusOf(PDEVICE_OBJECT pdo) {
    return static_cast<PdoExtension*>(pdo->DeviceExtension)->bus;
}

// The handle is the endpoint address plus a fixed base, so no handle table is needed: endpoint
// 0x81 becomes 0x5081, and EndpointOf subtracts the base again.
USBD_PIPE_HANDLE PipeHandle(UCHAR ep) {
    return reinterpret_cast<USBD_PIPE_HANDLE>(0x5000u + ep);
}

// The I/O manager calls this with the cancel spin lock held. It has to be released before
// CancelTransfer, which takes lock_ and completes the IRP.
void BusCancel(PDEVICE_OBJECT dev, PIRP irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    BusOf(dev)->CancelTransfer(irp);
}

NTSTATUS BusInternalIoctl(PDEVICE_OBJECT dev, PIRP irp) {
    return BusOf(dev)->Dispatch(irp);
}

NTSTATUS BusComplete(PIRP irp, NTSTATUS status) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

NTSTATUS BusPnp(PDEVICE_OBJECT dev, PIRP irp) {
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    auto* ext = static_cast<PdoExtension*>(dev->DeviceExtension);
    switch (st->MinorFunction) {
    case IRP_MN_QUERY_CAPABILITIES:
        if (st->Parameters.DeviceCapabilities.Capabilities)
            *st->Parameters.DeviceCapabilities.Capabilities = NodeCapabilities(ext->node);
        return BusComplete(irp, STATUS_SUCCESS);
    case IRP_MN_START_DEVICE:
        ext->bus->SetUsbInterface(true);
        return BusComplete(irp, STATUS_SUCCESS);
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        ext->bus->SetUsbInterface(false);
        return BusComplete(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
        return BusComplete(irp, STATUS_SUCCESS);
    // The PDO is the bottom of the stack, so an unhandled minor code cannot be passed down. It
    // completes with the status already in the IRP, which keeps an answer set by a driver above.
    default: {
        NTSTATUS s = irp->IoStatus.Status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return s;
    }
    }
}

// Only a device power change has an effect here; queries and system power requests just succeed.
// SetPower runs before the IRP completes, so on leaving D0 the waiting transfers it can claim have
// already failed when the drivers above see the completion.
NTSTATUS BusPower(PDEVICE_OBJECT dev, PIRP irp) {
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    if (st->MinorFunction == IRP_MN_SET_POWER && st->Parameters.Power.Type == DevicePowerState) {
        BusOf(dev)->SetPower(st->Parameters.Power.State.DeviceState);
        PoSetPowerState(dev, DevicePowerState, st->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    return BusComplete(irp, STATUS_SUCCESS);
}

NTSTATUS BusPassStatus(PDEVICE_OBJECT, PIRP irp) {
    NTSTATUS s = irp->IoStatus.Status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return s;
}

} // namespace

// Built on the first call and shared by the PDOs of all buses. The four handlers are stored after
// InitDriverObject, so nothing it writes to the dispatch table can replace them.
PDRIVER_OBJECT BusDriverObject() {
    static PDRIVER_OBJECT drv = [] {
        auto* d = new DRIVER_OBJECT{};
        auto* ext = new DRIVER_EXTENSION{};
        ext->DriverObject = d;
        d->DriverExtension = ext;
        InitDriverObject(d);
        d->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = BusInternalIoctl;
        d->MajorFunction[IRP_MJ_PNP] = BusPnp;
        d->MajorFunction[IRP_MJ_POWER] = BusPower;
        d->MajorFunction[IRP_MJ_SYSTEM_CONTROL] = BusPassStatus;
        return d;
    }();
    return drv;
}

// The thread starts in the constructor body, when all members are already built, because Pump uses
// the lock, the queues and the flags at once.
BusDevice::BusDevice(std::shared_ptr<UsbFunction> fn) : fn_(std::move(fn)) {
    pump_ = std::thread([this] { Pump(); });
    std::lock_guard<std::mutex> g(g_busesLock);
    Buses().insert(this);
}

// The bus leaves the set first, so QueuesAndBusesIdle cannot reach a bus that is going away.
// Shutdown then joins the pump before the members it uses are destroyed.
BusDevice::~BusDevice() {
    {
        std::lock_guard<std::mutex> g(g_busesLock);
        Buses().erase(this);
    }
    Shutdown();
}

bool BusDevice::Idle() {
    std::lock_guard<std::mutex> g(lock_);
    // While pumping_ is set, transfers have left the queues but are not completed yet. Looking at
    // the queues alone would report idle too early.
    if (pumping_) return false;
    // Held OUT transfers do not count as movement, since they stay put until a test releases them.
    // With a release count left, the pump can still take one, so the bus is busy.
    if (!out_.empty() && (!holdOut_ || releaseOut_ > 0)) return false;
    // Data for an endpoint the driver reads is on its way, even between two transfers.
    for (auto& [ep, q] : chunks_)
        if (!q.empty() && reading_.count(ep)) return false;
    return true;
}

// The pump looks at stop_ only when it finds nothing to move, so work that can proceed is finished
// first. Transfers still held or waiting for data are not completed here. The joinable test lets
// the destructor call this again after an explicit call.
void BusDevice::Shutdown() {
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
    }
    cv_.notify_all();
    if (pump_.joinable()) pump_.join();
}

void BusDevice::SetUsbInterface(bool enable) {
    // GUID_DEVINTERFACE_USB_DEVICE
    static const GUID kUsbDevice = {
        0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
    // An empty name means that the interface is not registered yet. Disabling before the first
    // start then has nothing to do, and a failed registration leaves the name empty so the next
    // start tries again.
    if (usbInterface_.empty()) {
        if (!enable || !pdo_) return;
        UNICODE_STRING link{};
        if (!NT_SUCCESS(IoRegisterDeviceInterface(pdo_, &kUsbDevice, nullptr, &link))) return;
        usbInterface_ = FromUnicode(&link);
        RtlFreeUnicodeString(&link);
    }
    // UNICODE_STRING lengths are in bytes, not characters, and leave out the terminator: a link of
    // 40 characters gives 80.
    UNICODE_STRING us{static_cast<USHORT>(usbInterface_.size() * 2),
                      static_cast<USHORT>(usbInterface_.size() * 2), usbInterface_.data()};
    IoSetDeviceInterfaceState(&us, enable ? TRUE : FALSE);
}

NTSTATUS BusDevice::CreatePdo(NodeImpl* node, int number) {
    std::u16string name = Wide("\\Device\\USBPDO-" + std::to_string(number));
    UNICODE_STRING us{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                      name.data()};
    NTSTATUS s = IoCreateDevice(BusDriverObject(), sizeof(PdoExtension), &us, FILE_DEVICE_USB, 0,
                                FALSE, &pdo_);
    if (!NT_SUCCESS(s)) return s;
    auto* ext = static_cast<PdoExtension*>(pdo_->DeviceExtension);
    ext->bus = this;
    ext->node = node;
    Record(pdo_)->node = node;
    Record(pdo_)->pdo = pdo_;
    // The flag is cleared only after the extension and the record are filled, because it marks a
    // device object that is not ready for use. If IoCreateDevice fails, the function returns
    // earlier and Connected is never called.
    pdo_->Flags &= ~DO_DEVICE_INITIALIZING;
    pdo_->Flags |= DO_POWER_PAGABLE;
    fn_->Connected(this);
    return STATUS_SUCCESS;
}

// Both statuses are written before completion, because the driver may free the IRP and the URB in
// its completion routine. That is also why the return value comes from the parameter and not from
// the IRP. Use it only for requests not marked pending.
NTSTATUS BusDevice::CompleteNow(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbd) {
    if (urb) urb->UrbHeader.Status = usbd;
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// Undoes PipeHandle: 0x5081 gives 0x81. A value outside 0x5000 to 0x50FF gives 0xFF, which the
// callers then fail to find among the configured endpoints or the queued transfers, unless a
// descriptor really declares that address.
UCHAR BusDevice::EndpointOf(USBD_PIPE_HANDLE h) const {
    auto v = reinterpret_cast<ULONG_PTR>(h);
    if (v < 0x5000u || v > 0x50FFu) return 0xFF;
    return static_cast<UCHAR>(v - 0x5000u);
}

NTSTATUS BusDevice::Dispatch(PIRP irp) {
    PIO_STACK_LOCATION st = IoGetCurrentIrpStackLocation(irp);
    if (st->Parameters.DeviceIoControl.IoControlCode != IOCTL_INTERNAL_USB_SUBMIT_URB)
        return CompleteNow(irp, nullptr, STATUS_INVALID_DEVICE_REQUEST, 0);
    auto* urb = static_cast<PURB>(st->Parameters.Others.Argument1);
    if (!urb) return CompleteNow(irp, nullptr, STATUS_INVALID_PARAMETER, 0);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!connected_)
            return CompleteNow(irp, urb, STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE);
        // Abort is the one function let through outside D0. It only takes transfers off the bus
        // queues and needs nothing from the device.
        if (power_ != PowerDeviceD0 && urb->UrbHeader.Function != URB_FUNCTION_ABORT_PIPE)
            return CompleteNow(irp, urb, STATUS_DEVICE_POWERED_OFF, USBD_STATUS_DEV_NOT_RESPONDING);
    }
    switch (urb->UrbHeader.Function) {
    case URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE: {
        USBD_STATUS u = GetDescriptor(urb);
        return CompleteNow(irp, urb, USBD_SUCCESS(u) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, u);
    }
    case URB_FUNCTION_SELECT_CONFIGURATION: {
        USBD_STATUS u = SelectConfiguration(urb);
        return CompleteNow(irp, urb, USBD_SUCCESS(u) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, u);
    }
    case URB_FUNCTION_CLASS_INTERFACE: {
        USBD_STATUS u = ClassRequest(urb);
        return CompleteNow(irp, urb, USBD_SUCCESS(u) ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL, u);
    }
    case URB_FUNCTION_RESET_PIPE: {
        UCHAR ep = EndpointOf(urb->UrbPipeRequest.PipeHandle);
        {
            std::lock_guard<std::mutex> g(lock_);
            if (!pipeTypes_.count(ep))
                return CompleteNow(irp, urb, STATUS_INVALID_PARAMETER,
                                   USBD_STATUS_INVALID_PARAMETER);
        }
        // Called with lock_ released, because the function may answer by calling back into the
        // port, for example QueueIn, which takes the same non-recursive lock.
        fn_->PipeReset(ep);
        return CompleteNow(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
    case URB_FUNCTION_ABORT_PIPE: {
        UCHAR ep = EndpointOf(urb->UrbPipeRequest.PipeHandle);
        std::vector<Xfer> aborted;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The driver no longer reads this endpoint, so data left in chunks_ for it must stop
            // counting as movement in Idle. The next IN transfer adds the endpoint again.
            reading_.erase(ep);
            for (auto* q : {&in_, &out_}) {
                for (auto it = q->begin(); it != q->end();) {
                    // Taking back the cancel routine decides who completes the IRP. A null result
                    // means that cancellation has already claimed it, so it stays queued for
                    // CancelTransfer to find; completing it here as well would complete it twice.
                    if (it->ep == ep && IoSetCancelRoutine(it->irp, nullptr)) {
                        aborted.push_back(*it);
                        it = q->erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
        // The claimed transfers are completed after lock_ is released, since their completion
        // routines may submit new ones, and before the abort request itself completes.
        for (auto& x : aborted) {
            x.urb->UrbHeader.Status = USBD_STATUS_CANCELED;
            x.irp->IoStatus.Status = STATUS_CANCELLED;
            x.irp->IoStatus.Information = 0;
            AtDispatch([&] { IoCompleteRequest(x.irp, IO_NO_INCREMENT); });
        }
        return CompleteNow(irp, urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS);
    }
    case URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER:
        return Transfer(irp, urb);
    default:
        return CompleteNow(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_URB_FUNCTION);
    }
}

USBD_STATUS BusDevice::GetDescriptor(PURB urb) {
    auto& r = urb->UrbControlDescriptorRequest;
    std::vector<UCHAR> d;
    if (r.DescriptorType == USB_DEVICE_DESCRIPTOR_TYPE)
        d = fn_->DeviceDescriptor();
    else if (r.DescriptorType == USB_CONFIGURATION_DESCRIPTOR_TYPE)
        d = fn_->ConfigurationDescriptor();
    else
        return USBD_STATUS_STALL_PID;
    if (!r.TransferBuffer) return USBD_STATUS_INVALID_PARAMETER;
    // A short buffer gets the start of the descriptor and still succeeds: asking for 9 bytes of a
    // 32-byte configuration returns 9. Drivers use this to read the header first and learn the
    // total length from it.
    ULONG n = std::min<ULONG>(r.TransferBufferLength, static_cast<ULONG>(d.size()));
    if (n) std::memcpy(r.TransferBuffer, d.data(), n); // a device may answer with nothing
    r.TransferBufferLength = n;
    urb->UrbHeader.UsbdDeviceHandle = this;
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS BusDevice::SelectConfiguration(PURB urb) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // The injected failure works once. The flag is cleared before returning, so the driver's
        // next attempt takes the normal path.
        if (failSelect_) {
            failSelect_ = false;
            return failSelectStatus_;
        }
    }
    auto& sel = urb->UrbSelectConfiguration;
    if (!sel.ConfigurationDescriptor) return USBD_STATUS_SUCCESS; // unconfigure
    // The bus works on the device's own descriptor, not on what the driver passes.
    std::vector<UCHAR> cfg = fn_->ConfigurationDescriptor();
    if (cfg.size() < 9) return USBD_STATUS_INVALID_PARAMETER;
    // Bytes 2 and 3 are wTotalLength, low byte first: 0x20 and 0x00 give 32. The minimum keeps the
    // walks below inside the data when the device declares more than it delivers.
    const size_t total = std::min<size_t>(cfg.size(), cfg[2] | (cfg[3] << 8));
    const UCHAR numInterfaces = cfg[4];
    auto* base = reinterpret_cast<UCHAR*>(urb);
    const size_t urbLen = urb->UrbHeader.Length;
    size_t off = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    // Endpoints are gathered here and moved into pipeTypes_ only at the end, so a request that
    // fails halfway leaves the previous set of usable pipes unchanged.
    std::map<UCHAR, UCHAR> types;
    for (UCHAR i = 0; i < numInterfaces; ++i) {
        // The interface entries vary in size and lie one after another, each giving its own
        // Length. The fixed part must fit in the URB before Length may be read, and Length must
        // cover that part, so that off moves forward and stays within the URB.
        if (off + offsetof(USBD_INTERFACE_INFORMATION, Pipes) > urbLen)
            return USBD_STATUS_INVALID_PARAMETER;
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(base + off);
        if (info->Length < offsetof(USBD_INTERFACE_INFORMATION, Pipes) ||
            off + info->Length > urbLen)
            return USBD_STATUS_INVALID_PARAMETER;
        // Find the interface descriptor.
        size_t p = 0;
        const USB_INTERFACE_DESCRIPTOR* ifd = nullptr;
        // Each descriptor starts with its length and type. Requiring two readable bytes keeps both
        // reads in range, and a length of at least 2 keeps a zero length from looping forever.
        while (p + 2 <= total && cfg[p] >= 2) {
            if (cfg[p + 1] == USB_INTERFACE_DESCRIPTOR_TYPE && p + 9 <= total &&
                cfg[p + 2] == info->InterfaceNumber && cfg[p + 3] == info->AlternateSetting) {
                ifd = reinterpret_cast<const USB_INTERFACE_DESCRIPTOR*>(&cfg[p]);
                break;
            }
            p += cfg[p];
        }
        if (!ifd) return USBD_STATUS_INVALID_PARAMETER;
        // The number of pipe slots the caller allotted in this entry. An interface with more
        // endpoints than slots is refused, because filling Pipes would run into the next entry or
        // past the URB.
        const size_t room = (info->Length - offsetof(USBD_INTERFACE_INFORMATION, Pipes)) /
                            sizeof(USBD_PIPE_INFORMATION);
        if (ifd->bNumEndpoints > room) return USBD_STATUS_INVALID_PARAMETER;
        info->Class = ifd->bInterfaceClass;
        info->SubClass = ifd->bInterfaceSubClass;
        info->Protocol = ifd->bInterfaceProtocol;
        info->InterfaceHandle = reinterpret_cast<USBD_INTERFACE_HANDLE>(0x6000u + i);
        info->NumberOfPipes = ifd->bNumEndpoints;
        // Endpoint descriptors follow their interface descriptor, perhaps with class descriptors
        // between them, which are stepped over by length. The next interface descriptor, including
        // another alternate setting of the same interface, ends the search.
        size_t q = p + cfg[p];
        ULONG pipe = 0;
        while (pipe < ifd->bNumEndpoints && q + 2 <= total && cfg[q] >= 2) {
            if (cfg[q + 1] == USB_INTERFACE_DESCRIPTOR_TYPE) break;
            if (cfg[q + 1] == USB_ENDPOINT_DESCRIPTOR_TYPE && q + 7 <= total) {
                auto* ep = reinterpret_cast<const USB_ENDPOINT_DESCRIPTOR*>(&cfg[q]);
                auto& pi = info->Pipes[pipe++];
                pi.MaximumPacketSize = ep->wMaxPacketSize;
                pi.EndpointAddress = ep->bEndpointAddress;
                pi.Interval = ep->bInterval;
                // The low two bits of bmAttributes hold the transfer type, numbered as in
                // USBD_PIPE_TYPE: 2 is bulk and 3 is interrupt.
                pi.PipeType = static_cast<USBD_PIPE_TYPE>(ep->bmAttributes & 3);
                pi.PipeHandle = PipeHandle(ep->bEndpointAddress);
                types[ep->bEndpointAddress] = ep->bmAttributes & 3;
            }
            q += cfg[q];
        }
        off += info->Length;
    }
    sel.ConfigurationHandle = reinterpret_cast<USBD_CONFIGURATION_HANDLE>(0x7000);
    std::lock_guard<std::mutex> g(lock_);
    pipeTypes_ = std::move(types);
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS BusDevice::ClassRequest(PURB urb) {
    auto& r = urb->UrbControlVendorClassRequest;
    const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
    // The request type is built from the direction: 0xA1 is device to host, class, interface, and
    // 0x21 is the same request from host to device.
    UsbSetupPacket setup{static_cast<UCHAR>(in ? 0xA1 : 0x21), r.Request, r.Value, r.Index,
                         static_cast<USHORT>(r.TransferBufferLength)};
    std::vector<UCHAR> data;
    if (!in && r.TransferBuffer && r.TransferBufferLength)
        data.assign(static_cast<UCHAR*>(r.TransferBuffer),
                    static_cast<UCHAR*>(r.TransferBuffer) + r.TransferBufferLength);
    USBD_STATUS u = fn_->Control(setup, data);
    // For IN requests the function fills the vector, which started empty. What fits is copied back
    // whether or not u is a success, and the length then tells the driver how many bytes it got.
    if (in && r.TransferBuffer) {
        ULONG n = std::min<ULONG>(r.TransferBufferLength, static_cast<ULONG>(data.size()));
        if (n) std::memcpy(r.TransferBuffer, data.data(), n);
        r.TransferBufferLength = n;
    }
    return u;
}

NTSTATUS BusDevice::Transfer(PIRP irp, PURB urb) {
    auto& t = urb->UrbBulkOrInterruptTransfer;
    const UCHAR ep = EndpointOf(t.PipeHandle);
    std::unique_lock<std::mutex> lk(lock_);
    if (!pipeTypes_.count(ep)) {
        lk.unlock();
        return CompleteNow(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // Bit 7 of the endpoint address is the direction: 0x81 is IN and 0x02 is OUT. The transfer
    // flags must agree with it, or the request is refused before it is queued.
    const bool in = (ep & 0x80) != 0;
    if (in != ((t.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0)) {
        lk.unlock();
        return CompleteNow(irp, urb, STATUS_INVALID_PARAMETER, USBD_STATUS_INVALID_PARAMETER);
    }
    // The IRP has to be marked pending before it is queued, because the pump can complete it as
    // soon as lock_ is released. From here on, each path returns STATUS_PENDING, even the one that
    // completes the IRP at once.
    IoMarkIrpPending(irp);
    urb->UrbHeader.Status = USBD_STATUS_PENDING;
    IoSetCancelRoutine(irp, BusCancel);
    // An IRP cancelled before the routine was set would never have it called, so it is completed
    // here. If the routine cannot be taken back, it is already running; it waits for lock_ in
    // CancelTransfer and finds the IRP, which is queued before the lock is released.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
        lk.unlock();
        urb->UrbHeader.Status = USBD_STATUS_CANCELED;
        irp->IoStatus.Status = STATUS_CANCELLED;
        irp->IoStatus.Information = 0;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_PENDING;
    }
    (in ? in_ : out_).push_back({irp, urb, ep});
    if (in) reading_.insert(ep);
    lk.unlock();
    cv_.notify_all();
    // Told after queuing and without lock_, so the function can supply data straight away with
    // QueueIn. By now the pump may have completed the IRP, so only ep is used.
    if (in) fn_->InRequested(ep);
    return STATUS_PENDING;
}

// Reached from BusCancel, once cancellation owns the IRP. The other paths leave such an IRP in its
// queue, so this is where it is removed and completed.
void BusDevice::CancelTransfer(PIRP irp) {
    bool found = false;
    PURB urb = nullptr;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto* q : {&in_, &out_}) {
            for (auto it = q->begin(); it != q->end(); ++it) {
                if (it->irp == irp) {
                    urb = it->urb;
                    q->erase(it);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
    }
    if (!found) return;
    urb->UrbHeader.Status = USBD_STATUS_CANCELED;
    irp->IoStatus.Status = STATUS_CANCELLED;
    irp->IoStatus.Information = 0;
    // Wakes the pump, which stops at an OUT transfer being cancelled at the head of the queue.
    // With that one removed, those behind it can move.
    cv_.notify_all();
    IoCompleteRequest(irp, IO_NO_INCREMENT);
}

// The caller holds lock_. Transfers are only moved to the list here; the caller completes them
// after releasing the lock, because completion routines may enter the bus again.
void BusDevice::FailAllLocked(NTSTATUS status, USBD_STATUS usbd, std::vector<Done>& out) {
    for (auto* q : {&in_, &out_}) {
        for (auto it = q->begin(); it != q->end();) {
            if (IoSetCancelRoutine(it->irp, nullptr)) {
                out.push_back({it->irp, it->urb, status, usbd});
                it = q->erase(it);
            } else {
                ++it; // its cancel routine is on the way
            }
        }
    }
}

void BusDevice::Disconnect() {
    std::vector<Done> done;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Cleared under the same lock that empties the queues: requests checked afterwards are
        // refused by Dispatch, and QueueIn drops new data.
        connected_ = false;
        reading_.clear();
        FailAllLocked(STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE, done);
        chunks_.clear();
    }
    for (auto& d : done) {
        d.urb->UrbHeader.Status = d.usbd;
        d.irp->IoStatus.Status = d.status;
        d.irp->IoStatus.Information = 0;
        AtDispatch([&] { IoCompleteRequest(d.irp, IO_NO_INCREMENT); });
    }
    fn_->Disconnected();
    // Also wakes WaitInDrained, whose condition may hold now that the chunks are gone.
    cv_.notify_all();
}

// Leaving D0 fails the waiting transfers but keeps the chunks, so undelivered IN data goes to
// transfers submitted after the device is back in D0. Entering D0 completes nothing.
void BusDevice::SetPower(DEVICE_POWER_STATE state) {
    std::vector<Done> done;
    {
        std::lock_guard<std::mutex> g(lock_);
        power_ = state;
        if (state != PowerDeviceD0)
            FailAllLocked(STATUS_DEVICE_POWERED_OFF, USBD_STATUS_DEV_NOT_RESPONDING, done);
    }
    for (auto& d : done) {
        d.urb->UrbHeader.Status = d.usbd;
        d.irp->IoStatus.Status = d.status;
        d.irp->IoStatus.Information = 0;
        AtDispatch([&] { IoCompleteRequest(d.irp, IO_NO_INCREMENT); });
    }
    cv_.notify_all();
}

void BusDevice::Pump() {
    SetIrql(DISPATCH_LEVEL);
    std::unique_lock<std::mutex> lk(lock_);
    // Each turn collects transfers under lock_, then calls the function and completes them without
    // it. Turns repeat until nothing can move, and only then does the thread wait.
    for (;;) {
        std::vector<Done> done;
        std::vector<std::pair<Xfer, std::vector<UCHAR>>> outs;
        // IN transfers: one chunk (or the part of it that fits) per transfer.
        for (auto it = in_.begin(); it != in_.end();) {
            auto cq = chunks_.find(it->ep);
            if (cq == chunks_.end() || cq->second.empty()) {
                ++it;
                continue;
            }
            // A transfer being cancelled is passed over without using up the chunk, so its data
            // goes to the next transfer on that endpoint.
            if (!IoSetCancelRoutine(it->irp, nullptr)) {
                ++it;
                continue;
            }
            Chunk& c = cq->second.front();
            auto& t = it->urb->UrbBulkOrInterruptTransfer;
            // An error chunk uses up exactly one transfer, which reports no bytes. Data queued
            // before it has been delivered by then, and data behind it goes to later transfers.
            if (c.error) {
                t.TransferBufferLength = 0;
                done.push_back({it->irp, it->urb, c.status, c.usbd});
                cq->second.pop_front();
            } else {
                // Chunks are split but never joined. With 100 bytes queued and two transfers of
                // 64, the first gets 64 and the second 36, even if another chunk follows. An empty
                // chunk completes a transfer with zero bytes.
                size_t n = std::min<size_t>(c.data.size(), t.TransferBufferLength);
                if (n) std::memcpy(t.TransferBuffer, c.data.data(), n);
                t.TransferBufferLength = static_cast<ULONG>(n);
                if (n < c.data.size())
                    c.data.erase(c.data.begin(), c.data.begin() + static_cast<long>(n));
                else
                    cq->second.pop_front();
                done.push_back({it->irp, it->urb, STATUS_SUCCESS, USBD_STATUS_SUCCESS});
            }
            it = in_.erase(it);
        }
        // OUT transfers, in order, unless held.
        while (!out_.empty() && (!holdOut_ || releaseOut_ > 0)) {
            // Stops instead of skipping, since sending the ones behind would break the order.
            // CancelTransfer removes this one and wakes the pump.
            if (!IoSetCancelRoutine(out_.front().irp, nullptr)) break;
            // While held, each transfer sent uses one unit of the release count: with three queued
            // and ReleaseOut(2), two go out and the third stays.
            if (holdOut_) --releaseOut_;
            Xfer x = out_.front();
            out_.pop_front();
            auto& t = x.urb->UrbBulkOrInterruptTransfer;
            std::vector<UCHAR> data;
            if (t.TransferBuffer && t.TransferBufferLength)
                data.assign(static_cast<UCHAR*>(t.TransferBuffer),
                            static_cast<UCHAR*>(t.TransferBuffer) + t.TransferBufferLength);
            outs.push_back({x, std::move(data)});
        }
        if (done.empty() && outs.empty()) {
            if (stop_) return;
            // No condition is given because the loop looks at the queues again after each wake-up,
            // so a spurious one only costs a turn.
            cv_.wait(lk);
            continue;
        }
        // Set before the lock is released, so Idle cannot run in the gap where the transfers are
        // neither queued nor completed.
        pumping_ = true;
        lk.unlock();
        for (auto& [x, data] : outs) {
            USBD_STATUS u = USBD_STATUS_SUCCESS;
            NTSTATUS s = STATUS_SUCCESS;
            bool failed = false;
            {
                std::lock_guard<std::mutex> g(lock_);
                // An injected failure is used once and replaces the call to BulkOut, so the
                // function never sees the data of that transfer.
                auto f = outFail_.find(x.ep);
                if (f != outFail_.end()) {
                    u = f->second.first;
                    s = f->second.second;
                    outFail_.erase(f);
                    failed = true;
                }
            }
            if (!failed) {
                u = fn_->BulkOut(x.ep, data.data(), data.size());
                if (!USBD_SUCCESS(u)) s = STATUS_UNSUCCESSFUL;
            }
            if (!NT_SUCCESS(s)) x.urb->UrbBulkOrInterruptTransfer.TransferBufferLength = 0;
            done.push_back({x.irp, x.urb, s, u});
        }
        // IN transfers collected in this turn complete first, then the OUT ones in queue order.
        // The thread already runs at DISPATCH_LEVEL, so AtDispatch is not needed. Neither the IRP
        // nor the URB may be touched after its completion.
        for (auto& d : done) {
            d.urb->UrbHeader.Status = d.usbd;
            d.irp->IoStatus.Status = d.status;
            d.irp->IoStatus.Information = 0;
            IoCompleteRequest(d.irp, IO_NO_INCREMENT);
        }
        lk.lock();
        pumping_ = false;
        // WaitInDrained sleeps on the same condition variable and needs this signal to notice the
        // chunks taken in this turn.
        cv_.notify_all();
    }
}

void BusDevice::QueueIn(UCHAR ep, std::vector<UCHAR> chunk) {
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!connected_) return;
        chunks_[ep].push_back(Chunk{std::move(chunk)});
    }
    cv_.notify_all();
}

// The error joins the same queue as the data, so the driver meets it only after the chunks queued
// earlier for this endpoint.
void BusDevice::QueueInError(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) {
    {
        std::lock_guard<std::mutex> g(lock_);
        Chunk c;
        c.error = true;
        c.usbd = usbd;
        c.status = status;
        chunks_[ep].push_back(std::move(c));
    }
    cv_.notify_all();
}

// One failure is kept per endpoint. A second call before the next OUT transfer replaces the first
// instead of adding another.
void BusDevice::FailNextOut(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) {
    std::lock_guard<std::mutex> g(lock_);
    outFail_[ep] = {usbd, status};
}

// Either way the release count starts again from zero, so releases made before a hold do not carry
// over into it. Ending the hold lets the pump send all that is queued.
void BusDevice::HoldOut(bool hold) {
    {
        std::lock_guard<std::mutex> g(lock_);
        holdOut_ = hold;
        releaseOut_ = 0;
    }
    cv_.notify_all();
}

size_t BusDevice::HeldOut() {
    std::lock_guard<std::mutex> g(lock_);
    return out_.size();
}

// Counts add up and may exceed what is queued; the rest applies to transfers submitted later
// during the same hold.
void BusDevice::ReleaseOut(size_t count) {
    {
        std::lock_guard<std::mutex> g(lock_);
        releaseOut_ += count;
    }
    cv_.notify_all();
}

// Counts only transfers still queued. One that the pump has taken is no longer included, even if
// its completion routine has not run yet.
size_t BusDevice::PendingIn(UCHAR ep) {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<size_t>(
        std::count_if(in_.begin(), in_.end(), [ep](const Xfer& x) { return x.ep == ep; }));
}

void BusDevice::FailNextSelectConfiguration(USBD_STATUS usbd) {
    std::lock_guard<std::mutex> g(lock_);
    failSelect_ = true;
    failSelectStatus_ = usbd;
}

DEVICE_POWER_STATE BusDevice::PowerState() {
    std::lock_guard<std::mutex> g(lock_);
    return power_;
}

// Returns false on timeout. True means that transfers have taken the data or a disconnect
// discarded it; the last completion routine may still be running, which Idle takes into account.
bool BusDevice::WaitInDrained(UCHAR ep, int timeoutMs) {
    std::unique_lock<std::mutex> lk(lock_);
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = chunks_.find(ep);
        return it == chunks_.end() || it->second.empty();
    });
}

} // namespace plat::ddk::detail

namespace plat::ddk {

// The lock order is g_busesLock, then the lock_ of each bus inside Idle. Code holding lock_ must
// not take g_busesLock, or the two could deadlock. The answer describes one moment and does not
// stop new work from starting.
bool QueuesAndBusesIdle() {
    if (!detail::QueuesIdle() || !detail::PnpIdle()) return false;
    std::lock_guard<std::mutex> g(detail::g_busesLock);
    for (auto* b : detail::Buses())
        if (!b->Idle()) return false;
    return true;
}

} // namespace plat::ddk

using namespace plat::ddk::detail;

PUSB_INTERFACE_DESCRIPTOR
USBD_ParseConfigurationDescriptorEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                    PVOID StartPosition, LONG InterfaceNumber,
                                    LONG AlternateSetting, LONG InterfaceClass,
                                    LONG InterfaceSubClass, LONG InterfaceProtocol) {
    auto* base = reinterpret_cast<UCHAR*>(ConfigurationDescriptor);
    auto* end = base + ConfigurationDescriptor->wTotalLength;
    auto* p = static_cast<UCHAR*>(StartPosition);
    // A start position before the descriptor, at its end or on a malformed length ends the search
    // with null. As the descriptor at StartPosition is itself tested, a caller looking for the
    // next match must start beyond the last result.
    while (p >= base && p + 2 <= end && p[0] >= 2) {
        if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE && p + sizeof(USB_INTERFACE_DESCRIPTOR) <= end) {
            auto* d = reinterpret_cast<PUSB_INTERFACE_DESCRIPTOR>(p);
            // A criterion of -1 matches any value. The parameters are LONG, so -1 cannot be
            // confused with a descriptor byte, which ranges from 0 to 255.
            if ((InterfaceNumber == -1 || d->bInterfaceNumber == InterfaceNumber) &&
                (AlternateSetting == -1 || d->bAlternateSetting == AlternateSetting) &&
                (InterfaceClass == -1 || d->bInterfaceClass == InterfaceClass) &&
                (InterfaceSubClass == -1 || d->bInterfaceSubClass == InterfaceSubClass) &&
                (InterfaceProtocol == -1 || d->bInterfaceProtocol == InterfaceProtocol))
                return d;
        }
        p += p[0];
    }
    return nullptr;
}

PURB USBD_CreateConfigurationRequestEx(PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor,
                                       PUSBD_INTERFACE_LIST_ENTRY InterfaceList) {
    // Reserves at least one pipe slot, even for an interface without endpoints, and rounds up to a
    // multiple of 8 so that the next entry stays aligned: 44 becomes 48, and 48 stays 48.
    auto ifaceSize = [](ULONG pipes) {
        size_t n = offsetof(USBD_INTERFACE_INFORMATION, Pipes) +
                   std::max<ULONG>(pipes, 1) * sizeof(USBD_PIPE_INFORMATION);
        return (n + 7) & ~size_t(7);
    };
    size_t size = offsetof(_URB_SELECT_CONFIGURATION, Interface);
    // The list ends at the first entry with a null InterfaceDescriptor. This pass and the filling
    // pass below must use the same size function, or the entries would not match the allocation.
    for (auto* e = InterfaceList; e->InterfaceDescriptor; ++e)
        size += ifaceSize(e->InterfaceDescriptor->bNumEndpoints);
    // The URB header stores its length in 16 bits, so a larger request cannot be described. This
    // limit also makes the narrowing of each entry's Length below lossless.
    if (size > 0xFFFF) return nullptr;
    auto* urb =
        static_cast<PURB>(ExAllocatePoolWithTag(NonPagedPool, size, KEV_TAG('U', 's', 'b', 'D')));
    if (!urb) return nullptr;
    std::memset(urb, 0, size);
    urb->UrbHeader.Length = static_cast<USHORT>(size);
    urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
    urb->UrbSelectConfiguration.ConfigurationDescriptor = ConfigurationDescriptor;
    auto* p = reinterpret_cast<UCHAR*>(&urb->UrbSelectConfiguration.Interface);
    for (auto* e = InterfaceList; e->InterfaceDescriptor; ++e) {
        auto* info = reinterpret_cast<PUSBD_INTERFACE_INFORMATION>(p);
        const ULONG pipes = e->InterfaceDescriptor->bNumEndpoints;
        info->Length = static_cast<USHORT>(ifaceSize(pipes));
        info->InterfaceNumber = e->InterfaceDescriptor->bInterfaceNumber;
        info->AlternateSetting = e->InterfaceDescriptor->bAlternateSetting;
        info->NumberOfPipes = pipes;
        for (ULONG i = 0; i < pipes; ++i)
            info->Pipes[i].MaximumTransferSize = 4096;
        // Points into the URB itself, where SelectConfiguration later writes the pipe handles. The
        // caller must read or copy them before freeing the URB.
        e->Interface = info;
        p += info->Length;
    }
    return urb;
}

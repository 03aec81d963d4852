// USB configuration, pipes and the two communications-class requests.
#include "driver/src/kyt_driver.h"

// Reads the device's descriptors, selects its configuration and sends the line settings to the
// modem. Control runs from GetDeviceDescriptor through GetConfigDescriptor to SelectConfiguration,
// which fills the extension's pipe table; FindPipe and ResetPipe then work from that table.
// SelectConfiguration also stores the interface number that SetLineCoding and SetControlLineState
// address. Requests go down through SubmitUrbSync, which waits for the answer, except that
// SetControlLineState reuses the caller's IRP. Since these paths block, they need a thread at
// PASSIVE_LEVEL.
NTSTATUS SubmitUrbSync(PDEVICE_EXTENSION ext, PURB urb) {
    KEVENT event;
    IO_STATUS_BLOCK iosb{};
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    // The TRUE argument makes this an internal device control request, whose URB travels in
    // Argument1 rather than in a buffer. The I/O manager frees an IRP built this way when it
    // completes, so it is not freed here.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, ext->LowerDevice,
                                             nullptr, 0, nullptr, 0, TRUE, &event, &iosb);
    if (!irp) return STATUS_UNSUCCESSFUL;
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    NTSTATUS status = IoCallDriver(ext->LowerDevice, irp);
    // The event and status block live on this stack, so the wait has no timeout: returning earlier
    // would let the completion write into a dead frame. The final status is in iosb only after the
    // event is set.
    if (status == STATUS_PENDING) {
        KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, nullptr);
        status = iosb.Status;
    }
    return status;
}

// Reads the device descriptor and, if that succeeds, goes straight on to the configuration, so its
// result covers the whole chain. The descriptor stays in the extension even when a later step
// fails.
NTSTATUS GetDeviceDescriptor(PDEVICE_EXTENSION ext) {
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), TAG_DEVDESC_URB));
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    auto desc = static_cast<PUSB_DEVICE_DESCRIPTOR>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(USB_DEVICE_DESCRIPTOR), TAG_DEVDESC));
    if (!desc) {
        ExFreePool(urb);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_DEVICE_DESCRIPTOR_TYPE, 0, 0, desc, nullptr,
                                 sizeof(USB_DEVICE_DESCRIPTOR), nullptr);
    NTSTATUS status = SubmitUrbSync(ext, urb);
    // A device descriptor shorter than its structure leaves the rest unset: refused.
    if (NT_SUCCESS(status) &&
        (urb->UrbControlDescriptorRequest.TransferBufferLength < sizeof(USB_DEVICE_DESCRIPTOR) ||
         desc->bDescriptorType != USB_DEVICE_DESCRIPTOR_TYPE))
        status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) {
        // A repeated start replaces the earlier descriptor. The old block is freed only once the
        // new one has passed its checks, so a failed read leaves the previous descriptor in place.
        if (ext->DeviceDesc) ExFreePool(ext->DeviceDesc);
        ext->DeviceDesc = desc;
        ext->UsbdDeviceHandle = urb->UrbHeader.UsbdDeviceHandle;
    } else {
        ExFreePool(desc);
    }
    ExFreePool(urb);
    if (!NT_SUCCESS(status)) return status;
    return GetConfigDescriptor(ext);
}

// Reads the configuration in two steps, because its full size is known only from its header. For
// example, a 9-byte header with wTotalLength 67 leads to a second request for 67 bytes, covering
// the interface and endpoint descriptors as well.
NTSTATUS GetConfigDescriptor(PDEVICE_EXTENSION ext) {
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST), TAG_CFGDESC_URB));
    if (!urb) return STATUS_INSUFFICIENT_RESOURCES;
    auto first = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USB_CONFIGURATION_DESCRIPTOR), TAG_CFGDESC_FIRST));
    if (!first) {
        ExFreePool(urb);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlZeroMemory(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    RtlZeroMemory(first, sizeof(USB_CONFIGURATION_DESCRIPTOR));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, first, nullptr,
                                 sizeof(USB_CONFIGURATION_DESCRIPTOR), nullptr);
    NTSTATUS status = SubmitUrbSync(ext, urb);
    // The device's own lengths are checked before they are used.
    if (NT_SUCCESS(status) && (urb->UrbControlDescriptorRequest.TransferBufferLength <
                                   sizeof(USB_CONFIGURATION_DESCRIPTOR) ||
                               first->bDescriptorType != USB_CONFIGURATION_DESCRIPTOR_TYPE ||
                               first->wTotalLength < sizeof(USB_CONFIGURATION_DESCRIPTOR)))
        status = STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(status)) {
        ExFreePool(first);
        ExFreePool(urb);
        return status;
    }
    // Saved before the header is freed; the second allocation, the second request and the copy all
    // use this one number.
    const USHORT total = first->wTotalLength;
    ExFreePool(first);

    auto full = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
        ExAllocatePoolWithTag(NonPagedPool, total, TAG_CFGDESC_FULL));
    if (!full) {
        ExFreePool(urb);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The same URB serves both requests, so what the first one left in it is wiped before the
    // second is built.
    RtlZeroMemory(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST));
    UsbBuildGetDescriptorRequest(urb, sizeof(_URB_CONTROL_DESCRIPTOR_REQUEST),
                                 USB_CONFIGURATION_DESCRIPTOR_TYPE, 0, 0, full, nullptr, total,
                                 nullptr);
    status = SubmitUrbSync(ext, urb);
    // The second answer must match the first length exactly. SetPipeTransferSizes takes
    // wTotalLength as the end of its walk, so a larger value here would lead it past the allocated
    // block.
    if (NT_SUCCESS(status) && (urb->UrbControlDescriptorRequest.TransferBufferLength != total ||
                               full->wTotalLength != total))
        status = STATUS_UNSUCCESSFUL;
    ExFreePool(urb);
    if (!NT_SUCCESS(status)) {
        ExFreePool(full);
        return status;
    }
    // The extension keeps its own copy, while the buffer used for selecting is freed below. The
    // previous ConfigDesc is released only when the new copy exists, so the pointer never refers
    // to freed memory.
    auto copy = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(
        ExAllocatePoolWithTag(NonPagedPool, total, TAG_CFGDESC_COPY));
    if (!copy) {
        ExFreePool(full);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    RtlCopyMemory(copy, full, total);
    if (ext->ConfigDesc) ExFreePool(ext->ConfigDesc);
    ext->ConfigDesc = copy;
    status = SelectConfiguration(ext, full);
    ExFreePool(full);
    return status;
}

// Gives every pipe of the request its maximum transfer size: interrupt 64, bulk 65536.
// The walk stays inside wTotalLength and inside the request's interface and pipe lists.
static void SetPipeTransferSizes(PDEVICE_EXTENSION ext, PUSB_CONFIGURATION_DESCRIPTOR cfg,
                                 PUSBD_INTERFACE_LIST_ENTRY list, ULONG interfaces) {
    auto p = reinterpret_cast<PUCHAR>(cfg);
    PUCHAR end = p + cfg->wTotalLength;
    LONG iface = -1;
    ULONG pipe = 0;
    // Each descriptor starts with its length and type. A length below 2 ends the walk, since a
    // zero length would loop forever, and so does a descriptor reaching past the end. A 9-byte
    // interface followed by a 7-byte endpoint moves p by 9, then by 7.
    while (p + 2 <= end && p[0] >= 2 && p + p[0] <= end) {
        if (p[1] == USB_INTERFACE_DESCRIPTOR_TYPE) {
            ++iface;
            pipe = 0;
        } else if (p[1] == USB_ENDPOINT_DESCRIPTOR_TYPE &&
                   p[0] >= sizeof(USB_ENDPOINT_DESCRIPTOR) && iface >= 0 &&
                   static_cast<ULONG>(iface) < interfaces) {
            auto ep = reinterpret_cast<PUSB_ENDPOINT_DESCRIPTOR>(p);
            PUSBD_INTERFACE_INFORMATION info = list[iface].Interface;
            if (info && pipe < info->NumberOfPipes) {
                if (ep->bmAttributes == USB_ENDPOINT_TYPE_INTERRUPT) {
                    info->Pipes[pipe].MaximumTransferSize = 64;
                    ext->HasInterruptPipe = 1;
                } else if (ep->bmAttributes == USB_ENDPOINT_TYPE_BULK) {
                    info->Pipes[pipe].MaximumTransferSize = 65536;
                }
            }
            // Counted even when the endpoint's type gets no size here, so that the index keeps
            // step with the order of the Pipes entries.
            ++pipe;
        }
        p += p[0];
    }
}

// Builds an interface list from the descriptor, has the USB library make a select request from it,
// submits that and copies the resulting pipe handles into the extension. The table is touched only
// on success, so a failed selection keeps the earlier entries.
NTSTATUS SelectConfiguration(PDEVICE_EXTENSION ext, PUSB_CONFIGURATION_DESCRIPTOR cfg) {
    const ULONG count = cfg->bNumInterfaces;
    if (count == 0) return STATUS_UNSUCCESSFUL;
    // One entry more than there are interfaces: the library finds the end of the list by a null
    // InterfaceDescriptor. Two interfaces take three entries, the last left zeroed.
    auto list = static_cast<PUSBD_INTERFACE_LIST_ENTRY>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(USBD_INTERFACE_LIST_ENTRY) * (count + 1), TAG_IFACE_LIST));
    if (!list) return STATUS_INSUFFICIENT_RESOURCES;
    RtlZeroMemory(list, sizeof(USBD_INTERFACE_LIST_ENTRY) * (count + 1));
    PVOID start = cfg;
    for (ULONG i = 0; i < count; ++i) {
        PUSB_INTERFACE_DESCRIPTOR d =
            USBD_ParseConfigurationDescriptorEx(cfg, start, -1, -1, -1, -1, -1);
        if (!d) {
            ExFreePool(list);
            return STATUS_UNSUCCESSFUL;
        }
        if (i == 0) ext->InterfaceNumber = d->bInterfaceNumber;
        list[i].InterfaceDescriptor = d;
        // The next search begins just behind the interface found; starting at the same place would
        // return the same descriptor again, as the -1 arguments match anything.
        start = reinterpret_cast<PUCHAR>(d) + sizeof(USB_INTERFACE_DESCRIPTOR);
    }
    PURB urb = USBD_CreateConfigurationRequestEx(cfg, list);
    if (!urb) {
        ExFreePool(list);
        return STATUS_UNSUCCESSFUL;
    }
    // Must stand between creating and submitting the request: creation fills in the Interface
    // pointers this uses, and the sizes have to be set when the request goes down.
    SetPipeTransferSizes(ext, cfg, list, count);
    NTSTATUS status = SubmitUrbSync(ext, urb);
    if (NT_SUCCESS(status) && !USBD_SUCCESS(urb->UrbHeader.Status)) status = STATUS_UNSUCCESSFUL;
    if (NT_SUCCESS(status)) {
        // Zeroed entries have a null PipeHandle, which FindPipe takes as unused. The loops keep at
        // most three interfaces with two pipes each; further ones are not recorded.
        RtlZeroMemory(ext->Pipes, sizeof(ext->Pipes));
        for (ULONG i = 0; i < count && i < 3; ++i) {
            PUSBD_INTERFACE_INFORMATION info = list[i].Interface;
            for (ULONG j = 0; info && j < info->NumberOfPipes && j < 2; ++j) {
                ext->Pipes[i][j].PipeIndex = static_cast<UCHAR>(j);
                ext->Pipes[i][j].Info = info->Pipes[j];
            }
        }
    }
    // The Interface pointers lead into the URB, so both blocks are released only after the pipe
    // information has been copied out.
    ExFreePool(list);
    ExFreePool(urb);
    return status;
}

// Returns the first open pipe of the type, or null. For interrupt pipes the direction is ignored;
// for others it comes from the top bit of the endpoint address, so 0x81 is in and 0x02 is out. The
// pointer leads into the extension and is not to be freed.
PPIPE_ENTRY FindPipe(PDEVICE_EXTENSION ext, USBD_PIPE_TYPE type, BOOLEAN in) {
    for (auto& iface : ext->Pipes) {
        for (auto& p : iface) {
            if (!p.Info.PipeHandle || p.Info.PipeType != type) continue;
            if (type == UsbdPipeTypeInterrupt) return &p;
            if (((p.Info.EndpointAddress & USB_ENDPOINT_DIRECTION_MASK) != 0) == (in != FALSE))
                return &p;
        }
    }
    return nullptr;
}

// Best effort: a null pipe is accepted, so a FindPipe result can be passed directly, and failures
// are not reported.
void ResetPipe(PDEVICE_EXTENSION ext, PPIPE_ENTRY pipe) {
    if (!pipe) return;
    auto urb = static_cast<PURB>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(_URB_PIPE_REQUEST), TAG_RESET_URB));
    if (!urb) return;
    RtlZeroMemory(urb, sizeof(_URB_PIPE_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_PIPE_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_RESET_PIPE;
    urb->UrbPipeRequest.PipeHandle = pipe->Info.PipeHandle;
    SubmitUrbSync(ext, urb);
    ExFreePool(urb);
}

NTSTATUS SetLineCoding(PDEVICE_EXTENSION ext) {
#if KYT_SENDS_CLASS_REQUESTS
    LINE_CODING coding;
    coding.dwDTERate = ext->BaudRate;
    coding.bCharFormat = ext->LineControl.StopBits;
    coding.bParityType = ext->LineControl.Parity;
    coding.bDataBits = ext->LineControl.WordLength;
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), TAG_LINECODING_URB));
    if (!urb) return STATUS_UNSUCCESSFUL;
    RtlZeroMemory(urb, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    auto& r = urb->UrbControlVendorClassRequest;
    r.TransferFlags = 0;
    // A stack buffer is enough because SubmitUrbSync returns only after the request has finished
    // with it.
    r.TransferBuffer = &coding;
    r.TransferBufferLength = sizeof(coding);
    r.RequestTypeReservedBits = KYT_CLASS_INTERFACE_OUT;
    r.Request = USB_CDC_SET_LINE_CODING;
    r.Value = 0;
    r.Index = ext->InterfaceNumber;
    NTSTATUS status = SubmitUrbSync(ext, urb);
    ExFreePool(urb);
    return status;
#else
    (void)ext;
    return STATUS_SUCCESS;
#endif
}

#if KYT_SENDS_CLASS_REQUESTS
// Runs when the lower driver finishes the request. STATUS_MORE_PROCESSING_REQUIRED halts
// completion there, so the IRP returns to SetControlLineState's caller still uncompleted.
static NTSTATUS ClassRequestComplete(PDEVICE_OBJECT, PIRP, PVOID context) {
    auto ext = static_cast<PDEVICE_EXTENSION>(context);
    if (ext->ClassUrb) ext->UsbdDeviceHandle = ext->ClassUrb->UrbHeader.UsbdDeviceHandle;
    KeSetEvent(&ext->ClassEvent, 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}
#endif

NTSTATUS SetControlLineState(PIRP irp, PDEVICE_EXTENSION ext) {
#if KYT_SENDS_CLASS_REQUESTS
    // The extension has one ClassUrb and one ClassEvent, so only one such request may be in
    // flight. Each exit below must release the mutex.
    KeWaitForSingleObject(&ext->ClassMutex, Executive, KernelMode, FALSE, nullptr);
    auto urb = static_cast<PURB>(ExAllocatePoolWithTag(
        NonPagedPool, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST), TAG_CTRLLINE_URB));
    if (!urb) {
        KeReleaseMutex(&ext->ClassMutex, FALSE);
        return STATUS_UNSUCCESSFUL;
    }
    RtlZeroMemory(urb, sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST));
    urb->UrbHeader.Length = sizeof(_URB_CONTROL_VENDOR_OR_CLASS_REQUEST);
    urb->UrbHeader.Function = URB_FUNCTION_CLASS_INTERFACE;
    urb->UrbHeader.UsbdDeviceHandle = ext->UsbdDeviceHandle;
    auto& r = urb->UrbControlVendorClassRequest;
    r.RequestTypeReservedBits = 0;
    r.Request = USB_CDC_SET_CONTROL_LINE_STATE;
    // DTR is bit 0 and RTS bit 1, the same places the request's value uses: both on gives 3, RTS
    // alone gives 2.
    r.Value = static_cast<USHORT>(ControlLinesNow(ext) & (SERIAL_DTR_STATE | SERIAL_RTS_STATE));
    r.Index = ext->InterfaceNumber;
    ext->ClassUrb = urb;

    PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
    next->Parameters.Others.Argument1 = urb;
    IoSetCompletionRoutine(irp, ClassRequestComplete, ext, TRUE, TRUE, TRUE);
    // Cleared before the call, since the completion may run inside IoCallDriver; clearing
    // afterwards could erase its signal and leave the wait hanging.
    KeClearEvent(&ext->ClassEvent);
    NTSTATUS status = IoCallDriver(ext->LowerDevice, irp);
    if (status == STATUS_PENDING)
        KeWaitForSingleObject(&ext->ClassEvent, Executive, KernelMode, FALSE, nullptr);
    ext->ClassUrb = nullptr;
    ExFreePool(urb);
    KeReleaseMutex(&ext->ClassMutex, FALSE);
    return STATUS_SUCCESS;
#else
    (void)irp;
    (void)ext;
    return STATUS_SUCCESS;
#endif
}

// USB descriptors, USBD statuses and URBs as a function driver sends them to the bus with
// IOCTL_INTERNAL_USB_SUBMIT_URB.
#pragma once

#include "plat/ddk/types.h"

using USBD_STATUS = LONG;
using USBD_PIPE_HANDLE = PVOID;
using USBD_CONFIGURATION_HANDLE = PVOID;
using USBD_INTERFACE_HANDLE = PVOID;

// The top two bits give the severity, as in NTSTATUS, but the codes are a separate set: do not
// compare a USBD status with an NTSTATUS constant.
#define USBD_STATUS_SUCCESS static_cast<USBD_STATUS>(0x00000000L)
#define USBD_STATUS_PENDING static_cast<USBD_STATUS>(0x40000000L)
#define USBD_STATUS_CRC static_cast<USBD_STATUS>(0xC0000001L)
#define USBD_STATUS_STALL_PID static_cast<USBD_STATUS>(0xC0000004L)
#define USBD_STATUS_DEV_NOT_RESPONDING static_cast<USBD_STATUS>(0xC0000005L)
// A halted bulk or interrupt endpoint keeps failing transfers until its pipe is reset with
// URB_FUNCTION_RESET_PIPE.
#define USBD_STATUS_ENDPOINT_HALTED static_cast<USBD_STATUS>(0xC0000030L)
#define USBD_STATUS_NO_MEMORY static_cast<USBD_STATUS>(0x80000100L)
#define USBD_STATUS_INVALID_URB_FUNCTION static_cast<USBD_STATUS>(0x80000200L)
#define USBD_STATUS_INVALID_PARAMETER static_cast<USBD_STATUS>(0x80000300L)
#define USBD_STATUS_DEVICE_GONE static_cast<USBD_STATUS>(0xC0007000L)
#define USBD_STATUS_CANCELED static_cast<USBD_STATUS>(0xC0010000L)
#define USBD_STATUS_ERROR_BUSY static_cast<USBD_STATUS>(0x80000400L)
// USBD_STATUS_PENDING is 0x40000000 and therefore passes this test; check for it separately where
// a finished transfer is needed.
#define USBD_SUCCESS(s) (static_cast<LONG>(s) >= 0)

// Equal to CTL_CODE(FILE_DEVICE_USB, 0, METHOD_NEITHER, FILE_ANY_ACCESS). It goes out as
// IRP_MJ_INTERNAL_DEVICE_CONTROL with the URB's address in Parameters.Others.Argument1.
#define IOCTL_INTERNAL_USB_SUBMIT_URB 0x00220003

#define USB_DEVICE_DESCRIPTOR_TYPE 0x01
#define USB_CONFIGURATION_DESCRIPTOR_TYPE 0x02
#define USB_STRING_DESCRIPTOR_TYPE 0x03
#define USB_INTERFACE_DESCRIPTOR_TYPE 0x04
#define USB_ENDPOINT_DESCRIPTOR_TYPE 0x05

// Applied to bEndpointAddress; a set bit means IN. Addresses 0x81 and 0x01 are two different
// endpoints that share the number 1.
#define USB_ENDPOINT_DIRECTION_MASK 0x80
// Applied to bmAttributes. The remaining bits carry other data for some endpoint types, so mask
// before comparing.
#define USB_ENDPOINT_TYPE_MASK 0x03
#define USB_ENDPOINT_TYPE_CONTROL 0x00
#define USB_ENDPOINT_TYPE_ISOCHRONOUS 0x01
#define USB_ENDPOINT_TYPE_BULK 0x02
#define USB_ENDPOINT_TYPE_INTERRUPT 0x03

#pragma pack(push, 1)
struct USB_DEVICE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdUSB;
    UCHAR bDeviceClass;
    UCHAR bDeviceSubClass;
    UCHAR bDeviceProtocol;
    UCHAR bMaxPacketSize0;
    USHORT idVendor;
    USHORT idProduct;
    USHORT bcdDevice;
    UCHAR iManufacturer;
    UCHAR iProduct;
    UCHAR iSerialNumber;
    UCHAR bNumConfigurations;
};
// Packing matters here: with natural alignment the USHORT would pad the structure from 9 to 10
// bytes and shift what follows. Packed, it can also be laid over any byte offset in a descriptor
// buffer.
struct USB_CONFIGURATION_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    // Covers this descriptor and everything returned behind it: one interface with three endpoints
    // gives 9 + 9 + 3 * 7 = 39. A host usually reads the first 9 bytes, then asks again with this
    // length.
    USHORT wTotalLength;
    UCHAR bNumInterfaces;
    UCHAR bConfigurationValue;
    UCHAR iConfiguration;
    UCHAR bmAttributes;
    UCHAR MaxPower;
};
struct USB_INTERFACE_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bInterfaceNumber;
    // One interface number may appear several times with different settings, so the number alone
    // does not identify a descriptor.
    UCHAR bAlternateSetting;
    UCHAR bNumEndpoints;
    UCHAR bInterfaceClass;
    UCHAR bInterfaceSubClass;
    UCHAR bInterfaceProtocol;
    UCHAR iInterface;
};
struct USB_ENDPOINT_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    UCHAR bEndpointAddress;
    UCHAR bmAttributes;
    USHORT wMaxPacketSize;
    UCHAR bInterval;
};
// The common start of every descriptor, used to walk a configuration by adding bLength. Stop when
// bLength is below 2, since zero would loop forever, or when it exceeds the bytes left.
struct USB_COMMON_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
};
#pragma pack(pop)
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18);
static_assert(sizeof(USB_CONFIGURATION_DESCRIPTOR) == 9);
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9);
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7);
using PUSB_DEVICE_DESCRIPTOR = USB_DEVICE_DESCRIPTOR*;
using PUSB_CONFIGURATION_DESCRIPTOR = USB_CONFIGURATION_DESCRIPTOR*;
using PUSB_INTERFACE_DESCRIPTOR = USB_INTERFACE_DESCRIPTOR*;
using PUSB_ENDPOINT_DESCRIPTOR = USB_ENDPOINT_DESCRIPTOR*;

// The values equal the endpoint type bits of bmAttributes, so the masked bits convert directly.
enum USBD_PIPE_TYPE {
    UsbdPipeTypeControl = 0,
    UsbdPipeTypeIsochronous = 1,
    UsbdPipeTypeBulk = 2,
    UsbdPipeTypeInterrupt = 3
};

// The sender of a select-configuration request sets MaximumTransferSize and PipeFlags; the bus
// returns the remaining fields. PipeHandle is opaque and identifies the pipe in later transfer,
// abort and reset URBs.
struct USBD_PIPE_INFORMATION {
    USHORT MaximumPacketSize;
    UCHAR EndpointAddress;
    UCHAR Interval;
    USBD_PIPE_TYPE PipeType;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG MaximumTransferSize;
    ULONG PipeFlags;
};
using PUSBD_PIPE_INFORMATION = USBD_PIPE_INFORMATION*;

// Length includes the pipes that follow and is the step to the next interface in the same request,
// so a wrong value misplaces the ones after it.
struct USBD_INTERFACE_INFORMATION {
    USHORT Length;
    UCHAR InterfaceNumber;
    UCHAR AlternateSetting;
    UCHAR Class;
    UCHAR SubClass;
    UCHAR Protocol;
    UCHAR Reserved;
    USBD_INTERFACE_HANDLE InterfaceHandle;
    ULONG NumberOfPipes;
    // One entry is already counted in sizeof; the array really has NumberOfPipes entries, which
    // may be zero.
    USBD_PIPE_INFORMATION Pipes[1];
};
using PUSBD_INTERFACE_INFORMATION = USBD_INTERFACE_INFORMATION*;

// Such a list ends with an entry whose InterfaceDescriptor is null, so the array needs one element
// more than there are interfaces.
struct USBD_INTERFACE_LIST_ENTRY {
    PUSB_INTERFACE_DESCRIPTOR InterfaceDescriptor;
    PUSBD_INTERFACE_INFORMATION Interface;
};
using PUSBD_INTERFACE_LIST_ENTRY = USBD_INTERFACE_LIST_ENTRY*;

// Function selects which member of the URB union is valid. This code is zero, so a zero-filled URB
// already reads as a select-configuration request.
#define URB_FUNCTION_SELECT_CONFIGURATION 0x0000
#define URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER 0x0009
#define URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE 0x000B
#define URB_FUNCTION_CLASS_INTERFACE 0x001B
#define URB_FUNCTION_RESET_PIPE 0x001E
// Makes the bus cancel the transfers outstanding on a pipe. It does not clear a halt; that takes a
// pipe reset, sent once those transfers have ended.
#define URB_FUNCTION_ABORT_PIPE 0x0002

// OUT has no bit of its own, so test the IN bit instead. An IN transfer that may end early uses 1
// | 2 = 3; without the second flag a short packet can be treated as an error.
#define USBD_TRANSFER_DIRECTION_OUT 0
#define USBD_TRANSFER_DIRECTION_IN 1
#define USBD_SHORT_TRANSFER_OK 2

// First in every URB form, so Function and Status can be read before the form is known. Length is
// the size of the form in use, not of the whole union.
struct _URB_HEADER {
    USHORT Length;
    USHORT Function;
    USBD_STATUS Status;
    PVOID UsbdDeviceHandle;
    ULONG UsbdFlags;
};

struct _URB_SELECT_CONFIGURATION {
    _URB_HEADER Hdr;
    PUSB_CONFIGURATION_DESCRIPTOR ConfigurationDescriptor;
    USBD_CONFIGURATION_HANDLE ConfigurationHandle;
    USBD_INTERFACE_INFORMATION Interface; // variable: one per interface, packed by Length
};

struct _URB_PIPE_REQUEST {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG Reserved;
};

struct _URB_HCD_AREA {
    PVOID Reserved8[8];
};

struct _URB_BULK_OR_INTERRUPT_TRANSFER {
    _URB_HEADER Hdr;
    USBD_PIPE_HANDLE PipeHandle;
    ULONG TransferFlags;
    // Used in both directions: the buffer's size going in, the bytes actually moved on return. Set
    // it again before reusing the URB, or the next transfer is limited to the last count.
    ULONG TransferBufferLength;
    // The data is given either by this address or by TransferBufferMDL; leave the other one null.
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    _URB_HCD_AREA hca;
};

// From Hdr through hca the fields lie at the same offsets as in the bulk form, so the buffer
// fields can be handled alike; keep that order.
struct _URB_CONTROL_DESCRIPTOR_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG Reserved0;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    _URB_HCD_AREA hca;
    USHORT Reserved1;
    UCHAR Index;
    UCHAR DescriptorType;
    USHORT LanguageId;
    USHORT Reserved2;
};

// Request, Value and Index become bRequest, wValue and wIndex of the setup packet. For
// URB_FUNCTION_CLASS_INTERFACE, Index names the interface. The data direction comes from
// TransferFlags.
struct _URB_CONTROL_VENDOR_OR_CLASS_REQUEST {
    _URB_HEADER Hdr;
    PVOID Reserved;
    ULONG TransferFlags;
    ULONG TransferBufferLength;
    PVOID TransferBuffer;
    PMDL TransferBufferMDL;
    union URB* UrbLink;
    _URB_HCD_AREA hca;
    UCHAR RequestTypeReservedBits;
    UCHAR Request;
    USHORT Value;
    USHORT Index;
    USHORT Reserved1;
};

// sizeof(URB) has no room for extra interfaces or pipes beyond the select form's built-in ones, so
// size such requests with the macro below.
union URB {
    _URB_HEADER UrbHeader;
    _URB_SELECT_CONFIGURATION UrbSelectConfiguration;
    _URB_PIPE_REQUEST UrbPipeRequest;
    _URB_BULK_OR_INTERRUPT_TRANSFER UrbBulkOrInterruptTransfer;
    _URB_CONTROL_DESCRIPTOR_REQUEST UrbControlDescriptorRequest;
    _URB_CONTROL_VENDOR_OR_CLASS_REQUEST UrbControlVendorClassRequest;
};
using PURB = URB*;

// The structure already includes one interface with one pipe, so only the excess is added. On a
// 64-bit build, one interface with three pipes takes 88 + 0 + 2 * 24 = 136 bytes.
#define GET_SELECT_CONFIGURATION_REQUEST_SIZE(totalInterfaces, totalPipes)                         \
    (sizeof(_URB_SELECT_CONFIGURATION) +                                                           \
     ((totalInterfaces)-1) * sizeof(USBD_INTERFACE_INFORMATION) +                                  \
     ((totalPipes) - (totalInterfaces)) * sizeof(USBD_PIPE_INFORMATION))
// Gives the Length for one interface by taking off the pipe that sizeof already counts. With
// 64-bit pointers, three endpoints give 48 + 72 - 24 = 96 bytes and none gives 24.
#define GET_USBD_INTERFACE_SIZE(numEndpoints)                                                      \
    (sizeof(USBD_INTERFACE_INFORMATION) + (sizeof(USBD_PIPE_INFORMATION) * (numEndpoints)) -       \
     sizeof(USBD_PIPE_INFORMATION))

// Fills a descriptor request (the function of the kit macro of the same purpose).
inline void UsbBuildGetDescriptorRequest(PURB urb, USHORT length, UCHAR descriptorType,
                                         UCHAR descriptorIndex, USHORT languageId,
                                         PVOID transferBuffer, PMDL transferBufferMdl,
                                         ULONG transferBufferLength, PURB link) {
    // Only the fields assigned here change; Status, the reserved fields and hca keep what the
    // caller's memory held, so zero a new URB first.
    urb->UrbHeader.Function = URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE;
    urb->UrbHeader.Length = length;
    urb->UrbControlDescriptorRequest.TransferBufferLength = transferBufferLength;
    urb->UrbControlDescriptorRequest.TransferBufferMDL = transferBufferMdl;
    urb->UrbControlDescriptorRequest.TransferBuffer = transferBuffer;
    urb->UrbControlDescriptorRequest.DescriptorType = descriptorType;
    urb->UrbControlDescriptorRequest.Index = descriptorIndex;
    urb->UrbControlDescriptorRequest.LanguageId = languageId;
    urb->UrbControlDescriptorRequest.UrbLink = link;
}

inline void UsbBuildInterruptOrBulkTransferRequest(PURB urb, USHORT length, USBD_PIPE_HANDLE pipe,
                                                   PVOID transferBuffer, PMDL transferBufferMdl,
                                                   ULONG transferBufferLength, ULONG transferFlags,
                                                   PURB link) {
    // The direction is not derived from the pipe: the caller passes it in transferFlags, where
    // zero means OUT.
    urb->UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
    urb->UrbHeader.Length = length;
    urb->UrbBulkOrInterruptTransfer.PipeHandle = pipe;
    urb->UrbBulkOrInterruptTransfer.TransferBufferLength = transferBufferLength;
    urb->UrbBulkOrInterruptTransfer.TransferBufferMDL = transferBufferMdl;
    urb->UrbBulkOrInterruptTransfer.TransferBuffer = transferBuffer;
    urb->UrbBulkOrInterruptTransfer.TransferFlags = transferFlags;
    urb->UrbBulkOrInterruptTransfer.UrbLink = link;
}

// CDC class requests and notifications.
#define USB_CDC_SET_LINE_CODING 0x20
// Carries its data in wValue, with no data stage: bit 0 is DTR and bit 1 is RTS, so 3 raises both.
#define USB_CDC_SET_CONTROL_LINE_STATE 0x22
// The same number as USB_CDC_SET_LINE_CODING but no conflict: this one is sent by the device in a
// notification, the other by the host in a control request.
#define USB_CDC_NOTIFY_SERIAL_STATE 0x20

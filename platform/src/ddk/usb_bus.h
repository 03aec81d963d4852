// The simulated USB bus: one BusDevice per plugged device, with its physical device object
// that answers URBs.
#pragma once

#include "platform/src/ddk/ddk_internal.h"

#include <deque>
#include <map>
#include <set>
#include <thread>

namespace plat::ddk::detail {

class BusDevice : public UsbPort {
public:
    explicit BusDevice(std::shared_ptr<UsbFunction> fn);
    ~BusDevice() override;

    // Creates the bus device object (PDO).
    NTSTATUS CreatePdo(NodeImpl* node, int number);
    PDEVICE_OBJECT Pdo() const { return pdo_; }
    UsbFunction& Function() { return *fn_; }

    NTSTATUS Dispatch(PIRP irp); // IRP_MJ_INTERNAL_DEVICE_CONTROL
    void Disconnect();
    void SetPower(DEVICE_POWER_STATE state);
    void CancelTransfer(PIRP irp);
    // Stops the pump thread (after the PDO is gone).
    void Shutdown();
    // The USB device interface of the PDO, registered at its first start, enabled while
    // the device is started and present (PnP thread only).
    void SetUsbInterface(bool enable);

    void QueueIn(UCHAR ep, std::vector<UCHAR> chunk) override;
    void QueueInError(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) override;
    void FailNextOut(UCHAR ep, USBD_STATUS usbd, NTSTATUS status) override;
    void HoldOut(bool hold) override;
    size_t HeldOut() override;
    void ReleaseOut(size_t count) override;
    size_t PendingIn(UCHAR ep) override;
    void FailNextSelectConfiguration(USBD_STATUS usbd) override;
    DEVICE_POWER_STATE PowerState() override;
    bool WaitInDrained(UCHAR ep, int timeoutMs) override;
    // Nothing moves on the bus: no OUT transfer waits, no IN data waits for a transfer
    // that is there, and the pump is not completing any.
    bool Idle();

private:
    struct Chunk {
        std::vector<UCHAR> data;
        bool error = false;
        USBD_STATUS usbd = 0;
        NTSTATUS status = 0;
    };
    struct Xfer {
        PIRP irp;
        PURB urb;
        UCHAR ep;
    };
    struct Done {
        PIRP irp;
        PURB urb;
        NTSTATUS status;
        USBD_STATUS usbd;
    };

    NTSTATUS CompleteNow(PIRP irp, PURB urb, NTSTATUS status, USBD_STATUS usbd);
    NTSTATUS Transfer(PIRP irp, PURB urb);
    NTSTATUS SelectConfiguration(PURB urb);
    NTSTATUS GetDescriptor(PURB urb);
    NTSTATUS ClassRequest(PURB urb);
    UCHAR EndpointOf(USBD_PIPE_HANDLE h) const;
    void Pump();
    void FailAllLocked(NTSTATUS status, USBD_STATUS usbd, std::vector<Done>& out);

    std::shared_ptr<UsbFunction> fn_;
    PDEVICE_OBJECT pdo_ = nullptr;
    std::mutex lock_;
    std::condition_variable cv_;
    bool connected_ = true;
    bool stop_ = false;
    DEVICE_POWER_STATE power_ = PowerDeviceD0;
    std::map<UCHAR, UCHAR> pipeTypes_; // endpoint -> bmAttributes & 3
    std::deque<Xfer> in_;
    std::deque<Xfer> out_;
    std::map<UCHAR, std::deque<Chunk>> chunks_;
    std::map<UCHAR, std::pair<USBD_STATUS, NTSTATUS>> outFail_;
    bool pumping_ = false;
    std::set<UCHAR> reading_; // IN endpoints the driver reads (since their last abort)
    bool holdOut_ = false;
    size_t releaseOut_ = 0;
    bool failSelect_ = false;
    USBD_STATUS failSelectStatus_ = 0;
    std::thread pump_;
    std::u16string usbInterface_;
};

} // namespace plat::ddk::detail

// The simulated modem's USB face: a device with the modem's descriptors (vendor 4C3E,
// product 070A) on the platform's USB bus. Bulk OUT carries the host's AT bytes to the
// modem, bulk IN carries the modem's output back in chunks the test may choose, the
// interrupt IN pipe carries SERIAL_STATE notifications, and the two class requests
// (line coding, control lines) are recorded. Works with a SimulatedModem or any byte
// peer given as callbacks.
#pragma once

#include "plat/ddk/host.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

class SimulatedModem;

class UsbModemFace : public plat::ddk::UsbFunction,
                     public std::enable_shared_from_this<UsbModemFace> {
public:
    static constexpr UCHAR kInterruptIn = 0x81;
    static constexpr UCHAR kBulkIn = 0x82;
    static constexpr UCHAR kBulkOut = 0x02;

    // A face with no modem: the host's bytes go to the host sink only.
    UsbModemFace();
    // Connects to modem (usb_modem_plug.cpp).
    explicit UsbModemFace(SimulatedModem* modem);

    // The byte peer behind the face.
    struct Peer {
        std::function<void(std::string_view)> hostWrite;
        std::function<void(std::function<void(std::string_view)>)> setOutputSink;
        std::function<void(std::function<void()>)> setUnplugHandler;
        std::function<void(bool)> setDtr; // the host's DTR line changed
    };
    void AttachPeer(Peer peer);
    // Lets go of the peer (its sink and unplug handler are cleared); after it returns the
    // face never calls the peer again. Call it before the peer dies, since the face itself
    // may live on in the bus model for a while.
    void DetachPeer();
    ~UsbModemFace() override;

    // Default descriptors; the configuration has a communications interface with one
    // interrupt IN endpoint (unless withInterrupt is false) and a data interface with
    // bulk IN and bulk OUT.
    static std::vector<UCHAR> DefaultDeviceDescriptor();
    static std::vector<UCHAR> DefaultConfigurationDescriptor(bool withInterrupt = true);
    void SetDeviceDescriptor(std::vector<UCHAR> d);
    void SetConfigurationDescriptor(std::vector<UCHAR> d);

    // Modem to host. Each call is cut into chunks of at most chunkSize bytes (0: one
    // chunk per call); SendChunks gives the boundaries explicitly.
    void SendToHost(std::string_view bytes);
    void SendChunks(const std::vector<std::string>& chunks);
    void SetChunkSize(size_t chunkSize);
    // Sends a SERIAL_STATE notification (bRxCarrier = DCD, bTxCarrier = DSR).
    void SetSerialState(bool dcd, bool dsr);
    // Receives the host's bulk OUT bytes (in addition to the modem).
    void SetHostSink(std::function<void(std::string_view)> sink);
    // Answers every host write by sending the same bytes back (a trivial peer).
    void EchoHostWrites(bool on);

    struct ControlRecord {
        plat::ddk::UsbSetupPacket setup;
        std::vector<UCHAR> data;
    };
    std::vector<ControlRecord> ControlLog() const;
    void ClearControlLog();
    std::vector<UCHAR> PipeResets() const;
    std::string HostBytes() const;
    // Last line coding (7 bytes) and control-line value the host set.
    std::vector<UCHAR> LineCoding() const;
    int ControlLines() const;

    plat::ddk::UsbPort* Port() const;
    // The node this face is plugged as (set by PlugUsbModem).
    void SetNode(std::weak_ptr<plat::ddk::DeviceNode> node);

    // plat::ddk::UsbFunction
    std::vector<UCHAR> DeviceDescriptor() override;
    std::vector<UCHAR> ConfigurationDescriptor() override;
    USBD_STATUS Control(const plat::ddk::UsbSetupPacket& setup, std::vector<UCHAR>& data) override;
    USBD_STATUS BulkOut(UCHAR ep, const UCHAR* data, size_t len) override;
    void Connected(plat::ddk::UsbPort* port) override;
    void Disconnected() override;
    void PipeReset(UCHAR ep) override;

private:
    // Runs fn on a copy of the peer (outside the peer lock); DetachPeer waits for such calls
    // running on other threads.
    void WithPeer(const std::function<void(const Peer&)>& fn);
    // Hands the peer this face's sink and unplug handler.
    void ConnectPeer(const Peer& peer);

    mutable std::mutex lock_;
    mutable std::mutex
        peerLock_; // guards peer_ and peerCallers_; never held while calling into the peer
    std::condition_variable peerIdle_;
    std::vector<std::thread::id> peerCallers_;
    Peer peer_;
    plat::ddk::UsbPort* port_ = nullptr;
    std::vector<UCHAR> deviceDesc_;
    std::vector<UCHAR> configDesc_;
    size_t chunkSize_ = 0;
    bool echo_ = false;
    std::function<void(std::string_view)> hostSink_;
    std::vector<ControlRecord> controls_;
    std::vector<UCHAR> resets_;
    std::string hostBytes_;
    std::vector<UCHAR> lineCoding_;
    int controlLines_ = -1;
    std::weak_ptr<plat::ddk::DeviceNode> node_;
};

struct UsbModemPlug {
    std::shared_ptr<UsbModemFace> face;
    std::shared_ptr<plat::ddk::DeviceNode> node;
};

// Plugs a face on the bus with the function driver `service` and the port name the class
// installer would have written.
UsbModemPlug PlugUsbFace(std::shared_ptr<UsbModemFace> face, const std::string& portName,
                         const std::string& service = "kyt_mdm");
// The same for a simulated modem (its USB face is made here).
UsbModemPlug PlugUsbModem(SimulatedModem& modem, const std::string& portName,
                          const std::string& service = "kyt_mdm");

} // namespace sim

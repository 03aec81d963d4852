// The simulated modem's USB face.
#include "sim/usb_modem_face.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace sim {

namespace {

std::vector<UCHAR> Bytes(std::string_view s) {
    return std::vector<UCHAR>(s.begin(), s.end());
}

// Shared by the whole process and atomic, so plugs made on different threads get different
// numbers.
std::atomic<int> g_instance{0};

} // namespace

UsbModemFace::UsbModemFace()
    : deviceDesc_(DefaultDeviceDescriptor()), configDesc_(DefaultConfigurationDescriptor()) {}

UsbModemFace::~UsbModemFace() {
    DetachPeer();
}

// Storing the peer connects nothing yet: its sink and unplug handler are set in Connected, so the
// peer must be attached before the port arrives.
void UsbModemFace::AttachPeer(Peer peer) {
    std::lock_guard<std::mutex> g(peerLock_);
    peer_ = std::move(peer);
}

void UsbModemFace::DetachPeer() {
    Peer peer;
    {
        std::unique_lock<std::mutex> g(peerLock_);
        std::swap(peer, peer_);
        // Calls made on other threads with the old peer end first (one on this thread is
        // the caller of this function and goes on after it).
        const auto self = std::this_thread::get_id();
        // The list has one entry for each running call. With entries for another thread and this
        // one, the wait ends once the other has left. Waiting for this thread's own entry would
        // never end, as WithPeer removes it after this function returns.
        peerIdle_.wait(g, [&] {
            return std::all_of(peerCallers_.begin(), peerCallers_.end(),
                               [&](auto id) { return id == self; });
        });
    }
    // Cleared after the wait, so that a ConnectPeer still running on another thread can't set them
    // again.
    if (peer.setOutputSink) peer.setOutputSink(nullptr);
    if (peer.setUnplugHandler) peer.setUnplugHandler(nullptr);
}

void UsbModemFace::WithPeer(const std::function<void(const Peer&)>& fn) {
    Peer peer;
    {
        // Copying the peer and adding the caller happen under one lock. DetachPeer thus either
        // finds this call in the list and waits for it, or has already left an empty peer here. fn
        // runs unlocked, so it may itself call DetachPeer.
        std::lock_guard<std::mutex> g(peerLock_);
        peer = peer_;
        peerCallers_.push_back(std::this_thread::get_id());
    }
    fn(peer);
    std::lock_guard<std::mutex> g(peerLock_);
    // A nested call on the same thread has an entry of its own, so one entry is removed and not
    // all with this id.
    peerCallers_.erase(
        std::find(peerCallers_.begin(), peerCallers_.end(), std::this_thread::get_id()));
    peerIdle_.notify_all();
}

std::vector<UCHAR> UsbModemFace::DefaultDeviceDescriptor() {
    return {0x12, 0x01, 0x00, 0x02, 0x02, 0x00, 0x00, 0x40, 0x3E,
            0x4C, 0x0A, 0x07, 0x00, 0x01, 0x01, 0x02, 0x03, 0x01};
}

std::vector<UCHAR> UsbModemFace::DefaultConfigurationDescriptor(bool withInterrupt) {
    std::vector<UCHAR> d = {0x09, 0x02, 0x00, 0x00, 0x02, 0x01, 0x00, 0x80, 0x32};
    // Communications interface with its CDC functional descriptors.
    std::vector<UCHAR> comm = {0x09, 0x04, 0x00, 0x00, static_cast<UCHAR>(withInterrupt ? 1 : 0),
                               0x02, 0x02, 0x01, 0x00, 0x05,
                               0x24, 0x00, 0x10, 0x01, 0x05,
                               0x24, 0x01, 0x00, 0x01, 0x04,
                               0x24, 0x02, 0x02, 0x05, 0x24,
                               0x06, 0x00, 0x01};
    // The endpoint count in the interface descriptor above must agree with this: 1 with the
    // interrupt endpoint, 0 without.
    if (withInterrupt) comm.insert(comm.end(), {0x07, 0x05, kInterruptIn, 0x03, 0x10, 0x00, 0x10});
    std::vector<UCHAR> data = {0x09, 0x04, 0x01,     0x00,    0x02, 0x0A, 0x00, 0x00,
                               0x00, 0x07, 0x05,     kBulkIn, 0x02, 0x40, 0x00, 0x00,
                               0x07, 0x05, kBulkOut, 0x02,    0x40, 0x00, 0x00};
    d.insert(d.end(), comm.begin(), comm.end());
    d.insert(d.end(), data.begin(), data.end());
    // The total length is known once the parts are joined: 9 + 28 + 23 = 60 bytes, or 67 with the
    // seven of the interrupt endpoint. It is stored low byte first, 67 as 0x43, 0x00.
    d[2] = static_cast<UCHAR>(d.size() & 0xFF);
    d[3] = static_cast<UCHAR>(d.size() >> 8);
    return d;
}

void UsbModemFace::SetDeviceDescriptor(std::vector<UCHAR> d) {
    std::lock_guard<std::mutex> g(lock_);
    deviceDesc_ = std::move(d);
}

void UsbModemFace::SetConfigurationDescriptor(std::vector<UCHAR> d) {
    std::lock_guard<std::mutex> g(lock_);
    configDesc_ = std::move(d);
}

void UsbModemFace::SendToHost(std::string_view bytes) {
    plat::ddk::UsbPort* port;
    size_t chunk;
    {
        std::lock_guard<std::mutex> g(lock_);
        port = port_;
        chunk = chunkSize_;
    }
    if (!port || bytes.empty()) return;
    // A chunk size of 0 sends everything in one transfer. Otherwise 10 bytes with size 4 go as 4,
    // 4 and 2. Without a port the bytes have been dropped above.
    if (chunk == 0) chunk = bytes.size();
    for (size_t i = 0; i < bytes.size(); i += chunk)
        port->QueueIn(kBulkIn, Bytes(bytes.substr(i, chunk)));
}

void UsbModemFace::SendChunks(const std::vector<std::string>& chunks) {
    // The caller's own cuts are kept and chunkSize_ plays no part; an empty string is queued too,
    // which SendToHost would skip.
    plat::ddk::UsbPort* port = Port();
    if (!port) return;
    for (auto& c : chunks)
        port->QueueIn(kBulkIn, Bytes(c));
}

void UsbModemFace::SetChunkSize(size_t chunkSize) {
    std::lock_guard<std::mutex> g(lock_);
    chunkSize_ = chunkSize;
}

void UsbModemFace::SetSerialState(bool dcd, bool dsr) {
    plat::ddk::UsbPort* port = Port();
    if (!port) return;
    UCHAR bits = static_cast<UCHAR>((dcd ? 0x01 : 0) | (dsr ? 0x02 : 0));
    port->QueueIn(kInterruptIn, {0xA1, 0x20, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, bits, 0x00});
}

void UsbModemFace::SetHostSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> g(lock_);
    hostSink_ = std::move(sink);
}

void UsbModemFace::EchoHostWrites(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    echo_ = on;
}

std::vector<UsbModemFace::ControlRecord> UsbModemFace::ControlLog() const {
    std::lock_guard<std::mutex> g(lock_);
    return controls_;
}

void UsbModemFace::ClearControlLog() {
    std::lock_guard<std::mutex> g(lock_);
    controls_.clear();
}

std::vector<UCHAR> UsbModemFace::PipeResets() const {
    std::lock_guard<std::mutex> g(lock_);
    return resets_;
}

std::string UsbModemFace::HostBytes() const {
    std::lock_guard<std::mutex> g(lock_);
    return hostBytes_;
}

std::vector<UCHAR> UsbModemFace::LineCoding() const {
    std::lock_guard<std::mutex> g(lock_);
    return lineCoding_;
}

int UsbModemFace::ControlLines() const {
    std::lock_guard<std::mutex> g(lock_);
    return controlLines_;
}

plat::ddk::UsbPort* UsbModemFace::Port() const {
    std::lock_guard<std::mutex> g(lock_);
    return port_;
}

void UsbModemFace::SetNode(std::weak_ptr<plat::ddk::DeviceNode> node) {
    std::lock_guard<std::mutex> g(lock_);
    node_ = std::move(node);
}

std::vector<UCHAR> UsbModemFace::DeviceDescriptor() {
    std::lock_guard<std::mutex> g(lock_);
    return deviceDesc_;
}

std::vector<UCHAR> UsbModemFace::ConfigurationDescriptor() {
    std::lock_guard<std::mutex> g(lock_);
    return configDesc_;
}

USBD_STATUS UsbModemFace::Control(const plat::ddk::UsbSetupPacket& setup,
                                  std::vector<UCHAR>& data) {
    bool dtrDropped = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Logged before the checks, so a refused request is in the log too.
        controls_.push_back({setup, data});
        if (setup.bmRequestType == 0x21 && setup.bRequest == USB_CDC_SET_LINE_CODING) {
            if (data.size() != 7) return USBD_STATUS_STALL_PID;
            lineCoding_ = data;
        } else if (setup.bmRequestType == 0x21 &&
                   setup.bRequest == USB_CDC_SET_CONTROL_LINE_STATE) {
            dtrDropped = controlLines_ > 0 && (controlLines_ & 1) && !(setup.wValue & 1);
            controlLines_ = setup.wValue & 3;
        } else {
            return USBD_STATUS_STALL_PID;
        }
    }
    // Called after lock_ is released: if the peer answers with output, SendToHost takes the same
    // lock and would deadlock.
    if (dtrDropped)
        WithPeer([](const Peer& peer) {
            if (peer.setDtr) peer.setDtr(false);
        });
    return USBD_STATUS_SUCCESS;
}

USBD_STATUS UsbModemFace::BulkOut(UCHAR ep, const UCHAR* data, size_t len) {
    if (ep != kBulkOut) return USBD_STATUS_STALL_PID;
    std::string_view bytes(reinterpret_cast<const char*>(data), len);
    std::function<void(std::string_view)> sink;
    bool echo;
    {
        std::lock_guard<std::mutex> g(lock_);
        hostBytes_.append(bytes);
        sink = hostSink_;
        echo = echo_;
    }
    // The sink sees the bytes before the peer does, and the echo goes out after the peer's call
    // returns. The view points into the caller's buffer, so a receiver that keeps the bytes must
    // copy them.
    if (sink) sink(bytes);
    WithPeer([&](const Peer& peer) {
        if (peer.hostWrite) peer.hostWrite(bytes);
    });
    if (echo) SendToHost(bytes);
    return USBD_STATUS_SUCCESS;
}

void UsbModemFace::Connected(plat::ddk::UsbPort* port) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Set before the peer is connected, so that output sent as soon as the sink is in place
        // finds a port.
        port_ = port;
    }
    WithPeer([this](const Peer& peer) { ConnectPeer(peer); });
}

void UsbModemFace::ConnectPeer(const Peer& peer) {
    if (peer.setOutputSink) {
        // The callbacks hold a weak pointer, so a peer that outlives the face calls into nothing.
        // This needs a face owned by a shared_ptr; otherwise the pointer is empty and the output
        // is dropped.
        std::weak_ptr<UsbModemFace> weak = weak_from_this();
        peer.setOutputSink([weak](std::string_view bytes) {
            if (auto self = weak.lock()) self->SendToHost(bytes);
        });
        // A modem that vanishes by itself is a surprise removal of the USB device. The
        // removal runs on a thread of its own: the handler may run inside a transfer.
        if (peer.setUnplugHandler)
            peer.setUnplugHandler([weak] {
                auto self = weak.lock();
                if (!self) return;
                std::shared_ptr<plat::ddk::DeviceNode> node;
                {
                    std::lock_guard<std::mutex> g(self->lock_);
                    node = self->node_.lock();
                }
                if (node) node->UnplugLater();
            });
    }
}

void UsbModemFace::Disconnected() {
    std::lock_guard<std::mutex> g(lock_);
    // The peer keeps its callbacks; SendToHost drops its output while there is no port.
    port_ = nullptr;
}

void UsbModemFace::PipeReset(UCHAR ep) {
    std::lock_guard<std::mutex> g(lock_);
    resets_.push_back(ep);
}

UsbModemPlug PlugUsbFace(std::shared_ptr<UsbModemFace> face, const std::string& portName,
                         const std::string& service) {
    plat::ddk::DeviceNodeConfig cfg;
    const int n = ++g_instance;
    // The running number keeps the ids apart, while the last digit repeats every ten. The twelfth
    // plug, for a service other than kyt_prt, ends in MI_01\7&2B1C12&0&0002.
    cfg.instanceId = "USB\\VID_4C3E&PID_070A&MI_0" + std::string(service == "kyt_prt" ? "2" : "1") +
                     "\\7&2B1C" + std::to_string(n) + "&0&000" + std::to_string(n % 10);
    cfg.service = service;
    cfg.portName = portName;
    cfg.hardwareId = "USB\\Vid_4C3E&Pid_070A";
    UsbModemPlug plug;
    plug.face = face;
    plug.node = plat::ddk::PlugUsbDevice(face, cfg);
    face->SetNode(plug.node);
    return plug;
}

} // namespace sim

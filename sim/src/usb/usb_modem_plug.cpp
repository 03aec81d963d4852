// The USB face of a SimulatedModem.
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

namespace sim {

UsbModemFace::UsbModemFace(SimulatedModem* modem) : UsbModemFace() {
    if (!modem) return;
    Peer peer;
    peer.hostWrite = [modem](std::string_view bytes) { modem->HostWrite(bytes); };
    peer.setOutputSink = [modem](std::function<void(std::string_view)> sink) { modem->SetOutputSink(std::move(sink)); };
    peer.setUnplugHandler = [modem](std::function<void()> handler) { modem->SetUnplugHandler(std::move(handler)); };
    AttachPeer(std::move(peer));
}

UsbModemPlug PlugUsbModem(SimulatedModem& modem, const std::string& portName, const std::string& service) {
    return PlugUsbFace(std::make_shared<UsbModemFace>(&modem), portName, service);
}

} // namespace sim

// The USB face of a SimulatedModem.
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

namespace sim {

UsbModemFace::UsbModemFace(SimulatedModem* modem) : UsbModemFace() {
    if (!modem) return;
    // Through a link: the bus model may keep the face after the modem is gone.
    SimulatedModem::Link link = modem->GetLink();
    Peer peer;
    peer.hostWrite = [link](std::string_view bytes) { link.HostWrite(bytes); };
    peer.setOutputSink = [link](std::function<void(std::string_view)> sink) {
        link.SetOutputSink(std::move(sink));
    };
    peer.setUnplugHandler = [link](std::function<void()> handler) {
        link.SetUnplugHandler(std::move(handler));
    };
    peer.setDtr = [link](bool on) { link.SetDtr(on); };
    AttachPeer(std::move(peer));
}

UsbModemPlug PlugUsbModem(SimulatedModem& modem, const std::string& portName,
                          const std::string& service) {
    return PlugUsbFace(std::make_shared<UsbModemFace>(&modem), portName, service);
}

} // namespace sim

// Plugs the simulated modem on the USB bus as the modem device itself: its modem function
// on interface 1 (served by the installed package's kyt_mdm), its diagnostic port on
// interface 2. Used by the dialer program's simulated modem module and by its tour.
#pragma once

#include "plat/ddk.h"
#include "plat/devinst.h"
#include "sim/simulated_modem.h"
#include "sim/usb_modem_face.h"

#include <memory>
#include <utility>
#include <vector>

inline std::shared_ptr<plat::devinst::UsbDevice>
PlugSimulatedModem(sim::SimulatedModem& modem, std::shared_ptr<sim::UsbModemFace>& face) {
    face = std::make_shared<sim::UsbModemFace>(&modem);
    auto bound = face;
    std::vector<plat::devinst::UsbInterfaceFunction> fns;
    fns.push_back(
        {1, face, [bound](std::shared_ptr<plat::ddk::DeviceNode> n) { bound->SetNode(n); }});
    fns.push_back({2, std::make_shared<sim::UsbModemFace>(), nullptr});
    return plat::devinst::PlugUsbDevice(0x4C3E, 0x070A, "QLM0001", std::move(fns));
}

// Private requests of the USB modem's serial port. The modem's driver answers them, and the
// platform's tty ports and the simulated modem's in-process port answer the modem variant's
// request as well, so the codes are defined here, below all of them.
#pragma once

namespace plat {

// Completes when the modem is gone, bit 0 of the 4-byte output set; no input. Device type
// 0x22, buffered, any access; function 0x800 in the modem variant, 0x801 in the port variant.
// On a tty: completes when the line hangs up.
constexpr unsigned long kIoctlModemRemoval = 0x222000;
constexpr unsigned long kIoctlPortRemoval = 0x222004;

} // namespace plat

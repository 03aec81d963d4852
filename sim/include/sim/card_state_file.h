// The simulated card's state kept in a file between runs, as a real card keeps it while
// unpowered: PIN on or off with its codes and the tries left, the message store and the
// phone book. The file is written whole (temporary file beside it, flushed, renamed over).
#pragma once

#include "sim/simulated_modem.h"

#include <string>

namespace sim {

// Reads the file into s (only the kept fields change). False with a reason in error when
// the file cannot be read or is damaged; s is then unchanged. A missing file is not an
// error: s stays as it is and the result is true.
bool LoadCardState(const std::string& path, ModemScenario& s, std::string* error = nullptr);
// Writes the kept fields of s; false when the file could not be written whole.
bool SaveCardState(const std::string& path, const ModemScenario& s);

// Loads the file into the modem and saves the card on every change. A damaged file (or a
// link) is set aside as "<path>.bad" (or "<path>.bad.<n>", the first name free: an earlier
// one is kept) and the card starts empty (PIN as the modem is); the
// returned text, empty otherwise, tells the user so.
std::string KeepCardState(SimulatedModem& modem, const std::string& path);

} // namespace sim

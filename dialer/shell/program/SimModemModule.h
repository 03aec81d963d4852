// The simulated modem as a module of its own: the dialer program loads it from its own
// folder at start, only when KEVLON_SIMULATED_MODEM asks for it, so that the program itself
// holds no simulated hardware. The module takes the platform from the program (its calls
// bind to the program's copy), so the modem it plugs sits on the program's own USB bus.
#pragma once

// The module's file, in the program's folder.
inline constexpr const char* kSimModemModuleFile = "libkevlon_simmodem.so";

// Plugs the simulated modem on the USB bus as the setting asks ("quick": an empty card,
// ready at once, kept nowhere; anything else: the interactive card, kept in the machine
// root) with a dial-up peer, and lets SIGUSR1 pull it out and SIGUSR2 plug it back in.
// kSimArrivalDuringCardReadSignal makes the next read of the card's phone book take a few
// seconds, with a message arriving while it runs.
// Returns the session for the detach, nullptr when the modem could not be made.
using SimModemAttachFn = void* (*)(const char* pszSetting);
inline constexpr const char* kSimModemAttachSymbol = "KevlonSimModemAttach";
// The signal is SIGRTMIN plus this.
inline constexpr int kSimArrivalDuringCardReadSignal = 1;

// Ends what the attach started: the plug watcher stops, every device leaves the bus and the
// modem goes.
using SimModemDetachFn = void (*)(void* pSession);
inline constexpr const char* kSimModemDetachSymbol = "KevlonSimModemDetach";

// What the user must be told of the session's card (a damaged kept state set aside), or an
// empty text; the text lives as long as the session.
using SimModemNoteFn = const char* (*)(void* pSession);
inline constexpr const char* kSimModemNoteSymbol = "KevlonSimModemNote";

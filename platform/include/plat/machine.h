// The machine root: the one folder that holds all persistent state of the stand-in
// (registry hive, the user's application-data folder, system folder, dial-up phone book,
// serial-port map, machine settings). Named by the environment variable KEVLON_MACHINE_ROOT;
// default "$XDG_DATA_HOME/kevlon-machine" (or ~/.local/share/kevlon-machine); never a
// shared folder. The root is the user's alone: made 0700, its folders 0700 and its files 0600,
// by explicit modes (the process's umask stays the user's, for the programs it starts).
#pragma once

#include <string>
#include <sys/types.h>

namespace plat {

// Makes or checks the machine root: false with *why told when it cannot be used (no HOME or
// XDG_DATA_HOME, not a folder, another user's, or open to others' writing and holding an
// entry of another user or a link the user did not make: each is named, nothing is
// changed). A root of the user's that others may reach and that holds nothing of theirs is
// made the user's alone once, which is told on stderr.
bool CheckMachineRoot(std::string* why = nullptr);
// Absolute path of the machine root (created on first use). A root that cannot be used is
// told on stderr and the process ends (exit code 1).
std::string MachineRoot();
// Points the process at another machine root and drops every cached state tied to the
// old one (open registry hive, key handles stay invalid). An empty path goes back to the
// default. Used by tests.
void SetMachineRoot(const std::string& path);
// Registers a hook run whenever the machine root changes, so that a subsystem can drop
// what it cached. Returns an id.
int OnMachineRootChanged(void (*hook)());

// Linux path of a folder under the machine root, created when missing ("appdata",
// "system32", ...).
std::string MachinePath(const std::string& relative);

// True when hostPath (made normal) lies below the machine root.
bool InMachineRoot(const std::string& hostPath);
// The mode the program gives a file or folder it makes at hostPath: the user's alone inside
// the machine root (0600, 0700), else 0666 and 0777 (less the user's umask).
mode_t OwnFileMode(const std::string& hostPath);
mode_t OwnFolderMode(const std::string& hostPath);
// Creates the folder hostPath and its missing parents, each with OwnFolderMode; true when it
// is a folder afterwards. Inside the machine root no link is followed: a link on the way
// fails it.
bool MakeFolders(const std::string& hostPath);

// Opens the folder hostFolder (O_DIRECTORY, close-on-exec). Inside the machine root it is
// reached from the root down, one folder at a time, never through a link, and with make
// the missing folders are made 0700 on the way. Elsewhere it is opened as named (made with
// OwnFolderMode when make). -1 with errno set (a link on the way: ELOOP or ENOTDIR).
int OpenOwnFolder(const std::string& hostFolder, bool make = false);
// Opens hostPath as ::open does, with O_NOFOLLOW and O_CLOEXEC added, through the folder
// OpenOwnFolder opens (not made): no link at the file or, inside the root, at a folder
// above it is followed.
int OpenOwnFile(const std::string& hostPath, int flags, mode_t mode = 0600);

// A value of the machine settings file "<root>/machine.ini" (lines "key=value"; keys
// without case; "#" and ";" start comments; [sections] are ignored), or def.
// The file is read once and kept: a process sees a changed file after a new machine root,
// WriteMachineSettings or ReloadMachineSettings.
std::string MachineSetting(const std::string& key, const std::string& def = std::string());

// Replaces the machine settings file with text and makes every process-wide reader of the
// settings (the ANSI code page among them) read it again. False when it cannot be written.
[[nodiscard]] bool WriteMachineSettings(const std::string& text);
void ReloadMachineSettings();
// Moves on whenever the settings must be read again; callers that keep a value derived from
// the settings compare it with the generation they read it under.
unsigned MachineSettingsGeneration();

} // namespace plat

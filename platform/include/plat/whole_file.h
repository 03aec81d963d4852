// Files written whole: a kill or a full disk leaves the old file or the new one, never a
// torn one.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace plat {

// Replaces the file at hostPath (a Linux path) with bytes. They go to a fresh file beside it,
// created exclusively, are flushed to disk and renamed over the old file. A link there is
// replaced, not followed. The new file keeps the permission bits of the old one when that is a
// regular file of the user's own, else it gets mode. False with errno set when any step failed;
// the old file is then as it was and the temporary file is gone.
[[nodiscard]] bool WriteWholeFile(const std::string& hostPath, std::string_view bytes,
                                  mode_t mode = 0600);

// 0666 less the process's umask: the mode of a file the user writes for others to use (an
// export), as any program of the user's would make it.
mode_t UmaskedFileMode();

// Appends bytes to the file at hostPath, creating it 0600; a link there is not followed (the
// append fails). False with errno set when it failed.
[[nodiscard]] bool AppendToFile(const std::string& hostPath, std::string_view bytes);

// Makes an empty file 0600 at hostPath when nothing is there (not even a link), so that a
// database opened on it afterwards is the user's alone whatever the umask. False with errno
// set when it could not be made; true when something was there already.
[[nodiscard]] bool CreateOwnFileIfMissing(const std::string& hostPath);

// Writes all of bytes to fd, going on after short writes and interruptions; false with
// errno set when a write failed.
[[nodiscard]] bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace plat

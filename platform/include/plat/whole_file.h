// Files written whole: a kill or a full disk leaves the old file or the new one, never a
// torn one.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace plat {

// Replaces the file at hostPath (a Linux path) with bytes. They go to a fresh file beside it,
// created exclusively, are flushed to disk and renamed over the old file. The new file keeps
// the old one's permission bits, else it gets mode. False with errno set when any step failed;
// the old file is then as it was and the temporary file is gone.
[[nodiscard]] bool WriteWholeFile(const std::string& hostPath, std::string_view bytes,
                                  mode_t mode = 0600);

// Writes all of bytes to fd, going on after short writes and interruptions; false with
// errno set when a write failed.
[[nodiscard]] bool WriteAllBytes(int fd, std::string_view bytes);

} // namespace plat

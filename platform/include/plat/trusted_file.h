// Files the program runs or loads because the environment names them: only one that no one
// but the user (or the system) could have put or changed there is taken.
#pragma once

#include <string>

namespace plat {

// True when hostPath is a regular file, not a link, of the user's or the system's (root),
// that neither group nor others may write, in a folder of the user's or the system's that
// neither group nor others may write. Else false with *why saying what is wrong.
bool TrustedFile(const std::string& hostPath, std::string* why = nullptr);

} // namespace plat

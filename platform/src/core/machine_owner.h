// How the machine-root check learns who owns an entry: the file's owner, unless a test puts
// another user's hand in (a second user needs root to make).
#pragma once

#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace plat {

using OwnerLookup = std::function<uid_t(const std::string& path, const struct stat& st)>;

// Replaces the lookup (empty: the file's own owner); returns the one it replaces.
OwnerLookup SetOwnerLookupForTests(OwnerLookup lookup);

} // namespace plat

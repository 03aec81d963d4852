// The platform's constants that a script may use without including their headers.
#pragma once

#include <map>
#include <string>

namespace kevrc {

const std::map<std::string, long long>& Builtins();
// Platform headers a script may include; their constants are built in.
bool IsPlatformHeader(const std::string& name);

} // namespace kevrc

// Headers that most files of the dialer's libraries include, compiled once for all of them (see
// kev_precompile). One added here must be safe to include first in any of their files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plat/classlib.h"
#include "plat/win.h"

// Standard headers that most files of the platform's core, driver model and device
// installation include, compiled once for the three (see kev_precompile). One added here must
// be safe to include first in any of their files.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

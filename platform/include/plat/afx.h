// The class library, non-window part: strings, collections, objects and archives, files,
// time, synchronisation and exceptions.
#pragma once

#include "plat/afx/cstring.h"

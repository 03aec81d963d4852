// The class library, non-window part: strings, collections, objects and archives, files,
// time, synchronisation and exceptions.
#pragma once

#include "plat/errors.h"
#include "plat/afx/archive.h"
#include "plat/afx/coll.h"
#include "plat/afx/cstring.h"
#include "plat/afx/except.h"
#include "plat/afx/file.h"
#include "plat/afx/object.h"
#include "plat/afx/sync.h"
#include "plat/afx/time.h"

// Text literals of the 8-bit build.
#ifndef _T
#define _T(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif

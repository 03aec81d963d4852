// The class library, non-window part: strings, collections, objects and archives, files,
// time, synchronisation and exceptions.
#pragma once

#include "plat/classlib/archive.h"
#include "plat/classlib/coll.h"
#include "plat/classlib/cstring.h"
#include "plat/classlib/except.h"
#include "plat/classlib/file.h"
#include "plat/classlib/object.h"
#include "plat/classlib/sync.h"
#include "plat/classlib/time.h"
#include "plat/errors.h"

// Text literals of the 8-bit build.
#ifndef _T
#define _T(x) x
#endif
#ifndef TEXT
#define TEXT(x) x
#endif

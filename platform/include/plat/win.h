// Everything of the platform stand-in except the window layer: the one header the
// system's non-window code includes.
#pragma once

#include "plat/clock.h"
#include "plat/comm_types.h"
#include "plat/errors.h"
#include "plat/files.h"
#include "plat/handles.h"
#include "plat/kernel.h"
#include "plat/machine.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/text.h"
#include "plat/win_types.h"

#if __has_include("plat/registry.h")
#include "plat/registry.h"
#endif
#if __has_include("plat/classlib.h")
#include "plat/classlib.h"
#endif

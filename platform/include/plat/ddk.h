// The user-space driver model: kernel routines for driver images (plat/ddk/api.h) and the
// host side that loads drivers, runs the plug-and-play and power managers and the USB bus
// (plat/ddk/host.h).
#pragma once

#include "plat/ddk/api.h"
#include "plat/ddk/host.h"
#include "plat/ddk/serial.h"
#include "plat/ddk/types.h"
#include "plat/ddk/usb.h"

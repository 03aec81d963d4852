// The window part of the class library and the window layer it stands on: the one header
// the system's window code includes (with plat/win.h for the rest of the platform).
#pragma once

#include "plat/classlib.h"
#include "plat/msgbox.h"
#include "plat/ui/app_class.h"
#include "plat/ui/control_classes.h"
#include "plat/ui/controls.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/device_change.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/gdi.h"
#include "plat/ui/gdi_classes.h"
#include "plat/ui/imagelist.h"
#include "plat/ui/list_tab_classes.h"
#include "plat/ui/menus.h"
#include "plat/ui/messages.h"
#include "plat/ui/point_rect.h"
#include "plat/ui/resources.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

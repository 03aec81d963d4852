// The window part of the class library and the window layer it stands on: the one header
// the system's window code includes (with plat/win.h for the rest of the platform).
#pragma once

#include "plat/afx.h"
#include "plat/msgbox.h"
#include "plat/ui/afx_types.h"
#include "plat/ui/afxapp.h"
#include "plat/ui/afxctrls.h"
#include "plat/ui/afxcmn.h"
#include "plat/ui/afxgdi.h"
#include "plat/ui/controls.h"
#include "plat/ui/cwnd.h"
#include "plat/ui/dbt.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/gdi.h"
#include "plat/ui/imagelist.h"
#include "plat/ui/menus.h"
#include "plat/ui/messages.h"
#include "plat/ui/resources.h"
#include "plat/ui/shell.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

// Class-library wrappers of the tree view, progress bar, tooltip and date-time picker.
#pragma once

#include "plat/ui/commctrl.h"
#include "plat/ui/cwnd.h"

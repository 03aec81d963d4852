// Tree view, progress bar, tooltip and date-time picker: messages, styles, records.
#pragma once

#include "plat/ui/window.h"

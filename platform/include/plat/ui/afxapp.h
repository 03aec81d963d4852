// The application object: CWinApp.
#pragma once

#include "plat/ui/cwnd.h"

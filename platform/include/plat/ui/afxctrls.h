// Class-library wrappers of the basic controls: CButton, CBitmapButton, CEdit, CStatic,
// CComboBox.
#pragma once

#include "plat/ui/controls.h"
#include "plat/ui/cwnd.h"

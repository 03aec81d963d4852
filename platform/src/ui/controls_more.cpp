// Tree view, progress bar, tooltip and date-time picker.
#include "controls_internal.h"

#include "plat/ui/commctrl_more.h"

namespace plat::ui {

void RegisterMoreControls() {}

} // namespace plat::ui

// Tree view, progress bar, tooltip and date-time picker.
#include "controls_internal.h"

#include "plat/ui/commctrl_more.h"

namespace plat::ui {

void RegisterTreeView();
void RegisterMiscControls();

void RegisterMoreControls() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterTreeView();
    RegisterMiscControls();
}

} // namespace plat::ui

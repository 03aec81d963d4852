// Tree view, progress bar, tooltip and date-time picker.
#include "controls_internal.h"

#include "plat/ui/list_tab_classes.h"
#include "plat/ui/tree_progress_tooltip.h"

// Run-time class of the tree control (classes over it name theirs after it).
IMPLEMENT_DYNAMIC(CTreeCtrl, CObject)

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

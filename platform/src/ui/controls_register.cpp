// Registration of the common control classes, in two groups that the basic controls
// register after their own classes.
#include "platform/src/ui/controls_internal.h"

#include "plat/ui/listview_tab.h"
#include "plat/ui/tree_progress_tooltip.h"

namespace plat::ui {

void RegisterCommonControls() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterListView();
    RegisterTabControl();
}

void RegisterMoreControls() {
    static bool done = false;
    if (done) return;
    done = true;
    RegisterTreeView();
    RegisterMiscControls();
}

} // namespace plat::ui

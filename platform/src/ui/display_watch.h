// Watches the connection to the X display itself. Qt ends the process with exit() on the spot
// when it finds the connection broken (in its event loop, or through the display library's
// handler of a broken connection); the watch runs its handler first, on that thread.
#pragma once

namespace plat::ui {

// Installs the watch once the application exists; does nothing without an X display (the
// offscreen platform of the tests). onBroken does not return.
void WatchDisplayConnection(void (*onBroken)());

} // namespace plat::ui

// Skin images of the main window, its start-up and PIN dialogs.
#include "skin.h"
#include "skin_parts.h"

using namespace skin;

bool DrawShellSkin(const std::string& dir) {
    (void)dir;
    return true;
}

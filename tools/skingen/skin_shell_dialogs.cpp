// Skin images of the settings, version and service dialogs, the contact tree and the dial pad.
#include "skin.h"
#include "skin_parts.h"

using namespace skin;

bool DrawShellDialogSkin(const std::string& dir) {
    (void)dir;
    return true;
}

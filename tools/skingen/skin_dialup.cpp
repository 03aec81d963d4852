// Skin images of the dial-up windows.
#include "skin.h"
#include "skin_parts.h"

using namespace skin;

bool DrawDialupSkin(const std::string& dir) {
    (void)dir;
    return true;
}

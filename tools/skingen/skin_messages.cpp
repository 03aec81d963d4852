// Skin images of the short-message windows.
#include "skin.h"
#include "skin_parts.h"

using namespace skin;

bool DrawMessageSkin(const std::string& dir) {
    (void)dir;
    return true;
}

// Skin images of the address book and contact dialogs.
#include "skin.h"
#include "skin_parts.h"

using namespace skin;

bool DrawContactSkin(const std::string& dir) {
    (void)dir;
    return true;
}

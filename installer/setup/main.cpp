// The medium's setup program: installs the modem's driver packages, which lie in
// "Driver" beside the folder of this program ("Installation\Driver\Win2k\64bit").
#include "installer/include/Corvet64.h"

#include "plat/files.h"

#include <string>

int main() {
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder = self;
    for (int up = 0; up < 2; ++up) {
        auto cut = folder.find_last_of('\\');
        folder = cut == std::string::npos ? std::string() : folder.substr(0, cut);
    }
    UXP_bSetModelInformation(0);
    return UXP_Install((folder + "\\Driver").c_str()) ? 0 : 1;
}

// The uninstaller: no window, no arguments. Removes the dialer's dial-up entry and the
// modem's drivers, and ends with 0 whatever happened.
#include "installer/include/Corvet64.h"

#include "plat/ras.h"

int main() {
    RasDeleteEntryA(nullptr, "QLM-8620");
    UXP_bSetModelInformation(0);
    UXP_Uninstall(TRUE);
    return 0;
}

// The dialer program: the application object runs the main window.
#include "ZendalApp.h"

CZendalApp g_App;

int main(int argc, char** argv) {
    return plat::RunApplication(argc, argv);
}

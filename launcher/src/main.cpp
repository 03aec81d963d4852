// The CD launcher program.
#include "launcher/src/LauncherDlg.h"

CKIRO_Dore_QLM8620App theApp;

int main(int argc, char** argv) {
    return plat::RunApplication(argc, argv);
}

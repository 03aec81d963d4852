// A window disabled by the modal dialog it owns takes no activation: when the desktop
// activates it (a click on it, a window manager's focus), the dialog is activated instead and
// its edit keeps the keyboard.
#include "kev/script_module.h"
#include "plat/machine.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace {

const char* kScript = R"(
1 DIALOGEX 10, 10, 120, 60
STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
CAPTION "Code"
BEGIN
    EDITTEXT        3,10,10,60,13
    PUSHBUTTON      "Close",2,20,30,50,14
END
)";

TEST(DisabledOwner, ActivationGoesToItsModalDialog) {
    plat::EnsureUiApplication();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "KevDisabledOwner";
    RegisterClassA(&wc);
    HMODULE module = kev::LoadScriptModule(plat::MachineRoot(), "m", kScript);
    ASSERT_NE(module, nullptr);
    HWND owner = CreateWindowExA(0, "KevDisabledOwner", "owner", WS_POPUP | WS_CAPTION, 20, 20, 200,
                                 160, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(owner, SW_SHOW);
    HWND dlg = plat::CreateDialogFromTemplate(module, MAKEINTRESOURCE(1), owner, true);
    ASSERT_NE(dlg, nullptr);
    HWND edit = GetDlgItem(dlg, 3);
    HWND activeBefore = nullptr, active = nullptr, focus = nullptr;
    bool ownerEnabled = true;
    QTimer::singleShot(0, [&] {
        activeBefore = GetActiveWindow();
        ownerEnabled = IsWindowEnabled(owner) != FALSE;
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(plat::WidgetOf(owner), &activate);
        active = GetActiveWindow();
        focus = GetFocus();
        EndDialog(dlg, IDCANCEL);
    });
    plat::RunModalLoop(dlg, owner, nullptr);
    EXPECT_FALSE(ownerEnabled);
    EXPECT_EQ(activeBefore, dlg);
    EXPECT_EQ(active, dlg);
    EXPECT_EQ(focus, edit);
    DestroyWindow(owner);
    FreeLibrary(module);
}

} // namespace

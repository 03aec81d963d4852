// The real message box: a modal QMessageBox on the user-interface thread, with the text
// converted from the ANSI code page and the buttons, icon and default button of the MB_*
// type. The owner is disabled while it shows, as on the platform. Each box has a window of
// the dialog class with its caption, so that the program finds it as it finds its other
// dialogs (EnumWindows, FindWindow) and closes it with WM_CLOSE.
#include "platform/src/ui/window_face.h"
#include "platform/src/ui/window_order.h"
#include "platform/src/ui/wm_internal.h"

#if __has_include("plat/msgbox.h")
#include "plat/msgbox.h"
#include "plat/whole_file.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>

#include <cstdlib>
#include <string>

namespace plat::ui {

namespace {

// KEVLON_BOX_LOG=<file>: every box shown is added to the file as one line (its caption, a
// tab, its text with its line breaks as "\n"), so that a watcher outside reads what the
// program shows (off unless set). Written as the program's other files: 0600, no link followed.
void LogBox(const plat::MessageBoxCall& call) {
    const char* path = std::getenv("KEVLON_BOX_LOG");
    if (!path || !*path) return;
    std::string line = call.caption + "\t";
    for (char c : call.text) {
        if (c == '\n')
            line += "\\n";
        else if (c != '\r')
            line += c;
    }
    line += '\n';
    (void)plat::AppendToFile(path, line); // 0600, never through a link; a lost line stops nothing
}

// The window of a box: WM_CLOSE (or Cancel) closes the box as its close button does.
INT_PTR CALLBACK BoxWindowProc(HWND h, UINT m, WPARAM w, LPARAM) {
    if (m == WM_CLOSE || (m == WM_COMMAND && LOWORD(w) == IDCANCEL)) {
        auto* box = reinterpret_cast<QMessageBox*>(GetWindowLongPtrA(h, DWLP_USER));
        if (box && box->isVisible()) box->done(-1);
        return TRUE;
    }
    return FALSE;
}

int ShowBox(const plat::MessageBoxCall& call) {
    LogBox(call);
    UINT type = call.type;
    QMessageBox box;
    box.setWindowTitle(ToQ(call.caption));
    // Texts come from outside too (a sender's number, a registry value): never markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQ(call.text));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONASTERISK:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    struct B {
        QMessageBox::StandardButton qt;
        int id;
    };
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_ABORTRETRYIGNORE:
        buttons = {{QMessageBox::Abort, IDABORT},
                   {QMessageBox::Retry, IDRETRY},
                   {QMessageBox::Ignore, IDIGNORE}};
        break;
    case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
    case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
    case MB_CANCELTRYCONTINUE:
        buttons = {{QMessageBox::Cancel, IDCANCEL},
                   {QMessageBox::Retry, IDTRYAGAIN},
                   {QMessageBox::Ignore, IDCONTINUE}};
        break;
    default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    QMessageBox::StandardButtons set;
    for (auto& b : buttons)
        set |= b.qt;
    box.setStandardButtons(set);
    size_t def = ((type & MB_DEFMASK) >> 8);
    if (def < buttons.size()) box.setDefaultButton(buttons[def].qt);
    // Esc answers Cancel when there is one, else the only button (MB_OK).
    for (auto& b : buttons)
        if (b.id == IDCANCEL) box.setEscapeButton(b.qt);
    if (buttons.size() == 1) box.setEscapeButton(buttons[0].qt);
    // Room for the whole title in the desktop's frame, however short the text.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(CaptionRoom(box.windowTitle()), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Minimum),
                      grid->rowCount(), 0, 1, grid->columnCount());
    // Owned by the innermost modal window of the owner's chain: it disables that one.
    HWND owner = call.owner && IsWindow(call.owner) ? GetAncestor(call.owner, GA_ROOT) : nullptr;
    owner = ModalOwnerFor(owner);
    bool disabledOwner = false;
    if (owner && IsWindowEnabled(owner)) {
        EnableWindow(owner, FALSE);
        disabledOwner = true;
    }
    box.setWindowModality(Qt::ApplicationModal);
    HWND handle = CreateWindowExA(0, "#32770", call.caption.c_str(), WS_POPUP | WS_CAPTION, 0, 0, 0,
                                  0, owner, nullptr, nullptr, nullptr);
    if (handle) {
        SetWindowLongPtrA(handle, DWLP_USER, reinterpret_cast<LONG_PTR>(&box));
        SetWindowLongPtrA(handle, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(&BoxWindowProc));
    }
    if (handle) NoteModalBox(handle, &box, (type & MB_TOPMOST) != 0, true);
    int r = box.exec();
    if (handle) NoteModalBox(handle, &box, false, false);
    if (handle && IsWindow(handle)) {
        SetWindowLongPtrA(handle, DWLP_USER, 0);
        DestroyWindow(handle);
    }
    if (disabledOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    for (auto& b : buttons)
        if (b.qt == r) return b.id;
    // closed by the desktop: Cancel when the box has it, else its default
    for (auto& b : buttons)
        if (b.id == IDCANCEL) return IDCANCEL;
    return buttons.size() == 1 ? buttons[0].id : plat::MessageBoxDefaultButton(type);
}

} // namespace

void InstallMessageBoxPresenter() {
    static bool done = false;
    if (done) return;
    done = true;
    plat::SetMessageBoxPresenter([](const plat::MessageBoxCall& call) -> int {
        if (plat::IsUiThread()) return ShowBox(call);
        auto ui = UiQueue();
        if (!ui) return plat::MessageBoxDefaultButton(call.type);
        return static_cast<int>(
            RunOnQueue(ui, [call] { return static_cast<LRESULT>(ShowBox(call)); }));
    });
}

} // namespace plat::ui

#else
namespace plat::ui {
void InstallMessageBoxPresenter() {}
} // namespace plat::ui
#endif

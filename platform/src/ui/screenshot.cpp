// Pictures of dialog templates: opened modeless and off the desktop, driven, grabbed.
#include "plat/ui/screenshot.h"

#include "plat/errors.h"
#include "plat/ui/dialogs.h"
#include "plat/ui/resources.h"
#include "plat/ui/ui_app.h"
#include "plat/ui/window.h"

#include <QWidget>

#include <cstdint>
#include <cstring>
#include <filesystem>

namespace plat {

namespace {

// Opens a dialog template modeless, lets the caller's callback work on it, and writes what it then
// shows to a PNG file. The style read from the template decides the layout: a child template goes
// into a host window, which is then the one hidden, shown and destroyed, while other templates
// stand alone. It works only on the UI thread, and the window must be kept off the desktop before
// it is first shown.
constexpr DWORD kErrorWriteFault = 29;

// The window style the template asks for (first field of the compiled template).
bool TemplateStyle(HMODULE module, LPCSTR name, DWORD* style) {
    HRSRC res = module ? FindResourceA(module, name, RT_DIALOG) : nullptr;
    // The size check keeps the four-byte copy inside the resource.
    if (!res || SizeofResource(module, res) < sizeof(DWORD)) return false;
    const void* data = LockResource(LoadResource(module, res));
    if (!data) return false;
    std::uint8_t b[4];
    // Copied bytewise, so the data needs no alignment: 00 00 C8 80 gives 0x80C80000 on a host of
    // either byte order.
    std::memcpy(b, data, 4);
    *style = static_cast<DWORD>(b[0]) | static_cast<DWORD>(b[1]) << 8 |
             static_cast<DWORD>(b[2]) << 16 | static_cast<DWORD>(b[3]) << 24;
    return true;
}

// Keeps a top-level window off the desktop; it still paints and can be grabbed.
void KeepOffDesktop(HWND top) {
    if (QWidget* w = WidgetOf(top)) w->setAttribute(Qt::WA_DontShowOnScreen, true);
}

// Restores the former resource handle on every return path; a copy would restore it twice, so
// copying is deleted.
class ResourceHandleScope {
public:
    explicit ResourceHandleScope(HINSTANCE module) : old_(AfxGetResourceHandle()) {
        AfxSetResourceHandle(module);
    }
    ~ResourceHandleScope() { AfxSetResourceHandle(old_); }
    ResourceHandleScope(const ResourceHandleScope&) = delete;
    ResourceHandleScope& operator=(const ResourceHandleScope&) = delete;

private:
    HINSTANCE old_;
};

} // namespace

bool ShotDialogTemplate(HMODULE module, int templateId, const std::function<void(HWND)>& drive,
                        const std::string& pngPath) {
    EnsureUiApplication();
    if (!IsUiThread()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    LPCSTR name = MAKEINTRESOURCE(templateId);
    DWORD style = 0;
    // MAKEINTRESOURCE keeps 16 bits, so without the range test 65537 would name template 1.
    if (templateId <= 0 || templateId > 0xFFFF || !TemplateStyle(module, name, &style)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return false;
    }
    ResourceHandleScope scope(module);

    // A page (child template) sits in a plain host window of its size.
    HWND host = nullptr;
    if (style & WS_CHILD) {
        host = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, module,
                               nullptr);
        if (!host) return false;
        KeepOffDesktop(host);
    }
    // Made without showing, so that it can be kept off the desktop first.
    HWND dlg = CreateDialogFromTemplate(module, name, host, true);
    if (!dlg) {
        // Read before DestroyWindow, which may change the last error.
        DWORD err = GetLastError();
        if (host) DestroyWindow(host);
        SetLastError(err ? err : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    HWND top = host ? host : dlg;
    if (host) {
        RECT r{};
        GetWindowRect(dlg, &r);
        SetWindowPos(dlg, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        SetWindowPos(host, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(dlg, SW_SHOW);
    } else {
        KeepOffDesktop(dlg);
    }
    ShowWindow(top, SW_SHOWNA);
    PumpPendingMessages();
    if (drive) drive(dlg);
    // Lets the effects of drive be painted before the grab.
    PumpPendingMessages();

    // The callback may have closed the dialog, which leaves nothing to grab.
    bool ok = IsWindow(dlg) != FALSE;
    DWORD err = ok ? 0 : ERROR_INVALID_WINDOW_HANDLE;
    if (ok) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::path(pngPath).parent_path();
        if (!dir.empty()) std::filesystem::create_directories(dir, ec);
        ok = GrabWindowToPng(dlg, pngPath);
        if (!ok) err = kErrorWriteFault;
    }
    // Destroying the host takes the dialog with it; the error is set last, after calls that could
    // overwrite it.
    if (IsWindow(top)) DestroyWindow(top);
    PumpPendingMessages();
    if (!ok) SetLastError(err);
    return ok;
}

} // namespace plat

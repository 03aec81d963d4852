// The language module's dialog templates as the platform lays them out with the dialog's
// font: every text of a static fits its rectangle, and what sits in a group frame stays
// below the frame's top line.
#include "res/resource.h"
#include "res/resource_contacts.h"
#include "res/resource_dialup.h"
#include "res/resource_messages.h"
#include "res/resource_shell.h"
#include "res/resource_shell_dialogs.h"

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

std::string ClassOf(HWND h) {
    char cls[64] = {};
    GetClassNameA(h, cls, sizeof cls);
    return cls;
}

std::string TextOf(HWND h) {
    char text[512] = {};
    GetWindowTextA(h, text, sizeof text);
    return text;
}

RECT RectIn(HWND dlg, HWND c) {
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// The height and width a text takes with the control's font, wrapped at the control's width
// where the control wraps.
SIZE TextBox(HWND c, const std::string& text, bool wraps) {
    RECT rc{};
    GetClientRect(c, &rc);
    HDC dc = GetDC(c);
    auto font = reinterpret_cast<HFONT>(SendMessageA(c, WM_GETFONT, 0, 0));
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT calc{0, 0, rc.right, rc.bottom};
    DrawTextA(dc, text.c_str(), -1, &calc,
              DT_CALCRECT | DT_NOPREFIX | (wraps ? DT_WORDBREAK : DT_SINGLELINE));
    if (old) SelectObject(dc, old);
    ReleaseDC(c, dc);
    return {calc.right - calc.left, calc.bottom - calc.top};
}

// The row of a group frame's top line, seen near its right end where no title is: the first
// row whose colour differs from the row above it; -1 when none.
int TopLine(HWND g) {
    const QImage img = plat::WidgetOf(g)->grab().toImage();
    const int x = img.width() - 6;
    for (int y = 1; x > 0 && y < img.height(); ++y)
        if (img.pixel(x, y) != img.pixel(x, 0)) return y;
    return -1;
}

class TemplateFit : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        plat::EnsureUiApplication();
        auto bin = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        lang_ = LoadLibraryA((bin / "LangEng.lng").c_str());
        ASSERT_NE(lang_, nullptr);
    }
    static void TearDownTestSuite() {
        FreeLibrary(lang_);
        lang_ = nullptr;
    }
    static inline HMODULE lang_ = nullptr;
};

TEST_P(TemplateFit, StaticTextsFitAndGroupFramesClearTheirContent) {
    // pages are child dialogs: they get a parent
    HWND host = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 600, 600, nullptr, nullptr,
                                nullptr, nullptr);
    HWND dlg = CreateDialogParamA(lang_, MAKEINTRESOURCE(GetParam()), host, Quiet, 0);
    ASSERT_NE(dlg, nullptr);
    std::vector<HWND> groups, others;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        const std::string cls = ClassOf(c), text = TextOf(c);
        if (cls == "Button" && (style & BS_TYPEMASK) == BS_GROUPBOX) {
            groups.push_back(c);
            continue;
        }
        others.push_back(c);
        if (cls != "Static" || text.empty()) continue;
        const DWORD type = style & SS_TYPEMASK;
        if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_LEFTNOWORDWRAP)
            continue;
        RECT rc{};
        GetClientRect(c, &rc);
        // a line the text breaks itself fits whole, so no break falls mid-sentence
        for (std::size_t at = 0; text.find('\n') != std::string::npos && at <= text.size();) {
            std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string part = text.substr(at, end - at);
            EXPECT_LE(TextBox(c, part, false).cx, rc.right) << "'" << part << "' breaks";
            at = end + 1;
        }
        // one line that fits, or the wrapped lines within the height
        const SIZE line = TextBox(c, text, false);
        if (line.cx <= rc.right) continue;
        const SIZE need = TextBox(c, text, type != SS_LEFTNOWORDWRAP);
        EXPECT_TRUE(need.cy <= rc.bottom && need.cx <= rc.right)
            << "'" << text << "' (one line " << line.cx << ") needs " << need.cx << "x" << need.cy
            << " in " << rc.right << "x" << rc.bottom;
    }
    for (HWND g : groups) {
        const RECT gr = RectIn(dlg, g);
        const int line = TopLine(g);
        ASSERT_GE(line, 0) << "no frame line drawn for '" << TextOf(g) << "'";
        for (HWND c : others) {
            const RECT cr = RectIn(dlg, c);
            const bool inside = cr.left >= gr.left && cr.right <= gr.right && cr.top >= gr.top &&
                                cr.bottom <= gr.bottom;
            if (!inside) continue;
            EXPECT_GT(cr.top, gr.top + line)
                << "'" << TextOf(c) << "' lies on the frame line of '" << TextOf(g) << "'";
        }
    }
    DestroyWindow(dlg);
    DestroyWindow(host);
}

INSTANTIATE_TEST_SUITE_P(
    LanguageModule, TemplateFit,
    ::testing::Values(IDD_SETTING, IDD_TAB_WINDOW, IDD_TAB_NETWORK, IDD_TAB_INFO, IDD_TAB_PIN,
                      IDD_ADDRBOOK, IDD_ADDBUDDY, IDD_ADDGROUP, IDD_MANAGEGROUP, IDD_EDITBUDDY,
                      IDD_CONTACT_CONFIRM, IDD_PHONEBOOKSYNC, IDD_NETWORK_CON_SETTINGS,
                      IDD_INTERNET_LOG, IDD_INTERNET_DIAL, IDD_SENDMT, IDD_VIEWMSG, IDD_RECEIVEMO,
                      IDD_BOOKING, IDD_ZENDAL_ABOUT, IDD_PIN_CODE, IDD_PUK_CODE, IDD_ENABLE_PIN,
                      IDD_PIN_CHANGE, IDD_VERSION, IDD_SETTINGS),
    [](const ::testing::TestParamInfo<int>& info) { return "T" + std::to_string(info.param); });

} // namespace

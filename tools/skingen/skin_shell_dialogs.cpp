// Skin images of the settings, version and service dialogs, the contact tree and the dial pad.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

#include <algorithm>
#include <cstring>
#include <string>

using namespace skin;

namespace {

// Background of both settings dialogs: a 20-pixel title strip to drag by over a light
// grey body; drawn at 225x428 so that the taller dialog is covered too.
Canvas SettingBack() {
    Canvas c(225, 428, {216, 216, 216});
    c.Gradient({234, 236, 240}, {206, 208, 214});
    for (int y = 0; y < 20; ++y) {
        std::uint8_t v = static_cast<std::uint8_t>(92 - y * 2);
        c.Fill(0, y, 225, y + 1,
               {v, static_cast<std::uint8_t>(v + 22), static_cast<std::uint8_t>(v + 58)});
    }
    c.Fill(0, 20, 225, 21, {150, 160, 178});
    // left and top edges only: the right and bottom edges differ between the two sizes
    c.Fill(0, 0, 1, 428, kFrame);
    c.Fill(0, 0, 225, 1, kFrame);
    // a small emblem at the left of the strip and the window's name
    c.Fill(6, 6, 14, 14, {240, 200, 90});
    c.Fill(8, 8, 12, 12, {62, 84, 122});
    DrawTitle(c, 20, 7, "SETTINGS", {255, 255, 255});
    return c;
}

// The close button of the title strip: a cross on a tile, pressed darker.
Canvas CloseButton(bool pressed) {
    Rgb tile = pressed ? Rgb{150, 60, 60} : Rgb{200, 84, 84};
    Canvas c(13, 13, tile);
    c.Frame(0, 0, 13, 13, {250, 250, 250});
    for (int i = 3; i < 10; ++i) {
        c.Set(i, i, {255, 255, 255});
        c.Set(12 - i, i, {255, 255, 255});
        c.Set(i + 1, i, {255, 255, 255});
        c.Set(11 - i, i, {255, 255, 255});
    }
    return c;
}

// The version picture: a band with the product mark and name above the area of the name line and
// the OK button.
Canvas VersionBack() {
    Canvas c(210, 128, {0, 0, 0});
    c.Gradient({236, 240, 248}, {198, 208, 226});
    c.Fill(0, 0, 210, 30, {62, 84, 122});
    c.Fill(12, 8, 26, 22, {240, 200, 90});
    c.Fill(16, 12, 22, 18, {62, 84, 122});
    DrawTitle(c, 34, 12, "KIRO LINVERA DIALER", {236, 240, 248});
    c.Frame(0, 0, 210, 128, kFrame);
    return c;
}

// A push-button picture of the login window: a rounded tile with a light band, darker when
// pressed.
Canvas LoginButton(int w, int h, Rgb tile, bool pressed) {
    Rgb face = pressed ? Rgb{static_cast<std::uint8_t>(tile.r * 3 / 4),
                             static_cast<std::uint8_t>(tile.g * 3 / 4),
                             static_cast<std::uint8_t>(tile.b * 3 / 4)}
                       : tile;
    Canvas c(w, h, {216, 216, 216});
    c.Fill(2, 0, w - 2, h, face);
    c.Fill(0, 2, w, h - 2, face);
    c.Fill(6, h / 2 - 2, w - 6, h / 2 + 2, {245, 245, 245});
    return c;
}

// The login window's picture: a title band over a light body.
Canvas LoginBack() {
    Canvas c(190, 190, {0, 0, 0});
    c.Gradient({238, 240, 246}, {206, 212, 224});
    c.Fill(0, 0, 190, 22, {62, 84, 122});
    c.Fill(8, 6, 18, 16, {240, 200, 90});
    c.Frame(0, 0, 190, 190, kFrame);
    return c;
}

// A 3x5 pixel figure of a dial pad key ("1".."9", "*", "0", "#"), drawn at scale 2.
void PadGlyph(Canvas& c, char ch, int x0, int y0, Rgb ink) {
    static const char* const kRows[] = {"010110010010111", "111001111100111", "111001111001111",
                                        "101101111001001", "111100111001111", "111100111101111",
                                        "111001001001001", "111101111101111", "111101111001111",
                                        "000101010101000", "111101101101111", "101111101111101"};
    static const char kKeys[] = "123456789*0#";
    const char* k = std::strchr(kKeys, ch);
    if (!k) return;
    const char* rows = kRows[k - kKeys];
    for (int i = 0; i < 15; ++i)
        if (rows[i] == '1')
            c.Fill(x0 + (i % 3) * 2, y0 + (i / 3) * 2, x0 + (i % 3) * 2 + 2, y0 + (i / 3) * 2 + 2,
                   ink);
}

// A pad button: a tile with a frame and an optional figure, darker when pressed.
Canvas PadButton(int w, int h, Rgb tile, int state, char glyph) {
    auto shade = [&](std::uint8_t v) {
        return static_cast<std::uint8_t>(state == 1 ? v * 3 / 4
                                                    : (state == 2 ? std::min(255, v + 20) : v));
    };
    Canvas c(w, h, {shade(tile.r), shade(tile.g), shade(tile.b)});
    c.Frame(0, 0, w, h, {40, 48, 64});
    c.Fill(1, 1, w - 1, 3, {255, 255, 255});
    if (glyph) PadGlyph(c, glyph, (w - 6) / 2, (h - 10) / 2, {30, 30, 40});
    return c;
}

} // namespace

bool DrawShellDialogSkin(const std::string& dir) {
    bool ok = WriteBmp(dir + "/21273.bmp", SettingBack());
    ok &= WriteBmp(dir + "/21211.bmp", CloseButton(false));
    ok &= WriteBmp(dir + "/250.bmp", CloseButton(true));
    ok &= WriteBmp(dir + "/482.bmp", VersionBack());
    ok &= WriteBmp(dir + "/20000.bmp", LoginBack());
    ok &= WriteBmp(dir + "/252.bmp", LoginButton(11, 11, {200, 84, 84}, false));
    ok &= WriteBmp(dir + "/21258.bmp", LoginButton(11, 11, {200, 84, 84}, true));
    ok &= WriteBmp(dir + "/21242.bmp", LoginButton(67, 48, {90, 150, 210}, false));
    ok &= WriteBmp(dir + "/21243.bmp", LoginButton(67, 48, {90, 150, 210}, true));
    ok &= WriteBmp(dir + "/20006.bmp", LoginButton(67, 48, {70, 170, 110}, false));
    ok &= WriteBmp(dir + "/21241.bmp", LoginButton(67, 48, {70, 170, 110}, true));
    ok &= WriteBmp(dir + "/21206.bmp", LoginButton(60, 20, {130, 110, 190}, false));
    const char keys[] = "123456789*0#";
    for (int i = 0; i < 12; ++i)
        for (int st = 0; st < 3; ++st)
            ok &= WriteBmp(dir + "/" + std::to_string(372 + 3 * i + st) + ".bmp",
                           PadButton(35, 26, {214, 222, 236}, st, keys[i]));
    for (int st = 0; st < 3; ++st) {
        ok &= WriteBmp(dir + "/" + std::to_string(410 + st) + ".bmp",
                       PadButton(39, 22, {214, 90, 84}, st, 0));
        ok &= WriteBmp(dir + "/" + std::to_string(493 + st) + ".bmp",
                       PadButton(38, 22, {150, 170, 210}, st, 0));
        ok &= WriteBmp(dir + "/" + std::to_string(497 + st) + ".bmp",
                       PadButton(38, 30, {170, 200, 150}, st, 0));
        ok &= WriteBmp(dir + "/" + std::to_string(21270 + st) + ".bmp",
                       PadButton(39, 22, {220, 200, 120}, st, 0));
        ok &= WriteBmp(dir + "/" + std::to_string(21269 - st) + ".bmp",
                       PadButton(59, 22, {90, 180, 110}, st, 0));
    }
    ok &= WriteIco(dir + "/282.ico", ListIcon({62, 84, 122}, 3)); // root of the contact tree
    return ok;
}

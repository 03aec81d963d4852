// Skin images of the dial-up windows: the usage log and the dial settings.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

using namespace skin;

namespace {

// A light grey body (the colour the labels are painted on) under a title strip of
// stripeH pixels to drag by, with a small emblem at its left.
Canvas Back(int w, int h, int stripeH) {
    Canvas c(w, h, {216, 216, 216});
    for (int y = 0; y < stripeH; ++y) {
        std::uint8_t v = static_cast<std::uint8_t>(92 - y * 2);
        c.Fill(0, y, w, y + 1,
               {v, static_cast<std::uint8_t>(v + 22), static_cast<std::uint8_t>(v + 58)});
    }
    c.Fill(0, stripeH, w, stripeH + 1, {150, 160, 178});
    c.Fill(6, 5, 16, 15, {240, 200, 90});
    c.Fill(8, 7, 14, 13, {62, 84, 122});
    c.Frame(0, 0, w, h, kFrame);
    return c;
}

// The usage log: its name in the strip, beside the emblem.
Canvas InternetLogBack() {
    Canvas c = Back(584, 490, 24);
    DrawTitle(c, 24, 8, "INTERNET LOG", {255, 255, 255});
    return c;
}

} // namespace

bool DrawDialupSkin(const std::string& dir) {
    bool ok = WriteBmp(dir + "/510.bmp", InternetLogBack());
    ok = WriteBmp(dir + "/509.bmp", Back(260, 208, 20)) && ok;
    return ok;
}

// Skin images of the main window: its background, the six main buttons (normal, pressed,
// focused; the Internet button also in its connected look), the caption buttons and the
// notification-area icons.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

#include <cstring>
#include <map>

using namespace skin;

namespace {

// A 5x7 capital font for the labels painted into the skin.
const std::map<char, const char*>& Glyphs() {
    static const std::map<char, const char*> g = {
        {'A', "01110100011000111111100011000110001"}, {'B', "11110100011000111110100011000111110"},
        {'C', "01111100001000010000100001000001111"}, {'D', "11110100011000110001100011000111110"},
        {'E', "11111100001000011110100001000011111"}, {'G', "01111100001000010011100011000101111"},
        {'I', "01110001000010000100001000010001110"}, {'K', "10001100101010011000101001001010001"},
        {'L', "10000100001000010000100001000011111"}, {'N', "10001110011010110011100011000110001"},
        {'O', "01110100011000110001100011000101110"}, {'P', "11110100011000111110100001000010000"},
        {'R', "11110100011000111110101001001010001"}, {'S', "01111100001000001110000010000111110"},
        {'T', "11111001000010000100001000010000100"}, {'U', "10001100011000110001100011000101110"},
        {'V', "10001100011000110001100010101000100"}, {'W', "10001100011000110101101011101110001"},
        {'X', "10001100010101000100010101000110001"}, {'M', "10001110111010110101100011000110001"},
        {' ', "00000000000000000000000000000000000"},
    };
    return g;
}

void Label(Canvas& c, int x, int y, const char* text, Rgb ink) {
    for (const char* p = text; *p; ++p, x += 6) {
        auto it = Glyphs().find(*p);
        if (it == Glyphs().end()) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (it->second[row * 5 + col] == '1') c.Set(x + col, y + row, ink);
    }
}

int LabelWidth(const char* text) {
    return static_cast<int>(std::strlen(text)) * 6 - 1;
}

void Line(Canvas& c, int x0, int y0, int x1, int y1, Rgb col) {
    int dx = x1 > x0 ? x1 - x0 : x0 - x1, dy = y1 > y0 ? y1 - y0 : y0 - y1;
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx - dy;
    for (;;) {
        c.Set(x0, y0, col);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void Circle(Canvas& c, int cx, int cy, int r, Rgb col) {
    for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x) {
            int d = x * x + y * y;
            if (d <= r * r && d >= (r - 1) * (r - 1)) c.Set(cx + x, cy + y, col);
        }
}

// The glyph of main button i (0 Internet ... 5 sent box), centred at (cx, cy).
void ButtonGlyph(Canvas& c, int i, int cx, int cy, Rgb ink) {
    switch (i) {
    case 0: // globe
        Circle(c, cx, cy, 11, ink);
        Line(c, cx - 10, cy, cx + 10, cy, ink);
        Line(c, cx, cy - 10, cx, cy + 10, ink);
        for (int y = -10; y <= 10; ++y) {
            int w = 5 - (y * y) / 25;
            c.Set(cx - w, cy + y, ink);
            c.Set(cx + w, cy + y, ink);
        }
        break;
    case 1: // address book
        c.Frame(cx - 9, cy - 11, cx + 10, cy + 12, ink);
        c.Fill(cx - 9, cy - 11, cx - 6, cy + 12, ink);
        c.Fill(cx - 1, cy - 6, cx + 4, cy - 1, ink);
        c.Fill(cx - 3, cy + 1, cx + 6, cy + 6, ink);
        break;
    case 2: // gear
        Circle(c, cx, cy, 8, ink);
        Circle(c, cx, cy, 3, ink);
        c.Fill(cx - 2, cy - 11, cx + 3, cy - 7, ink);
        c.Fill(cx - 2, cy + 8, cx + 3, cy + 12, ink);
        c.Fill(cx - 11, cy - 2, cx - 7, cy + 3, ink);
        c.Fill(cx + 8, cy - 2, cx + 12, cy + 3, ink);
        break;
    case 3: // pencil over a line
        for (int k = 0; k < 4; ++k)
            Line(c, cx - 8 + k, cy + 8, cx + 8 + k, cy - 8, ink);
        Line(c, cx - 11, cy + 11, cx + 11, cy + 11, ink);
        break;
    case 4: // envelope with an arrow in
    case 5: // envelope with an arrow out
        c.Frame(cx - 11, cy - 5, cx + 12, cy + 11, ink);
        Line(c, cx - 11, cy - 5, cx, cy + 4, ink);
        Line(c, cx + 11, cy - 5, cx, cy + 4, ink);
        if (i == 4) {
            Line(c, cx, cy - 13, cx, cy - 7, ink);
            Line(c, cx - 3, cy - 10, cx, cy - 7, ink);
            Line(c, cx + 3, cy - 10, cx, cy - 7, ink);
        } else {
            Line(c, cx, cy - 13, cx, cy - 7, ink);
            Line(c, cx - 3, cy - 10, cx, cy - 13, ink);
            Line(c, cx + 3, cy - 10, cx, cy - 13, ink);
        }
        break;
    }
}

const char* const kButtonLabels[6] = {"INTERNET", "CONTACTS", "SETTINGS", "WRITE", "INBOX", "SENT"};

// One main button face: look 0 normal, 1 pressed, 2 focused; connected gives the
// Internet button's look while a data session is up.
Canvas MainButton(int i, int look, bool connected) {
    Canvas c(68, 60, {0, 0, 0});
    Rgb top = connected ? Rgb{60, 150, 96} : Rgb{74, 104, 150};
    Rgb bottom = connected ? Rgb{34, 100, 60} : Rgb{40, 60, 96};
    if (look == 1) std::swap(top, bottom);
    c.Gradient(top, bottom);
    c.Frame(0, 0, 68, 60, {20, 28, 44});
    c.Frame(1, 1, 67, 59, look == 2 ? Rgb{250, 210, 90} : Rgb{120, 150, 196});
    int shift = look == 1 ? 1 : 0;
    Rgb ink{240, 244, 250};
    ButtonGlyph(c, i, 34 + shift, 24 + shift, ink);
    const char* label = connected ? "STOP" : kButtonLabels[i];
    Label(c, 34 - LabelWidth(label) / 2 + shift, 45 + shift, label, ink);
    return c;
}

// The main window's background: a title band with the program's name, the display panel
// (signal, clock and status lines in white) and the button area.
Canvas MainSkin() {
    Canvas c(220, 314, {0, 0, 0});
    c.Gradient({36, 48, 72}, {18, 24, 38});
    c.Fill(0, 0, 220, 27, {52, 74, 112});
    c.Fill(0, 26, 220, 27, {90, 120, 170});
    Label(c, 8, 10, "KIRO LINVERA", {236, 240, 248});
    // Display panel.
    c.Fill(2, 30, 218, 94, {10, 16, 28});
    c.Frame(2, 30, 218, 94, {80, 104, 140});
    // Button well.
    c.Frame(2, 98, 218, 229, {54, 70, 100});
    // Profile strip.
    c.Fill(2, 252, 218, 253, {54, 70, 100});
    c.Frame(0, 0, 220, 314, {12, 16, 26});
    return c;
}

// A caption button of 13x13: kind 0 help, 1 minimise.
Canvas CaptionButton(int kind, bool pressed) {
    Canvas c(13, 13, pressed ? Rgb{30, 44, 70} : Rgb{70, 96, 140});
    c.Frame(0, 0, 13, 13, {180, 196, 220});
    Rgb ink{240, 244, 250};
    int s = pressed ? 1 : 0;
    if (kind == 1) c.Fill(3 + s, 8 + s, 10 + s, 10 + s, ink);
    if (kind == 0) {
        c.Fill(4 + s, 3 + s, 9 + s, 4 + s, ink);
        c.Fill(8 + s, 4 + s, 9 + s, 6 + s, ink);
        c.Fill(6 + s, 6 + s, 8 + s, 7 + s, ink);
        c.Fill(6 + s, 9 + s, 8 + s, 10 + s, ink);
    }
    return c;
}

// Tray icons: the program's mark, its new-message phase and the four connection frames.
Canvas TrayIcon(Rgb tile, int frame) {
    Canvas c(16, 16, kClear);
    c.Fill(1, 2, 15, 14, tile);
    c.Fill(2, 1, 14, 15, tile);
    Rgb w{255, 255, 255};
    // A small antenna with waves.
    c.Fill(7, 5, 9, 13, w);
    c.Fill(6, 12, 10, 13, w);
    if (frame < 0) {
        Circle(c, 8, 5, 2, w);
        Circle(c, 8, 5, 4, w);
    } else {
        for (int k = 0; k <= frame; ++k)
            Circle(c, 8, 5, 2 + k * 2, w);
    }
    return c;
}

} // namespace

bool DrawShellSkin(const std::string& dir) {
    auto bmp = [&](int id, const Canvas& c) {
        return WriteBmp(dir + "/" + std::to_string(id) + ".bmp", c);
    };
    auto ico = [&](int id, const Canvas& c) {
        return WriteIco(dir + "/" + std::to_string(id) + ".ico", c);
    };
    bool ok = bmp(348, MainSkin());
    for (int i = 0; i < 6; ++i)
        for (int look = 0; look < 3; ++look)
            ok &= bmp(314 + 3 * i + look, MainButton(i, look, false));
    for (int look = 0; look < 3; ++look)
        ok &= bmp(486 + look, MainButton(0, look, true));
    ok &= bmp(351, CaptionButton(0, false)) && bmp(350, CaptionButton(0, true));
    ok &= bmp(21210, CaptionButton(1, false)) && bmp(251, CaptionButton(1, true));
    ok &= ico(246, TrayIcon({70, 120, 200}, -1));
    ok &= ico(247, TrayIcon({230, 150, 40}, -1));
    for (int f = 0; f < 4; ++f)
        ok &= ico(6000 + f, TrayIcon({60, 160, 100}, f));
    return ok;
}

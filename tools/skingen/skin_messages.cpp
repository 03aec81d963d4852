// Skin images of the short-message windows: the window skins, the title strip and the
// bitmap buttons (normal and pressed), with their labels in a small built-in pixel font.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

#include <array>
#include <cstring>
#include <map>

using namespace skin;

namespace {

// 5x7 glyphs, one byte a row (low five bits, bit 4 leftmost).
const std::map<char, std::array<std::uint8_t, 7>>& Glyphs() {
    // Built on the first call and shared by the later ones, so the returned reference stays valid
    // while the program runs.
    static const std::map<char, std::array<std::uint8_t, 7>> g = {
        {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
        {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
        {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
        {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
        {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
        {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
        {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
        {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
        {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
        {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
        {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
        {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
        {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
        {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
        {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
        {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
        {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
        {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
        {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
        {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
        {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
        {'>', {0x10, 0x08, 0x04, 0x02, 0x04, 0x08, 0x10}},
        {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
        {' ', {0, 0, 0, 0, 0, 0, 0}},
    };
    return g;
}

// Width in pixels without the gap after the last glyph: "REPLY" at scale 1 is 5 * 6 - 1 = 29.
// Meant for text with at least one character, as the empty string gives -scale.
int TextWidth(const char* text, int scale) {
    return static_cast<int>(std::strlen(text)) * 6 * scale - scale;
}

// Paints each lit font pixel as a square of scale by scale canvas pixels. At scale 2, column 3
// covers x + 6 and x + 7, and the next glyph starts 12 pixels further on.
void DrawText(Canvas& c, int x, int y, const char* text, Rgb ink, int scale = 1) {
    for (const char* p = text; *p; ++p, x += 6 * scale) {
        auto it = Glyphs().find(*p);
        // A character without a glyph is skipped, yet the loop still advances x, so it leaves a
        // gap and the width from TextWidth still holds.
        if (it == Glyphs().end()) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (it->second[static_cast<std::size_t>(row)] & (0x10 >> col))
                    c.Fill(x + col * scale, y + row * scale, x + (col + 1) * scale,
                           y + (row + 1) * scale, ink);
    }
}

// Centres the label at scale 1. "MOVE>UIM" is 47 wide, so on a 70x20 button it starts at x = 11
// and y = 6.
void DrawCentred(Canvas& c, const char* text, Rgb ink, int dy = 0) {
    const int scale = 1;
    DrawText(c, (c.W() - TextWidth(text, scale)) / 2, (c.H() - 7 * scale) / 2 + dy, text, ink,
             scale);
}

const Rgb kTitle{62, 84, 122};
const Rgb kPanel{216, 216, 216};
const Rgb kWhite{255, 255, 255};

// A window skin: gradient body, a title band with its name, a frame.
Canvas WindowSkin(int w, int h, const char* title) {
    Canvas c(w, h, {0, 0, 0});
    c.Gradient({236, 240, 247}, {206, 214, 228});
    c.Fill(0, 0, w, 22, kTitle);
    c.Frame(0, 0, w, h, kFrame);
    DrawText(c, 8, 8, title, kWhite);
    return c;
}

// A push button face: raised (normal) or sunk (pressed), with its label.
Canvas Button(int w, int h, const char* label, bool pressed, Rgb face = {84, 110, 156}) {
    Canvas c(w, h, face);
    // The sum is made as an int and capped at 255 before it is narrowed, since a bright face would
    // otherwise wrap round to a dark edge. The default face gives {144, 170, 216}.
    Rgb light{static_cast<std::uint8_t>(std::min(255, face.r + 60)),
              static_cast<std::uint8_t>(std::min(255, face.g + 60)),
              static_cast<std::uint8_t>(std::min(255, face.b + 60))};
    // Half of each channel, {42, 55, 78} for the default face.
    Rgb dark{static_cast<std::uint8_t>(face.r / 2), static_cast<std::uint8_t>(face.g / 2),
             static_cast<std::uint8_t>(face.b / 2)};
    // Exchanging the two edge colours is enough to make the same drawing look sunk.
    if (pressed) std::swap(light, dark);
    c.Fill(0, 0, w, 1, light);
    c.Fill(0, 0, 1, h, light);
    // Drawn after the light edges, so the bottom left and top right corners take this second
    // colour.
    c.Fill(0, h - 1, w, h, dark);
    c.Fill(w - 1, 0, w, h, dark);
    DrawCentred(c, label, kWhite, pressed ? 1 : 0);
    return c;
}

// The small close box of the title bands.
Canvas CloseBox(bool pressed) {
    Canvas c(13, 13, pressed ? Rgb{150, 60, 60} : Rgb{200, 80, 80});
    c.Frame(0, 0, 13, 13, kWhite);
    // Row i gets one pixel from each diagonal, at i and at 12 - i, which meet in the middle at (6,
    // 6).
    for (int i = 3; i < 10; ++i) {
        c.Set(i, i, kWhite);
        c.Set(12 - i, i, kWhite);
    }
    return c;
}

} // namespace

bool DrawMessageSkin(const std::string& dir) {
    bool ok = true;
    // Holds ok by reference and clears it when a write fails. Drawing goes on afterwards, so the
    // result says whether all files were written, not which one failed.
    auto bmp = [&](int id, const Canvas& c) {
        ok &= WriteBmp(dir + "/" + std::to_string(id) + ".bmp", c);
    };

    // Compose window: address band, option band (behind the check boxes and radios), text
    // area and the counter band.
    {
        Canvas c = WindowSkin(220, 314, "NEW MESSAGE");
        c.Fill(5, 25, 215, 67, kPanel);
        // Starts at row 67, where the address band ends, so the two panels join without a seam.
        c.Fill(30, 67, 215, 110, kPanel);
        c.Fill(30, 115, 190, 270, {190, 200, 216});
        // Has to follow the text area: the two overlap in rows 268 and 269, and there the counter
        // band is to stay on top.
        c.Fill(76, 268, 183, 284, {177, 177, 177});
        bmp(548, c);
    }
    // No title is painted into this one; its band is left empty.
    bmp(546, WindowSkin(550, 328, ""));
    {
        Canvas strip(160, 22, kTitle);
        DrawText(strip, 8, 8, "MESSAGE BOX", kWhite);
        bmp(260, strip);
    }
    {
        Canvas c = WindowSkin(210, 208, "MESSAGE");
        c.Fill(20, 28, 190, 66, kPanel);
        bmp(267, c);
        // Same size and panel as 267, with only the title differing, so a change of layout belongs
        // in both.
        Canvas d = WindowSkin(210, 208, "SENT MESSAGE");
        d.Fill(20, 28, 190, 66, kPanel);
        bmp(511, d);
    }
    {
        Canvas c = WindowSkin(210, 208, "NEW MESSAGE");
        c.Fill(10, 26, 200, 152, kPanel);
        bmp(233, c);
    }
    // This id, the two close box ids and several button ids are written by DrawContactSkin as
    // well, in the same sizes. If both run on one folder, the later call overwrites the earlier.
    bmp(451, WindowSkin(400, 314, ""));

    bmp(21211, CloseBox(false));
    bmp(250, CloseBox(true));

    struct Btn {
        // Ids of the raised and the sunk image, then the size they share.
        int normal, pressed, w, h;
        const char* label;
    };
    // Labels may use only characters that Glyphs holds, which lacks J, Q and Z, for instance;
    // others would show as gaps.
    const Btn buttons[] = {
        {224, 21218, 30, 20, "SYM"},      {21219, 21220, 30, 20, "EMO"},
        {21221, 21222, 47, 21, "CLEAR"},  {21209, 21217, 70, 26, "SEND"},
        {476, 477, 25, 22, "ADR"},        {235, 21227, 29, 20, "FIND"},
        {21237, 21238, 50, 20, "DELETE"}, {21235, 21236, 50, 20, "DEL ALL"},
        {570, 571, 70, 20, "MOVE>UIM"},   {567, 568, 70, 20, "MOVE>PC"},
        {564, 565, 70, 20, "COPY>UIM"},   {561, 562, 70, 20, "COPY>PC"},
        {266, 21266, 50, 20, "DELETE"},   {551, 552, 50, 20, "REPLY"},
        {519, 520, 50, 20, "RESEND"},     {516, 517, 50, 20, "FORWARD"},
        {237, 21231, 50, 22, "DEL SEL"},  {21233, 21234, 40, 22, "FILE"},
    };
    // The popup's message-box button (326/327) is the main window's received-box button,
    // drawn with the main window's skin.
    for (const Btn& b : buttons) {
        // Both images come from one entry and differ only in the flag, so their size and label
        // cannot drift apart.
        bmp(b.normal, Button(b.w, b.h, b.label, false));
        bmp(b.pressed, Button(b.w, b.h, b.label, true));
    }
    return ok;
}

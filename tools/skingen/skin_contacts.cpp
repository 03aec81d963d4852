// Skin images of the address book and contact dialogs: window backgrounds with their title
// bands, and the bitmap buttons (normal, pressed and, where they differ, focused and disabled)
// with their labels in a small pixel font.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

#include <cstring>
#include <string>

using namespace skin;

namespace {

// 5x7 glyphs, one byte per row, bit 4 the leftmost pixel.
struct Glyph {
    // The key GlyphRows compares exactly; the table has capitals but no lower-case letters.
    char c;
    unsigned char rows[7];
};
// The blank has to stay the last entry, because GlyphRows falls back to it. As an example of the
// encoding, row 0x11 is 10001 in binary and lights the first and fifth columns.
constexpr Glyph kFont[] = {
    {'A', {0x0e, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},
    {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}},
    {'D', {0x1e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1e}},
    {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},
    {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},
    {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},
    {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},
    {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0a, 0x04, 0x04, 0x04, 0x04}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
};

// Searches the table from the start and returns a pointer into it, so the caller owns nothing. A
// character without a glyph gets the blank rows and shows as a gap, never as an error.
const unsigned char* GlyphRows(char c) {
    for (const Glyph& g : kFont)
        if (g.c == c) return g.rows;
    return kFont[std::size(kFont) - 1].rows;
}

// Each character takes 6 pixels, 5 of glyph and 1 of gap, and the last gap is not counted: "SEND"
// is 4 * 6 - 1 = 23 wide. Empty text is 0, not -1.
int TextWidth(const char* text) {
    int n = static_cast<int>(std::strlen(text));
    return n ? n * 6 - 1 : 0;
}

// The point (x, y) is the top left of the first glyph. Only lit pixels are set, so the background
// shows through, and Canvas::Set drops whatever falls outside the canvas.
void DrawText(Canvas& c, int x, int y, const char* text, Rgb ink) {
    for (const char* p = text; *p; ++p, x += 6) {
        const unsigned char* rows = GlyphRows(*p);
        for (int r = 0; r < 7; ++r)
            for (int b = 0; b < 5; ++b)
                if (rows[r] & (0x10 >> b)) c.Set(x + b, y + r, ink);
    }
}

// For "SEND" on a 70x26 button the text starts at x = (70 - 23) / 2 = 23 and y = (26 - 7) / 2 = 9.
// A positive dy moves it down.
void DrawTextCentred(Canvas& c, const char* text, Rgb ink, int dy = 0) {
    DrawText(c, (c.W() - TextWidth(text)) / 2, (c.H() - 7) / 2 + dy, text, ink);
}

const Rgb kBand{62, 84, 122};
const Rgb kPanelTop{232, 238, 246};
const Rgb kPanelBottom{200, 210, 226};
const Rgb kGrey{216, 216, 216};
const Rgb kWhite{255, 255, 255};

// A window background: gradient, a frame and a grey working area where the controls sit.
Canvas Background(int w, int h, int bandHeight, int areaTop, int areaBottom) {
    Canvas c(w, h, kGrey);
    // The layers go from back to front: the gradient covers the whole canvas, the band and working
    // area paint over it, and the frames come last so that no fill hides them.
    c.Gradient(kPanelTop, kPanelBottom);
    c.Fill(0, 0, w, bandHeight, kBand);
    // Right and bottom edges are exclusive: a 400 wide window has its area in columns 6 to 393.
    c.Fill(6, areaTop, w - 6, areaBottom, kGrey);
    c.Frame(6, areaTop, w - 6, areaBottom, kFrame);
    c.Frame(0, 0, w, h, kFrame);
    return c;
}

// The title band of a window with its name.
Canvas TitleStrip(const char* title) {
    Canvas c(160, 22, kBand);
    DrawText(c, 8, 8, title, kWhite);
    return c;
}

// Look selects the colours in Button; Pressed also shifts the label.
enum class Look { Normal, Pressed, Focused, Disabled };

// The face colour tells the four looks apart. Disabled also greys the frame and the label, while
// Focused keeps the normal ones.
Canvas Button(int w, int h, const char* label, Look look) {
    Rgb face = look == Look::Pressed    ? Rgb{150, 170, 205}
               : look == Look::Focused  ? Rgb{205, 220, 245}
               : look == Look::Disabled ? Rgb{210, 212, 216}
                                        : Rgb{236, 240, 248};
    Canvas c(w, h, face);
    c.Frame(0, 0, w, h, look == Look::Disabled ? Rgb{170, 172, 178} : kFrame);
    Rgb ink = look == Look::Disabled ? Rgb{160, 162, 168} : kInk;
    // The label drops one pixel when pressed, which makes the button seem to sink.
    DrawTextCentred(c, label, ink, look == Look::Pressed ? 1 : 0);
    return c;
}

Canvas CloseBox(bool pressed) {
    Canvas c(13, 13, pressed ? Rgb{150, 60, 60} : Rgb{200, 80, 80});
    c.Frame(0, 0, 13, 13, kWhite);
    // Draws both diagonals at once: 12 - i mirrors column i in a 13 pixel box, and the strokes
    // cross at (6, 6). Starting at 3 and ending at 9 keeps them clear of the frame.
    for (int i = 3; i < 10; ++i) {
        c.Set(i, i, kWhite);
        c.Set(12 - i, i, kWhite);
    }
    return c;
}

// The id becomes the file name, such as 451.bmp; dir is given without a closing slash.
bool Bmp(const std::string& dir, int id, const Canvas& c) {
    return WriteBmp(dir + "/" + std::to_string(id) + ".bmp", c);
}

// A background whose title band carries the window's name.
Canvas TitledBackground(int w, int h, int bandHeight, int areaTop, int areaBottom,
                        const char* title) {
    Canvas c = Background(w, h, bandHeight, areaTop, areaBottom);
    // Centres the 7 pixel font in the band: a height of 20 puts the text at y = 6, a height of 22
    // at y = 7.
    DrawText(c, 8, (bandHeight - 7) / 2, title, kWhite);
    return c;
}

} // namespace

// Gives other skin sources access to this font, since DrawText itself is local to this one; the
// usage log of the dial-up skin uses it.
void skin::DrawTitle(Canvas& c, int x, int y, const char* title, Rgb ink) {
    DrawText(c, x, y, title, ink);
}

bool DrawContactSkin(const std::string& dir) {
    // Combined with &=, which evaluates its right side even after a failure, so one failed write
    // does not keep the later images from being tried.
    bool ok = true;
    // backgrounds and title bands
    ok &= Bmp(dir, 451, Background(400, 314, 22, 24, 282));
    ok &= Bmp(dir, 258, TitleStrip("ADDRESS BOOK"));
    ok &= Bmp(dir, 259, TitleStrip("GROUP"));
    ok &= Bmp(dir, 229, TitledBackground(550, 408, 20, 24, 370, "CONTACT"));
    ok &= Bmp(dir, 227, TitledBackground(260, 165, 20, 24, 126, "ADD GROUP"));
    ok &= Bmp(dir, 544, TitledBackground(487, 294, 22, 24, 286, "PHONE BOOK"));
    // close box
    ok &= Bmp(dir, 21211, CloseBox(false));
    ok &= Bmp(dir, 250, CloseBox(true));

    struct Spec {
        // Ids of the images for each look. Zero in focused or disabled means that there is no such
        // image; normal and pressed are written without a test, so they need real ids.
        int normal, pressed, focused, disabled;
        int w, h;
        const char* label;
    };
    const Spec buttons[] = {
        // address book
        {235, 21227, 0, 0, 29, 20, "GO"},
        {239, 21232, 0, 0, 50, 20, "MORE"},
        {532, 533, 534, 0, 70, 20, "SYNC"},
        {21235, 21236, 0, 0, 50, 20, "DEL ALL"},
        {21237, 21238, 0, 0, 50, 20, "DELETE"},
        {21239, 21240, 0, 292, 50, 20, "EDIT"},
        {21209, 21217, 0, 0, 70, 26, "SEND"},
        // contact form
        {289, 283, 0, 0, 48, 17, "GROUP"},
        {290, 284, 0, 0, 50, 22, "ADD"},
        {479, 480, 0, 0, 50, 20, "CLOSE"},
        {285, 286, 0, 0, 50, 20, "MODIFY"},
        {287, 288, 0, 0, 50, 20, "SAVE"},
        // OK and cancel
        {243, 21252, 0, 0, 50, 20, "OK"},
        {21253, 21254, 0, 0, 50, 22, "CANCEL"},
        // group manager arrows
        {242, 21245, 0, 0, 20, 20, "<"},
        {21246, 21247, 0, 0, 20, 20, ">"},
        {21248, 21249, 0, 0, 20, 20, "<<"},
        {21250, 21251, 0, 0, 20, 20, ">>"},
        // synchronisation
        {538, 540, 539, 0, 50, 20, "<<"},
        {541, 543, 542, 0, 50, 20, ">>"},
    };
    for (const Spec& s : buttons) {
        ok &= Bmp(dir, s.normal, Button(s.w, s.h, s.label, Look::Normal));
        ok &= Bmp(dir, s.pressed, Button(s.w, s.h, s.label, Look::Pressed));
        // SYNC, for example, gets 532, 533 and 534 but no disabled image, while EDIT gets 21239,
        // 21240 and the disabled 292.
        if (s.focused) ok &= Bmp(dir, s.focused, Button(s.w, s.h, s.label, Look::Focused));
        if (s.disabled) ok &= Bmp(dir, s.disabled, Button(s.w, s.h, s.label, Look::Disabled));
    }
    // the group manager's row icon
    ok &= WriteIco(dir + "/282.ico", ListIcon({60, 160, 100}, 0));
    return ok;
}

// skingen: draws the dialer's skin bitmaps and list icons at build time.
//   skingen <output folder>
// Writes BMP files (24-bit) and ICO files (16x16, 32-bit with alpha) named by resource id,
// through QImage.
#include "tools/skingen/skin.h"
#include "tools/skingen/skin_parts.h"

using namespace skin;

// Exits with 2 for a wrong argument count, 1 when a write failed and 0 otherwise. Since &=
// evaluates its right side even when ok is already false, one failed write doesn't stop the rest
// from being tried, and the message comes once at the end.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skingen <output folder>\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;
    // Six pictures, 352.bmp to 357.bmp, for signal values 0 to 5.
    for (int i = 0; i <= 5; ++i)
        ok &= WriteBmp(dir + "/" + std::to_string(352 + i) + ".bmp", SignalBitmap(i));
    ok &= WriteBmp(dir + "/348.bmp", PanelSkin(330, 240));
    ok &= WriteBmp(dir + "/496.bmp", PanelSkin(220, 314));
    ok &= WriteBmp(dir + "/525.bmp", PanelSkin(383, 335));

    // The id serves only as the file name, while tile and glyph go to ListIcon.
    struct IconSpec {
        int id;
        Rgb tile;
        int glyph;
    };
    const Rgb blue{70, 120, 200}, green{60, 160, 100}, orange{220, 140, 50}, grey{130, 140, 155},
        red{200, 70, 70}, violet{130, 90, 180};
    const IconSpec icons[] = {
        {284, blue, 0}, {281, orange, 1}, {280, orange, 1}, {274, green, 0}, {275, violet, 0},
        {276, red, 0},  {277, blue, 0},   {278, green, 0},  {279, grey, 0},  {532, blue, 0},
        {531, grey, 3}, {527, grey, 2},   {6004, grey, 2},  {6005, grey, 2}, {6006, grey, 2},
        {557, blue, 2}, {558, green, 2},  {555, grey, 2},   {556, grey, 2},  {559, orange, 2},
        {554, red, 2},  {283, blue, 0},   {286, violet, 0}, {128, blue, 2},
    };
    // The first row becomes 284.ico. Ids must stay distinct, or a later icon would overwrite an
    // earlier one; 282.ico is written by DrawShellDialogSkin instead.
    for (const IconSpec& s : icons)
        ok &= WriteIco(dir + "/" + std::to_string(s.id) + ".ico", ListIcon(s.tile, s.glyph));
    ok &= DrawShellSkin(dir);
    ok &= DrawShellDialogSkin(dir);
    ok &= DrawMessageSkin(dir);
    ok &= DrawContactSkin(dir);
    ok &= DrawDialupSkin(dir);
    if (!ok) {
        std::fprintf(stderr, "skingen: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

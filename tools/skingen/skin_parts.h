// The images each part of the program adds to the skin; each writes into the output folder
// and says whether every file was written.
#pragma once
#include <string>

bool DrawShellSkin(const std::string& dir);
bool DrawShellDialogSkin(const std::string& dir);
bool DrawMessageSkin(const std::string& dir);
bool DrawContactSkin(const std::string& dir);
bool DrawDialupSkin(const std::string& dir);

namespace skin {
class Canvas;
struct Rgb;
// A window's name in the small pixel font of the contact skins.
void DrawTitle(Canvas& c, int x, int y, const char* title, Rgb ink);
} // namespace skin

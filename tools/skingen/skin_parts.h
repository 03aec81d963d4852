// The images each part of the program adds to the skin; each writes into the output folder
// and says whether every file was written.
#pragma once
#include <string>

bool DrawShellSkin(const std::string& dir);
bool DrawShellDialogSkin(const std::string& dir);
bool DrawMessageSkin(const std::string& dir);
bool DrawContactSkin(const std::string& dir);
bool DrawDialupSkin(const std::string& dir);

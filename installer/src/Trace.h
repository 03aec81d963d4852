// Trace text of the installation library: everything goes to the debugger output.
#pragma once

#include <string>

void Trace(const std::string& text);
// The five-line banner naming an export ("UXP_bIsInstalled()").
void TraceBanner(const char* function);

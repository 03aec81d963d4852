// Pictures of dialog templates for review: a template of a module opened offscreen,
// driven by the caller, written to a PNG.
#pragma once

#include "plat/win_types.h"

#include <functional>
#include <string>

namespace plat {

// Opens dialog template templateId of module as a modeless dialog that is never shown on
// the desktop (a child template gets a plain host window), with module as the resource
// handle meanwhile. Pumps, calls drive(dialog) when given (click, type, switch tabs...),
// pumps again, writes what the dialog shows to pngPath (folders are made) and destroys
// it. UI thread only. FALSE with the last error set when the module has no such template
// (ERROR_RESOURCE_NAME_NOT_FOUND), the dialog cannot be made or is gone after drive, or
// the file cannot be written.
bool ShotDialogTemplate(HMODULE module, int templateId, const std::function<void(HWND)>& drive,
                        const std::string& pngPath);

} // namespace plat

// The table of windows, classes and registered messages, and the helpers that the
// window_*.cpp files share over it. All of it is guarded by WmLock().
#pragma once

#include "platform/src/ui/wm_internal.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat::ui {

struct Table {
    std::unordered_map<HWND, std::shared_ptr<Window>> wins;
    std::vector<HWND> topLevels; // z-order, front = top
    std::map<std::string, std::shared_ptr<WndClass>> classes;
    std::map<ATOM, std::string> atoms;
    std::map<std::string, UINT> registeredMessages;
    ATOM nextAtom = 0xC000;
    std::uintptr_t nextHandle = 0x20000;
};
Table& T();

inline const HWND kDesktop = reinterpret_cast<HWND>(0x10010);

// Class names compare without case.
std::string Lower(const char* s);
bool IsAtom(LPCSTR s);
// The class of a name or atom; null when there is none.
std::shared_ptr<WndClass> ClassByName(LPCSTR name);
bool IsTopLevel(const Window& w);
// Windows below hwnd in the tree, parents before children.
void CollectTree(HWND hwnd, std::vector<HWND>& out);
// Puts a top-level window at the top of the z-order (below the topmost ones unless it is one).
void PlaceTopLevel(HWND hwnd, bool topmost);
bool OnOwnerThread(const std::shared_ptr<Window>& w);
bool HasFaceThread(const std::shared_ptr<Window>& w);
// Applies a geometry the model has to the face without echo.
void ApplyGeometry(const std::shared_ptr<Window>& w);
void SendSizeMove(HWND hwnd, bool moved, bool sized);
// Asks a top-level window for its size limits (WM_GETMINMAXINFO) and gives them to its face.
void QueryMinMax(HWND hwnd);
// Moves the focus of q's thread to `to` (WM_KILLFOCUS, WM_SETFOCUS); fromFace: the face
// already has it.
void SetFocusInternal(const std::shared_ptr<ThreadQueue>& q, HWND to, bool fromFace);

} // namespace plat::ui

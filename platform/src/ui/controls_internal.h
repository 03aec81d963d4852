// Shared by the control and dialog implementations.
#pragma once

#include "platform/src/ui/window_face.h"

#include "plat/ui/controls.h"

namespace plat::ui {

template <class T> T* FaceAs(HWND h) {
    return dynamic_cast<T*>(plat::WidgetOf(h));
}

inline void FaceFocus(HWND h, bool in) {
    if (in && IsWindow(h)) FaceGotFocus(h);
}

// Registrations of the control files, in controls_register.cpp's order.
void RegisterListView();
void RegisterTabControl();
void RegisterTreeView();
void RegisterMiscControls();
// Delivers a key message to a native control face (the default handling of its keys).
bool DeliverNativeKey(HWND hwnd, const MSG& msg);

} // namespace plat::ui

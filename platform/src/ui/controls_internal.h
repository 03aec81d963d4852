// Shared by the control and dialog implementations.
#pragma once

#include "window_face.h"

#include "plat/ui/controls.h"

namespace plat::ui {

void FaceGotFocus(HWND hwnd);

template <class T> T* FaceAs(HWND h) {
    return dynamic_cast<T*>(plat::WidgetOf(h));
}

inline void FaceFocus(HWND h, bool in) {
    if (in && IsWindow(h)) FaceGotFocus(h);
}

void RegisterBasicControls();
void RegisterDialogClass();
// Routes key presses on the faces of native controls through the thread's message queue,
// so that pumps see them (dialog keys, PreTranslateMessage) before the control does.
void InstallKeyRouting();
// Delivers a key message to a native control face (the default handling of its keys).
bool DeliverNativeKey(HWND hwnd, const MSG& msg);

} // namespace plat::ui

// The QWidget face of a plain window, and the pieces other faces (controls) share.
#pragma once

#include "platform/src/ui/wm_internal.h"

#include <QKeyEvent>
#include <QPaintEvent>
#include <QWidget>

namespace plat::ui {

// Faces that show the window's text or style themselves implement these.
class FaceHooks {
public:
    virtual ~FaceHooks() = default;
    virtual void TextChanged(const std::string&) {}
};

// The paint in progress on this thread (set around WM_PAINT).
struct PaintContext {
    QWidget* widget;
    QPaintEvent* event;
    bool erased;
};
extern thread_local PaintContext* g_paint;

// Turns a Qt event on a face into window messages; true when consumed.
bool HandleFaceEvent(QWidget* face, HWND hwnd, QEvent* e);
WPARAM VirtualKeyOf(const QKeyEvent* e);

// The face of a window whose class has none of its own.
QWidget* CreateDefaultFace(HWND hwnd, QWidget* parentFace);
// Tells a face that its window's text changed.
void FaceTextChanged(QWidget* face, const std::string& text);
// The width a captioned window needs so that the desktop's frame shows its whole title
// beside the frame's buttons.
int CaptionRoom(const QString& title);

class WindowFace : public QWidget, public FaceHooks {
public:
    WindowFace(HWND hwnd, QWidget* parent);
    HWND hwnd() const { return hwnd_; }

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    HWND hwnd_;
};

} // namespace plat::ui

// A left click on tab i of a tab control the way a person makes it: pressed and released
// on its tab bar, then the queue served (the press reaches the control as WM_LBUTTONDOWN).
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QWidget>

namespace kev {

// False when the control has no tab bar (nothing clicked).
inline bool ClickTab(HWND tab, int i) {
    QWidget* w = plat::WidgetOf(tab);
    QTabBar* bar = w ? w->findChild<QTabBar*>() : nullptr;
    if (!bar) return false;
    const QPoint p = bar->tabRect(i).center();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(p), QPointF(bar->mapToGlobal(p)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &press);
    QMouseEvent rel(QEvent::MouseButtonRelease, QPointF(p), QPointF(bar->mapToGlobal(p)),
                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(bar, &rel);
    plat::PumpPendingMessages();
    return true;
}

} // namespace kev

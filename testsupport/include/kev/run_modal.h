// Running a dialog modally under a test's script.
#pragma once

#include "plat/ui/ui_app.h"
#include "plat/window_classes.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <functional>

namespace kev {

// Runs dlg modally; script runs once, when the dialog is up and shown, and must end it.
// Returns what the dialog ended with.
inline INT_PTR RunModal(CDialog& dlg, const std::function<void()>& script) {
    bool ran = false;
    QTimer timer;
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ran || !dlg.GetSafeHwnd() || !dlg.IsWindowVisible()) return;
        ran = true;
        timer.stop();
        plat::PumpPendingMessages();
        script();
    });
    timer.start();
    INT_PTR r = dlg.DoModal();
    EXPECT_TRUE(ran) << "the dialog never came up";
    return r;
}

} // namespace kev

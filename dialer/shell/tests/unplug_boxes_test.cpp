// The main window's message boxes carry the program's title, and pulling the modem out
// closes a box that is open, as it closes the program's other dialogs.
#include "shell/ShellDefs.h"
#include "shell/tests/shell_fixture.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>

namespace {

using shelltest::ShellTest;

class UnplugBoxes : public ShellTest {};

TEST_F(UnplugBoxes, ImportQuestionIsTitledKevlonAndAnUnplugClosesIt) {
    plat::SetMessageBoxAppTitle(kProgramTitle);
    // The real box of the window layer for the import question, answered by nobody.
    plat::MessageBoxHook presenter = plat::SetMessageBoxPresenter({});
    plat::SetMessageBoxPresenter(presenter);
    ASSERT_TRUE(presenter);
    std::atomic<bool> up{false}, closedByHand{false};
    std::atomic<int> answer{0};
    boxes.answer = [&](const plat::MessageBoxCall& c) {
        if (c.text.rfind("There are message(s)", 0) != 0)
            return plat::MessageBoxDefaultButton(c.type);
        up = true;
        answer = presenter(c);
        return answer.load();
    };
    std::thread puller([&] {
        while (!up)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        modem.Unplug();
        // A box still open after a while is closed here, so that the test ends.
        for (int i = 0; i < 2500 && up && answer == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (answer == 0) {
            closedByHand = true;
            QMetaObject::invokeMethod(
                qApp,
                [] {
                    if (QWidget* w = QApplication::activeModalWidget()) w->close();
                },
                Qt::QueuedConnection);
        }
    });
    PlugModem();
    OpenMain();
    const bool unplugged =
        PumpFor([&] { return answer != 0 && Status1() == "QLM-8620 Modem unplugged!!!"; });
    puller.join();
    EXPECT_TRUE(unplugged);
    EXPECT_FALSE(closedByHand) << "the unplug left the box open";
    EXPECT_EQ(answer, IDCANCEL);
    ASSERT_FALSE(boxes.Calls().empty());
    for (const auto& c : boxes.Calls())
        EXPECT_EQ(c.caption, kProgramTitle) << c.text;
}

} // namespace

// The start-up thread's runner: a handler served while a stop waits for the thread may stop
// or start it again; each run is joined once and no run is used after it is gone.
#include "shell/ModemInitThread.h"
#include "shell/tests/shell_fixture.h"

#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using shelltest::ShellTest;

class InitRunner : public ShellTest {};

TEST_F(InitRunner, AStopOrStartServedWhileAStopWaitsJoinsEachRunOnce) {
    for (const bool restart : {false, true}) {
        SCOPED_TRACE(restart ? "started again" : "stopped again");
        CModemInitRunner runner;
        std::atomic<bool> release{false};
        runner.Start([&release] {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return DWORD{1};
        });
        bool served = false;
        QTimer::singleShot(0, [&] {
            served = true;
            release = true;
            if (restart)
                runner.Start([] {
                    while (!CModemInitRunner::StopRequested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return DWORD{0};
                });
            else
                runner.Stop();
        });
        runner.Stop();
        EXPECT_TRUE(served);
        EXPECT_EQ(runner.IsRunning(), restart);
        runner.Stop();
        EXPECT_FALSE(runner.IsRunning());
        EXPECT_EQ(runner.Runs(), restart ? 2 : 1);
        EXPECT_EQ(runner.LastResult(), restart ? 0 : 1);
    }
}

} // namespace

// A system thread under a test clock that waits for its threads: known from its first
// moment, so that another thread's sleep does not move the clock while it runs.
#include "plat/ddk.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono;

struct Progress {
    std::atomic<bool> moved{false};
    std::atomic<bool> done{false};
};

TEST(SystemThreadClock, NoMoveWhileASystemThreadRunsBeforeItsFirstWait) {
    plat::ScopedTestClock clock;
    clock->GovernThreads(seconds(5));
    clock->SetRealSlices(microseconds(0), microseconds(200));
    std::atomic<bool> stop{false};
    std::thread mover([&] {
        while (!stop)
            Sleep(1000);
    });
    Sleep(1); // the mover runs on the clock by now
    Progress run;
    HANDLE h = nullptr;
    ASSERT_EQ(PsCreateSystemThread(
                  &h, 0, nullptr, nullptr, nullptr,
                  [](PVOID p) {
                      auto* r = static_cast<Progress*>(p);
                      const auto at = plat::CurrentClock().NowMs();
                      const auto end = steady_clock::now() + milliseconds(30);
                      while (steady_clock::now() < end) { // busy, not asleep
                      }
                      r->moved = plat::CurrentClock().NowMs() != at;
                      r->done = true;
                  },
                  &run),
              STATUS_SUCCESS);
    while (!run.done)
        std::this_thread::sleep_for(microseconds(100));
    ZwClose(h);
    stop = true;
    mover.join();
    EXPECT_FALSE(run.moved) << "the clock moved while the system thread ran";
    EXPECT_EQ(clock->GovernorTimeouts(), 0u);
}

} // namespace

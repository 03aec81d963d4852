// Waiting in real time for what another thread does, in tests.
#pragma once

#include <chrono>
#include <thread>

namespace kev {

// Polls pred every half millisecond until it holds or `limitMs` of real time have passed
// (a bound for a failing test, not a delay: a passing test returns as soon as pred holds).
// Returns the last answer of pred.
template <class Pred> bool Eventually(Pred&& pred, int limitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return pred();
}

} // namespace kev

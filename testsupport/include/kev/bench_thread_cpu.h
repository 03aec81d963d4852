// Processor time of the calling thread, for benchmarks that set a window next to its bare
// baseline on a machine others keep busy: the time a thread waited for a processor is not
// in it.
#pragma once

#include <ctime>

namespace kev {

inline double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

} // namespace kev

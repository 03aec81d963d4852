// Writers under faults, each in a child process: killed at many moments, or facing a full
// disk (no file may grow past a limit, as on a file system that is full).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kev {

// Runs body in a child process; its return value is the child's exit status, -1 when the
// child did not exit by itself.
inline int RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs body in a child whose files cannot grow past limit bytes: a write past it fails with
// EFBIG, as one on a full disk fails with ENOSPC.
inline int RunWithFullDisk(rlim_t limit, const std::function<int()>& body) {
    return RunInChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = limit;
        if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return 99;
        return body();
    });
}

// What the file held after each kill.
struct KillTally {
    int kills = 0;   // children killed before they were done
    int oldFile = 0; // the file as it was
    int newFile = 0; // the file as the writer meant it
    int neither = 0; // anything else: a torn file
    std::string Text() const {
        return std::to_string(kills) + " kills: " + std::to_string(oldFile) + " old, " +
               std::to_string(newFile) + " new, " + std::to_string(neither) + " torn";
    }
};

// Runs write in a child `rounds` times and kills it with SIGKILL at moments spread evenly over
// the time one write takes (measured first). Before each round reset() puts the old file back;
// after it judge() says what the file holds: 0 the old one, 1 the new one, else neither.
inline KillTally KillAtManyMoments(int rounds, const std::function<void()>& reset,
                                   const std::function<void()>& write,
                                   const std::function<int()>& judge) {
    using Clock = std::chrono::steady_clock;
    reset();
    const auto start = Clock::now();
    RunInChild([&] {
        write();
        return 0;
    });
    const auto once =
        std::max<Clock::duration>(Clock::now() - start, std::chrono::microseconds(200));
    KillTally tally;
    for (int k = 0; k < rounds; ++k) {
        reset();
        const pid_t pid = ::fork();
        if (pid == 0) {
            write();
            ::_exit(0);
        }
        if (pid < 0) break;
        std::this_thread::sleep_for(once * k / rounds);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
        }
        if (WIFSIGNALED(status)) ++tally.kills;
        switch (judge()) {
        case 0:
            ++tally.oldFile;
            break;
        case 1:
            ++tally.newFile;
            break;
        default:
            ++tally.neither;
            break;
        }
    }
    ::testing::Test::RecordProperty("kills", tally.Text());
    std::printf("[ kill tally ] %s\n", tally.Text().c_str());
    return tally;
}

} // namespace kev

// The modem start-up thread: from the driver checks to a ready modem, reported in the main
// window's status lines. One runs at a time; a new start stops the previous one
// cooperatively and joins it first.
#pragma once
#include "plat/win_types.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CZendalDlg;

class CModemInitRunner {
public:
    CModemInitRunner() = default;
    ~CModemInitRunner();
    CModemInitRunner(const CModemInitRunner&) = delete;
    CModemInitRunner& operator=(const CModemInitRunner&) = delete;

    // Stops and joins the previous run, then starts proc on a new thread.
    void Start(std::function<DWORD()> proc);
    // Asks the running thread to stop at its next wait and joins it. On the user-interface
    // thread the join keeps serving messages, since the thread may be waiting for one; a
    // handler that stops it again meanwhile waits for the same run.
    void Stop();
    BOOL IsRunning() const { return m_pRun && !m_pRun->done.load(); }
    // Exit code of the last finished run (0 or 1), -1 while none finished.
    int LastResult() const { return m_nLastResult.load(); }
    // Number of runs started.
    int Runs() const { return m_nRuns.load(); }
    // TRUE in the running thread once a stop was asked.
    static BOOL StopRequested();
    // A wait of the start-up thread: sleeps ms in short steps; FALSE when a stop was asked.
    static BOOL Wait(DWORD ms);

private:
    struct Run {
        std::thread thread;
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
    };
    std::shared_ptr<Run> m_pRun;
    std::atomic<int> m_nLastResult{-1};
    std::atomic<int> m_nRuns{0};
};

// First status line when the modem left the card-status query unanswered.
inline constexpr const char* kModemSilentText = "Modem does not answer";

// The thread procedure: 1 when the modem became ready, 0 otherwise.
DWORD ModemInitThread(CZendalDlg* pDlg);

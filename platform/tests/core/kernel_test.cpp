/*
 * Drives the Windows-style calls of plat/kernel.h through GoogleTest and pins their return values
 * and last-error codes. A wait with a time-out of 0 serves as a probe: it returns at once and
 * tells whether the object is signalled, but on auto-reset events, mutexes and semaphores it also
 * takes what it finds, so the order of the probes matters. Questions of ownership are put from a
 * second std::thread, which is joined before its results are read.
 */
#include "plat/kernel.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Turns the argument itself into the exit code, so a test can pass 42 in and read 42 back through
// GetExitCodeThread without shared memory.
DWORD ReturnArg(LPVOID p) {
    return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p));
}

// Holds a thread at a manual-reset event and counts the threads that got past it. It lives on the
// test's stack while the thread uses it by pointer, so a test has to see the thread finish, or ran
// change, before leaving the scope.
struct Gate {
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> ran{0};
    ~Gate() { CloseHandle(go); }
};

// Counts before it returns, so once the thread's handle is signalled ran is already 1. The 7
// differs from both 0 and STILL_ACTIVE, so a stale or default exit code cannot pass for it.
DWORD WaitGate(LPVOID p) {
    auto* g = static_cast<Gate*>(p);
    WaitForSingleObject(g->go, INFINITE);
    ++g->ran;
    return 7;
}

} // namespace

TEST(HandleTable, HandlesAreSmallDistinctAndCloseOnce) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    EXPECT_NE(a, b);
    // A value below 2^30 survives being stored in a signed 32-bit integer and cast back.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(a), 0x40000000u);
    EXPECT_TRUE(CloseHandle(a));
    // b is still open here, and its own close at the end must succeed, so the failed second close
    // of a may not disturb other entries.
    EXPECT_FALSE(CloseHandle(a));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(nullptr));
    EXPECT_FALSE(CloseHandle(INVALID_HANDLE_VALUE));
    EXPECT_TRUE(CloseHandle(b));
}

// The hook belongs to the object, not to a handle: with two handles to one object, closes stays 0
// after the first CloseHandle and becomes 1 after the second.
TEST(HandleTable, LastCloseIsReportedOnceForDuplicatedHandles) {
    struct Counted : plat::KernelObject {
        int* closes;
        explicit Counted(int* c) : closes(c) {}
        void OnLastHandleClosed() override { ++*closes; }
    };
    int closes = 0;
    // The counter lives outside the object, so it can be read after the last close, when the
    // object may be gone.
    HANDLE h = plat::InsertHandle(std::make_shared<Counted>(&closes));
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    EXPECT_NE(dup, h);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(CloseHandle(dup));
    EXPECT_EQ(closes, 1);
}

TEST(Events, AutoResetReleasesOneWaitManualResetStays) {
    // The second argument selects manual reset and the third the initial state, so this event is
    // auto-reset and already set: the first wait uses up the signal and the second finds none.
    HANDLE autoEv = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ResetEvent(manual);
    EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(autoEv);
    CloseHandle(manual);
}

TEST(Events, NamedEventIsSharedInsideTheProcess) {
    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "kev-test-event");
    // The handle is valid whether the event is new or already existed; only the last error tells
    // the two apart, so a fresh create has to set ERROR_SUCCESS too.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    HANDLE b = CreateEventA(nullptr, TRUE, FALSE, "kev-test-event");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    HANDLE c = OpenEventA(EVENT_ALL_ACCESS, FALSE, "kev-test-event");
    ASSERT_NE(c, nullptr);
    SetEvent(a);
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    // The name lasts only as long as some handle to the event is open; after the third close it
    // can no longer be found.
    EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, "kev-test-event"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Events, SignalFromAnotherThreadEndsAnInfiniteWait) {
    HANDLE ev = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // The outcome does not depend on which thread is faster: if SetEvent comes first, the
    // auto-reset event stays set until the wait takes it.
    std::thread t([ev] { SetEvent(ev); });
    EXPECT_EQ(WaitForSingleObject(ev, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    t.join();
    CloseHandle(ev);
}

TEST(Waits, BadHandlesFail) {
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x7777770), 0), WAIT_FAILED);
}

TEST(Waits, MultipleAnyReportsTheFirstSignalledIndex) {
    HANDLE ev[3] = {CreateEventA(nullptr, TRUE, FALSE, nullptr),
                    CreateEventA(nullptr, TRUE, FALSE, nullptr),
                    CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(ev[2]);
    SetEvent(ev[1]);
    // The order of the SetEvent calls does not count. Indexes 1 and 2 are both signalled and the
    // lower one is reported, hence WAIT_OBJECT_0 + 1.
    EXPECT_EQ(WaitForMultipleObjects(3, ev, FALSE, 0), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    for (HANDLE h : ev)
        CloseHandle(h);
}

TEST(Waits, MultipleAllTakesEverythingOrNothing) {
    HANDLE a = CreateEventA(nullptr, FALSE, TRUE, nullptr); // auto-reset, set
    HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE both[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // a was not consumed by the failed attempt.
    SetEvent(b);
    // Nobody has set a again since its creation, so this succeeds only if the timed-out wait left
    // its signal in place. Success then takes both signals, as the two probes below show.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(a);
    CloseHandle(b);
}

TEST(Mutexes, RecursiveOwnershipAndNonOwnerRelease) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    // Each successful wait by the owner adds one level, so the mutex needs two releases before
    // another thread can have it.
    ASSERT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));

    BOOL otherRelease = TRUE;
    DWORD otherError = 0, otherWait = 0;
    std::thread t([&] {
        otherRelease = ReleaseMutex(m);
        // The last error is kept per thread, so it has to be read here and carried out in a
        // variable.
        otherError = GetLastError();
        otherWait = WaitForSingleObject(m, 0);
    });
    t.join();
    EXPECT_FALSE(otherRelease);
    EXPECT_EQ(otherError, static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_TIMEOUT)); // the stray release changed nothing

    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    // The count has gone from 2 to 1 to 0, so this thread is no longer the owner and a third
    // release is refused.
    EXPECT_FALSE(ReleaseMutex(m));
    std::thread t2([&] {
        otherWait = WaitForSingleObject(m, 0);
        ReleaseMutex(m);
    });
    t2.join();
    EXPECT_EQ(otherWait, static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(m);
}

TEST(Mutexes, NamedMutexIsOneObjectByName) {
    HANDLE a = CreateMutexA(nullptr, FALSE, "QP_COMTHREAD_MUTEX");
    HANDLE b = CreateMutexA(nullptr, FALSE, "QP_COMTHREAD_MUTEX");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    ASSERT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD other = 0;
    // The probe needs another thread, because the owner could wait on b again and succeed through
    // recursion.
    std::thread t([&] { other = WaitForSingleObject(b, 0); });
    t.join();
    EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(b)); // same object, same owner thread
    HANDLE c = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "QP_COMTHREAD_MUTEX");
    EXPECT_NE(c, nullptr);
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
}

TEST(Mutexes, OwnerThreadEndingAbandonsTheMutex) {
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    // The thread ends while it still owns the mutex.
    std::thread t([m] { WaitForSingleObject(m, INFINITE); });
    t.join();
    // WAIT_ABANDONED still grants ownership, which is why the release below succeeds. The mark is
    // reported once: the next wait gives a plain WAIT_OBJECT_0.
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    ReleaseMutex(m);
    CloseHandle(m);
}

TEST(Mutexes, TimedWaitTimesOutInVirtualTimeAndEndsEarlyOnRelease) {
    plat::ScopedTestClock clock;
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread owner([&] {
        WaitForSingleObject(m, INFINITE);
        SetEvent(taken);
        WaitForSingleObject(release, INFINITE);
        ReleaseMutex(m);
    });
    // Without this the main thread could take m before the owner does, and the timed wait would
    // not time out.
    WaitForSingleObject(taken, INFINITE);
    const auto t0 = clock->NowMs();
    EXPECT_EQ(WaitForSingleObject(m, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    // The time-out is measured on the test clock, which has to advance by exactly the 50 ms asked
    // for.
    EXPECT_EQ(clock->NowMs() - t0, 50u);

    // The release comes from real threads: give them ample real time before the
    // virtual time-out would count.
    clock->SetRealSlices(std::chrono::microseconds(200), std::chrono::seconds(20));
    const auto t1 = clock->NowMs();
    std::thread releaser([&] { SetEvent(release); });
    // Ten minutes of virtual time. WAIT_OBJECT_0 with less than 600000 ms elapsed shows that the
    // release ended the wait, not the time-out.
    EXPECT_EQ(WaitForSingleObject(m, 600000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_LT(clock->NowMs() - t1, 600000u);
    ReleaseMutex(m);
    releaser.join();
    owner.join();
    CloseHandle(m);
    CloseHandle(taken);
    CloseHandle(release);
}

TEST(Semaphores, CountsAndRefusesToExceedTheMaximum) {
    // Starts at 1 with a maximum of 2. The first wait brings the count to 0, releasing 2 reports
    // the previous 0 and fills it to 2, and one more would make 3, so that release is refused.
    HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(s, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    CloseHandle(s);
}

TEST(CriticalSections, AreRecursiveAndExcludeOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    // Success here adds a second level, so two LeaveCriticalSection calls are needed before
    // another thread can enter.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    BOOL other = TRUE;
    std::thread t([&] { other = TryEnterCriticalSection(&cs); });
    t.join();
    EXPECT_FALSE(other);
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread t2([&] {
        other = TryEnterCriticalSection(&cs);
        if (other) LeaveCriticalSection(&cs);
    });
    t2.join();
    EXPECT_TRUE(other);
    DeleteCriticalSection(&cs);
}

TEST(Interlocked, OperationsReturnWhatThePlatformReturns) {
    // Increment and decrement return the new value, the exchange calls the old one. The value runs
    // 5, 6, 5, 9, stays 9 when compared with 8, then becomes 1 and finally 11.
    LONG volatile v = 5;
    EXPECT_EQ(InterlockedIncrement(&v), 6);
    EXPECT_EQ(InterlockedDecrement(&v), 5);
    EXPECT_EQ(InterlockedExchange(&v, 9), 5);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 8), 9); // no match: unchanged
    EXPECT_EQ(v, 9);
    EXPECT_EQ(InterlockedCompareExchange(&v, 1, 9), 9);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 1);
    EXPECT_EQ(v, 11);

    LONG volatile counter = 0;
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&] {
            // Four threads of 10000 increments make 40000; a single lost update would leave the
            // total lower.
            for (int k = 0; k < 10000; ++k)
                InterlockedIncrement(&counter);
        });
    for (auto& t : ts)
        t.join();
    EXPECT_EQ(counter, 40000);
}

TEST(Threads, HandleIsSignalledWhenTheThreadEnds) {
    Gate gate;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, WaitGate, &gate, 0, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    // The thread is held at the gate, so it is certain to be still running at this point.
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    SetEvent(gate.go);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(gate.ran.load(), 1);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_FALSE(TerminateThread(t, 0));
    CloseHandle(t);
}

TEST(Threads, SuspendedThreadStartsOnResumeAndClosingTheHandleDoesNotStopIt) {
    HANDLE t = CreateThread(nullptr, 0, ReturnArg, reinterpret_cast<LPVOID>(42), CREATE_SUSPENDED,
                            nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Returns the suspend count from before the call: 1 for a thread created suspended, which now
    // drops to 0 and lets it run.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 42u);
    CloseHandle(t);

    Gate gate;
    HANDLE t2 = CreateThread(nullptr, 0, WaitGate, &gate, 0, nullptr);
    CloseHandle(t2);
    SetEvent(gate.go);
    // With the handle closed there is nothing to wait on, so the counter is polled, for up to 2000
    // sleeps of 1 ms.
    for (int i = 0; i < 2000 && gate.ran.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(gate.ran.load(), 1);
}

TEST(DebugOutput, GoesToTheSink) {
    std::vector<std::string> lines;
    auto previous = plat::SetDebugOutputSink([&](const std::string& s) { lines.push_back(s); });
    OutputDebugStringA("Unsupported Windows\n");
    OutputDebugStringA(nullptr);
    // The sink refers to the local lines, so it has to be replaced before the test returns.
    plat::SetDebugOutputSink(previous);
    OutputDebugStringA("dropped\n");
    // One entry with its newline kept: the null string added nothing, and the last call no longer
    // reached this sink.
    EXPECT_EQ(lines, std::vector<std::string>{"Unsupported Windows\n"});
}

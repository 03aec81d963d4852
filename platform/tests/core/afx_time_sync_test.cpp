/*
 * Checks the calendar classes, the synchronization objects and the thrown exception types.
 * Calendar results depend on the process's time zone, so the field test fixes it for its scope.
 * Tests of the current time and of lock time-outs install a ScopedTestClock first, which lets the
 * time-outs pass in virtual time. Contention is tried from a second thread, since a thread that
 * already owns a mutex or critical section may enter it again.
 */
#include "plat/classlib.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {

// Fixes the time zone for the calendar tests.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char* tz) {
        // The old value is copied into a string because the pointer from getenv may not outlive
        // the setenv below.
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TimeZoneScope() {
        // An unset TZ and an empty one mean different things, so m_had decides between restoring
        // and removing the variable.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

TEST(CTimeTest, CalendarFieldsAndFormat) {
    // In POSIX notation the sign is reversed: KST-9 is nine hours ahead of UTC, so 23:05:09 local
    // is 14:05:09 UTC.
    TimeZoneScope tz("KST-9");
    CTime t(2008, 2, 29, 23, 5, 9);
    EXPECT_EQ(t.GetTime(), 1204293909); // 14:05:09 UTC
    EXPECT_EQ(t.GetYear(), 2008);
    EXPECT_EQ(t.GetMonth(), 2);
    EXPECT_EQ(t.GetDay(), 29);
    EXPECT_EQ(t.GetHour(), 23);
    EXPECT_EQ(t.GetMinute(), 5);
    EXPECT_EQ(t.GetSecond(), 9);
    // CTime counts weekdays from 1 for Sunday, while wDayOfWeek below counts from 0, so the same
    // Friday is 6 here and 5 there.
    EXPECT_EQ(t.GetDayOfWeek(), 6); // Friday
    struct Case {
        const char* fmt;
        const char* out;
    } cases[] = {
        {"%Y%m%d%H%M%S", "20080229230509"},
        {"%y/%m/%d %H:%M:%S", "08/02/29 23:05:09"},
        {"%Y-%m-%d %H:%M:%S", "2008-02-29 23:05:09"},
        {"%#m/%#d %#H:%M", "2/29 23:05"},
        {"%%", "%"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(t.Format(c.fmt), c.out) << c.fmt;
    EXPECT_EQ(t.FormatGmt("%H:%M"), "14:05");

    // Fields out of range carry over.
    EXPECT_EQ(CTime(2008, 2, 30, 0, 0, 0).GetDay(), 1);
    SYSTEMTIME st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(st.wDayOfWeek, 5);
    EXPECT_EQ(CTime(st).GetTime(), t.GetTime());
}

TEST(CTimeTest, ArithmeticAndSpans) {
    // 90061 = 86400 + 3600 + 60 + 1, one of each unit, so a mixed-up field would still show in the
    // totals: 90061 / 60 gives 1501 whole minutes.
    CTime a(1000000), b(1000000 + 90061);
    CTimeSpan d = b - a;
    EXPECT_EQ(d.GetDays(), 1);
    EXPECT_EQ(d.GetHours(), 1);
    EXPECT_EQ(d.GetMinutes(), 1);
    EXPECT_EQ(d.GetSeconds(), 1);
    EXPECT_EQ(d.GetTotalSeconds(), 90061);
    EXPECT_EQ(d.GetTotalMinutes(), 1501);
    EXPECT_EQ(d.Format("%D day %H:%M:%S %%"), "1 day 01:01:01 %");
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a + d == b);
    EXPECT_EQ((b - d).GetTime(), a.GetTime());
    EXPECT_EQ(CTimeSpan(1, 2, 3, 4).GetTotalSeconds(), 93784);
}

TEST(CTimeTest, CurrentTimeFollowsPlatformClock) {
    plat::ScopedTestClock clock;
    // The clock counts milliseconds and CTime seconds, so advancing by 61000 adds 61.
    clock->SetWallTime(1500000000000LL);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1500000000);
    clock->Advance(61000);
    EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1500000061);
}

TEST(SyncTest, EventLockTimesOutInVirtualTime) {
    plat::ScopedTestClock clock;
    CEvent autoEvent; // auto-reset, not signalled
    std::uint64_t start = clock->NowMs();
    EXPECT_FALSE(autoEvent.Lock(5000));
    EXPECT_GE(clock->NowMs() - start, 5000u);
    autoEvent.SetEvent();
    EXPECT_TRUE(autoEvent.Lock(0));
    EXPECT_FALSE(autoEvent.Lock(0)); // consumed

    CEvent manual(TRUE, TRUE);
    EXPECT_TRUE(manual.Lock(0));
    EXPECT_TRUE(manual.Lock(0));
    manual.ResetEvent();
    EXPECT_FALSE(manual.Lock(0));

    // A waiter on another thread is released by SetEvent.
    std::atomic<bool> got{false};
    // Either order of wait and SetEvent works, because an auto-reset event stays signalled until a
    // wait takes it.
    std::thread waiter([&] { got = autoEvent.Lock(INFINITE) != FALSE; });
    autoEvent.SetEvent();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(SyncTest, MutexAndSingleLock) {
    plat::ScopedTestClock clock;
    CMutex mutex;
    {
        CSingleLock lock(&mutex, TRUE);
        EXPECT_TRUE(lock.IsLocked());
        // -1 marks that the thread has not stored a result, which keeps it apart from 0 for a
        // time-out.
        std::atomic<int> other{-1};
        std::thread t([&] {
            CSingleLock l2(&mutex);
            other = l2.Lock(200) ? 1 : 0;
        });
        t.join();
        EXPECT_EQ(other, 0); // timed out while held here
        EXPECT_TRUE(lock.Unlock());
        EXPECT_FALSE(lock.IsLocked());
    }
    std::atomic<int> other{-1};
    std::thread t([&] {
        CSingleLock l2(&mutex);
        other = l2.Lock(200) ? 1 : 0;
    });
    t.join();
    EXPECT_EQ(other, 1);

    // A critical section is recursive and excludes other threads.
    CCriticalSection cs;
    CSingleLock outer(&cs, TRUE);
    // The owner enters a second time. The matching Unlock only undoes this entry, so outer still
    // holds the section.
    cs.Lock();
    cs.Unlock();
    std::atomic<bool> entered{false};
    std::thread t2([&] {
        CSingleLock l(&cs, TRUE);
        entered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(entered);
    // This must come before the join: t2 is blocked on the section and could not finish while it
    // is held here.
    outer.Unlock();
    t2.join();
    EXPECT_TRUE(entered);
}

TEST(SyncTest, SemaphoreAndMultiLock) {
    plat::ScopedTestClock clock;
    // The count starts at 1 with a maximum of 2. One Lock brings it to 0, so releasing 2 is
    // allowed and reports 0 as the previous count.
    CSemaphore sem(1, 2);
    EXPECT_TRUE(sem.Lock(0));
    EXPECT_FALSE(sem.Lock(10));
    LONG prev = -1;
    EXPECT_TRUE(sem.Unlock(2, &prev));
    EXPECT_EQ(prev, 0);

    // Both events are manual-reset, so e2 stays signalled after the first successful wait and can
    // count towards the wait for all.
    CEvent e1(FALSE, TRUE), e2(FALSE, TRUE);
    CSyncObject* objs[] = {&e1, &e2};
    CMultiLock multi(objs, 2);
    EXPECT_EQ(multi.Lock(100, FALSE), static_cast<DWORD>(WAIT_TIMEOUT));
    e2.SetEvent();
    EXPECT_EQ(multi.Lock(100, FALSE), static_cast<DWORD>(WAIT_OBJECT_0 + 1));
    EXPECT_TRUE(multi.IsLocked(1));
    EXPECT_FALSE(multi.IsLocked(0));
    // TRUE asks for all objects, and e1 is still not signalled, so e2 alone is not enough.
    EXPECT_EQ(multi.Lock(100, TRUE), static_cast<DWORD>(WAIT_TIMEOUT));
    e1.SetEvent();
    EXPECT_EQ(multi.Lock(100, TRUE), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST(ExceptionTest, ThrownAsPointersWithMessages) {
    try {
        AfxThrowResourceException();
    } catch (CException* e) {
        EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CResourceException)));
        // Room for seven characters and the terminator; a longer message is shortened and the call
        // still succeeds.
        char msg[8];
        EXPECT_TRUE(e->GetErrorMessage(msg, sizeof msg));
        EXPECT_EQ(std::strlen(msg), 7u); // cut to the buffer
        e->Delete();
    }
    try {
        AfxThrowMemoryException();
    } catch (CMemoryException* e) {
        e->Delete();
    }
}

} // namespace

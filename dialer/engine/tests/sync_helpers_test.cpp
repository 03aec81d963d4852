// The shared-memory record, the string queue and the recursive event lock.
#include "engine/RecursiveEventLock.h"
#include "engine/SharedMem.h"
#include "engine/StringQueue.h"

#include "kev/eventually.h"
#include "plat/test_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises three synchronisation helpers at their edges. The shared-memory tests go through
// create or open, map, access, unmap and close, and check that a step taken out of turn returns
// FALSE. The queue tests tie the event to the content: signalled while texts remain, quiet once
// they are gone. The lock tests read the lock count, which is -1 when free, 0 for one hold and 1
// with a waiter besides, so it shows whether a timed-out wait left a trace.
TEST(SharedMemTest, CloseWhileMappedFailsUntilUnmapped) {
    CShmUpdateInfo info;
    EXPECT_FALSE(info.Close()); // no handle
    EXPECT_FALSE(info.Unmap()); // nothing mapped
    EXPECT_FALSE(info.SetText1("x"));
    ASSERT_TRUE(info.Create("KevUpdateInfo", FALSE));
    ASSERT_TRUE(info.Map(FALSE));
    HANDLE h = info.GetHandle();
    // A mapped view blocks the close, and the refused call must leave the handle as it was, so
    // that Unmap and a second Close can still succeed.
    EXPECT_FALSE(info.Close());
    EXPECT_EQ(info.GetHandle(), h);
    EXPECT_TRUE(info.Unmap());
    EXPECT_EQ(info.GetView(), nullptr);
    EXPECT_TRUE(info.Close());
    EXPECT_EQ(info.GetHandle(), nullptr);
}

TEST(SharedMemTest, RecordLayoutAndLimits) {
    CShmUpdateInfo writer;
    ASSERT_TRUE(writer.Create("KevUpdateInfo2", FALSE));
    ASSERT_TRUE(writer.Map(FALSE));
    // A text slot is 128 bytes with its terminator: 127 characters just fit, 128 do not.
    std::string t127(127, 'a'), t128(128, 'b');
    EXPECT_TRUE(writer.SetText1("first"));
    EXPECT_TRUE(writer.SetText2(t127.c_str()));
    EXPECT_FALSE(writer.SetText3(t128.c_str())); // refused, slot untouched
    EXPECT_TRUE(writer.SetValue(-42));
    const char* raw = static_cast<const char*>(writer.GetView());
    EXPECT_STREQ(raw, "first");
    // The second slot starts at byte 128; 127 characters put its terminator at byte 255, the last
    // one before the third slot.
    EXPECT_EQ(std::string(raw + 128), t127);
    EXPECT_EQ(raw[256], '\0');
    std::int32_t v;
    // The number lies behind three slots of 128 bytes, at 3 * 128 = 384. It is copied out so that
    // the char buffer is not read through an int pointer.
    std::memcpy(&v, raw + 384, 4);
    EXPECT_EQ(v, -42);

    // A second opener of the name sees the same record through a read-only view.
    CShmUpdateInfo reader;
    ASSERT_TRUE(reader.Open("KevUpdateInfo2", TRUE));
    ASSERT_TRUE(reader.Map(TRUE));
    CString s;
    EXPECT_TRUE(reader.GetText2(s));
    EXPECT_EQ(s, t127.c_str());
    int n = 0;
    EXPECT_TRUE(reader.GetValue(&n));
    EXPECT_EQ(n, -42);
    EXPECT_FALSE(reader.GetValue(nullptr));
    // Writing through a read-only view is refused rather than faulting.
    EXPECT_FALSE(reader.SetText1("no"));
    EXPECT_FALSE(reader.SetValue(1));
    // Read back through the writer: the refused write must not have changed the shared bytes.
    EXPECT_TRUE(writer.GetText1(s));
    EXPECT_EQ(s, "first");
    // The destructors unmap and close.
}

TEST(SharedMemTest, OpenMissingFails) {
    CSharedMem mem;
    EXPECT_FALSE(mem.Open("KevNoSuchBlock", TRUE));
    // After the failed open there is no handle, so mapping must fail too.
    EXPECT_FALSE(mem.Map(TRUE));
}

TEST(SharedMemTest, BlockSmallerThanTheRecordIsNotMapped) {
    CSharedMem small;
    ASSERT_TRUE(small.Create("KevSmallBlock", FALSE, 16));
    CShmUpdateInfo reader;
    ASSERT_TRUE(reader.Open("KevSmallBlock", TRUE));
    // Opening by name succeeds whatever the size; Map is the step that refuses, since 16 bytes
    // cannot hold a record whose number alone ends at byte 388.
    EXPECT_FALSE(reader.Map(TRUE));
    CString s;
    EXPECT_FALSE(reader.GetText3(s));
}

// Polls without waiting. A successful wait on an auto-reset event consumes the signal, so asking
// twice in a row can give two different answers.
bool Signalled(HANDLE h) {
    return WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
}

TEST(StringQueueTest, EventFollowsContent) {
    plat::ScopedTestClock clock;
    CStringQueue q;
    CString s("keep");
    EXPECT_FALSE(q.Pop(s));
    // A Pop on an empty queue must leave the caller's string alone.
    EXPECT_EQ(s, "keep");
    EXPECT_FALSE(Signalled(q.GetEvent()));

    q.Push("one");
    q.Push("two");
    EXPECT_TRUE(q.Pop(s));
    EXPECT_EQ(s, "one");
    // Texts remain: the (auto-reset) event is signalled again.
    EXPECT_TRUE(Signalled(q.GetEvent()));
    EXPECT_TRUE(q.Pop(s));
    EXPECT_EQ(s, "two");
    EXPECT_FALSE(Signalled(q.GetEvent()));

    q.Push("three");
    EXPECT_TRUE(q.Clear());
    // Nothing waited on the event after this push, so Clear itself has to take the signal back.
    EXPECT_FALSE(Signalled(q.GetEvent()));
    EXPECT_FALSE(q.Pop(s));
}

// Three producers push 200 numbered texts each while this thread consumes, so 600 must arrive and
// each producer's numbers must come in order.
TEST(StringQueueTest, ProducersAndConsumer) {
    CStringQueue q;
    constexpr int kPerProducer = 200;
    std::vector<std::thread> producers;
    for (int p = 0; p < 3; ++p) {
        producers.emplace_back([&q, p] {
            for (int i = 0; i < kPerProducer; ++i) {
                CString s;
                s.Format("%d:%d", p, i);
                q.Push(s);
            }
        });
    }
    int got = 0;
    int last[3] = {-1, -1, -1};
    while (got < 3 * kPerProducer) {
        // The result is ignored on purpose: after a timeout the inner loop simply finds what is
        // there, or nothing, and the count decides whether to go on.
        WaitForSingleObject(q.GetEvent(), 1000);
        CString s;
        // One signal may stand for several pushes, so the queue is drained until Pop fails.
        while (q.Pop(s)) {
            int p = 0, i = 0;
            ASSERT_EQ(std::sscanf(s, "%d:%d", &p, &i), 2);
            EXPECT_EQ(i, last[p] + 1); // order of one producer is kept
            last[p] = i;
            ++got;
        }
    }
    for (auto& t : producers)
        t.join();
}

// Two locks by one thread need two unlocks before another thread gets in.
TEST(RecursiveEventLockTest, OwnerMustUnlockAsOftenAsItLocked) {
    plat::ScopedTestClock clock;
    RecursiveEventLock lock;
    ASSERT_TRUE(lock.Init());
    EXPECT_EQ(lock.GetLockCount(), -1);
    EXPECT_EQ(lock.Lock(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(lock.Lock(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));

    std::atomic<bool> acquired{false};
    std::thread other([&] {
        if (lock.Lock(INFINITE) == WAIT_OBJECT_0) {
            acquired = true;
            lock.Unlock();
        }
    });
    lock.Unlock();
    // The other thread waits (it is counted) while the lock is still held once.
    ASSERT_TRUE(kev::Eventually([&] { return lock.GetLockCount() == 1; }));
    EXPECT_FALSE(acquired);
    lock.Unlock();
    other.join();
    EXPECT_TRUE(acquired);
    EXPECT_EQ(lock.GetLockCount(), -1);
    lock.Destroy();
}

TEST(RecursiveEventLockTest, TimedOutLockWithdrawsItsCount) {
    plat::ScopedTestClock clock;
    RecursiveEventLock lock;
    ASSERT_TRUE(lock.Init());
    ASSERT_EQ(lock.Lock(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD result = 0;
    std::uint64_t start = clock->NowMs();
    std::thread waiter([&] { result = lock.Lock(500); });
    // Joining first makes the plain variable result readable here without a race.
    waiter.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_GE(clock->NowMs() - start, 500u);
    EXPECT_EQ(lock.GetLockCount(), 0); // only the holder is counted
    lock.Unlock();
    EXPECT_EQ(lock.GetLockCount(), -1); // free again: the next lock takes the fast path
    // A zero timeout allows no waiting, so a count left behind by the timed-out waiter would make
    // this attempt fail.
    std::thread later([&] { result = lock.Lock(0); });
    later.join();
    EXPECT_EQ(result, static_cast<DWORD>(WAIT_OBJECT_0));
    lock.Destroy();
}

TEST(RecursiveEventLockTest, ExclusionHoldsWithTimeOuts) {
    RecursiveEventLock lock;
    ASSERT_TRUE(lock.Init());
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The timeouts cycle through 0, 1 and 2 ms, which mixes successes with timeouts. A
                // failed Lock owns nothing and must skip the Unlock.
                if (lock.Lock((i + t) % 3) != WAIT_OBJECT_0) continue;
                // fetch_add returns the earlier value; anything but 0 means another thread is
                // inside too.
                if (inside.fetch_add(1) != 0) overlap = true;
                std::this_thread::yield();
                // This must come before Unlock, or the next owner could still see this thread
                // counted and report a false overlap.
                inside.fetch_sub(1);
                lock.Unlock();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(lock.GetLockCount(), -1);
    lock.Destroy();
}

} // namespace

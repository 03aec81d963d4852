// Receive ring and request queues (plain data structures, no device).
#include "driver/src/kyt_driver.h"
#include "plat/ddk.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Checks the receive ring and the IRP queue by calling them directly. The ring tests get a fresh
// ring each, and one sets the indices by hand to reach the wrap. The queue tests keep their IRPs
// on the stack.
struct RingTest : ::testing::Test {
    void SetUp() override { ring = RingAlloc(); }
    void TearDown() override { RingFree(ring); }
    ULONG Write(ULONG n, UCHAR start = 0) {
        std::vector<UCHAR> v(n);
        std::iota(v.begin(), v.end(), start);
        return RingWrite(ring, v.data(), n);
    }
    PRING_BUFFER ring = nullptr;
};

TEST_F(RingTest, EmptyRingCountsZeroAndReadsNothing) {
    UCHAR b[4];
    EXPECT_EQ(RingCount(ring), 0u);
    EXPECT_EQ(RingRead(ring, b, 4), 0u);
}

TEST_F(RingTest, HoldsCapacityAndDropsTheRest) {
    EXPECT_EQ(Write(RING_CAPACITY), RING_CAPACITY);
    EXPECT_EQ(Write(1), 0u);
    EXPECT_EQ(RingCount(ring), RING_CAPACITY);
}

TEST_F(RingTest, WrapKeepsOneSlotFree) {
    // Read index at 100, 17 slots left up to the end of the data.
    ring->ReadIndex = 100;
    ring->WriteIndex = RING_SLOTS - 17;
    // 17 slots run up to the end and 99 more, 0 to 98, lie before the read index, so 17 + 99 = 116
    // bytes fit. The write index stops at 99, one short of 100, since equal indices mean an empty
    // ring.
    EXPECT_EQ(Write(200, 1), 116u);
    EXPECT_EQ(ring->WriteIndex, 99u);
    // The sum reduces to RING_SLOTS - 1: full, with one slot free.
    EXPECT_EQ(RingCount(ring),
              RING_SLOTS - 17 + 116 - 100 - (RING_SLOTS - 17 - 100) + (RING_SLOTS - 17 - 100));
    // Reading across the end gives the bytes in order.
    ring->ReadIndex = RING_SLOTS - 17;
    std::vector<UCHAR> out(200);
    EXPECT_EQ(RingRead(ring, out.data(), 200), 116u);
    for (int i = 0; i < 116; ++i)
        ASSERT_EQ(out[i], static_cast<UCHAR>(i + 1)) << i;
    EXPECT_EQ(RingCount(ring), 0u);
}

TEST_F(RingTest, ReadingAnEmptyRingRebasesIt) {
    Write(10);
    UCHAR b[10];
    EXPECT_EQ(RingRead(ring, b, 10), 10u);
    EXPECT_EQ(ring->ReadIndex, 10u);
    EXPECT_EQ(RingRead(ring, b, 10), 0u);
    // Taking the last byte left the index at 10; the read that finds nothing resets both.
    EXPECT_EQ(ring->ReadIndex, 0u);
    EXPECT_EQ(ring->WriteIndex, 0u);
}

TEST(IrpQueueTest, RemovingTheMiddleRotatesTheOnesBeforeIt) {
    IRP_QUEUE q;
    QueueInit(&q);
    IRP a{}, b{}, c{}, d{};
    ASSERT_TRUE(QueuePushTail(&q, &a));
    ASSERT_TRUE(QueuePushTail(&q, &b));
    ASSERT_TRUE(QueuePushTail(&q, &c));
    EXPECT_TRUE(QueueRemoveIrp(&q, &b));
    EXPECT_FALSE(QueueRemoveIrp(&q, &d)); // absent: order unchanged
    std::vector<PIRP> order;
    while (!QueueIsEmpty(&q)) {
        // A popped node belongs to the caller, who frees it.
        PIRP_QUEUE_NODE n = QueuePopHead(&q);
        order.push_back(n->Irp);
        ExFreePool(n);
    }
    EXPECT_EQ(order, (std::vector<PIRP>{&c, &a}));
}

TEST(IrpQueueTest, NodeAllocationFailureIsReported) {
    IRP_QUEUE q;
    QueueInit(&q);
    IRP a{};
    plat::ddk::FailPoolAllocations(TAG_QUEUE_NODE, 0, 1);
    EXPECT_FALSE(QueuePushTail(&q, &a));
    EXPECT_TRUE(QueueIsEmpty(&q));
    // Cleared here so that later tests can allocate nodes again.
    plat::ddk::ClearPoolFailures();
}

} // namespace

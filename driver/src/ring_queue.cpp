// Receive ring buffer (256 KB, one slot always free) and the linked request queues.
#include "driver/src/kyt_driver.h"

// Stores received bytes in a ring and keeps requests in a doubly linked list, each guarded by a
// spin lock of its own. Equal indexes mean an empty ring, so writers stop one slot short of the
// reader and take only what fits. The list is circular around a head entry, which points to itself
// when the queue is empty. Nodes taken from a queue belong to the caller, who frees them; the
// requests they point to are never completed here.
PRING_BUFFER RingAlloc() {
    auto ring = static_cast<PRING_BUFFER>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(RING_BUFFER), TAG_RING));
    if (!ring) return nullptr;
    ring->Spare = 0;
    ring->ReadIndex = 0;
    ring->WriteIndex = 0;
    KeInitializeSpinLock(&ring->Lock);
    return ring;
}

void RingFree(PRING_BUFFER ring) {
    if (ring) ExFreePool(ring);
}

// The caller holds the ring lock. With 8 slots, ReadIndex 6 and WriteIndex 2, the wrapped case
// gives 2 + 8 - 6 = 4 bytes.
static ULONG CountLocked(PRING_BUFFER ring) {
    if (ring->ReadIndex == ring->WriteIndex) return 0;
    if (ring->ReadIndex < ring->WriteIndex) return ring->WriteIndex - ring->ReadIndex;
    return ring->WriteIndex + RING_SLOTS - ring->ReadIndex;
}

ULONG RingCount(PRING_BUFFER ring) {
    SpinLockGuard ringLock(&ring->Lock);
    ULONG n = CountLocked(ring);
    return n;
}

// Returns the number of bytes stored, which is less than length when the ring fills up; the rest
// is not kept.
ULONG RingWrite(PRING_BUFFER ring, const UCHAR* source, ULONG length) {
    SpinLockGuard ringLock(&ring->Lock);
    ULONG stored;
    ULONG w = ring->WriteIndex, r = ring->ReadIndex;
    if (w < r) {
        // The free space lies between the indexes, less the slot that stays free: with w = 4 and r
        // = 10, at most 5 bytes fit.
        stored = length < r - w - 1 ? length : r - w - 1;
        RtlCopyMemory(ring->Data + w, source, stored);
        ring->WriteIndex = w + stored;
    } else {
        ULONG end = RING_SLOTS - w;
        if (length < end) {
            RtlCopyMemory(ring->Data + w, source, length);
            ring->WriteIndex = w + length;
            stored = length;
        } else if (r != 0) {
            RtlCopyMemory(ring->Data + w, source, end);
            ULONG more = length - end < r - 1 ? length - end : r - 1;
            RtlCopyMemory(ring->Data, source + end, more);
            ring->WriteIndex = more;
            stored = end + more;
        } else {
            stored = RING_CAPACITY - w;
            RtlCopyMemory(ring->Data + w, source, stored);
            ring->WriteIndex = RING_CAPACITY;
        }
    }
    return stored;
}

// Copies at most length bytes and returns how many; an empty ring gives 0 and leaves the
// destination alone.
ULONG RingRead(PRING_BUFFER ring, UCHAR* destination, ULONG length) {
    SpinLockGuard ringLock(&ring->Lock);
    ULONG copied;
    ULONG w = ring->WriteIndex, r = ring->ReadIndex;
    if (r == w) {
        // An empty ring starts again at the beginning of a cleared block.
        RtlZeroMemory(ring->Data, RING_SLOTS);
        ring->ReadIndex = ring->WriteIndex = 0;
        copied = 0;
    } else if (r < w) {
        copied = length < w - r ? length : w - r;
        RtlCopyMemory(destination, ring->Data + r, copied);
        ring->ReadIndex = r + copied;
    } else {
        ULONG end = RING_SLOTS - r;
        if (length < end) {
            RtlCopyMemory(destination, ring->Data + r, length);
            ring->ReadIndex = r + length;
            copied = length;
        } else {
            RtlCopyMemory(destination, ring->Data + r, end);
            ULONG more = length - end < w ? length - end : w;
            RtlCopyMemory(destination + end, ring->Data, more);
            ring->ReadIndex = more;
            copied = end + more;
        }
    }
    return copied;
}

// Drops the unread bytes by moving the indexes only; the data block is not cleared.
void RingReset(PRING_BUFFER ring) {
    SpinLockGuard ringLock(&ring->Lock);
    ring->ReadIndex = ring->WriteIndex = 0;
}

// ---- request queues ----------------------------------------------------------------------------

void QueueInit(PIRP_QUEUE queue) {
    queue->Head.Flink = queue->Head.Blink = &queue->Head;
    KeInitializeSpinLock(&queue->Lock);
}

// The entry's own links stay stale, so it must be relinked or freed afterwards.
static void Unlink(PLIST_ENTRY e) {
    e->Blink->Flink = e->Flink;
    e->Flink->Blink = e->Blink;
}

static void LinkTail(PIRP_QUEUE q, PLIST_ENTRY e) {
    e->Flink = &q->Head;
    e->Blink = q->Head.Blink;
    q->Head.Blink->Flink = e;
    q->Head.Blink = e;
}

// Returns FALSE when no node can be allocated; the request is then not queued and stays with the
// caller.
BOOLEAN QueuePushTail(PIRP_QUEUE queue, PIRP irp) {
    SpinLockGuard queueLock(&queue->Lock);
    auto node = static_cast<PIRP_QUEUE_NODE>(
        ExAllocatePoolWithTag(NonPagedPool, sizeof(IRP_QUEUE_NODE), TAG_QUEUE_NODE));
    if (node) {
        node->Irp = irp;
        node->Flags = 0;
        LinkTail(queue, &node->Link);
    }
    queueLock.Release();
    return node != nullptr;
}

PIRP_QUEUE_NODE QueuePopHead(PIRP_QUEUE queue) {
    SpinLockGuard queueLock(&queue->Lock);
    PIRP_QUEUE_NODE node = nullptr;
    if (queue->Head.Flink != &queue->Head) {
        node = CONTAINING_RECORD(queue->Head.Flink, IRP_QUEUE_NODE, Link);
        Unlink(&node->Link);
    }
    return node;
}

// The node stays linked, so the caller needs an outer lock to keep others from removing it while
// it is used.
PIRP_QUEUE_NODE QueuePeekHead(PIRP_QUEUE queue) {
    SpinLockGuard queueLock(&queue->Lock);
    PIRP_QUEUE_NODE node = queue->Head.Flink != &queue->Head
                               ? CONTAINING_RECORD(queue->Head.Flink, IRP_QUEUE_NODE, Link)
                               : nullptr;
    return node;
}

BOOLEAN QueueIsEmpty(PIRP_QUEUE queue) {
    SpinLockGuard queueLock(&queue->Lock);
    BOOLEAN empty = queue->Head.Flink == &queue->Head;
    return empty;
}

// Takes nodes from the front until the request's node comes up; the ones passed over go
// to the tail, so they end up behind the others.
PIRP_QUEUE_NODE QueueTakeIrp(PIRP_QUEUE queue, PIRP irp) {
    SpinLockGuard queueLock(&queue->Lock);
    PIRP_QUEUE_NODE found = nullptr;
    PLIST_ENTRY first = nullptr;
    while (queue->Head.Flink != &queue->Head) {
        PLIST_ENTRY e = queue->Head.Flink;
        // Back at the first entry passed over, so the request is not here. After a full round the
        // order is as before: A B C ends as A B C. Taking B instead leaves C A.
        if (e == first) break;
        auto node = CONTAINING_RECORD(e, IRP_QUEUE_NODE, Link);
        Unlink(e);
        if (node->Irp == irp) {
            found = node;
            break;
        }
        if (!first) first = e;
        LinkTail(queue, e);
    }
    return found;
}

// TRUE means that this call removed the request, which tells a cancel routine that it may complete
// it.
BOOLEAN QueueRemoveIrp(PIRP_QUEUE queue, PIRP irp) {
    PIRP_QUEUE_NODE node = QueueTakeIrp(queue, irp);
    if (!node) return FALSE;
    ExFreePool(node);
    return TRUE;
}

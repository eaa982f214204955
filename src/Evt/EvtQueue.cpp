// Event queues and their readers.
#include "Evt/EvtQueue.h"

#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Evt/EvtRecord.h"

namespace {

// Carries variable-length entries from the threads that put them to the one that reads them. Puts
// copy an entry into the last filled block under the lock; EvtQueueTake detaches the filled chain,
// and the reader then walks it without the lock. Exhausted blocks return to the spare list for
// later puts, and EvtQueueReaderEnd gives back what was not read. Each entry is a 4-byte header,
// then its data, padded to a multiple of 4. Writers and readers must round alike, or the next
// header is missed.
u32 Round4(u32 n) { return (n + 3) & ~3u; }

// Larger needs are rounded up to 1024, so 9000 bytes get a block of 9216. Because capacities are
// multiples of 4, padding an entry that fits cannot run past the end.
u32 BlockCapacityFor(u32 needed) {
    if (needed <= EVT_QUEUE_BLOCK_BYTES) return EVT_QUEUE_BLOCK_BYTES;
    return (needed + 1023) & ~1023u;
}

// Counts only what lies behind the write position. Space in front of the read position is not used
// again until the block is recycled.
u32 BlockRoom(EvtQueueBlock* block) { return block->capacity - (u32)(block->write - block->Data()); }

void BlockFree(EvtQueueBlock* block) { MemFree(block); }

}  // namespace

void EvtQueueInit(EvtQueue* queue) {
    queue->flags = 0;
    queue->readers.Construct();
    queue->readers.SetLinkOffset(offsetof(EvtQueueReader, link));
    queue->filled.Construct();
    queue->filled.SetLinkOffset(offsetof(EvtQueueBlock, link));
    queue->spare.Construct();
    queue->spare.SetLinkOffset(offsetof(EvtQueueBlock, link));
    OsLockInit(&queue->lock);
}

namespace {

void FreeList(List<EvtQueueBlock>* list) {
    while (list->HasNodes()) {
        EvtQueueBlock* block = list->First();
        list->Unlink(block);
        BlockFree(block);
    }
}

}  // namespace

// Readers still attached are only detached: their queue becomes null, and EvtQueueReaderEnd later
// frees the blocks they hold.
void EvtQueueDestroy(EvtQueue* queue) {
    OsLockEnter(&queue->lock);
    while (queue->readers.HasNodes()) {
        EvtQueueReader* reader = queue->readers.First();
        queue->readers.Unlink(reader);
        reader->queue = nullptr;
    }
    FreeList(&queue->filled);
    FreeList(&queue->spare);
    OsLockLeave(&queue->lock);
    OsLockDelete(&queue->lock);
}

namespace {

// A block with room for needed bytes, linked last in the filled list: a spare one that is
// large enough, or a new one. Call under the lock.
EvtQueueBlock* NewFilledBlock(EvtQueue* queue, u32 needed) {
    EvtQueueBlock* block = nullptr;
    // The first spare that is large enough wins, not the best fit.
    for (EvtQueueBlock* b = queue->spare.HasNodes() ? queue->spare.First() : nullptr; b; b = queue->spare.Next(b)) {
        if (b->capacity >= needed) {
            block = b;
            break;
        }
    }
    if (block) {
        queue->spare.Unlink(block);
    } else {
        u32 capacity = BlockCapacityFor(needed);
        block = (EvtQueueBlock*)MemAlloc((u32)sizeof(EvtQueueBlock) + capacity, 0, "EvtQueue", __LINE__);
        ListLink::InitInNode(block, offsetof(EvtQueueBlock, link));
        block->capacity = capacity;
        block->pad = 0;
    }
    // A recycled block still has the positions of its last use, so both go back to its start.
    block->read = block->Data();
    block->write = block->Data();
    queue->filled.LinkLast(block);
    return block;
}

// The last filled block when it has room for needed bytes, else a new one.
EvtQueueBlock* BlockForPut(EvtQueue* queue, u32 needed) {
    // Only the last block is tried. Filling a gap in an earlier one would put the entry ahead of
    // older ones.
    if (queue->filled.HasNodes()) {
        EvtQueueBlock* last = queue->filled.Last();
        if (BlockRoom(last) >= needed) return last;
    }
    return NewFilledBlock(queue, needed);
}

// The kind takes the low 15 bits of the first word and the live mark the top bit. The second word
// is the data size without header or padding.
void WriteHeader(u8* at, u32 kind, u32 live, u32 size) {
    u16 word = (u16)((kind & 0x7FFF) | (live ? 0x8000 : 0));
    u16 sz = (u16)size;
    memcpy(at, &word, 2);
    memcpy(at + 2, &sz, 2);
}

}  // namespace

// The entry is copied in one go under the lock, so the caller may reuse its buffers on return. An
// entry never spans two blocks.
u32 EvtQueuePut(EvtQueue* queue, u32 kind, u32 size, const void* data, u32 extraSize, const void* extra, u32 live) {
    ED_ASSERT(!size || data, "EvtQueue", __LINE__);
    ED_ASSERT(!extraSize || extra, "EvtQueue", __LINE__);
    ED_ASSERT(kind < 0x8000, "EvtQueue", __LINE__);
    // The entry's size word has 16 bits: a larger entry is refused rather than cut short.
    if ((u64)size + extraSize > EVT_QUEUE_ENTRY_MAX) {
        LogPrintf(2, "Event of kind %u too large to queue (%u bytes)", kind, (u32)((u64)size + extraSize));
        return 0;
    }
    OsLockEnter(&queue->lock);
    if (queue->flags & EVT_QUEUE_CLOSED) {
        OsLockLeave(&queue->lock);
        return 0;
    }
    // Set under the same lock as the write below, so no other put can slip in behind this entry.
    if (kind == 6) queue->flags |= EVT_QUEUE_CLOSED;
    u32 needed = 4 + size + extraSize;
    EvtQueueBlock* block = BlockForPut(queue, needed);
    u8* at = block->write;
    WriteHeader(at, kind, live, size + extraSize);
    if (size) memcpy(at + 4, data, size);
    if (extraSize) memcpy(at + 4 + size, extra, extraSize);
    // Data of 5 bytes makes 9 with the header and moves the write position by 12, the same step
    // that EvtQueueReaderNext takes.
    u32 used = (u32)(at + needed - block->Data());
    block->write = block->Data() + Round4(used);  // capacities are multiples of 1024
    OsLockLeave(&queue->lock);
    return 1;
}

u32 EvtQueuePutMarked(EvtQueue* queue, u32 kind, u32 size, const void* data) {
    return EvtQueuePut(queue, kind, size, data, 0, nullptr, (queue->flags & EVT_QUEUE_LIVE_MARK) ? 1u : 0u);
}

u32 EvtQueuePutMarked(EvtQueue* queue, u32 kind, u32 size, const void* data, u32 extraSize, const void* extra) {
    return EvtQueuePut(queue, kind, size, data, extraSize, extra, (queue->flags & EVT_QUEUE_LIVE_MARK) ? 1 : 0);
}

// Gathers the pieces directly in the block, without first joining them elsewhere. The 12 bytes
// taken off the limit are the three record words, which count towards the entry's size.
u32 EvtQueuePutPosted(EvtQueue* queue, u32 code, u32 channel, u32 count, const void* const* data, const u32* sizes) {
    u64 total = 0;
    for (u32 i = 0; i < count; i++) {
        ED_ASSERT(!sizes[i] || data[i], "EvtQueue", __LINE__);
        total += sizes[i];
    }
    if (total > EVT_QUEUE_ENTRY_MAX - 12) {
        LogPrintf(2, "Posted data too large to queue (%llu bytes)", (unsigned long long)total);
        return 0;
    }
    OsLockEnter(&queue->lock);
    if (queue->flags & EVT_QUEUE_CLOSED) {
        OsLockLeave(&queue->lock);
        return 0;
    }
    // Room for the header and the record is enough to start; the loop below moves the entry when a
    // piece does not fit.
    EvtQueueBlock* block = BlockForPut(queue, 16);
    u8* entry = block->write;
    WriteHeader(entry, 35, queue->flags & EVT_QUEUE_LIVE_MARK, 0);
    u32 record[3] = {code, channel, 0};
    memcpy(entry + 4, record, 12);
    u32 written = 16;
    for (u32 i = 0; i < count; i++) {
        u32 n = sizes[i];
        // block->write has not moved yet, so the bytes of this unfinished entry are subtracted by
        // hand.
        u32 room = block->capacity - (u32)(entry - block->Data()) - written;
        if (room < n) {
            // Move what is written so far, with room for this piece, into a larger block.
            EvtQueueBlock* moved = NewFilledBlock(queue, written + n);
            memcpy(moved->Data(), entry, written);
            block->write = entry;
            // The entry was the block's only content, so the block goes to the spares instead of
            // staying empty in the chain.
            if (block->write == block->Data()) {
                queue->filled.Unlink(block);
                queue->spare.LinkLast(block);
            }
            block = moved;
            entry = block->Data();
        }
        if (n) memcpy(entry + written, data[i], n);
        written += n;
    }
    // The first header had size 0. The true size goes in once the entry has reached its final
    // block.
    WriteHeader(entry, 35, queue->flags & EVT_QUEUE_LIVE_MARK, (u32)(12 + total));
    u32 total32 = (u32)total;
    memcpy(entry + 12, &total32, 4);
    u32 used = (u32)(entry + written - block->Data());
    block->write = block->Data() + Round4(used);  // capacities are multiples of 1024
    OsLockLeave(&queue->lock);
    return 1;
}

u32 EvtQueueIsEmpty(EvtQueue* queue) {
    OsLockEnter(&queue->lock);
    u32 empty = queue->filled.HasNodes() ? 0 : 1;
    OsLockLeave(&queue->lock);
    return empty;
}

// The sum includes headers and padding, but not the blocks a reader has taken.
u32 EvtQueuePendingBytes(EvtQueue* queue) {
    OsLockEnter(&queue->lock);
    u32 bytes = 0;
    for (EvtQueueBlock* b = queue->filled.HasNodes() ? queue->filled.First() : nullptr; b; b = queue->filled.Next(b))
        bytes += (u32)(b->write - b->read);
    OsLockLeave(&queue->lock);
    return bytes;
}

// Affects only entries put from now on, since each entry stores its own mark.
void EvtQueueSetLiveMark(EvtQueue* queue, u32 on) {
    OsLockEnter(&queue->lock);
    if (on)
        queue->flags |= EVT_QUEUE_LIVE_MARK;
    else
        queue->flags &= ~EVT_QUEUE_LIVE_MARK;
    OsLockLeave(&queue->lock);
}

// Sets up the reader itself, so it needs no earlier initialisation, but it must be closed with
// EvtQueueReaderEnd.
void EvtQueueTake(EvtQueue* queue, EvtQueueReader* reader) {
    reader->blocks.Construct();
    reader->blocks.SetLinkOffset(offsetof(EvtQueueBlock, link));
    ListLink::InitInNode(reader, offsetof(EvtQueueReader, link));
    OsLockEnter(&queue->lock);
    reader->queue = queue;
    queue->readers.LinkLast(reader);
    if (queue->filled.HasNodes()) {
        // The spares beyond one block of the standard size are given back to the heap; the
        // one kept takes the next put, so a steady stream of posts allocates nothing.
        EvtQueueBlock* keep = nullptr;
        // Runs only when there is something to take. Spares of other capacities are all freed, so
        // one large entry does not hold its memory for good.
        while (queue->spare.HasNodes()) {
            EvtQueueBlock* block = queue->spare.First();
            queue->spare.Unlink(block);
            if (!keep && block->capacity == EVT_QUEUE_BLOCK_BYTES)
                keep = block;
            else
                BlockFree(block);
        }
        if (keep) queue->spare.LinkLast(keep);
        reader->blocks.MoveRange(&queue->filled, nullptr, nullptr, 2, nullptr);
    }
    OsLockLeave(&queue->lock);
}

namespace {

// Hands an exhausted block back: to the queue's spares while attached, else to the heap.
void GiveBack(EvtQueueReader* reader, EvtQueueBlock* block) {
    reader->blocks.Unlink(block);
    EvtQueue* queue = reader->queue;
    if (!queue) {
        BlockFree(block);
        return;
    }
    OsLockEnter(&queue->lock);
    if (reader->queue) {
        queue->spare.LinkLast(block);
        block = nullptr;
    }
    OsLockLeave(&queue->lock);
    if (block) BlockFree(block);
}

}  // namespace

// The returned data lies inside the block and stays valid until the next call or the end of the
// reader. Data of size 0 still gives a non-null pointer; null means that no entries are left.
const void* EvtQueueReaderNext(EvtQueueReader* reader, u32* kind, u32* size, u32* live) {
    while (reader->blocks.HasNodes()) {
        EvtQueueBlock* block = reader->blocks.First();
        if (block->read < block->write) {
            u16 word, sz;
            memcpy(&word, block->read, 2);
            memcpy(&sz, block->read + 2, 2);
            u8* data = block->read + 4;
            block->read += Round4(4 + sz);
            *kind = word & 0x7FFF;
            *size = sz;
            *live = (word & 0x8000) ? 1 : 0;
            return data;
        }
        // A used-up block is given back only on the call after its last entry was returned. That
        // keeps the entry's data alive and lets EvtQueueReaderUnget step back to it.
        GiveBack(reader, block);
    }
    return nullptr;
}

void EvtQueueReaderUnget(EvtQueueReader* reader, u32 kind, u32 size, u32 live) {
    ED_ASSERT(reader->blocks.HasNodes(), "EvtQueue", __LINE__);
    EvtQueueBlock* block = reader->blocks.First();
    // Entries hold no link to the one before, so the caller must pass the size it was given. The
    // header found there is then checked against kind, size and mark.
    u8* at = block->read - Round4(4 + size);
    ED_ASSERT(at >= block->Data(), "EvtQueue", __LINE__);
    u16 word, sz;
    memcpy(&word, at, 2);
    memcpy(&sz, at + 2, 2);
    ED_ASSERT((word & 0x7FFFu) == kind && sz == size && ((word & 0x8000) != 0) == (live != 0), "EvtQueue", __LINE__);
    block->read = at;
}

void EvtQueueReaderEnd(EvtQueueReader* reader) {
    EvtQueue* queue = reader->queue;
    if (queue) {
        OsLockEnter(&queue->lock);
        if (reader->blocks.HasNodes()) {
            EvtQueueBlock* first = reader->blocks.First();
            // Only the first block can be used up at this point, because EvtQueueReaderNext drops
            // such blocks before it moves on.
            if (first->read >= first->write) {
                reader->blocks.Unlink(first);
                queue->spare.LinkLast(first);
            }
        }
        // A partly read block keeps its read position, so the next take resumes at the first
        // unread entry.
        if (reader->blocks.HasNodes()) queue->filled.MoveRange(&reader->blocks, nullptr, nullptr, 1, nullptr);
        queue->readers.Unlink(reader);
        reader->queue = nullptr;
        OsLockLeave(&queue->lock);
    }
    // Holds blocks only when the queue was destroyed in the meantime; otherwise they have been
    // handed back above.
    FreeList(&reader->blocks);
    reader->blocks.Destruct();
}

u32 EvtQueueFeed(EvtQueue* queue, const void* buffer, u32* size) {
    const u8* start = (const u8*)buffer;
    const u8* cursor = start;
    const u8* end = start + *size;
    u32 ok = 1;
    // Held across the loop so that entries from other threads cannot fall between the parsed ones.
    // EvtQueuePut enters the same lock again, so this relies on a lock its owner can re-enter.
    OsLockEnter(&queue->lock);
    for (;;) {
        const u8* before = cursor;
        u32 kind, sz, live;
        const void* data = EvtGameRecordParse(&cursor, end, &kind, &sz, &live);
        // Also ends on an incomplete or invalid record. The result is still 1, and the size tells
        // the caller how far the parsing got.
        if (!data) break;
        if (!EvtQueuePut(queue, kind, sz, data, 0, nullptr, live)) {
            // The refused record does not count as consumed, so the caller can offer it again.
            cursor = before;
            ok = 0;
            break;
        }
    }
    OsLockLeave(&queue->lock);
    *size = (u32)(cursor - start);
    return ok;
}

namespace {

u32 CountList(EvtQueue* queue, List<EvtQueueBlock>* list) {
    OsLockEnter(&queue->lock);
    u32 n = 0;
    for (EvtQueueBlock* b = list->HasNodes() ? list->First() : nullptr; b; b = list->Next(b)) n++;
    OsLockLeave(&queue->lock);
    return n;
}

}  // namespace

u32 EvtQueueFilledCount(EvtQueue* queue) { return CountList(queue, &queue->filled); }
u32 EvtQueueSpareCount(EvtQueue* queue) { return CountList(queue, &queue->spare); }

u32 EvtQueueLastCapacity(EvtQueue* queue) {
    OsLockEnter(&queue->lock);
    u32 capacity = queue->filled.HasNodes() ? queue->filled.Last()->capacity : 0;
    OsLockLeave(&queue->lock);
    return capacity;
}

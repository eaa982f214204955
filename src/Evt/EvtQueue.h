// Event queues: chains of byte blocks holding variable-length entries. Any thread puts under
// the queue's lock; the owning thread takes the whole chain at once and reads it unlocked.
#pragma once
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsLock.h"

enum : u32 {
    EVT_QUEUE_CLOSED = 0x1,
    EVT_QUEUE_LIVE_MARK = 0x2,
    EVT_QUEUE_BLOCK_BYTES = 8192,
    EVT_QUEUE_ENTRY_MAX = 0xFFFF,  // data bytes one entry can carry
};

struct EvtQueueBlock {
    ListLink link;
    u8* read;
    u8* write;
    u32 capacity;
    u32 pad;
    u8* Data() { return (u8*)(this + 1); }
};

struct EvtQueue;

struct EvtQueueReader {
    EvtQueue* queue;  // null once detached
    List<EvtQueueBlock> blocks;
    ListLink link;
};

struct EvtQueue {
    u32 flags;
    List<EvtQueueReader> readers;
    List<EvtQueueBlock> filled;
    List<EvtQueueBlock> spare;
    OsLock lock;
};

void EvtQueueInit(EvtQueue* queue);
void EvtQueueDestroy(EvtQueue* queue);

// Appends data followed by extra data. 0 when the queue is closed or the entry is larger
// than EVT_QUEUE_ENTRY_MAX, else 1. Kind 6 closes the queue after its entry.
u32 EvtQueuePut(EvtQueue* queue, u32 kind, u32 size, const void* data, u32 extraSize, const void* extra, u32 live);
u32 EvtQueuePutMarked(EvtQueue* queue, u32 kind, u32 size, const void* data);
u32 EvtQueuePutMarked(EvtQueue* queue, u32 kind, u32 size, const void* data, u32 extraSize, const void* extra);
// A kind-35 entry {code, channel, total} followed by the pieces.
u32 EvtQueuePutPosted(EvtQueue* queue, u32 code, u32 channel, u32 count, const void* const* data, const u32* sizes);
u32 EvtQueueIsEmpty(EvtQueue* queue);
u32 EvtQueuePendingBytes(EvtQueue* queue);
void EvtQueueSetLiveMark(EvtQueue* queue, u32 on);

void EvtQueueTake(EvtQueue* queue, EvtQueueReader* reader);
const void* EvtQueueReaderNext(EvtQueueReader* reader, u32* kind, u32* size, u32* live);
void EvtQueueReaderUnget(EvtQueueReader* reader, u32 kind, u32 size, u32 live);
void EvtQueueReaderEnd(EvtQueueReader* reader);

// Parses recorded events into the queue; size in: bytes available, out: bytes consumed.
u32 EvtQueueFeed(EvtQueue* queue, const void* buffer, u32* size);

// Test views: the filled and spare block counts and the capacity of the last filled block.
u32 EvtQueueFilledCount(EvtQueue* queue);
u32 EvtQueueSpareCount(EvtQueue* queue);
u32 EvtQueueLastCapacity(EvtQueue* queue);

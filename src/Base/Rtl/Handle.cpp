/*
 * Hands out and takes back the records that handles point to, and counts the references to the
 * objects behind them. Creating or duplicating a handle adds a reference, then takes a record and
 * fills it in; closing drops the reference, destroys the object if it was the last, and only then
 * returns the record. The table lock covers the free lists, the block list and the counts; object
 * destructors and the record callbacks are called after it is released or before it is taken.
 */
#include "Base/Rtl/Handle.h"

#include <cstddef>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsLock.h"

#define HANDLE_RECORDS_PER_BLOCK 256u
#define HANDLE_FREE_KEY 0xFFFFFFFFu

struct HandleBlock {
    HandleRecord records[HANDLE_RECORDS_PER_BLOCK];
    ListLink link;
};

// Freed records go to one free list while new ones come from the other, so a record is
// reused only after the whole other list has been used: a stale handle's record stays
// closed as long as possible.
struct HandleTable {
    OsLock lock;
    HandleRecord* freeList[2];
    u32 receiving;  // index of the free list that receives freed records
    u32 blockCount;
    u32 liveCount;
};

namespace {

HandleTable s_table = {OS_LOCK_STATIC_INIT, {nullptr, nullptr}, 0, 0, 0};

// Called with the table lock held. The link offset must be set before the first block is linked.
List<HandleBlock>* HandleBlocks() {
    static List<HandleBlock> blocks;
    if (blocks.linkOffset == LIST_OFFSET_UNSET) blocks.SetLinkOffset((i32)offsetof(HandleBlock, link));
    return &blocks;
}

HandleRecord* HandlePop(u32 list) {
    HandleRecord* rec = s_table.freeList[list];
    if (rec) s_table.freeList[list] = rec->nextFree;
    return rec;
}

// nextFree shares storage with typeName, so pushing a record destroys its type name.
void HandlePush(u32 list, HandleRecord* rec) {
    rec->nextFree = s_table.freeList[list];
    s_table.freeList[list] = rec;
}

// With receiving 0 and both lists empty, list 1 is tried, receiving becomes 1 and list 0 is tried;
// then a new block puts records 1 to 255 on list 0 and record 0 is returned. The next call gets
// record 255, the last one pushed.
HandleRecord* HandleTake() {
    OsLockEnter(&s_table.lock);
    u32 taking = s_table.receiving ^ 1;
    HandleRecord* rec = HandlePop(taking);
    if (!rec) {
        // The list that received freed records becomes the one to take from.
        s_table.receiving = taking;
        taking ^= 1;
        rec = HandlePop(taking);
    }
    if (!rec) {
        // With both lists empty every record must be live, for example 512 for 2 blocks; another
        // count means lists and counts disagree.
        if ((u64)s_table.liveCount != (u64)s_table.blockCount * HANDLE_RECORDS_PER_BLOCK) {
            OsLockLeave(&s_table.lock);
            EdAssertFail("", "Handle", ED_LINE(211));
        }
        HandleBlock* block = (HandleBlock*)MemAlloc(sizeof(HandleBlock), MEM_FLAG_ZERO, "Handle", __LINE__);
        HandleBlocks()->LinkLast(block);
        s_table.blockCount++;
        for (u32 i = 1; i < HANDLE_RECORDS_PER_BLOCK; i++) {
            HandleRecord* r = &block->records[i];
            r->object = nullptr;
            r->accessKey = HANDLE_FREE_KEY;
            HandlePush(taking, r);
        }
        rec = &block->records[0];
    }
    // At 0xFFFFFFFF live records one more would wrap the count to 0, the value that means no
    // handle is left.
    if (s_table.liveCount + 1 == 0) {
        OsLockLeave(&s_table.lock);
        EdAssertFail("", "Handle", ED_LINE(225));
    }
    s_table.liveCount++;
    OsLockLeave(&s_table.lock);
    return rec;
}

// The record may lie in a block freed here, so the caller must not touch it afterwards.
void HandleGiveBack(HandleRecord* rec) {
    OsLockEnter(&s_table.lock);
    HandlePush(s_table.receiving, rec);
    if (s_table.liveCount == 0) {
        OsLockLeave(&s_table.lock);
        EdAssertFail("", "Handle", ED_LINE(167));
    }
    if (--s_table.liveCount == 0) {
        // The last handle is gone: every block goes back to the heap.
        List<HandleBlock>* blocks = HandleBlocks();
        while (blocks->HasNodes()) {
            HandleBlock* block = blocks->First();
            blocks->Unlink(block);
            MemFree(block);
        }
        s_table.blockCount = 0;
        s_table.freeList[0] = nullptr;
        s_table.freeList[1] = nullptr;
    }
    OsLockLeave(&s_table.lock);
}

void HandleAddRef(HandleObject* object) { object->refcount.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace

void HandleObject::Destruct() {
    if (refcount.load(std::memory_order_acquire) != 0) EdAssertFail("", "Handle", ED_LINE(71));
}

// The destructor call is virtual, so derived members are destroyed too, before the memory goes.
void HandleObject::DeletingDestroy(u32 flags) {
    Destruct();
    this->~HandleObject();
    if (flags & 1) MemFree(this);
}

Handle HandleCreate(HandleObject* object, const char* typeName, u32 accessKey, HandleCloseFn close,
                    HandleDupFn duplicate) {
    if (!object) EdAssertFail("", "Handle", ED_LINE(192));
    HandleAddRef(object);
    HandleRecord* rec = HandleTake();
    rec->object = object;
    rec->typeName = typeName;
    rec->accessKey = accessKey;
    rec->close = close;
    rec->duplicate = duplicate;
    return rec;
}

// Adds no reference: the pointer holds only while some handle keeps the object alive.
HandleObject* HandleGetObject(Handle handle, u32 accessKey) {
    if (!handle) return nullptr;
    HandleObject* object = handle->object;
    if (!object) EdAssertFail("", "Handle", ED_LINE(250));
    // A nonzero record key must match exactly, so passing 0 does not skip the check.
    if (handle->accessKey != 0 && handle->accessKey != accessKey) {
        char text[80];
        StrPrintfA(text, sizeof text, "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%x)", accessKey,
                   handle->accessKey, (u32)(uintptr_t)object);
        EdAssertFail(text, "Handle", ED_LINE(264));
    }
    return object;
}

Handle HandleDuplicate(Handle handle) {
    if (!handle) EdAssertFail("", "Handle", ED_LINE(277));
    HandleObject* object = handle->object;
    if (!object) EdAssertFail("", "Handle", ED_LINE(279));
    HandleAddRef(object);
    HandleRecord* rec = HandleTake();
    rec->object = object;
    rec->typeName = handle->typeName;
    rec->accessKey = handle->accessKey;
    rec->close = handle->close;
    rec->duplicate = handle->duplicate;
    // Runs last, so the callback sees a completely filled new record.
    if (rec->duplicate) rec->duplicate(handle, rec);
    return rec;
}

void HandleClose(Handle handle) {
    if (!handle) EdAssertFail("", "Handle", ED_LINE(144));
    HandleObject* object = handle->object;
    if (!object) EdAssertFail("", "Handle", ED_LINE(146));
    // Two handles of one object may close on two threads at once: the count is atomic.
    u32 count = object->refcount.load(std::memory_order_acquire);
    for (;;) {
        // A failed exchange reloads count, so zero is tested again on each try.
        if (count == 0) EdAssertFail("", "Handle", ED_LINE(83));
        if (object->refcount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                                   std::memory_order_acquire))
            break;
    }
    // count still holds the value before the decrement, so 1 means this was the last reference.
    // The destructor may close other handles: this record still counts as live, which keeps its
    // block allocated.
    if (count == 1) object->DeletingDestroy(1);
    handle->object = nullptr;
    handle->accessKey = HANDLE_FREE_KEY;
    // The callback finds object already null, but typeName is still readable until the record is
    // pushed.
    if (handle->close) handle->close(handle);
    HandleGiveBack(handle);
}

void HandleCloseSafe(Handle handle) {
    if (handle) HandleClose(handle);
}

void HandleTableGetCounts(u32* blocks, u32* live) {
    OsLockEnter(&s_table.lock);
    if (blocks) *blocks = s_table.blockCount;
    if (live) *live = s_table.liveCount;
    OsLockLeave(&s_table.lock);
}

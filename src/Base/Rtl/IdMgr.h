// Id tables: small integer ids for objects. Ids start at 0; released ids take effect at
// the owner's flush and are then recycled last-freed-first. Every lookup is range-checked
// (assertion "IdMgr"); the test operation checks without asserting.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

struct IdMgr {
    Array<void*> objects;  // indexed by id; a free id's slot is null
    Array<u32> freeIds;    // ids ready for reuse, used as a stack
    Array<u32> pending;    // ids released since the last flush
    u32 liveCount = 0;

    // A new id for an object: the most recently freed id, else the next new one.
    u32 Register(void* object);
    // Queues an id for release; its slot keeps the object until the flush.
    void Release(u32 id);
    // Frees every queued id, in the order released.
    void Flush();
    // The object of an id (id 0 may be null).
    void* Lookup(u32 id) const;
    // Whether an id names a live slot; never asserts.
    bool Test(u32 id) const;
};

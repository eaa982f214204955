#include "Base/Rtl/IdMgr.h"

#include "Base/Rtl/EdError.h"

u32 IdMgr::Register(void* object) {
    if (!object) EdAssertFail("", "IdMgr", ED_LINE(109));
    u32 id;
    if (freeIds.count) {
        id = freeIds.Pop();
        *objects.At(id) = object;
    } else {
        id = objects.count;
        objects.Add(object);
    }
    liveCount++;
    return id;
}

void IdMgr::Release(u32 id) { pending.Add(id); }

void IdMgr::Flush() {
    for (u32 i = 0; i < pending.count; i++) {
        u32 id = pending.data[i];
        if (id >= objects.count) EdAssertFail("", "IdMgr", ED_LINE(88));
        if (!objects.data[id]) EdAssertFail("", "IdMgr", ED_LINE(89));
        objects.data[id] = nullptr;
        freeIds.Add(id);
        liveCount--;
    }
    pending.Truncate(0);
}

void* IdMgr::Lookup(u32 id) const {
    if (id >= objects.count) EdAssertFail("", "IdMgr", ED_LINE(72));
    void* object = objects.data[id];
    if (id != 0 && !object) EdAssertFail("", "IdMgr", ED_LINE(73));
    return object;
}

bool IdMgr::Test(u32 id) const { return id < objects.count && objects.data[id] != nullptr; }

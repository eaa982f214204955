// The notification queue: what happens to agents is collected in posting order and handed to
// the extension callbacks of the modules at fixed points (the end of every agent message, every
// timer step). Delivering a removal deletes the agent's two records after its callback.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kNotifySrc[] = "AgNotify";

bool IsRemovedOnServer(u32 id) {
    const AgAgent* s = AgFind(AG_WORLD_SERVER, id);
    return s && s->IsRemoved();
}

void DeleteRecords(u32 id) {
    for (u32 world : {AG_WORLD_SERVER, AG_WORLD_CLIENT}) {
        AgAgent* agent = AgFind(world, id);
        if (world == AG_WORLD_SERVER) ED_ASSERT(agent != nullptr, kNotifySrc, __LINE__);
        if (!agent) continue;
        agent->~AgAgent();
        MemFree(agent);
    }
}

}  // namespace

void AgNotify::Init() {
    current = 0;
    extensions.InitGrow21();
    buffers[0].Construct();
    buffers[1].Construct();
    buffers[0].growStep = buffers[1].growStep = 7;
    flushing = 0;
}

void AgNotify::Destroy() {
    extensions.FreeStorage();
    buffers[0].FreeStorage();
    buffers[1].FreeStorage();
}

void AgNotify::SetExtension(u32 id, AgNotifyCallback callback, void* object) {
    ED_ASSERT(id != 0, kNotifySrc, __LINE__);
    ED_ASSERT(callback != nullptr, kNotifySrc, __LINE__);
    extensions.GrowCount(id + 1, true);
    extensions.data[id] = AgExtensionRecord{AgGetWorld(AG_WORLD_SERVER)->timer.time, callback, object};
}

void AgNotify::ClearExtension(u32 id) {
    ED_ASSERT(id != 0, kNotifySrc, __LINE__);
    if (id >= extensions.count) return;
    extensions.data[id].callback = nullptr;
    extensions.data[id].object = nullptr;
}

void AgNotify::Post(u32 kind, const AgAgent* agent, const AgAgent* other, u32 value) {
    ED_ASSERT(agent != nullptr, kNotifySrc, __LINE__);
    if (IsRemovedOnServer(agent->id) || (other && IsRemovedOnServer(other->id))) return;
    ED_ASSERT(agent->id < extensions.count, kNotifySrc, __LINE__);
    const AgExtensionRecord& ext = extensions.data[agent->id];
    ED_ASSERT(ext.callback != nullptr, kNotifySrc, __LINE__);
    AgQueuedNotify q = {};
    q.callback = ext.callback;
    q.body.kind = kind;
    q.body.agent = agent->id;
    q.body.slot = agent->slot;
    q.body.object = ext.object;
    if (other) {
        q.body.other = other->id;
        q.body.otherSlot = other->slot;
        q.body.otherObject = other->id < extensions.count ? extensions.data[other->id].object : nullptr;
    }
    q.body.value = value;
    buffers[current].Add(q);
}

void AgNotify::Flush() {
    // A callback that makes the model flush again (through a time advance) leaves the
    // delivery to the flush that is running.
    if (flushing) return;
    flushing = 1;
    for (int pass = 0; pass < 2; pass++) {
        Array<AgQueuedNotify>& buffer = buffers[current ^ 1];
        for (u32 i = 0; i < buffer.count; i++) {
            AgQueuedNotify q = buffer.data[i];
            AgExtensionRecord* ext = extensions.At(q.body.agent);
            u32 serverTime = AgGetWorld(AG_WORLD_SERVER)->timer.time;
            i32 d = (i32)(ext->stamp - serverTime);
            if (d < 0) ext->stamp = serverTime;
            ext->stamp += 2;
            q.callback(&q.body, d);
            if (q.body.kind == AG_NOTIFY_REMOVED) DeleteRecords(q.body.agent);
        }
        buffer.count = 0;
        if (buffers[current].count == 0) break;
        current ^= 1;
    }
    flushing = 0;
}

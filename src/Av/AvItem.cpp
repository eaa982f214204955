// Item avatars. The avatar layer has no models, characters or gadgets yet: an item avatar is
// the record of which item an agent shows and to whom it is assigned. Character and gadget
// avatars do not exist, so no agent carries an item or hands one over.
#include "Av/Av.h"
#include "Av/AvInt.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

namespace {

struct AvItemRec {
    u32 agent;
    u32 item;
    u32 owner;
    u32 rebuilds;
};

// Game thread only.
Array<AvItemRec> s_items;

AvItemRec* Find(u32 agent) {
    for (u32 i = 0; i < s_items.count; i++)
        if (s_items.data[i].agent == agent) return &s_items.data[i];
    return nullptr;
}

void Remove(u32 agent) {
    for (u32 i = 0; i < s_items.count; i++)
        if (s_items.data[i].agent == agent) {
            s_items.RemoveAtUnordered(i);
            return;
        }
}

}  // namespace

void AvCreateItem(u32 agent, u32 item) {
    if (Find(agent)) {
        LogPrintf(2, "Agentview type %d replaced by item", 1024);
        Remove(agent);
    }
    s_items.Add({agent, item, 0, 0});
}

void AvDestroyItem(u32 agent) { Remove(agent); }

void AvSpawnItemFrom(u32, u32) {}

void AvCarryItem(u32 itemAgent, u32) { Remove(itemAgent); }

void AvSetItemOwner(u32 agent, u32 owner) {
    if (AvItemRec* r = Find(agent)) r->owner = owner;
}

void AvRebuildItemModel(u32 agent) {
    if (AvItemRec* r = Find(agent)) r->rebuilds++;
}

u32 AvGetItemId(u32 agent) {
    AvItemRec* r = Find(agent);
    return r ? r->item : 0;
}

void AvItemsRelease() { s_items.FreeStorage(); }

i32 AvItemTestGetOwner(u32 agent) {
    AvItemRec* r = Find(agent);
    return r ? (i32)r->owner : -1;
}

u32 AvItemTestGetRebuilds(u32 agent) {
    AvItemRec* r = Find(agent);
    return r ? r->rebuilds : 0;
}

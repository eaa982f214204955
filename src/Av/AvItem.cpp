// Item avatars: the avatars of the items that lie in the world as agents. An item avatar
// knows its item and the agent the item is assigned to; an item that is marked foreign or
// assigned to someone other than the followed player carries the foreign flag, which keeps
// its name tag from showing by nearness alone.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "Av/CpsInt.h"

#include "Base/Rtl/Log.h"
#include "Engine/Agent/Ag.h"
#include "Fr/Fr.h"

namespace {

const u32 kItemDataForeign = 0x8;
const u32 kFlagCarried = 0x10000;

// {item agent, carrier agent}: the items characters are carrying off. Game thread only.
struct CarriedPair {
    u32 item, carrier;
};
Array<CarriedPair> g_carried;

void ForgetCarried(u32 itemAgent) {
    for (u32 i = 0; i < g_carried.count; i++)
        if (g_carried.data[i].item == itemAgent) {
            g_carried.RemoveAtUnordered(i);
            return;
        }
}

struct AvItem : AvAgent {
    u32 item;
    u32 owner = 0;
    u32 rebuilds = 0;

    AvItem(u32 agentId, u32 itemId) : AvAgent(agentId, AV_KIND_ITEM), item(itemId) {}
    ~AvItem() override {
        if (flags & kFlagCarried) ForgetCarried(agent);
    }
    u32 Draw(u32, float, Array<HGrModel>*) override { return 0; }
    void Update(float seconds) override {
        if (!(flags & kFlagCarried)) AvAgent::Update(seconds);
    }
    u32 Matches(u32 filter, float* priority) override {
        *priority = 0;
        if (!(filter & AV_KIND_ITEM) || (flags & kFlagCarried)) return 0;
        if (filter & 0x1000000) return !AgIsAgentValid(owner) || owner == AvManagerGetPlayerAgent();
        return 1;
    }
};

AvItem* Find(u32 agent) { return (AvItem*)AvManagerFindItem(agent); }

// Whether the item data marks the item as foreign (0 for an item the item client does not
// know).
u32 DataForeign(u32 item) {
    const CpsServices* s = CpsGetServices();
    CpsItemData d = {};
    return s->getItemData && s->getItemData(item, &d) && (d.flags & kItemDataForeign) ? 1 : 0;
}

void RefreshForeign(AvItem* av) {
    u32 foreign = DataForeign(av->item) || (av->owner && av->owner != AvManagerGetPlayerAgent());
    AvAgentSetFlag(av, AV_FLAG_FOREIGN_ITEM, foreign);
}

}  // namespace

void AvCreateItem(u32 agent, u32 item) {
    if (AvAgent* old = AvManagerFindAvatar(agent)) {
        LogPrintf(2, "Agentview type %d replaced by item", old->kind);
        AvManagerRemove(old);
    }
    AvItem* av = new AvItem(agent, item);
    AvManagerAdd(av);
    RefreshForeign(av);
}

void AvDestroyItem(u32 agent) {
    AvItem* av = Find(agent);
    if (av && !(av->flags & kFlagCarried)) AvManagerRemove(av);
}

void AvSpawnItemFrom(u32, u32) {}

void AvCarryItem(u32 itemAgent, u32 carrier) {
    AvItem* av = Find(itemAgent);
    if (!av || (av->flags & kFlagCarried)) return;
    if (!AvManagerFindCharacter(carrier)) {
        AvManagerRemove(av);
        return;
    }
    // The item stays where it lies, no longer follows its agent, until the pick-up moment.
    g_carried.Add({itemAgent, carrier});
    av->flags |= kFlagCarried;
}

void AvDropCarriedItems(u32 carrier) {
    for (u32 i = 0; i < g_carried.count;) {
        CarriedPair pair = g_carried.data[i];
        if (pair.carrier != carrier) {
            i++;
            continue;
        }
        g_carried.RemoveAtUnordered(i);
        AvItem* av = Find(pair.item);
        if (!av) continue;
        if (carrier == AvManagerGetPlayerAgent()) {
            u32 w[2] = {av->item, carrier};
            FrPostNotice(0x100000F3, w, nullptr);
        }
        av->flags &= ~kFlagCarried;
        AvManagerRemove(av);
    }
}

void AvSetItemOwner(u32 agent, u32 owner) {
    AvItem* av = Find(agent);
    if (!av || av->owner == owner) return;
    av->owner = owner;
    AvSelectRefresh(agent);
    RefreshForeign(av);
}

void AvRebuildItemModel(u32 agent) {
    if (AvItem* av = Find(agent)) av->rebuilds++;
}

u32 AvGetItemId(u32 agent) {
    AvItem* av = Find(agent);
    return av ? av->item : 0;
}

void AvItemRefreshForeign(u32 agent) {
    if (AvItem* av = Find(agent)) RefreshForeign(av);
}

void AvItemRefreshAllForeign() {
    for (u32 i = 0; i < AvManagerSlotCount(); i++)
        if (AvItem* av = Find(i)) RefreshForeign(av);
}

void AvItemsRelease() {
    for (u32 i = AvManagerSlotCount(); i-- > 0;)
        if (AvItem* av = Find(i)) AvManagerRemove(av);
    g_carried.FreeStorage();
}

i32 AvItemTestGetOwner(u32 agent) {
    AvItem* av = Find(agent);
    return av ? (i32)av->owner : -1;
}

u32 AvItemTestGetRebuilds(u32 agent) {
    AvItem* av = Find(agent);
    return av ? av->rebuilds : 0;
}

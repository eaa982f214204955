// Assignment timers and item agents. An item lying in the world is an agent of the agent
// model's item slot: the item client links the agent and the record so that the agent view
// can draw the item. An item may for a time be assigned to an agent; the assignment ends by
// itself when its time on the server world's clock runs out, or when the server takes or
// refreshes the item.
#include <new>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Agent/AgAgent.h"
#include "ItCli/ItCliInt.h"

namespace {

const char kTimerSrc[] = "ItemTimer";
const char kAssignSrc[] = "ItCliAssign";
const char kAgentSrc[] = "ItCliAgent";

// The item-agent extension record.
struct ItCliAgentRec {
    u32 agent;
    u32 item;
};

// The timer leaves the server world's heap.
void Unqueue(AgTimerObject* t) {
    if (t->timer.q.owner) ((PriQ<AgTimerNode>*)t->timer.q.owner)->Remove(t->timer.q.position);
}

// The timers' fire operation: the assignment has run out.
void AssignExpire(ItemTimer* t) {
    ItCliCtx* c = ItCliGetCtx();
    CItem* item = ItCliItemFind(c, t->node.key);
    ED_ASSERT(item != nullptr && (item->state & ITEM_STATE_TIMER), kAssignSrc, __LINE__);
    if (item->worldAgent) AvSetItemOwner(item->worldAgent, 0);
    item->state &= ~(u32)ITEM_STATE_TIMER;
    t->Remove(nullptr);
    ItemTimerDestroy(t);
}

void OnCreated(ItCliAgentRec* rec, u32 agent) {
    rec->agent = agent;
    ItCliCtx* c = ItCliGetCtx();
    CItem* item = ItCliItemFind(c, rec->item);
    if (!item) {
        LogPrintf(2, "ItCli: agent %u shows item %u, which is not in use", agent, rec->item);
        return;
    }
    item->worldAgent = agent;
    AvCreateItem(agent, item->id);
    if (item->state & ITEM_STATE_TIMER) {
        ItemTimer* t = ItCliAssignFind(c, item->id);
        ED_ASSERT(t != nullptr, kAgentSrc, __LINE__);
        AvSetItemOwner(agent, t->assignedAgent);
    }
}

void OnRemoved(ItCliAgentRec* rec, u32 agent) {
    if (CItem* item = ItCliItemFind(ItCliGetCtx(), rec->item))
        if (item->worldAgent == agent) item->worldAgent = 0;
    AvDestroyItem(agent);
    MemFree(rec);
}

void OnEvent(const AgNotifyRecord* r, i32) {
    ItCliAgentRec* rec = (ItCliAgentRec*)r->object;
    if (r->kind == AG_NOTIFY_CREATED) OnCreated(rec, r->agent);
    else if (r->kind == AG_NOTIFY_REMOVED) OnRemoved(rec, r->agent);
}

// Called for every agent of the item slot; its type code is the item's id.
void Factory(u32, u32 item, u32 reserved, AgNotifyCallback* callback, void** object, float*, u32*) {
    ED_ASSERT(reserved == 0, kAgentSrc, __LINE__);
    ItCliAgentRec* rec = (ItCliAgentRec*)MemAlloc(sizeof(ItCliAgentRec), 0, kAgentSrc, __LINE__);
    rec->agent = 0;
    rec->item = item;
    *callback = OnEvent;
    *object = rec;
}

}  // namespace

// ---- the timer ----

ItemTimer::ItemTimer() : assignedAgent(0) {
    node.key = 0;
    node.timer = this;
    HashLinks::Init(&node.links);
    entries.InitGrow16();
}

ItemTimer::~ItemTimer() {
    ED_ASSERT(entries.count == 0, kTimerSrc, __LINE__);
    HashLinks::Unlink(&node.links);
    Unqueue(this);
}

void ItemTimer::Fire(void*, u32) { AssignExpire(this); }

void ItemTimer::Cancel(void*, u32) {}

void ItemTimer::Add(void* p, u32 delay, u32 b) {
    if (delay == 0) {
        Fire(p, b);  // may destroy the timer
        return;
    }
    u32 due = AgGetServerTime() + delay;
    u32 at = 0;
    while (at < entries.count && entries.data[at].due < due) at++;
    entries.Add({due, p, b});
    entries.MoveRange(at + 1, at, entries.count - 1 - at);
    entries.data[at] = {due, p, b};
    if (at == 0) AgAgent::Schedule(this, due);
}

void ItemTimer::OnTimer() {
    ED_ASSERT(entries.count != 0, kTimerSrc, __LINE__);
    ItemTimerEntry e = entries.data[0];
    entries.RemoveAt(0);
    if (entries.count) AgAgent::Schedule(this, entries.data[0].due);
    else Unqueue(this);
    Fire(e.p, e.b);  // may destroy the timer
}

void ItemTimer::Remove(void* p) {
    for (u32 i = 0; i < entries.count; i++) {
        if (entries.data[i].p != p) continue;
        ItemTimerEntry e = entries.data[i];
        entries.RemoveAt(i);
        if (i == 0) {
            if (entries.count) AgAgent::Schedule(this, entries.data[0].due);
            else Unqueue(this);
        }
        Cancel(e.p, e.b);
        return;
    }
}

void ItemTimerDestroy(ItemTimer* t) {
    while (t->entries.count) {
        ItemTimerEntry e = t->entries.data[0];
        t->entries.RemoveAt(0);
        t->Cancel(e.p, e.b);
    }
    t->~ItemTimer();
    MemFree(t);
}

// ---- assignments ----

ItemTimer* ItCliAssignFind(ItCliCtx* c, u32 item) {
    ItemTimerNode* node = c->timers.Find(item);
    return node ? node->timer : nullptr;
}

void ItCliAssignStart(ItCliCtx* c, u32 item, u32 ms, u32 assignedAgent) {
    ItemTimer* t = ItCliAssignFind(c, item);
    if (!t) {
        t = new (MemAlloc(sizeof(ItemTimer), MEM_FLAG_ZERO, kTimerSrc, __LINE__)) ItemTimer();
        t->node.key = item;
        c->timers.Add(&t->node, item);
    }
    t->assignedAgent = assignedAgent;
    // An item already lying in the world shows its new assignment at once.
    CItem* record = ItCliItemFind(c, item);
    if (record && record->worldAgent && ms) AvSetItemOwner(record->worldAgent, assignedAgent);
    t->Add(nullptr, ms, 0);
}

void ItCliAssignStop(ItCliCtx* c, u32 item) {
    CItem* record = ItCliItemFind(c, item);
    ED_ASSERT(record != nullptr, kAssignSrc, __LINE__);
    if (!(record->state & ITEM_STATE_TIMER)) return;
    if (ItemTimer* t = ItCliAssignFind(c, item)) ItemTimerDestroy(t);
    if (record->worldAgent) AvSetItemOwner(record->worldAgent, 0);
    record->state &= ~(u32)ITEM_STATE_TIMER;
}

void ItCliAgentRegister() { AgRegisterExtension(AG_SLOT_ITEM, Factory); }

// The buff table: for every agent the buffs it maintains on others (its sources) and the buffs
// that lie on it (its targets), each by its server-given buff id, targets possibly timed.
// Messages that contradict the table are logged and ignored.
#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"

namespace {

enum : u32 {
    NOTICE_SOURCE_ADDED = 0x10000062,
    NOTICE_SOURCE_REMOVED = 0x10000063,
    NOTICE_TARGET_ADDED = 0x10000055,
    NOTICE_TARGET_EXTENDED = 0x10000056,
    NOTICE_TARGET_REMOVED = 0x10000057,
};

// Binary search, so the table must stay sorted by agent with one record per agent. The result may
// be the end or a higher agent's record, which is why callers compare the agent before using it.
std::vector<ChCliBuffRecord>::iterator Lower(ChCliContext* c, u32 agent) {
    return std::lower_bound(c->buffs.begin(), c->buffs.end(), agent,
                            [](const ChCliBuffRecord& r, u32 a) { return r.agent < a; });
}

// The pointer leads into the vector itself and is good only until a record is inserted or erased.
ChCliBuffRecord* Find(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, agent);
    return it != c->buffs.end() && it->agent == agent ? &*it : nullptr;
}

// The code only labels the drop entry when the table is full. A record made here starts with both
// lists empty and stays after its last buff goes, until ChCliBuffRemoveAgent erases it.
ChCliBuffRecord* FindOrCreate(u32 code, u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, agent);
    if (it != c->buffs.end() && it->agent == agent) return &*it;
    // The limit stops new agents only; one that already has a record was returned above.
    if (c->buffs.size() >= CHCLI_BUFF_AGENT_LIMIT) {
        CharMsgDrop(code, "buff table full");
        return nullptr;
    }
    // Inserting at the lower bound keeps the order that Lower searches by.
    return &*c->buffs.insert(it, ChCliBuffRecord{agent, {}, {}});
}

// Gives the entry with the id or the place to insert it: among ids 3, 7, 9 a search for 7 gives
// index 1, and one for 8 gives index 2.
template <class E>
typename std::vector<E>::iterator ById(std::vector<E>& list, u32 buffId) {
    return std::lower_bound(list.begin(), list.end(), buffId, [](const E& e, u32 id) { return e.buffId < id; });
}

template <class E>
bool Has(std::vector<E>& list, typename std::vector<E>::iterator it, u32 buffId) {
    return it != list.end() && it->buffId == buffId;
}

// The payload is a local and the entry lies in a record's list, so neither pointer may be kept:
// the first dies on return, the second with the next change of the list.
void PostEntry(u32 code, u32 agent, const void* entry) {
    struct {
        u32 agent;
        const void* entry;
    } n{agent, entry};
    FrPostNotice(code, &n, nullptr);
}

// Shared by the timed and the untimed add. The duplicate test comes before the limit, so a
// repeated id in a full list is logged as a duplicate, and the existing entry stays as it was.
void TargetAdd(u32 code, u32 agent, const ChCliBuffTarget& entry) {
    ChCliBuffRecord* r = FindOrCreate(code, agent);
    if (!r) return;
    auto it = ById(r->targets, entry.buffId);
    if (Has(r->targets, it, entry.buffId)) {
        LogPrintf(2, "BuffTargetAdd (agent %d, skill %d, buffId %d): BuffId exists on agent already", agent,
                  entry.skill, entry.buffId);
        return;
    }
    if (r->targets.size() >= CHCLI_BUFF_LIMIT) return (void)CharMsgDrop(code, "too many buffs on the agent");
    // The insert may move the whole list, so the iterator is taken anew before its entry is
    // posted.
    it = r->targets.insert(it, entry);
    PostEntry(NOTICE_TARGET_ADDED, agent, &*it);
}

}  // namespace

// The record belongs to the agent that maintains the buff; the other one is stored in the entry.
// The parameter order is the reverse of BuffTargetAdd's.
void BuffSourceAdd(u32 other, u32 agent, u32 skill, u32 value, u32 buffId) {
    ChCliBuffRecord* r = FindOrCreate(0x3F, agent);
    if (!r) return;
    auto it = ById(r->sources, buffId);
    if (Has(r->sources, it, buffId)) {
        LogPrintf(2, "BuffSourceAdd (agent %d, skill %d): BuffId exists on agent already", agent, skill);
        return;
    }
    if (r->sources.size() >= CHCLI_BUFF_LIMIT) return (void)CharMsgDrop(0x3F, "too many buffs of the agent");
    it = r->sources.insert(it, ChCliBuffSource{skill, value, buffId, other});
    PostEntry(NOTICE_SOURCE_ADDED, agent, &*it);
}

void BuffSourceRemove(u32 agent, u32 buffId) {
    ChCliBuffRecord* r = Find(agent);
    if (!r) return LogPrintf(2, "BuffSourceRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
    auto it = ById(r->sources, buffId);
    if (!Has(r->sources, it, buffId))
        return LogPrintf(2, "BuffSourceRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
    r->sources.erase(it);
    // The entry is already erased, so the notice carries its id instead of a pointer to it.
    u32 n[2] = {agent, buffId};
    FrPostNotice(NOTICE_SOURCE_REMOVED, n, nullptr);
}

// Zero duration and start: an untimed buff.
void BuffTargetAdd(u32 agent, u32 other, u32 skill, u32 value, u32 buffId) {
    TargetAdd(0x41, agent, ChCliBuffTarget{skill, value, buffId, other, 0, 0});
}

// The zero for the other agent is what later lets BuffTargetExtendTimed accept this buff. The
// start is the local clock when the message is handled.
void BuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, u32 duration) {
    TargetAdd(0x42, agent, ChCliBuffTarget{skill, value, buffId, 0, duration, TimeGetMs()});
}

// Replaces the duration and restarts the clock instead of adding: a buff of 10000 extended by
// 20000 after 4000 counts 20000 from now, not 26000. The value goes into the notice only; the
// stored one stays.
void BuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, u32 duration) {
    ChCliBuffRecord* r = Find(agent);
    if (!r)
        return LogPrintf(2, "BuffTargetExtendTimed (agent %d, buffId %d): No BuffState exists for agent", agent,
                         buffId);
    auto it = ById(r->targets, buffId);
    if (!Has(r->targets, it, buffId))
        return LogPrintf(2, "BuffTargetExtendTimed (agent %d, buffId %d): BuffId not found for agent", agent, buffId);
    // Only a buff without another agent runs out.
    if (it->other) return (void)CharMsgDrop(0x43, "extension of a buff kept by another agent");
    it->duration = duration;
    it->start = TimeGetMs();
    u32 n[3] = {buffId, value, duration};
    FrPostNotice(NOTICE_TARGET_EXTENDED, n, nullptr);
}

void BuffTargetRemove(u32 agent, u32 buffId) {
    ChCliBuffRecord* r = Find(agent);
    if (!r) return LogPrintf(2, "BuffTargetRemove (agent %d, buffId %d): No BuffState exists for agent", agent, buffId);
    auto it = ById(r->targets, buffId);
    if (!Has(r->targets, it, buffId))
        return LogPrintf(2, "BuffTargetRemove (agent %d, buffId %d): BuffId is not on agent", agent, buffId);
    r->targets.erase(it);
    // The id itself travels in the pointer argument, so a receiver must cast it back and never
    // dereference it.
    FrPostNotice(NOTICE_TARGET_REMOVED, (void*)(uintptr_t)buffId, nullptr);
}

// Start the index at 0 and call until null. The agent is looked up on each call, so its removal in
// between just ends the walk, but removing an entry already passed shifts the rest and skips one.
const ChCliBuffSource* ChCliBuffNextSource(u32 agent, u32* index) {
    ChCliBuffRecord* r = Find(agent);
    if (!r || *index >= r->sources.size()) return nullptr;
    return &r->sources[(*index)++];
}

const ChCliBuffTarget* ChCliBuffNextTarget(u32 agent, u32* index) {
    ChCliBuffRecord* r = Find(agent);
    if (!r || *index >= r->targets.size()) return nullptr;
    return &r->targets[(*index)++];
}

// Drops both lists at once and posts no removal notices. Entries in other agents' records that
// name this agent are left alone.
void ChCliBuffRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = Lower(c, agent);
    if (it != c->buffs.end() && it->agent == agent) c->buffs.erase(it);
}

void ChCliMsgOnBuffSourceAdd(u32 other, u32 agent, u32 skill, u32 value, u32 buffId) {
    BuffSourceAdd(other, agent, skill, value, buffId);
}
void ChCliMsgOnBuffSourceRemove(u32 agent, u32 buffId) { BuffSourceRemove(agent, buffId); }
void ChCliMsgOnBuffTargetAdd(u32 agent, u32 other, u32 skill, u32 value, u32 buffId) {
    BuffTargetAdd(agent, other, skill, value, buffId);
}
void ChCliMsgOnBuffTargetAddTimed(u32 agent, u32 skill, u32 value, u32 buffId, u32 duration) {
    BuffTargetAddTimed(agent, skill, value, buffId, duration);
}
void ChCliMsgOnBuffTargetExtendTimed(u32 agent, u32 value, u32 buffId, u32 duration) {
    BuffTargetExtendTimed(agent, value, buffId, duration);
}
void ChCliMsgOnBuffTargetRemove(u32 agent, u32 buffId) { BuffTargetRemove(agent, buffId); }

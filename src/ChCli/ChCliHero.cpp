// The pet table and the hero tables: every agent the server reports as a pet, the heroes of
// the player's account (the hero pool) and those in the game as agents (the active heroes).
// Messages that contradict the tables are logged and ignored.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Av/Cps.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Const/Const.h"
#include "ItCli/ItCli.h"
#include "Fr/Fr.h"

namespace {

enum : u32 {
    NOTICE_PET_ADDED = 0x10000049,
    NOTICE_PET_REMOVED = 0x1000004A,
    NOTICE_PET_AI_MODE = 0x1000004B,
    NOTICE_PET_TARGET = 0x1000004C,
    NOTICE_PET_RENAMED = 0x100000AA,
    NOTICE_HERO_ACTIVATED = 0x10000038,
    NOTICE_HERO_DATA_ADDED = 0x10000039,
    NOTICE_HERO_AI_MODE = 0x1000003A,
    NOTICE_HERO_DEACTIVATED = 0x1000003B,
    NOTICE_HERO_DISABLED = 0x1000003C,
    NOTICE_HERO_ENABLED = 0x1000003D,
    NOTICE_HERO_VALUE = 0x1000003E,
    NOTICE_HERO_TARGET = 0x1000003F,
    NOTICE_HERO_MOVE_TO = 0x1000009D,
    NOTICE_HERO_LIST = 0x100000B4,
    // The hero ids that the requests to take a hero along accept.
    HERO_ID_FIRST = 1,
    HERO_ID_LAST = 37,
};

void PostPair(u32 code, u32 a, u32 b) {
    u32 n[2] = {a, b};
    FrPostNotice(code, n, nullptr);
}

// One search for all three tables, with keyOf naming the sort key. It relies on ascending order,
// so records may be inserted only at the place it returns, and a key must not be changed in place.
template <class T, class K>
typename std::vector<T>::iterator Lower(std::vector<T>& v, u32 key, K keyOf) {
    return std::lower_bound(v.begin(), v.end(), key, [&](const T& e, u32 k) { return keyOf(e) < k; });
}

u32 PetKey(const ChCliPetRecord& r) { return r.pet.agent; }
u32 ActiveKey(const ChCliActiveHero& h) { return h.agent; }
u32 DataKey(const ChCliHeroData& h) { return h.hero; }

// Like Active and Data below, returns a pointer into the vector that is void after any insertion
// or removal in that table.
ChCliPetRecord* Pet(u32 agent) {
    std::vector<ChCliPetRecord>& v = ChCliGetCtx()->pets;
    auto it = Lower(v, agent, PetKey);
    return it != v.end() && it->pet.agent == agent ? &*it : nullptr;
}

ChCliActiveHero* Active(u32 agent) {
    std::vector<ChCliActiveHero>& v = ChCliGetCtx()->activeHeroes;
    auto it = Lower(v, agent, ActiveKey);
    return it != v.end() && it->agent == agent ? &*it : nullptr;
}

ChCliHeroData* Data(u32 hero) {
    std::vector<ChCliHeroData>& v = ChCliGetCtx()->heroPool;
    auto it = Lower(v, hero, DataKey);
    return it != v.end() && it->hero == hero ? &*it : nullptr;
}

// The name pointer leads into the record's own string and is null for an empty name. A short
// string may be stored inside the record itself, so the pointer has to be set again whenever the
// record moves.
void SetName(ChCliPetRecord* r, const wchar* name) {
    r->name = name ? (const char16_t*)name : u"";
    r->pet.name = r->name.empty() ? nullptr : (const wchar*)r->name.c_str();
}

// The active record's removal; its data record stays in the pool without an agent.
void Deactivate(ChCliActiveHero* h) {
    ChCliContext* c = ChCliGetCtx();
    if (ChCliHeroData* d = Data(h->hero)) d->agent = 0;
    // Copied before the erase, after which h would refer to the following record or to the end.
    // The notice thus still describes the hero that left.
    ChCliActiveHero copy = *h;
    c->activeHeroes.erase(c->activeHeroes.begin() + (h - c->activeHeroes.data()));
    FrPostNotice(NOTICE_HERO_DEACTIVATED, &copy, nullptr);
}

}  // namespace

// ---- pets ----

void PetAdd(u32 agent, u32 owner, const wchar* name, u32 valueA, u32 valueB, u32 aiMode) {
    std::vector<ChCliPetRecord>& v = ChCliGetCtx()->pets;
    auto it = Lower(v, agent, PetKey);
    if (it != v.end() && it->pet.agent == agent)
        return LogPrintf(2, "PetAdd (agent %d, aiMode %d): Pet already added", agent, aiMode);
    if (v.size() >= CHCLI_PET_LIMIT) return (void)CharMsgDrop(0xB3, "pet table full");
    // Inserted without a name; the pointers of the whole table are renewed first, and the new
    // record gets its name at its final place.
    it = v.insert(it, ChCliPetRecord{ChCliPet{agent, owner, nullptr, valueA, valueB, aiMode, 0}, {}});
    // The insertion moved the records after it: their names point into themselves again.
    for (ChCliPetRecord& r : v) r.pet.name = r.name.empty() ? nullptr : (const wchar*)r.name.c_str();
    SetName(&*it, name);
    PostPair(NOTICE_PET_ADDED, agent, aiMode);
}

void PetRemove(u32 agent) {
    std::vector<ChCliPetRecord>& v = ChCliGetCtx()->pets;
    ChCliPetRecord* r = Pet(agent);
    if (!r) return LogPrintf(2, "PetRemove (agent %d): Pet not added", agent);
    v.erase(v.begin() + (r - v.data()));
    // Erasing shifts the later records down, so their name pointers have to be renewed as after an
    // insertion, and before receivers of the notice read the table.
    for (ChCliPetRecord& each : v) each.pet.name = each.name.empty() ? nullptr : (const wchar*)each.name.c_str();
    FrPostNotice(NOTICE_PET_REMOVED, (void*)(uintptr_t)agent, nullptr);
}

void PetRename(u32 agent, const wchar* name) {
    ChCliPetRecord* r = Pet(agent);
    if (!r) return LogPrintf(2, "PetRename (agent %d): Pet data not reported", agent);
    SetName(r, name);
    FrPostNotice(NOTICE_PET_RENAMED, (void*)(uintptr_t)agent, nullptr);
}

// An unknown agent is passed over without a log entry, because ChCliMsgOnHeroBehaviour offers the
// same agent to the heroes and the pets.
void ChCliPetSetAiMode(u32 agent, u32 aiMode) {
    ChCliPetRecord* r = Pet(agent);
    if (!r) return;
    r->pet.aiMode = aiMode;
    PostPair(NOTICE_PET_AI_MODE, agent, aiMode);
}

void ChCliPetSetTarget(u32 agent, u32 target) {
    ChCliPetRecord* r = Pet(agent);
    if (!r) return;
    r->pet.target = target;
    PostPair(NOTICE_PET_TARGET, agent, target);
}

// Tests first, so that an agent which is no pet does not produce PetRemove's log entry.
void ChCliPetRemoveIfPet(u32 agent) {
    if (Pet(agent)) PetRemove(agent);
}

// Fills a copy, but its name still points into the table and must not be used after pets are
// added, removed or renamed.
u32 ChCliPetNext(u32* index, ChCliPet* out) {
    std::vector<ChCliPetRecord>& v = ChCliGetCtx()->pets;
    if (*index >= v.size()) return 0;
    *out = v[(*index)++].pet;
    return 1;
}

u32 ChCliPetFindInfo(u32 agent, ChCliPet* out) {
    ChCliPetRecord* r = Pet(agent);
    if (!r) return 0;
    *out = r->pet;
    return 1;
}

// ---- heroes ----

void HeroDataAdd(const ChCliHeroData& data) {
    // A hero of another id could be listed in the windows that take heroes along, but never
    // be asked for.
    if (data.hero < HERO_ID_FIRST || data.hero > HERO_ID_LAST)
        return LogPrintf(2, "HeroDataAdd (hero %d, level %d): Hero id outside %d-%d, record dropped", data.hero,
                         data.level, HERO_ID_FIRST, HERO_ID_LAST);
    // The pool is kept ascending by hero id. A second record for the same hero is refused rather
    // than merged, so the first one stays as it was.
    std::vector<ChCliHeroData>& v = ChCliGetCtx()->heroPool;
    auto it = Lower(v, data.hero, DataKey);
    if (it != v.end() && it->hero == data.hero)
        return LogPrintf(2, "HeroDataAdd (hero %d, level %d): Hero already added", data.hero, data.level);
    if (v.size() >= CHCLI_HERO_LIMIT) return (void)CharMsgDrop(0x74, "hero pool full");
    it = v.insert(it, data);
    FrPostNotice(NOTICE_HERO_DATA_ADDED, &*it, nullptr);
}

void HeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode) {
    ChCliContext* c = ChCliGetCtx();
    if (Active(agent))
        return LogPrintf(2, "HeroActivate (hero %d, agent %d, inventoryId %d, aiMode %d): Hero already activated", hero,
                         agent, inventory, aiMode);
    // The pool record must have arrived before the activation; otherwise the message is dropped
    // and neither table changes.
    ChCliHeroData* d = Data(hero);
    if (!d) return (void)CharMsgDrop(0x72, "hero not in the hero pool");
    // Links the pool record to the agent; Deactivate sets it back to 0. Both directions must
    // agree, as the active record leads back through its hero id.
    d->agent = agent;
    auto it = Lower(c->activeHeroes, agent, ActiveKey);
    // The new record starts with an infinite move point, no finite destination. The returned
    // iterator replaces the old one, which the insertion may have made void.
    it = c->activeHeroes.insert(
        it, ChCliActiveHero{hero, agent, ItCliInvId{inventory}, aiMode, INFINITY, INFINITY, 0, 0, 0});
    FrPostNotice(NOTICE_HERO_ACTIVATED, &*it, nullptr);
}

void HeroDeactivate(u32 agent) {
    ChCliActiveHero* h = Active(agent);
    if (!h) return LogPrintf(2, "HeroDeactivate (agent %d): Hero not activated", agent);
    Deactivate(h);
}

// The quiet counterpart of HeroDeactivate, for agents that may or may not be heroes.
void ChCliHeroRemoveAgent(u32 agent) {
    if (ChCliActiveHero* h = Active(agent)) Deactivate(h);
}

void HeroDisable(u32 hero) {
    ChCliHeroData* d = Data(hero);
    if (!d) return LogPrintf(2, "HeroDisable (hero %d): Hero not in hero pool", hero);
    // Only bit 0 means disabled; the other flag bits are kept, here and in HeroEnable.
    d->flags |= 1;
    FrPostNotice(NOTICE_HERO_DISABLED, d, nullptr);
}

void HeroEnable(u32 hero) {
    ChCliHeroData* d = Data(hero);
    if (!d) return LogPrintf(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
    d->flags &= ~1u;
    FrPostNotice(NOTICE_HERO_ENABLED, d, nullptr);
}

// Rebuilds the look of a hero from what the player wears: armour first, then costume and head
// costume over it. Every early return leaves a consistent record, and no notice is posted.
void ChCliHeroSetAppearance(u32 hero, u32 enable) {
    ChCliHeroData* d = Data(hero);
    if (!d) return LogPrintf(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
    d->hasAppearance = enable;
    // Cleared first, so a slot without an item ends as 0 and nothing of an earlier look survives
    // the returns below.
    memset(d->models, 0, sizeof d->models);
    memset(d->colours, 0, sizeof d->colours);
    // Switching off keeps the stored name; only the models and colours are gone.
    if (!enable) return;
    // The mercenary carries the playing character's name until the server's record comes.
    const wchar* name = ChCliPlayerGetAccountName(ChCliOwnPlayerNumber());
    StrCopyW(d->name, name ? name : u"", 20);
    // The parts the player's own character wears: equipment slots 2-6.
    u32 mode = ChCliGetModeBits();
    // Before the player's inventory has come the hero wears none of it.
    if (!ItCliHasPlayerInventory()) return;
    const ItCliInvId owner = ItCliGetInventoryAgent();
    auto item = [&](u32 slot) { return ItCliGetEquippedItem(owner, slot, nullptr); };
    for (u32 part = 0; part < 5; part++) {
        if (u32 id = item(2 + part)) {
            const ItCliItemData* data = ItCliGetItemData(id);
            // The item's byte is placed from bit 16 up, above the model file: file 0x1234 with
            // byte 2 gives 0x21234.
            d->models[part] = data->modelFileId | (u32)data->byte << 16;
            d->colours[part] = data->word;
        }
    }
    // Costumes over the armour take the profession's models of the costume.
    u32 profession = ChCliProfessionGetPrimary(ChCliGetPlayerAgentId()) - 1;
    if (profession < 11) {
        // The costume in slot 7 counts only while mode bit 0x10 is set.
        u32 costume = (mode & 0x10) ? item(7) : 0;
        if (costume) {
            const ItCliItemData* data = ItCliGetItemData(costume);
            // Row 0 means the item has no costume entry; the armour's models then stay.
            if (u32 row = ConstCostumeFindA(data->modelFileId, 0)) {
                // Model 2 is missing from the pairs because the head costume below supplies it.
                // The pair {0, 3} puts costume part 3 into model 0.
                static const u32 kParts[4][2] = {{0, 3}, {1, 1}, {3, 0}, {4, 2}};  // {model, costume part}
                for (const auto& p : kParts) {
                    // Overwrites the armour's model, so this has to run after the equipment loop.
                    d->models[p[0]] = ConstCostumeGetCell(row, p[1], profession) | (u32)data->byte << 16;
                    d->colours[p[0]] = data->word;
                }
            }
        }
        // The head costume has its own mode bit, 0x40, and its own slot, and so applies with or
        // without the body costume.
        u32 head = (mode & 0x40) ? item(8) : 0;
        if (head) {
            const ItCliItemData* data = ItCliGetItemData(head);
            if (u32 row = ConstCostumeFind(data->modelFileId, 0)) {
                d->models[2] = ConstCostumeGetCellB(row, profession) | (u32)data->byte << 16;
                d->colours[2] = data->word;
            }
        }
    }
}

void HeroSetValue(u32 hero, u32 value) {
    ChCliHeroData* d = Data(hero);
    if (!d) return LogPrintf(2, "HeroEnable (hero %d): Hero not in hero pool", hero);
    // Index 3 is the fourth of the five values that the hero's data message delivers.
    d->values[3] = value;
    FrPostNotice(NOTICE_HERO_VALUE, d, nullptr);
}

void ChCliHeroSetAiMode(u32 agent, u32 aiMode) {
    ChCliActiveHero* h = Active(agent);
    if (!h) return;
    h->aiMode = aiMode;
    FrPostNotice(NOTICE_HERO_AI_MODE, h, nullptr);
}

void ChCliHeroSetTarget(u32 agent, u32 target) {
    ChCliActiveHero* h = Active(agent);
    if (!h) return;
    h->target = target;
    FrPostNotice(NOTICE_HERO_TARGET, h, nullptr);
}

// The level is kept in the pool record, reached through the active hero's id. No notice follows,
// so windows see it when they next read the record.
void ChCliHeroSetLevel(u32 agent, u32 level) {
    ChCliActiveHero* h = Active(agent);
    if (!h) return;
    if (ChCliHeroData* d = Data(h->hero)) d->level = level;
}

// Stores the destination in the active record and posts a separate copy of it, so receivers need
// not look the hero up. The last word is 0 in both.
void CommandMoveToPoint(u32 agent, const MapPoint* p) {
    ChCliActiveHero* h = Active(agent);
    if (!h)
        return LogPrintf(2, "CommandMoveToPoint (agent %d, point %f, %f): Hero not activated", agent, (double)p->x,
                         (double)p->y);
    h->moveX = p->x;
    h->moveY = p->y;
    h->movePlane = p->plane;
    h->moveLast = 0;
    struct {
        u32 agent;
        float x, y;
        u32 plane, last;
    } n{agent, p->x, p->y, p->plane, 0};
    FrPostNotice(NOTICE_HERO_MOVE_TO, &n, nullptr);
}

// Walks by position, so activating or removing a hero between calls can repeat or skip one. The
// pointer is void after such a change.
const ChCliActiveHero* ChCliHeroNextActive(u32* index) {
    std::vector<ChCliActiveHero>& v = ChCliGetCtx()->activeHeroes;
    return *index < v.size() ? &v[(*index)++] : nullptr;
}

const ChCliHeroData* ChCliHeroNextData(u32* index) {
    std::vector<ChCliHeroData>& v = ChCliGetCtx()->heroPool;
    return *index < v.size() ? &v[(*index)++] : nullptr;
}

u32 ChCliHeroGetDataCount() { return (u32)ChCliGetCtx()->heroPool.size(); }
const ChCliHeroData* ChCliHeroLookupData(u32 hero) { return Data(hero); }
const ChCliActiveHero* ChCliHeroFindActive(u32 agent) { return Active(agent); }

// A hero that is not in the pool counts as not disabled.
u32 ChCliHeroIsDisabled(u32 hero) {
    const ChCliHeroData* d = Data(hero);
    return d ? d->flags & 1 : 0;
}

// ---- message handlers ----

void ChCliMsgOnPetAdd(u32 agent, u32 owner, const wchar* name, u32 valueA, u32 valueB, u32 aiMode) {
    PetAdd(agent, owner, name, valueA, valueB, aiMode);
}
void ChCliMsgOnPetRemove(u32 agent) { PetRemove(agent); }
void ChCliMsgOnPetRename(u32 agent, const wchar* name) { PetRename(agent, name); }

// One message serves heroes and pets: each setter ignores an agent missing from its own table, so
// the order of the two calls doesn't matter.
void ChCliMsgOnHeroBehaviour(u32 agent, u32 aiMode) {
    ChCliHeroSetAiMode(agent, aiMode);
    ChCliPetSetAiMode(agent, aiMode);
}

void ChCliMsgOnHeroTarget(u32 agent, u32 target) {
    ChCliHeroSetTarget(agent, target);
    ChCliPetSetTarget(agent, target);
}

void ChCliMsgOnCommandMoveToPoint(u32 agent, const MapPoint* point) { CommandMoveToPoint(agent, point); }
void ChCliMsgOnHeroActivate(u32 hero, u32 agent, u32 inventory, u32 aiMode) {
    HeroActivate(hero, agent, inventory, aiMode);
}
void ChCliMsgOnHeroDeactivate(u32 agent) { HeroDeactivate(agent); }
void ChCliMsgOnHeroDisable(u32 hero) { HeroDisable(hero); }
void ChCliMsgOnHeroEnable(u32 hero) { HeroEnable(hero); }
void ChCliMsgOnHeroSetValue(u32 hero, u32 value) { HeroSetValue(hero, value); }

// Starts from a zeroed record, so the agent stays 0 until the hero is activated. The model and
// colour arrays must hold as many values as the record's own arrays, since they are copied at full
// size.
void ChCliMsgOnHeroDataAdd(u32 hero, u32 level, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 disabled,
                           u32 hasAppearance, const u32* models, const u32* colours, const wchar* name) {
    ChCliHeroData d{};
    d.hero = hero;
    d.level = level;
    u32 values[5] = {v1, v2, v3, v4, v5};
    memcpy(d.values, values, sizeof values);
    // Any non-zero value becomes bit 0, the bit that HeroDisable and HeroEnable change.
    d.flags = disabled ? 1 : 0;
    d.hasAppearance = hasAppearance;
    memcpy(d.models, models, sizeof d.models);
    memcpy(d.colours, colours, sizeof d.colours);
    // The name is taken only together with an appearance; otherwise it stays empty.
    if (hasAppearance && name) StrCopyW(d.name, name, 20);
    HeroDataAdd(d);
}

// The records go straight from the message to the windows; the hero pool is neither read nor
// changed.
void ChCliMsgOnNoticeB4(u32 value, u32 count, const ChCliHeroData* records) {
    struct {
        u32 value, count;
        const ChCliHeroData* records;
    } n{value, count, records};
    FrPostNotice(NOTICE_HERO_LIST, &n, nullptr);
}

// ---- the player's requests about own heroes ----

void ChCliHeroDisableOwn(u32 hero) {
    HeroDisable(hero);
    ChCliHeroSetAppearance(hero, 0);
    ChCliHeroSend24(hero);
    // 0 is kept for disabling; ChCliHeroEnableOwn sends its value plus one, so that a value of 0
    // goes out as 1.
    CharMsgSend5C(hero, 0);
}

// Prefers the composite data and falls back to the fourth word of the own agent's base record.
// Without either the result is 0, which ChCliHeroSetAppearance takes as no appearance.
u32 ChCliOwnAppearanceWord() {
    CpsCompositeDesc desc{};
    if (CpsGetCompositeData(nullptr, &desc)) return desc.appearance;
    const u32 agent = ChCliGetPlayerAgentId();
    const ChCliCharTypeRecord* own = agent ? ChCliAgentGetBaseCharRecord(agent) : nullptr;
    return own ? own->words[3] : 0;
}

// The disabled bit is not touched here, unlike in ChCliHeroDisableOwn; it is cleared when
// ChCliMsgOnHeroEnable arrives.
void ChCliHeroEnableOwn(u32 hero, u32 value) {
    ChCliHeroSetAppearance(hero, ChCliOwnAppearanceWord());
    ChCliHeroSend24(hero);
    CharMsgSend5C(hero, value + 1);
}

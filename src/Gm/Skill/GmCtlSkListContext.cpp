// The skill lists' memory of open groups: for the player's character and each active hero,
// which groups of which list kind and grouping are expanded, and which attributes the
// character has points in (attribute groups open by themselves when the first point comes).
#include <map>
#include <tuple>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Fr/Fr.h"
#include "Gm/Skill/GmSkill.h"

namespace {

const char kSrc[] = "GmCtlSkList";

enum : u32 { SLOTS = 39, ATTRIBUTES = 51, ATTRIBUTE_KEY_LAST = 50 };

struct Slot {
    std::map<std::tuple<u32, u32, u32>, u32> states;  // {kind, grouping, key} -> 0 / 1
    std::vector<u32> attributeBits;                   // trimmed of zero top words
};

Slot g_slots[SLOTS];

void CheckKey(u32 kind, u32 grouping) {
    if (kind > 4) EdAssertFail("kind <= 4", kSrc, ED_LINE(29));
    if (grouping > 7) EdAssertFail("grouping <= 7", kSrc, ED_LINE(30));
}

u32 DefaultState(u32 kind, u32 grouping, u32 key) {
    return (kind == 1 && grouping == 0 && key <= ATTRIBUTE_KEY_LAST) ? 0 : 1;
}

Slot* SlotOf(u32 agent) {
    const u32 s = GmCtlSkListContextSlot(agent);
    return s < SLOTS ? &g_slots[s] : nullptr;
}

void Store(u32 agent, Slot* slot, u32 kind, u32 grouping, u32 key, u32 state) {
    CheckKey(kind, grouping);
    auto it = slot->states.try_emplace({kind, grouping, key}, DefaultState(kind, grouping, key)).first;
    if (it->second == state) return;
    it->second = state;
    GmSkListStateNotice notice = {agent, kind, grouping, key, state};
    FrPostNotice(GM_SK_LIST_NOTICE_STATE, &notice, nullptr);
}

u32 TestBit(const Slot* slot, u32 n) {
    const u32 word = n / 32;
    return word < slot->attributeBits.size() ? (slot->attributeBits[word] >> (n % 32)) & 1 : 0;
}

void PutBit(Slot* slot, u32 n, u32 on) {
    const u32 word = n / 32;
    if (word >= slot->attributeBits.size()) slot->attributeBits.resize(word + 1, 0);
    if (on) slot->attributeBits[word] |= 1u << (n % 32);
    else slot->attributeBits[word] &= ~(1u << (n % 32));
    while (!slot->attributeBits.empty() && slot->attributeBits.back() == 0) slot->attributeBits.pop_back();
}

}  // namespace

u32 GmCtlSkListContextSlot(u32 agent) {
    if (agent == 0) return GM_SK_LIST_NO_SLOT;
    if (agent == ChCliGetPlayerAgentId()) return 0;
    if (!ChCliHeroFindByAgent(agent)) return GM_SK_LIST_NO_SLOT;
    u32 cursor = 0, index = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor)) {
        if (hero->agent == agent) return index + 1 < SLOTS ? index + 1 : GM_SK_LIST_NO_SLOT;
        index++;
    }
    return GM_SK_LIST_NO_SLOT;
}

// A list may still show a hero that the character client has let go of: it has no memory, so
// its groups take their default state and a toggle is not kept.
u32 GmCtlSkListContextGetState(u32 agent, u32 kind, u32 grouping, u32 key) {
    if (agent == 0 || kind == 5) return 1;
    CheckKey(kind, grouping);
    Slot* slot = SlotOf(agent);
    if (!slot) return DefaultState(kind, grouping, key);
    auto it = slot->states.find({kind, grouping, key});
    return it != slot->states.end() ? it->second : DefaultState(kind, grouping, key);
}

void GmCtlSkListContextToggleState(u32 agent, u32 kind, u32 grouping, u32 key) {
    CheckKey(kind, grouping);
    Slot* slot = SlotOf(agent);
    if (!slot) {
        LogPrintf(1, "GmCtlSkList: agent %u keeps no group states; toggle not kept", agent);
        return;
    }
    const u32 now = GmCtlSkListContextGetState(agent, kind, grouping, key);
    Store(agent, slot, kind, grouping, key, now ? 0 : 1);
}

void GmCtlSkListContextSetAttribute(u32 agent, u32 attribute) {
    Slot* slot = SlotOf(agent);
    if (!slot || attribute >= ATTRIBUTES) return;
    const u32 has = ChCliGetAttribute(agent, attribute).rank != 0 ? 1 : 0;
    if (has == TestBit(slot, attribute)) return;
    PutBit(slot, attribute, has);
    Store(agent, slot, 1, 0, attribute, has);
}

void GmCtlSkListContextRefreshAgent(u32 agent) {
    if (!SlotOf(agent)) EdAssertFail("slot < 39", kSrc, ED_LINE(105));
    for (u32 a = ATTRIBUTES; a-- > 0;) GmCtlSkListContextSetAttribute(agent, a);
}

void GmCtlSkListContextRefreshAll() {
    if (u32 own = ChCliGetPlayerAgentId()) GmCtlSkListContextRefreshAgent(own);
    u32 cursor = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor))
        if (SlotOf(hero->agent)) GmCtlSkListContextRefreshAgent(hero->agent);
}

void GmCtlSkListContextClear() {
    for (Slot& s : g_slots) {
        s.states.clear();
        s.attributeBits.clear();
        s.attributeBits.shrink_to_fit();
    }
}

// Small queries the in-game windows share: how long a text stays up, an item kind's use hint,
// whether a player or an agent counts as one of the player's own group, and the inventory of
// a character and back.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "Gm/Gm.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"

namespace {

const char kApiSrc[] = "GmApi";

// The first value is a text id returned when no hint fits; the other three are bits tested in the
// flags argument of GmItemUseHintTextId.
enum : u32 {
    kNoHint = 100298,
    kFlagAnyKind = 0x4000000,
    kFlagP = 0x10000,
    kFlagS = 0x100000,
};

// One row per kind, as the lookup stops at the first match. The columns are text ids picked by the
// P and S flag bits.
struct HintRow {
    u32 kind;
    u32 withP, withS, neither;
};
const HintRow kHints[] = {
    {0, 53717, 8629, 8629},       {4, 53717, 8629, 8629},       {7, 53717, 8629, 8629},
    {13, 53717, 8629, 8629},      {16, 53717, 8629, 8629},      {19, 53717, 8629, 8629},
    {2, 8624, 8636, kNoHint},     {5, 8625, 8637, kNoHint},     {15, 8626, 8638, kNoHint},
    {26, 8627, 8639, kNoHint},    {27, 8628, 8640, kNoHint},    {32, 21694, 21697, kNoHint},
    {35, 39535, 39539, kNoHint},  {36, 39536, 39540, kNoHint},
    // These look at S only.
    {12, kNoHint, 39659, kNoHint}, {22, kNoHint, 39660, kNoHint}, {24, kNoHint, 39661, kNoHint},
};

// Agent 0 and an agent without an object both count as not dead.
u32 IsDead(u32 agent) {
    const ChCliAgentObject* o = agent ? ChCliAgentFind(agent) : nullptr;
    return o && (o->serverFlags & CHCLI_SERVER_DEAD) ? 1 : 0;
}

// The player number of a player's character agent; 0 for any other agent.
u32 AgentPlayerNumber(u32 agent) {
    const ChCliAgentObject* o = ChCliAgentFind(agent);
    // The top four bits of the type tell agents apart and the low 28 carry the number, so
    // 0x30000005 gives player 5.
    return o && (o->type >> 28) == 3 ? (o->type & 0x0FFFFFFF) : 0;
}

u32 OwnAgent() {
    const ChCliAgentObject* o = ChCliGetOwnAgentObject();
    return o ? o->agent : 0;
}

}  // namespace

// One second plus 0.075 per character, so 40 characters stay 4 seconds and an empty text 1 second.
float GmTextReadSeconds(const wchar* text) {
    if (!text) EdAssertFail("text", kApiSrc, ED_LINE(183));
    return 1.0f + 0.075f * (float)StrLenW(text);
}

// The any-kind bit wins over the table. Otherwise P is tested before S: kind 2 gives 8624 with P
// or with both, 8636 with S alone and kNoHint with neither.
u32 GmItemUseHintTextId(u32 kind, u32 flags) {
    if (flags & kFlagAnyKind) return 39906;
    for (const HintRow& row : kHints) {
        if (row.kind != kind) continue;
        // P must be skipped for these kinds, or a call with both bits set would return their empty
        // P column instead of the S text.
        if (row.kind == 12 || row.kind == 22 || row.kind == 24) return flags & kFlagS ? row.withS : kNoHint;
        if (flags & kFlagP) return row.withP;
        return flags & kFlagS ? row.withS : row.neither;
    }
    return kNoHint;
}

// An observer counts every nonzero player as his own group, so that test comes before the own
// number is needed. Otherwise party members count only while the own character is dead.
u32 GmIsPlayerInOwnGroup(u32 player) {
    if (!player) return 0;
    if (MsCliIsObserving()) return 1;
    u32 own = ChCliGetOwnPlayerNumber();
    if (!own) return 0;
    if (player == own) return 1;
    if (IsDead(ChCliPlayerGetAgentId(own))) {
        u32 index = 0;
        if (PyCliPartyFindPlayer(PyCliGetParty(), player, &index)) return 1;
    }
    return 0;
}

u32 GmIsAgentInOwnGroup(u32 agent) {
    if (!agent) return 0;
    // Characters of players are judged by player number, so both queries give the same answer for
    // them.
    if (u32 player = AgentPlayerNumber(agent)) return GmIsPlayerInOwnGroup(player);
    if (MsCliIsObserving()) return 1;
    u32 own = OwnAgent();
    if (!own) return 0;
    if (agent == own) return 1;
    if (IsDead(own)) {
        u32 party = PyCliGetParty(), index = 0;
        // The found index is required by the calls but not used here.
        if (PyCliPartyFindHenchman(party, agent, &index) || PyCliPartyFindHero(party, agent, &index)) return 1;
    }
    return 0;
}

namespace {

ItCliInvId PlayerInventory() { return ItCliHasPlayerInventory() ? ItCliGetInventoryAgent() : ItCliInvId{0}; }

}  // namespace

ItCliInvId GmItemAgentToInventory(u32 agent) {
    if (!agent) return ItCliInvId{0};
    if (agent == ChCliGetPlayerAgentId()) return PlayerInventory();
    const ChCliActiveHero* h = ChCliHeroFindActive(agent);
    return h ? h->inventory : ItCliInvId{0};
}

u32 GmItemInventoryToAgent(ItCliInvId inventory) {
    // PlayerInventory gives 0 when there is none, so without this check an id of 0 would match the
    // player below.
    if (!inventory) return 0;
    if (inventory == PlayerInventory()) return ChCliGetPlayerAgentId();
    u32 cursor = 0;
    while (const ChCliActiveHero* h = ChCliHeroNextActive(&cursor))
        if (h->inventory == inventory) return h->agent;
    return 0;
}
